// The answer key and score grid window.
#include "model/forms/CorrectAnswers.h"

#include "foundation/services/Clock.h"
#include "foundation/services/KeyState.h"
#include "foundation/services/MessageService.h"
#include "foundation/forms/QtServices.h"
#include "model/exam/ExamTree.h"
#include "model/forms/SubTestSelection.h"
#include "model/scoring/KeyImport.h"
#include "model/resfile/ResFile.h"
#include "model/settings/KMGlob.h"
#include "platform/ini/IniFile.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QColor>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QToolTip>
#include <QValidator>

#include <random>

namespace km {

// Shows an exam's answer key in an editable grid, with the key held by the editor model and the
// widgets as a view of it. MakeAnswerKeyContext gathers the model's inputs, partly as pointers, so
// the caller's objects must outlive the window. The first show loads the model; later a control's
// signal changes the model and showControls, reshaped or a grid reload shows the result. These
// paths share m_filling, raised while code writes to controls so their signals are not taken for
// user input. The grid counts from 0 and the model from 1, so indexes shift by one.
AnswerKeyContext MakeAnswerKeyContext(const std::filesystem::path& dataFile, TExamInfo& exam, const TSheetDef& sheet,
                                      ScoringList& scoring, const FileState& state, const TSystemRec& settings,
                                      const ini::CustomIniFile& settingsFile, int captureDevice,
                                      MessageService& messages)
{
    AnswerKeyContext context;
    context.DataFile = dataFile;
    context.Exam = &exam;
    context.Sheet = &sheet;
    context.Scoring = &scoring;
    // The change flags and first question number are copied, so edits stay in the context until
    // the caller takes them back.
    context.ChangeFlags = state.changeFlags;
    context.FirstQuestionNumber = state.firstQuestionNumber;
    context.Settings.NegativeScoring = settings.NegativeScoring;
    context.Settings.DisableFirst = settings.DisableFirst;
    context.Settings.AllowTestQns = settings.AllowTestQns;
    context.Settings.CaptureDevice = captureDevice;
    context.Settings.AuditColour = settings.AuditColour;
    // The three scores come from the settings file itself and are handed on as text, unlike the
    // neighbouring values, which come from the settings record.
    context.Settings.CorrectScore = settingsFile.readString("Scores", "CorrectScore", "");
    context.Settings.IncorrectScore = settingsFile.readString("Scores", "IncorrectScore", "");
    context.Settings.DontKnowScore = settingsFile.readString("Scores", "DontKnowScore", "");
    context.Settings.UseParentDir = settings.UseParentDir;
    context.Settings.ItemVaultFolder = settings.ItemVaultFolder;
    context.Messages = &messages;
    // The inner test lets the id generator ask whether a candidate is already used in this exam
    // tree. Both lambdas hold the exam by reference, so NewId must not be called after the tree is
    // gone.
    context.NewId = [&exam] {
        return NewTimeBasedId(systemClock(), [&exam](std::int32_t id) { return ExamIdInTree(exam, id); });
    };
    return context;
}

// The grid as a table: question numbers in the vertical header, the
// headings of the model's columns across.
class AnswerGridModel final : public QAbstractTableModel {
public:
    AnswerGridModel(AnswerKeyEditorModel& model, QColor auditColour, QObject* parent)
        : QAbstractTableModel(parent), m_model(model), m_audit(auditColour)
    {
    }

    // Tells the view to ask again for counts, headings and cells, as an edit in the model may have
    // changed the shape as well as the text. A reset also drops the view's current cell, which is
    // why gridCommand puts it back afterwards.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }

    // A table has no child rows, so a valid parent gives 0; the same holds for the columns.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_model.rowCount(); }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : m_model.columnCount();
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // Qt's top left cell, row 0 and column 0, is cell (1, 1) in the model.
        const auto& text = m_model.cell(index.row() + 1, index.column() + 1);
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return QString::fromStdString(text);
        // An empty cell gets a hatched background in the button colour, which sets it apart from a
        // cell that has a key in it.
        if (role == Qt::BackgroundRole && text.empty())
            return QBrush(QPalette().color(QPalette::Button), Qt::DiagCrossPattern);
        return {};
    }

