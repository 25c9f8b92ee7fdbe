// The candidate-listing layout dialog.
#include "reports/forms/CandidateListLayoutsDialog.h"

namespace km {

namespace {

// Sits in an unnamed namespace and is handed to the base class, which takes its wording from here.
const LayoutBarText kListingText{"Report Options",
    "Double click a column name or press Add to place it on the bar. Drag the column titles to change their "
    "order and their edges to change their widths: the bar stands for the width of the printed page.",
    "< Page Width >"};

} // namespace

// The editor is created in the base initialiser as a ListingLayoutEditor, and the cast in editor()
// relies on exactly that type.
TfrmSetFieldPlacement::TfrmSetFieldPlacement(ini::CustomIniFile& settings, std::vector<TFieldPlacement> fields,
    TReportOptions& options, const std::string& candNoLabel, const std::string& candNameLabel, bool percentageExam,
    FieldPlacementServices services, QWidget* parent)
    : LayoutBarDialog("TfrmSetFieldPlacement",
          std::make_unique<ListingLayoutEditor>(settings, std::move(fields), options, candNoLabel, candNameLabel,
              percentageExam),
          services, kListingText, parent)
{
    // A virtual call made during the base constructor would not reach barCellText below, so the
    // set-up is started here, once the object is of this class.
    initialise();
}

// The cell shows the column's share as worked out by barShare, not the stored width itself.
std::string TfrmSetFieldPlacement::barCellText(const TFieldPlacement& column) const
{
    return barShareText(barShare(column.Width));
}

// Any way of closing the dialog other than acceptance gives false.
bool ShowCandidateListingOptions(ini::CustomIniFile& settings, std::vector<TFieldPlacement> fields,
    TReportOptions& options, const std::string& candNoLabel, const std::string& candNameLabel, bool percentageExam,
    FieldPlacementServices services, QWidget* parent)
{
    TfrmSetFieldPlacement dialog(settings, std::move(fields), options, candNoLabel, candNameLabel, percentageExam,
        services, parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace km
