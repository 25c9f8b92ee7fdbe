// The sheet registry: every sheet definition of the data folder loaded once,
// keyed by its description, for the New command, the exam style dialog and
// the binding of response files to their sheets.
#pragma once

#include "model/settings/KMGlob.h"

#include <cstdint>
#include <memory>
#include <string>

namespace km {

class MessageService;
class Progress;
class ResponseDocument;

struct SheetRegistryServices {
    MessageService& messages;
    Progress& progress;
};

// Empties the registry and fills it again from the definitions ("*.sd?") of
// the database folder, a ".sdn" and ".sdf" pair counting once; sorted by key
// without regard to case. A definition that fails to load is reported and
// left out; the others still register. `captureDevice` 1 (OMR reader) leaves
// out sheets that are not OMR sheets.
void LoadSheetData(TSystemRec& sys, SheetRegistryServices services, std::uint8_t captureDevice);

// Loads the definition of one identifier ("name.sd") and adds it when it
// qualifies; false when it was not registered.
bool RegisterSheet(TSystemRec& sys, const std::string& identifier, MessageService& messages,
                   std::uint8_t captureDevice);

// The registered definition whose decode file is `decodeFile` (the last match
// wins), or null.
std::shared_ptr<TSheetDef> FindRegisteredSheet(const TSheetRegistry& registry, std::string_view decodeFile);

// Binds an open file to the registered definition of its sheet (by the
// decode file of its exam tree's root); a file whose sheet is no longer
// registered keeps the definition it holds. True when the binding changed.
bool RebindSheet(ResponseDocument& document, const TSheetRegistry& registry);

} // namespace km
