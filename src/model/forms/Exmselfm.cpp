// The exam style selection dialog: its controls and their wiring to the
// exam style editor.
#include "model/forms/Exmselfm.h"

#include "foundation/services/Clock.h"
#include "platform/Codec.h"
#include "foundation/services/KeyState.h"
#include "foundation/text/Numbers.h"
#include "foundation/services/Progress.h"
#include "foundation/services/RegionalSettings.h"
#include "model/settings/KMGlob.h"
#include "platform/Error.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace km {
namespace {

// Every tree item carries two numbers: the index of its sheet in the editor's list and the id of
// its exam. An exam id of 0 marks the item of the sheet itself, so the selection can be turned
// back into data without comparing captions.
constexpr int kSheetRole = Qt::UserRole;
constexpr int kExamRole = Qt::UserRole + 1;
constexpr int kOmrReader = 1;

// The exam data holds Windows-1252 bytes while Qt works in Unicode. Text passes through here on
// its way to a control and through stored() on its way back; skipping either one garbles accented
// letters.
QString shown(const std::string& stored)
{
    return QString::fromStdString(cp1252ToUtf8(stored));
}

std::string stored(const QLineEdit* e)
{
    return utf8ToCp1252(e->text().toStdString());
}

// Text that does not parse as a whole number counts as 0, so a mistyped field raises no error
// here; it reaches the editor's save as a zero.
std::int32_t wholeOf(const QLineEdit* e)
{
    const auto n = parseIntStr(e->text().trimmed().toStdString());
    return n ? static_cast<std::int32_t>(*n) : 0;
}

// Keeps registry order and leaves out entries that are null or have no sheet definition. The
// pointers are not owned by the vector.
std::vector<const TSheetsRegistered*> registeredSheets(const TSystemRec& sys)
{
    std::vector<const TSheetsRegistered*> sheets;
    for (std::size_t i = 0; i < sys.SheetRegistry.Count(); ++i)
        if (const TSheetsRegistered* entry = sys.SheetRegistry.Objects(i); entry && entry->SheetDef)
            sheets.push_back(entry);
    return sheets;
}

} // namespace

// m_library is declared ahead of m_editor in the class because the editor is built on it; swapping
// the two members would hand the editor a library not yet constructed. The id maker captures the
// caller's Clock by reference, not the services parameter, so the Clock must outlive the dialog.
TfrmSelectExamStyle::TfrmSelectExamStyle(const TSystemRec& sys, std::uint8_t captureDevice,
                                         SelectExamStyleServices services, QWidget* parent)
    : TfrmBase("TfrmSelectExamStyle", parent)
    , m_sys(sys)
    , m_captureDevice(captureDevice)
    , m_services(services)
    , m_library(sys.DatabaseFolder)
    , m_editor(m_library, services.messages, this, HasSwitch(sys, "novalidation"),
               [&clock = services.clock](const auto& taken) { return NewTimeBasedId(clock, taken); })
{
    setObjectName("frmSelectExamStyle");
    setWindowTitle("Select Sheet/Master Exam");
    // The controls must exist before the wiring, which dereferences their pointers.
    buildControls();
    connectHandlers();
}

