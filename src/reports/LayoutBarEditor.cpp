// The layout bar's rules.
#include "reports/LayoutBarEditor.h"

#include "model/scores/CandReportList.h"

#include <algorithm>

namespace km {

LayoutBarEditor::LayoutBarEditor(ini::CustomIniFile& settings, std::vector<TFieldPlacement> fields,
    std::string candNoLabel, std::string candNameLabel, bool percentageExam)
    : m_settings(settings), m_fields(std::move(fields))
{
    // InitDialog never sets the captions, so they are fixed for the editor's life. UpdateControls
    // hides the name choice when the name caption is empty.
    m_choices.numberCaption = std::move(candNoLabel);
    m_choices.nameCaption = std::move(candNameLabel);
    m_choices.weightedCaption = percentageExam ? "Percentage Score" : "Weighted Score";
}

void LayoutBarEditor::InitDialog()
{
    // While m_loading is set, GridFromLayout skips its own UpdateControls. The single call at the
    // end then runs with both the bar and the stored order in place, so an order the bar cannot
    // support is moved on once.
    m_loading = true;
    m_names = LoadNames();
    LoadLayout(0);
    GridFromLayout();
    // Order 1 checks the name choice whatever the name label; UpdateControls
    // moves it on when it cannot be used.
    CheckStoredOrder(LayoutSortOrder());
    m_loading = false;
    UpdateControls();
}

void LayoutBarEditor::CheckStoredOrder(std::uint8_t order)
{
    // An order past the last known choice falls back to sorting by number, so a bad stored value
    // cannot leave the dialog with nothing checked.
    m_choices.checked = order <= kSortByWeightedScore ? order : kSortByNumber;
}

bool LayoutBarEditor::AddField(int position)
{
    if (position < 0 || std::size_t(position) >= m_fields.size())
        return false;
    // A field can stand on the bar only once; ColumnOfField gives one column per field and relies
    // on that.
    if (ColumnOfField(position) >= 0)
        return false;
    // Works on a copy, so the field list keeps its defaults. FieldNo is 1-based while positions
    // are 0-based: position 0 becomes FieldNo 1. ColumnAdded may change the copy before it joins
    // the bar.
    TFieldPlacement column = m_fields[std::size_t(position)];
    column.FieldNo = position + 1;
    ColumnAdded(column);
    m_bar.push_back(std::move(column));
    if (!m_loading)
        UpdateControls();
    return true;
}

void LayoutBarEditor::DeleteColumn(int column)
{
    if (column >= 0 && std::size_t(column) < m_bar.size())
        m_bar.erase(m_bar.begin() + column);
    UpdateControls();
}

void LayoutBarEditor::SetColumnWidth(int column, int pixels)
{
    if (column < 0 || std::size_t(column) >= m_bar.size())
        return;
    TFieldPlacement& placed = m_bar[std::size_t(column)];
    // Width is a 16-bit field, so the pixels are held to 0 to 32767 before the cast; 40000 is
    // stored as 32767.
    placed.Width = std::int16_t(std::clamp(pixels, 0, 32767));
    ColumnResized(placed);
}

void LayoutBarEditor::MoveColumn(int from, int to)
{
    const int count = int(m_bar.size());
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    TFieldPlacement moved = std::move(m_bar[std::size_t(from)]);
    // `to` is the column's final index, counted after the removal. With A B C, moving 0 to 2
    // leaves B C, and the insert at 2 gives B C A.
    m_bar.erase(m_bar.begin() + from);
    m_bar.insert(m_bar.begin() + to, std::move(moved));
}

int LayoutBarEditor::ColumnOfField(int position) const
{
    for (std::size_t c = 0; c < m_bar.size(); ++c)
        if (m_bar[c].FieldNo == position + 1)
            return int(c);
    return -1;
}

void LayoutBarEditor::CheckSortOrder(std::uint8_t order)
{
    CheckStoredOrder(order);
}

void LayoutBarEditor::UpdateControls()
{
    // Works out the available choices from the bar alone: field 1 allows sorting by number, field
    // 2 by name if its caption is shown, and each other field allows both score orders. An empty
    // bar clears ok and leaves the checked choice as it was.
    LayoutSortChoices& c = m_choices;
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
    // The order of these tests matters, since each may hand on to the next. With only field 3 on
    // the bar and number checked, number gives way to name, name to raw score, and raw score stays
    // because field 3 allows it.
    if (c.checked == kSortByNumber && !c.number)
        c.checked = kSortByName;
    if (c.checked == kSortByName && !c.name)
        c.checked = kSortByRawScore;
    if (c.checked == kSortByRawScore && !c.raw)
        c.checked = kSortByNumber;
}

void LayoutBarEditor::LoadLayout(int n)
{
    LoadStoredLayout(n);
    m_current = n;
}

void LayoutBarEditor::GridFromLayout()
{
    // Keeps the caller's flag rather than clearing it at the end, so a call from InitDialog stays
    // in its loading state.
    const bool wasLoading = m_loading;
    m_loading = true;
    m_bar.clear();
    for (const TFieldPlacement& stored : LayoutColumns()) {
        // Stored columns are checked against the present field list: numbers outside it and
        // repeats of a field already placed are dropped.
        if (stored.FieldNo < 1 || std::size_t(stored.FieldNo) > m_fields.size())
            continue;
        if (ColumnOfField(stored.FieldNo - 1) >= 0)
            continue;
        TFieldPlacement column = m_fields[std::size_t(stored.FieldNo - 1)];
        column.FieldNo = stored.FieldNo;
        // A user field takes its number, text flag and length from the stored layout; for other
        // columns only the width is taken from there, the rest coming from the field list.
        if (stored.UserField > 0) {
            column.UserField = stored.UserField;
            column.IsText = stored.IsText;
            column.Length = stored.Length;
        }
        column.Width = stored.Width;
        ColumnResized(column);
        m_bar.push_back(std::move(column));
    }
    m_loading = wasLoading;
    if (!m_loading)
        UpdateControls();
}

void LayoutBarEditor::LayoutFromGrid()
{
    std::vector<TFieldPlacement> columns = m_bar;
    for (TFieldPlacement& column : columns)
        ColumnResized(column);
    SetLayoutColumns(std::move(columns));
}

void LayoutBarEditor::ChangeLayout(int index)
{
    if (index < 0 || std::size_t(index) >= m_names.size())
        return;
    // The bar is written to the layout being left before the new one is loaded, because LoadLayout
    // and GridFromLayout replace both the edited layout and the bar.
    if (m_current >= 0 && std::size_t(m_current) < m_names.size()) {
        LayoutFromGrid();
        SaveNames(m_names);
        SaveStoredLayout(m_current);
    }
    LoadLayout(index);
    GridFromLayout();
}

void LayoutBarEditor::Save()
{
    LayoutFromGrid();
    SaveStoredLayout(m_current);
}

void LayoutBarEditor::SaveAs(const std::string& name)
{
    // The name is appended first, so the new layout's index is the last one: with two names
    // already there, it is stored as layout 2.
    m_names.push_back(name);
    LayoutFromGrid();
    m_current = int(m_names.size()) - 1;
    SaveStoredLayout(m_current);
}

void LayoutBarEditor::Rename(const std::string& name)
{
    if (m_current >= 0 && std::size_t(m_current) < m_names.size())
        m_names[std::size_t(m_current)] = name;
}

void LayoutBarEditor::Delete()
{
    // Layout 0 cannot be deleted, so at least one name is left afterwards.
    if (m_current <= 0 || std::size_t(m_current) >= m_names.size())
        return;
    const int last = int(m_names.size()) - 1;
    // Closes the gap from the bottom up, so each layout is copied before it is overwritten.
    // Deleting 1 of 0 to 3 moves 2 to 1 and 3 to 2, then erases 3.
    for (int a = m_current + 1; a <= last; ++a)
        MoveStoredLayout(a, a - 1);
    EraseStoredLayout(last);
    m_names.erase(m_names.begin() + m_current);
    SaveNames(m_names);
    if (KeepBarOnDelete()) {
        // With the current index at 0, ChangeLayout first saves the columns on the bar as layout 0
        // and then reads them back.
        m_current = 0;
        ChangeLayout(0);
        return;
    }
    LoadLayout(0);
    GridFromLayout();
}

void LayoutBarEditor::Confirm()
{
    SetLayoutSortOrder(m_choices.checked);
    LayoutFromGrid();
    SaveNames(m_names);
    SaveStoredLayout(m_current);
    // InitDialog starts from layout 0, so the confirmed choices are stored there too.
    if (m_current != 0)
        SaveStoredLayout(0);
}

} // namespace km