    // Stores the text in upper case whichever way it arrives, so "a" becomes "A" even when no
    // editor with a validator was involved. Whether the whole cell is valid is not decided here
    // but when the current cell changes or the focus leaves the grid.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::EditRole || !index.isValid())
            return false;
        m_model.setCell(index.row() + 1, index.column() + 1, value.toString().toUpper().toStdString());
        emit dataChanged(index, index);
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return QString::fromStdString(m_model.heading(section + 1));
        if (orientation == Qt::Vertical && role == Qt::DisplayRole)
            return m_model.questionNumber(section + 1);
        // Test questions stand out by their row number being drawn in the audit colour; other rows
        // fall through to the default colour.
        if (orientation == Qt::Vertical && role == Qt::ForegroundRole && m_model.testQuestion(section + 1))
            return m_audit;
        return {};
    }

private:
    AnswerKeyEditorModel& m_model;
    QColor m_audit;
};

namespace {

// Only the keys the paper's style accepts get into a cell.
class ScoreKeyValidator final : public QValidator {
public:
    ScoreKeyValidator(const AnswerKeyEditorModel& model, std::function<void(bool)> hint, QObject* parent)
        : QValidator(parent), m_model(model), m_hint(std::move(hint))
    {
    }
    State validate(QString& input, int&) const override
    {
        // Upper-casing comes before the check, so a typed "b" is tested, and left in the editor,
        // as "B".
        input = input.toUpper();
        // The code is compared with 0x7F before the cast to char, because a wider character would
        // lose bits and could pass as a different key. Characters are judged one by one; an empty
        // text skips the loop and is acceptable, so a cell can be cleared while typing.
        for (const QChar c : input)
            if (c.unicode() > 0x7F || !m_model.acceptsKey(static_cast<char>(c.unicode()))) {
                // Invalid makes the line edit refuse the keystroke, so the hint is the user's
                // explanation of why nothing appeared.
                m_hint(true);
                return Invalid;
            }
        m_hint(false);
        return Acceptable;
    }

private:
    const AnswerKeyEditorModel& m_model;
    std::function<void(bool)> m_hint;
};

class ScoreDelegate final : public QStyledItemDelegate {
public:
    ScoreDelegate(const AnswerKeyEditorModel& model, std::function<void(bool)> hint, QObject* parent)
        : QStyledItemDelegate(parent), m_model(model), m_hint(std::move(hint))
    {
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* editor = new QLineEdit(parent);
        editor->setObjectName("edtScoreCell");
        // The editor is the validator's parent, so the validator goes when the view discards the
        // editor.
        editor->setValidator(new ScoreKeyValidator(m_model, m_hint, editor));
        return editor;
    }

private:
    const AnswerKeyEditorModel& m_model;
    std::function<void(bool)> m_hint;
};

template <typename Widget>
Widget* named(Widget* widget, const char* name)
{
    widget->setObjectName(name);
    return widget;
}

// Makes a score box that takes negative marks and fractions. Qt's defaults, 0 to 99.99 with two
// decimals, would turn -1 into 0 and 0.3333 into 0.33.
QDoubleSpinBox* scoreField(QWidget* parent, const char* name)
{
    auto* field = named(new QDoubleSpinBox(parent), name);
    field->setRange(-100, 100);
    field->setDecimals(4);
    return field;
}

} // namespace

