// The candidate response editor's showing: activation, loading a record,
// the tabs, the grid over the model's cells, the key filter and the scores.
// The rules themselves are the editor model's.
#include "workspace/forms/editor/ResponseInfoForm.h"

#include "foundation/controls/Tools.h"
#include "foundation/forms/CharGrid.h"
#include "foundation/forms/CommandGuard.h"
#include "foundation/forms/QtServices.h"
#include "model/exam/PaperInfo.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "workspace/editor/ResponseInfoSave.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>

#include <algorithm>
#include <cctype>

namespace km {

namespace {

// Index in nbPages of the page for Additional Data; index 0 is the page with the response grid.
constexpr int kAdditionalPage = 1;

QString letter(int code) { return QString(QChar(code)); }

} // namespace

// The model is held by reference and m_settings refers into its setup, so the model must outlive
// the form. The controls and the menu are created before the handlers are attached, as the
// handlers are set on those controls.
TfrmResponseInfo::TfrmResponseInfo(CandidateEditorModel& model, ResponseInfoServices services, QWidget* parent)
    : TfrmBase("TfrmResponseInfo", parent), m_model(model), m_services(std::move(services)),
      m_settings(model.setup().settings)
{
    setObjectName(QStringLiteral("frmResponseInfo"));
    setWindowTitle(tr("Responses"));
    resize(760, 560);
    createControls();
    createMenu();

    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 0x7F can have.
    sgResponses->OnKeyPress = [](char& key) { key = static_cast<char>(std::toupper(static_cast<unsigned char>(key))); };
    // handled stays false when acceptKey throws and guarded reports the error, so a key whose
    // handling broke off is refused even if accept had already been set to true.
    sgResponses->OnAcceptKey = [this](char key, bool& accept) {
        bool handled = false;
        guarded([&] {
            acceptKey(key, accept);
            handled = true;
        });
        accept = accept && handled;
    };
    sgResponses->OnKeyDown = [this](int key, int& row, int& column) { return keyDown(key, row, column); };
    sgResponses->OnDrawCell = [this](QPainter& painter, const QRect& rect, int row, int column) {
        return drawCell(painter, rect, row, column);
    };
    connect(sgResponses, &QTableWidget::currentCellChanged, this,
            [this](int row, int column) { selectCell(row, column); });
    // cellChanged also fires when the form itself writes an item; cellEdited tells those writes
    // from the operator's by m_filling.
    connect(sgResponses, &QTableWidget::cellChanged, this,
            [this](int row, int column) { guarded([this, row, column] { cellEdited(row, column); }); });
    // tabChanged sets the current tab itself, which emits this signal again; m_filling keeps that
    // from starting a second, nested change.
    connect(pcCandidateData, &QTabBar::currentChanged, this, [this](int tab) {
        if (!m_filling)
            guarded([this, tab] { tabChanged(tab); });
    });
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, &TfrmResponseInfo::focusMoved);
}

TfrmResponseInfo::~TfrmResponseInfo()
{
    // Qt would drop the connection only in the QObject destructor, after this class's members are
    // gone; until then a focus change could still reach focusMoved.
    disconnect(m_focusWatch);
}

void TfrmResponseInfo::guarded(const std::function<void()>& action)
{
    // A damaged record or a failing table is reported; nothing escapes
    // into Qt's event loop.
    runGuarded(m_services.messages, action);
}

// An index outside the tabs, -1 included, gives 0 just as Additional Data does. tabChanged relies
// on this: with m_shownTab at -1 there is no paper to store.
int TfrmResponseInfo::paperOfTab(int tab) const
{
    return tab >= 0 && tab < static_cast<int>(m_tabPapers.size()) ? m_tabPapers[static_cast<std::size_t>(tab)] : 0;
}

// A paper without a tab falls back to the first tab.
int TfrmResponseInfo::tabOfPaper(int paper) const
{
    for (std::size_t tab = 0; tab < m_tabPapers.size(); ++tab)
        if (m_tabPapers[tab] == paper)
            return static_cast<int>(tab);
    return 0;
}

