// Definitions are identified by their file name without the last letter of
// the extension, so "X.sdn" and "X.sdf" are one sheet.
#include "model/resfile/SheetRegistry.h"

#include "foundation/services/MessageService.h"
#include "foundation/services/Progress.h"
#include "model/exam/ExamInfo.h"
#include "model/sheet/SheetDefReader.h"
#include "platform/Error.h"
#include "platform/CaseBlind.h"
#include "model/resfile/ResponseDocument.h"

#include <algorithm>
#include <set>

namespace km {
namespace {

// Rebuilds the list of sheet definitions from the database folder and finds the one a response
// file needs. LoadSheetData reduces each file name to an identifier and passes it to
// RegisterSheet, which loads the definition and adds it under a display key. FindRegisteredSheet
// searches by decode file instead of that key, and RebindSheet uses it to move an open document to
// the definition now registered.
constexpr std::uint8_t kCaptureByOmrReader = 1;
constexpr HelpContext kInvalidDefinitionHelp = 170300;

// Folds ASCII letters only. Bytes compare as unsigned, so an accented letter such as 0xE9 (233)
// sorts after "z" (122) instead of before "a".
bool lessCaseBlind(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return static_cast<unsigned char>(lower(x)) < static_cast<unsigned char>(lower(y));
    });
}

std::string lowerAscii(std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

bool RegisterSheet(TSystemRec& sys, const std::string& identifier, MessageService& messages,
                   std::uint8_t captureDevice)
{
    auto sheet = std::make_unique<TSheetDef>(FileNameUpToDot(identifier) + "sdn");
    bool loaded = false;
    try {
        loaded = LoadSheetDefinition(*sheet, sys.DatabaseFolder);
    } catch (const Error&) {
        // A km Error here becomes the message below, so one bad definition does not end the whole
        // load; other exceptions pass to the caller.
        loaded = false;
    }
    if (!loaded) {
        messages.show(MessageType::Error, "Sheet \"" + identifier + "\" does not have a valid definition file",
                      {MessageButton::OK, MessageButton::Help}, kInvalidDefinitionHelp);
        return false;
    }
    // Leaves the sheet out without a message, since its definition did load.
    if (!sheet->OMRSheet && captureDevice == kCaptureByOmrReader)
        return false;
    auto entry = std::make_unique<TSheetsRegistered>(MakeSheetRegistration(identifier, std::move(sheet),
                                                                           sys.UseShortNames));
    // The key is a copy taken while `entry` still owns its strings, because the next line gives
    // the entry away.
    auto key = entry->Description.empty() ? entry->DecodeFile : entry->Description;
    sys.SheetRegistry.Add(std::move(key), std::move(entry));
    return true;
}

void LoadSheetData(TSystemRec& sys, SheetRegistryServices services, std::uint8_t captureDevice)
{
    std::string hint = "Loading Sheet Data. Please Wait.";
    services.progress.hint(hint);
    services.progress.pump();
    sys.SheetRegistry.Clear();
    std::set<std::string> seen;
    try {
        for (const auto& file : filesMatching(sys.DatabaseFolder, "*.sd?")) {
            auto name = file.filename().string();
            // "Exam.sdn" and "EXAM.SDF" become "Exam.sd" and "EXAM.SD", which fold to the same
            // entry in `seen`, so the second is skipped.
            name.pop_back();
            if (!seen.insert(lowerAscii(name)).second)
                continue;
            RegisterSheet(sys, name, services.messages, captureDevice);
            hint += ".";
            services.progress.hint(hint);
            services.progress.pump();
        }
    } catch (...) {
        // What was registered before the failure stays usable, so it is sorted too and the hint is
        // cleared before the exception goes on.
        sys.SheetRegistry.SortByText(lessCaseBlind);
        services.progress.hint("");
        throw;
    }
    sys.SheetRegistry.SortByText(lessCaseBlind);
    services.progress.hint("");
    services.progress.pump();
}

std::shared_ptr<TSheetDef> FindRegisteredSheet(const TSheetRegistry& registry, std::string_view decodeFile)
{
    std::shared_ptr<TSheetDef> found;
    for (std::size_t i = 0; i < registry.Count(); ++i) {
        const auto* entry = registry.Objects(i);
        // The search runs on after a match, so the sort order decides between entries sharing a
        // decode file.
        if (entry && entry->SheetDef && sameNameCaseBlind(entry->DecodeFile, decodeFile))
            found = entry->SheetDef;
    }
    return found;
}

bool RebindSheet(ResponseDocument& document, const TSheetRegistry& registry)
{
    if (!document.ExamTree)
        return false;
    auto sheet = FindRegisteredSheet(registry, document.ExamTree->DecodeFile);
    // Pointers are compared, not contents: after a reload the same definition file gives a new
    // object, which counts as a change.
    if (!sheet || sheet == document.SheetDef)
        return false;
    document.SheetDef = std::move(sheet);
    return true;
}

} // namespace km
