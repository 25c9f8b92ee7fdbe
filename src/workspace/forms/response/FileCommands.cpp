/*
 * Runs Save, Save As and the statistics export on one response window. Saving and renaming go
 * through the window's own methods, which guard against errors and set the grid up again. saveAs
 * repeats its question until a name passes the checks or the operator cancels, then returns the
 * old and new paths for the caller to use.
 */
#include "workspace/forms/response/FileCommands.h"

#include "foundation/services/FilePicker.h"
#include "foundation/services/MessageService.h"
#include "model/resfile/ResponseDocument.h"
#include "platform/CaseBlind.h"
#include "reports/forms/StatsExportWizard.h"
#include "reports/forms/ResponseReports.h"
#include "workspace/forms/response/ResponseWindow.h"
#include "workspace/window/MainWindowRules.h"

namespace km {

bool FileCommands::save()
{
    return m_window.SaveCopy();
}

std::optional<FileCommands::Renamed> FileCommands::saveAs(TextPrompt& prompt)
{
    auto& document = m_window.document();
    // The prompt opens with the current name and, after a refusal, with the name last typed, so it
    // can be corrected.
    std::string name = document.FileBaseName();
    for (;;) {
        const auto typed = prompt.ask("Response file name", "Name:", name);
        if (!typed)
            return std::nullopt;
        name = *typed;
        // Only a plain name: nothing typed here may reach outside the file's folder.
        if (const auto problem = ResponseFileNameProblem(name)) {
            m_window.m_messages.show(MessageType::Warning, *problem, {MessageButton::OK}, kNoHelpContext);
            continue;
        }
        const auto checked = CheckResponseFileName(name);
        // The comparison ignores case: "EXAM1" is refused when exam1.res is in the folder. A name
        // that CheckResponseFileName turns down gets the same message.
        if (!checked || existsCaseBlind(document.FileFolder() / (*checked + ".res"))) {
            m_window.m_messages.show(MessageType::Warning,
                                     "Response file \"" + name + "\" already exists. Please choose a different name.",
                                     {MessageButton::OK}, kNoHelpContext);
            continue;
        }
        // Copied before the rename, since the document's paths may change with it.
        const auto oldFile = document.paths().res.string();
        if (!m_window.RenameResponseFile(*checked))
            return std::nullopt;
        return Renamed{oldFile, (document.FileFolder() / (*checked + ".res")).string(), *checked};
    }
}

void FileCommands::exportStatistics()
{
    // Without any scoring entry the command stops before the export opens.
    if (m_window.document().scoringList.count() == 0) {
        m_window.m_messages.show(MessageType::Error,
                                 "You must must have defined scores and scanned some data before using this option",
                                 {MessageButton::OK}, kNoHelpContext);
        return;
    }
    ResponseReportsInput input = m_window.reportsInput();
    ExportStatistics(input, &m_window);
}

} // namespace km
