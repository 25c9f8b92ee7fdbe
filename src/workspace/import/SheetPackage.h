// Sheet packages: zip archives of sheet definition and decode files that the
// operator imports into the data folder with File, Import Sheet.
#pragma once

#include "foundation/services/FilePicker.h"

#include <filesystem>
#include <functional>

namespace km {

class MessageService;
struct TSystemRec;

// What the open dialog of File, Import Sheet asks for.
FileDialogRequest SheetPackageRequest();

enum class SheetPackageOutcome {
    Failed,   // nothing was imported; the operator was told why
    Imported, // the registry holds new sheets
    Updated,  // the package only replaced sheet files
};

struct SheetPackageResult {
    SheetPackageOutcome outcome = SheetPackageOutcome::Failed;
    int count = 0; // new sheets (Imported) or files of the package (Updated)
};

// Unpacks every file of `package` into the data folder (flat, replacing files
// of the same name), then calls `reload` to fill the registry again, and tells
// the operator how many sheets are new or how many files were updated.
//
// The package is unpacked whole into a private folder first, so a damaged
// archive, a member that would land outside the data folder, one past the zip
// limits, or one that would replace the settings, definitions or a table of
// the data folder is refused with nothing written and the registry as it was.
SheetPackageResult ImportSheetPackage(const TSystemRec& sys, const std::filesystem::path& package,
                                      MessageService& messages, const std::function<void()>& reload);

} // namespace km
