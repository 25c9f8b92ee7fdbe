// The response window's Edit menu.
#include "workspace/forms/response/ResponseCommands.h"

#include "workspace/editor/CandidateRange.h"
#include "model/resfile/ResponseDocument.h"
#include "workspace/forms/response/ResponseWindow.h"

#include <QMenu>

namespace km {

// The object names given here are keys: UpdateCommandStates looks the actions up by them to enable
// or disable them, so a renamed action would no longer follow the file's state.
EditCommands::EditCommands(TMdiForm& window)
    : ResponseMenu(window, "mnuEdit", tr("&Edit"), tr("Edit current file"))
{
    auto& w = m_window;
    command("mnuSelectOne", tr("&Select"), tr("MArk the current record as selected"), {},
            [&w] { w.setSelected(true); });
    command("mnuDeselectOne", tr("&Deselect"), tr("Deselect the current record"), {},
            [&w] { w.setSelected(false); });
    command("mnuSelectAll", tr("Select &All"), tr("Select all records in the file"), QKeySequence(tr("Ctrl+A")),
            [&w] { w.setAllSelected(true); });
    command("mnuDeselectAll", tr("Deselect A&ll"), tr("Deselect all the records in the file"),
            QKeySequence(tr("Ctrl+Shift+A")), [&w] { w.DeselectAll(); });
    m_menu->addSeparator();
    // The candidate editor's cursor also finds this action by name and triggers it, so a deletion
    // made there takes the same path as one made from the menu.
    command("mnuDeleteCand", tr("&Delete"), tr("Delete the current record"), QKeySequence(tr("Ctrl+Del")),
            [this] { deleteCandidates(); });
    m_menu->addSeparator();
    command("mnuEditScores", tr("&Correct Answers and Scores"), tr("Edit the scoring information"),
            QKeySequence(Qt::Key_F5), [&w] { w.editScores(); });
    command("mnuEditExamTitles", tr("E&xam Definition"), {}, QKeySequence(Qt::Key_F6),
            [&w] { w.editExamDefinition(); });
    command("miVersions", tr("Exam Versions"), {}, QKeySequence(Qt::Key_F7), [&w] { w.editVersions(); });
    command("mnuEditGradeScheme", tr("Exam &Grade Schemes"), tr("Edit the grade schemes for this response file"),
            QKeySequence(Qt::Key_F8), [&w] { w.editGradeSchemes(); });
    m_menu->addSeparator();
    command("mnuEditResponses", tr("&Responses"), tr("Edit the candidate responses"), QKeySequence(Qt::Key_Return),
            [&w] { w.editResponses(); });
}

// "Delete": the grid, the counts and the commands follow the table however
// the deletion ends.
void EditCommands::deleteCandidates()
{
    // A copy of the count, taken first: it is how the end of the method can tell whether anything
    // was deleted.
    const auto before = m_window.document().RecordCount;
    try {
        DeleteSelected(m_window.document(), m_window.m_messages);
    } catch (...) {
        // The grid is brought in line with the table before the error goes on, so it does not keep
        // showing rows that are gone.
        m_window.candidatesChanged();
        throw;
    }
    m_window.candidatesChanged();
    // Going from 120 records to 118 marks the file as modified; still having 120, as when nothing
    // was deleted, does not.
    if (m_window.document().RecordCount != before)
        m_window.MarkModified();
}

} // namespace km