// Creates the widgets first and connects them afterwards. That order matters: setRange(1, ...)
// lifts a new spin box from 0 to 1 and emits valueChanged, which would otherwise reach the model
// before it is loaded. The controls get their real values in FormActivate. The key state is kept
// by reference and must outlive the window.
TfrmCorrectAnswers::TfrmCorrectAnswers(AnswerKeyContext context, const KeyState& keys, QWidget* parent)
    : TfrmBase("TfrmCorrectAnswers", parent), m_model(std::move(context)), m_keys(keys)
{
    setObjectName("frmCorrectAnswers");
    setWindowTitle("Correct Answers");
    setMinimumSize(592, 440);
    std::random_device seed;
    // Returns a number from 0 to bound - 1, so a bound of 4 gives 0 to 3; the bound must be at
    // least 1. The engine lives inside the lambda and is seeded once, and "mutable" lets it
    // advance from call to call.
    Random = [engine = std::mt19937(seed())](int bound) mutable {
        return std::uniform_int_distribution<int>(0, bound - 1)(engine);
    };

    txExamName = named(new QLineEdit(this), "txExamName");
    txExamName->setReadOnly(true);
    txQuantityofResponses = named(new QLineEdit(this), "txQuantityofResponses");
    txQuantityofResponses->setReadOnly(true);
    speFirstNumber = named(new QSpinBox(this), "speFirstNumber");
    // The upper limit is the largest value of the 16-bit number that firstQuestionNumber returns.
    speFirstNumber->setRange(1, 65535);
    rbSCA = named(new QRadioButton("&Single Correct Answer Questions", this), "rbSCA");
    rbTFD = named(new QRadioButton("&TFD style Questions", this), "rbTFD");
    fspQtyQuestions = named(new QSpinBox(this), "fspQtyQuestions");
    fspQtyQuestions->setRange(1, kMaxGridQuestions);
    fspParts = named(new QSpinBox(this), "fspParts");
    fspParts->setRange(1, kMaxGridParts);
    lblParts = named(new QLabel("&Parts", this), "lblParts");
    lblParts->setBuddy(fspParts);
    cbVarPart = named(new QCheckBox("&Variable", this), "cbVarPart");
    cbVariableScoring = named(new QCheckBox("Varia&ble", this), "cbVariableScoring");
    bAutoFill = named(new QPushButton("Auto &Fill", this), "bAutoFill");
    bAutoFill->setToolTip("Fill the scoring grid automatically");
    pnlScores = named(new QWidget(this), "pnlScores");
    fspCorrectScore = scoreField(pnlScores, "fspCorrectScore");
    fspIncorrectScore = scoreField(pnlScores, "fspIncorrectScore");
    fspDontKnowScore = scoreField(pnlScores, "fspDontKnowScore");
    tabPapers = named(new QTabBar(this), "tabPapers");
    sgScores = named(new QTableView(this), "sgScores");
    bCapture = named(new QPushButton("Captu&re", this), "bCapture");
    bCapture->setToolTip("Capture correct answers");
    bImportAnswers = named(new QPushButton("I&mport", this), "bImportAnswers");
    bImportAnswers->setToolTip("Import correct answers");
    bOK = named(new QPushButton("&OK", this), "bOK");
    bOK->setDefault(true);
    bOK->setToolTip("Accept score settings");
    bCancel = named(new QPushButton("&Cancel", this), "bCancel");
    bCancel->setToolTip("Cancel score settings");
    bHelp = named(new QPushButton("Help", this), "bHelp");
    bHelp->setToolTip("Help on scoring");

    m_grid = new AnswerGridModel(m_model, colourOf(m_model.context().Settings.AuditColour), this);
    // setModel gives the view a new selection model, so the currentChanged connection further down
    // has to come after this line.
    sgScores->setModel(m_grid);
    // The validator reports just whether a key was refused; the wording is fetched from the model
    // at that moment, so it fits the state the paper is in then.
    sgScores->setItemDelegate(new ScoreDelegate(m_model, [this](bool show) {
        showHint(show ? QString::fromStdString(m_model.ScoreHintText()) : QString());
    }, sgScores));
    sgScores->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    sgScores->verticalHeader()->setDefaultSectionSize(20);
    sgScores->verticalHeader()->setFixedWidth(66);
    sgScores->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    sgScores->horizontalHeader()->setDefaultSectionSize(40);
    sgScores->setContextMenuPolicy(Qt::CustomContextMenu);

    mnuGrid = named(new QMenu(this), "mnuGrid");
    // Makes one grid command that works both from the menu and by shortcut. Adding the action to
    // the table as well is what makes the shortcut work while the menu is closed, and the context
    // limits it to when the table or a child of it has the focus.
    auto addCommand = [this](const char* name, const char* text, const QKeySequence& shortcut) {
        auto* action = mnuGrid->addAction(text);
        action->setObjectName(name);
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        sgScores->addAction(action);
        connect(action, &QAction::triggered, this, [this, action] { gridCommand(action); });
        return action;
    };
    mnuDeleteRow = addCommand("mnuDeleteRow", "&Delete Row", QKeySequence(Qt::CTRL | Qt::Key_Delete));
    mnuInsertRow = addCommand("mnuInsertRow", "&Insert Row", QKeySequence(Qt::CTRL | Qt::Key_Insert));
    mnuGrid->addSeparator();
    mnuFillToColumn = addCommand("mnuFillToColumn", "&Fill to Column", QKeySequence(Qt::CTRL | Qt::Key_F));
    mnuGrid->addSeparator();
    mnuClearColumn = addCommand("mnuClearColumn", "Clear This &Column", QKeySequence(Qt::CTRL | Qt::Key_C));
    mnuClearAll = addCommand("mnuClearAll", "Clear &All", QKeySequence(Qt::CTRL | Qt::Key_A));
    auto* testSeparator = mnuGrid->addSeparator();
    testSeparator->setObjectName("mnuTestSeparator");
    mnuTestQuestion = addCommand("mnuTestQuestion", "&Test Question", QKeySequence(Qt::CTRL | Qt::Key_T));
    mnuTestQuestion->setCheckable(true);
    // The check mark belongs to the current row, so it is set again at each opening instead of
    // being kept in step with the cursor.
    connect(mnuGrid, &QMenu::aboutToShow, this,
            [this] { mnuTestQuestion->setChecked(m_model.testQuestion(sgScores->currentIndex().row() + 1)); });
    connect(sgScores, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { mnuGrid->popup(sgScores->viewport()->mapToGlobal(at)); });

    // A cell that is not valid cannot be left for another cell.
    connect(sgScores->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& now, const QModelIndex& before) {
                // The old index may point outside the grid when rows or columns have just gone,
                // and such a cell must not be read from the model.
                if (!before.isValid() || m_filling || before.row() >= m_model.rowCount()
                    || before.column() >= m_model.columnCount())
                    return;
                if (m_model.IsValidScoreCell(m_model.cell(before.row() + 1, before.column() + 1))) {
                    showHint({});
                    return;
                }
                // Moving back fires this same handler again, with the two cells swapped. When the
                // other cell is valid, that inner call hides the hint, so the hint is shown after
                // the move and not before it.
                if (now != before)
                    sgScores->selectionModel()->setCurrentIndex(before, QItemSelectionModel::ClearAndSelect);
                showHint(QString::fromStdString(m_model.ScoreHintText()));
            });

    // Nor can the grid be left for another control, except for Cancel,
    // Capture and Import.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* before, QWidget* now) {
        const auto inGrid = [this](QWidget* widget) {
            return widget && (widget == sgScores || sgScores->isAncestorOf(widget));
        };
        // A null "now" means that no widget of the application has the focus, as when the user
        // switches to another program; that is let through. Moves within the grid, such as from
        // the table to its cell editor, are not a departure either.
        if (!inGrid(before) || inGrid(now) || !now || now == bCancel || now == bCapture || now == bImportAnswers)
            return;
        const auto current = sgScores->currentIndex();
        if (!current.isValid() || m_model.IsValidScoreCell(m_model.cell(current.row() + 1, current.column() + 1)))
            return;
        sgScores->setFocus();
        showHint(QString::fromStdString(m_model.ScoreHintText()));
    });
    // Filling the tab bar and selecting a tab from code also emit this signal; the flag keeps
    // those from switching the paper.
    connect(tabPapers, &QTabBar::currentChanged, this, [this](int tab) {
        if (!m_filling && tab >= 0)
            ShowPaper(tab);
    });
    // The clicked signal comes from the user and not from setChecked, so showControls can set the
    // radio buttons without raising the confirmation.
    connect(rbSCA, &QRadioButton::clicked, this, [this] { changeStyle(kStyleSingleAnswer); });
    connect(rbTFD, &QRadioButton::clicked, this, [this] { changeStyle(kStyleTrueFalse); });
    connect(cbVariableScoring, &QCheckBox::toggled, this, [this](bool on) {
        if (m_filling)
            return;
        m_model.setVariableScoring(on);
        reshaped();
    });
    // The label follows the box even while controls are being filled, since it has to match the
    // paper shown; the model is written just when the user made the change.
    connect(cbVarPart, &QCheckBox::toggled, this, [this](bool on) {
        lblParts->setText(on ? "Max. Parts" : "&Parts");
        if (!m_filling)
            m_model.setVariableParts(on);
    });
    connect(fspParts, &QSpinBox::valueChanged, this, [this](int parts) {
        if (m_filling)
            return;
        m_model.setParts(parts);
        reshaped();
    });
    connect(fspQtyQuestions, &QSpinBox::valueChanged, this, [this](int count) {
        if (m_filling)
            return;
        m_model.setQuestionCount(count);
        reshaped();
    });
    // editingFinished is not emitted by setValue, so no m_filling test is needed, and the model is
    // not changed for half-typed numbers.
    connect(speFirstNumber, &QSpinBox::editingFinished, this, [this] {
        m_model.setFirstNumber(speFirstNumber->value());
        // Repaints the row numbers alone, since the cells stay the same. The lower bound of 0
        // keeps the last section from becoming -1 when the grid has no rows.
        m_grid->headerDataChanged(Qt::Vertical, 0, std::max(m_model.rowCount() - 1, 0));
    });
    for (auto* field : {fspCorrectScore, fspIncorrectScore, fspDontKnowScore})
        connect(field, &QDoubleSpinBox::valueChanged, this, [this] {
            // The three scores travel together whichever box changed. Without the flag, filling
            // the first box in showControls would write the other two boxes' old values over the
            // model's new ones.
            if (!m_filling)
                m_model.setScores(static_cast<float>(fspCorrectScore->value()),
                                  static_cast<float>(fspIncorrectScore->value()),
                                  static_cast<float>(fspDontKnowScore->value()));
        });
    connect(bAutoFill, &QPushButton::clicked, this, [this] {
        // Shift and Ctrl are read at the moment of the click and passed on, leaving it to the
        // model what they alter in the fill.
        m_model.autoFill(m_keys.shiftDown(), m_keys.ctrlDown(), Random);
        m_grid->reload();
    });
    connect(bCapture, &QPushButton::clicked, this, [this] { bCaptureClick(); });
    connect(bImportAnswers, &QPushButton::clicked, this, [this] { bImportAnswersClick(); });
    connect(bOK, &QPushButton::clicked, this, [this] { bOKClick(); });
    connect(bCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(bHelp, &QPushButton::clicked, this, [this] { ShowFormHelp(*this); });

    auto* top = new QGridLayout;
    auto addRow = [top](int row, const char* text, QWidget* field) {
        // The label is made without a parent; it gets one when the finished layouts are put into
        // the window's own layout below. The buddy makes the label's Alt key jump to the field.
        auto* label = new QLabel(text);
        label->setBuddy(field);
        top->addWidget(label, row, 0);
        top->addWidget(field, row, 1);
    };
    addRow(0, "E&xam Name", txExamName);
    addRow(1, "&Total Number of Responses", txQuantityofResponses);
    addRow(2, "&Number of First Question", speFirstNumber);
    top->addWidget(rbSCA, 0, 2);
    top->addWidget(rbTFD, 1, 2);
    auto* shape = new QHBoxLayout;
    auto* questionsLabel = new QLabel("Q&uestions");
    questionsLabel->setBuddy(fspQtyQuestions);
    shape->addWidget(questionsLabel);
    shape->addWidget(fspQtyQuestions);
    shape->addWidget(lblParts);
    shape->addWidget(fspParts);
    shape->addWidget(cbVarPart);
    top->addLayout(shape, 2, 2);
    auto* scores = new QHBoxLayout(pnlScores);
    scores->setContentsMargins(0, 0, 0, 0);
    for (auto [text, field] : {std::pair<const char*, QDoubleSpinBox*>{"Co&rrect", fspCorrectScore},
                               {"&Incorrect", fspIncorrectScore},
                               {"&Don't Know/Void", fspDontKnowScore}}) {
        auto* label = new QLabel(text);
        label->setBuddy(field);
        scores->addWidget(label);
        scores->addWidget(field);
    }
    auto* scoreRow = new QHBoxLayout;
    auto* scoresLabel = new QLabel("&Scores");
    scoresLabel->setBuddy(fspCorrectScore);
    scoreRow->addWidget(scoresLabel);
    scoreRow->addWidget(cbVariableScoring);
    scoreRow->addWidget(pnlScores);
    scoreRow->addStretch();
    scoreRow->addWidget(bAutoFill);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bCapture);
    buttons->addWidget(bImportAnswers);
    buttons->addStretch();
    buttons->addWidget(bOK);
    buttons->addWidget(bCancel);
    buttons->addWidget(bHelp);
    auto* column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addLayout(scoreRow);
    column->addWidget(tabPapers);
    // The stretch factor gives the grid the spare height when the window grows.
    column->addWidget(sgScores, 1);
    column->addLayout(buttons);
}

