// The window of one open response file: the candidate grid over the working
// table, the Edit, Search, Data and Print menus merged into the main
// window's bar while it is active, and saving when it closes.
#pragma once

#include "foundation/forms/BaseForm.h"
#include "workspace/window/ResponseWindowRules.h"
#include "workspace/forms/search/SearchWizardWindow.h"

#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;

namespace km {

class AcceptanceEditor;
class AnswerKeyEditorModel;
struct AnswerKeyContext;
namespace ini {
class CustomIniFile;
}
class CandidateTableModel;
class Clock;
class DataCommands;
class EditCommands;
class PrintCommands;
class SearchCommands;
class FilePicker;
class FolderPicker;
struct CandidateImportContext;
class MdiCaptureRun;
class Progress;
class KeyState;
struct ResponseReportsInput;
class TfrmCorrectAnswers;
class TThemedDBGrid;
class CandidateGridDataset;
class MessageService;
class RegionalSettings;
class ResponseDocument;
struct ReportOutputMemory;
struct TSystemRec;

// What the window's commands need besides the file itself.
struct ResponseWindowServices {
    TSystemRec& settings;
    MessageService& messages;
    const KeyState& keys;
    const RegionalSettings& regional;
    std::uint8_t captureDevice = 1;
    // The file dialogs; none means the window's own.
    FilePicker* files = nullptr;
    // The clock new grade scheme ids come from; none means the system's.
    const Clock* clock = nullptr;
    // The main window's hint line and gauge; none means nowhere to show them.
    Progress* progress = nullptr;
};

class TMdiForm : public QWidget, public FormHelp, public SearchWizardWindow {
    Q_OBJECT
public:
    TMdiForm(std::unique_ptr<ResponseDocument> document, ResponseWindowServices services, QWidget* parent = nullptr);
    ~TMdiForm() override;

    ResponseDocument& document() const override { return *m_document; }
    // The window's file as the report dialogs read it, with its last output.
    ResponseReportsInput reportsInput();
    // The menus the main window merges into its bar, in bar order.
    QList<QMenu*> menus() const;
    const CommandStates& commandStates() const noexcept { return m_states; }
    CandidateTableModel& model() const { return *m_model; }

    void SetupGridColumns();
    void UpdateCommandStates();
    // Whether the answer key and scores may be used; the commands that score
    // ask before they run.
    bool ScoresDefined() const;
    // Before Responses and Reports: true when the key is complete, or when
    // the operator chose to define it now and closed the editor with OK.
    bool EnsureScoresDefined();
    // The answer-key editor shown for a key that is missing; true with OK.
    bool DefineScoresNow();
    // Saves while the file stays open; false (the operator told) when it failed.
    bool SaveCopy();
    bool RenameResponseFile(const std::string& newName); // false when it failed (shown)

    // The candidate editor that capture runs show sheets in; null (the
    // default) is the program's own candidate editor window.
    void setAcceptanceEditor(AcceptanceEditor* editor) { m_acceptanceEditor = editor; }
    // "Read Candidate Sheets".
    void scanNewForms();
    // "Import Correct Answers": the answer key from an exam file or
    // manifest, stored and saved without showing the editor; false when
    // nothing was imported.
    bool ImportCorrectAnswers();

    // The selection commands the search dialogs act through.
    void SetSelected(bool selected) override { setSelected(selected); }
    void ToggleSelected() override { toggleSelected(); }
    // "Deselect All"; a failure to clear leaves the count as the table has it.
    void DeselectAll() override;
    // After selections changed in many rows at once: the count, the grid and
    // the commands follow the table.
    void SelectionsChanged() override;
    // Shows only these candidates in the grid; nullopt shows them all.
    void SetCandidateFilter(std::optional<std::vector<std::uint32_t>> records) override;
    // Puts the grid on the table's current candidate.
    void ShowCurrentCandidate();

    // After the options changed: the capture method, the candidate labels in
    // the grid and the Search menu, and the list order.
    void ApplyOptions(std::uint8_t captureDevice);

