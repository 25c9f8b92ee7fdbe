// The path-macro table: building it over a folder source, expanding and
// encoding macros, finishing paths, and the small path routines beside them.
#include "foundation/files/TvPathFunctions.h"

#include "foundation/files/TraceLog.h"
#include "foundation/files/TvVersionInfo.h"
#include "platform/Error.h"
#include "platform/CaseBlind.h"
#include "platform/folders/FolderSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <stdexcept>

namespace km {

namespace fs = std::filesystem;
using folders::SpecialFolder;

namespace {

// Special sources (negative kinds) of the macro table.
constexpr std::int32_t kEnvironment = -1;
// The macro name without its percent signs is the key looked up in the version information, so one
// kind serves many table rows.
constexpr std::int32_t kVersionKey = -2;
constexpr std::int32_t kProgramFolder = -3;
constexpr std::int32_t kProgramName = -4;
constexpr std::int32_t kUserName = -5;
constexpr std::int32_t kMajorVersion = -6;
constexpr std::int32_t kMinorVersion = -7;
constexpr std::int32_t kTempPath = -8;
constexpr std::int32_t kProgramFileDate = -9;

// One row of the fixed table. InitPathReplacements copies it into the live table and adds the
// computed value. Kinds of zero or more are shell folder identifiers, negative ones the special
// sources above, so the two ranges cannot collide.
struct StaticDefinition {
    std::int32_t kind;
    const char* name;
    // Lowest system level that offers the macro. At level 7 a row asking for 8 is left blank,
    // while rows asking for 6 are filled.
    std::uint8_t minOsLevel;
    // True for macros that only expand. Texts such as a user name or version number are not
    // folders, so EncodePathMacros must not fold a path onto them.
    bool noEncode;
};

// The fixed table; its order is the order of matching and of encoding.
constexpr StaticDefinition kDefinitions[kPathReplacementCount] = {
    {kProgramFolder, "%AppDir%", 6, false},
    {kTempPath, "%Temp%", 6, false},
    {kEnvironment, "%Tmp%", 6, false},
    {16, "%Desktop%", 6, false},
    {25, "%CommonDesktop%", 6, false},
    {39, "%MyPictures%", 6, false},
    {54, "%CommonPictures%", 8, false},
    {21, "%MyTemplates%", 6, false},
    {5, "%MyDocuments%", 6, false},
    {46, "%CommonDocuments%", 6, false},
    {28, "%LocalAppData%", 6, false},
    {26, "%AppData%", 6, false},
    {35, "%CommonAppData%", 6, false},
    {43, "%CommonProgramFiles%", 6, false},
    {38, "%ProgramFiles%", 6, false},
    {36, "%SystemRoot%", 6, false},
    {kEnvironment, "%SystemDrive%", 6, false},
    {kProgramName, "%AppName%", 6, true},
    {kProgramFileDate, "%FileDate%", 6, true},
    {kUserName, "%UserName%", 6, true},
    {kMajorVersion, "%MajorVersion%", 6, true},
    {kMinorVersion, "%MinorVersion%", 6, true},
    {kVersionKey, "%CompanyName%", 6, true},
    {kVersionKey, "%FileDescription%", 6, true},
    {kVersionKey, "%FileVersion%", 6, true},
    {kVersionKey, "%InternalName%", 6, true},
    {kVersionKey, "%LegalCopyright%", 6, true},
    {kVersionKey, "%LegalTrademarks%", 6, true},
    {kVersionKey, "%OriginalFilename%", 6, true},
    {kVersionKey, "%ProductName%", 6, true},
    {kVersionKey, "%ProductVersion%", 6, true},
    {kVersionKey, "%Url%", 6, true},
    {kVersionKey, "%Email%", 6, true},
    {kVersionKey, "%Comments%", 6, true},
};

// The shell folder identifiers (CSIDL) of the table and their Linux folders.
std::optional<SpecialFolder> shellFolder(std::int32_t csidl)
{
    // The empty result for other kinds is what sends ComputeMacroValue on to its switch over the
    // special sources. A new shell folder row in the table needs a case here too, or its value
    // comes out empty.
    switch (csidl) {
    case 16: return SpecialFolder::Desktop;
    case 25: return SpecialFolder::CommonDesktop;
    case 39: return SpecialFolder::MyPictures;
    case 54: return SpecialFolder::CommonPictures;
    case 21: return SpecialFolder::MyTemplates;
    case 5: return SpecialFolder::MyDocuments;
    case 46: return SpecialFolder::CommonDocuments;
    case 28: return SpecialFolder::LocalAppData;
    case 26: return SpecialFolder::AppData;
    case 35: return SpecialFolder::CommonAppData;
    case 43: return SpecialFolder::CommonProgramFiles;
    case 38: return SpecialFolder::ProgramFiles;
    case 36: return SpecialFolder::SystemRoot;
    default: return std::nullopt;
    }
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Folds ASCII letters only, independent of the locale; bytes of UTF-8 sequences pass unchanged.
char foldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool equalsCaseBlind(std::string_view a, std::string_view b)
{
    // The size test must come first: this form of std::equal reads as many characters from the
    // second range as the first one holds.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return foldCase(x) == foldCase(y);
           });
}

// A value that is empty or only separators would turn every separator of a
// path into its token: it never takes part in encoding.
bool encodableValue(std::string_view value)
{
    return std::any_of(value.begin(), value.end(), [](char c) { return !isSeparator(c); });
}

std::string replaceAll(std::string text, char from, char to)
{
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

// The program file's date and time in the locale's short form; the time is
// left out at midnight. Empty when the date cannot be read.
std::string fileDateText(const fs::path& file)
{
    struct stat st {};
    if (file.empty() || ::stat(file.c_str(), &st) != 0)
        return {};
    tm local {};
    ::localtime_r(&st.st_mtime, &local);
    const bool midnight = local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0;
    char buffer[128];
    // strftime returns 0 when the text does not fit, which makes the result empty rather than cut
    // off.
    const std::size_t n = std::strftime(buffer, sizeof buffer, midnight ? "%x" : "%x %X", &local);
    return std::string(buffer, n);
}

enum class FinishMode { File, Folder };

// Trailing separator by mode, normalising, and the creation the flags ask for.
std::string FinishPath(std::string text, std::uint8_t flags, FinishMode mode)
{
    // Removes the whole run of trailing separators, so a file name of "/" alone becomes empty and
    // nothing is created for it.
    if (mode == FinishMode::File) {
        while (!text.empty() && isSeparator(text.back()))
            text.pop_back();
    } else if (!text.empty() && !isSeparator(text.back())) {
        // An empty folder text is left empty; adding the separator would turn it into the root.
        text += '/';
    }
    text = NormalizePath(text);
    // Only an absolute path says where to create anything.
    const bool absolute = !text.empty() && text.front() == '/';
    if ((flags & kPathCreateFolders) && absolute) {
        // For a file only the parent is made. Making the full path would put a folder where the
        // file belongs.
        const fs::path folder = mode == FinishMode::Folder ? fs::path(text) : fs::path(text).parent_path();
        std::error_code ignored; // creation errors are swallowed; the path is still returned
        fs::create_directories(folder, ignored);
    }
    if ((flags & kPathCreateFile) && mode == FinishMode::File && !text.empty()) {
        // This follows the folder step so that a parent made there is available. O_TRUNC empties a
        // file that already exists, so the flag suits only output that is about to be written
        // anew.
        const int fd = ::open(text.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // Unlike a failed folder creation, a failure here is raised to the caller, with errno as
        // the cause.
        if (fd < 0)
            throw FileIoError(text, "create", errno);
        ::close(fd);
    }
    return text;
}

} // namespace

// Computes no macro values; the table is built on first use by InitPathReplacements.
PathMacros::PathMacros(const folders::FolderSource& source, const TTvVersionInfo& version, TraceLog* trace,
                       std::uint8_t osLevel)
    : m_source(source), m_version(version), m_trace(trace), m_osLevel(osLevel)
{
}

PathMacros::~PathMacros() = default;

void PathMacros::trace(std::string_view operation, std::string_view input, std::string_view output)
{
    // The state is tested before the line is put together, so no strings are built while the log
    // is off.
    if (m_trace && m_trace->on())
        m_trace->line(std::string(operation) + ": " + std::string(input) + " -> " + std::string(output));
}

void PathMacros::InitPathReplacements()
{
    // A filled table counts as built, so the values are computed once and later calls return at
    // once. A change in the environment or folders is not seen while the table stays filled.
    if (!m_table.empty())
        return;
    // Sized in full up front so that row i matches kDefinitions[i], including rows that stay
    // blank.
    m_table.resize(kPathReplacementCount);
    for (int i = 0; i < kPathReplacementCount; ++i) {
        const StaticDefinition& d = kDefinitions[i];
        // A macro the system's level lacks stays empty: it never matches.
        if (m_osLevel < d.minOsLevel)
            continue;
        TPathReplacementDefinition& entry = m_table[static_cast<std::size_t>(i)];
        entry.Kind = d.kind;
        entry.Name = d.name;
        entry.MinOSLevel = d.minOsLevel;
        entry.NoEncode = d.noEncode;
        // Must come after Kind and Name are set, since the computation reads both.
        entry.Value = ComputeMacroValue(entry);
        if (m_trace && m_trace->on())
            m_trace->line(entry.Name + " -> " + entry.Value);
    }
}

std::string PathMacros::ComputeMacroValue(const TPathReplacementDefinition& definition) const
{
    // Drops the percent signs: "%Tmp%" has five characters, so three are taken from position 1,
    // giving "Tmp". The name must not be empty, as substr would then throw.
    const std::string inner = definition.Name.substr(1, definition.Name.size() - 2);
    if (const auto folder = shellFolder(definition.Kind)) {
        // A folder the system lacks gives a single separator, as it always
        // did; such a value never encodes.
        const std::string value = m_source.folder(*folder).string();
        return value.empty() ? "/" : value;
    }
    switch (definition.Kind) {
    case kEnvironment:
        // Two rows share this kind and are told apart by name; a further row of this kind would
        // get the system drive unless it is handled here.
        return m_source.folder(inner == "Tmp" ? SpecialFolder::Tmp : SpecialFolder::SystemDrive).string();
    case kVersionKey:
        return m_version.GetValue(inner);
    case kProgramFolder:
        return m_source.folder(SpecialFolder::AppDir).string();
    case kProgramName:
        // stem() drops the folder and the last extension: "/opt/app/tool.bin" gives "tool".
        return m_source.programFile().stem().string();
    case kUserName:
        return m_source.userName();
    case kMajorVersion:
    case kMinorVersion:
        // Both macros read ProductVersion and differ only in the part index, 0 for major and 1 for
        // minor.
        return TTvVersionInfo::GetVersionPart(m_version.GetValue("ProductVersion"),
                                              definition.Kind == kMajorVersion ? 0 : 1, true);
    case kTempPath:
        return m_source.folder(SpecialFolder::Temp).string();
    case kProgramFileDate:
        return fileDateText(m_source.programFile());
    default:
        return {};
    }
}

// Scans left to right for a pair of percent signs and looks the enclosed name up in the table,
// then, if the flags allow, in the environment. In "50%%Temp%" the first pair "%%" matches no
// macro, so the scan moves on one character and finds "%Temp%". Unknown tokens stay in the text.
void PathMacros::ExpandPathMacros(std::string& text, std::uint8_t flags, IPathResolver* resolver)
{
    InitPathReplacements();
    int replacements = 0;
    std::size_t at = 0;
    // Inserted values are scanned again, so a value holding its own token would loop forever
    // without this bound. Once it is reached, the remaining tokens stay unexpanded.
    while (replacements < kMaxMacroReplacements) {
        const std::size_t open = text.find('%', at);
        if (open == std::string::npos)
            return;
        const std::size_t close = text.find('%', open + 1);
        if (close == std::string::npos)
            return;
        // A view into the text being edited: it must not be used after either replace below, which
        // may move or overwrite the characters.
        const std::string_view token = std::string_view(text).substr(open, close - open + 1);
        const auto entry = std::find_if(m_table.begin(), m_table.end(), [&](const TPathReplacementDefinition& d) {
            // Letter case is ignored here, so "%temp%" finds "%Temp%".
            return !d.Name.empty() && equalsCaseBlind(d.Name, token);
        });
        if (entry != m_table.end()) {
            // A copy, so that what the resolvers change affects this one occurrence and not the
            // table.
            std::string value = entry->Value;
            // The global resolver runs first and the caller's one second, which gives the caller
            // the last word on the value.
            if (m_globalResolver)
                m_globalResolver->ResolveValue(*entry, value);
            if (resolver)
                resolver->ResolveValue(*entry, value);
            text.replace(open, token.size(), value);
            ++replacements;
            at = open; // the inserted value is scanned in turn
            continue;
        }
        // Reached only when the table has no such name, so a macro takes precedence over an
        // environment variable of the same name.
        if (flags & kPathEnvironment) {
            const auto variable = m_source.environment(token.substr(1, token.size() - 2));
            // A variable that is unset or empty leaves its token visible in the text instead of
            // silently shortening the path.
            if (variable && !variable->empty()) {
                text.replace(open, token.size(), *variable);
                ++replacements;
                at = open;
                continue;
            }
        }
        // The closing "%" of a token that matched nothing may open the next.
        at = open + 1;
    }
}

// Being const, this does not build the table: the caller must have run InitPathReplacements, or
// the text comes back unchanged.
void PathMacros::EncodePathMacros(std::string& text) const
{
    // Linux names differ by letter case, so values compare exactly. A value
    // is an absolute folder: it is folded only where it begins the path,
    // never where the same text stands inside another folder's name.
    for (const auto& entry : m_table) {
        // This also skips the blank rows. Their empty value would compare equal at the start of
        // every text.
        if (entry.NoEncode || !encodableValue(entry.Value))
            continue;
        // With "/opt/app/" as the value of "%AppDir%", "/opt/app/data/" becomes "%AppDir%data/".
        // The text then starts with a percent sign, so later absolute values no longer match:
        // table order decides between nested folders.
        if (text.compare(0, entry.Value.size(), entry.Value) == 0)
            text.replace(0, entry.Value.size(), entry.Name);
    }
}

// Macros are expanded before separators are converted, so backslashes brought in by a value or
// resolver are converted too. FinishPath then adds the trailing separator and carries out the
// creation flags.
fs::path PathMacros::PathDecode(std::string_view path, std::uint8_t flags, IPathResolver* resolver)
{
    std::string text(path);
    ExpandPathMacros(text, flags, resolver);
    text = FinishPath(replaceAll(text, '\\', '/'), flags, FinishMode::Folder);
    trace("PathDecode", path, text);
    return text;
}

// Same steps as PathDecode, but trailing separators are removed and the creation flags concern the
// file and its parent folder.
fs::path PathMacros::FileDecode(std::string_view fileName, std::uint8_t flags, IPathResolver* resolver)
{
    std::string text(fileName);
    ExpandPathMacros(text, flags, resolver);
    text = FinishPath(replaceAll(text, '\\', '/'), flags, FinishMode::File);
    trace("FileDecode", fileName, text);
    return text;
}

// The flags act on the disk here as well, so encoding can create the folder it names. The steps
// run in a fixed order: "/opt/app/data" gains its separator, is folded to "%AppDir%data/" if
// "/opt/app/" is that macro's value, and is stored as "%AppDir%data\".
std::string PathMacros::PathEncode(const fs::path& path, std::uint8_t flags)
{
    InitPathReplacements();
    // Fold on the native form with its trailing separator, since folder
    // values end with one; then write the stored form.
    std::string text = FinishPath(toNativePath(path.string()), flags, FinishMode::Folder);
    EncodePathMacros(text);
    // Conversion has to wait until after folding, because the macro values are compared in their
    // native form.
    text = toStoredPath(text);
    trace("PathEncode", path.string(), text);
    return text;
}

std::string PathMacros::TextDecode(std::string_view text, IPathResolver* resolver)
{
    std::string result(text);
    // Zero flags keep environment variables out, and no path finishing follows, so separators and
    // blanks in the text stay as they are.
    ExpandPathMacros(result, 0, resolver);
    trace("TextDecode", text, result);
    return result;
}

int PathMacros::PathReplacementCount()
{
    InitPathReplacements();
    // Counts blank rows too, so the number does not vary with the system level.
    return static_cast<int>(m_table.size());
}

TPathReplacementDefinition PathMacros::GetPathReplacement(int index)
{
    InitPathReplacements();
    // The sign is tested before the cast to size_t, which would turn -1 into a huge index.
    if (index < 0 || index >= static_cast<int>(m_table.size()))
        throw std::out_of_range("path replacement index " + std::to_string(index) + " out of range");
    // Returns a copy, so callers cannot alter the table. The Name is empty for a macro the system
    // level lacks.
    return m_table[static_cast<std::size_t>(index)];
}

PathMacros& GlobalPathMacros()
{
    // Declared before the macros that are built on it, so it is destroyed after them.
    static const TTvVersionInfo programVersion;
    static PathMacros macros(folders::systemFolderSource(), programVersion, &GlobalTraceLog(), GetOSVersionLevel());
    return macros;
}

void ResetGlobalPathMacros() noexcept
{
    GlobalPathMacros().ResetPathReplacements();
}

fs::path PathDecode(std::string_view path, std::uint8_t flags, IPathResolver* resolver)
{
    return GlobalPathMacros().PathDecode(path, flags, resolver);
}

fs::path FileDecode(std::string_view fileName, std::uint8_t flags, IPathResolver* resolver)
{
    return GlobalPathMacros().FileDecode(fileName, flags, resolver);
}

std::string PathEncode(const fs::path& path, std::uint8_t flags)
{
    return GlobalPathMacros().PathEncode(path, flags);
}

std::string TextDecode(std::string_view text, IPathResolver* resolver)
{
    return GlobalPathMacros().TextDecode(text, resolver);
}

int PathReplacementCount()
{
    return GlobalPathMacros().PathReplacementCount();
}

TPathReplacementDefinition GetPathReplacement(int index)
{
    return GlobalPathMacros().GetPathReplacement(index);
}

std::string toNativePath(std::string_view stored)
{
    std::string out;
    out.reserve(stored.size());
    for (const char c : stored) {
        const char native = c == '\\' ? '/' : c;
        // The test runs on the converted character, so mixed runs collapse as well: "a\/b" gives
        // "a/b". A leading pair is reduced to one separator, unlike in NormalizePath.
        if (native == '/' && !out.empty() && out.back() == '/')
            continue;
        out += native;
    }
    return out;
}

std::string toStoredPath(std::string_view native)
{
    return replaceAll(std::string(native), '/', '\\');
}

std::string NormalizePath(std::string_view path)
{
    // The unsigned cast matters: where char is signed, UTF-8 bytes are negative and would be
    // trimmed as blanks.
    auto blankOrControl = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!path.empty() && blankOrControl(path.front()))
        path.remove_prefix(1);
    while (!path.empty() && blankOrControl(path.back()))
        path.remove_suffix(1);
    std::string out;
    out.reserve(path.size());
    // Drops a separator that follows another, from the third character on: "//srv//a" becomes
    // "//srv/a", and "a//b" becomes "a/b". By then the output holds at least two characters, so
    // back() is valid. Separators are not converted; the first of a run is the one kept.
    for (std::size_t i = 0; i < path.size(); ++i) {
        // The second character always stays, so a leading pair survives.
        if (i >= 2 && isSeparator(path[i]) && isSeparator(out.back()))
            continue;
        out += path[i];
    }
    return out;
}

std::string RemoveChars(std::string_view text, int setIndex, bool removeBlanks)
{
    // Callers choose a set by position, so the order must not change. Set 0 also removes the
    // backslash and colon that set 1 keeps: "a:b?" becomes "ab" with set 0 and "a:b" with set 1.
    static const char* const kSets[] = {
        "/*?\"<>|\\:",
        "/*?\"<>|",
        "'",
        "!\"#'*+-/:;<>?\\^`|~",
        "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
    };
    // An index outside the list selects an empty set; control characters, and blanks if asked for,
    // are still removed.
    const std::string_view set = setIndex >= 0 && setIndex < static_cast<int>(std::size(kSets)) ? kSets[setIndex] : "";
    std::string out;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 32 || set.find(c) != std::string_view::npos || (removeBlanks && c == ' '))
            continue;
        out += c;
    }
    return out;
}