// --- showing -----------------------------------------------------------------

int TfrmResponseInfo::ShowEdit(int paper)
{
    // The paper is chosen before exec, because the show event runs FormActivate, which opens the
    // tab of the model's current paper.
    m_model.showPaper(paper);
    return exec();
}

int TfrmResponseInfo::ShowAcceptance()
{
    // exec must cause a fresh show event. Hiding first runs hideEvent, which resets m_activated,
    // so that FormActivate fills the form from the sheet now in the model.
    if (isVisible())
        hide();
    const int result = exec();
    if (result != mrOk)
        m_model.operatorAnswer = mrCancel;
    return result;
}

void TfrmResponseInfo::showEvent(QShowEvent* event)
{
    TfrmBase::showEvent(event);
    if (!m_activated) {
        // Set before the call, so that a further show event arriving during FormActivate does not
        // activate the form a second time.
        m_activated = true;
        guarded([this] { FormActivate(); });
    }
}

void TfrmResponseInfo::hideEvent(QHideEvent* event)
{
    // Acceptance shows one window for every sheet of a run: each showing
    // activates it afresh.
    m_activated = false;
    TfrmBase::hideEvent(event);
}

void TfrmResponseInfo::FormActivate()
{
    const auto& sheet = m_model.setup().sheet;
    // The upper bound is at least 1, so paper 1 counts as valid even when the model has no papers.
    // With three papers, 0 and 4 both lead back to paper 1.
    if (m_model.currentPaper() < 1 || m_model.currentPaper() > std::max(m_model.paperCount(), 1))
        m_model.showPaper(1);
    // Edit mode fetches the record from the store first. In acceptance the model already holds the
    // sheet, so it is only shown, and the form then moves on to an error.
    if (m_model.mode() == EditorMode::Edit) {
        LoadRecord();
    } else {
        showUserFields();
        // Marks that no tab is being left. Otherwise tabChanged would call storePaper for the tab
        // of the previous showing, although the model may by now hold another sheet.
        m_shownTab = -1;
        tabChanged(tabOfPaper(m_model.currentPaper()));
        (txCandName->isVisible() ? static_cast<QWidget*>(txCandName) : sgResponses)->setFocus();
        btnNextErrorClick();
    }
    updateNavButtons();
    const bool partLetters = m_model.parts() >= 2;
    lblPart->setText(partLetters ? tr("Part") : QString());
    lblPaperScore->setVisible(!sheet.HideCorrectAnswers);
    txPaperScore->setVisible(!sheet.HideCorrectAnswers);
    lblSAScore->setText(m_settings.CertaintyMarkSettings.ShowRaw ? tr("CM Score") : tr("CM %"));
    lblSAScore->setVisible(sheet.Info.CM);
    txSAScore->setVisible(sheet.Info.CM);
    applyViewOnly();
    updateMenuStates();
}

void TfrmResponseInfo::applyViewOnly()
{
    // View-only leaves the grid selectable but without edit triggers, and acceptKey refuses keys
    // as well. Navigation needs edit mode too, since acceptance has no table row to move from.
    const bool viewOnly = m_model.viewOnly;
    btnOk->setEnabled(!viewOnly);
    sgResponses->setEditTriggers(viewOnly ? QAbstractItemView::NoEditTriggers
                                          : QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked
                                                | QAbstractItemView::EditKeyPressed);
    gbAdditional->setEnabled(!viewOnly);
    pnlTop->setEnabled(!viewOnly);
    pnlNav->setEnabled(!viewOnly && m_model.mode() == EditorMode::Edit);
}

void TfrmResponseInfo::updateMenuStates()
{
    // Delete acts on the table's current row: in acceptance (a sheet not on
    // file yet) and in view-only that is not the candidate shown.
    const bool editing = m_model.mode() == EditorMode::Edit && !m_model.viewOnly;
    mnuDelete->setEnabled(editing && m_services.cursor && m_services.cursor->canDelete());
    mnuClearPaper->setEnabled(!m_model.viewOnly);
    mnuClearAll->setEnabled(!m_model.viewOnly);
}

