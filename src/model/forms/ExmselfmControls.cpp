// The controls of the exam style selection dialog and their layout.
#include "model/forms/Exmselfm.h"

#include "foundation/services/RegionalSettings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <string>

namespace km {
namespace {

// Turns autoDefault off because a QDialog otherwise lets Enter press whichever push button has the
// focus. With it off on the buttons made here, Enter goes to the dialog's one default button,
// which buildControls() sets on bOK.
QPushButton* button(QWidget* parent, const char* name, const char* caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

// A maxLength of 0 or less means no limit of its own: the field keeps QLineEdit's built-in one.
// Read-only fields are made this way because their text is set by code, not typed.
QLineEdit* edit(QWidget* parent, const char* name, int maxLength = 0)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}

QCheckBox* check(QWidget* parent, const char* name, const char* caption)
{
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    return c;
}

QLabel* label(QWidget* parent, const char* name, const char* caption)
{
    auto* l = new QLabel(caption, parent);
    l->setObjectName(name);
    return l;
}

} // namespace

// Builds the widgets first and arranges them at the end, so the members used in the layouts exist
// by then. m_services must already be set, since the decimal separator is read from it here. Each
// widget gets a parent on creation, and that parent deletes it. Qt's default Tab order follows
// creation order, so moving a creation line also changes where Tab goes.
void TfrmSelectExamStyle::buildControls()
{
    lblAvailable = label(this, "lblAvailable", "Available Sheets/Exam Styles");
    olExams = new QTreeWidget(this);
    olExams->setObjectName("olExams");
    olExams->setHeaderHidden(true);
    // Names stay whole however deep they sit: the column grows with them.
    olExams->header()->setStretchLastSection(false);
    olExams->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    lblAvailable->setBuddy(olExams);
    lblHint = label(this, "lblHint", "");
    lblHint->setWordWrap(true);
    bDelete = button(this, "bDelete", "&Delete");
    bEdit = button(this, "bEdit", "&Edit");
    bNew = button(this, "bNew", "&New");
    bOK = button(this, "bOK", "&OK");
    // Makes Enter press OK. It has to be set explicitly, as button() has taken autoDefault away.
    bOK->setDefault(true);
    bCancel = button(this, "bCancel", "&Cancel");
    bHelp = button(this, "bHelp", "Help");

    pnlSheet = new QWidget(this);
    pnlSheet->setObjectName("pnlSheet");
    auto* sheetGrid = new QGridLayout(pnlSheet);
    txSheetName = edit(pnlSheet, "txSheetName");
    txSheetName->setReadOnly(true);
    chkOMRSheet = check(pnlSheet, "chkOMRSheet", "OMR Sheet");
    // A check box has no read-only mode, so it is disabled to show the sheet's state without
    // letting the operator change it.
    chkOMRSheet->setEnabled(false);
    lblNPapers = label(pnlSheet, "lblNPapers", "Number of Papers");
    txNPapers = edit(pnlSheet, "txNPapers");
    txNPapers->setReadOnly(true);
    sheetGrid->addWidget(label(pnlSheet, "lblSheetName", "Sheet"), 0, 0);
    sheetGrid->addWidget(txSheetName, 0, 1);
    sheetGrid->addWidget(chkOMRSheet, 1, 1);
    sheetGrid->addWidget(lblNPapers, 2, 0);
    sheetGrid->addWidget(txNPapers, 2, 1);
    for (int i = 0; i < 6; ++i) {
        // The array counts from 0 but object names and captions count from 1: i = 0 gives
        // txSheetRespsPaper1 and "Responses on Paper 1", i = 5 gives the ones ending in 6. Code
        // that looks a widget up by name must use the number from 1.
        const std::string n = std::to_string(i + 1);
        lblSheetRespsPaper[i] = label(pnlSheet, ("lblSheetRespsPaper" + n).c_str(), ("Responses on Paper " + n).c_str());
        txSheetRespsPaper[i] = edit(pnlSheet, ("txSheetRespsPaper" + n).c_str());
        txSheetRespsPaper[i]->setReadOnly(true);
        // Grid rows 0 to 2 hold the name, the OMR box and the number of papers, so the six paper
        // rows fill rows 3 to 8. A new row above them means raising this offset.
        sheetGrid->addWidget(lblSheetRespsPaper[i], 3 + i, 0);
        sheetGrid->addWidget(txSheetRespsPaper[i], 3 + i, 1);
    }

    pnlExam = new QWidget(this);
    pnlExam->setObjectName("pnlExam");
    auto* examGrid = new QGridLayout(pnlExam);
    txExamName = edit(pnlExam, "txExamName", 40);
    txColumnHeading = edit(pnlExam, "txColumnHeading", 30);
    lblFirstResp = label(pnlExam, "lblFirstResp", "First Response");
    txFirstResp = edit(pnlExam, "txFirstResp", 4);
    txQtyResp = edit(pnlExam, "txQtyResp", 4);
    lblFirstQn = label(pnlExam, "lblFirstQn", "First Question");
    edFirstQn = edit(pnlExam, "edFirstQn", 4);
    lblQtyQns = label(pnlExam, "lblQtyQns", "No. Questions");
    edQtyQns = edit(pnlExam, "edQtyQns", 4);
    // The pattern also matches an empty text, so code that reads these fields has to cope with no
    // digits at all. With the length limit of 4 the largest entry is 9999. One validator serves
    // all four fields: setValidator() does not take ownership, so the dialog is its parent and
    // keeps it alive as long as they are.
    const auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this);
    for (QLineEdit* e : {txFirstResp, txQtyResp, edFirstQn, edQtyQns})
        e->setValidator(digits);

