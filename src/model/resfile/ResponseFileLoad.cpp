// Unpacking a response file into its working table.
#include "model/resfile/ResponseFileLoad.h"

#include "foundation/controls/BaseForm.h"
#include "foundation/services/MessageService.h"
#include "foundation/services/Progress.h"
#include "foundation/text/StringUtils.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamTree.h"
#include "model/resfile/ResFileNames.h"
#include "model/resfile/ResponseFileSave.h"
#include "platform/FileCopy.h"
#include "platform/FileIo.h"
#include "model/scoring/ScoringList.h"
#include "platform/ByteReader.h"
#include "platform/Error.h"
#include "platform/UniqueFd.h"
#include "platform/CaseBlind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

namespace km {
namespace {

constexpr HelpContext kCannotOpenHelp = 170600;
constexpr HelpContext kNotResponseFileHelp = 170400;
constexpr HelpContext kConvertHelp = 171000;
// Response files run to tens of megabytes, so the system copies them in
// the kernel. The working copies need no sync: the saved files they come
// from stay as they are, and a failed open removes them.
void copyFile(const std::filesystem::path& from, const std::filesystem::path& to)
{
    copyWholeFile(from, to);
}

// The working copy of the ".RES", opened as plain bytes.
class WorkingCopy {
public:
    explicit WorkingCopy(std::filesystem::path path, bool readOnly = false) : m_path(std::move(path))
    {
        m_fd.reset(::open(m_path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC));
        if (!m_fd)
            throw FileIoError(m_path, "open", errno);
    }

    std::uint64_t size() const
    {
        struct stat st {};
        if (::fstat(m_fd.get(), &st) != 0)
            throw FileIoError(m_path, "read", errno);
        return static_cast<std::uint64_t>(st.st_size);
    }

    std::vector<std::uint8_t> readAt(std::uint64_t at, std::size_t count) const
    {
        std::vector<std::uint8_t> bytes(count);
        bytes.resize(km::readAt(m_fd.get(), at, bytes, m_path));
        return bytes;
    }

    void writeAt(std::uint64_t at, std::span<const std::uint8_t> bytes)
    {
        km::writeAt(m_fd.get(), at, bytes, m_path);
    }

    void truncate(std::uint64_t size)
    {
        if (::ftruncate(m_fd.get(), static_cast<off_t>(size)) != 0)
            throw FileIoError(m_path, "write", errno);
    }

    void close()
    {
        if (::close(m_fd.release()) != 0)
            throw FileIoError(m_path, "write", errno);
    }

private:
    std::filesystem::path m_path;
    UniqueFd m_fd;
};

struct Unpacked {
    std::unique_ptr<TExamInfo> examTree = std::make_unique<TExamInfo>();
    ScoringList scoringList;
    FileState fileState;
};

class Loader {
public:
    Loader(const TSystemRec& settings, const ResponseFileLoadServices& services, const std::filesystem::path& fileName)
        : m_settings(settings)
        , m_services(services)
        , m_paths(ResponseFilePaths::of(fileName))
        , m_name(fileName.string())
        , m_repair(settings.RepairMode)
    {
    }

    bool run(TSheetDef*& sheetDef, Unpacked& out);
    // The working files were there before this open and were kept.
    bool keptWorkingFiles() const noexcept { return m_kept; }

private:
    enum class Leftovers { Replace, Keep, Cancel };
    Leftovers askAboutLeftovers();
    bool runKeeping(TSheetDef*& sheetDef, Unpacked& out);
    bool settleStoppedSave();
    std::optional<int> checkVersion(WorkingCopy& file);
    // Reads the appendix; with `restoreTable` the working copy then becomes the plain table.
    void unpack(WorkingCopy& file, int version, TSheetDef*& sheet, Unpacked& out, bool restoreTable = true);
    bool copyCompanion(std::string_view step, const std::filesystem::path& from, const std::filesystem::path& working);
    void at(std::string_view step) const
    {
        if (m_services.step)
            m_services.step(step);
    }
    bool fail();
    int show(MessageType type, const std::string& text, MessageButtons buttons, HelpContext help)
    {
        return MessageDlgHelp(m_services.messages, nullptr, text, type, buttons, help);
    }

