// The response file's grade schemes window.
#include "model/forms/EditResGrades.h"

#include "foundation/forms/DBTools.h"
#include "foundation/services/MessageService.h"
#include "foundation/forms/CommandGuard.h"
#include "foundation/forms/QtServices.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamStyleLibrary.h"
#include "model/exam/ExamStyleTables.h"
#include "model/exam/GradeSchemeLibrary.h"
#include "model/forms/GradeSchemeEditor.h"
#include "model/forms/GradeSchemes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace km {
namespace {

// Lets the user give exams in a tree their own grade scheme, change it, or take it from the
// library. An outline item carries the address of its TExamInfo, so commands work directly on the
// caller's tree, which must keep its nodes in place while the window is open. A SchemeId of 0
// marks an exam without a scheme. Commands go through run, and most end in oExamsClick, which
// reloads the editor and sets the buttons from the node. setEditing switches between browsing and
// editing, and edits reach the node on Save.
TExamInfo* nodeOf(const QTreeWidgetItem* item)
{
    return item ? reinterpret_cast<TExamInfo*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

void addExams(QTreeWidgetItem* parentItem, TExamInfo& node)
{
    auto* item = new QTreeWidgetItem(parentItem, {toQString(node.ExamName)});
    // The node's address is stored as an integer, which nodeOf turns back into a pointer. It must
    // be the caller's node and not a copy, hence the references here and in the loop.
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(&node)));
    for (auto& child : node.Children)
        addExams(item, child);
}

} // namespace

// The exam tree and the message service are kept by reference, and the clock is captured by
// reference in chooseScheme, so the three must outlive the window. The folder is held by value.
TfrmEditResGrades::TfrmEditResGrades(TExamInfo& root, std::filesystem::path databaseFolder, MessageService& messages,
                                     const Clock& clock, QWidget* parent)
    : TfrmBase("TfrmEditResGrades", parent), m_root(root), m_folder(std::move(databaseFolder)), m_messages(messages)
{
    setObjectName("frmEditResGrades");
    setWindowTitle("Edit Response File Grade Scheme");
    // Done before anything reads the library, since selecting an exam already looks up its scheme
    // there.
    EnsureExamTables(m_folder);

    oExams = new QTreeWidget(this);
    oExams->setObjectName("oExams");
    oExams->setHeaderHidden(true);
    oExams->setRootIsDecorated(true);
    auto* examsLabel = new QLabel("E&xams", this);
    examsLabel->setBuddy(oExams);

    pnlEditor = new GradeSchemeEditor(this);
    pnlEditor->btnAbandon->setShortcut(QKeySequence(Qt::Key_Escape));

    // The panel helper fills the button members through the addresses given, so the connections
    // below must come after it.
    pnlActions = makeButtonPanel(this, "pnlActions",
                                 {{&btnDelete, "btnDelete", "&Delete"},
                                  {&btnEdit, "btnEdit", "&Edit"},
                                  {&btnNew, "btnNew", "&New"},
                                  {&btnRevert, "btnRevert", "&Revert"},
                                  {&btnSelect, "btnSelect", "Se&lect"}},
                                 false);
    pnlFormButtons =
        makeButtonPanel(this, "pnlFormButtons", {{&btnOK, "btnOK", "&OK"}, {&btnHelp, "btnHelp", "Help"}}, true);

    auto* left = new QVBoxLayout;
    left->addWidget(examsLabel);
    left->addWidget(oExams, 1);
    auto* top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addWidget(pnlEditor, 1);
    auto* column = new QVBoxLayout(this);
    column->addLayout(top, 1);
    column->addWidget(pnlActions);
    column->addWidget(pnlFormButtons);

    // Kept as a replaceable function, so Select can be given a different way of choosing; an empty
    // result means that nothing was chosen.
    chooseScheme = [this, &clock](QWidget* owner) { return ChooseGradeScheme(owner, m_folder, m_messages, clock); };

    connect(oExams, &QTreeWidget::currentItemChanged, this, [this] { run([this] { oExamsClick(); }); });
    connect(btnSelect, &QPushButton::clicked, this, [this] { run([this] { btnSelectClick(); }); });
    connect(btnNew, &QPushButton::clicked, this, [this] { run([this] { btnNewClick(); }); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { run([this] { btnEditClick(); }); });
    connect(btnRevert, &QPushButton::clicked, this, [this] { run([this] { btnRevertClick(); }); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { run([this] { btnDeleteClick(); }); });
    connect(pnlEditor->btnSave, &QPushButton::clicked, this, [this] { run([this] { btnSaveClick(); }); });
    connect(pnlEditor->btnAbandon, &QPushButton::clicked, this, [this] { run([this] { btnAbandonClick(); }); });
    // OK just closes the window, because Save, Select, Revert and Delete have already changed the
    // exam tree.
    connect(btnOK, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { ShowFormHelp(*this); });

    setEditing(false);
}

TfrmEditResGrades::~TfrmEditResGrades() = default;

void TfrmEditResGrades::run(const std::function<void()>& command)
{
    runGuarded(m_messages, command);
}

void TfrmEditResGrades::showEvent(QShowEvent* event)
{
    TfrmBase::showEvent(event);
    // Filled once when shown: a message box or the library window in front
    // must not rebuild the outline under the node being worked on.
    if (!m_filled) {
        // Set before the fill, so another show event during it, or after one that failed, does not
        // start a second fill.
        m_filled = true;
        run([this] { fillOutline(); });
    }
}

void TfrmEditResGrades::fillOutline()
{
    oExams->clear();
    // The root is built here because its parent is the tree widget, whereas addExams hangs its
    // items under another item.
    auto* rootItem = new QTreeWidgetItem(oExams, {toQString(m_root.ExamName)});
    rootItem->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(&m_root)));
    for (auto& child : m_root.Children)
        addExams(rootItem, child);
    oExams->expandAll();
    FitViewToItems(oExams); // unfolded all at once, with no signal per branch
    oExams->setCurrentItem(rootItem);
    // Called directly so that the editor and buttons match the root without depending on the
    // selection signal.
    oExamsClick();
}