    // "Import Candidate List" and the capture's offer to import one: true
    // when the import dialog closed with OK.
    bool ImportCandidates();
    // The import wizard and candidate import in responses mode on an OCR
    // file: none when cancelled, else the correct-answers row's responses.
    std::optional<std::string> importResponsesThroughWizard(const std::filesystem::path& file,
                                                            const std::vector<std::string>& fields);
    // Takes a correct-answers record into the answer key without showing
    // the answer-key editor: its capture runs on the record, then its OK
    // (which saves the file).
    void CaptureKeyFromRecord(const std::string& record);

    // Set by the main window while it closes its windows at exit.
    void setClosingAtExit(bool closing) { m_closingAtExit = closing; }

    // Whether the file changed since it was opened or last saved; the
    // window's title carries a mark while it has.
    bool isFileModified() const { return isWindowModified(); }
    void MarkModified() { setWindowModified(true); }

signals:
    // The current candidate or the file's state changed what the commands allow.
    void commandStatesChanged();
    // The file was saved and closed (or its save failed and was reported);
    // `atExit` when the main window was closing.
    void fileClosed(const QString& responseFile, bool atExit);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Each menu's class runs its commands on the window's file through the
    // window's own state.
    friend class ResponseMenu;
    friend class FileCommands;
    friend class EditCommands;
    friend class SearchCommands;
    friend class DataCommands;
    friend class PrintCommands;

    void createMenus();
    // Sizes the grid's columns to their titles and the rows first..last;
    // `widenOnly` keeps any column that is wider already.
    void fitColumns(int first, int last, bool widenOnly);
    // Widens the columns for the rows in view, so a row scrolled to or
    // brought up by a new order never shows its text cut.
    void fitRowsInView();
    void showOrderColumn();
    // A capture run posted this record: the grid shows it at once.
    void recordWritten(std::uint32_t recordNo);
    // The caption with the mark Qt shows while the file is modified.
    void showCaption();
    QAction* addCommand(QMenu* menu, const char* name, const QString& caption, const QString& hint,
                        const QKeySequence& shortcut = {});
    void setCommand(const char* name, bool enabled);
    void runCommand(const std::function<void()>& command);
    void currentChanged();
    void setSelected(bool selected);
    void setAllSelected(bool selected);
    void toggleSelected();
    void titleClicked(int column);
    void cellClicked(const QModelIndex& index, bool doubleClick);
    // The answer-key editor on this window's file, not shown yet.
    std::unique_ptr<TfrmCorrectAnswers> answerKeyEditor();
    bool editScores();
    void editVersions();
    void editGradeSchemes();
    // The answer-key editor's Capture by the capture method.
    void captureCorrectAnswers(AnswerKeyEditorModel& key);
    CandidateImportContext candidateImportContext(FilePicker& files, FolderPicker& folders, Progress& progress);
    // The OCR or online-test folder of the reader settings.
    std::string importFolder(const char* section) const;
    // Capture methods 2 and 3 of "Read Candidate Sheets".
    void importResponsesFromFile(MdiCaptureRun& port, std::optional<std::int32_t> batch, bool keyFromFile);
    void editResponses();
    void editExamDefinition();
    // After candidates were added or removed: the grid, the counts and the
    // commands follow the table.
    void candidatesChanged();

    std::unique_ptr<ResponseDocument> m_document;
    ResponseWindowServices m_services;
    TSystemRec& m_settings;
    MessageService& m_messages;
    CandidateTableModel* m_model = nullptr;
    TThemedDBGrid* dbgScannedData = nullptr;
    std::unique_ptr<CandidateGridDataset> m_gridDataset;
    EditCommands* m_edit = nullptr;
    SearchCommands* m_search = nullptr;
    DataCommands* m_data = nullptr;
    PrintCommands* m_print = nullptr;
    CommandStates m_states;
    bool m_candidateRangeAllowed = true;
    bool m_closingAtExit = false;
    AcceptanceEditor* m_acceptanceEditor = nullptr;
    bool m_decodeLoaded = false;
    // Set while the columns are fitted afresh from the top: the fit of the
    // rows in view a model reset asks for would be overwritten at once.
    bool m_fittingAfresh = false;
    std::string m_pendingKeyRecord; // the record CaptureKeyFromRecord hands the editor
    std::unique_ptr<ReportOutputMemory> m_reportMemory; // where the last report went
};

} // namespace km
