// The response window's answer-key and import commands: Correct Answers
// with its capture and import, the key taken from an import's record, the
// import of responses from files and of candidate lists.
#include "workspace/forms/response/ResponseWindow.h"

#include "foundation/services/Clock.h"
#include "foundation/services/MessageService.h"
#include "foundation/services/Progress.h"
#include "foundation/forms/QtServices.h"
#include "foundation/forms/ThemedDBGrid.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/CaseBlind.h"
#include "platform/Error.h"
#include "model/resfile/ResponseDocument.h"
#include "workspace/editor/CandidateRange.h"
#include "workspace/intake/CaptureRun.h"
#include "workspace/import/KeyCapture.h"
#include "workspace/import/ResponseImport.h"
#include "foundation/files/FileUtils.h"
#include "foundation/services/Progress.h"
#include "capture/ReaderSettingsFile.h"
#include "capture/forms/ComConfig.h"
#include "capture/forms/Overprint.h"
#include "capture/forms/OverprintOutput.h"
#include "reports/PageFrame.h"
#include "capture/forms/OMRConfig.h"
#include "capture/forms/ScanSummaryForm.h"
#include "foundation/text/StringUtils.h"
#include "workspace/window/ScoresDefined.h"
#include "workspace/forms/grid/CandidateTableModel.h"
#include "workspace/forms/response/CandidateRangeDialog.h"
#include "workspace/forms/intake/CaptureRunForm.h"
#include "workspace/forms/search/QuickSearchDialog.h"
#include "workspace/forms/search/SearchWizardDialog.h"
#include "model/forms/ExamStyleChoosers.h"
#include "model/forms/Exmselfm.h"
#include "model/forms/SearchSubTest.h"
#include "workspace/search/CandidateSearch.h"
#include "workspace/forms/options/OptionsDialog.h"
#include "workspace/forms/import/ImportWizardDialog.h"
#include "workspace/forms/import/CandidateImportDialog.h"
#include "workspace/forms/import/CandidateImportSetupDialog.h"
#include "workspace/forms/import/PaperNumberDialog.h"
#include "workspace/import/CandidateImport.h"
#include "workspace/import/ImportWizard.h"
#include "foundation/controls/Tools.h"
#include "workspace/forms/editor/ResponseInfoForm.h"
#include "model/forms/CorrectAnswers.h"
#include "model/forms/ExamSetupDialog.h"
#include "model/forms/EditResGrades.h"
#include "model/forms/ExamVersions.h"
#include "platform/ini/IniFile.h"
#include "reports/forms/StatsExportWizard.h"
#include "reports/forms/ResponseReports.h"

#include <QCloseEvent>
#include <QDate>
#include <QCheckBox>
#include <QLocale>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

