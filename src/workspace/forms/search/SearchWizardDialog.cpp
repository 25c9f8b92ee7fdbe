/*
 * Leads through four pages that select candidates by a condition on one column: what becomes of
 * the present selections, the condition, a sentence restating it, and the records found.
 * criterion() rebuilds the condition from the controls whenever it is needed; checkCriteria() must
 * accept it before applyFilter() puts the result on both the window and the dialog's own grid.
 * Page changes go through goTo(), which also sets title, buttons and focus. Selections are changed
 * in the window's document at once, so Finish has nothing left to apply, and done() takes the
 * filter off again.
 */
#include "workspace/forms/search/SearchWizardDialog.h"

#include "foundation/forms/CommandGuard.h"
#include "foundation/forms/FormParts.h"
#include "foundation/forms/QtServices.h"
#include "model/resfile/ResponseDocument.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "workspace/forms/grid/CandidateTableModel.h"
#include "workspace/forms/search/SearchWizardWindow.h"
#include "workspace/window/ResponseWindowRules.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace km {

namespace {

// Indexed by page number, so the order must match that in which the constructor adds the pages.
const char* const kPageCaptions[] = {"Current Selections", "Defining the criteria", "Performing the search",
                                     "Making selections"};

// The explanations read like labels: no caret, no tab stop, no editing.
QPlainTextEdit* explanation(QWidget* parent, const char* name, const char* text)
{
    auto* memo = named(new QPlainTextEdit(QString::fromLatin1(text), parent), name);
    memo->setReadOnly(true);
    memo->setFocusPolicy(Qt::NoFocus);
    memo->setTextInteractionFlags(Qt::NoTextInteraction);
    memo->setFrameShape(QFrame::NoFrame);
    return memo;
}

// Shows the hourglass while it lives.
struct WaitCursor {
    // Qt stacks override cursors, so each one set needs exactly one restore. Leaving that to the
    // destructor covers exceptions too, and a copy, which would restore twice, is forbidden below.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

TfrmSearchWizard::TfrmSearchWizard(SearchWizardWindow& window, const TSystemRec& settings, MessageService& messages,
                                   QWidget* parent)
    : TfrmBase("TfrmSearchWizard", parent), m_window(window), m_settings(settings), m_messages(messages)
{
    setObjectName(QStringLiteral("frmSearchWizard"));
    nbWizard = named(new QStackedWidget(this), "nbWizard");

    auto* intro = new QWidget(nbWizard);
    memIntro = explanation(intro, "memIntro",
                           "This wizard selects the candidates that meet a condition you define, for reports, "
                           "exports and overprinting.\n\nThe candidates selected now can be kept, or cleared "
                           "before the search.");
    cbDeselectBeforeStart = named(new QCheckBox(QStringLiteral("Clear current selections"), intro),
                                  "cbDeselectBeforeStart");
    auto* introLayout = new QVBoxLayout(intro);
    introLayout->addWidget(memIntro);
    introLayout->addWidget(cbDeselectBeforeStart);

    auto* criteria = new QWidget(nbWizard);
    memEnterSearch = explanation(criteria, "memEnterSearch",
                                 "Choose the column to test, how to compare it and the value to compare it "
                                 "with. \"between\" takes a second value; both values are included.");
    cboSearchFields = named(new QComboBox(criteria), "cboSearchFields");
    cboExpression = named(new QComboBox(criteria), "cboExpression");
    // The items stand in the order of the enumeration, because criterion() casts the chosen index
    // straight back to a Comparison. Sorting the list would change what a choice means.
    for (int i = 0; i < kComparisonCount; ++i)
        cboExpression->addItem(QString::fromLatin1(ComparisonText(static_cast<Comparison>(i))));
    txSearchValue1 = named(new QLineEdit(criteria), "txSearchValue1");
    // Holds the word "and" together with the second value, so that both appear and vanish as one.
    pnlAndBits = named(new QWidget(criteria), "pnlAndBits");
    txSearchValue2 = named(new QLineEdit(pnlAndBits), "txSearchValue2");
    auto* andLayout = new QHBoxLayout(pnlAndBits);
    andLayout->setContentsMargins(0, 0, 0, 0);
    andLayout->addWidget(new QLabel(QStringLiteral("and"), pnlAndBits));
    andLayout->addWidget(txSearchValue2);
    auto* criteriaGrid = new QGridLayout;
    criteriaGrid->addWidget(new QLabel(QStringLiteral("Find all records where"), criteria), 0, 0);
    criteriaGrid->addWidget(cboSearchFields, 0, 1);
    criteriaGrid->addWidget(new QLabel(QStringLiteral("is"), criteria), 1, 0);
    criteriaGrid->addWidget(cboExpression, 1, 1);
    criteriaGrid->addWidget(txSearchValue1, 2, 1);
    criteriaGrid->addWidget(pnlAndBits, 3, 1);
    auto* criteriaLayout = new QVBoxLayout(criteria);
    criteriaLayout->addWidget(memEnterSearch);
    criteriaLayout->addLayout(criteriaGrid);
    criteriaLayout->addStretch();
    connect(cboExpression, &QComboBox::currentIndexChanged, this,
            [this](int index) { pnlAndBits->setVisible(index == static_cast<int>(Comparison::Between)); });

    auto* perform = new QWidget(nbWizard);
    lblSearchCriteria = named(new QLabel(perform), "lblSearchCriteria");
    lblSearchCriteria->setWordWrap(true);
    memNext = explanation(perform, "memNext",
                          "Press Next to find the candidates. They are listed on the next page, where you "
                          "can select them.");
    auto* performLayout = new QVBoxLayout(perform);
    performLayout->addWidget(
        new QLabel(QStringLiteral("You are now ready to perform the following search on the candidate records."),
                   perform));
    performLayout->addWidget(lblSearchCriteria);
    performLayout->addWidget(memNext);

    auto* selections = new QWidget(nbWizard);
    memClick = explanation(selections, "memClick",
                           "These candidates meet the condition. Select or deselect the current one, all of "
                           "them, or invert their selection. A click in the tick column inverts one.");
    memClick->setMaximumHeight(60);
    const auto button = [this](QWidget* parentWidget, const char* name, const char* caption) {
        return named(new QPushButton(QString::fromLatin1(caption), parentWidget), name);
    };
    bSelect = button(selections, "bSelect", "&Select");
    bDeselect = button(selections, "bDeselect", "&Deselect");
    bSelectAll = button(selections, "bSelectAll", "Select &All");
    bDeselectAll = button(selections, "bDeselectAll", "Deselect A&ll");
    bInvert = button(selections, "bInvert", "&Invert");
    dbgSearchData = named(new QTableView(selections), "dbgSearchData");
    dbgSearchData->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgSearchData->setSelectionMode(QAbstractItemView::SingleSelection);
    dbgSearchData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgSearchData->verticalHeader()->hide();
    // A view does not own its model, so the dialog is made the parent. The model stays without a
    // document until applyFilter gives it one.
    m_grid = new CandidateTableModel(this);
    dbgSearchData->setModel(m_grid);
    auto* selectButtons = new QHBoxLayout;
    for (auto* b : {bSelect, bDeselect, bSelectAll, bDeselectAll, bInvert})
        selectButtons->addWidget(b);
    auto* selectionsLayout = new QVBoxLayout(selections);
    selectionsLayout->addWidget(memClick);
    selectionsLayout->addLayout(selectButtons);
    selectionsLayout->addWidget(dbgSearchData, 1);

    // The order here gives the page numbers 0 to 3 that goTo and bNextClick rely on.
    for (auto* page : {intro, criteria, perform, selections})
        nbWizard->addWidget(page);

    bBack = button(this, "bBack", "< &Back");
    bNext = button(this, "bNext", "&Next >");
    bFinish = button(this, "bFinish", "&Finish");
    bCancel = button(this, "bCancel", "&Cancel");
    btnHelp = button(this, "btnHelp", "Help");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (auto* b : {bBack, bNext, bFinish, bCancel, btnHelp})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(nbWizard, 1);
    layout->addLayout(buttons);

    // Makes a slot from a member function and runs it under runGuarded, since exceptions must not
    // pass from a slot into Qt's event loop.
    const auto guarded = [this](auto member) { return [this, member] { runGuarded(m_messages, [this, member] { (this->*member)(); }); }; };
    connect(bNext, &QPushButton::clicked, this, guarded(&TfrmSearchWizard::bNextClick));
    connect(bBack, &QPushButton::clicked, this, guarded(&TfrmSearchWizard::bBackClick));
    connect(bFinish, &QPushButton::clicked, this, guarded(&TfrmSearchWizard::bFinishClick));
    connect(bCancel, &QPushButton::clicked, this, guarded(&TfrmSearchWizard::bCancelClick));
    connect(btnHelp, &QPushButton::clicked, this, [this] { ShowControlHelp(*this, nullptr); });
    connect(bSelect, &QPushButton::clicked, this, [this] {
        runGuarded(m_messages, [this] {
            // SetSelected acts on the document's current candidate, not on the highlighted row, so
            // the document is moved there first. The other single-row commands do the same.
            moveToGridRow();
            m_window.SetSelected(true);
            repaintGrid();
        });
    });
    connect(bDeselect, &QPushButton::clicked, this, [this] {
        runGuarded(m_messages, [this] {
            moveToGridRow();
            m_window.SetSelected(false);
            repaintGrid();
        });
    });
    connect(bSelectAll, &QPushButton::clicked, this, [this] { changeAll(SelectionChange::Select); });
    connect(bDeselectAll, &QPushButton::clicked, this, [this] { changeAll(SelectionChange::Deselect); });
    connect(bInvert, &QPushButton::clicked, this, [this] { changeAll(SelectionChange::Invert); });
    connect(dbgSearchData, &QTableView::clicked, this, [this](const QModelIndex& index) {
        // Only a click in a tick column changes a selection; elsewhere it merely moves the
        // highlight.
        if (!index.isValid() || !m_grid->columns().at(static_cast<std::size_t>(index.column())).tick)
            return;
        runGuarded(m_messages, [this] {
            moveToGridRow();
            m_window.ToggleSelected();
            repaintGrid();
        });
    });

    FillSearchFields();
    cboExpression->setCurrentIndex(0);
    // The box already stands at index 0 once it has items, so setting 0 again sends no signal, and
    // the panel must be hidden by hand.
    pnlAndBits->setVisible(false);
    FilterText.clear();
    goTo(0);
    resize(560, 420);
}

TfrmSearchWizard::~TfrmSearchWizard() = default;

// Fills m_columns and the combo box in the same order, since criterion() uses the index of one to
// look into the other.
void TfrmSearchWizard::FillSearchFields()
{
    m_columns = SearchWizardColumns(*m_window.document().SheetDef, m_settings.CandNoLabel, m_settings.CandNameLabel);
    cboSearchFields->clear();
    for (const auto& column : m_columns)
        cboSearchFields->addItem(toQString(column.label));
    cboSearchFields->setCurrentIndex(0);
}

void TfrmSearchWizard::showEvent(QShowEvent* event)
{
    // Proposes clearing only if something is selected now. The test for the first page keeps a
    // later showing from resetting the box.
    if (step() == 0)
        cbDeselectBeforeStart->setChecked(m_window.document().SelectedCount != 0);
    TfrmBase::showEvent(event);
}

int TfrmSearchWizard::step() const
{
    return nbWizard->currentIndex();
}

// Adds the zero-based page number, so each page has its own help subject. The page titled Step 3
// adds 2.
std::string TfrmSearchWizard::GetHelpSubject(QWidget* control) const
{
    return TfrmBase::GetHelpSubject(control) + std::to_string(step());
}

// Takes a page from 0 to 3, while the title counts from 1. Back is hidden on the first page, and
// on the last Finish takes the place of Next, both as button and as default.
void TfrmSearchWizard::goTo(int page)
{
    nbWizard->setCurrentIndex(page);
    setWindowTitle(QStringLiteral("Candidate Selection Wizard Step %1 - %2")
                       .arg(page + 1)
                       .arg(QString::fromLatin1(kPageCaptions[page])));
    bBack->setVisible(page > 0);
    bNext->setVisible(page < 3);
    bFinish->setVisible(page == 3);
    QPushButton* onward = page < 3 ? bNext : bFinish;
    onward->setDefault(true);
    // The focus goes with the page: to the candidates found on the last,
    // else to the page's first control, or, where the page only explains,
    // to the button that goes on (it would otherwise stay on the page left
    // behind, out of reach of Enter).
    QWidget* shown = nbWizard->widget(page);
    QWidget* first = page == 3 ? dbgSearchData : nullptr;
    // The focus chain is a ring, so the walk ends when it meets the page again. Widgets of other
    // pages, without a tab stop, hidden or disabled are passed over. Visibility is judged relative
    // to the page, which also works in the constructor, before the dialog shows. On the last page
    // the table is already chosen and the loop does not run.
    for (QWidget* w = shown->nextInFocusChain(); !first && w && w != shown; w = w->nextInFocusChain())
        if (shown->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(shown) && w->isEnabled())
            first = w;
    (first ? first : onward)->setFocus(Qt::OtherFocusReason);
}

SelectionCriterion TfrmSearchWizard::criterion() const
{
    SelectionCriterion c;
    const int column = cboSearchFields->currentIndex();
    // A combo box without a choice reports -1. The column then keeps its default, and the
    // comparison below is raised to 0, the first one.
    if (column >= 0 && static_cast<std::size_t>(column) < m_columns.size())
        c.column = m_columns[static_cast<std::size_t>(column)];
    c.comparison = static_cast<Comparison>(std::max(0, cboExpression->currentIndex()));
    c.value1 = toStored(txSearchValue1->text());
    c.value2 = toStored(txSearchValue2->text());
    return c;
}

// Tests the condition and returns whether the wizard may go on. A problem is shown as a message
// and the operator stays on the page; otherwise the condition is written out as a sentence for the
// next page to confirm.
bool TfrmSearchWizard::checkCriteria()
{
    ExpressionIndex = static_cast<std::uint8_t>(std::max(0, cboExpression->currentIndex()));
    const auto c = criterion();
    auto& table = m_window.document().table();
    // If no kind can be told for the field, the value from an earlier check remains.
    if (const auto kind = ValueKindOfField(table, c.column.field))
        ValueKindOfColumn = *kind;
    if (const auto problem = CriterionProblem(table, c)) {
        m_messages.show(MessageType::Error, *problem, {MessageButton::OK}, GetHelpContext(nullptr));
        return false;
    }
    lblSearchCriteria->setText(toQString(CriterionSentence(c)));
    return true;
}

// Reads the condition again instead of keeping it from checkCriteria. The page between has no
// inputs, so it is still the one that was checked.
void TfrmSearchWizard::applyFilter()
{
    WaitCursor wait;
    const auto c = criterion();
    m_found = FilterCandidates(m_window.document().table(), c);
    FilterText = CriterionSentence(c);
    // The window and the dialog's grid receive the same result, so both list the same candidates.
    m_window.SetCandidateFilter(m_found);
    m_grid->setDocument(&m_window.document(), SetupGridColumns(*m_window.document().SheetDef, m_settings.CandNoLabel,
                                                 m_settings.CandNameLabel));
    m_grid->setRowFilter(m_found);
    // Makes the first row current, so that Select and Deselect have a candidate to act on straight
    // away. An empty result has no row to choose.
    if (m_grid->rowCount() > 0)
        dbgSearchData->setCurrentIndex(m_grid->index(0, 1));
}

void TfrmSearchWizard::clearFilter()
{
    m_grid->setDocument(nullptr, {});
    // An empty optional lifts the filter altogether, unlike a filter that happens to match nobody.
    m_window.SetCandidateFilter(std::nullopt);
}

void TfrmSearchWizard::bNextClick()
{
    switch (step()) {
    case 0:
        // Takes effect on leaving the first page, before any condition is entered. Going back does
        // not restore what was cleared here.
        if (cbDeselectBeforeStart->isChecked())
            m_window.DeselectAll();
        goTo(1);
        break;
    case 1:
        if (checkCriteria())
            goTo(2);
        break;
    case 2:
        // The search runs before the page turns, so if it throws, the operator is still on the
        // page from which it can be tried again.
        applyFilter();
        goTo(3);
        break;
    default:
        break;
    }
}

void TfrmSearchWizard::bBackClick()
{
    // Pages 2 and 3 both lead back to the condition: from the list of candidates there is no stop
    // at the confirmation.
    goTo(step() == 1 ? 0 : 1);
}

void TfrmSearchWizard::bFinishClick()
{
    done(mrOk);
}

void TfrmSearchWizard::bCancelClick()
{
    // Drops every selection, including those made before the wizard was opened and kept on its
    // first page.
    m_window.DeselectAll();
    done(mrCancel);
}

void TfrmSearchWizard::moveToGridRow()
{
    // A record number of 0 leaves the document where it is.
    if (const auto record = m_grid->recordOf(dbgSearchData->currentIndex().row()))
        m_window.document().goToCandidate(record);
}

// Applies one change to all rows listed. The rows are first turned into record numbers, as
// ChangeSelection works on the table and knows nothing of the grid.
void TfrmSearchWizard::changeAll(SelectionChange change)
{
    runGuarded(m_messages, [this, change] {
        WaitCursor wait;
        std::vector<std::uint32_t> rows;
        for (int row = 0; row < m_grid->rowCount(); ++row)
            rows.push_back(m_grid->recordOf(row));
        std::size_t done = 0;
        // Keeps the window answering on a long list without a repaint per row.
        ChangeSelection(m_window.document().table(), rows, change, [&done] {
            // With 1300 rows events are handled twice, after 512 and after 1024. User input is
            // held back, so no click or key can start another command halfway through.
            if (++done % 512 == 0)
                QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
        // Told once at the end instead of for each row.
        m_window.SelectionsChanged();
        repaintGrid();
    });
}

void TfrmSearchWizard::repaintGrid()
{
    // Only column 0 is announced as changed, from the first row to the last. An empty list has no
    // last row, its index would be -1, hence the test.
    if (m_grid->rowCount() > 0)
        emit m_grid->dataChanged(m_grid->index(0, 0), m_grid->index(m_grid->rowCount() - 1, 0));
}

// The filter is removed under runGuarded, so a failure there is reported and the dialog still
// closes.
void TfrmSearchWizard::done(int result)
{
    // Every way out leaves the window's grid unfiltered.
    runGuarded(m_messages, [this] { clearFilter(); });
    TfrmBase::done(result);
}

} // namespace km
