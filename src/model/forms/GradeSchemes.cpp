// The grade scheme library window: browsing the schemes or editing one.
#include "model/forms/GradeSchemes.h"

#include "foundation/services/Clock.h"
#include "foundation/services/MessageService.h"
#include "foundation/forms/CommandGuard.h"
#include "foundation/forms/QtServices.h"
#include "model/forms/GradeSchemeEditor.h"
#include "model/settings/KMGlob.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace km {
// The library gets a function that makes new ids from the clock and asks `taken` whether an id is
// in use. It holds the clock by reference, as the window does the message service, so both must
// outlive the window.
TfrmGradeSchemes::TfrmGradeSchemes(const std::filesystem::path& databaseFolder, MessageService& messages,
                                   const Clock& clock, GradeSchemeUsers* users, QWidget* parent)
    : TfrmBase("TfrmGradeSchemes", parent), m_messages(messages),
      m_library(databaseFolder, messages,
                [&clock](const std::function<bool(std::int32_t)>& taken) { return NewTimeBasedId(clock, taken); },
                users)
{
    setObjectName("frmGradeSchemes");
    setWindowTitle("Grade Scheme Selection");
    // With CustomizeWindowHint only the hints named here apply, so the title bar comes without a
    // close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    dgSchemes = new QTableWidget(0, 1, this);
    dgSchemes->setObjectName("dgSchemes");
    dgSchemes->setHorizontalHeaderLabels({"GSNAME"});
    dgSchemes->horizontalHeader()->setStretchLastSection(true);
    dgSchemes->verticalHeader()->hide();
    dgSchemes->setSelectionBehavior(QAbstractItemView::SelectRows);
    dgSchemes->setSelectionMode(QAbstractItemView::SingleSelection);
    dgSchemes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dgSchemes->setMinimumWidth(dgSchemes->fontMetrics().averageCharWidth() * 35);
    auto* listLabel = new QLabel("&Available Schemes", this);
    listLabel->setBuddy(dgSchemes);

    plnActions = makeButtonPanel(this, "plnActions",
                                 {{&btnDelete, "btnDelete", "&Delete"},
                                  {&btnEdit, "btnEdit", "&Edit"},
                                  {&btnNew, "btnNew", "&New"}},
                                 false);

    pnlEditor = new GradeSchemeEditor(this);
    // A shortcut works only while its button is enabled. During an edit Escape therefore presses
    // Abandon, and while browsing it goes on to reject(), which does nothing then.
    pnlEditor->btnAbandon->setShortcut(QKeySequence(Qt::Key_Escape));

    pnlFormButtons = makeButtonPanel(this, "pnlFormButtons",
                                     {{&btnOK, "btnOK", "&OK"},
                                      {&btnCancel, "btnCancel", "&Cancel"},
                                      {&btnHelp, "btnHelp", "Help"}},
                                     true);

    auto* left = new QVBoxLayout;
    left->addWidget(listLabel);
    left->addWidget(dgSchemes, 1);
    left->addWidget(plnActions);
    auto* top = new QHBoxLayout;
    top->addLayout(left);
    top->addWidget(pnlEditor, 1);
    auto* column = new QVBoxLayout(this);
    column->addLayout(top, 1);
    column->addWidget(pnlFormButtons);

    // Follows the keyboard as well as the mouse. fillList() blocks this signal and calls
    // rowChanged() itself.
    connect(dgSchemes, &QTableWidget::currentCellChanged, this, [this] { run([this] { rowChanged(); }); });
    connect(btnNew, &QPushButton::clicked, this, [this] { run([this] { btnNewClick(); }); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { run([this] { btnEditClick(); }); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { run([this] { btnDeleteClick(); }); });
    connect(pnlEditor->btnSave, &QPushButton::clicked, this, [this] { run([this] { btnSaveClick(); }); });
    connect(pnlEditor->btnAbandon, &QPushButton::clicked, this, [this] { run([this] { btnAbandonClick(); }); });
    connect(btnOK, &QPushButton::clicked, this, [this] { run([this] { btnOKClick(); }); });
    // m_mayClose has to be set first, otherwise done() returns without closing.
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        m_mayClose = true;
        done(mrCancel);
    });
    connect(btnHelp, &QPushButton::clicked, this, [this] { ShowFormHelp(*this); });

    pnlEditor->setEnabled(false);
}