void TfrmSelectExamStyle::connectHandlers()
{
    // Turns a member handler into a slot that runs inside runCommand. The inner captures are by
    // value, since the slot is called long after this method has returned. Signal arguments are
    // dropped, so one form fits clicked, editingFinished and currentItemChanged alike.
    const auto guarded = [this](void (TfrmSelectExamStyle::*handler)()) {
        return [this, handler] { runCommand([this, handler] { (this->*handler)(); }); };
    };
    connect(olExams, &QTreeWidget::currentItemChanged, this, guarded(&TfrmSelectExamStyle::olExamsClick));
    connect(bNew, &QPushButton::clicked, this, guarded(&TfrmSelectExamStyle::bNewClick));
    connect(bEdit, &QPushButton::clicked, this, guarded(&TfrmSelectExamStyle::bEditClick));
    connect(bDelete, &QPushButton::clicked, this, guarded(&TfrmSelectExamStyle::bDeleteClick));
    connect(bSaveExam, &QPushButton::clicked, this, guarded(&TfrmSelectExamStyle::bSaveExamClick));
    connect(bAbandon, &QPushButton::clicked, this, guarded(&TfrmSelectExamStyle::bAbandonClick));
    connect(bDefineQuestions, &QPushButton::clicked, this, guarded(&TfrmSelectExamStyle::bDefineQuestionsClick));
    connect(bSelectGradeScheme, &QPushButton::clicked, this, guarded(&TfrmSelectExamStyle::bSelectGradeSchemeClick));
    connect(cbGradeScheme, &QCheckBox::clicked, this, guarded(&TfrmSelectExamStyle::cbGradeSchemeClick));
    connect(chkSelected, &QCheckBox::clicked, this, guarded(&TfrmSelectExamStyle::chkSelectedClick));
    // The two percent boxes share a handler that has to know which one was clicked, so they cannot
    // go through guarded, which takes handlers without parameters.
    connect(chkAddPercent, &QCheckBox::clicked, this, [this] { chkPercentClick(chkAddPercent); });
    connect(chkMeanPercent, &QCheckBox::clicked, this, [this] { chkPercentClick(chkMeanPercent); });
    connect(txExamName, &QLineEdit::editingFinished, this, guarded(&TfrmSelectExamStyle::txExamNameExit));
    connect(bOK, &QPushButton::clicked, this, &TfrmSelectExamStyle::bOKClick);
    // A double click on a master exam chooses it, as OK does.
    connect(olExams, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (bOK->isEnabled())
            bOK->click();
    });
    connect(bCancel, &QPushButton::clicked, this, &TfrmSelectExamStyle::bCancelClick);
    connect(bHelp, &QPushButton::clicked, this, [this] { ShowFormHelp(*this); });
}

// The one place a command's error reaches the operator; nothing crosses Qt.
void TfrmSelectExamStyle::runCommand(const std::function<void()>& command)
{
    // An Error carries text meant for the operator and is shown as it is; another standard
    // exception gets a prefix that marks it as unexpected. Either way the command ends where it
    // threw, and the steps it had already done stay done.
    try {
        command();
    } catch (const Error& e) {
        MessageDlgHelp(m_services.messages, this, e.what(), MessageType::Error, {MessageButton::OK}, kNoHelpContext);
    } catch (const std::exception& e) {
        MessageDlgHelp(m_services.messages, this, std::string("Unexpected error: ") + e.what(), MessageType::Error,
                       {MessageButton::OK}, kNoHelpContext);
    }
}

void TfrmSelectExamStyle::showEvent(QShowEvent* event)
{
    TfrmBase::showEvent(event);
    // Qt sends a show event each time the window reappears, but the styles are loaded on the first
    // one only. The flag is set before FormShow, so a show event arriving while that runs cannot
    // start a second load.
    if (m_shown)
        return;
    m_shown = true;
    FormShow();
}

void TfrmSelectExamStyle::FormShow()
{
    // Shift is sampled once, as the dialog opens. Held down, it turns on structure mode for the
    // dialog's lifetime, which reveals the question number fields, frees the first response field
    // and is passed to the editor's test for deletion.
    StructureMode = m_services.keys.shiftDown();
    pnlExam->setEnabled(false);
    olExams->hide();
    try {
        m_editor.load(registeredSheets(m_sys), m_services.progress);
    } catch (const Error& e) {
        // A library table that cannot be opened: say which, then close cleanly.
        MessageDlgHelp(m_services.messages, this, e.what(), MessageType::Error, {MessageButton::OK}, kNoHelpContext);
        m_canClose = true;
        // The rejection is queued because the dialog is still inside its show event; it runs once
        // control is back in the event loop. m_canClose has to be set first, or reject would do
        // nothing.
        QMetaObject::invokeMethod(this, &TfrmSelectExamStyle::reject, Qt::QueuedConnection);
        return;
    }
    fillTree(std::nullopt, 0);
    olExams->show();
    // fillTree selects an item with the tree's signals blocked, so the panels have to be brought
    // in line by an explicit call. The other callers outside an edit do the same.
    runCommand([this] { olExamsClick(); });
    bNew->setEnabled(!m_editor.sheets().empty());
    if (olExams->topLevelItemCount() == 0)
        bOK->setEnabled(false);
    updateHint();
}