TExamInfo* TfrmEditResGrades::SelectedNode() const
{
    return nodeOf(oExams->currentItem());
}

// Looks the scheme up by its SchemeId; the result is empty when the library has none with that id.
std::optional<TGradeScheme> TfrmEditResGrades::libraryScheme(const TGradeScheme& scheme) const
{
    // Read briefly and shared, so Select can open the library for writing.
    TGradeScheme stored;
    if (ExamStyleLibrary(m_folder).LoadGradeScheme(scheme.SchemeId, stored))
        return stored;
    return std::nullopt;
}

// Reloads the editor from the selected node, dropping unsaved text, and sets the buttons. With
// SchemeId 0, New and Select are open; with another id, Edit, Delete and Select are. Callers that
// end an edit must call setEditing(false) first, as m_editing keeps these buttons off.
void TfrmEditResGrades::oExamsClick()
{
    const TExamInfo* node = SelectedNode();
    const bool hasScheme = node && node->GradeScheme.SchemeId != 0;
    if (hasScheme) {
        pnlEditor->showScheme(node->GradeScheme);
        // The library is read last, so it is not opened during an edit. Revert needs a stored
        // scheme to go back to, which one made in this window does not have.
        btnRevert->setEnabled(!m_editing && libraryScheme(node->GradeScheme).has_value());
    } else {
        btnRevert->setEnabled(false);
        pnlEditor->clearScheme();
    }
    btnNew->setEnabled(!m_editing && node && !hasScheme);
    btnEdit->setEnabled(!m_editing && hasScheme);
    btnDelete->setEnabled(!m_editing && hasScheme);
    btnSelect->setEnabled(!m_editing && node);
}

// Opens either the editor or the rest of the window. Locking the outline keeps the selected node
// the same from the start of an edit to Save, which looks it up again.
void TfrmEditResGrades::setEditing(bool on)
{
    m_editing = on;
    pnlEditor->setEnabled(on);
    pnlActions->setEnabled(!on);
    pnlFormButtons->setEnabled(!on);
    oExams->setEnabled(!on);
}