TfrmCorrectAnswers::~TfrmCorrectAnswers()
{
    // The connection would otherwise last until the QObject base is destroyed, and by then m_model
    // and the other members that its handler reads are gone.
    disconnect(m_focusWatch);
}

void TfrmCorrectAnswers::showEvent(QShowEvent* event)
{
    TfrmBase::showEvent(event);
    FormActivate();
}

// Can be called again on a later show, such as after hiding the window; the loaded test then
// returns at once and keeps the user's edits.
void TfrmCorrectAnswers::FormActivate()
{
    if (m_model.loaded())
        return;
    m_model.FirstLoad();
    // Adding the first tab makes it current and emits currentChanged, which would run ShowPaper in
    // the middle of the fill.
    m_filling = true;
    while (tabPapers->count() > 0)
        tabPapers->removeTab(0);
    for (const auto& caption : m_model.tabs())
        tabPapers->addTab(QString::fromStdString(caption));
    tabPapers->setVisible(m_model.tabs().size() > 1);
    tabPapers->setCurrentIndex(0);
    m_filling = false;
    txExamName->setText(QString::fromStdString(m_model.examName()));
    const bool testQuestions = m_model.testQuestionsShown();
    mnuTestQuestion->setVisible(testQuestions);
    findChild<QAction*>("mnuTestSeparator")->setVisible(testQuestions);
    const bool shape = m_model.shapeEnabled();
    // This sets the coarse state, and showControls at the end refines it by style. The order must
    // stay, because enabling these controls afterwards would undo that choice. The variable parts
    // box is not touched again there.
    for (QWidget* control : std::initializer_list<QWidget*>{rbSCA, rbTFD, fspQtyQuestions, fspParts, cbVarPart})
        control->setEnabled(shape);
    bCapture->setEnabled(m_model.captureEnabled());
    speFirstNumber->setEnabled(m_model.firstNumberEnabled());
    showControls();
}

