// The exam definition dialog.
#include "model/forms/ExamSetupDialog.h"

#include "foundation/forms/DBTools.h"
#include "foundation/services/KeyState.h"
#include "foundation/services/MessageService.h"
#include "foundation/text/Numbers.h"
#include "foundation/services/RegionalSettings.h"
#include "foundation/forms/ViewFile.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamTree.h"
#include "model/exam/PaperInfo.h"
#include "model/forms/Exmselfm.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>

namespace km {

namespace {

// Sets the Qt object name and hands the widget back with its own type, so creation, naming and
// assignment to the member fit in one expression.
template <typename Widget>
Widget* named(Widget* widget, const char* name)
{
    // The name is the member's own name, so findChild can look a control up by it.
    widget->setObjectName(name);
    return widget;
}

QString q(const std::string& text) { return QString::fromStdString(text); }

// A numeric edit takes back its last valid text when the new one does not
// read; `empty` lets it be cleared (the exam number).
void keepValid(QLineEdit* edit, const std::function<bool(const std::string&)>& valid)
{
    // textEdited comes only from the user's typing, not from setText, so putting the old text back
    // does not call this again. The check sees trimmed text, but the text is remembered as typed.
    // If 12 was accepted last and the check refuses 12a, the edit shows 12 again. The first
    // remembered text comes from fill, which sets lastValid together with the text.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, valid](const QString& text) {
        const auto value = text.trimmed().toStdString();
        if (valid(value))
            edit->setProperty("lastValid", text);
        else
            edit->setText(edit->property("lastValid").toString());
    });
}

bool isInteger(const std::string& text) { return parseIntStr(text).has_value(); }

} // namespace