std::string ExtractFileExtNoDot(std::string_view fileName)
{
    // Separators are searched for together with the dot so that a dot in a folder name does not
    // count: "a.b/c" stops at "/" and has no extension, while "x.tar.gz" gives "gz".
    const std::size_t dot = fileName.find_last_of(".\\/:");
    if (dot == std::string_view::npos || fileName[dot] != '.')
        return {};
    return std::string(fileName.substr(dot + 1));
}

bool ShellCopyFile(const fs::path& source, const fs::path& destination)
{
    std::error_code ec;
    const std::string name = source.filename().string();
    const bool mask = name.find_first_of("*?") != std::string::npos;
    const std::string destinationText = destination.string();
    // A trailing separator marks a folder that need not exist yet; ShellCopyFiles relies on this.
    // A mask implies a folder as well, since it may match several files.
    const bool intoFolder = mask || fs::is_directory(destination, ec)
        || (!destinationText.empty() && isSeparator(destinationText.back()));

    std::vector<fs::path> sources;
    if (mask) {
        sources = filesMatching(source.has_parent_path() ? source.parent_path() : fs::path("."), name);
    } else if (const auto found = resolveExisting(source); found && fs::is_regular_file(*found, ec)) {
        sources.push_back(*found);
    }
    // Leaves before the destination folder is created, so a source that matches nothing has no
    // effect on the disk.
    if (sources.empty())
        return false;

    const fs::path folder = intoFolder ? destination : destination.parent_path();
    // A bare file name as destination has no parent, and there is then no folder to make.
    if (!folder.empty()) {
        fs::create_directories(folder, ec);
        if (ec)
            return false;
    }
    for (const auto& file : sources) {
        // Uses the name found on disk, so a source given in another letter case is copied under
        // its real spelling.
        const fs::path target = intoFolder ? destination / file.filename() : destination;
        // The first failure ends the copy; files copied before it stay in place.
        if (!fs::copy_file(file, target, fs::copy_options::overwrite_existing, ec) || ec)
            return false;
    }
    return true;
}

bool ShellCopyFiles(std::span<const fs::path> sources, const fs::path& destination)
{
    // The one destination is a folder, whether it exists yet or not.
    const fs::path folder = destination / "";
    // Stops at the first source that fails, leaving earlier copies in place. An empty list counts
    // as success.
    return std::all_of(sources.begin(), sources.end(),
                       [&](const fs::path& source) { return ShellCopyFile(source, folder); });
}

fs::path GetWindowsTempPath()
{
    return folders::systemFolderSource().folder(SpecialFolder::Temp);
}

} // namespace km
