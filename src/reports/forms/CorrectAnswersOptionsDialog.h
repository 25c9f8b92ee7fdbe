// "Correct Answers Report Options": which sections of the Correct Answers
// Report print, shown from and stored to [CorrectAnswers].
#pragma once

#include "foundation/forms/BaseForm.h"
#include "reports/printed/correctanswers/CorrectAnswersOptions.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace km {

namespace ini {
class CustomIniFile;
}
class MessageService;
struct ReportRunContext;

class TfrmCorrectOptions : public TfrmBase {
    Q_OBJECT
public:
    // `versionsAllowed`: the sheet allows versions; `hasFeedback`: the
    // master exam was imported from a question bank and carries feedback.
    // A settings file that refuses the write shows its error through
    // `messages` and leaves the dialog open.
    TfrmCorrectOptions(ini::CustomIniFile& settings, bool versionsAllowed, bool hasFeedback, MessageService& messages,
        QWidget* parent = nullptr);

    CorrectAnswersOptions Options;

    // Reads the stored options into the check boxes.
    void LoadOptions();
    // Every check box into the options, then all seven keys stored.
    void bOKClick();

    QCheckBox* showGridCheckBox;
    QCheckBox* showHighestCheckBox;
    QCheckBox* showSubTestsCheckBox;
    QCheckBox* showScoringCheckBox;
    QCheckBox* showGradesCheckBox;
    QCheckBox* showVersionsCheckBox;
    QCheckBox* showFeedbackCheckBox;
    QLabel* versionsLabel;
    QLabel* feedbackLabel;
    QPushButton* bOK;
    QPushButton* bCancel;
    QPushButton* bHelp;

private:
    ini::CustomIniFile& m_settings;
    MessageService& m_messages;
    bool m_versionsAllowed;
    bool m_hasFeedback;
};

// The report dialog's Options for report 1: shows the dialog modally.
void ShowCorrectAnswersOptions(
    ini::CustomIniFile& settings, const ReportRunContext& context, MessageService& messages, QWidget* parent);

} // namespace km
