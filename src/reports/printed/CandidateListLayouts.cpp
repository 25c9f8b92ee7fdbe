// Candidate-listing layouts in the settings file and the layout bar's rules.
#include "reports/printed/CandidateListLayouts.h"

#include "foundation/Numbers.h"
#include "model/scores/CandReportList.h"
#include "platform/ini/IniFile.h"
#include "reports/LayoutNames.h"

#include <algorithm>
#include <cmath>

namespace km {

namespace {

constexpr const char* kNamesSection = "Candidate Lists";
constexpr const char* kLastUsedLayout = "Last Used Layout";

std::string layoutSection(int n)
{
    return "Candidate List " + std::to_string(n);
}

std::int16_t toBarWidth(long pixels)
{
    return std::int16_t(std::clamp<long>(pixels, 0, 32767));
}

TFieldPlacement storedColumn(std::int32_t fieldNo, int pixels)
{
    TFieldPlacement column;
    column.FieldNo = fieldNo;
    column.Width = toBarWidth(pixels);
    column.WidthPercent = barShare(pixels);
    return column;
}

} // namespace

float barShare(int pixels) noexcept
{
    return float(double(pixels) / kLayoutBarWidth * 100.0);
}

std::string barShareText(float share)
{
    return formatFixed(share, 1) + "%";
}

std::vector<std::string> LoadListingLayoutNames(const ini::CustomIniFile& settings)
{
    return LoadLayoutNames(settings, kNamesSection, kLastUsedLayout);
}

void SaveListingLayoutNames(ini::CustomIniFile& settings, const std::vector<std::string>& names)
{
    SaveLayoutNames(settings, kNamesSection, names);
}

ListingLayout LoadListingLayout(const ini::CustomIniFile& settings, int n)
{
    const std::string section = layoutSection(n);
    ListingLayout layout;
    layout.SortOrder = std::uint8_t(settings.readInteger(section, "SortOrder", 0));
    const int count = settings.readInteger(section, "FieldCount", 0);
    for (int c = 0; c < count; ++c) {
        const std::string index = std::to_string(c);
        TFieldPlacement column = storedColumn(settings.readInteger(section, "FieldNo" + index, 1),
            settings.readInteger(section, "Width" + index, kLayoutBarWidth));
        // Stored as the share times 10; the share itself is in percent.
        column.WidthPercent = float(settings.readInteger(section, "WidthPC" + index, 100) / 10.0);
        layout.Columns.push_back(column);
    }
    if (layout.Columns.empty()) {
        layout.Columns.push_back(storedColumn(1, kLayoutBarWidth / 5));
        layout.Columns.push_back(storedColumn(2, kLayoutBarWidth * 3 / 5));
        layout.Columns.push_back(storedColumn(3, kLayoutBarWidth / 5));
    }
    return layout;
}

void SaveListingLayout(ini::CustomIniFile& settings, int n, const ListingLayout& layout)
{
    const std::string section = layoutSection(n);
    settings.apply([&](ini::CustomIniFile& file) {
        file.eraseSection(section);
        file.writeInteger(section, "FieldCount", std::int32_t(layout.Columns.size()));
        file.writeInteger(section, "SortOrder", layout.SortOrder);
        for (std::size_t c = 0; c < layout.Columns.size(); ++c) {
            const TFieldPlacement& column = layout.Columns[c];
            const std::string index = std::to_string(c);
            file.writeInteger(section, "FieldNo" + index, column.FieldNo);
            file.writeInteger(section, "Width" + index, column.Width);
            file.writeInteger(section, "WidthPC" + index,
                std::int32_t(roundHalfEven(double(column.WidthPercent)) * 10));
        }
    });
}

std::vector<TFieldPlacement> PlaceListingColumns(const std::vector<TFieldPlacement>& stored,
    const std::vector<TFieldPlacement>& fields)
{
    std::vector<TFieldPlacement> placed;
    for (const TFieldPlacement& column : stored) {
        if (column.FieldNo < 1 || std::size_t(column.FieldNo) > fields.size())
            continue;
        const auto already = std::find_if(placed.begin(), placed.end(),
            [&](const TFieldPlacement& p) { return p.FieldNo == column.FieldNo; });
        if (already != placed.end())
            continue;
        TFieldPlacement field = fields[std::size_t(column.FieldNo - 1)];
        field.FieldNo = column.FieldNo;
        field.Width = column.Width;
        field.WidthPercent = barShare(column.Width);
        placed.push_back(std::move(field));
    }
    return placed;
}

void LoadFirstListingLayout(const ini::CustomIniFile& settings, const std::vector<TFieldPlacement>& fields,
    TReportOptions& options)
{
    const ListingLayout layout = LoadListingLayout(settings, 0);
    options.CandSortOrder = layout.SortOrder;
    options.Placements = PlaceListingColumns(layout.Columns, fields);
}

// ---------------------------------------------------------------------------

ListingLayoutEditor::ListingLayoutEditor(ini::CustomIniFile& settings, std::vector<TFieldPlacement> fields,
    TReportOptions& options, std::string candNoLabel, std::string candNameLabel, bool percentageExam)
    : m_settings(settings), m_fields(std::move(fields)), m_options(options)
{
    m_choices.numberCaption = std::move(candNoLabel);
    m_choices.nameCaption = std::move(candNameLabel);
    m_choices.weightedCaption = percentageExam ? "Percentage Score" : "Weighted Score";
}

void ListingLayoutEditor::InitDialog()
{
    m_loading = true;
    m_names = LoadListingLayoutNames(m_settings);
    LoadLayout(0);
    GridFromLayout();
    // Order 1 checks the name choice whatever the name label; UpdateControls
    // moves it on when it cannot be used.
    CheckStoredOrder(m_options.CandSortOrder);
    m_loading = false;
    UpdateControls();
}

void ListingLayoutEditor::CheckStoredOrder(std::uint8_t order)
{
    m_choices.checked = order <= kSortByWeightedScore ? order : kSortByNumber;
}

bool ListingLayoutEditor::AddField(int position)
{
    if (position < 0 || std::size_t(position) >= m_fields.size())
        return false;
    const std::int32_t fieldNo = position + 1;
    if (ColumnOfField(position) >= 0)
        return false;
    TFieldPlacement column = m_fields[std::size_t(position)];
    column.FieldNo = fieldNo;
    column.Width = kDefaultBarColumnWidth;
    column.WidthPercent = barShare(column.Width);
    m_bar.push_back(std::move(column));
    if (!m_loading)
        UpdateControls();
    return true;
}

void ListingLayoutEditor::DeleteColumn(int column)
{
    if (column >= 0 && std::size_t(column) < m_bar.size())
        m_bar.erase(m_bar.begin() + column);
    UpdateControls();
}

void ListingLayoutEditor::SetColumnWidth(int column, int pixels)
{
    if (column < 0 || std::size_t(column) >= m_bar.size())
        return;
    TFieldPlacement& placed = m_bar[std::size_t(column)];
    placed.Width = toBarWidth(pixels);
    placed.WidthPercent = barShare(placed.Width);
}

void ListingLayoutEditor::MoveColumn(int from, int to)
{
    const int count = int(m_bar.size());
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    TFieldPlacement moved = std::move(m_bar[std::size_t(from)]);
    m_bar.erase(m_bar.begin() + from);
    m_bar.insert(m_bar.begin() + to, std::move(moved));
}

int ListingLayoutEditor::ColumnOfField(int position) const
{
    for (std::size_t c = 0; c < m_bar.size(); ++c)
        if (m_bar[c].FieldNo == position + 1)
            return int(c);
    return -1;
}

void ListingLayoutEditor::CheckSortOrder(std::uint8_t order)
{
    CheckStoredOrder(order);
}

void ListingLayoutEditor::UpdateControls()
{
    ListingSortChoices& c = m_choices;
    c.nameVisible = !c.nameCaption.empty();
    c.number = c.name = c.raw = c.weighted = false;
    c.ok = !m_bar.empty();
    if (!c.ok)
        return;
    for (const TFieldPlacement& column : m_bar) {
        if (column.FieldNo == 1)
            c.number = true;
        else if (column.FieldNo == 2)
            c.name = c.nameVisible;
        else
            c.raw = c.weighted = true;
    }
    // A choice that became unavailable moves on, in this order.
    if (c.checked == kSortByRawScore && !c.raw)
        c.checked = kSortByNumber;
    if (c.checked == kSortByWeightedScore && !c.weighted)
        c.checked = kSortByNumber;
    if (c.checked == kSortByNumber && !c.number)
        c.checked = kSortByName;
    if (c.checked == kSortByName && !c.name)
        c.checked = kSortByRawScore;
    if (c.checked == kSortByRawScore && !c.raw)
        c.checked = kSortByNumber;
}

void ListingLayoutEditor::LoadLayout(int n)
{
    const ListingLayout layout = LoadListingLayout(m_settings, n);
    m_options.CandSortOrder = layout.SortOrder;
    m_options.Placements = layout.Columns;
    m_current = n;
}

void ListingLayoutEditor::SaveLayout(int n)
{
    ListingLayout layout;
    layout.SortOrder = m_options.CandSortOrder;
    layout.Columns = m_options.Placements;
    SaveListingLayout(m_settings, n, layout);
}

void ListingLayoutEditor::GridFromLayout()
{
    const bool wasLoading = m_loading;
    m_loading = true;
    m_bar = PlaceListingColumns(m_options.Placements, m_fields);
    m_loading = wasLoading;
    if (!m_loading)
        UpdateControls();
}

void ListingLayoutEditor::LayoutFromGrid()
{
    m_options.Placements = m_bar;
    for (TFieldPlacement& column : m_options.Placements)
        column.WidthPercent = barShare(column.Width);
}

void ListingLayoutEditor::ChangeLayout(int index)
{
    if (index < 0 || std::size_t(index) >= m_names.size())
        return;
    if (m_current >= 0 && std::size_t(m_current) < m_names.size()) {
        LayoutFromGrid();
        SaveListingLayoutNames(m_settings, m_names);
        SaveLayout(m_current);
    }
    LoadLayout(index);
    GridFromLayout();
}

void ListingLayoutEditor::Save()
{
    LayoutFromGrid();
    SaveLayout(m_current);
}

void ListingLayoutEditor::SaveAs(const std::string& name)
{
    m_names.push_back(name);
    LayoutFromGrid();
    m_current = int(m_names.size()) - 1;
    SaveLayout(m_current);
}

void ListingLayoutEditor::Rename(const std::string& name)
{
    if (m_current >= 0 && std::size_t(m_current) < m_names.size())
        m_names[std::size_t(m_current)] = name;
}

void ListingLayoutEditor::Delete()
{
    if (m_current <= 0 || std::size_t(m_current) >= m_names.size())
        return;
    const int last = int(m_names.size()) - 1;
    for (int a = m_current + 1; a <= last; ++a)
        SaveListingLayout(m_settings, a - 1, LoadListingLayout(m_settings, a));
    m_settings.eraseSection(layoutSection(last));
    m_names.erase(m_names.begin() + m_current);
    SaveListingLayoutNames(m_settings, m_names);
    // The first layout is reloaded as stored; the bar is not kept.
    LoadLayout(0);
    GridFromLayout();
}

void ListingLayoutEditor::Confirm()
{
    m_options.CandSortOrder = m_choices.checked;
    LayoutFromGrid();
    SaveListingLayoutNames(m_settings, m_names);
    SaveLayout(m_current);
    if (m_current != 0)
        SaveLayout(0);
}

} // namespace km
