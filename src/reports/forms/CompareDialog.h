// "Compare Response Files": the choices of the file comparison report and
// its runs to screen, printer or file, as often as the operator asks.
#pragma once

#include "foundation/forms/BaseForm.h"
#include "reports/forms/ResponseReports.h"
#include "reports/printed/CompareReport.h"

#include <functional>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace km {

class FilePicker;
class TfraButtons;
class TfrmPrintSetup;
class TfrmReportPreview;

struct CompareServices {
    FilePicker& files;
    char decimalSeparator = '.';
    // Seams for tests: the print setup (true for "Print") and the preview.
    std::function<bool(TfrmPrintSetup&)> runSetup;
    std::function<void(TfrmReportPreview&)> showPreview;
};

class TfrmCompare : public TfrmBase {
    Q_OBJECT
public:
    // `first` is the current file, `second` the file it is compared with;
    // both are only read.
    TfrmCompare(ResponseReportsInput& first, ResponseReportsInput& second, CompareServices services,
                QWidget* parent = nullptr);

    QLineEdit* edtCompare;
    QLineEdit* edtWith;
    QRadioButton* rbAll;
    QRadioButton* rbDifference;
    QLineEdit* edtDifference;
    QCheckBox* chkSummary;
    TfraButtons* fraButtons;

private:
    void btnOKClick();
    void runReport(const CompareOptions& options);

    ResponseReportsInput& m_first;
    ResponseReportsInput& m_second;
    CompareServices m_services;
    bool m_populationSD = false;
};

} // namespace km