void TfrmResponseInfo::updateNavButtons()
{
    const bool navigable = m_model.mode() == EditorMode::Edit && m_services.cursor;
    // Without a cursor, or in acceptance, the form counts as standing at both ends, which disables
    // all four buttons. The short-circuit also keeps a null cursor from being called.
    const bool start = !navigable || m_services.cursor->atStart();
    const bool end = !navigable || m_services.cursor->atEnd();
    navButtons[0]->setEnabled(!start);
    navButtons[1]->setEnabled(!start);
    navButtons[2]->setEnabled(!end);
    navButtons[3]->setEnabled(!end);
}

void TfrmResponseInfo::LoadRecord()
{
    // The km:: qualifier is required: inside the class the plain name finds this member, which
    // hides the free function that fills the model.
    km::LoadRecord(m_model, m_services.store, m_services.messages);
    showUserFields();
    // The name panel shows its column as stored.
    const auto& lookups = m_model.setup().sheet.Info.Lookups;
    // Only the first lookup marked NamePanel is used. Field names count from one, so the lookup at
    // index 2 reads USER3. An editable box takes any stored text; a fixed list selects nothing
    // when the text is not in it, as findText then gives -1.
    for (std::size_t k = 0; k < lookups.size(); ++k) {
        if (!lookups[k].NamePanel)
            continue;
        const QString stored = toQString(TrimStr(m_services.store.text("USER" + std::to_string(k + 1))));
        if (cbxAdditional->isEditable())
            cbxAdditional->setEditText(stored);
        else
            cbxAdditional->setCurrentIndex(cbxAdditional->findText(stored));
        break;
    }
    // The model now holds the new record, so nothing may be stored for the tab shown before it; -1
    // makes tabChanged skip storePaper.
    m_shownTab = -1;
    tabChanged(tabOfPaper(m_model.currentPaper()));
    (txCandName->isVisible() ? static_cast<QWidget*>(txCandName) : sgResponses)->setFocus();
    setErrorLine({}, false);
}

void TfrmResponseInfo::showUserFields()
{
    // Controls and model fields are paired by position, so userFields must have an entry for each
    // control. A list takes its itemIndex, a line edit its text; readControls goes the other way
    // by the same pairing.
    m_filling = true;
    txCandNo->setText(toQString(m_model.candNo));
    txCandName->setText(toQString(m_model.candName));
    for (std::size_t i = 0; i < userFieldControls.size(); ++i) {
        const auto& editor = m_model.userFields[i];
        if (auto* list = qobject_cast<QComboBox*>(userFieldControls[i]))
            list->setCurrentIndex(editor.itemIndex);
        else if (auto* edit = qobject_cast<QLineEdit*>(userFieldControls[i]))
            edit->setText(toQString(editor.text));
    }
    m_filling = false;
}

void TfrmResponseInfo::readControls()
{
    m_model.candName = toStored(txCandName->text());
    for (std::size_t i = 0; i < userFieldControls.size(); ++i) {
        auto& editor = m_model.userFields[i];
        if (auto* list = qobject_cast<QComboBox*>(userFieldControls[i]))
            editor.itemIndex = list->currentIndex();
        else if (auto* edit = qobject_cast<QLineEdit*>(userFieldControls[i]))
            editor.text = toStored(edit->text());
    }
}

// --- tabs and the grid -------------------------------------------------------

void TfrmResponseInfo::tabChanged(int tab)
{
    // The paper being left is stored first (its own paper, or its string).
    if (paperOfTab(m_shownTab) != 0)
        m_model.storePaper();
    // From here on the new tab counts as the shown one. The store above has to come before
    // showPaperTab, which switches the model's current paper.
    m_shownTab = tab;
    m_filling = true;
    pcCandidateData->setCurrentIndex(tab);
    m_filling = false;
    const int paper = paperOfTab(tab);
    // Additional Data has no paper: the model keeps its current one, and the grid and the scores
    // are left as they are behind the other page.
    if (paper == 0) {
        readControls();
        nbPages->setCurrentIndex(kAdditionalPage);
        pnlScores->hide();
        return;
    }
    readControls();
    nbPages->setCurrentIndex(0);
    pnlScores->show();
    showPaperTab(paper);
}