void TfrmEditResGrades::btnSelectClick()
{
    TExamInfo* node = SelectedNode();
    if (!node)
        return;
    if (const auto chosen = chooseScheme(this))
        node->GradeScheme.Assign(*chosen);
    // Runs after a cancelled choice too, since the library's contents decide whether Revert is
    // open.
    oExamsClick();
}

void TfrmEditResGrades::btnNewClick()
{
    // Empties the editor for a node without a scheme. The suggested name has to be set after this,
    // or it would be cleared. The node itself stays untouched until Save, so Abandon leaves it
    // without a scheme.
    oExamsClick();
    setEditing(true);
    pnlEditor->edSchemeName->setText("Grade");
    pnlEditor->edSchemeName->setFocus();
}

void TfrmEditResGrades::btnEditClick()
{
    setEditing(true);
    pnlEditor->edSchemeName->setFocus();
}

// Checks the name and the order of the values before it writes anything. A failed check leaves the
// node as it was and the editor open, with the focus where the correction is needed.
void TfrmEditResGrades::btnSaveClick()
{
    TExamInfo* node = SelectedNode();
    if (!node)
        return;
    const std::string name = pnlEditor->name();
    if (name.empty()) {
        m_messages.show(MessageType::Error, "You must give a name for this grade scheme.",
                        {MessageButton::OK, MessageButton::Help}, kNoHelpContext);
        pnlEditor->edSchemeName->setFocus();
        return;
    }
    if (!ValuesInOrder(pnlEditor->values())) {
        m_messages.show(MessageType::Error,
                        "An invalid value was entered for this scheme\r\n\r\nPlease re-enter (in descending order)",
                        {MessageButton::OK, MessageButton::Help}, kNoHelpContext);
        pnlEditor->goToFirstCell();
        return;
    }
    auto& scheme = node->GradeScheme;
    // A scheme that already has an id keeps it: one taken from the library as 7 stays 7 after an
    // edit, so Revert can still find the stored version.
    if (scheme.SchemeId == 0)
        scheme.SchemeId = -1; // this file's own, not in the library
    scheme.SchemeName = name;
    scheme.Selector = pnlEditor->selector();
    scheme.ExpressionType = pnlEditor->expressionType();
    scheme.Grades = pnlEditor->grades();
    scheme.Values = pnlEditor->values();
    setEditing(false);
    oExamsClick();
}

// Undoing takes no saved copy, because the node was not changed; the editor is simply filled from
// it again.
void TfrmEditResGrades::btnAbandonClick()
{
    setEditing(false);
    oExamsClick();
}

void TfrmEditResGrades::btnRevertClick()
{
    TExamInfo* node = SelectedNode();
    if (!node || node->GradeScheme.SchemeId == 0)
        return;
    // Read again instead of relying on the button's state, as the library may have changed since
    // the button was set.
    const auto stored = libraryScheme(node->GradeScheme);
    if (!stored)
        return;
    if (m_messages.show(MessageType::Confirmation,
                        "Are you sure you want to revert exam grading scheme to " + stored->SchemeName + "?",
                        {MessageButton::Yes, MessageButton::No}, kNoHelpContext)
        == mrYes) {
        // The id is not copied, because the stored scheme was found by that same id.
        auto& scheme = node->GradeScheme;
        scheme.SchemeName = stored->SchemeName;
        scheme.Selector = stored->Selector;
        scheme.ExpressionType = stored->ExpressionType;
        scheme.Grades = stored->Grades;
        scheme.Values = stored->Values;
    }
    oExamsClick();
}

void TfrmEditResGrades::btnDeleteClick()
{
    TExamInfo* node = SelectedNode();
    if (!node || node->GradeScheme.SchemeId == 0)
        return;
    // This question offers OK and Cancel, so the agreeing answer is mrOk here and not mrYes as in
    // Revert.
    if (m_messages.show(MessageType::Confirmation,
                        "Delete the grade scheme " + node->GradeScheme.SchemeName + " from this exam." + "\r\n"
                            + "\r\n" + "Are you sure?",
                        {MessageButton::OK, MessageButton::Cancel, MessageButton::Help}, kNoHelpContext)
        == mrOk)
        node->GradeScheme.SchemeId = 0;
    oExamsClick();
}

} // namespace km