// Rebuilds the whole tree and picks the current item: the exam with this id on the given sheet,
// the sheet's own item when examId is 0, or the first sheet when nothing matches. For example, (2,
// 0) selects the third sheet and (2, 57) selects exam 57 beneath it. Signals are blocked so that
// clearing and selecting do not run olExamsClick on a half-built tree. Old item pointers are
// invalid afterwards.
void TfrmSelectExamStyle::fillTree(std::optional<std::size_t> sheet, std::int32_t examId)
{
    const QSignalBlocker quiet(olExams);
    olExams->clear();
    QTreeWidgetItem* select = nullptr;
    const auto& sheets = m_editor.sheets();
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        auto* item = new QTreeWidgetItem(olExams, {shown(sheets[s].Entry->Description)});
        item->setData(0, kSheetRole, static_cast<qulonglong>(s));
        item->setData(0, kExamRole, 0);
        for (const auto& master : sheets[s].Masters)
            addExamItem(item, s, *master);
        if (sheet == s && examId == 0)
            select = item;
    }
    olExams->expandAll();
    if (sheet && examId != 0)
        for (QTreeWidgetItemIterator it(olExams); *it; ++it)
            if ((*it)->data(0, kSheetRole).toULongLong() == *sheet && (*it)->data(0, kExamRole).toInt() == examId)
                select = *it;
    olExams->setCurrentItem(select ? select : olExams->topLevelItem(0));
}

// Adds the exam and, by recursion, its children to whatever depth they go. Each descendant repeats
// the sheet index, so a selected item never has to climb to its root to find its sheet.
void TfrmSelectExamStyle::addExamItem(QTreeWidgetItem* parent, std::size_t sheet, const TExamInfo& exam)
{
    auto* item = new QTreeWidgetItem(parent, {shown(exam.ExamName)});
    item->setData(0, kSheetRole, static_cast<qulonglong>(sheet));
    item->setData(0, kExamRole, exam.ExamId);
    for (const TExamInfo& child : exam.Children)
        addExamItem(item, sheet, child);
}

std::optional<std::size_t> TfrmSelectExamStyle::SelectedSheet() const
{
    const QTreeWidgetItem* item = olExams->currentItem();
    if (!item)
        return std::nullopt;
    return static_cast<std::size_t>(item->data(0, kSheetRole).toULongLong());
}

// Looks the node up by id on each call instead of keeping a pointer in the tree item, so the
// result follows the editor's current exam tree. Null stands for no selection or a sheet item.
TExamInfo* TfrmSelectExamStyle::SelectedNode() const
{
    const QTreeWidgetItem* item = olExams->currentItem();
    if (!item || item->data(0, kExamRole).toInt() == 0)
        return nullptr;
    return m_editor.findNode(*SelectedSheet(), item->data(0, kExamRole).toInt());
}

// 0 means nothing is selected and 1 a sheet; an exam node has the level the editor gives it, where
// 2 is a master exam and higher numbers lie beneath one.
int TfrmSelectExamStyle::selectedLevel() const
{
    if (const TExamInfo* node = SelectedNode())
        return ExamStyleEditor::levelOf(*node);
    return olExams->currentItem() ? 1 : 0;
}

void TfrmSelectExamStyle::showSheetFacts(std::size_t sheet)
{
    const ExamStyleSheetFacts facts = m_editor.sheetFacts(sheet);
    txSheetName->setText(shown(facts.DecodeFile));
    chkOMRSheet->setVisible(m_captureDevice != kOmrReader);
    chkOMRSheet->setChecked(facts.OMRSheet);
    const bool onePaper = facts.PaperCount == 1;
    lblSheetRespsPaper[0]->setText(onePaper ? "Responses on Sheet" : "Responses on Paper 1");
    lblNPapers->setVisible(!onePaper);
    txNPapers->setVisible(!onePaper);
    txNPapers->setText(QString::number(facts.PaperCount));
    // The form has six fixed rows. With Shown at 3, rows 0 to 2 display their counts and rows 3 to
    // 5 are hidden and emptied, so no figure from an earlier sheet is left behind and Responses is
    // not read past what is shown.
    for (int i = 0; i < 6; ++i) {
        const bool visible = i < facts.Shown;
        lblSheetRespsPaper[i]->setVisible(visible);
        txSheetRespsPaper[i]->setVisible(visible);
        txSheetRespsPaper[i]->setText(visible ? QString::number(facts.Responses[static_cast<std::size_t>(i)]) : QString());
    }
    SheetResponses = facts.SheetResponses;
}