void TfrmCorrectAnswers::bCaptureClick()
{
    // Keeps what the user has typed for the shown paper before the capture routine gets to work on
    // the model.
    m_model.StoreAnswerKey();
    if (CaptureCorrectAnswers)
        CaptureCorrectAnswers(m_model);
    // A capture may have moved to the paper of the sheet it read.
    m_filling = true;
    // With no current tab, an index below 0, the first tab is selected. The model is already on
    // its paper, so this moves the tab bar alone and does not switch again.
    tabPapers->setCurrentIndex(std::max(m_model.currentTab(), 0));
    m_filling = false;
    setWindowTitle(QString::fromStdString(m_model.caption()));
    showControls();
}

void TfrmCorrectAnswers::ShowPaper(int tab)
{
    m_filling = true;
    // When called from code the tab bar has to follow; the flag stops its signal from calling
    // ShowPaper a second time. After a click the tab is already current and nothing changes.
    tabPapers->setCurrentIndex(tab);
    m_filling = false;
    m_model.SwitchPaper(tab);
    setWindowTitle(QString::fromStdString(m_model.caption()));
    showControls();
}

// Copies the model's state for the current paper into the controls, then reloads the grid.
// Anything that replaces the paper's settings as a whole ends here: loading, switching, capturing,
// importing and a change of style.
void TfrmCorrectAnswers::showControls()
{
    m_filling = true;
    const bool single = m_model.style() == kStyleSingleAnswer;
    rbSCA->setChecked(single);
    rbTFD->setChecked(!single);
    if (m_model.shapeEnabled()) {
        rbSCA->setEnabled(m_model.styleEnabled(kStyleSingleAnswer));
        rbTFD->setEnabled(m_model.styleEnabled(kStyleTrueFalse));
        // Single answer papers let the user set the parts and the other style the number of
        // questions, so one of the two boxes is open at a time.
        fspParts->setEnabled(single);
        fspQtyQuestions->setEnabled(!single);
    }
    txQuantityofResponses->setText(QString::number(m_model.responsesShown()));
    // The maximum must be set before the value. With a limit of 4 left from the last paper, a
    // value of 6 would be cut to 4.
    fspParts->setMaximum(m_model.partsMaximum());
    fspParts->setValue(m_model.parts());
    // A paper may hold more questions than the limit: with a maximum of 20 and a count of 25 the
    // box allows 25, so it shows the real count instead of a cut one.
    fspQtyQuestions->setMaximum(std::max(m_model.questionMaximum(), m_model.questionCount()));
    fspQtyQuestions->setValue(m_model.questionCount());
    cbVarPart->setChecked(m_model.variableParts());
    cbVariableScoring->setVisible(single);
    cbVariableScoring->setChecked(m_model.variableScoring());
    pnlScores->setVisible(!m_model.variableLayout());
    fspCorrectScore->setValue(m_model.correctScore());
    fspIncorrectScore->setValue(m_model.incorrectScore());
    fspDontKnowScore->setValue(m_model.dontKnowScore());
    speFirstNumber->setValue(m_model.firstNumber());
    m_filling = false;
    m_grid->reload();
}