    // A widget of its own rather than a bare layout, so that the check box and its button can be
    // shown, hidden or enabled as one. The same holds for pnlPercent and pnlWeighted.
    pnlNonContiguous = new QWidget(pnlExam);
    pnlNonContiguous->setObjectName("pnlNonContiguous");
    auto* nonContiguous = new QHBoxLayout(pnlNonContiguous);
    chkSelected = check(pnlNonContiguous, "chkSelected", "Non-contiguous");
    bDefineQuestions = button(pnlNonContiguous, "bDefineQuestions", "Define");
    nonContiguous->addWidget(chkSelected);
    nonContiguous->addWidget(bDefineQuestions);

    pnlPercent = new QWidget(pnlExam);
    pnlPercent->setObjectName("pnlPercent");
    auto* percent = new QVBoxLayout(pnlPercent);
    chkAddPercent = check(pnlPercent, "chkAddPercent", "Add Percentage Scores from Papers");
    chkMeanPercent = check(pnlPercent, "chkMeanPercent", "Mean Percentage Score from Papers");
    percent->addWidget(chkAddPercent);
    percent->addWidget(chkMeanPercent);

    pnlWeighted = new QWidget(pnlExam);
    pnlWeighted->setObjectName("pnlWeighted");
    auto* weighted = new QHBoxLayout(pnlWeighted);
    txWLScore = edit(pnlWeighted, "txWLScore", 3);
    txWScore = edit(pnlWeighted, "txWScore", 3);
    // The separator comes from the regional settings and goes into a regular expression, so it is
    // escaped to be taken literally there: "." becomes "\.", which gives the pattern [0-9\.]*.
    const QString separator = QRegularExpression::escape(QString::fromStdString(m_services.regional.decimalSeparator()));
    // The pattern limits which characters can be typed, not the form of the number, so the text
    // still has to be parsed where it is read. The limit of 3 characters counts the separator too:
    // "9.5" fits, "10.5" does not.
    const auto* decimals = new QRegularExpressionValidator(QRegularExpression("[0-9" + separator + "]*"), this);
    txWLScore->setValidator(decimals);
    txWScore->setValidator(decimals);
    weighted->addWidget(label(pnlWeighted, "lblWeighted", "Weighted Score Range"));
    weighted->addWidget(txWLScore);
    weighted->addWidget(label(pnlWeighted, "lblWeightedTo", "-"));
    weighted->addWidget(txWScore);

    cbGradeScheme = check(pnlExam, "cbGradeScheme", "Use Grade Scheme");
    txGradeSchemeName = edit(pnlExam, "txGradeSchemeName");
    txGradeSchemeName->setReadOnly(true);
    bSelectGradeScheme = button(pnlExam, "bSelectGradeScheme", "Select");
    bSaveExam = button(pnlExam, "bSaveExam", "&Save");
    bAbandon = button(pnlExam, "bAbandon", "&Abandon");

    // Counts the grid rows. The increment sits on the last widget of each row, so widgets before
    // it share the same row. The name is on row 0 and the Save and Abandon buttons end up on row
    // 8.
    int row = 0;
    examGrid->addWidget(label(pnlExam, "lblExamName", "Name"), row, 0);
    examGrid->addWidget(txExamName, row++, 1, 1, 3);
    examGrid->addWidget(label(pnlExam, "lblColumnHeading", "Column Heading"), row, 0);
    examGrid->addWidget(txColumnHeading, row++, 1, 1, 3);
    examGrid->addWidget(lblFirstResp, row, 0);
    examGrid->addWidget(txFirstResp, row, 1);
    examGrid->addWidget(label(pnlExam, "lblQtyResp", "Number of Responses"), row, 2);
    examGrid->addWidget(txQtyResp, row++, 3);
    examGrid->addWidget(lblFirstQn, row, 0);
    examGrid->addWidget(edFirstQn, row, 1);
    examGrid->addWidget(lblQtyQns, row, 2);
    examGrid->addWidget(edQtyQns, row++, 3);
    // Spans all four columns, so the panel's inner layout does not widen the label and field
    // columns above it.
    examGrid->addWidget(pnlNonContiguous, row++, 0, 1, 4);
    examGrid->addWidget(pnlPercent, row++, 0, 1, 4);
    examGrid->addWidget(pnlWeighted, row++, 0, 1, 4);
    examGrid->addWidget(cbGradeScheme, row, 0);
    examGrid->addWidget(txGradeSchemeName, row, 1, 1, 2);
    examGrid->addWidget(bSelectGradeScheme, row++, 3);
    examGrid->addWidget(bSaveExam, row, 2);
    examGrid->addWidget(bAbandon, row, 3);

    // Made without a parent: addLayout() below hands it to the enclosing layout, which then owns
    // it. The same goes for left, right, body and closing.
    auto* actions = new QHBoxLayout;
    for (QPushButton* b : {bNew, bEdit, bDelete})
        actions->addWidget(b);
    auto* left = new QVBoxLayout;
    left->addWidget(lblAvailable);
    left->addWidget(olExams);
    left->addLayout(actions);
    left->addWidget(lblHint);
    auto* right = new QVBoxLayout;
    right->addWidget(pnlSheet);
    right->addWidget(pnlExam);
    // Takes up the spare height below the panels, so they stay at the top whether one or both are
    // visible.
    right->addStretch();
    auto* body = new QHBoxLayout;
    body->addLayout(left, 1);
    body->addLayout(right, 1);
    auto* closing = new QHBoxLayout;
    closing->addStretch();
    for (QPushButton* b : {bOK, bCancel, bHelp})
        closing->addWidget(b);
    // Passing the dialog installs this as its top-level layout. Only now are the nested layouts
    // attached to a window and able to place their widgets.
    auto* column = new QVBoxLayout(this);
    column->addLayout(body);
    column->addLayout(closing);
}

} // namespace km