// Builds the controls and wires them to one cycle: ShowNode copies a node into m_view and the
// controls, the user edits, and SaveChanges reads the controls back into the same node. The tree
// is not filled here; that waits for FormShow. root, sheet and settings are kept as references, so
// they must outlive the dialog.
TfrmExamSetup::TfrmExamSetup(TExamInfo& root, const TSheetDef& sheet, const TSystemRec& settings, int captureDevice,
                             ExamSetupServices services, QWidget* parent)
    : TfrmBase("TfrmExamSetup", parent), m_root(root), m_sheet(sheet), m_settings(settings),
      m_services(std::move(services))
{
    setObjectName("frmExamSetup");
    setWindowTitle("Edit Exam Definition");
    // Only the options known at construction are set here. StructuralEdit and SheetPaperCount
    // follow in FormShow, before the first node is shown.
    m_options.CaptureDevice = captureDevice;
    m_options.ShortDateFormat = m_services.regional.shortDateFormat();
    // Asks the member, not the parameter, which has been moved from by now. A function given by
    // the caller stays in place.
    if (!m_services.showErrors)
        m_services.showErrors = [this](const std::vector<std::string>& lines) {
            TfrmViewFile viewer(this);
            viewer.setWindowTitle("Errors");
            // The viewer gets a pointer to the caller's lines, not a copy. exec returns only when
            // the viewer is closed, so the lines live long enough.
            viewer.Lines = &lines;
            viewer.ShowFileName = false;
            viewer.exec();
        };

    olExams = named(new QTreeWidget(this), "olExams");
    olExams->setHeaderHidden(true);
    txExamName = named(new QLineEdit(this), "txExamName");
    lblSubject = named(new QLabel(this), "lblSubject");
    txSubject = named(new QLineEdit(this), "txSubject");
    txColumnHeading = named(new QLineEdit(this), "txColumnHeading");
    lblFirstResponse = named(new QLabel("First Response", this), "lblFirstResponse");
    txFirstResponse = named(new QLineEdit(this), "txFirstResponse");
    txResponseCount = named(new QLineEdit(this), "txResponseCount");
    bDefineQuestions = named(new QPushButton("Define", this), "bDefineQuestions");
    txFirstQuestion = named(new QLineEdit(this), "txFirstQuestion");
    txQuestionCount = named(new QLineEdit(this), "txQuestionCount");
    lblPaperNo = named(new QLabel("Paper", this), "lblPaperNo");
    txPaperNo = named(new QLineEdit(this), "txPaperNo");
    lblExamPaper = named(new QLabel("Exam Paper", this), "lblExamPaper");
    txExamPaper = named(new QLineEdit(this), "txExamPaper");
    chkAddPercent = named(new QCheckBox("Add Percentage Scores from Papers", this), "chkAddPercent");
    chkMeanPercent = named(new QCheckBox("Mean Percentage Score from Papers", this), "chkMeanPercent");
    txWLScore = named(new QLineEdit(this), "txWLScore");
    txWHScore = named(new QLineEdit(this), "txWHScore");
    txGradeScheme = named(new QLineEdit(this), "txGradeScheme");
    txGradeScheme->setReadOnly(true);
    lblExamNumber = named(new QLabel(this), "lblExamNumber");
    edtExamNumber = named(new QLineEdit(this), "edtExamNumber");
    lblExamDate = named(new QLabel(this), "lblExamDate");
    edtExamDate = named(new QLineEdit(this), "edtExamDate");
    chkTakeFirstResponse = named(new QCheckBox("Take First Response Only", this), "chkTakeFirstResponse");
    txSheetCode = named(new QLineEdit(this), "txSheetCode");
    txSheetCode->setReadOnly(true);
    txSheetDescription = named(new QLineEdit(this), "txSheetDescription");
    txSheetDescription->setReadOnly(true);
    bClose = named(new QPushButton("&Close", this), "bClose");
    bHelp = named(new QPushButton("Help", this), "bHelp");

    for (auto* edit : {txFirstResponse, txResponseCount, txFirstQuestion, txQuestionCount, txPaperNo, txExamPaper})
        keepValid(edit, isInteger);
    // An empty exam number passes here before isInteger is asked, so the user can clear the field.
    keepValid(edtExamNumber, [](const std::string& text) { return text.empty() || isInteger(text); });
    for (auto* edit : {txWLScore, txWHScore})
        keepValid(edit, [](const std::string& text) { return parseStoredFloat(text).has_value(); });

    // editingFinished comes on Enter or when the edit loses focus, so a value reaches the tree per
    // field and not per keystroke. The exam date is left out of this list because it has to pass
    // checkDate first.
    for (auto* edit : {txExamName, txSubject, txColumnHeading, txFirstResponse, txResponseCount, txFirstQuestion,
                       txQuestionCount, txPaperNo, txExamPaper, txWLScore, txWHScore, edtExamNumber})
        connect(edit, &QLineEdit::editingFinished, this, [this] { SaveChanges(); });
    connect(edtExamDate, &QLineEdit::editingFinished, this, [this] {
        if (checkDate())
            SaveChanges();
    });
    // Both percentage boxes share one handler and differ only in the rule they apply to the view.
    // The init capture copies the function pointer, since a structured binding cannot be captured
    // directly in C++17.
    for (auto [box, check] : {std::pair{chkAddPercent, &CheckAddPercent}, std::pair{chkMeanPercent, &CheckMeanPercent}})
        connect(box, &QCheckBox::toggled, this, [this, check = check](bool on) {
            // fill sets these boxes by code, which also emits toggled. Without this test, showing
            // a node would run the rule and call fill from within itself.
            if (m_filling)
                return;
            // The order matters: read first takes in text typed but not yet stored, the rule then
            // changes the view, and fill shows the result. SaveChanges comes last because it reads
            // the controls again; called before fill, it would store the state before the rule.
            m_view = read();
            check(m_view, on);
            fill(m_view);
            SaveChanges();
        });
    connect(chkTakeFirstResponse, &QCheckBox::toggled, this, [this] {
        if (!m_filling)
            SaveChanges();
    });
    // The item is null when the tree loses its current item, and FormShow moves the selection
    // itself under m_filling. Neither case is a choice by the user.
    connect(olExams, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!m_filling && item)
            ShowNode(item);
    });
    connect(bDefineQuestions, &QPushButton::clicked, this, [this] { bDefineQuestionsClick(); });
    connect(bClose, &QPushButton::clicked, this, [this] { closeChecked(); });
    connect(bHelp, &QPushButton::clicked, this, [this] { ShowFormHelp(*this); });

    auto* fields = new QFormLayout;
    fields->addRow("Name", txExamName);
    fields->addRow(lblSubject, txSubject);
    fields->addRow("Column Heading", txColumnHeading);
    fields->addRow(lblFirstResponse, txFirstResponse);
    auto* responses = new QHBoxLayout;
    responses->addWidget(txResponseCount);
    responses->addWidget(bDefineQuestions);
    fields->addRow("Number of Responses", responses);
    fields->addRow("First Question", txFirstQuestion);
    fields->addRow("Questions", txQuestionCount);
    fields->addRow(lblPaperNo, txPaperNo);
    fields->addRow(lblExamPaper, txExamPaper);
    fields->addRow(chkAddPercent);
    fields->addRow(chkMeanPercent);
    auto* range = new QHBoxLayout;
    range->addWidget(txWLScore);
    // The dash label is created without a parent. It becomes a child of the dialog when its layout
    // is joined to the row layout below.
    range->addWidget(new QLabel("-"));
    range->addWidget(txWHScore);
    fields->addRow("Weighted Score Range", range);
    fields->addRow("Grade Scheme", txGradeScheme);
    fields->addRow(lblExamNumber, edtExamNumber);
    fields->addRow(lblExamDate, edtExamDate);
    fields->addRow(chkTakeFirstResponse);
    fields->addRow("Sheet Code:", txSheetCode);
    fields->addRow("Sheet Description:", txSheetDescription);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bClose);
    buttons->addWidget(bHelp);
    fields->addRow(buttons);
    auto* row = new QHBoxLayout(this);
    row->addWidget(olExams, 1);
    row->addLayout(fields, 2);
}

