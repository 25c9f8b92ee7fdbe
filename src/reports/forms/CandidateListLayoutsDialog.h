// "Report Options" of the Candidate Listing: the columns of the listing on a
// bar standing for the page width, their widths, the sort order and the
// named layouts. The rules are in ListingLayoutEditor.
#pragma once

#include "reports/forms/LayoutBarDialog.h"
#include "reports/printed/CandidateListLayouts.h"

#include <string>
#include <vector>

namespace km {

class TfrmSetFieldPlacement : public LayoutBarDialog {
    Q_OBJECT
public:
    // `fields` is the field list (BuildReportFieldList with the rank).
    TfrmSetFieldPlacement(ini::CustomIniFile& settings, std::vector<TFieldPlacement> fields, TReportOptions& options,
        const std::string& candNoLabel, const std::string& candNameLabel, bool percentageExam,
        FieldPlacementServices services, QWidget* parent = nullptr);

    ListingLayoutEditor& editor() noexcept { return static_cast<ListingLayoutEditor&>(barEditor()); }

protected:
    // The column's share of the page.
    std::string barCellText(const TFieldPlacement& column) const override;
};

// Shows the dialog modally over the report options; true on OK.
bool ShowCandidateListingOptions(ini::CustomIniFile& settings, std::vector<TFieldPlacement> fields,
    TReportOptions& options, const std::string& candNoLabel, const std::string& candNameLabel, bool percentageExam,
    FieldPlacementServices services, QWidget* parent = nullptr);

} // namespace km
