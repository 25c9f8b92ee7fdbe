// File > Merge of the main window: further response files merged into the
// open one.
#include "workspace/forms/main/MainWindow.h"

#include "foundation/services/FilePicker.h"
#include "foundation/services/MessageService.h"
#include "foundation/services/Progress.h"
#include "foundation/files/TvPaths.h"
#include "foundation/services/YesNoToAll.h"
#include "foundation/forms/QtServices.h"
#include "foundation/forms/ViewFile.h"
#include "foundation/forms/YesNoToAll.h"
#include "model/exam/ExamInfo.h"
#include "model/settings/KMGlob.h"
#include "platform/CaseBlind.h"
#include "model/resfile/OpenResponseFile.h"
#include "model/resfile/ResponseDocument.h"
#include "workspace/import/ResponseMerge.h"
#include "workspace/forms/grid/CandidateTableModel.h"
#include "workspace/forms/main/MergeSelectDialog.h"
#include "workspace/import/MergeSelect.h"
#include "workspace/forms/response/ResponseWindow.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>
#include <system_error>

namespace km {
namespace {

namespace fs = std::filesystem;

// Asks the file system first, which sees through different spellings and links. When that fails,
// for instance because a file is missing, the normalised paths decide; neither step throws for a
// file system error.
bool sameFile(const fs::path& a, const fs::path& b)
{
    std::error_code error;
    if (fs::equivalent(a, b, error))
        return true;
    return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

// The files of a merge: a file open in a window is used there and its window
// closed afterwards; any other is opened quietly and closed (saved) again.
class WindowMergeSources : public MergeSources {
public:
    WindowMergeSources(QMdiArea& area, DiskMergeSources& disk) : m_area(area), m_disk(disk) {}

    // Returns the document of the window that has the file, or else whatever the disk sources
    // open. Null comes with the reason in whyNot when an open file has the same name.
    ResponseDocument* open(const fs::path& file, std::string& whyNot) override
    {
        const auto base = file.stem().string();
        for (auto* window : m_area.subWindowList()) {
            auto* form = qobject_cast<TMdiForm*>(window->widget());
            if (!form)
                continue;
            auto& document = form->document();
            // Has to come before the name test: a file shares its name with itself, so in the
            // other order a file open in a window would be refused instead of used.
            if (sameFile(document.paths().res, file)) {
                // The address of the document is the key by which close() later finds the window
                // to shut.
                m_windows.emplace_back(&document, window);
                return &document;
            }
            // The working files of two files of one name would meet in the
            // quiet open; the open one is not taken for the other.
            if (sameNameCaseBlind(document.FileBaseName(), base)) {
                whyNot = "a file of the same name is open";
                return nullptr;
            }
        }
        return m_disk.open(file, whyNot);
    }

    // Tells the two kinds of source apart by looking for the document among the remembered
    // windows; one not found there came from the disk sources and goes back to them.
    void close(ResponseDocument& document) override
    {
        for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
            if (it->first != &document)
                continue;
            auto* window = it->second;
            // The entry goes before the window closes, so no pointer to a closed window stays in
            // the list. The erase also ends the iterator, which is why the loop is left by
            // returning.
            m_windows.erase(it);
            window->close();
            QApplication::processEvents();
            return;
        }
        m_disk.close(document);
    }

private:
    QMdiArea& m_area;
    DiskMergeSources& m_disk;
    // The pointers do not own anything; the windows belong to the MDI area.
    std::vector<std::pair<ResponseDocument*, QMdiSubWindow*>> m_windows;
};

std::vector<std::string> namesOf(const std::vector<fs::path>& files)
{
    std::vector<std::string> names;
    for (const auto& file : files)
        names.push_back(file.string());
    return names;
}

} // namespace

// The dialog supplies the folder, the criteria and the candidate files, then a name is asked for,
// and the sources are merged into a new file that is finally opened in a window. Cancelling either
// question leaves without writing anything.
void TfrmMain::mergeIntoNewFileCommand()
{
    auto& sys = m_services.settings;
    QtFolderPicker folders(this);
    MergeSelection selection;
    std::vector<fs::path> files;
    {
        // The inner block destroys the dialog before the name is asked for, so its results are
        // copied out first.
        TfrmMergeSelect dialog(sys, m_services.messages, folders, m_services.clock.now(), this);
        if (dialog.exec() != mrOk)
            return;
        selection = dialog.selection();
        files = dialog.FileList();
    }
    const auto newFile = askMergedFileName(selection.folder);
    if (!newFile)
        return;
    // The new file must not be its own source. The full paths are compared without regard to case,
    // so with a list of two files one match leaves a single file, and the command ends quietly.
    std::erase_if(files, [&](const fs::path& file) { return sameNameCaseBlind(file.string(), newFile->string()); });
    if (files.size() < 2)
        return;
    const auto folder = GetLocalAppDataFolder(false);
    // Written before the merge starts, so the list of its files exists even if the merge fails.
    SaveMergeList(folder / "File List.txt", namesOf(files));
    QApplication::processEvents();

    const OpenServices quiet{m_services.messages, *m_progress, m_services.clock, {}};
    const auto openQuietly = [&](const fs::path& file) {
        // The qualifier is needed: inside this class the plain name means the member function,
        // which opens a window.
        return km::OpenResponseFile(sys, quiet, file, OpenMode::Merge);
    };
    // The sources are only read: each is closed again as it was.
    DiskMergeSources sources(openQuietly, m_services.messages, false);
    const YesNoToAllQuestion ask = [this](const std::string& text) {
        TfrmYesNoToAll question(this);
        question.SetMessage(text);
        question.exec();
        return question.Answer;
    };
    MergeServices services{m_services.messages, *m_progress, ask, sys.CandNoLabel};
    const auto result = MergeIntoNewFile(*newFile, files, CriteriaOf(selection), sources, openQuietly, services);
    m_progress->hint("");
    const auto log = folder / "Merged File List.txt";
    // Saved before the test for the new file, so the log is there even when the merge produced
    // none. In that case neither a summary nor the offer to view the log follows.
    SaveMergeList(log, result.log);
    if (!existsCaseBlind(*newFile))
        return;
    m_services.messages.show(MessageType::Information, MergeSummaryText(result), {MessageButton::OK}, kNoHelpContext);
    offerMergeLog(log, files.size());
    // The member function this time, giving the finished file a window of its own.
    OpenResponseFile(newFile->string());
}

// Asks until the name is usable or the operator cancels, which is the only way to an empty result.
// A name "June" comes back as June.res in the given folder.
std::optional<fs::path> TfrmMain::askMergedFileName(const fs::path& folder)
{
    std::string typed;
    for (;;) {
        const auto answer = m_services.prompt.ask("Merged Examination Name", "Name:", typed);
        if (!answer)
            return std::nullopt;
        // Kept across rounds, so the prompt shows the refused text again for correction.
        typed = *answer;
        const auto name = MergedFileName(typed);
        if (!name) {
            m_services.messages.show(MessageType::Warning,
                                     "\"" + typed + "\" is no file name. Please choose a different name.",
                                     {MessageButton::OK}, kNoHelpContext);
            continue;
        }
        // An existing response file is never replaced by a merge.
        auto file = folder / (*name + ".res");
        if (existsCaseBlind(file)) {
            m_services.messages.show(MessageType::Warning,
                                     "Response file \"" + *name + "\" already exists. Please choose a different name.",
                                     {MessageButton::OK}, kNoHelpContext);
            continue;
        }
        return file;
    }
}

void TfrmMain::offerMergeLog(const fs::path& log, std::size_t files)
{
    // Two files or fewer skip the question altogether. The count differs by caller: mergeCommand
    // includes the target, so 3 there means two files merged in, while the merge into a new file
    // counts sources only.
    if (files > 2
        && m_services.messages.show(MessageType::Information, "View list of merged files?",
                                    {MessageButton::Yes, MessageButton::No}, kNoHelpContext)
               == mrYes) {
        TfrmViewFile viewer(this);
        viewer.setWindowTitle(QStringLiteral("Merged files"));
        viewer.SetFileName(log);
        viewer.exec();
    }
}

void TfrmMain::mergeCommand()
{
    QApplication::processEvents();
    // Remembered now because merging may close other windows, and the target is made active again
    // afterwards.
    auto* targetWindow = ActiveResponseWindow();
    auto* form = ActiveResponseForm();
    if (!form) {
        mergeIntoNewFileCommand();
        return;
    }
    auto& sys = m_services.settings;
    auto& target = form->document();
    // The target stands first in the list, and later steps rely on that: files.front() is the file
    // merged into, and a size below 2 means nothing was added.
    std::vector<fs::path> files{target.paths().res};
    const FileDialogRequest request{"File(s) to Merge with this Response File", "Response Files (*.res)|*.RES",
                                    sys.UseParentDir ? fs::path(sys.ParentDir) / "RES" : fs::path(sys.ResponseFolder),
                                    "res"};
    const auto chosen = m_services.files.openFiles(request);
    // The open file is the one merged into: picking it is no mistake to pass
    // over in silence.
    if (std::any_of(chosen.begin(), chosen.end(), [&](const fs::path& file) { return sameFile(file, files.front()); })) {
        m_services.messages.show(MessageType::Warning,
                                 "'" + target.FileBaseName()
                                     + "' is the open file that the others are merged into; it is not merged with itself.",
                                 {MessageButton::OK}, kNoHelpContext);
    }
    AddMergeFiles(files, chosen);
    if (files.size() < 2)
        return;
    const auto folder = GetLocalAppDataFolder(false);
    SaveMergeList(folder / "File List.txt", namesOf(files));
    QApplication::processEvents();
    if (sys.UseParentDir)
        sys.ParentDir = RememberParentDir(files.back());

    const OpenServices quiet{m_services.messages, *m_progress, m_services.clock, {}};
    DiskMergeSources disk(
        [&](const fs::path& file) { return km::OpenResponseFile(sys, quiet, file, OpenMode::Merge); },
        m_services.messages);
    // Holds a reference to the disk sources, which therefore must be declared first.
    WindowMergeSources sources(*m_mdi, disk);
    const YesNoToAllQuestion ask = [this](const std::string& text) {
        TfrmYesNoToAll question(this);
        question.SetMessage(text);
        question.exec();
        return question.Answer;
    };
    MergeServices services{m_services.messages, *m_progress, ask, sys.CandNoLabel};
    MergeRunResult result;
    try {
        // A failure part way may already have changed the target, so the grid is refreshed and the
        // hint cleared before the exception goes on to the caller.
        result = MergeIntoTarget(target, files, sources, services);
    } catch (...) {
        m_progress->hint("");
        form->model().refresh();
        throw;
    }
    // Back to the target first, then the grid, the commands and the record count are brought up to
    // date with the merged rows.
    m_mdi->setActiveSubWindow(targetWindow);
    form->model().refresh();
    form->UpdateCommandStates();
    UpdateRecordCount();
    const auto log = folder / "Merged File List.txt";
    SaveMergeList(log, result.log);
    m_services.messages.show(MessageType::Information, MergeSummaryText(result), {MessageButton::OK}, kNoHelpContext);
    offerMergeLog(log, files.size());
    m_progress->hint("");
    QApplication::processEvents();
}

} // namespace km