void TfrmResponseInfo::showPaperTab(int paper)
{
    // The model must switch first, since SetupGrid takes its rows, columns, cells and scores from
    // the model's current paper.
    m_model.showPaper(paper);
    gbResponses->setTitle(m_model.paperCount() <= 1 ? tr("Responses") : tr("Responses - Paper %1").arg(paper));
    SetupGrid();
}

void TfrmResponseInfo::SetupGrid()
{
    updateScores();
    fillGrid();
    // Searches row by row for the first cell that takes a response. selectCell is called directly
    // as well, because setCurrentCell emits no signal when that cell is already current. If no
    // cell qualifies, the call with -1 clears the question and response labels.
    for (int row = 0; row < sgResponses->rowCount(); ++row)
        for (int column = 0; column < sgResponses->columnCount(); ++column)
            if (m_model.selectable(column + 1, row + 1)) {
                sgResponses->setCurrentCell(row, column);
                selectCell(row, column);
                return;
            }
    selectCell(-1, -1);
}

void TfrmResponseInfo::fillGrid()
{
    // Writing texts and flags emits cellChanged for the items; while m_filling is set, cellEdited
    // ignores these.
    m_filling = true;
    const int rows = m_model.rowCount();
    // Model cells count from one and grid items from zero, so the model's column c and row r lie
    // at item(r - 1, c - 1). Six model columns give five grid columns.
    const int columns = m_model.columnCount() - 1;   // column 0 is the grid's row header
    const int firstCM = m_model.firstCertaintyColumn();
    if (sgResponses->rowCount() != rows)
        sgResponses->setRowCount(rows);
    if (sgResponses->columnCount() != columns)
        sgResponses->setColumnCount(columns);
    QStringList headers;
    for (int c = 1; c <= columns; ++c) {
        QString text;
        // With fewer than two parts only the first certainty column gets a heading. Otherwise the
        // letters start again at firstCM: with 3 parts and firstCM 5, columns 1 to 3 read A to C,
        // column 4 stays blank and column 5 reads A.
        if (m_model.parts() < 2)
            text = firstCM != 0 && c == firstCM ? tr("CM") : QString();
        else if (c <= m_model.parts())
            text = letter('A' + c - 1);
        else if (firstCM != 0 && c >= firstCM)
            text = letter('A' + c - firstCM);
        headers << text;
    }
    sgResponses->setHorizontalHeaderLabels(headers);
    QStringList labels;
    for (int r = 1; r <= rows; ++r)
        labels << QString::number(m_model.row(r).label);
    sgResponses->setVerticalHeaderLabels(labels);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= columns; ++c) {
            auto* item = sgResponses->item(r - 1, c - 1);
            if (!item) {
                item = new QTableWidgetItem;
                sgResponses->setItem(r - 1, c - 1, item);
            }
            const bool cell = m_model.selectable(c, r);
            // Cells beyond a question's choices cannot be entered: disabled
            // cells are also stepped over by the arrow keys.
            item->setFlags(cell ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::NoItemFlags);
            paintCellText(r - 1, c - 1);
        }
    m_filling = false;
}