void TfrmSelectExamStyle::olExamsClick()
{
    // While an edit is open the fields hold unsaved typing, which loading the selected row would
    // overwrite. This is why endEditing must come before a call to this method.
    if (m_edit)
        return;
    const QSignalBlocker quiet(cbGradeScheme);
    const auto sheet = SelectedSheet();
    const TExamInfo* node = SelectedNode();
    if (!sheet) {
        for (QPushButton* b : {bOK, bEdit, bDelete})
            b->setEnabled(false);
        updateHint();
        return;
    }
    if (!node) {
        pnlExam->hide();
        pnlSheet->show();
        showSheetFacts(*sheet);
        bOK->setEnabled(false);
        bNew->setEnabled(true);
        bEdit->setEnabled(false);
        bDelete->setEnabled(false);
        UpdateEditorControls();
        return;
    }
    pnlSheet->hide();
    pnlExam->show();
    const int level = ExamStyleEditor::levelOf(*node);
    // Only a master exam can be the result of the dialog, so OK is live at level 2 and dead for
    // papers and sub-tests.
    bOK->setEnabled(level == 2);
    pnlNonContiguous->setVisible(level >= 3 && node->PaperNo == 0 && m_editor.sheetAllowsNonContiguous(*sheet));
    const bool percentStyles = level == 2 && m_editor.sheetHasPercentStyles(*sheet);
    pnlPercent->setVisible(level == 2);
    // The fields are filled from the library table, not from the tree node. A row that has gone
    // from the table raises an Error, which runCommand shows to the operator.
    const auto row = m_library.findRow(node->ExamId);
    if (!row)
        throw Error("The exam style \"" + node->ExamName + "\" is no longer in the exam style table");
    loadRow(*row);
    chkAddPercent->setChecked(percentStyles && row->PcStyle == 1);
    chkMeanPercent->setChecked(percentStyles && row->PcStyle == 2);
    bDelete->setEnabled(ExamStyleEditor::canDelete(*node, StructureMode));
    // A negative first response is the mark of a non-contiguous sub-test: its questions are picked
    // one by one, so there is no first number to show. New is switched off for such a node.
    const bool nonContiguous = row->FirstResp < 0;
    chkSelected->setChecked(nonContiguous);
    lblFirstResp->setText(nonContiguous ? "Non-contiguous Questions" : "First Response");
    bNew->setEnabled(!nonContiguous);
    cbGradeScheme->setChecked(row->GradeSchemeId.has_value());
    bEdit->setEnabled(true);
    UpdateEditorControls();
}

// Derives the state of the edit fields from m_edit, the tick boxes and the selected level. Whoever
// changes one of these must call it afterwards, with the boxes already set.
void TfrmSelectExamStyle::UpdateEditorControls()
{
    const bool editing = m_edit.has_value();
    const bool nonContiguous = chkSelected->isChecked();
    const bool adding = editing && m_edit->Adding;
    const int level = selectedLevel();
    for (QWidget* w : {static_cast<QWidget*>(lblFirstQn), static_cast<QWidget*>(edFirstQn),
                       static_cast<QWidget*>(lblQtyQns), static_cast<QWidget*>(edQtyQns)}) {
        w->setVisible(StructureMode);
        w->setEnabled(editing);
    }
    txQtyResp->setEnabled(editing && !nonContiguous);
    txFirstResp->setVisible(!nonContiguous);
    // With DisableFirst set and structure mode off, this locks the first response of a master exam
    // only. In an edit the selected node is the one edited: level 2 fails 2 > 2, level 3 passes.
    // When adding, the selected node is the parent, so the limit drops by one: a new master under
    // a sheet fails 1 > 1, a child of a master passes 2 > 1.
    txFirstResp->setEnabled(editing && (StructureMode || level > (adding ? 1 : 2) || !m_sys.DisableFirst));
    // A new exam must be saved before its questions can be defined, because the choice is looked
    // up by exam id.
    bDefineQuestions->setEnabled(editing && nonContiguous && !adding && m_services.choosers);
    bSelectGradeScheme->setEnabled(editing && cbGradeScheme->isChecked() && m_services.choosers);
    txGradeSchemeName->setEnabled(editing && cbGradeScheme->isChecked());
    const bool editingMaster = editing && m_edit->ParentId == 0;
    const bool percentStyles = editingMaster && m_editor.sheetHasPercentStyles(m_edit->Sheet);
    chkAddPercent->setEnabled(percentStyles);
    chkMeanPercent->setEnabled(percentStyles);
    // The weighted scores are closed off while a master exam uses either percent style. Unticking
    // both boxes opens them again.
    pnlWeighted->setEnabled(editing && !(percentStyles && (chkAddPercent->isChecked() || chkMeanPercent->isChecked())));
    updateHint();
}

