// The named column layouts of the candidate listing, kept in the settings
// file's [Candidate Lists] and [Candidate List n] sections, and the editing
// rules of the "Report Options" dialog that shows them on its layout bar.
// The report reads the first layout through this without any window.
#pragma once

#include "model/reporting/ReportOptions.h"
#include "reports/LayoutBarEditor.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace km {

namespace ini {
class CustomIniFile;
}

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

using ListingSortChoices = LayoutSortChoices;

// The editing state of "Report Options": the layout bar's rules over the
// [Candidate Lists] layouts and the report options it fills.
class ListingLayoutEditor final : public LayoutBarEditor {
public:
    ListingLayoutEditor(ini::CustomIniFile& settings, std::vector<TFieldPlacement> fields, TReportOptions& options,
        std::string candNoLabel, std::string candNameLabel, bool percentageExam);

protected:
    std::vector<std::string> LoadNames() override;
    void SaveNames(const std::vector<std::string>& names) override;
    void LoadStoredLayout(int n) override;
    void SaveStoredLayout(int n) override;
    void MoveStoredLayout(int from, int to) override;
    void EraseStoredLayout(int n) override;
    std::uint8_t LayoutSortOrder() const override { return m_options.CandSortOrder; }
    void SetLayoutSortOrder(std::uint8_t order) override { m_options.CandSortOrder = order; }
    const std::vector<TFieldPlacement>& LayoutColumns() const override { return m_options.Placements; }
    void SetLayoutColumns(std::vector<TFieldPlacement> columns) override { m_options.Placements = std::move(columns); }
    void ColumnAdded(TFieldPlacement& column) const override;
    void ColumnResized(TFieldPlacement& column) const override;
    // The first layout is reloaded as stored; the bar is not kept.
    bool KeepBarOnDelete() const override { return false; }

private:
    TReportOptions& m_options;
};

} // namespace km