void TfrmResponseInfo::paintCellText(int row, int column)
{
    auto* item = sgResponses->item(row, column);
    const int r = row + 1;
    const int c = column + 1;
    if (!item || !m_model.selectable(c, r))
        return;
    // The earlier value is put back at the end rather than false, because fillGrid calls this with
    // the flag already set and needs it to stay set for its remaining cells.
    const bool filling = m_filling;
    m_filling = true;
    const GridCell cell = m_model.cell(c, r);
    item->setText(cell.ch() == 0 ? QString() : toQString(std::string(1, cell.ch())));
    // Errors carry a tab index from zero, but columns and rows from one: an error on paper 2 has
    // tabOrStart 1. Only errors of kind 1 are matched against cells.
    const int tab = m_model.currentPaper() - 1;
    const bool error = std::any_of(m_model.errors.begin(), m_model.errors.end(), [&](const TError& e) {
        return e.kind == 1 && e.tabOrStart == tab && e.columnOrLength == c && e.row == r;
    });
    // An error colour takes precedence over the colour of a changed cell. Items are reused from
    // paper to paper, so the last branch must clear the colour an earlier cell left behind.
    if (error)
        item->setForeground(colourOf(m_settings.ErrorColour));
    else if (cell.changed())
        item->setForeground(colourOf(m_settings.AuditColour));
    else
        item->setData(Qt::ForegroundRole, QVariant());
    m_filling = filling;
}

bool TfrmResponseInfo::drawCell(QPainter& painter, const QRect& rect, int row, int column)
{
    // Returns false, having painted nothing, for a cell that takes a response and for a row
    // outside the model.
    if (row < 0 || row >= m_model.rowCount() || m_model.selectable(column + 1, row + 1))
        return false;
    // A raised grey box: there is no response to enter here.
    const QPalette& colours = sgResponses->palette();
    painter.fillRect(rect, colours.color(QPalette::Button));
    painter.setPen(Qt::black);
    // With a one-pixel pen drawRect reaches one pixel past the rectangle's width and height, so it
    // is shrunk to keep the outline inside the cell.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.setPen(colours.color(QPalette::Light));
    painter.drawLine(rect.left() + 1, rect.top() + 1, rect.left() + 1, rect.bottom() - 1);
    painter.drawLine(rect.left() + 1, rect.top() + 1, rect.right() - 1, rect.top() + 1);
    return true;
}

void TfrmResponseInfo::selectCell(int row, int column)
{
    // The labels are emptied before the check, so that a position without a response does not keep
    // the numbers of the cell left.
    lblQuestionNo->clear();
    lblPartLetter->clear();
    lblResponseNo->clear();
    lblResponse->setText(tr("Response"));
    const int r = row + 1;
    const int c = column + 1;
    if (r < 1 || r > m_model.rowCount() || !m_model.selectable(c, r))
        return;
    const auto& papers = m_model.setup().papers;
    const int firstCM = m_model.firstCertaintyColumn();
    const bool certainty = firstCM != 0 && c >= firstCM;
    const int parts = m_model.parts();
    lblQuestionNo->setText(QString::number(m_model.row(r).label));
    if (certainty)
        lblResponse->setText(tr("CM Score"));
    // One response per row: the number runs on from the paper's first response. With FirstResponse
    // 41, row 3 shows 43.
    if (m_model.row(r).single || parts < 2) {
        lblPart->clear();
        lblResponseNo->setText(
            QString::number(papers.FirstResponse[static_cast<std::size_t>(m_model.currentPaper())] + r - 1));
    } else if (certainty) {
        lblPart->setText(tr("Part"));
        lblPartLetter->setText(letter(65 + c - firstCM));
        // Certainty columns number like the answers they belong to. With 4 parts, row 3 and the
        // second certainty column, this gives 4 * 2 + 1 + 1 = 10 and the letter B, the same as
        // answer column 2 of that row gets below.
        lblResponseNo->setText(QString::number(parts * (r - 1) + c - firstCM + 1));
    } else {
        lblPart->setText(tr("Part"));
        lblPartLetter->setText(letter(64 + c));
        lblResponseNo->setText(QString::number(c + (r - 1) * parts));
    }
}

