// Candidate-listing layouts in the settings file and the layout bar's rules.
#include "reports/printed/CandidateListLayouts.h"

#include "foundation/text/Numbers.h"
#include "model/scores/CandReportList.h"
#include "platform/ini/IniFile.h"
#include "reports/LayoutNames.h"

#include <algorithm>
#include <cmath>

namespace km {

namespace {

// Reads and writes candidate-listing layouts, one settings section per layout number, and uses the
// same storage for the editor's working options. Loading turns a section into a ListingLayout that
// holds only numbers; PlaceListingColumns then joins these to the field list, which supplies the
// rest of each column. The printed report goes through LoadFirstListingLayout, while
// ListingLayoutEditor's overrides move layouts between the settings and m_options, which it shares
// by reference with its creator. Widths are bar pixels and barShare turns them into percent, so
// code that changes a width must also refresh the share.
constexpr const char* kNamesSection = "Candidate Lists";
constexpr const char* kLastUsedLayout = "Last Used Layout";

std::string layoutSection(int n)
{
    return "Candidate List " + std::to_string(n);
}

std::int16_t toBarWidth(long pixels)
{
    // Limits the width to what 16 bits can hold; without the clamp a stored 40000 would wrap to a
    // negative width.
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
    // Dividing in double keeps the fraction: a quarter of the bar gives 25.0, where whole-number
    // division would give 0.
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
    // Column keys are numbered from 0, as in FieldNo0, Width0 and WidthPC0. A missing, zero or
    // negative FieldCount skips the loop and leads to the default columns below.
    for (int c = 0; c < count; ++c) {
        const std::string index = std::to_string(c);
        // The share that storedColumn derives from the pixel width is provisional here; the
        // WidthPC value replaces it.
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
        // Erasing first drops the keys of columns the new layout no longer has: going from five
        // columns to three would otherwise leave FieldNo3 and FieldNo4 behind.
        file.eraseSection(section);
        file.writeInteger(section, "FieldCount", std::int32_t(layout.Columns.size()));
        file.writeInteger(section, "SortOrder", layout.SortOrder);
        for (std::size_t c = 0; c < layout.Columns.size(); ++c) {
            const TFieldPlacement& column = layout.Columns[c];
            const std::string index = std::to_string(c);
            file.writeInteger(section, "FieldNo" + index, column.FieldNo);
            file.writeInteger(section, "Width" + index, column.Width);
            // The share is rounded before it is multiplied, so tenths are lost: 33.3 becomes 33,
            // is stored as 330 and loads as 33.0.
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
        // Field numbers count from 1, so zero must be refused as well as numbers past the end,
        // since the lookup below subtracts 1.
        if (column.FieldNo < 1 || std::size_t(column.FieldNo) > fields.size())
            continue;
        // The first occurrence of a field wins: stored numbers 3, 1, 3 place 3 and 1, with the
        // width of the first 3.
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
    : LayoutBarEditor(settings, std::move(fields), std::move(candNoLabel), std::move(candNameLabel), percentageExam),
      m_options(options)
{
}

std::vector<std::string> ListingLayoutEditor::LoadNames()
{
    return LoadListingLayoutNames(m_settings);
}

void ListingLayoutEditor::SaveNames(const std::vector<std::string>& names)
{
    SaveListingLayoutNames(m_settings, names);
}

void ListingLayoutEditor::LoadStoredLayout(int n)
{
    // The columns go into the options as stored, without captions or kinds;
    // LoadFirstListingLayout, in contrast, places them against the field list first.
    const ListingLayout layout = LoadListingLayout(m_settings, n);
    m_options.CandSortOrder = layout.SortOrder;
    m_options.Placements = layout.Columns;
}

void ListingLayoutEditor::SaveStoredLayout(int n)
{
    ListingLayout layout;
    layout.SortOrder = m_options.CandSortOrder;
    layout.Columns = m_options.Placements;
    SaveListingLayout(m_settings, n, layout);
}

void ListingLayoutEditor::MoveStoredLayout(int from, int to)
{
    // Overwrites the target section and leaves the source section in place. A source without
    // columns arrives as the default layout, written out in full.
    SaveListingLayout(m_settings, to, LoadListingLayout(m_settings, from));
}

void ListingLayoutEditor::EraseStoredLayout(int n)
{
    m_settings.eraseSection(layoutSection(n));
}

void ListingLayoutEditor::ColumnAdded(TFieldPlacement& column) const
{
    // The width must be set first, because ColumnResized computes the share from it.
    column.Width = kDefaultBarColumnWidth;
    ColumnResized(column);
}

void ListingLayoutEditor::ColumnResized(TFieldPlacement& column) const
{
    column.WidthPercent = barShare(column.Width);
}

} // namespace km
