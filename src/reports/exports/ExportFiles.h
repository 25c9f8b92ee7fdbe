// Where the exports go and how they are written: a temporary file beside the
// target, filled line by line and renamed over it only when complete.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace km {

class ExportLineSink;
class MessageService;
struct TSystemRec;

// The names the main window gives "Response Export": the response file
// (the candidate table's path with ".RES"), the extension (ExportExtension
// when not blank, else "exp") and the export file in the export folder
// (the parent folder's "EXP" folder with UseParentDir, else the import
// files folder).
struct ResponseExportNames {
    std::filesystem::path exportFile;
    std::filesystem::path responseFile;
    std::string extension;
};
ResponseExportNames ResponseExportFileNames(const TSystemRec& settings, const std::filesystem::path& table);

// Writes `fill`'s lines to `file`. A file that cannot be created or written
// shows "Error creating '<file>'. ..." and leaves any earlier file whole;
// false then. Another failure of `fill` (a table that cannot be read)
// still writes the lines made so far, then propagates.
bool saveExportFile(MessageService& messages, const std::filesystem::path& file,
    const std::function<void(ExportLineSink&)>& fill);

} // namespace km
