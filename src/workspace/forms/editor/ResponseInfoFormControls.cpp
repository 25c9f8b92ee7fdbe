// The controls of the candidate response editor: the top panel with number,
// name and scores, the tabs and pages, the user-field editors, the buttons
// and the pop-up menu.
#include "workspace/forms/editor/ResponseInfoForm.h"

#include "foundation/forms/CharGrid.h"
#include "foundation/forms/FormParts.h"
#include "foundation/forms/QtServices.h"
#include "model/exam/PaperInfo.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace km {

namespace {

QLineEdit* readOnlyBox(QWidget* parent, const char* name)
{
    auto* box = named(new QLineEdit(parent), name);
    box->setReadOnly(true);
    box->setFixedWidth(80);
    return box;
}

// Digits only; a number above `maximum` (when there is one) empties the edit.
void makeNumeric(QLineEdit* edit, int maximum)
{
    // The edit owns the validator as its parent, so both go together. The pattern also accepts an
    // empty text, which lets the operator blank the field, while signs, spaces and decimal points
    // cannot be typed.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    // textEdited comes from typing and not from setText, so a value loaded by the program is shown
    // even when it is above the maximum. With maximum 50, typing 5 and then 1 makes 51 and empties
    // the edit. With maximum 0 there is no upper limit, and just a number too long for 64 bits is
    // cleared.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, maximum](const QString& text) {
        bool number = false;
        const qlonglong value = text.toLongLong(&number);
        if (!text.isEmpty() && (!number || (maximum > 0 && value > maximum)))
            edit->clear();
    });
}

// The program's dates are dd/mm/yyyy whatever the locale.
constexpr int kDateLength = 10;

} // namespace