namespace km {

// Returns true at once when a key exists. Otherwise the operator is asked, and any answer but Yes,
// including Help or closing the box, counts as a refusal. After Yes the result is that of
// DefineScoresNow, so a caller may go on only when this returns true.
bool TMdiForm::EnsureScoresDefined()
{
    if (ScoresDefined())
        return true;
    if (m_messages.show(MessageType::Confirmation,
                        "Score values have not been defined for this exam.\r\n\r\n"
                        "Do you want to define score values now?",
                        {MessageButton::Yes, MessageButton::No, MessageButton::Help}, kNoHelpContext)
        != mrYes)
        return false;
    return DefineScoresNow();
}

// Takes one of two routes, chosen by the sheet definition: a key that may be seen is typed into
// the editor, a hidden one is imported through an editor that never appears. On both routes true
// means that the key was accepted and the document saved.
bool TMdiForm::DefineScoresNow()
{
    if (!m_document->SheetDef->HideCorrectAnswers)
        return editScores();
    // A key that may not be shown comes from an exam file or manifest, each
    // question keeping the option count the file gives it. It is stored and
    // the file state taken back as "Import Correct Answers" does, or the
    // command that asked would go on without a key.
    const auto editor = answerKeyEditor();
    // The editor is not run with exec() on this route, so its activation, the option and the
    // import button's handler are called by hand, in the order in which an operator would cause
    // them.
    editor->FormActivate();
    editor->cbVarPart->setChecked(true);
    editor->bImportAnswersClick();
    // The cancel test has to come first: bOKClick accepts the key, and it must not be reached
    // after an abandoned import. Either failure leaves the file state and the saved copy as they
    // were.
    if (editor->model().importCancelled() || !editor->bOKClick())
        return false;
    // The number lives in the editor, which goes away on return, so it is copied to the file state
    // before SaveCopy runs.
    m_document->fileState.firstQuestionNumber = editor->firstQuestionNumber();
    SaveCopy();
    return true;
}

// Editing needs a key to compare with, so a refusal in EnsureScoresDefined silently ends the
// command.
void TMdiForm::editResponses()
{
    if (EnsureScoresDefined())
        EditResponses(*this, m_settings, m_messages);
}

// Builds the editor used by each route to the key here: editing, both imports and the capture from
// a record. They therefore share the same file picker, hint line and capture hook. The caller owns
// the result. The window is also its Qt parent, which does no harm, because a deleted child takes
// itself off its parent's list.
std::unique_ptr<TfrmCorrectAnswers> TMdiForm::answerKeyEditor()
{
    auto& document = *m_document;
    const ini::IniFile settingsFile(m_settings.SettingsFile);
    auto editor = std::make_unique<TfrmCorrectAnswers>(
        MakeAnswerKeyContext(document.paths().dbf, *document.ExamTree, *document.SheetDef, document.scoringList,
                             document.fileState, m_settings, settingsFile, m_services.captureDevice, m_messages),
        m_services.keys, this);
    // Its imports report on the main window's hint line.
    editor->Hints = m_services.progress;
    editor->Files = m_services.files;
    // The hook holds a plain pointer to this window, so the editor must not outlive it. The
    // callers keep the editor in a local variable and drop it on return.
    editor->CaptureCorrectAnswers = [this](AnswerKeyEditorModel& key) { captureCorrectAnswers(key); };
    return editor;
}

// Shows the key editor modally. Any result but OK returns before the question number is copied or
// anything is saved.
bool TMdiForm::editScores()
{
    auto& document = *m_document;
    const auto editor = answerKeyEditor();
    if (editor->exec() != mrOk)
        return false;
    document.fileState.firstQuestionNumber = editor->firstQuestionNumber();
    // The key reaches the saved file at once, as the classic editor did.
    SaveCopy();
    return true;
}

void TMdiForm::editVersions()
{
    auto& document = *m_document;
    TExamVersions editor(*document.ExamTree, *document.SheetDef, document.scoringList, m_messages, this);
    if (editor.exec() != mrOk)
        return;
    // The numbers reach the saved file at once, as the answer key does.
    SaveCopy();
}

void TMdiForm::editGradeSchemes()
{
    auto& document = *m_document;
    // This fallback is declared ahead of the editor so that it is destroyed after it, since the
    // editor may be using it until then.
    const SystemClock systemClock;
    TfrmEditResGrades editor(*document.ExamTree, m_settings.DatabaseFolder, m_messages,
                             m_services.clock ? *m_services.clock : systemClock, this);
    if (editor.exec() != mrOk)
        return;
    // Raised before SaveCopy, so that the file state already carries the flag when the copy is
    // made.
    document.fileState.changeFlags |= kChangeGradeSchemeEdited;
    SaveCopy();
}

// Picks the source of the key. A pending record wins over the device: with the reader selected and
// a record waiting, the first branch still runs. With neither a record nor one of the two devices
// tested here, nothing happens and the key stays as it is. Standard exceptions end here as a
// message, so the editor that called the hook does not see them.
void TMdiForm::captureCorrectAnswers(AnswerKeyEditorModel& key)
{
    try {
        if (m_services.captureDevice == kDeviceTextFiles || !m_pendingKeyRecord.empty()) {
            // An import's correct-answers record, else the OCR file chosen.
            QtFilePicker own(this);
            CaptureKeyFromOcrFile(key, m_pendingKeyRecord, m_services.files ? *m_services.files : own,
                                  importFolder("OCR"), m_messages);
        } else if (m_services.captureDevice == kDeviceReader) {
            ResponseInfoAcceptance editor(*this, m_settings, m_messages);
            // An acceptance editor set on the window takes precedence; the local one only stands
            // in when there is none.
            MdiCaptureRun port(*m_document, m_settings, m_messages, m_services.keys,
                               m_acceptanceEditor ? m_acceptanceEditor : &editor, {}, this);
            CaptureRun run(*m_document, m_settings, m_services.captureDevice, m_messages, m_services.keys, port);
            // The decode state outlives the single run: it is lent to the run here and taken back
            // afterwards.
            run.DecodeLoaded = m_decodeLoaded;
            try {
                run.CaptureKeySheet(key);
            } catch (const std::exception&) {
                // Taken back on failure too, so that what the run had loaded before the exception
                // is not forgotten by the next one.
                m_decodeLoaded = run.DecodeLoaded;
                throw;
            }
            m_decodeLoaded = run.DecodeLoaded;
        }
    } catch (const std::exception& e) {
        ShowErrorDetails(m_messages, e.what(), &e, kNoHelpContext);
    }
}

// Works the unseen editor as DefineScoresNow does for a hidden key, but calls the import directly
// instead of going through the button. False means that nothing was saved, because the import was
// cancelled or the key not accepted.
bool TMdiForm::ImportCorrectAnswers()
{
    const auto editor = answerKeyEditor();
    editor->FormActivate();
    editor->ImportExamOrManifest(true);
    if (editor->model().importCancelled() || !editor->bOKClick())
        return false;
    m_document->fileState.firstQuestionNumber = editor->firstQuestionNumber();
    SaveCopy();
    return true;
}

std::string TMdiForm::importFolder(const char* section) const
{
    // The reader settings are opened anew on each call, so a folder changed in them applies to the
    // next import. The general import folder is passed as the default for a section without an
    // entry.
    const ini::IniFile readerSettings(ReaderSettingsSource::current().file);
    return readerSettings.readString(section, "Folder", m_settings.ImportFolder.string());
}

// Feeds a record found during an import into the ordinary capture. The record is parked in
// m_pendingKeyRecord, and when the capture button's handler runs, captureCorrectAnswers finds it
// there and uses it in place of the device.
void TMdiForm::CaptureKeyFromRecord(const std::string& record)
{
    auto& document = *m_document;
    const auto editor = answerKeyEditor();
    m_pendingKeyRecord = record;
    // Clears the parked record on every way out, exceptions included. Left behind, it would turn
    // the next ordinary capture away from the reader and into the record branch.
    struct Forget {
        std::string& record;
        ~Forget() { record.clear(); }
    } forget{m_pendingKeyRecord};
    editor->FormActivate();
    editor->bCaptureClick();
    if (!editor->bOKClick())
        return;
    document.fileState.firstQuestionNumber = editor->firstQuestionNumber();
    SaveCopy();
}

namespace {

// The window's side of an import of responses.
class WindowImportPort final : public ResponseImportPort {
public:
    // Keeps references only, so the form and the grid must outlive the import that uses this port.
    WindowImportPort(TMdiForm& form, QWidget& grid) : m_form(form), m_grid(grid) {}
    // Offers paper 1 to begin with. Cancel comes back as an empty optional, so it cannot be
    // mistaken for a paper number.
    std::optional<int> askPaperNumber(int paperCount) override
    {
        TfrmPaperNo dialog(&m_form);
        dialog.SetPaperCount(paperCount);
        dialog.SetPaperNo(1);
        if (dialog.exec() != mrOk)
            return std::nullopt;
        return dialog.GetPaperNo();
    }
    void captureKeyFromRecord(const std::string& record) override { m_form.CaptureKeyFromRecord(record); }
    std::optional<std::string> importThroughWizard(const std::filesystem::path& file,
                                                   const std::vector<std::string>& fields) override
    {
        return m_form.importResponsesThroughWizard(file, fields);
    }
    void setControlsEnabled(bool enabled) override { m_grid.setEnabled(enabled); }

private:
    TMdiForm& m_form;
    QWidget& m_grid;
};

} // namespace

// Gathers what the import needs from the window and the settings, then hands over control. The
// sheet run obtained from the port is moved into the import, so nothing may use it here
// afterwards.
void TMdiForm::importResponsesFromFile(MdiCaptureRun& port, std::optional<std::int32_t> batch, bool keyFromFile)
{
    auto run = port.sheetRun();
    run.file.batchNumber = batch;
    ResponseImportSetup setup;
    setup.method = m_services.captureDevice;
    // Online tests have a folder section of their own; every other method shares the OCR one.
    setup.folder = importFolder(setup.method == kDeviceOnlineTests ? "Webex" : "OCR");
    setup.keyFromFile = keyFromFile;
    setup.scoring = &m_document->scoringList;
    setup.temporaryFolder = GetLongTempPath();
    QtFilePicker own(this);
    WindowImportPort window(*this, *dbgScannedData);
    NullProgress nowhere;
    ImportResponsesFromFile(setup, std::move(run), m_services.files ? *m_services.files : own, window, m_messages,
                            m_services.progress ? *m_services.progress : nowhere);
}

// Bundles the document, settings and services for the candidate import dialogs. The pickers and
// the progress belong to the caller and must stay alive as long as the dialog that receives the
// context.
CandidateImportContext TMdiForm::candidateImportContext(FilePicker& files, FolderPicker& folders, Progress& progress)
{
    auto& document = *m_document;
    return {*document.SheetDef,
            m_settings,
            [&document]() -> dbase::Table& { return document.table(); },
            document.fileState.examNumber,
            m_messages,
            progress,
            files,
            folders,
            GetHelpContext(nullptr),
            [this] {
                // Runs when the import calls it, not when the context is built. The file state and
                // the window's own flag change together.
                m_document->fileState.rangeFixed = 1;
                m_candidateRangeAllowed = false;
            }};
}

bool TMdiForm::ImportCandidates()
{
    QtFilePicker ownFiles(this);
    QtFolderPicker folders(this);
    NullProgress nowhere;
    TfrmImportCands dialog(candidateImportContext(m_services.files ? *m_services.files : ownFiles, folders,
                                                  m_services.progress ? *m_services.progress : nowhere),
                           this);
    dialog.MappingLines = CandidateMappingLines(*m_document->SheetDef);
    const bool imported = dialog.exec() == mrOk;
    if (imported) {
        // The document is recounted before the columns are set up and the file marked as modified,
        // so the window is refreshed from the new contents.
        m_document->fileState.changeFlags |= kChangeImportedOrRange;
        m_document->recount();
        SetupGridColumns();
        MarkModified();
    }
    UpdateCommandStates();
    return imported;
}

// Turns a text file into a table with the wizard, lets the operator map its fields, then imports
// it. Returns the KeyRowValue of the accepted import, or nothing once the wizard itself is
// cancelled.
std::optional<std::string> TMdiForm::importResponsesThroughWizard(const std::filesystem::path& file,
                                                                  const std::vector<std::string>& fields)
{
    QtFilePicker ownFiles(this);
    QtFolderPicker folders(this);
    NullProgress nowhere;
    FilePicker& files = m_services.files ? *m_services.files : ownFiles;
    Progress& progress = m_services.progress ? *m_services.progress : nowhere;
    TfrmImportWizard wizard(m_messages, files, progress, this);
    auto& model = wizard.model();
    model.SourceFileName = file.string();
    model.ResultDatabase = m_settings.ImportFolder;
    model.ResultTableName = "IMPORTED.DBF";
    // Only the test ignores blanks: an extension of spaces leaves the model's own file type, and
    // any other is passed on untrimmed.
    if (!TrimStr(m_settings.UserExtension).empty())
        model.UserFileType = m_settings.UserExtension;
    model.AllColumnsText = true;
    model.PresetDelimiters = true;
    model.DelimiterBits = kDelimSpace | kDelimIgnoreConsecutive;
    // Cancel in the setup runs the wizard again; Cancel in the import
    // shows the setup again.
    while (wizard.Execute()) {
        // Made anew for each pass of the wizard, so mappings chosen for an earlier conversion are
        // dropped. Cancelling only the import keeps this object, and with it the choices made.
        TfrmImportSetupDB setup(m_settings, folders, this);
        // Row i stands for fields[i]. The import below receives the same list as its mapping
        // lines, so the order must stay the same in both.
        for (std::size_t i = 0; i < fields.size(); ++i)
            setup.AddMappingRow(static_cast<int>(i), fields[i]);
        setup.FixSource(model.ResultDatabase, model.ResultTableName);
        while (setup.exec() == mrOk) {
            TfrmImportCands import(candidateImportContext(files, folders, progress), this);
            import.MappingLines = fields;
            import.ResponsesMode = true;
            import.UseSource(setup.ChosenPath, setup.ChosenTable, setup.ChosenNumberField, setup.ChosenNameField,
                             setup.ChosenMappingFields);
            import.LockSource();
            if (import.exec() == mrOk)
                return import.KeyRowValue;
        }
    }
    return std::nullopt;
}

} // namespace km
