// The candidate response editor's decisions: Next Error and the error line,
// OK, Cancel, the navigation, clearing and deleting. The rules are the
// editor model's; this file only asks them and shows the outcome.
#include "workspace/forms/editor/ResponseInfoForm.h"

#include "foundation/controls/Tools.h"
#include "foundation/forms/CharGrid.h"
#include "foundation/forms/QtServices.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "workspace/editor/ResponseInfoCheck.h"
#include "workspace/editor/ResponseInfoSave.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace km {

// --- errors ----------------------------------------------------------------

void TfrmResponseInfo::setErrorLine(const QString& text, bool error)
{
    pnlErrors->setText(text);
    QPalette colours = pnlErrors->palette();
    colours.setColor(QPalette::WindowText, error ? QColor(Qt::red) : palette().color(QPalette::WindowText));
    pnlErrors->setPalette(colours);
}

void TfrmResponseInfo::btnNextErrorClick()
{
    readControls();
    ErrorCursor cursor;
    cursor.lastTag = m_lastTag;
    cursor.tab = m_model.currentPaper() - 1;
    cursor.row = sgResponses->currentRow() + 1;
    cursor.column = sgResponses->currentColumn() + 1;
    if (paperOfTab(m_shownTab) == 0)
        cursor.row = cursor.column = 0;
    const auto found = NextError(m_model, cursor);
    showUserFields();
    fillGrid();
    if (!found) {
        btnNextError->setEnabled(false);
        mnuFindError->setEnabled(false);
        setErrorLine(toQString(NoErrorLine(m_model)), false);
        return;
    }
    showError(m_model.errors[*found]);
}

void TfrmResponseInfo::showError(const TError& error)
{
    m_lastTag = error.control;
    if (error.control == kGridTag) {
        const int tab = tabOfPaper(error.tabOrStart + 1);
        if (tab != m_shownTab)
            tabChanged(tab);
        sgResponses->setCurrentCell(error.row - 1, error.columnOrLength - 1);
        sgResponses->setFocus();
    } else if (error.control == kNameTag) {
        txCandName->setFocus();
        txCandName->setSelection(std::max(error.tabOrStart, 0), error.columnOrLength);
    } else {
        const auto n = static_cast<std::size_t>(error.control - kUserFieldTag);
        const int tab = static_cast<int>(m_tabPapers.size()) - 1;
        if (tab != m_shownTab)
            tabChanged(tab);
        if (n >= 1 && n <= userFieldControls.size()) {
            auto* control = userFieldControls[n - 1];
            control->setFocus();
            if (auto* edit = qobject_cast<QLineEdit*>(control))
                edit->setSelection(std::max(error.tabOrStart, 0), error.columnOrLength);
        }
    }
    setErrorLine(toQString(error.message), true);
}

void TfrmResponseInfo::controlEntered(int tag)
{
    m_lastTag = tag;
    btnNextError->setEnabled(true);
    mnuFindError->setEnabled(true);
    setErrorLine({}, false);
}

void TfrmResponseInfo::focusMoved(QWidget* from, QWidget* to)
{
    // Entering a control from another control of the form is the operator's
    // move: focus given with the window (showing it, activating it) is not,
    // and neither is the grid's own cell editor coming and going.
    if (!from || !to || !isAncestorOf(from) || from == to)
        return;
    const auto within = [](QWidget* control, QWidget* widget) {
        return widget == control || control->isAncestorOf(widget);
    };
    if (within(sgResponses, to) && !within(sgResponses, from)) {
        controlEntered(kGridTag);
    } else if (to == txCandName) {
        controlEntered(kNameTag);
    } else {
        for (std::size_t i = 0; i < userFieldControls.size(); ++i)
            if (within(userFieldControls[i], to))
                m_lastTag = kUserFieldTag + static_cast<int>(i) + 1;
    }
}

// --- decisions ---------------------------------------------------------------

