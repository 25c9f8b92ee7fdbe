// The exam versions window: paper tabs over the versions grid.
#include "model/forms/ExamVersions.h"

#include "foundation/forms/CommandGuard.h"
#include "foundation/forms/FormParts.h"
#include "foundation/forms/QtServices.h"
#include "foundation/forms/TvdButtons.h"
#include "foundation/forms/ViewFile.h"
#include "foundation/services/MessageService.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace km {
namespace {

constexpr int kDefaultColumnWidth = 80;
// The narrow width is for column 0 and the wide one below is for column 4; fillGrid gives the
// other columns the default.
constexpr int kNoColumnWidth = 30;
constexpr int kUsedInColumnWidth = 300;
constexpr int kRowHeight = 20;
// paintCells compares a cell's present background with these two colours to decide whether it
// needs painting.
const QColor kProblemColour(255, 0, 0);
const QColor kValidColour(255, 255, 255);

} // namespace

// Builds the window over m_model, which holds the papers and versions; the grid is only a picture
// of it. Edits go into the model, and fillGrid draws the model again after larger changes. No
// papers are loaded until the window is first shown.
TExamVersions::TExamVersions(TExamInfo& root, const TSheetDef& sheet, ScoringList& list, MessageService& messages,
                             QWidget* parent)
    : TfrmBase("TExamVersions", parent), m_model(root, sheet, list), m_messages(messages)
{
    setObjectName("ExamVersions");
    setWindowTitle("Exam Versions");
    setMinimumSize(500, 200);

    edExamVersions = named(new QLineEdit(this), "edExamVersions");
    edExamVersions->setReadOnly(true);
    edExamVersions->setMaximumWidth(60);
    btnAdd = named(new QPushButton("Add", this), "btnAdd");
    btnDelete = named(new QPushButton("Delete", this), "btnDelete");
    btnValidate = named(new QPushButton("Validate", this), "btnValidate");
    tcPapers = named(new QTabBar(this), "tcPapers");
    sgVersions = named(new QTableWidget(this), "sgVersions");
    sgVersions->horizontalHeader()->setDefaultSectionSize(kDefaultColumnWidth);
    sgVersions->verticalHeader()->setDefaultSectionSize(kRowHeight);
    sgVersions->verticalHeader()->hide();
    sgVersions->setSelectionMode(QAbstractItemView::ContiguousSelection);
    // A cell opens for editing as soon as it is reached. Cells that must stay fixed lose their
    // editable flag in fillGrid.
    sgVersions->setEditTriggers(QAbstractItemView::AllEditTriggers);
    fraButtons = new TfraButtons(this);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Exam Versions: ", this));
    top->addWidget(edExamVersions);
    top->addStretch();
    top->addWidget(btnAdd);
    top->addWidget(btnDelete);
    top->addWidget(btnValidate);
    auto* column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addWidget(tcPapers);
    column->addWidget(sgVersions, 1);
    column->addWidget(fraButtons);

    showProblems = [this](const std::vector<std::string>& lines) {
        TfrmViewFile viewer(this);
        viewer.setWindowTitle("Validation Problems");
        // Points at the caller's lines without copying them, which works because exec blocks until
        // the viewer closes.
        viewer.Lines = &lines;
        viewer.ShowFileName = false;
        viewer.exec();
    };

    // Each handler below goes through run, so the commands share one guard. The handlers of tabs
    // and cells also fire on changes made by code, which is why the methods that make such changes
    // block signals.
    connect(btnAdd, &QPushButton::clicked, this, [this] { run([this] { btnAddClick(); }); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { run([this] { btnDeleteClick(); }); });
    connect(btnValidate, &QPushButton::clicked, this, [this] { run([this] { btnValidateClick(); }); });
    connect(tcPapers, &QTabBar::currentChanged, this, [this](int index) { run([this, index] { tcPapersChange(index); }); });
    connect(sgVersions, &QTableWidget::cellChanged, this,
            [this](int row, int col) { run([this, row, col] { cellEdited(row, col); }); });
    connect(sgVersions, &QTableWidget::currentCellChanged, this, [this] { run([this] { UpdateControls(); }); });
}

// Passes the command to the shared guard together with this window's message service.
void TExamVersions::run(const std::function<void()>& command)
{
    runGuarded(m_messages, command);
}

void TExamVersions::showEvent(QShowEvent* event)
{
    TfrmBase::showEvent(event);
    // The flag is set before loading, so the papers are loaded on the first show only, and a
    // window hidden and shown again keeps its state.
    if (!m_loaded) {
        m_loaded = true;
        run([this] { LoadPapers(); });
    }
}

void TExamVersions::LoadPapers()
{
    m_model.LoadPapers();
    // The first tab added to an empty bar becomes current and emits currentChanged. Unblocked,
    // that would start a paper change while the bar is half built.
    const QSignalBlocker quiet(tcPapers);
    while (tcPapers->count() > 0)
        tcPapers->removeTab(0);
    for (int tab = 0; tab < m_model.PaperCount(); ++tab)
        tcPapers->addTab(toQString(m_model.PaperName(tab)));
    fillGrid();
}

// Draws the selected paper from the model again, with its tab, cells and column widths, and tries
// to keep the current cell.
void TExamVersions::fillGrid()
{
    const int row = sgVersions->currentRow();
    const int current = sgVersions->currentColumn();
    {
        // A check of every paper leaves the first paper with a problem in view.
        const QSignalBlocker quietTabs(tcPapers);
        tcPapers->setCurrentIndex(m_model.SelectedPaper());
    }
    {
        const QSignalBlocker quiet(sgVersions);
        // A second guard beside the blocker: cellEdited ignores anything that arrives while this
        // is set, so filled-in text is not taken for typing.
        m_filling = true;
        // Deletes the old items and the header texts as well; UpdateControls writes the headings
        // again at the end.
        sgVersions->clear();
        sgVersions->setColumnCount(m_model.ColumnCount());
        sgVersions->setRowCount(m_model.RowCount());
        for (int c = 0; c < m_model.ColumnCount(); ++c) {
            sgVersions->setColumnWidth(c, c == 0 ? kNoColumnWidth
                                          : c == 4 ? kUsedInColumnWidth
                                                   : kDefaultColumnWidth);
            sgVersions->setColumnHidden(c, m_model.ColumnHidden(c));
            for (int r = 0; r < m_model.RowCount(); ++r) {
                auto* item = new QTableWidgetItem(toQString(m_model.Cell(r, c)));
                // The fixed columns are read-only on any paper, and the whole grid is when the
                // model says the paper cannot be edited.
                if (c < kVersionFixedColumns || !m_model.Editable())
                    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                // The table takes ownership of the item.
                sgVersions->setItem(r, c, item);
            }
        }
        m_filling = false;
        // The old cell is chosen again only if it still exists. If column 6 was current and the
        // model now has 6 columns, 6 < 6 fails and no cell is chosen. Without a current cell both
        // numbers are -1, which fails too.
        if (row >= 0 && row < m_model.RowCount() && current >= 0 && current < m_model.ColumnCount())
            sgVersions->setCurrentCell(row, current);
    }
    // Called directly because the blocker above also held back currentCellChanged, which would
    // otherwise have led here.
    UpdateControls();
}

// Brings buttons, headings, version count and colours in line with the model. It runs after each
// edit and cursor move, so it leaves the cell texts alone.
void TExamVersions::UpdateControls()
{
    const int column = sgVersions->currentColumn();
    btnAdd->setEnabled(m_model.CanAdd());
    btnDelete->setEnabled(m_model.CanDelete(column));
    QStringList headings;
    for (int c = 0; c < m_model.ColumnCount(); ++c)
        headings << toQString(m_model.Heading(c));
    sgVersions->setHorizontalHeaderLabels(headings);
    edExamVersions->setText(QString::number(m_model.VersionCount()));
    // Checked before painting, since paintCells asks the model about each cell. The result is not
    // used here, so moving about or typing opens no problem window.
    m_model.ValidateVersions(true, true);
    paintCells();
}

void TExamVersions::paintCells()
{
    // Setting a background emits cellChanged, which would lead through cellEdited and
    // UpdateControls back here. Only the widget's own signals are blocked, so the view still
    // repaints.
    const QSignalBlocker quiet(sgVersions);
    for (int c = kVersionFixedColumns; c < m_model.ColumnCount(); ++c)
        for (int r = 0; r < m_model.RowCount(); ++r)
            if (auto* item = sgVersions->item(r, c)) {
                // Only cells whose colour changes are touched: a paper may
                // have thousands of rows and this runs on every cursor move.
                const QColor& colour = m_model.CellValid(r, c) ? kValidColour : kProblemColour;
                // A new item has no brush yet and is painted even when it is valid.
                if (item->background().color() != colour || item->background().style() == Qt::NoBrush)
                    item->setBackground(colour);
            }
}

// Stores the typed text in the model and checks again. The grid is not refilled, so the cell keeps
// the text as typed until the next fillGrid.
void TExamVersions::cellEdited(int row, int column)
{
    if (m_filling)
        return;
    if (auto* item = sgVersions->item(row, column))
        m_model.SetCell(row, column, toStored(item->text()));
    UpdateControls();
}

// Passes on whether the check succeeded, after showing its problems. A failed check without
// problem lines gives false and opens no window.
bool TExamVersions::shown(const VersionCheck& check)
{
    if (!check.Valid && !check.Problems.empty())
        showProblems(check.Problems);
    return check.Valid;
}

// Relies on UpdateControls having enabled the button only where the model can add.
void TExamVersions::btnAddClick()
{
    m_model.Add();
    fillGrid();
}

void TExamVersions::btnDeleteClick()
{
    const int column = sgVersions->currentColumn();
    // Asked again here although the button follows the same rule; column is -1 when no cell is
    // current.
    if (!m_model.CanDelete(column))
        return;
    // The heading is taken before the delete, while the column number still means this version.
    const auto question = "Are you sure to delete " + m_model.Heading(column) + "?";
    if (m_messages.show(MessageType::Confirmation, question, {MessageButton::Yes, MessageButton::No}, kNoHelpContext)
        != mrYes)
        return;
    m_model.DeleteColumn(column);
    fillGrid();
}

// Unlike the check in UpdateControls, this one reports its outcome either way. The grid is
// refilled afterwards because the check may have selected another paper.
void TExamVersions::btnValidateClick()
{
    if (shown(m_model.ValidateVersions(false, false)))
        m_messages.show(MessageType::Information, "Exam versions are configured correctly.", {MessageButton::OK},
                        kNoHelpContext);
    fillGrid();
}

void TExamVersions::tcPapersChange(int index)
{
    // The index is -1 when the bar has no tabs. The paper already selected needs no change.
    if (index < 0 || index == m_model.SelectedPaper())
        return;
    const auto check = m_model.ChangePaper(index);
    // The bar has already moved to the new tab when this runs, so a refusal has to move it back,
    // with signals blocked so that the move is not handled as another change.
    if (!check.Valid) {
        // The paper cannot be left until its versions check.
        const QSignalBlocker quiet(tcPapers);
        tcPapers->setCurrentIndex(m_model.SelectedPaper());
        shown(check);
        return;
    }
    fillGrid();
}

// Only OK is checked; any other result closes the window straight away.
void TExamVersions::done(int result)
{
    if (result == mrOk) {
        // Starts as false, so if the command is cut short before its last line, the window stays
        // open.
        bool valid = false;
        run([this, &valid] {
            const auto check = m_model.CloseWithOk();
            // Refilled before the problems are shown, so the paper the model has selected is
            // already in view behind them.
            fillGrid();
            valid = shown(check);
        });
        if (!valid)
            return;
    }
    TfrmBase::done(result);
}

} // namespace km