// Runs FormShow at each show event, so a dialog shown again rebuilds its tree and reads the Shift
// key anew.
void TfrmExamSetup::showEvent(QShowEvent* event)
{
    TfrmBase::showEvent(event);
    FormShow();
}

// Prepares everything ShowExamNode depends on, rebuilds the tree and then shows the root. The
// options must be complete before ShowNode, which passes them on.
void TfrmExamSetup::FormShow()
{
    // The key is sampled once here, so pressing or releasing Shift later does not change which
    // fields are open.
    m_options.StructuralEdit = m_services.keys.shiftDown();
    m_options.SheetPaperCount = m_sheet.Info.PaperCount;
    // The code shown is the file name without folder and extension: a sheet file named maths.abc
    // gives maths.
    txSheetCode->setText(q(std::filesystem::path(m_sheet.FileName).stem().string()));
    txSheetDescription->setText(q(m_sheet.Info.ShortDescription));
    lblSubject->setText(q(SheetSubjectLabel(m_sheet, m_settings.SubjectLabel)));
    lblExamNumber->setText(q(SheetTestNumberLabel(m_sheet, m_settings.TestNoLabel)));
    lblExamDate->setText(q(m_settings.TestDateLabel));
    // Keeps the selection handler quiet while items are removed and added. The explicit ShowNode
    // at the end does its work once, when the tree is complete.
    m_filling = true;
    olExams->clear();
    // Forgets the former node, so the ShowNode below does not first store the old contents of the
    // controls into it.
    m_shown = nullptr;
    addItems(nullptr, m_root);
    olExams->expandAll();
    FitViewToItems(olExams); // unfolded all at once, with no signal per branch
    olExams->setCurrentItem(olExams->topLevelItem(0));
    m_filling = false;
    ShowNode(olExams->topLevelItem(0));
}

// Adds the node and then its children, depth first, so the outline has the order of the exam tree.
// Only the root comes with a null parent and becomes the top item.
void TfrmExamSetup::addItems(QTreeWidgetItem* parent, TExamInfo& node)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(olExams);
    item->setText(0, q(node.ExamName));
    // The item holds a plain pointer to the node and owns nothing. Nodes must not be moved or
    // removed while their items are in use. The pointer goes in as void* made from TExamInfo* and
    // must be cast back to exactly that type.
    item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(&node)));
    for (auto& child : node.Children)
        addItems(item, child);
}

