// The response window's Data menu.
#include "workspace/forms/response/ResponseCommands.h"

#include "capture/forms/ComConfig.h"
#include "capture/forms/OMRConfig.h"
#include "foundation/services/MessageService.h"
#include "foundation/services/Progress.h"
#include "foundation/forms/QtServices.h"
#include "model/resfile/ResponseDocument.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "workspace/editor/CandidateRange.h"
#include "workspace/forms/response/CandidateRangeDialog.h"
#include "workspace/forms/response/ResponseWindow.h"

#include <QAction>
#include <QMenu>

namespace km {

// The lambdas run long after this constructor has returned. Capturing `w` by reference is still
// valid, because it binds to the window itself, which is the QObject parent of this menu and so
// outlives it.
DataCommands::DataCommands(TMdiForm& window)
    : ResponseMenu(window, "mnuData", tr("&Data"), tr("Capture/Import data"))
{
    auto& w = m_window;
    command("mnuScanNewForms", tr("Read &Candidate Sheets"), tr("Capture/Scan data"), QKeySequence(Qt::Key_F4),
            [&w] { w.scanNewForms(); });
    command("mnuImportCorrectAnswers", tr("Import Correct &Answers"), {}, QKeySequence(tr("Ctrl+Shift+I")),
            [&w] { w.ImportCorrectAnswers(); });
    command("mnuDataImportCandidates", tr("&Import Candidate List"),
            tr("Import candidate names and numbers from a file"), QKeySequence(tr("Ctrl+I")),
            [&w] { w.ImportCandidates(); });
    command("mnuSetCandidateRange", tr("Set Candidate Number &Range"), tr("Set a range of candidates"), {},
            [this] { setCandidateRange(); });
    // Kept in the menu as it always was, hidden and off: it has no command
    // of its own.
    auto* devices = w.addCommand(m_menu, "mnuConfigureDevices", tr("Configure De&vices"), {});
    devices->setEnabled(false);
    devices->setVisible(false);
    // The action is hidden through the pointer that command returns; its function stays connected,
    // and the action can still be found by its object name.
    command("mnuSelectScanner", tr("Configure &Scanner"), tr("Select Scanner Type and Change Scanner Parameters"),
            {}, [this] { selectScanner(); })
        ->setVisible(false);
    command("mnuConfigureCommunications", tr("Configure Co&mmunications"), tr("Configure communications"), {},
            [&w] {
                TfrmComConfig dialog(w.m_messages, &w);
                dialog.exec();
            })
        ->setVisible(false);
}

// "Set Candidate Number Range": the grid, the counts and the commands
// follow the table however the run ends.
void DataCommands::setCandidateRange()
{
    TfrmCandidateRange dialog(m_window.m_messages, &m_window);
    // A cancelled dialog refreshes the grid but does not mark the file as modified.
    if (dialog.exec() != mrOk) {
        m_window.candidatesChanged();
        return;
    }
    // Used when the window has no progress service. It is declared outside the try block so that
    // it lives for the whole run.
    NullProgress noProgress;
    const auto& services = m_window.m_services;
    try {
        // The dialog has already put the two numbers in order, so Start is not above End here.
        SetCandidateRange(m_window.document(), dialog.Start, dialog.End, m_window.m_settings.CandsWarning,
                          {m_window.m_messages, services.progress ? *services.progress : noProgress});
    } catch (...) {
        // The run may have changed the table before it threw, so the grid is refreshed and the
        // file marked as modified before the error goes on to the caller.
        m_window.candidatesChanged();
        m_window.MarkModified();
        throw;
    }
    m_window.candidatesChanged();
    m_window.MarkModified();
}

// "Configure Scanner": locked on the model the sheet names, if any.
void DataCommands::selectScanner()
{
    TfrmOMRConfig dialog(m_window.m_messages, &m_window);
    // A reference into the document's sheet definition, which stays in place while the modal
    // dialog is open.
    const auto& model = m_window.document().SheetDef->Scanner;
    dialog.SetEditable(model.empty());
    if (!model.empty())
        dialog.SetFixedScanner(model);
    // The dialog's result is not looked at and the file is not marked as modified, since the
    // sheet's model is only read here.
    dialog.exec();
}

} // namespace km