void TfrmSelectExamStyle::updateHint()
{
    // OK chooses a master exam only: say how to get one while OK cannot.
    QString hint;
    const QTreeWidgetItem* item = olExams->currentItem();
    // The hint depends on whether OK is enabled, so callers settle that button first. During an
    // edit, or when OK can be pressed, the text stays empty and the label is hidden. The empty
    // tree is tested first, as it has no current item to examine.
    if (!m_edit && !bOK->isEnabled()) {
        if (olExams->topLevelItemCount() == 0)
            hint = "No sheet is installed, so no exam style can be made.";
        else if (item && !item->parent() && item->childCount() == 0)
            hint = "This sheet has no exam style yet: press New to create one.";
        else if (item && !item->parent())
            hint = "Select an exam style of the sheet and press OK, or press New to create one.";
        else
            hint = "Papers and sub-tests are not chosen on their own: select their exam style.";
    }
    lblHint->setText(hint);
    lblHint->setVisible(!hint.isEmpty());
}

void TfrmSelectExamStyle::loadRow(const ExamStyleRow& row)
{
    const std::string separator = m_services.regional.decimalSeparator();
    txExamName->setText(shown(row.ExamName));
    txColumnHeading->setText(shown(row.SubHeading));
    // The negative mark is shown as a blank field. storeRow has to know this, or it would read the
    // blank back as 0.
    txFirstResp->setText(row.FirstResp < 0 ? QString() : QString::number(row.FirstResp));
    txQtyResp->setText(QString::number(row.QtyResps));
    edFirstQn->setText(QString::number(row.FirstQuest));
    edQtyQns->setText(QString::number(row.QtyQuests));
    txWLScore->setText(QString::fromStdString(formatGeneral(row.WLScore, 15, 0, separator)));
    txWScore->setText(QString::fromStdString(formatGeneral(row.WScore, 15, 0, separator)));
    txGradeSchemeName->setText(shown(row.GradeSchemeName));
}

// Copies the fields into the row without judging them; the editor's save decides whether they are
// acceptable. The grade scheme and percent style are not taken from the controls here.
void TfrmSelectExamStyle::storeRow(ExamStyleRow& row) const
{
    const std::string separator = m_services.regional.decimalSeparator();
    const auto decimal = [&](const QLineEdit* e) {
        // Typed with the operator's decimal separator; parsed in the fixed form.
        QString text = e->text().trimmed();
        // With a decimal comma, "0,25" becomes "0.25" before parsing. Text that still does not
        // parse counts as 0.
        text.replace(QString::fromStdString(separator), ".");
        return parseStoredFloat(text.toStdString()).value_or(0);
    };
    row.ExamName = stored(txExamName);
    row.SubHeading = stored(txColumnHeading);
    // For a non-contiguous sub-test the field is blank, so the row keeps the negative value it
    // already has.
    if (!chkSelected->isChecked())
        row.FirstResp = wholeOf(txFirstResp);
    row.QtyResps = wholeOf(txQtyResp);
    row.FirstQuest = wholeOf(edFirstQn);
    row.QtyQuests = wholeOf(edQtyQns);
    row.WLScore = decimal(txWLScore);
    row.WScore = decimal(txWScore);
}

// Expects m_edit to be set. The tree is disabled so that the selection cannot move: selectedLevel
// keeps describing the edited node, or the parent of a new one, until the edit ends. OK and Cancel
// are off too, leaving Save and Abandon as the ways out.
void TfrmSelectExamStyle::beginEditing()
{
    loadRow(m_edit->Row);
    pnlExam->setEnabled(true);
    bSaveExam->setEnabled(true);
    bAbandon->setEnabled(true);
    for (QWidget* w : {static_cast<QWidget*>(bOK), static_cast<QWidget*>(bCancel), static_cast<QWidget*>(bNew),
                       static_cast<QWidget*>(bEdit), static_cast<QWidget*>(bDelete), static_cast<QWidget*>(olExams)})
        w->setEnabled(false);
    UpdateEditorControls();
    txExamName->setFocus();
}