// The small refresh for a change of shape. It leaves the spin boxes alone, so the one the user is
// working in is not rewritten.
void TfrmCorrectAnswers::reshaped()
{
    pnlScores->setVisible(!m_model.variableLayout());
    m_grid->reload();
}

// Shows the text as a tooltip, or hides the tooltip when the text is empty. The text is also kept
// in m_hint, which hintText returns.
void TfrmCorrectAnswers::showHint(const QString& text)
{
    m_hint = text;
    if (text.isEmpty()) {
        QToolTip::hideText();
        return;
    }
    const auto current = sgScores->currentIndex();
    // The place is taken from the cell one row down, so the tooltip does not cover the cell being
    // corrected.
    const auto below = sgScores->visualRect(current.sibling(current.row() + 1, current.column()));
    QToolTip::showText(sgScores->viewport()->mapToGlobal(below.topLeft()), text, sgScores);
}

QString TfrmCorrectAnswers::hintText() const { return m_hint; }

// True for Yes alone; No, or closing the box in another way, counts as a refusal, and the callers
// then leave the key as it was.
bool TfrmCorrectAnswers::confirm(const std::string& text)
{
    return MessageDlgHelp(*m_model.context().Messages, this, text, MessageType::Confirmation,
                          {MessageButton::Yes, MessageButton::No, MessageButton::Help}, kNoHelpContext)
           == mrYes;
}

