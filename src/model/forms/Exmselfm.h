// "Select Sheet/Master Exam": the exam styles of every installed sheet, where
// they are defined and where File, New picks the master exam of a new
// response file. The rules live in ExamStyleEditor; this is its window.
#pragma once

#include "foundation/forms/BaseForm.h"
#include "model/exam/ExamStyleEditor.h"

#include <cstdint>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace km {

class Clock;
class GradeSchemeUsers;
class KeyState;
class MessageService;
class Progress;
class RegionalSettings;
struct TSystemRec;

// The two dialogs the exam style dialog calls on: the grade scheme library
// and the question grid of non-contiguous sub-tests.
class ExamStyleChoosers {
public:
    virtual ~ExamStyleChoosers() = default;
    // The scheme chosen with OK; nullopt on Cancel. `users` answers for the
    // exam styles that name a scheme (the caller may hold their table open).
    virtual std::optional<TGradeScheme> chooseGradeScheme(QWidget* parent, GradeSchemeUsers* users) = 0;
    // Lets the operator tick the grid; true on OK.
    virtual bool chooseQuestions(QWidget* parent, ExamStyleQuestionChoice& choice) = 0;
};

struct SelectExamStyleServices {
    MessageService& messages;
    const KeyState& keys;
    Progress& progress;
    const Clock& clock;
    const RegionalSettings& regional;
    ExamStyleChoosers* choosers = nullptr;   // Select and Define stay disabled without
};

class TfrmSelectExamStyle : public TfrmBase {
    Q_OBJECT
public:
    // `captureDevice` is the capture method of the reader settings (1 the OMR reader).
    TfrmSelectExamStyle(const TSystemRec& sys, std::uint8_t captureDevice, SelectExamStyleServices services,
                        QWidget* parent = nullptr);

    // The master exam chosen with OK; owned by the dialog.
    const TExamInfo* SelectedExam = nullptr;
    bool StructureMode = false;
    std::int32_t SheetResponses = 0;

    const ExamStyleEditor& editor() const noexcept { return m_editor; }
    bool editing() const noexcept { return m_edit.has_value(); }

    void reject() override;
    void done(int result) override;

    QLabel* lblAvailable;
    QTreeWidget* olExams;
    // Says what to do while OK cannot choose anything yet.
    QLabel* lblHint;
    QPushButton* bDelete;
    QPushButton* bEdit;
    QPushButton* bNew;
    QPushButton* bOK;
    QPushButton* bCancel;
    QPushButton* bHelp;
    QWidget* pnlSheet;
    QLineEdit* txSheetName;
    QCheckBox* chkOMRSheet;
    QLabel* lblNPapers;
    QLineEdit* txNPapers;
    QLabel* lblSheetRespsPaper[6];
    QLineEdit* txSheetRespsPaper[6];
    QWidget* pnlExam;
    QLineEdit* txExamName;
    QLineEdit* txColumnHeading;
    QLabel* lblFirstResp;
    QLineEdit* txFirstResp;
    QLineEdit* txQtyResp;
    QLabel* lblFirstQn;
    QLineEdit* edFirstQn;
    QLabel* lblQtyQns;
    QLineEdit* edQtyQns;
    QWidget* pnlNonContiguous;
    QCheckBox* chkSelected;
    QPushButton* bDefineQuestions;
    QWidget* pnlPercent;
    QCheckBox* chkAddPercent;
    QCheckBox* chkMeanPercent;
    QWidget* pnlWeighted;
    QLineEdit* txWLScore;
    QLineEdit* txWScore;
    QCheckBox* cbGradeScheme;
    QLineEdit* txGradeSchemeName;
    QPushButton* bSelectGradeScheme;
    QPushButton* bSaveExam;
    QPushButton* bAbandon;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void connectHandlers();
    void FormShow();
    void olExamsClick();
    void updateHint();
    void bNewClick();
    void bEditClick();
    void bSaveExamClick();
    void bAbandonClick();
    void bDeleteClick();
    void bDefineQuestionsClick();
    void bSelectGradeSchemeClick();
    void cbGradeSchemeClick();
    void chkSelectedClick();
    void chkPercentClick(QCheckBox* box);
    void txExamNameExit();
    void bOKClick();
    void bCancelClick();
    void UpdateEditorControls();

    // The selected item's sheet and exam (null for a sheet item).
    std::optional<std::size_t> SelectedSheet() const;
    TExamInfo* SelectedNode() const;
    int selectedLevel() const;
    void fillTree(std::optional<std::size_t> sheet, std::int32_t examId);
    void addExamItem(QTreeWidgetItem* parent, std::size_t sheet, const TExamInfo& exam);
    void showSheetFacts(std::size_t sheet);
    void beginEditing();
    void endEditing();
    void loadRow(const ExamStyleRow& row);
    void storeRow(ExamStyleRow& row) const;
    void runCommand(const std::function<void()>& command);

    const TSystemRec& m_sys;
    std::uint8_t m_captureDevice;
    SelectExamStyleServices m_services;
    ExamStyleLibrary m_library;
    ExamStyleEditor m_editor;
    std::optional<ExamStyleEdit> m_edit;
    bool m_canClose = false;
    bool m_shown = false;
    bool m_muteGradeScheme = false;
};

} // namespace km
