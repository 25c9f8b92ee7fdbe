// Path macros ("%AppDir%", "%MyDocuments%", "%ProductName%", ...): expanding
// stored folder and file names, encoding folders back, version texts, the
// stored-versus-native path forms, and the "/d FILE" trace log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace km {

namespace folders {
class FolderSource;
}
class TTvVersionInfo;
class TraceLog;

// One macro of the table.
struct TPathReplacementDefinition {
    std::int32_t Kind = 0;      // 0 or more: a shell folder; below 0: a special source
    std::string Name;           // the token with both percent signs, "%AppDir%"
    std::string Value;          // the computed value (empty until the table is built)
    std::uint8_t MinOSLevel = 0;
    bool NoEncode = false;      // never produced by PathEncode
};

// A hook that may change the value of a matched macro before it is inserted.
class IPathResolver {
public:
    virtual ~IPathResolver() = default;
    virtual void ResolveValue(const TPathReplacementDefinition& definition, std::string& value) = 0;
};

// Flags of the decoding operations.
inline constexpr std::uint8_t kPathCreateFolders = 1; // create the folder(s) of the result
inline constexpr std::uint8_t kPathCreateFile = 2;    // file mode: create the file itself (empty)
inline constexpr std::uint8_t kPathEnvironment = 4;   // tokens that match no macro are looked up in the environment

inline constexpr int kPathReplacementCount = 34;
// At most this many replacements per expansion: a value holding its own
// token cannot loop; the rest of the text is then left as it is.
inline constexpr int kMaxMacroReplacements = 64;

// The macro table over a folder source and the program's version block,
// built once on first use. The free functions below use one process-wide
// instance; tests make their own over a fake folder source.
class PathMacros {
public:
    // `trace` may be null (no trace log). Macros whose lowest Windows level
    // lies above `osLevel` do not exist.
    PathMacros(const folders::FolderSource& source, const TTvVersionInfo& version, TraceLog* trace = nullptr,
               std::uint8_t osLevel = 11);
    PathMacros(const PathMacros&) = delete;
    PathMacros& operator=(const PathMacros&) = delete;
    ~PathMacros();

    // Decoding takes stored text ("\" or "/" separators, macros) and gives a
    // native path: macros expanded, "\" turned into "/", repeated
    // separators collapsed. A folder ends with "/", a file does not.
    std::filesystem::path PathDecode(std::string_view path, std::uint8_t flags = 0, IPathResolver* resolver = nullptr);
    std::filesystem::path FileDecode(std::string_view fileName, std::uint8_t flags = 0, IPathResolver* resolver = nullptr);
    // Folds known folders into macros and gives the stored form: "\"
    // separators, a trailing "\", the macro's own separator swallowed
    // ("%MyDocuments%Kestramark\My Exams\").
    std::string PathEncode(const std::filesystem::path& path, std::uint8_t flags = 0);
    // Expands macros in a plain text (no path handling).
    std::string TextDecode(std::string_view text, IPathResolver* resolver = nullptr);

    int PathReplacementCount();
    // A copy of one entry; throws std::out_of_range outside 0..33.
    TPathReplacementDefinition GetPathReplacement(int index);

    // The hook consulted before the caller's resolver (none by default).
    void SetGlobalPathResolver(IPathResolver* resolver) noexcept { m_globalResolver = resolver; }

    // Empties the table, so the next use computes every value again (tests
    // that change the folders behind the table).
    void ResetPathReplacements() noexcept { m_table.clear(); }

private:
    void InitPathReplacements();
    std::string ComputeMacroValue(const TPathReplacementDefinition& definition) const;
    void ExpandPathMacros(std::string& text, std::uint8_t flags, IPathResolver* resolver);
    void EncodePathMacros(std::string& text) const;
    void trace(std::string_view operation, std::string_view input, std::string_view output);

    const folders::FolderSource& m_source;
    const TTvVersionInfo& m_version;
    TraceLog* m_trace;
    std::uint8_t m_osLevel;
    IPathResolver* m_globalResolver = nullptr;
    std::vector<TPathReplacementDefinition> m_table;
};

// The process-wide table over the system folder source and the program's
// own version block, tracing into the process-wide trace log.
PathMacros& GlobalPathMacros();
// Test hook: the process-wide table computes its values again on next use
// (after a test has pointed KESTRAMARK_ROOT elsewhere).
void ResetGlobalPathMacros() noexcept;

std::filesystem::path PathDecode(std::string_view path, std::uint8_t flags = 0, IPathResolver* resolver = nullptr);
std::filesystem::path FileDecode(std::string_view fileName, std::uint8_t flags = 0, IPathResolver* resolver = nullptr);
std::string PathEncode(const std::filesystem::path& path, std::uint8_t flags = 0);
std::string TextDecode(std::string_view text, IPathResolver* resolver = nullptr);
int PathReplacementCount();
TPathReplacementDefinition GetPathReplacement(int index);

// Stored paths use "\"; native paths "/". Both read either separator.
// toNativePath turns "\" into "/" and collapses repeated separators.
std::string toNativePath(std::string_view stored);
// toStoredPath turns "/" into "\".
std::string toStoredPath(std::string_view native);

// Trims blanks and control characters at both ends and collapses repeated
// separators ("\" or "/"); a leading pair stays (a UNC name in old files).
std::string NormalizePath(std::string_view path);

// Drops control characters, the characters of one fixed set (0..4) and,
// with removeBlanks, blanks. Set 0: the characters not allowed in file names.
std::string RemoveChars(std::string_view text, int setIndex, bool removeBlanks);

// The extension without its dot ("" when none); either separator ends a folder.
std::string ExtractFileExtNoDot(std::string_view fileName);

// Copies one file into a folder (or onto a file name): silent, overwriting,
// the destination folder created. False on any failure.
bool ShellCopyFile(const std::filesystem::path& source, const std::filesystem::path& destination);
// Copies each source in order into the destination folder (created when
// missing); stops at the first failure (false). True for none.
bool ShellCopyFiles(std::span<const std::filesystem::path> sources, const std::filesystem::path& destination);

// The temporary folder with a trailing "/".
std::filesystem::path GetWindowsTempPath();

} // namespace km