void TfrmCorrectAnswers::changeStyle(std::uint16_t style)
{
    // A click on the style already in force ends here, without a question and without resetting
    // scores.
    if (style == m_model.style())
        return;
    if (!confirm("Changing the style will reset all score values.\r\n\r\nAre you Sure?")) {
        // The click has already moved the radio button, so a refusal must set both back to the
        // model's style.
        m_filling = true;
        rbSCA->setChecked(m_model.style() == kStyleSingleAnswer);
        rbTFD->setChecked(m_model.style() == kStyleTrueFalse);
        if (style == kStyleSingleAnswer) {
            // Refused single answer: the parts go back to the paper's own.
            fspParts->setEnabled(false);
            fspParts->setValue(m_model.partsMaximum());
            // Setting the box under the flag does not reach the model, so the model is told
            // directly.
            m_model.setParts(m_model.partsMaximum());
            m_grid->reload();
        }
        m_filling = false;
        return;
    }
    m_model.setStyle(style);
    showControls();
}

void TfrmCorrectAnswers::gridCommand(QAction* action)
{
    const auto current = sgScores->currentIndex();
    // The model's rows and columns start at 1. With no current cell the command acts on row 1 and
    // column 1.
    const int row = current.isValid() ? current.row() + 1 : 1;
    const int column = current.isValid() ? current.column() + 1 : 1;
    if (action == mnuDeleteRow) {
        if (!confirm("Clear all score values from this row.\r\n\r\nAre you Sure?"))
            return;
        m_model.deleteRow(row);
    } else if (action == mnuInsertRow) {
        m_model.insertRow(row);
    } else if (action == mnuFillToColumn) {
        m_model.fillToColumn(row, column);
    } else if (action == mnuClearColumn) {
        if (!confirm("Set all score values for response '" + m_model.heading(column) + "' to 'Don't Know' score."
                     + "\r\n" + "\r\n" + "Are you Sure?"))
            return;
        m_model.clearColumn(column);
    } else if (action == mnuClearAll) {
        if (!confirm("Clear all score values.\r\n\r\nAre you Sure?"))
            return;
        m_model.clearAll();
    } else if (action == mnuTestQuestion) {
        m_model.toggleTestQuestion(row);
    }
    m_filling = true;
    // A command may have changed the number of questions. The box takes the new count under the
    // flag, so it does not send it back as a resize.
    fspQtyQuestions->setValue(m_model.questionCount());
    m_filling = false;
    m_grid->reload();
    // Returns the cursor that the reload dropped. The row is limited to what is left: from index 9
    // with 9 rows remaining it goes to index 8.
    if (current.isValid())
        sgScores->setCurrentIndex(m_grid->index(std::min(current.row(), m_model.rowCount() - 1), current.column()));
}

