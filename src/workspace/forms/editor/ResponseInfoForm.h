// "Responses": the candidate response editor window, thin over the editor
// model. Edit mode walks the response window's candidate table; acceptance
// mode shows a captured or imported sheet the run has read into its model.
#pragma once

#include "foundation/forms/BaseForm.h"
#include "workspace/intake/Accept.h"
#include "workspace/editor/ResponseInfo.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QWidget;

namespace km {

class RecordStore;
class TCharGrid;
class TMdiForm;
struct TSystemRec;

// The candidate table as edit mode walks it: where the current row stands,
// the moves of the navigation buttons, and the window's delete command.
class CandidateCursor {
public:
    virtual ~CandidateCursor() = default;
    virtual bool atStart() const = 0;
    virtual bool atEnd() const = 0;
    // 1 first, 2 previous, 3 next, 4 last.
    virtual void move(int tag) = 0;
    virtual bool canDelete() const = 0;
    // Deletes the current candidate; false when no candidate is left.
    virtual bool deleteCurrent() = 0;
};

struct ResponseInfoServices {
    MessageService& messages;
    RecordStore& store;                          // the candidate table's current row
    CandidateCursor* cursor = nullptr;           // edit mode: navigation and delete
    std::int32_t* recordCount = nullptr;         // the window's count, grown by an append
    int* ignoreErrors = nullptr;                 // the program's "ignore further errors" answer
    std::optional<std::int32_t> batchNumber;     // a capture run's batch number
    std::function<void()> refreshStatus;         // after every save
    // Acceptance: the window's automatic candidate number, given back when
    // the operator answers No on OK to a sheet that was numbered from it.
    std::int32_t* nextCandNo = nullptr;
    bool numberAssigned = false;
    // Acceptance: the run's own save of the record (its batch number, limits
    // and log line); without it OK saves through the store.
    std::function<bool()> save;
};

class TfrmResponseInfo : public TfrmBase {
    Q_OBJECT
public:
    // The form works on a model it does not own: in acceptance the run keeps
    // one model for all its sheets.
    TfrmResponseInfo(CandidateEditorModel& model, ResponseInfoServices services, QWidget* parent = nullptr);
    ~TfrmResponseInfo() override;

    CandidateEditorModel& model() noexcept { return m_model; }
    // The run may set the batch number and the automatic-number flag per sheet.
    ResponseInfoServices& services() noexcept { return m_services; }

    // Edit mode (and view-only, with the model's flag): the store's current
    // record on `paper`, shown modally; mrOk when OK saved it, else mrCancel.
    int ShowEdit(int paper = 1);
    // Acceptance: the sheet the run has read into the model, shown modally on
    // the model's current paper with its first error. mrOk when OK saved the
    // record; mrCancel when the operator rejected it (the model's operator
    // answer is then mrCancel, so later sheets with errors are shown again).
    int ShowAcceptance();

    // Run on every show: fills the form from the model (edit mode loads the
    // current record first).
    void FormActivate();
    void SetupGrid();
    void LoadRecord();
    // The buttons: OK and the navigation say whether the form stayed open.
    void btnOkClick();
    void btnCancelClick();
    void btnNextErrorClick();
    void bNavClick(int tag);

    // Paper shown on a tab; 0 for Additional Data.
    int paperOfTab(int tab) const;
    int tabOfPaper(int paper) const;

    QWidget* pnlTop;
    QLabel* lblCandNo;
    QLineEdit* txCandNo;
    QLabel* lblCandName;
    QLineEdit* txCandName;
    QLabel* lblAdditional;
    QComboBox* cbxAdditional;
    QWidget* pnlScores;
    QLabel* lblPaperScore;
    QLineEdit* txPaperScore;
    QLabel* lblTotalScore;
    QLineEdit* txTotalScore;
    QLabel* lblSAScore;
    QLineEdit* txSAScore;
    QTabBar* pcCandidateData;
    QStackedWidget* nbPages;
    QGroupBox* gbResponses;
    QLabel* lblQuestionNo;
    QLabel* lblPart;
    QLabel* lblPartLetter;
    QLabel* lblResponse;
    QLabel* lblResponseNo;
    TCharGrid* sgResponses;
    QGroupBox* gbAdditional;
    QLabel* pnlErrors;
    QWidget* pnlNav;
    QPushButton* btnNextError;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QPushButton* btnHelp;
    std::vector<QPushButton*> navButtons;   // First, Previous, Next, Last
    QMenu* mnuCandidate;
    QAction* mnuFindError;
    QAction* mnuDelete;
    QAction* mnuClearPaper;
    QAction* mnuClearAll;
    // One control per user field, in the model's order.
    std::vector<QWidget*> userFieldControls;

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The watch on the application's focus, ended with this window's own
    // part (the base's close moves the focus once more).
    QMetaObject::Connection m_focusWatch;
    void guarded(const std::function<void()>& action);
    void createControls();
    void createUserFields();
    void createMenu();
    void tabChanged(int tab);
    void showPaperTab(int paper);
    void fillGrid();
    void paintCellText(int row, int column);
    void selectCell(int row, int column);
    void cellEdited(int row, int column);
    void acceptKey(char key, bool& accept);
    bool keyDown(int key, int& row, int& column);
    bool drawCell(QPainter& painter, const QRect& rect, int row, int column);
    void updateScores();
    void readControls();
    void showUserFields();
    void updateNavButtons();
    void updateMenuStates();
    void applyViewOnly();
    void showError(const TError& error);
    void setErrorLine(const QString& text, bool error);
    void controlEntered(int tag);
    void focusMoved(QWidget* from, QWidget* to);
    bool saveRecord();
    bool navigationDecision();
    void clearResponses(bool all);
    void deleteRecord();
    void closeWith(int result);

    CandidateEditorModel& m_model;
    ResponseInfoServices m_services;
    const TSystemRec& m_settings;
    std::vector<int> m_tabPapers;    // the paper of each tab; 0 for Additional Data
    int m_shownTab = -1;
    int m_lastTag = 0;
    bool m_filling = false;
    bool m_activated = false;
};

// Edit | Responses of a response window: the editor on the window's current
// candidate, the window's grid following its moves and saves.
void EditResponses(TMdiForm& window, const TSystemRec& settings, MessageService& messages);

// The editor as a capture run's acceptance shows it: each sheet that needs
// the operator in acceptance mode, and "View Existing" on the table's row.
class ResponseInfoAcceptance final : public AcceptanceEditor {
public:
    ResponseInfoAcceptance(TMdiForm& window, const TSystemRec& settings, MessageService& messages)
        : m_window(window), m_settings(settings), m_messages(messages)
    {
    }
    int reviewSheet(CandidateEditorModel& model, const std::function<bool()>& save) override;
    void viewExisting(int paper) override;

private:
    TMdiForm& m_window;
    const TSystemRec& m_settings;
    MessageService& m_messages;
};

} // namespace km