// Gives the node of the tree's current item, or null when there is none.
TExamInfo* TfrmExamSetup::selectedNode() const
{
    const auto* item = olExams->currentItem();
    return item ? static_cast<TExamInfo*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

// Switches the form to another node. The item must not be null.
void TfrmExamSetup::ShowNode(QTreeWidgetItem* item)
{
    // Storing comes before m_shown changes; the other way round, the fields of the old node would
    // be written into the new one. On the first call after FormShow there is no old node and
    // nothing is stored.
    if (m_shown)
        SaveChanges();
    m_shown = static_cast<TExamInfo*>(item->data(0, Qt::UserRole).value<void*>());
    m_view = ShowExamNode(*m_shown, m_options);
    fill(m_view);
}

// Copies the view into the controls, including which are visible and enabled. It leaves m_filling
// off at the end whatever it was before, so a caller that needs it on must set it again.
void TfrmExamSetup::fill(const ExamNodeView& view)
{
    m_filling = true;
    // Sets the text and makes it the one keepValid returns to. Without the second step, a refused
    // key would bring back a number of the node shown before.
    auto set = [](QLineEdit* edit, const std::string& text) {
        edit->setText(q(text));
        edit->setProperty("lastValid", edit->text());
    };
    set(txExamName, view.Name);
    set(txSubject, view.Subject);
    set(txColumnHeading, view.ColumnHeading);
    set(txFirstResponse, view.FirstResponse);
    set(txResponseCount, view.ResponseCount);
    set(txFirstQuestion, view.FirstQuestion);
    set(txQuestionCount, view.QuestionCount);
    set(txPaperNo, view.PaperNo);
    set(txExamPaper, view.ExamPaper);
    for (auto* widget : {lblPaperNo, lblExamPaper})
        widget->setVisible(view.PaperFieldsVisible);
    for (auto* edit : {txPaperNo, txExamPaper})
        edit->setVisible(view.PaperFieldsVisible);
    for (auto* edit : {txFirstResponse, txResponseCount, txFirstQuestion, txQuestionCount})
        edit->setEnabled(view.RangeEnabled);
    txFirstResponse->setVisible(view.FirstResponseVisible);
    bDefineQuestions->setVisible(view.DefineVisible);
    lblFirstResponse->setText(q(view.FirstResponseLabel));
    chkAddPercent->setEnabled(view.PercentEnabled);
    chkMeanPercent->setEnabled(view.PercentEnabled);
    chkAddPercent->setChecked(view.AddPercent);
    chkMeanPercent->setChecked(view.MeanPercent);
    txWLScore->setEnabled(view.WeightedEnabled);
    txWHScore->setEnabled(view.WeightedEnabled);
    set(txWLScore, view.WeightedLow);
    set(txWHScore, view.WeightedHigh);
    txGradeScheme->setText(q(view.GradeScheme));
    edtExamNumber->setEnabled(view.ExamNumberEnabled);
    edtExamDate->setEnabled(view.ExamNumberEnabled);
    set(edtExamNumber, view.ExamNumber);
    set(edtExamDate, view.ExamDate);
    chkTakeFirstResponse->setVisible(view.TakeFirstVisible);
    chkTakeFirstResponse->setChecked(view.TakeFirstResponse);
    m_filling = false;
}

// Collects the controls into a view. Hidden and disabled controls are read too; they still hold
// what fill put there, so their values pass through unchanged.
ExamNodeView TfrmExamSetup::read() const
{
    // Starts from the current view because the visibility and enabled flags, the labels and the
    // grade scheme are not read from controls.
    ExamNodeView view = m_view;
    view.Name = txExamName->text().toStdString();
    view.Subject = txSubject->text().toStdString();
    view.ColumnHeading = txColumnHeading->text().toStdString();
    view.FirstResponse = txFirstResponse->text().toStdString();
    view.ResponseCount = txResponseCount->text().toStdString();
    view.FirstQuestion = txFirstQuestion->text().toStdString();
    view.QuestionCount = txQuestionCount->text().toStdString();
    view.PaperNo = txPaperNo->text().toStdString();
    view.ExamPaper = txExamPaper->text().toStdString();
    view.AddPercent = chkAddPercent->isChecked();
    view.MeanPercent = chkMeanPercent->isChecked();
    view.WeightedLow = txWLScore->text().toStdString();
    view.WeightedHigh = txWHScore->text().toStdString();
    view.ExamNumber = edtExamNumber->text().toStdString();
    view.ExamDate = edtExamDate->text().toStdString();
    view.TakeFirstResponse = chkTakeFirstResponse->isChecked();
    return view;
}

// Writes the form into the shown node at once, so there is nothing to undo when the dialog closes.
// It does nothing before a node is shown or while fill is part way through, when the controls hold
// a mix of two nodes.
void TfrmExamSetup::SaveChanges()
{
    if (!m_shown || m_filling)
        return;
    m_view = read();
    StoreExamNode(m_view, *m_shown, m_options);
}

// Checks the typed date against the regional short date format and puts the checked form of the
// text in the edit. On false the caller must neither store nor close; the message has been shown
// and the focus is back in the field.
bool TfrmExamSetup::checkDate()
{
    const auto check = ValidateExamDate(edtExamDate->text().toStdString(), m_options.ShortDateFormat);
    if (!check.Valid) {
        MessageDlgHelp(m_services.messages, this, check.Message, MessageType::Error, {MessageButton::OK},
                       kNoHelpContext);
        edtExamDate->setFocus();
        return false;
    }
    // setText moves the cursor to the end, so it is called only when the text really differs.
    if (q(check.Text) != edtExamDate->text())
        edtExamDate->setText(q(check.Text));
    return true;
}

// Lets the user assign questions for the selected node through the question chooser, then shows
// the node afresh.
void TfrmExamSetup::bDefineQuestionsClick()
{
    auto* node = selectedNode();
    if (!node)
        return;
    // Stores first, because the target and its sub-tests are looked up in the tree and not in the
    // controls.
    SaveChanges();
    const auto target = FindQuestionChoiceTarget(m_root, *node);
    if (target.SubTests.empty()) {
        MessageDlgHelp(m_services.messages, this, "No sub-tests defined.", MessageType::Information,
                       {MessageButton::OK, MessageButton::Help}, kNoHelpContext);
        return;
    }
    auto grid = QuestionChoiceGrid(target);
    // Where the sheet has a specification for this paper with style 0, its number of parts
    // replaces the grid's own responses per question. Otherwise the grid keeps the value it was
    // built with.
    if (const auto* spec = GetPaperSpec(m_sheet, target.Paper); spec && spec->SheetStyle == 0)
        grid.ResponsesPerQuestion = spec->Parts;
    // Without choosers, or when the chooser returns false, the grid is dropped and not applied to
    // the tree.
    if (!m_services.choosers || !m_services.choosers->chooseQuestions(this, grid))
        return;
    ApplyQuestionChoiceGrid(target, grid, m_sheet);
    // The view is taken from the tree again after the grid is applied. With the old view left in
    // the controls, the next SaveChanges would write the earlier values over the new ones.
    m_view = ShowExamNode(*m_shown, m_options);
    fill(m_view);
}

// A refused date keeps the dialog open, but problems in the tree do not: they are only reported,
// and both Yes and No go on to close.
void TfrmExamSetup::closeChecked()
{
    if (!checkDate())
        return;
    // The last edits must be in the tree before it is validated. The question is asked only when
    // validation fails, and the details are shown only on Yes.
    SaveChanges();
    std::vector<std::string> problems;
    if (!ValidateExamTree(m_root, problems, true)
        && MessageDlgHelp(m_services.messages, this,
                          "Errors found in exam definition. Would you like to see the details?",
                          MessageType::Confirmation, {MessageButton::Yes, MessageButton::No}, kNoHelpContext)
               == mrYes)
        m_services.showErrors(problems);
    done(mrClose);
}

// closeChecked ends in done and does not call reject, so this cannot loop. With a refused date the
// dialog stays open here as well.
void TfrmExamSetup::reject()
{
    // Escape and the close box close as "Close" does: there is no Cancel.
    closeChecked();
}

} // namespace km