void TfrmResponseInfo::acceptKey(char key, bool& accept)
{
    if (m_model.viewOnly) {
        accept = false;
        return;
    }
    // Control characters such as backspace are not responses, so accept stays as the grid passed
    // it in. The cast keeps characters above 0x7F from comparing as negative and being taken for
    // control characters.
    if (static_cast<unsigned char>(key) < 0x20)
        return;
    const int r = sgResponses->currentRow() + 1;
    const int c = sgResponses->currentColumn() + 1;
    // The model decides on the key. A refusal without a text drops the key silently; one with a
    // text is shown to the operator.
    const KeyResult result = m_model.typeKey(c, r, key);
    accept = result.accepted;
    if (!accept) {
        if (!result.refusal.empty())
            m_services.messages.show(MessageType::Information, result.refusal, {MessageButton::OK, MessageButton::Help},
                                     kNoHelpContext);
        return;
    }
    updateScores();
    // The whole grid is refilled, not just the current cell, so that whatever the key changed
    // elsewhere in the model shows too.
    fillGrid();
}

void TfrmResponseInfo::cellEdited(int row, int column)
{
    if (m_filling || !m_model.selectable(column + 1, row + 1))
        return;
    // The cell editor's text as committed: what the filter let through, or
    // an emptied cell.
    const std::string text = toStored(sgResponses->item(row, column)->text());
    // Only the first character counts, in upper case; an emptied cell becomes 0, the model's value
    // for no response.
    const char typed = text.empty() ? char(0) : static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    // Committing a cell unchanged must not count as an edit: with B in the model, a committed "b"
    // or "B" does not reach setCell.
    if (typed != m_model.cell(column + 1, row + 1).ch())
        m_model.setCell(column + 1, row + 1, typed, true);
    updateScores();
    // Writes the model's own character back into the item, so the cell shows what the model holds
    // rather than the text as typed.
    paintCellText(row, column);
}

// Lets Left and Right jump the gap between the last answer a question has and its first certainty
// column. With 4 parts, 3 choices and firstCM 6, Right in grid column 2 goes to column 5 and Left
// there goes back to 2. False means that the position was not changed.
bool TfrmResponseInfo::keyDown(int key, int& row, int& column)
{
    const int firstCM = m_model.firstCertaintyColumn();
    const int r = row + 1;
    if (firstCM == 0 || r < 1 || r > m_model.rowCount())
        return false;
    const auto& info = m_model.row(r);
    // At least 1, so a question with no choices still has an answer column to jump from and to.
    const int lastAnswer = info.single ? 1 : std::max(1, std::min(info.choices, m_model.parts()));
    if (key == Qt::Key_Left && column + 1 == firstCM) {
        column = lastAnswer - 1;
        return true;
    }
    if (key == Qt::Key_Right && column + 1 == lastAnswer) {
        column = firstCM - 1;
        return true;
    }
    return false;
}

void TfrmResponseInfo::updateScores()
{
    // No result means there is nothing to show: the boxes are emptied so that no earlier score
    // stays visible, and the total is hidden with its label.
    const auto scores = UpdateScores(m_model);
    if (!scores) {
        for (auto* box : {txPaperScore, txTotalScore, txSAScore})
            box->clear();
        lblTotalScore->hide();
        txTotalScore->hide();
        return;
    }
    txPaperScore->setText(toQString(scores->paperText));
    txTotalScore->setText(toQString(scores->totalText));
    lblTotalScore->setVisible(scores->showTotal);
    txTotalScore->setVisible(scores->showTotal);
    // The certainty box sits below the total score while that shows, else
    // level with the name.
    auto* grid = static_cast<QGridLayout*>(pnlScores->layout());
    const int row = scores->showTotal ? 2 : 1;
    int at = -1;
    int column = 0;
    int span = 0;
    // Both spans go into one variable because only the row is needed. The widgets are moved only
    // when that row differs, which spares the layout a change on each key.
    grid->getItemPosition(grid->indexOf(txSAScore), &at, &column, &span, &span);
    if (at != row) {
        grid->removeWidget(lblSAScore);
        grid->removeWidget(txSAScore);
        grid->addWidget(lblSAScore, row, 0);
        grid->addWidget(txSAScore, row, 1);
    }
    txSAScore->setText(toQString(scores->certaintyText));
    txSAScore->setToolTip(toQString(scores->certaintyHint));
}

} // namespace km
