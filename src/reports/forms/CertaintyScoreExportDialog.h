// "Export Certainty Marking Scores": the columns, the candidates, the order
// and the file of the certainty-marking score export.
#pragma once

#include "reports/forms/CustomExportDialog.h"

class QButtonGroup;
class QLineEdit;

namespace km {

class TfrmExportSA : public TfrmBase {
    Q_OBJECT
public:
    TfrmExportSA(ExportDialogInput input, ExportDialogServices services, QWidget* parent = nullptr);

    void FormShow();
    void fraButtonsbtnOKClick();

private:
    void btnBrowseClick();
    void rgpSASelectClick();

    ExportDialogInput m_in;
    ExportDialogServices m_services;
    QCheckBox* chkHeadings = nullptr;
    QCheckBox* chkName = nullptr;
    QCheckBox* chkCorrect = nullptr;
    QCheckBox* chkPercent = nullptr;
    QCheckBox* chkSA = nullptr;
    QCheckBox* chkSARaw = nullptr;
    QCheckBox* chkCount = nullptr;
    QLineEdit* edtFileName = nullptr;
    QPushButton* btnBrowse = nullptr;
    QButtonGroup* m_select = nullptr;
    QButtonGroup* m_sort = nullptr;
    QWidget* pnlTestQns = nullptr;
    QCheckBox* chkIncludeTest = nullptr;
    QWidget* pnlExportStatus = nullptr;
    QLabel* lblExportStatus = nullptr;
    QProgressBar* ggeExportProgress = nullptr;
    TfraButtons* fraButtons = nullptr;
};

// File > Export Certainty Marking Scores for the active response window.
void ExportCertaintyScores(ExportDialogInput input, ExportDialogServices services, QWidget* parent);

} // namespace km