    const TSystemRec& m_settings;
    const ResponseFileLoadServices& m_services;
    ResponseFilePaths m_paths;
    std::string m_name;
    bool m_repair;
    bool m_kept = false;
    std::vector<std::filesystem::path> m_written; // working files this open made
};

bool Loader::run(TSheetDef*& sheetDef, Unpacked& out)
{
    if (!settleStoppedSave())
        return false;
    std::filesystem::path table = m_paths.dbf;
    if (existsCaseBlind(m_paths.dbf)) {
        if (m_repair)
            table = extractedName(m_paths.dbf);
        else if (sheetDef == nullptr) // a file just created comes back to its own working table
            switch (askAboutLeftovers()) {
            case Leftovers::Replace:
                break;
            case Leftovers::Keep:
                return runKeeping(sheetDef, out);
            case Leftovers::Cancel:
                return false;
            }
    }

    // The table is unpacked under a name of its own and takes the working
    // name only when it and its companions are whole: a crash part way
    // through an open leaves no working table to be offered back as
    // captured work.
    const std::filesystem::path workingTable = table;
    table = workingTable.parent_path() / ("." + workingTable.filename().string() + ".opening");
    std::error_code stale;
    std::filesystem::remove(table, stale);
    try {
        at("copy table");
        copyFile(m_paths.res, table);
        m_written.push_back(table);
    } catch (const std::exception& e) {
        show(MessageType::Error, "Could not open " + m_name + "\r\n\r\n" + e.what(),
             {MessageButton::OK, MessageButton::Help}, kCannotOpenHelp);
        if (!m_repair)
            return false;
    }

    std::optional<WorkingCopy> file;
    std::optional<int> version;
    try {
        m_services.progress.hint("Checking file...");
        file.emplace(table);
        version = checkVersion(*file);
        if (!version)
            return fail();
    } catch (const std::exception& e) {
        ShowErrorDetails(m_services.messages, e.what(), &e, kNoHelpContext);
        if (!m_repair)
            return fail();
        file.reset();
    }

    if (file) {
        try {
            at("unpack");
            unpack(*file, *version, sheetDef, out);
        } catch (const std::exception& e) {
            ShowErrorDetails(m_services.messages, "An Error occurred whilst loading the file \"" + m_name + "\".", &e,
                             kNoHelpContext);
            if (!m_repair)
                return fail();
        }
    }

    const auto working = [&](const std::filesystem::path& path) {
        return m_repair && existsCaseBlind(path) ? extractedName(path) : path;
    };
    if (!copyCompanion("copy index", m_paths.rsx, working(m_paths.mdx))
        || !copyCompanion("copy memo", m_paths.rst, working(m_paths.dbt)))
        return false;
    if (!std::filesystem::exists(table))
        return true; // repair mode went on without a table
    try {
        at("place table");
        std::filesystem::rename(table, workingTable);
        std::replace(m_written.begin(), m_written.end(), table, workingTable);
    } catch (const std::exception& e) {
        show(MessageType::Error, "Could not open " + m_name + "\r\n\r\n" + e.what(),
             {MessageButton::OK, MessageButton::Help}, kCannotOpenHelp);
        return fail();
    }
    return true;
}

// A save that a crash stopped between its renames is finished or undone
// before anything is read, so the trio read below is whole.
bool Loader::settleStoppedSave()
{
    try {
        at("recover");
        RecoverResponseFileSave(m_paths);
    } catch (const std::exception& e) {
        show(MessageType::Error, "Could not open " + m_name + "\r\n\r\n" + e.what(),
             {MessageButton::OK, MessageButton::Help}, kCannotOpenHelp);
        return false;
    }
    m_paths = ResponseFilePaths::of(m_paths.res); // a companion put back may have its own spelling
    return true;
}

// A working table that is already there may hold candidates captured after
// the last save (every posted record reaches it at once): it is offered back
// before anything is overwritten.
Loader::Leftovers Loader::askAboutLeftovers()
{
    const int answer =
        show(MessageType::Warning,
             "The working files of the response file '" + m_name + "' already exist." + "\r\n"
                 + "They may hold candidates captured after the file was last saved." + "\r\n\r\n"
                 + "Do you want to replace them with the saved file?" + "\r\n"
                 + "No opens them as they were left.",
             {MessageButton::Yes, MessageButton::No, MessageButton::Cancel, MessageButton::Help}, kNoHelpContext);
    if (answer == mrYes)
        return Leftovers::Replace;
    return answer == mrNo ? Leftovers::Keep : Leftovers::Cancel;
}

// Opens the working files left behind as they are: only the exam, answer
// key and file state come from the saved file, read where it lies. A working
// index or memo file that is a second name of a saved one (a save at close
// that stopped before its clean-up) is given its own copy, so work on the
// table never writes into the saved files.
bool Loader::runKeeping(TSheetDef*& sheetDef, Unpacked& out)
{
    try {
        m_services.progress.hint("Checking file...");
        WorkingCopy saved(m_paths.res, true);
        const auto version = checkVersion(saved);
        if (!version)
            return false;
        unpack(saved, *version, sheetDef, out, false);
        for (const auto& [from, working] : {std::pair(m_paths.rsx, m_paths.mdx), std::pair(m_paths.rst, m_paths.dbt)})
            if (std::error_code ec; std::filesystem::equivalent(from, working, ec))
                copyFile(from, working);
    } catch (const std::exception& e) {
        ShowErrorDetails(m_services.messages, "An Error occurred whilst loading the file \"" + m_name + "\".", &e,
                         kNoHelpContext);
        return false;
    }
    m_kept = true;
    return true;
}

// The format version to read, or none when the file is refused (the
// operator has been told why).
std::optional<int> Loader::checkVersion(WorkingCopy& file)
{
    const auto leading = file.readAt(0, kResSignatureSize);
    if (leading.size() < kResSignatureSize)
        throw FileFormatError(m_paths.res, "the file is too short for a response file");
    if (m_repair || std::equal(leading.begin(), leading.end(), kResSignature.begin()))
        return kResCurrentVersion;

    const ResVersion found = checkResSignature(leading);
    switch (found.check) {
    case ResVersionCheck::Current:
        return found.version;
    case ResVersionCheck::Older:
        if (show(MessageType::Warning,
                 "The file '" + m_name + "' was created \r\nwith an earlier version of Kestramark.\r\n"
                     + "Do you want to convert it?",
                 {MessageButton::Yes, MessageButton::No, MessageButton::Help}, kConvertHelp)
            != mrYes)
            return std::nullopt;
        return found.version;
    case ResVersionCheck::Newer:
        show(MessageType::Error,
             "The file '" + m_name + "' was created \r\nwith a different version of Kestramark, and cannot be read.",
             {MessageButton::OK, MessageButton::Help}, kNotResponseFileHelp);
        return std::nullopt;
    case ResVersionCheck::NotResponseFile:
        break;
    }
    show(MessageType::Error, "The file \"" + m_name + "\" is not a valid Kestramark Response file.",
         {MessageButton::OK, MessageButton::Help}, kNotResponseFileHelp);
    return std::nullopt;
}

// Reads the appendix and turns the working copy back into the plain table.
void Loader::unpack(WorkingCopy& file, int version, TSheetDef*& sheet, Unpacked& out, bool restoreTable)
{
    const std::uint64_t size = file.size();
    const auto leading = file.readAt(0, kResSavedHeaderSize);
    const ByteReader head(leading, m_paths.res);
    const std::uint32_t tableSize = head.u32le(kResAppendixOffsetAt, "appendix offset");
    m_services.progress.hint("Opening Exam Information");
    if (tableSize < kResSavedHeaderSize || size < kResSavedHeaderSize || tableSize > size - kResSavedHeaderSize)
        throw FileFormatError(m_paths.res, "the appendix offset (" + std::to_string(tableSize)
                                               + ") lies outside the file");

    // Only the appendix is read, and never more than a container can hold.
    const auto appendix = file.readAt(tableSize, static_cast<std::size_t>(
                                                     std::min<std::uint64_t>(size - tableSize, maxAppendixSize())));
    const ByteReader in(appendix, m_paths.res);
    ByteCursor cursor(in);
    const auto saved = cursor.bytes(kResSavedHeaderSize, "saved table header");

    ExamReadContext context{.file = m_paths.res,
                            .version = version,
                            .currentPaper = 0,
                            .sheet = sheet,
                            .registry = &m_settings.SheetRegistry,
                            .nodesRead = 0};
    ReadExamInfo(cursor, *out.examTree, context);
    PrepareExamTree(*out.examTree, sheet, out.examTree->ResponseCount);
    m_services.progress.hint("Opening Exam Scores");
    ReadScoringRecords(cursor, out.scoringList, context);
    out.fileState = readFileState(cursor);

    if (!restoreTable)
        return;
    file.writeAt(0, saved);
    file.truncate(tableSize);
    file.close();
}

bool Loader::copyCompanion(std::string_view step, const std::filesystem::path& from,
                           const std::filesystem::path& working)
{
    try {
        at(step);
        copyFile(from, working);
        m_written.push_back(working);
        return true;
    } catch (const std::exception& e) {
        ShowErrorDetails(m_services.messages, from.string() + " not found or cannot be saved.", &e, kNoHelpContext);
        return m_repair || fail();
    }
}

// An open that fails takes away the working files it made: they are copies
// of the saved files, and left behind they would look like a crashed session.
bool Loader::fail()
{
    for (const auto& path : m_written) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    m_written.clear();
    return false;
}

} // namespace

bool LoadResponseFile(const TSystemRec& settings, const ResponseFileLoadServices& services,
                      const std::filesystem::path& fileName, std::unique_ptr<TExamInfo>& examTree,
                      TSheetDef*& sheetDef, FileState& fileState, ScoringList& scoringList,
                      bool* keptWorkingFiles)
{
    Loader loader(settings, services, fileName);
    Unpacked unpacked;
    TSheetDef* sheet = sheetDef;
    if (!loader.run(sheet, unpacked))
        return false;
    if (keptWorkingFiles)
        *keptWorkingFiles = loader.keptWorkingFiles();
    examTree = std::move(unpacked.examTree);
    sheetDef = sheet;
    fileState = unpacked.fileState;
    scoringList = std::move(unpacked.scoringList);
    return true;
}

} // namespace km