TfrmGradeSchemes::~TfrmGradeSchemes() = default;

void TfrmGradeSchemes::run(const std::function<void()>& command)
{
    runGuarded(m_messages, command);
}

void TfrmGradeSchemes::showEvent(QShowEvent* event)
{
    TfrmBase::showEvent(event);
    // The table is opened when the window is shown and closed when it
    // closes; the window's own message boxes leave an edit in progress alone.
    if (!event->spontaneous() && !m_library.isOpen())
        run([this] { openTable(); });
}

// The library must be open before its entries can be read. Editing is switched off before the list
// is filled, so that a draft left over cannot affect the buttons.
void TfrmGradeSchemes::openTable()
{
    m_library.open();
    setEditing(false);
    fillList(std::nullopt);
}

// Reads the entries again and selects the one whose record number is `current`, or the first if it
// is absent or not found. With records 4, 9 and 2 and a current of 9, row 1 is selected; with no
// entries the row is -1, which means no selection. Row i of the table always shows m_entries[i],
// and currentRecord() relies on that.
void TfrmGradeSchemes::fillList(std::optional<std::uint32_t> current)
{
    m_entries = m_library.entries();
    int row = m_entries.empty() ? -1 : 0;
    {
        // Changing the row count or the current cell would emit currentCellChanged, and
        // rowChanged() would then run on a half-filled table.
        const QSignalBlocker quiet(dgSchemes);
        dgSchemes->setRowCount(static_cast<int>(m_entries.size()));
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            dgSchemes->setItem(static_cast<int>(i), 0, new QTableWidgetItem(toQString(m_entries[i].Name)));
            if (current && m_entries[i].RecordNo == *current)
                row = static_cast<int>(i);
        }
        dgSchemes->setCurrentCell(row, 0);
    }
    // Called by hand because the signal was blocked. It is needed even if the row number is the
    // same as before, since another scheme may now stand there.
    rowChanged();
}

std::optional<std::uint32_t> TfrmGradeSchemes::currentRecord() const
{
    const int row = dgSchemes->currentRow();
    if (row < 0 || row >= static_cast<int>(m_entries.size()))
        return std::nullopt;
    return m_entries[static_cast<std::size_t>(row)].RecordNo;
}

// Reads the scheme from the library each time rather than from the list, so the editor shows what
// is stored. This overwrites anything typed, so the list is disabled during an edit.
void TfrmGradeSchemes::rowChanged()
{
    if (const auto record = currentRecord())
        pnlEditor->showScheme(m_library.scheme(*record));
    else
        pnlEditor->clearScheme();
    pnlEditor->goToFirstCell();
    UpdateButtons();
}

void TfrmGradeSchemes::UpdateButtons()
{
    const auto record = currentRecord();
    const bool browsing = !editing();
    btnEdit->setEnabled(browsing && record.has_value());
    btnDelete->setEnabled(browsing && record.has_value());
    btnNew->setEnabled(browsing);
    const int row = dgSchemes->currentRow();
    // `record` is tested before the index is used: with no selection the row is -1, which would
    // become a huge index after the cast. A scheme with id 0 can be edited or deleted but not
    // chosen.
    btnOK->setEnabled(browsing && record && m_entries[static_cast<std::size_t>(row)].SchemeId != 0);
}