bool TfrmResponseInfo::saveRecord()
{
    if (m_services.save)
        return m_services.save();
    return SaveRecord(m_model, m_services.store,
                      {m_services.messages, m_services.batchNumber, m_services.recordCount, m_services.ignoreErrors,
                       m_services.refreshStatus})
           == 1;
}

void TfrmResponseInfo::closeWith(int result)
{
    done(result);
}

void TfrmResponseInfo::btnOkClick()
{
    if (m_model.viewOnly)
        return;
    readControls();
    const int errors = CheckRecord(m_model);
    fillGrid();
    switch (DecideOk(m_model, m_services.messages, errors, m_model.setup().sheet.ValidateCandName)) {
    case OkOutcome::Save:
        // A record that was not saved (no responses and No, a failed post)
        // keeps the form open: closing with OK would report it accepted.
        if (saveRecord())
            closeWith(mrOk);
        else
            fillGrid();
        return;
    case OkOutcome::Reject:
        if (m_services.nextCandNo && GivesBackCandidateNumber(m_model, m_services.numberAssigned))
            --*m_services.nextCandNo;
        closeWith(mrCancel);
        return;
    case OkOutcome::Stay:
        return;
    }
}

void TfrmResponseInfo::btnCancelClick()
{
    if (m_model.viewOnly) {
        closeWith(mrCancel);
        return;
    }
    readControls();
    // A sheet read by a run was never loaded from the table, so nothing was
    // taken to compare it with: it is new, and rejecting it is asked.
    const bool unloaded = m_model.mode() == EditorMode::Acceptance && !m_model.snapshot;
    const bool changed =
        unloaded || WriteRecord(m_model, m_services.store, WriteMode::Compare, {m_services.messages, {}});
    fillGrid();
    if (DecideCancel(m_model, m_services.messages, changed))
        closeWith(mrCancel);
}

void TfrmResponseInfo::reject()
{
    btnCancelClick();
}

bool TfrmResponseInfo::navigationDecision()
{
    // Moving on from a record nobody changed writes nothing: a save would
    // still rewrite its blank responses as missing marks.
    if (!WriteRecord(m_model, m_services.store, WriteMode::Compare, {m_services.messages, {}}))
        return true;
    const int errors = CheckRecord(m_model);
    fillGrid();
    const MessageButtons buttons{MessageButton::Yes, MessageButton::No, MessageButton::Cancel, MessageButton::Help};
    int answer = mrYes;
    if (errors > 0)
        answer = m_services.messages.show(MessageType::Confirmation,
                                          "The record still has some errors.\r\nSave anyway?", buttons,
                                          kNoHelpContext);
    if (answer == mrYes && m_model.setup().sheet.ValidateCandName && TrimStr(m_model.candName) != m_model.loadedName)
        answer = m_services.messages.show(MessageType::Confirmation,
                                          "The " + m_settings.CandNameLabel + " is invalid.\r\nSave anyway?",
                                          buttons, kNoHelpContext);
    if (answer == mrCancel)
        return false;
    if (answer == mrYes)
        return saveRecord();
    return true;
}

void TfrmResponseInfo::bNavClick(int tag)
{
    if (m_model.mode() != EditorMode::Edit || m_model.viewOnly || !m_services.cursor)
        return;
    readControls();
    if (!navigationDecision())
        return;
    m_services.cursor->move(tag);
    LoadRecord();
    updateNavButtons();
}

void TfrmResponseInfo::clearResponses(bool all)
{
    if (!(all ? ConfirmClearAll : ConfirmClearPaper)(m_model, m_services.messages))
        return;
    if (all)
        m_model.clearAll();
    else
        m_model.clearPaper();
    updateScores();
    fillGrid();
}

void TfrmResponseInfo::deleteRecord()
{
    updateMenuStates();
    if (!mnuDelete->isEnabled())
        return;
    if (!m_services.cursor->deleteCurrent()) {
        closeWith(mrCancel);
        return;
    }
    LoadRecord();
    updateNavButtons();
}

} // namespace km
