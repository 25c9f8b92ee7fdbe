// The common part of creating and opening: missing USER columns, the pack
// (every open drops deleted rows and rebuilds the index), the list order and
// the counts.
#include "model/resfile/OpenResponseFile.h"

#include "foundation/services/MessageService.h"
#include "foundation/text/Numbers.h"
#include "foundation/services/Progress.h"
#include "model/exam/ExamInfo.h"
#include "model/resfile/ResponseFileLoad.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/Error.h"
#include "platform/dbase/Table.h"
#include "model/resfile/CandidateTable.h"
#include "model/resfile/SheetRegistry.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace km {
namespace fs = std::filesystem;
namespace {

constexpr HelpContext kWrongTypeHelp = 170000;
constexpr HelpContext kDecodeMissingHelp = 170900;

std::string upper(std::string text)
{
    for (auto& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string withoutExtension(const std::string& name)
{
    return fs::path(name).stem().string();
}

void removeWorkingFiles(const ResponseFilePaths& paths)
{
    std::error_code ignored;
    for (const auto& file : {paths.dbf, paths.mdx, paths.dbt})
        fs::remove(file, ignored);
}

// A whole number of digits, or nullopt (blank, letters, too large).
std::optional<std::int32_t> integerOf(std::string_view text)
{
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Sheets without a candidate-number field number their candidates: the next
// number follows the highest one on file. Numbers that are no integers are
// passed over, so the walk never proposes a number already taken after them.
std::int32_t nextCandidateNumber(dbase::Table& table)
{
    std::int32_t next = 1;
    const auto candNo = table.fieldHandle("CandNo");
    for (bool more = table.first(); more; more = table.next())
        if (const auto number = integerOf(table.text(candNo)); number && *number >= next && *number < INT32_MAX)
            next = *number + 1;
    table.first();
    return next;
}

void at(const OpenServices& services, std::string_view step)
{
    if (services.step)
        services.step(step);
}

// Opens, packs and orders the working table. False when it is not a table
// the program can use (the operator is told).
bool openWorkingTable(const TSystemRec& sys, OpenServices services, ResponseDocument& document)
{
    const auto tableName = document.paths().dbf.filename().string();
    try {
        services.progress.hint("Opening Response file");
        at(services, "open");
        document.working().reopen();
        services.progress.hint("Removing deleted records");
        try {
            at(services, "pack");
            document.table().pack();
        } catch (const Error&) {
            if (!sys.RepairMode)
                throw;
        }
        try {
            at(services, "order");
            document.setOrderTag(sys.CandListOrder == 1 ? "CandName" : "CandNo");
            document.table().setTag(document.orderTag());
        } catch (const Error&) {
            if (!sys.RepairMode)
                throw;
            document.setOrderTag({});
        }
        document.recount();
        document.table().first();
    } catch (const Error&) {
        document.working().close();
        services.messages.show(MessageType::Error, "File " + tableName + " is of the wrong type.",
                               {MessageButton::OK, MessageButton::Help}, kWrongTypeHelp);
        return false;
    }
    if (document.SheetDef->Info.CandNoLen == 0)
        document.NextCandNo = nextCandidateNumber(document.table());
    services.progress.hint("");
    return true;
}

void askTestNumber(OpenServices services, const TSheetDef& sheet, TExamInfo& root, FileState& state)
{
    if (sheet.TestNumber.Length == 0 || !services.testNumber)
        return;
    const auto today = services.clock.now();
    const auto answer = services.testNumber(
        {sheet.TestNumber.Description, sheet.TestNumber.Length, sheet.TestNumber.Mask, sheet.TestNumber.Required, today});
    if (!answer)
        return;
    // An empty number that the sheet does not require means "no number".
    const auto number = integerOf(answer->number).value_or(0);
    state.examNumber = number;
    root.ExamNumber = number;
    root.ExamDate = static_cast<double>(
        daysSince18991230(answer->date.year, answer->date.month, answer->date.day));
}

// Unpacks the saved trio into the working table, binds the sheet and opens
// the table; shared by creating (which reads its new file back) and opening.
bool loadAndOpen(const TSystemRec& sys, OpenServices services, ResponseDocument& document, OpenMode mode)
{
    const auto& fileName = document.paths().res;
    TSheetDef* sheet = mode == OpenMode::Create ? document.SheetDef.get() : nullptr;
    bool kept = false;
    if (!LoadResponseFile(sys, {services.messages, services.progress, services.step}, fileName, document.ExamTree,
                          sheet, document.fileState, document.scoringList, &kept))
        return false;
    // An open that fails takes away the working files it unpacked: they are
    // copies of the saved files, and left behind they would look like a
    // crashed session. Working files that were offered back, and repair
    // mode's, stay.
    const auto dropWorkingFiles = [&] {
        if (!sys.RepairMode && !kept)
            removeWorkingFiles(document.paths());
    };
    if (mode != OpenMode::Create) {
        document.SheetDef = FindRegisteredSheet(sys.SheetRegistry, document.ExamTree->DecodeFile);
        if (!document.SheetDef) {
            if (mode == OpenMode::Operator)
                services.messages.show(
                    MessageType::Error,
                    "Decode file '" + document.ExamTree->DecodeFile + "' was not found for the response file \r\n'" +
                        fileName.string() +
                        "'.\r\nEither the responses in the file were not captured using an OMR device, \r\nor the "
                        "decode file is missing or in another folder.",
                    {MessageButton::OK, MessageButton::Help}, kDecodeMissingHelp);
            dropWorkingFiles();
            return false;
        }
    }
    if (mode == OpenMode::Operator) {
        if (document.fileState.changeFlags == 0)
            document.fileState.changeFlags = 1;
        if (document.fileState.firstQuestionNumber == 0)
            document.fileState.firstQuestionNumber = 1;
    }
    try {
        AddMissingUserColumns(document.paths().dbf, *document.SheetDef, services.messages);
    } catch (const Error&) {
        // The table cannot be read at all: the open below says so.
    }
    if (!openWorkingTable(sys, services, document)) {
        dropWorkingFiles();
        return false;
    }
    return true;
}

} // namespace

OpenCheck CanOpenFile(const fs::path& fileName, const std::vector<std::string>& openBaseNames, bool showAlreadyOpen,
                      MessageService& messages, std::size_t* openIndex)
{
    const auto name = upper(fileName.filename().string());
    if (fs::path(name).extension() != ".RES") {
        messages.show(MessageType::Error, "File Extension " + name + " is invalid",
                      {MessageButton::OK, MessageButton::Help}, kNoHelpContext);
        return OpenCheck::WrongExtension;
    }
    const auto base = withoutExtension(name);
    for (std::size_t i = 0; i < openBaseNames.size(); ++i) {
        if (upper(openBaseNames[i]) != base)
            continue;
        if (showAlreadyOpen)
            messages.show(MessageType::Warning, "This file is already open.", {MessageButton::OK}, kNoHelpContext);
        if (openIndex)
            *openIndex = i;
        return OpenCheck::AlreadyOpen;
    }
    return OpenCheck::Ok;
}

std::string RememberParentDir(const fs::path& fileName)
{
    auto folder = fileName.parent_path().string();
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    const auto cut = folder.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
}

std::unique_ptr<ResponseDocument> CreateResponseFile(const TSystemRec& sys, OpenServices services,
                                                     const fs::path& fileName, std::unique_ptr<TExamInfo> examTree,
                                                     std::shared_ptr<TSheetDef> sheet)
{
    auto document = std::make_unique<ResponseDocument>(fileName);
    document->fileState = FileState{.rangeFixed = 0, .firstQuestionNumber = 1, .examNumber = 0, .changeFlags = 1};
    document->SheetDef = std::move(sheet);
    document->ExamTree = std::move(examTree);
    auto& root = *document->ExamTree;
    root.ExamNumber = 0;
    const auto today = services.clock.now();
    root.ExamDate = static_cast<double>(daysSince18991230(today.year, today.month, today.day));
    root.Locked = false;
    root.FromItemVault = false;
    try {
        // The operator agreed to replace a file of this name: its working
        // files go with it.
        removeWorkingFiles(document->paths());
        CreateCandidateTable(document->paths().dbf, *document->SheetDef);
    } catch (const Error& e) {
        services.messages.show(MessageType::Error, e.what(), {MessageButton::OK}, kNoHelpContext);
        return nullptr;
    }
    askTestNumber(services, *document->SheetDef, root, document->fileState);

    document->working().reopen();
    if (!document->SaveCopy(services.messages)) {
        document->working().close();
        removeWorkingFiles(document->paths());
        return nullptr;
    }
    document->working().close();
    if (!loadAndOpen(sys, services, *document, OpenMode::Create))
        return nullptr;
    return document;
}

std::unique_ptr<ResponseDocument> OpenResponseFile(const TSystemRec& sys, OpenServices services,
                                                   const fs::path& fileName, OpenMode mode)
{
    auto document = std::make_unique<ResponseDocument>(fileName);
    if (!loadAndOpen(sys, services, *document, mode))
        return nullptr;
    return document;
}

} // namespace km