// To switch editing on, the caller sets m_draft first, because editing() and UpdateButtons() look
// only at the draft. Switching off drops the draft here. The list, the action buttons and Cancel
// are the reverse of the editor, so an edit ends only through Save or Abandon.
void TfrmGradeSchemes::setEditing(bool on)
{
    if (!on)
        m_draft.reset();
    pnlEditor->setEnabled(on);
    pnlEditor->pnlEditButtons->setEnabled(on);
    plnActions->setEnabled(!on);
    dgSchemes->setEnabled(!on);
    btnCancel->setEnabled(!on);
    UpdateButtons();
}

void TfrmGradeSchemes::btnNewClick()
{
    // The draft is obtained before the screen changes, so the window is still browsing if the
    // library cannot supply one.
    m_draft = m_library.beginNew();
    pnlEditor->clearScheme();
    setEditing(true);
    pnlEditor->edSchemeName->setFocus();
}

void TfrmGradeSchemes::btnEditClick()
{
    const auto record = currentRecord();
    if (!record)
        return;
    m_draft = m_library.beginEdit(*record);
    // Shows the draft's fields, not the ones already on the screen, so what is edited is what
    // beginEdit() returned.
    pnlEditor->showScheme(m_draft->Name, m_draft->Selector, m_draft->ExpressionType, m_draft->Grades,
                          m_draft->Values);
    setEditing(true);
    pnlEditor->edSchemeName->setFocus();
}

void TfrmGradeSchemes::btnSaveClick()
{
    if (!m_draft)
        return;
    // Works on a copy, so a refused save leaves m_draft as it was and the operator can correct the
    // entry and try again. Whatever the editor does not show is carried over from the draft.
    GradeSchemeDraft draft = *m_draft;
    draft.Name = pnlEditor->name();
    draft.Selector = pnlEditor->selector();
    draft.ExpressionType = pnlEditor->expressionType();
    draft.Grades = pnlEditor->grades();
    draft.Values = pnlEditor->values();
    const auto saved = m_library.save(draft);
    if (!saved)
        return; // the check was shown; the edit stays open
    // Editing ends before the list is rebuilt, so that UpdateButtons() sees a browsing window. The
    // saved record is then found by its number, wherever it now stands in the list.
    setEditing(false);
    fillList(saved);
}

void TfrmGradeSchemes::btnAbandonClick()
{
    setEditing(false);
    // The current row has not changed, so no signal comes. This call puts the stored scheme back
    // over the typed text.
    rowChanged();
}

void TfrmGradeSchemes::btnDeleteClick()
{
    const auto record = currentRecord();
    // If the library does not remove the record, the list and its selection stay as they are.
    // After a removal the first row is selected.
    if (record && m_library.remove(*record))
        fillList(std::nullopt);
}

void TfrmGradeSchemes::btnOKClick()
{
    const auto record = currentRecord();
    if (!record || editing())
        return;
    // Copied before done() runs, because done() closes the library.
    ChosenScheme = m_library.scheme(*record);
    m_mayClose = true;
    done(mrOk);
}

// QDialog calls this for Escape and also for a request to close the window, so neither can end the
// dialog.
void TfrmGradeSchemes::reject()
{
    // Escape abandons an edit; the window closes through OK or Cancel only.
    if (editing())
        run([this] { btnAbandonClick(); });
}

void TfrmGradeSchemes::done(int result)
{
    // Only Cancel and a completed OK set the flag. Any other call to done() leaves the window and
    // the library open.
    if (!m_mayClose)
        return;
    m_draft.reset();
    m_library.close();
    TfrmBase::done(result);
}

std::optional<TGradeScheme> ChooseGradeScheme(QWidget* parent, const std::filesystem::path& databaseFolder,
                                              MessageService& messages, const Clock& clock, GradeSchemeUsers* users)
{
    // Each call builds a new window, which opens the table when shown and closes it in done(). The
    // chosen scheme is returned by value, so it outlives the window.
    TfrmGradeSchemes library(databaseFolder, messages, clock, users, parent);
    if (library.exec() != mrOk)
        return std::nullopt;
    return library.ChosenScheme;
}

} // namespace km