// New, Edit and Delete are not enabled here because that depends on the selected node; callers
// follow up with olExamsClick, which sets them and can only do so once m_edit is empty.
void TfrmSelectExamStyle::endEditing()
{
    m_edit.reset();
    pnlExam->setEnabled(false);
    for (QWidget* w : {static_cast<QWidget*>(bOK), static_cast<QWidget*>(bCancel), static_cast<QWidget*>(olExams)})
        w->setEnabled(true);
}

void TfrmSelectExamStyle::bNewClick()
{
    const auto sheet = SelectedSheet();
    if (!sheet)
        return;
    const QSignalBlocker quiet(cbGradeScheme);
    // A selected exam becomes the parent of the new one; a selected sheet gets a new master exam.
    // Percent styles belong to masters and question picking to the exams beneath them, so each
    // branch shows one panel and hides the other.
    if (const TExamInfo* parent = SelectedNode()) {
        m_edit = m_editor.beginNewChild(*sheet, *parent);
        pnlPercent->hide();
        pnlNonContiguous->setVisible(m_editor.sheetAllowsNonContiguous(*sheet));
    } else {
        m_edit = m_editor.beginNewMaster(*sheet);
        pnlSheet->hide();
        pnlExam->show();
        pnlPercent->show();
        pnlNonContiguous->hide();
        chkAddPercent->setChecked(m_editor.sheetHasPercentStyles(*sheet) && m_edit->Row.PcStyle == 1);
        chkMeanPercent->setChecked(m_editor.sheetHasPercentStyles(*sheet) && m_edit->Row.PcStyle == 2);
    }
    // These resets come before beginEditing, whose call to UpdateEditorControls reads both boxes;
    // ticks left from the last selected exam would otherwise decide which fields are open.
    chkSelected->setChecked(false);
    lblFirstResp->setText("First Response");
    cbGradeScheme->setChecked(false);
    beginEditing();
}

void TfrmSelectExamStyle::bEditClick()
{
    const auto sheet = SelectedSheet();
    const TExamInfo* node = SelectedNode();
    if (!sheet || !node)
        return;
    m_edit = m_editor.beginEdit(*sheet, *node);
    beginEditing();
}

void TfrmSelectExamStyle::bSaveExamClick()
{
    if (!m_edit)
        return;
    storeRow(m_edit->Row);
    // Copied now because endEditing destroys m_edit, while the tree still has to be refilled for
    // this sheet and exam. The previous selection is read early for the same reason: refilling
    // deletes its item.
    const bool adding = m_edit->Adding;
    const std::int32_t examId = m_edit->Row.ExamId;
    const std::size_t sheet = m_edit->Sheet;
    const auto previous = olExams->currentItem() ? olExams->currentItem()->data(0, kExamRole).toInt() : 0;
    const int previousLevel = selectedLevel();
    const ExamStyleSaveResult result =
        m_editor.save(*m_edit, chkSelected->isChecked(), chkAddPercent->isChecked(), chkMeanPercent->isChecked());
    // A refused save leaves the edit open. The row is loaded again so that the fields show what it
    // now holds, and the cursor goes to the field the editor named.
    if (!result.Saved) {
        loadRow(m_edit->Row);
        switch (result.Focus) {
        case ExamStyleFocus::Name: txExamName->setFocus(); break;
        case ExamStyleFocus::FirstResponse: txFirstResp->setFocus(); break;
        case ExamStyleFocus::ResponseCount: txQtyResp->setFocus(); break;
        case ExamStyleFocus::None: break;
        }
        return;
    }
    endEditing();
    // A new sub-test leaves its parent selected; otherwise the saved node is.
    fillTree(sheet, adding && previousLevel >= 2 ? previous : examId);
    olExamsClick();
    olExams->setFocus();
}

// Dropping m_edit discards the row, and olExamsClick then reloads the selected item over whatever
// was typed. After an abandoned new master exam that is the sheet, so its panel comes back.
void TfrmSelectExamStyle::bAbandonClick()
{
    endEditing();
    olExamsClick();
}

void TfrmSelectExamStyle::bDeleteClick()
{
    const auto sheet = SelectedSheet();
    const TExamInfo* node = SelectedNode();
    if (!sheet || !node || !ExamStyleEditor::canDelete(*node, StructureMode))
        return;
    // Taken before the removal, after which the node must not be touched. A node without a parent
    // gives 0, which makes fillTree select the sheet item.
    const std::int32_t parentId = node->Parent ? node->Parent->ExamId : 0;
    if (m_editor.remove(*sheet, node->ExamId)) {
        fillTree(sheet, parentId);
        olExamsClick();
    }
}

