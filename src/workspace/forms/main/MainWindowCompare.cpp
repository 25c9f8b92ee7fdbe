// File > Compare of the main window: the current response file and a second
// one side by side in the file comparison report.
#include "workspace/forms/main/MainWindow.h"

#include "foundation/services/FilePicker.h"
#include "foundation/services/MessageService.h"
#include "foundation/services/Progress.h"
#include "foundation/services/RegionalSettings.h"
#include "foundation/files/TvPaths.h"
#include "foundation/forms/QtServices.h"
#include "model/exam/ExamInfo.h"
#include "model/resfile/OpenResponseFile.h"
#include "model/resfile/ResponseDocument.h"
#include "model/settings/KMGlob.h"
#include "platform/CaseBlind.h"
#include "reports/forms/CompareDialog.h"
#include "workspace/forms/response/ResponseWindow.h"
#include "workspace/import/ResponseCompare.h"
#include "workspace/import/ResponseMerge.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <system_error>

namespace km {
namespace {

namespace fs = std::filesystem;

// The file system is asked first, so two spellings or links of one existing file count as the
// same. With the error code, a path that cannot be examined gives false instead of throwing, and
// the normalised paths are then compared.
bool sameFile(const fs::path& a, const fs::path& b)
{
    std::error_code error;
    if (fs::equivalent(a, b, error))
        return true;
    return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

// A file opened only to be read: its working files go again, its response
// file is never written.
struct ReadOnlyFile {
    std::unique_ptr<ResponseDocument> document;
    // Closing in the destructor covers each way out of compareCommand, among them the return after
    // a header mismatch. The document stays null when the second file belongs to a window, and
    // that window is left open.
    ~ReadOnlyFile()
    {
        if (document)
            document->CloseUnchanged();
    }
};

} // namespace

void TfrmMain::compareCommand()
{
    auto* form = ActiveResponseForm();
    if (!form)
        return;
    auto& sys = m_services.settings;
    const FileDialogRequest request{"File to Compare with this Response File", "Response Files (*.res)|*.RES",
                                    sys.UseParentDir ? fs::path(sys.ParentDir) / "RES" : fs::path(sys.ResponseFolder),
                                    "res"};
    const auto chosen = m_services.files.openFile(request);
    if (!chosen)
        return;
    // Remembered before the checks below, so the folder is kept even when the comparison is then
    // refused.
    if (sys.UseParentDir)
        sys.ParentDir = RememberParentDir(*chosen);
    auto& first = form->document();
    if (sameFile(*chosen, first.paths().res)) {
        m_services.messages.show(MessageType::Error, "Cannot compare a file with itself", {MessageButton::OK},
                                 kNoHelpContext);
        return;
    }

    // The second file: its window when it is open, else opened only to be
    // read. Two files of one name cannot be open at once, their working
    // files would meet.
    TMdiForm* secondForm = nullptr;
    // Windows that hold no response form are passed over, and so is the current one, which was
    // compared with the choice above.
    for (auto* window : m_mdi->subWindowList()) {
        auto* other = qobject_cast<TMdiForm*>(window->widget());
        if (!other || other == form)
            continue;
        if (sameFile(other->document().paths().res, *chosen)) {
            secondForm = other;
            break;
        }
    }
    // Declared ahead of the report inputs and the dialog, which use its document: locals go in
    // reverse order, so the document is closed last.
    ReadOnlyFile quiet;
    if (!secondForm) {
        // Reached only for a different file. With A/exam.res current and B/EXAM.RES chosen, the
        // paths differ but the names match without regard to case, so the choice is refused.
        if (sameNameCaseBlind(chosen->stem().string(), first.FileBaseName())) {
            m_services.messages.show(MessageType::Error,
                                     "'" + chosen->filename().string() + "' has the name of the current file; "
                                         "two files of one name cannot be open at once.",
                                     {MessageButton::OK}, kNoHelpContext);
            return;
        }
        const OpenServices services{m_services.messages, *m_progress, m_services.clock, {}};
        quiet.document = km::OpenResponseFile(sys, services, *chosen, OpenMode::Merge);
        if (!quiet.document)
            return;
    }
    // One of the two sources is set here, as a failed quiet open has already returned.
    ResponseDocument& second = secondForm ? secondForm->document() : *quiet.document;

    m_progress->hint("Comparing File Headers");
    const auto reason = CompareHeaders(first, second);
    if (reason != kHeadersMatch) {
        m_progress->hint("");
        m_services.messages.show(MessageType::Error,
                                 HeaderMismatchText(first.FileBaseName(), second.FileBaseName(), "compared", reason),
                                 {MessageButton::OK, MessageButton::Help}, kMergeHeadersHelp);
        return;
    }
    m_progress->hint("Comparing file " + chosen->string());
    // The first input comes from its form. The second is put together by hand, because a quietly
    // opened file has no form to ask; its report memory is a local that ends with this call.
    ResponseReportsInput one = form->reportsInput();
    ReportOutputMemory secondMemory;
    ResponseReportsInput two{sys, m_services.messages, m_services.keys, second.scoringList, *second.ExamTree,
                             *second.SheetDef, second.table(), second.FileBaseName(), false, secondMemory,
                             second.paths().res};
    QtFilePicker files(this);
    // Only the first character of the regional separator is used, and an empty setting falls back
    // to a point.
    const auto separator = m_services.regional.decimalSeparator();
    CompareServices services{files, separator.empty() ? '.' : separator.front(), m_compareSetup, m_comparePreview};
    TfrmCompare dialog(one, two, services, this);
    // Blocks until the dialog closes, so the locals passed to it by reference last as long as it
    // runs.
    dialog.exec();
    m_progress->hint("");
}

} // namespace km
