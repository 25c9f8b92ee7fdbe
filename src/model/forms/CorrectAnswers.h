// "Correct Answers": the answer key and score grid of an open response
// file, one paper at a time, over the answer-key editor model.
#pragma once

#include "foundation/forms/BaseForm.h"
#include "model/scoring/AnswerKeyEditor.h"

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabBar;
class QTableView;

namespace km {

class FilePicker;
class KeyState;
class Progress;
class SubTestChooser;
class ScoringList;
class TExamInfo;
struct FileState;
struct TSheetDef;
struct TSystemRec;

namespace ini {
class CustomIniFile;
}

// What the response window hands over: the table's full path, its exam
// tree, sheet and scoring list (changed in place), its file state (copied
// back after OK), the settings record and settings file, and the capture
// method.
AnswerKeyContext MakeAnswerKeyContext(const std::filesystem::path& dataFile, TExamInfo& exam, const TSheetDef& sheet,
                                      ScoringList& scoring, const FileState& state, const TSystemRec& settings,
                                      const ini::CustomIniFile& settingsFile, int captureDevice,
                                      MessageService& messages);

class AnswerGridModel;

class TfrmCorrectAnswers : public TfrmBase {
    Q_OBJECT
public:
    TfrmCorrectAnswers(AnswerKeyContext context, const KeyState& keys, QWidget* parent = nullptr);
    ~TfrmCorrectAnswers() override;

    // The model the silent paths drive directly.
    AnswerKeyEditorModel& model() noexcept { return m_model; }
    // The first question number to copy back into the file state after OK.
    std::uint16_t firstQuestionNumber() const noexcept { return m_model.context().FirstQuestionNumber; }

    // Runs after a successful OK, before the window closes: the response
    // window saves a copy of its file.
    std::function<void()> SaveCopy;
    // Auto Fill's random numbers; the default draws from a seeded engine.
    RandomSource Random;
    // Captu&re: fills the grid from a correct-answers sheet or record by the
    // capture method; the response window supplies it.
    std::function<void(AnswerKeyEditorModel&)> CaptureCorrectAnswers;

    // The first load and the controls filled from paper 1 (runs once).
    void FormActivate();
    // Selects tab n and shows its paper (the paper shown is stored first).
    void ShowPaper(int tab);
    // OK: checks, stores, saves a copy and closes; false when it stayed open.
    bool bOKClick();
    // Keeps the paper shown, captures and shows what was captured.
    void bCaptureClick();

    // The exam-file import ("I&mport" runs it with automatic false); its
    // file dialog, sub-test question and hint line default to the window's
    // own. Afterwards the model's import-cancelled flag tells the outcome.
    void ImportExamOrManifest(bool automatic);
    void bImportAnswersClick() { ImportExamOrManifest(false); }
    FilePicker* Files = nullptr;
    SubTestChooser* SubTests = nullptr;
    Progress* Hints = nullptr;

    QLineEdit* txExamName;
    QLineEdit* txQuantityofResponses;
    QSpinBox* speFirstNumber;
    QRadioButton* rbSCA;
    QRadioButton* rbTFD;
    QSpinBox* fspQtyQuestions;
    QSpinBox* fspParts;
    QLabel* lblParts;
    QCheckBox* cbVarPart;
    QCheckBox* cbVariableScoring;
    QPushButton* bAutoFill;
    QWidget* pnlScores;
    QDoubleSpinBox* fspCorrectScore;
    QDoubleSpinBox* fspIncorrectScore;
    QDoubleSpinBox* fspDontKnowScore;
    QTabBar* tabPapers;
    QTableView* sgScores;
    QPushButton* bCapture;
    QPushButton* bImportAnswers;
    QPushButton* bOK;
    QPushButton* bCancel;
    QPushButton* bHelp;
    QMenu* mnuGrid;
    QAction* mnuDeleteRow;
    QAction* mnuInsertRow;
    QAction* mnuFillToColumn;
    QAction* mnuClearColumn;
    QAction* mnuClearAll;
    QAction* mnuTestQuestion;

    // The text of the score hint while it shows, else empty.
    QString hintText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The watch on the application's focus, ended with this window's own
    // part (the base's close moves the focus once more).
    QMetaObject::Connection m_focusWatch;
    void showControls();
    void reshaped();
    void showHint(const QString& text);
    bool confirm(const std::string& text);
    void changeStyle(std::uint16_t style);
    void gridCommand(QAction* action);

    AnswerKeyEditorModel m_model;
    const KeyState& m_keys;
    std::unique_ptr<FilePicker> m_files;
    std::unique_ptr<SubTestChooser> m_subTests;
    AnswerGridModel* m_grid;
    bool m_filling = false;
    QString m_hint;
};

} // namespace km