void TfrmSelectExamStyle::bDefineQuestionsClick()
{
    if (!m_edit || !m_services.choosers)
        return;
    auto choice = m_editor.beginQuestionChoice(m_edit->Sheet, m_edit->Row.ExamId);
    // Cancelling the grid ends here, before the choice has been applied to the exam.
    if (!choice || !m_services.choosers->chooseQuestions(this, *choice))
        return;
    if (!m_editor.applyQuestionChoice(m_edit->Sheet, *choice))
        return;
    // Only the response count is written back to the screen, so a name or score typed but not yet
    // saved survives. The edit stays open, and refilling the tree does not disturb it because its
    // signals are blocked.
    m_editor.refreshAfterQuestionChoice(*m_edit);
    txQtyResp->setText(QString::number(m_edit->Row.QtyResps));
    fillTree(m_edit->Sheet, m_edit->Row.ExamId);
}

void TfrmSelectExamStyle::bSelectGradeSchemeClick()
{
    if (!m_edit || !m_services.choosers)
        return;
    // Cancel returns nullopt and must leave the present scheme alone; clearing it is the job of
    // the tick box. The open library goes along to answer which exam styles use a scheme.
    if (const auto scheme = m_services.choosers->chooseGradeScheme(this, &m_library)) {
        ExamStyleEditor::setGradeScheme(*m_edit, scheme);
        txGradeSchemeName->setText(shown(m_edit->Row.GradeSchemeName));
    }
}

void TfrmSelectExamStyle::cbGradeSchemeClick()
{
    // Unticking removes the scheme from the edited row at once. Ticking assigns nothing; it only
    // opens the name field and the Select button.
    if (m_edit && !cbGradeScheme->isChecked()) {
        ExamStyleEditor::setGradeScheme(*m_edit, std::nullopt);
        txGradeSchemeName->clear();
    }
    UpdateEditorControls();
}

void TfrmSelectExamStyle::chkSelectedClick()
{
    lblFirstResp->setText(chkSelected->isChecked() ? "Non-contiguous Questions" : "First Response");
    if (!m_edit && !chkSelected->isChecked())
        bEditClick();
    UpdateEditorControls();
}

void TfrmSelectExamStyle::chkPercentClick(QCheckBox* box)
{
    // The two percent styles exclude each other, though both may be off. setChecked does not emit
    // clicked, so clearing the other box does not call back into this handler.
    if (box->isChecked())
        (box == chkAddPercent ? chkMeanPercent : chkAddPercent)->setChecked(false);
    UpdateEditorControls();
}

void TfrmSelectExamStyle::txExamNameExit()
{
    if (!m_edit)
        return;
    // Both texts go into the row first, so that the editor works from what is on screen. It may
    // change the sub-heading, which is why only that field is written back.
    m_edit->Row.ExamName = stored(txExamName);
    m_edit->Row.SubHeading = stored(txColumnHeading);
    ExamStyleEditor::nameLeft(*m_edit);
    txColumnHeading->setText(shown(m_edit->Row.SubHeading));
}

void TfrmSelectExamStyle::bOKClick()
{
    const TExamInfo* node = SelectedNode();
    if (!node || ExamStyleEditor::levelOf(*node) != 2)
        return;
    // Set before accept, so the caller finds the choice when the dialog returns. The node belongs
    // to the editor inside this dialog and must not be used after the dialog is destroyed.
    SelectedExam = node;
    m_canClose = true;
    accept();
}

void TfrmSelectExamStyle::bCancelClick()
{
    m_canClose = true;
    reject();
}

void TfrmSelectExamStyle::reject()
{
    // Only OK and Cancel close the dialog; Escape and the frame do not.
    if (m_canClose)
        TfrmBase::reject();
}

void TfrmSelectExamStyle::done(int result)
{
    // The exam trees stay for the caller; the table is released at once.
    runCommand([this] { m_library.close(); });
    TfrmBase::done(result);
}

void TfrmSelectExamStyle::closeEvent(QCloseEvent* event)
{
    // The event is ignored, not passed on, so closing from the window frame leaves the dialog and
    // an open edit as they were. OK, Cancel and a failed load set the flag beforehand.
    if (!m_canClose) {
        event->ignore();
        return;
    }
    TfrmBase::closeEvent(event);
}

} // namespace km