// Builds the window from top to bottom, and the order counts: createUserFields needs gbAdditional
// to exist, and createMenu connects to sgResponses and later reads navButtons, so it has to run
// after this method. Widgets get their parent on creation, which makes Qt delete them with the
// form.
void TfrmResponseInfo::createControls()
{
    const auto& sheet = m_model.setup().sheet;
    auto* layout = new QVBoxLayout(this);

    pnlTop = named(new QWidget(this), "pnlTop");
    auto* top = new QGridLayout(pnlTop);
    top->setContentsMargins(0, 0, 0, 0);
    lblCandNo = named(new QLabel(toQString(m_settings.CandNoLabel), pnlTop), "lblCandNo");
    txCandNo = named(new QLineEdit(pnlTop), "txCandNo");
    txCandNo->setReadOnly(true);
    lblCandName = named(new QLabel(toQString(m_settings.CandNameLabel), pnlTop), "lblCandName");
    txCandName = named(new QLineEdit(pnlTop), "txCandName");
    lblCandNo->setBuddy(txCandNo);
    lblCandName->setBuddy(txCandName);
    // An empty name label in the settings takes the name off the form. The edit is still created,
    // so showError and focusMoved can use txCandName without testing for null.
    const bool nameShown = !m_settings.CandNameLabel.empty();
    lblCandName->setVisible(nameShown);
    txCandName->setVisible(nameShown);
    lblAdditional = named(new QLabel(tr("&Additional Name"), pnlTop), "lblAdditional");
    cbxAdditional = named(new QComboBox(pnlTop), "cbxAdditional");
    lblAdditional->setBuddy(cbxAdditional);
    // The additional name row starts hidden; createUserFields shows it when it finds a lookup
    // marked for the name panel.
    lblAdditional->hide();
    cbxAdditional->hide();
    top->addWidget(lblCandNo, 0, 0);
    top->addWidget(txCandNo, 0, 1);
    top->addWidget(lblCandName, 1, 0);
    top->addWidget(txCandName, 1, 1);
    top->addWidget(lblAdditional, 2, 0);
    top->addWidget(cbxAdditional, 2, 1);

    pnlScores = named(new QWidget(pnlTop), "pnlScores");
    auto* scores = new QGridLayout(pnlScores);
    scores->setContentsMargins(0, 0, 0, 0);
    lblPaperScore = named(new QLabel(tr("Score"), pnlScores), "lblPaperScore");
    txPaperScore = readOnlyBox(pnlScores, "txPaperScore");
    lblTotalScore = named(new QLabel(tr("Total Score"), pnlScores), "lblTotalScore");
    txTotalScore = readOnlyBox(pnlScores, "txTotalScore");
    lblSAScore = named(new QLabel(tr("CM %"), pnlScores), "lblSAScore");
    txSAScore = readOnlyBox(pnlScores, "txSAScore");
    scores->addWidget(lblPaperScore, 0, 0);
    scores->addWidget(txPaperScore, 0, 1);
    scores->addWidget(lblTotalScore, 1, 0);
    scores->addWidget(txTotalScore, 1, 1);
    scores->addWidget(lblSAScore, 2, 0);
    scores->addWidget(txSAScore, 2, 1);
    // The scores span all three rows of the third column, beside number, name and additional name.
    // The stretch on column 1 gives spare width to the edits and keeps the scores at the right
    // edge.
    top->addWidget(pnlScores, 0, 2, 3, 1, Qt::AlignTop | Qt::AlignRight);
    top->setColumnStretch(1, 1);
    layout->addWidget(pnlTop);

    pcCandidateData = named(new QTabBar(this), "pcCandidateData");
    pcCandidateData->setExpanding(false);
    // Tabs are added in the model's order because later code works by tab index: showError takes
    // the last index of m_tabPapers as the tab that holds the user fields.
    m_tabPapers = m_model.tabPapers();
    for (const auto& text : m_model.tabTexts())
        pcCandidateData->addTab(toQString(text));
    layout->addWidget(pcCandidateData);

    // The tab bar and the stack are separate widgets, so changing the tab does not by itself
    // change the page. The stack has two pages: one grid that the papers share and is refilled for
    // the paper shown, and one page for the additional data.
    nbPages = named(new QStackedWidget(this), "nbPages");
    gbResponses = named(new QGroupBox(tr("Responses"), nbPages), "gbResponses");
    auto* responses = new QVBoxLayout(gbResponses);
    auto* line = new QHBoxLayout;
    line->addWidget(named(new QLabel(tr("Question :"), gbResponses), "lblQuestion"));
    lblQuestionNo = named(new QLabel(gbResponses), "lblQuestionNo");
    lblPart = named(new QLabel(gbResponses), "lblPart");
    lblPartLetter = named(new QLabel(gbResponses), "lblPartLetter");
    lblResponse = named(new QLabel(tr("Response"), gbResponses), "lblResponse");
    lblResponseNo = named(new QLabel(gbResponses), "lblResponseNo");
    for (auto* label : {lblQuestionNo, lblPart, lblPartLetter, lblResponse, lblResponseNo})
        line->addWidget(label);
    line->addStretch();
    responses->addLayout(line);
    sgResponses = named(new TCharGrid(gbResponses), "sgResponses");
    sgResponses->setCharsPerCell(1);
    sgResponses->setSelectionMode(QAbstractItemView::SingleSelection);
    sgResponses->horizontalHeader()->setDefaultSectionSize(22);
    // Fixed sections keep the operator from dragging the cells to other sizes; the columns stay 22
    // pixels wide and the rows 20 high.
    sgResponses->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    sgResponses->verticalHeader()->setDefaultSectionSize(20);
    sgResponses->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    sgResponses->verticalHeader()->setFixedWidth(32);
    responses->addWidget(sgResponses);
    nbPages->addWidget(gbResponses);

    gbAdditional = named(new QGroupBox(tr("Additional Data"), nbPages), "gbAdditional");
    // The group box must exist by now, as the call installs a layout in it and fills it with the
    // editors.
    createUserFields();
    nbPages->addWidget(gbAdditional);
    layout->addWidget(nbPages, 1);

    pnlErrors = named(new QLabel(this), "pnlErrors");
    layout->addWidget(pnlErrors);

    auto* bottom = new QHBoxLayout;
    btnNextError = named(new QPushButton(tr("Next Error"), this), "btnNextError");
    bottom->addWidget(btnNextError);
    pnlNav = named(new QWidget(this), "pnlNav");
    auto* nav = new QHBoxLayout(pnlNav);
    nav->setContentsMargins(0, 0, 0, 0);
    // The three arrays run in parallel, indexed by tag - 1. The tag is also the move that
    // bNavClick passes to the cursor, so tag 3 is bNext with the text ">" and the hint "Next".
    // Reordering one array alone would give a button the wrong action.
    const char* const navNames[] = {"bFirst", "bPrevious", "bNext", "bLast"};
    const QString navTexts[] = {tr("|<"), tr("<"), tr(">"), tr(">|")};
    const QString navHints[] = {tr("First"), tr("Previous"), tr("Next"), tr("Last")};
    for (int tag = 1; tag <= 4; ++tag) {
        auto* button = named(new QPushButton(navTexts[tag - 1], pnlNav), navNames[tag - 1]);
        button->setToolTip(navHints[tag - 1]);
        // The buttons stay disabled until there is a position to move from. The pop-up menu copies
        // this state for its own Find items.
        button->setEnabled(false);
        // In a dialog a push button is auto-default unless told otherwise, and would take the
        // Enter key while it has the focus. Turning that off leaves Enter to OK.
        button->setAutoDefault(false);
        nav->addWidget(button);
        // Pushed in tag order, since the pop-up menu looks a button up as navButtons[tag - 1].
        navButtons.push_back(button);
        // The tag is captured by value; a reference to the loop variable would be dangling by the
        // time of the click.
        connect(button, &QPushButton::clicked, this, [this, tag] { guarded([this, tag] { bNavClick(tag); }); });
    }
    bottom->addWidget(pnlNav);
    bottom->addStretch();
    btnOk = named(new QPushButton(tr("&OK"), this), "btnOk");
    btnOk->setDefault(true);
    btnCancel = named(new QPushButton(tr("&Cancel"), this), "btnCancel");
    btnHelp = named(new QPushButton(tr("Help"), this), "btnHelp");
    for (auto* button : {btnNextError, btnCancel, btnHelp})
        button->setAutoDefault(false);
    bottom->addWidget(btnOk);
    bottom->addWidget(btnCancel);
    bottom->addWidget(btnHelp);
    layout->addLayout(bottom);

    connect(btnNextError, &QPushButton::clicked, this, [this] { guarded([this] { btnNextErrorClick(); }); });
    connect(btnOk, &QPushButton::clicked, this, [this] { guarded([this] { btnOkClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { guarded([this] { btnCancelClick(); }); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { ShowFormHelp(*this); });
    (void)sheet;
}

// Creates one control per entry of m_model.userFields and places it by hand on a scrolled page,
// then sets up the additional name box. userFieldControls keeps the order of userFields: entry i
// has the tag kUserFieldTag + i + 1, which showError and focusMoved convert back to an index.
void TfrmResponseInfo::createUserFields()
{
    const auto& lookups = m_model.setup().sheet.Info.Lookups;
    auto* outer = new QVBoxLayout(gbAdditional);
    auto* scroll = named(new QScrollArea(gbAdditional), "sbAdditional");
    auto* page = new QWidget(scroll);
    // The furthest right and bottom edges reached so far, margin included; they become the size of
    // the page.
    int right = 0;
    int bottom = 0;
    for (std::size_t i = 0; i < m_model.userFields.size(); ++i) {
        const auto& editor = m_model.userFields[i];
        // The editor holds an index into the sheet's lookups, not a copy. It is not range-checked
        // here, so the model and the sheet must agree.
        const auto& lookup = lookups[editor.lookup];
        const int n = static_cast<int>(i) + 1;
        // Fields fill a column of four before the next one starts. The sixth field has n = 6: 5 /
        // 4 = 1 gives left 336, and 5 % 4 = 1 gives top 90, the second row of the second column.
        // Of the 316 pixels per column, 130 are for the label, 146 for the control and 40 for the
        // gap.
        const int left = ((n - 1) / 4) * 316 + 20;
        const int top = ((n - 1) % 4) * 50 + 40;
        QWidget* control = nullptr;
        if (editor.type == kLookupCoded) {
            auto* list = new QComboBox(page);
            // Items go in with the order of ValueTexts, so an item's index is also the index of
            // its value.
            for (const auto& value : lookup.ValueTexts)
                list->addItem(toQString(value));
            control = list;
        } else {
            auto* edit = new QLineEdit(page);
            if (editor.type == kLookupNumber) {
                edit->setMaxLength(std::max(editor.maxValue, 1));
                makeNumeric(edit, editor.maxValue);
            } else if (editor.type == kLookupDate) {
                // Just the length is limited here; the edit accepts characters that do not form a
                // date.
                edit->setMaxLength(kDateLength);
            } else if (lookup.DataLength > 0) {
                // A length of zero is left out because setMaxLength(0) would block all typing;
                // such a field keeps Qt's own limit.
                edit->setMaxLength(lookup.DataLength);
            }
            control = edit;
        }
        control->setObjectName(QStringLiteral("UserField%1").arg(n));
        control->setGeometry(left + 130, top, 146, control->sizeHint().height());
        auto* label = new QLabel(toQString(lookup.Label), page);
        label->setObjectName(QStringLiteral("lblUserField%1").arg(n));
        label->setBuddy(control);
        // The label must take its real size before it is centred on the control. With a control 24
        // high and a label 16 high, it then sits 4 pixels below the control's top.
        label->adjustSize();
        label->move(left, top + (control->height() - label->height()) / 2);
        userFieldControls.push_back(control);
        right = std::max(right, left + 130 + 146 + 20);
        bottom = std::max(bottom, top + control->height() + 20);
    }
    // The page has no layout to work out its size, and the scroll area does not resize it, so the
    // size is set by hand. Without it the scroll bars would not cover the fields. With no user
    // fields both values are 0 and the page is empty.
    page->setMinimumSize(right, bottom);
    page->resize(right, bottom);
    scroll->setWidget(page);
    outer->addWidget(scroll);

    // The lookup shown beside the name: filled when a record is loaded,
    // neither validated nor written back here.
    for (std::size_t k = 0; k < lookups.size(); ++k) {
        const auto& lookup = lookups[k];
        if (!lookup.NamePanel)
            continue;
        lblAdditional->setText(toQString(lookup.Label));
        lblAdditional->show();
        cbxAdditional->show();
        if (lookup.Type == kLookupCoded) {
            for (const auto& value : lookup.ValueTexts)
                cbxAdditional->addItem(toQString(value));
        } else {
            // This must come first: a combo box has no line edit until it is editable, and
            // lineEdit() would return null below.
            cbxAdditional->setEditable(true);
            cbxAdditional->lineEdit()->setMaxLength(lookup.Type == kLookupNumber ? std::max(lookup.MaxValue, 1)
                                                    : lookup.Type == kLookupDate ? kDateLength
                                                                                 : std::max(lookup.DataLength, 1));
            if (lookup.Type == kLookupNumber)
                makeNumeric(cbxAdditional->lineEdit(), lookup.MaxValue);
        }
        // The form has room for one such lookup, so the first one marked is taken and later ones
        // are ignored.
        break;
    }
}

// Builds the pop-up menu once; its items call the same methods as the buttons, and their enabled
// state is brought up to date each time the menu opens. createControls must have run before.
void TfrmResponseInfo::createMenu()
{
    mnuCandidate = named(new QMenu(this), "mnuCandidate");
    auto* find = named(mnuCandidate->addMenu(tr("&Find")), "mnuFind");
    const char* const names[] = {"mnuFindFirst", "mnuFindPrevious", "mnuFindNext", "mnuFindLast"};
    const QString texts[] = {tr("&First"), tr("&Previous"), tr("&Next"), tr("&Last")};
    // These four must be the first actions of the Find menu, in tag order, because the popup code
    // reaches them by position.
    for (int tag = 1; tag <= 4; ++tag) {
        auto* item = named(find->addAction(texts[tag - 1]), names[tag - 1]);
        connect(item, &QAction::triggered, this, [this, tag] { guarded([this, tag] { bNavClick(tag); }); });
    }
    named(find->addAction(tr("Na&me")), "mnuFindName");
    named(find->addAction(tr("&Number")), "mnuFindNumber");
    mnuFindError = named(find->addAction(tr("&Error")), "mnuFindError");
    connect(mnuFindError, &QAction::triggered, this, [this] { guarded([this] { btnNextErrorClick(); }); });

    mnuDelete = named(mnuCandidate->addAction(tr("&Delete Candidate Record")), "mnuDelete");
    mnuDelete->setShortcut(QKeySequence(tr("Ctrl+Del")));
    // Adding the action to the form as well makes the shortcut work while the menu is closed. The
    // key bypasses the update done on opening the menu, which is why deleteRecord calls
    // updateMenuStates itself before it tests the action.
    addAction(mnuDelete);
    connect(mnuDelete, &QAction::triggered, this, [this] { guarded([this] { deleteRecord(); }); });
    mnuClearPaper = named(mnuCandidate->addAction(tr("Clear Responses on this &Paper")), "mnuClearPaper");
    // With a single paper this item would clear the same responses as Clear All, so it is hidden.
    mnuClearPaper->setVisible(m_model.paperCount() > 1);
    connect(mnuClearPaper, &QAction::triggered, this, [this] { guarded([this] { clearResponses(false); }); });
    mnuClearAll = named(mnuCandidate->addAction(tr("Clear &All Responses")), "mnuClearAll");
    connect(mnuClearAll, &QAction::triggered, this, [this] { guarded([this] { clearResponses(true); }); });

    setContextMenuPolicy(Qt::CustomContextMenu);
    sgResponses->setContextMenuPolicy(Qt::CustomContextMenu);
    // Find items follow the navigation buttons, but are enabled just in edit mode and outside
    // view-only, the same conditions bNavClick tests. At the first record, for instance, a
    // disabled bPrevious also disables its menu item.
    const auto popup = [this, find](QWidget* from, const QPoint& at) {
        const bool navigable = m_model.mode() == EditorMode::Edit && !m_model.viewOnly;
        for (int tag = 1; tag <= 4; ++tag)
            find->actions().at(tag - 1)->setEnabled(navigable
                                                    && navButtons[static_cast<std::size_t>(tag - 1)]->isEnabled());
        updateMenuStates();
        mnuCandidate->popup(from->mapToGlobal(at));
    };
    connect(this, &QWidget::customContextMenuRequested, this, [this, popup](const QPoint& at) { popup(this, at); });
    // A scroll area reports the position relative to its viewport, so the viewport does the
    // mapping. Mapping from the grid itself would shift the menu by the size of the headers.
    connect(sgResponses, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& at) { popup(sgResponses->viewport(), at); });
}

} // namespace km
