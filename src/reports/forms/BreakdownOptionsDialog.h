// "Performance Breakdown Options": style, sort order, comparison groups,
// class report, labels, logo and title, the feedback style's common text and
// the subtest style's templates and grade texts, kept in the settings file.
#pragma once

#include "foundation/forms/BaseForm.h"
#include "reports/printed/breakdown/BreakdownOptions.h"

#include <array>
#include <filesystem>
#include <string>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;

namespace km {

namespace ini {
class CustomIniFile;
}
class FilePicker;
class MessageService;
struct TSheetDef;

struct PerfOptionsInput {
    ini::CustomIniFile& settings;
    bool writable; // whether OK may store the options
    const TSheetDef& sheet;
    std::string candNoLabel;
    std::string candNameLabel;
    bool fromQuestionBank = false; // the exam came from a question-bank exam file: it has feedback text
    bool subtestOffered = false;
    std::filesystem::path commonTextFile; // empty: no open response file
    std::filesystem::path documentsFolder;
};

class TfrmPerfOptions : public TfrmBase {
    Q_OBJECT
public:
    TfrmPerfOptions(const PerfOptionsInput& input, TBreakdownOptions& options, MessageService& messages,
        FilePicker& files, QWidget* parent = nullptr);

    void LoadOptions();
    void SaveOptions();
    void accept() override;

private:
    void applyStyleRules(bool checkFeedback);
    void showPage(int page);
    QWidget* buildOptionsPage();
    QWidget* buildMeanScoresPage();
    QWidget* buildFeedbackPage();
    QWidget* buildSubtestsPage();

    PerfOptionsInput m_in;
    TBreakdownOptions& m_options;
    MessageService& m_messages;
    FilePicker& m_files;

    QStackedWidget* pages = nullptr;
    QButtonGroup* m_sortGroup = nullptr;
    QCheckBox* chkAllCands = nullptr;
    QCheckBox* chkOrgHeader = nullptr;
    QListWidget* lstStyle = nullptr;
    QCheckBox* chkShowCorrectAnswers = nullptr;
    QGroupBox* pnlClass = nullptr;
    QRadioButton* rbnByCandidate = nullptr;
    QRadioButton* rbnByClass = nullptr;
    QRadioButton* rbnAll = nullptr;
    QRadioButton* rbnClass = nullptr;
    QComboBox* cboClass = nullptr;
    QCheckBox* chkExamQnNos = nullptr;
    QGroupBox* grpScore = nullptr;
    std::array<QRadioButton*, 3> rbnScore{};
    QPushButton* btnMeanScores = nullptr;
    QLabel* lblLogo = nullptr;
    QLineEdit* edtLogo = nullptr;
    QPushButton* btnBrowse = nullptr;
    QLabel* lblTitle = nullptr;
    QLineEdit* edtTitle = nullptr;
    QCheckBox* chkShowName = nullptr;
    QPushButton* btnSubtests = nullptr;
    QPushButton* btnFeedback = nullptr;
    std::array<QCheckBox*, kComparisonGroups> chkGroups{};
    QPlainTextEdit* memCommonText = nullptr;
    std::array<QLineEdit*, 5> edtLabels{};
    QPlainTextEdit* memHeader = nullptr;
    QTableWidget* grdGrades = nullptr;
    QPushButton* btnDelete = nullptr;
    QPlainTextEdit* memSubjectHeader = nullptr;
    QLineEdit* edtSubjectLine = nullptr;
    QPlainTextEdit* memFooter = nullptr;
    QCheckBox* chkIncludeTotals = nullptr;
    QCheckBox* chkIncludeZero = nullptr;
    int m_style = 0;
};

// The help list "Substitutions" shows.
std::vector<std::string> BreakdownSubstitutionsHelp();

// Shows the dialog modally; true on OK.
bool ShowPerformanceBreakdownOptions(const PerfOptionsInput& input, TBreakdownOptions& options,
    MessageService& messages, FilePicker& files, QWidget* parent = nullptr);

// The dialog as the report dialog opens it for the running report: the
// subtest style is offered by the sheet or while Shift is held.
struct ReportRunContext;
bool ShowBreakdownOptionsForRun(ini::CustomIniFile& settings, bool writable, const ReportRunContext& context,
    MessageService& messages, FilePicker& files, QWidget* parent = nullptr);

} // namespace km
