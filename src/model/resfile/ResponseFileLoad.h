// Opening a response file: its container is unpacked into the working table
// beside it, and the exam tree, sheet, file state and answer key come back.
#pragma once

#include "model/settings/KMGlob.h"
#include "model/resfile/ResFile.h"

#include <filesystem>
#include <functional>
#include <string_view>
#include <memory>

namespace km {

class MessageService;
class Progress;
class ScoringList;
class TExamInfo;

struct ResponseFileLoadServices {
    MessageService& messages;
    Progress& progress;
    // Reached before each file step of the open ("recover", "copy table",
    // "unpack", "copy index", "copy memo"); tests make one throw.
    std::function<void(std::string_view step)> step = {};
};

// Unpacks `fileName` (".RES" with ".RSX" and ".RST") into the working ".DBF",
// ".MDX" and ".DBT" and fills the outputs; shows its own messages and gives
// false when the file cannot be opened. `sheetDef` comes in as none for an
// existing file (the sheet is then found in the registry by the file's
// decode-file name) or as the sheet of a file just created, whose working
// files are its own. A save that a crash stopped is finished or undone
// first. For an existing file whose working table is already there (left by
// a crash, perhaps with candidates captured after the last save) the
// operator is asked first: Yes replaces it with the saved file, No keeps the
// working files as they were left (`keptWorkingFiles` then says so), Cancel
// opens nothing. In repair mode
// (`settings.RepairMode`) existing working files stay as they are, the
// stored files are extracted beside them with ".Extracted" before the
// extension, and read errors do not stop the open.
bool LoadResponseFile(const TSystemRec& settings, const ResponseFileLoadServices& services,
                      const std::filesystem::path& fileName, std::unique_ptr<TExamInfo>& examTree,
                      TSheetDef*& sheetDef, FileState& fileState, ScoringList& scoringList,
                      bool* keptWorkingFiles = nullptr);

} // namespace km
