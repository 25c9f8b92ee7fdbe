/*
 * Connects a capture run to the windows and dialogs around it. Steps that belong to the response
 * window go through the hooks, with a default for an empty one; the others open a dialog here or
 * work on the document directly. sheetRun gathers what acceptance needs from the document, the
 * settings and this object, which owns the record store and the candidate seek behind it. The same
 * object also answers the questions acceptance asks while sheets come in, through the candidate
 * editor or the overwrite dialog.
 */
#include "workspace/forms/intake/CaptureRunForm.h"

#include "capture/ComParams.h"
#include "capture/Scan.h"
#include "capture/forms/ScanForm.h"
#include "foundation/forms/QtServices.h"
#include "foundation/forms/TestNum.h"
#include "model/exam/ExamInfo.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "workspace/window/ScoresDefined.h"
#include "workspace/intake/KMSheet.h"
#include "model/resfile/ResponseDocument.h"
#include "workspace/intake/ScanLog.h"
#include "workspace/forms/intake/CandidateExistsDialog.h"
#include "workspace/forms/intake/ScanLogViewer.h"

#include <QLineEdit>
#include <QLabel>

namespace km {

MdiCaptureRun::MdiCaptureRun(ResponseDocument& document, TSystemRec& settings, MessageService& messages,
                             const KeyState& keys, AcceptanceEditor* editor, CaptureRunHooks hooks, QWidget* parent)
    : m_document(document), m_settings(settings), m_messages(messages), m_keys(keys), m_editor(editor),
      m_hooks(std::move(hooks)), m_parent(parent)
{
}

MdiCaptureRun::~MdiCaptureRun() = default;

bool MdiCaptureRun::importCandidates()
{
    // An empty hook gives false, the same answer as an import that did not succeed.
    return m_hooks.importCandidates && m_hooks.importCandidates();
}

bool MdiCaptureRun::scoresDefined()
{
    return ScoresDefined(*m_document.ExamTree, *m_document.SheetDef, m_document.scoringList,
                         m_settings.CheckCorrectAnswers);
}

bool MdiCaptureRun::defineScoresNow()
{
    return m_hooks.defineScoresNow && m_hooks.defineScoresNow();
}

bool MdiCaptureRun::configuredPortPresent()
{
    return IsConfiguredPortPresent();
}

void MdiCaptureRun::showCommunicationsOptions()
{
    if (m_hooks.showCommunicationsOptions)
        m_hooks.showCommunicationsOptions();
}

// Borrows the exam-number dialog with its exam panel hidden. Cancelling gives nullopt, which the
// caller can tell from an accepted but empty text.
std::optional<std::string> MdiCaptureRun::askBatchNumber(const std::string& label, int length,
                                                         const std::string& proposal)
{
    TfrmTestNo dialog(m_parent);
    dialog.setWindowTitle(toQString("Enter " + label));
    dialog.lblTestNo->setText(toQString(label));
    // A length of 0 or less means no set limit; 32767 is QLineEdit's own default. The limit is set
    // before the text, so a longer proposal is cut: length 4 turns "12345" into "1234".
    dialog.edtTestNo->setMaxLength(length > 0 ? length : 32767);
    dialog.edtTestNo->setText(toQString(proposal));
    dialog.pnlExam->hide();
    dialog.TestNoRequired = false;
    dialog.FreeText = true;
    dialog.messages = &m_messages;
    if (dialog.exec() != mrOk)
        return std::nullopt;
    return toStored(dialog.edtTestNo->text());
}

void MdiCaptureRun::setControlsEnabled(bool enabled)
{
    if (m_hooks.setControlsEnabled)
        m_hooks.setControlsEnabled(enabled);
}

bool MdiCaptureRun::saveCopy()
{
    // Here an empty hook does not mean "no": the document then makes the copy itself.
    return m_hooks.saveCopy ? m_hooks.saveCopy() : m_document.SaveCopy(m_messages);
}

void MdiCaptureRun::importResponses(bool keyFromFile)
{
    if (m_hooks.importResponses)
        m_hooks.importResponses(keyFromFile);
}

bool MdiCaptureRun::showScanSummary(const std::vector<std::pair<std::string, bool>>& options, bool& showAgain)
{
    // Without the hook the answer is true and showAgain keeps the caller's value.
    return !m_hooks.scanSummary || m_hooks.scanSummary(options, showAgain);
}

// Builds the parts of one run. The store and the seek stay owned by this object and are replaced
// on the next call, so a run should be used up before another is asked for.
KMSheetRun MdiCaptureRun::sheetRun()
{
    // Made for each run: the table object may be another after a save.
    m_papers = TPaperInfo{};
    // Cleared just above, so nothing from an earlier exam or sheet remains before loading.
    m_papers.Load(*m_document.ExamTree, *m_document.SheetDef);
    auto store = std::make_unique<TableRecordStore>(m_document.table());
    store->onPosted = m_hooks.recordWritten;
    m_store = std::move(store);
    m_seek = std::make_unique<TableCandidateSeek>(m_document.table());
    AcceptFile file;
    file.captureDevice = 1;
    file.fileBaseName = m_document.FileBaseName();
    file.examNumber = m_document.fileState.examNumber;
    file.decodeFile = m_document.ExamTree->DecodeFile;
    // Pointers to the document's own counters, so acceptance and the window work on the same
    // numbers.
    file.nextCandNo = &m_document.NextCandNo;
    file.recordCount = &m_document.RecordCount;
    // An empty scoring list is passed as null, and the first question number is raised to at least
    // 1, so a stored 0 becomes 1.
    EditorSetup setup{*m_document.SheetDef,
                      m_papers,
                      *m_document.ExamTree,
                      m_document.scoringList.empty() ? nullptr : &m_document.scoringList,
                      m_settings,
                      static_cast<std::uint16_t>(std::max<int>(m_document.fileState.firstQuestionNumber, 1)),
                      m_document.fileState.rangeFixed != 0,
                      false};
    // Copied to a local so the log callback holds the widget pointer and not this object.
    QWidget* parent = m_parent;
    return {setup,
            *m_store,
            *m_seek,
            *this,
            systemClock(),
            m_keys,
            file,
            ScanLogPath(m_document.FileBaseName()),
            [parent](const std::string& caption, const std::string& text) {
                TfrmLogViewer viewer(parent);
                viewer.showRun(caption, text);
                viewer.exec();
            }};
}

// Runs the capture dialog for one sheet; the settings go in before Execute and the results are
// read while the dialog still exists.
CaptureDialogOutcome MdiCaptureRun::runCaptureDialog(TSheet& sheet, bool decodeLoaded, bool stopOnBlank)
{
    TfrmScanForm dialog(m_context, m_parent);
    dialog.SetStopOnBlank(stopOnBlank);
    dialog.SetSheet(&sheet);
    dialog.SetDecodeLoaded(decodeLoaded);
    dialog.Execute();
    CaptureDialogOutcome outcome;
    outcome.decodeLoaded = dialog.GetDecodeLoaded();
    auto& session = dialog.Session();
    // A port is reported when detection was switched on and really found the scanner, so a port
    // the user configured is not reported as a discovery.
    if (session.Scanner() && session.ComParams().AutoDetectPort() && session.Scanner()->FoundByDetection())
        outcome.foundPort = {session.Port().portNumber(), session.Port().baud()};
    return outcome; // the driver works on the dialog's port and goes with it
}

// Loads the stored parameters first, so saving the new port and speed keeps the other values as
// they were.
void MdiCaptureRun::saveFoundPort(std::int32_t portNo, std::int32_t baud)
{
    TComParams params;
    params.Load();
    params.SetPortNo(portNo);
    params.SetBaud(baud);
    params.Save(m_messages);
}

void MdiCaptureRun::refreshWindow()
{
    if (m_hooks.refreshWindow)
        m_hooks.refreshWindow();
}

int MdiCaptureRun::reviewSheet(CandidateEditorModel& model, const std::function<bool()>& save)
{
    if (m_editor)
        return m_editor->reviewSheet(model, save);
    // Until the editor window is connected a sheet that needs the operator
    // stays in the reject output, unsaved.
    return mrCancel;
}

void MdiCaptureRun::viewExisting(int paper)
{
    // Without an editor the request does nothing.
    if (m_editor)
        m_editor->viewExisting(paper);
}

// Returns a CandExistsAnswer code from exec(); the dialog is made anew for each question, so its
// label follows the current settings.
int MdiCaptureRun::askOverwrite(const std::string& candNo)
{
    TfrmCandExists dialog(m_settings.CandNoLabel, m_parent);
    dialog.setCandNo(candNo);
    return dialog.exec();
}

} // namespace km
