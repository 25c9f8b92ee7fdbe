// "Item Analysis Options": which statistics the Item Analysis Report prints,
// how its pentile histograms look, the order of its responses and its page
// breaks, kept in the settings file's [ItemAnalysis].
#pragma once

#include "foundation/forms/BaseForm.h"
#include "reports/printed/ItemAnalysisOptions.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace km {

namespace ini {
class CustomIniFile;
}
class MessageService;
struct ReportRunContext;
struct TReportOptions;

class TfrmItemAnalysisOpts : public TfrmBase {
    Q_OBJECT
public:
    // `certaintyMarking`: the sheet has certainty marking, so its scores
    // can be printed. `sortChoice`: the orders offered for the chosen exam.
    TfrmItemAnalysisOpts(ini::CustomIniFile& settings, bool certaintyMarking, ItemAnalysisSortChoice sortChoice,
        MessageService& messages, QWidget* parent = nullptr);

    // The options the dialog shows and fills; reads [ItemAnalysis] into
    // them and shows them. Set before the dialog is shown.
    void SetReportOptions(TReportOptions* options);
    // Enables what depends on the frequency and pentile choices.
    void UpdateControls();
    // Every control into the options, then the section rewritten.
    void bOKClick();

    QCheckBox* chkItemDisc;
    QCheckBox* chkPointBiser;
    QCheckBox* chkThirds;
    QCheckBox* chkAnswerFreq;
    QCheckBox* chkShowItemDiscrim;
    QCheckBox* chkFifths;
    QCheckBox* chkCMScores;
    QCheckBox* chkDiscrimination;
    QCheckBox* chkMeanAsFV;
    QPushButton* btnCalc;
    QGroupBox* gbHistogram;
    QLabel* lblColour;
    QComboBox* cboColours;
    QLabel* lblStyle;
    QComboBox* cboStyles;
    QCheckBox* chkFifthValues;
    QGroupBox* rgpSortOrder;
    QCheckBox* chkBreakEveryQ;
    QPushButton* bOK;
    QPushButton* bCancel;
    QPushButton* bHelp;

private:
    void btnCalcClick();

    ini::CustomIniFile& m_settings;
    MessageService& m_messages;
    ItemAnalysisSortChoice m_sortChoice;
    TReportOptions* m_options = nullptr;
    QButtonGroup* m_sortItems;
};

// The report dialog's Options for the Item Analysis Report: shows the dialog
// modally over the run's options; true on OK.
bool ShowItemAnalysisOptions(ini::CustomIniFile& settings, TReportOptions& options, const ReportRunContext& context,
    MessageService& messages, QWidget* parent = nullptr);

} // namespace km
