// The named column layouts of the candidate listing, kept in the settings
// file's [Candidate Lists] and [Candidate List n] sections, and the editing
// rules of the "Report Options" dialog that shows them on its layout bar.
// The report reads the first layout through this without any window.
#pragma once

#include "model/reporting/ReportOptions.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace km {

namespace ini {
class CustomIniFile;
}

// The layout bar's client width in pixels. The dialog's bar has exactly this
// width, so a column's pixel width over it is its share of the printed page
// whether the layout went through the bar or not.
inline constexpr int kLayoutBarWidth = 600;
// A column added on the bar starts an eighth of the bar wide.
inline constexpr int kDefaultBarColumnWidth = kLayoutBarWidth / 8;

// A column's share of the page in percent: its pixel width over the bar.
float barShare(int pixels) noexcept;
// "20.0%", as the bar's data row shows a share.
std::string barShareText(float share);

// One stored layout: the sort order and the columns with their field
// number, pixel width and page share (nothing else is stored).
struct ListingLayout {
    std::uint8_t SortOrder = 0;
    std::vector<TFieldPlacement> Columns;
};

// [Candidate Lists]: the layout names; "Last Used Layout" when none.
std::vector<std::string> LoadListingLayoutNames(const ini::CustomIniFile& settings);
void SaveListingLayoutNames(ini::CustomIniFile& settings, const std::vector<std::string>& names);

// [Candidate List <n>]. A section without columns gives the default layout:
// candidate number, name and the exam's raw score sharing the page 20/60/20.
ListingLayout LoadListingLayout(const ini::CustomIniFile& settings, int n);
// Rewrites the section; "WidthPC" is the share rounded to a whole number
// and multiplied by 10.
void SaveListingLayout(ini::CustomIniFile& settings, int n, const ListingLayout& layout);

// The stored columns as the bar places them against the field list: a field
// number outside the list, or already placed, places nothing; caption, kind
// and user field come from the list; each column keeps its own stored width
// and its share is recomputed from it.
std::vector<TFieldPlacement> PlaceListingColumns(const std::vector<TFieldPlacement>& stored,
    const std::vector<TFieldPlacement>& fields);

// What the report loads before it prints: the first layout's sort order and
// placed columns into the options.
void LoadFirstListingLayout(const ini::CustomIniFile& settings, const std::vector<TFieldPlacement>& fields,
    TReportOptions& options);

// The sort choices of the dialog, as UpdateControls leaves them.
struct ListingSortChoices {
    bool number = false;
    bool name = false;
    bool nameVisible = true;
    bool raw = false;
    bool weighted = false;
    bool ok = false;
    std::string numberCaption;
    std::string nameCaption;
    std::string weightedCaption = "Weighted Score";
    std::uint8_t checked = 0;
};

// The editing state of "Report Options": the field list, the columns on the
// layout bar, the named layouts and the report options it fills.
class ListingLayoutEditor {
public:
    ListingLayoutEditor(ini::CustomIniFile& settings, std::vector<TFieldPlacement> fields, TReportOptions& options,
        std::string candNoLabel, std::string candNameLabel, bool percentageExam);

    const std::vector<TFieldPlacement>& fields() const noexcept { return m_fields; }
    const std::vector<TFieldPlacement>& bar() const noexcept { return m_bar; }
    const std::vector<std::string>& names() const noexcept { return m_names; }
    int currentLayout() const noexcept { return m_current; }
    const ListingSortChoices& choices() const noexcept { return m_choices; }

    // Activation (also the report's unshown load): the names, layout 0 onto
    // the bar, the sort choice of its order.
    void InitDialog();

    // Adds field `position` (0-based in the field list) as the last column;
    // false when nothing was added.
    bool AddField(int position);
    void DeleteColumn(int column);
    void SetColumnWidth(int column, int pixels);
    void MoveColumn(int from, int to);
    // The bar column showing field `position`, or -1.
    int ColumnOfField(int position) const;

    // The operator checks a sort choice.
    void CheckSortOrder(std::uint8_t order);

    // The named layouts.
    void ChangeLayout(int index);
    void Save();
    void SaveAs(const std::string& name);
    void Rename(const std::string& name);
    void Delete();
    // Delete, Save and the menu's Rename: only for a layout past the first.
    bool LayoutButtonsEnabled() const noexcept { return m_current > 0; }

    // OK: the sort order and the bar into the options, then the names, the
    // current layout and, when it is not the first, layout 0 as well.
    void Confirm();

    // The report options' column list from the bar, left to right.
    void LayoutFromGrid();

private:
    void LoadLayout(int n);
    void SaveLayout(int n);
    void GridFromLayout();
    void UpdateControls();
    void CheckStoredOrder(std::uint8_t order);

    ini::CustomIniFile& m_settings;
    std::vector<TFieldPlacement> m_fields;
    TReportOptions& m_options;
    std::vector<TFieldPlacement> m_bar;
    std::vector<std::string> m_names;
    int m_current = -1;
    bool m_loading = false;
    ListingSortChoices m_choices;
};

} // namespace km
