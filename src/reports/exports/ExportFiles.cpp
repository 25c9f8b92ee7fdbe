// Export file names and the replacement write of an export.
#include "reports/exports/ExportFiles.h"

#include "foundation/services/MessageService.h"
#include "foundation/text/StringUtils.h"
#include "foundation/controls/Tools.h"
#include "foundation/files/TvPathFunctions.h"
#include "model/settings/KMGlob.h"
#include "platform/Error.h"
#include "platform/ReplacementFile.h"
#include "reports/exports/ExportRecordWriter.h"

#include <memory>

namespace km {

namespace fs = std::filesystem;

ResponseExportNames ResponseExportFileNames(const TSystemRec& settings, const fs::path& table)
{
    ResponseExportNames names;
    // Works on a copy of the path, so `table` keeps its own extension: EXAM.DB gives EXAM.RES here
    // and EXAM.exp below when no extension is set.
    names.responseFile = fs::path(table).replace_extension(".RES");
    // Trimmed first, so a setting made of blanks counts as empty and falls back to "exp".
    const std::string extension = TrimStr(settings.ExportExtension);
    names.extension = extension.empty() ? std::string("exp") : extension;
    const fs::path folder = settings.UseParentDir ? PathDecode(settings.ParentDir + "EXP\\") : settings.ImportFolder;
    names.exportFile = folder / (names.responseFile.stem().string() + "." + names.extension);
    return names;
}

bool saveExportFile(MessageService& messages, const fs::path& file, const std::function<void(ExportLineSink&)>& fill)
{
    std::unique_ptr<ReplacementFile> replacement;
    try {
        std::error_code ec;
        // Raised as a FileIoError so that a folder in the file's place takes the same route as any
        // other failure to create it: the message, then false.
        if (fs::is_directory(file, ec))
            throw FileIoError(file, "create", EISDIR);
        replacement = std::make_unique<ReplacementFile>(file);
        ExportLineSink lines(replacement->sink());
        try {
            fill(lines);
        } catch (const FileIoError&) {
            // This handler has to stand before the one for Error. A failed write leaves here
            // without a commit, so the partial file never replaces the earlier one.
            throw;
        } catch (const Error&) {
            // A read that fails part way ends the walk; what was gathered
            // is still written, then the failure is shown.
            lines.flush();
            replacement->commit();
            throw;
        }
        // The sink's pending lines must reach the replacement before the commit puts it in place.
        lines.flush();
        replacement->commit();
    } catch (const FileIoError& error) {
        ShowErrorDetails(messages, fileErrorText("creating", file), &error, kNoHelpContext);
        return false;
    }
    return true;
}

} // namespace km