void TfrmCorrectAnswers::ImportExamOrManifest(bool automatic)
{
    // A picker supplied by the caller is used as it is. Otherwise the window makes its own on the
    // first import, owns it through m_files and uses it again later; the sub-test chooser works
    // the same way.
    if (!Files) {
        m_files = std::make_unique<QtFilePicker>(this);
        Files = m_files.get();
    }
    if (!SubTests) {
        m_subTests = std::make_unique<QtSubTestChooser>(this);
        SubTests = m_subTests.get();
    }
    KeyImportServices services;
    services.Files = Files;
    services.SubTests = SubTests;
    services.Hints = Hints;
    // The prefix is needed because the member function of the same name hides the free one inside
    // this class.
    km::ImportExamOrManifest(m_model, services, automatic);
    m_filling = true;
    tabPapers->setCurrentIndex(m_model.currentTab());
    m_filling = false;
    setWindowTitle(QString::fromStdString(m_model.caption()));
    // The name is set again here because showControls does not refresh it, and an import may have
    // changed it.
    txExamName->setText(QString::fromStdString(m_model.examName()));
    showControls();
}

bool TfrmCorrectAnswers::bOKClick()
{
    // Accept is told whether the window is hidden, as it is when code runs OK without showing it.
    // On a refusal the grid is reloaded and the window stays open, with no copy saved.
    if (!m_model.Accept(!isVisible())) {
        m_grid->reload();
        return false;
    }
    if (SaveCopy)
        SaveCopy();
    accept();
    return true;
}

} // namespace km
