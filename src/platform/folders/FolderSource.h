// Where the special folders of the path macros come from on Linux: XDG folders,
// the KESTRAMARK_ROOT override, or (in tests) a fake.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace km::folders {

// The folder and environment sources of the path macros, in the order of the
// macro table (%AppDir% ... %SystemDrive%), plus the runtime folder that the
// instance lock uses.
enum class SpecialFolder {
    AppDir,             // %AppDir%: the executable's folder
    Temp,               // %Temp%: $TMPDIR or /tmp
    Tmp,                // %Tmp%: environment variable Tmp (then TMP); may be empty
    Desktop,            // %Desktop%
    CommonDesktop,      // %CommonDesktop%: the per-user desktop
    MyPictures,         // %MyPictures%
    CommonPictures,     // %CommonPictures%: the per-user pictures folder
    MyTemplates,        // %MyTemplates%
    MyDocuments,        // %MyDocuments%
    CommonDocuments,    // %CommonDocuments%: the per-user documents folder
    LocalAppData,       // %LocalAppData%: $XDG_STATE_HOME
    AppData,            // %AppData%: $XDG_CONFIG_HOME
    CommonAppData,      // %CommonAppData%: $XDG_DATA_HOME (per user, so always writable)
    CommonProgramFiles, // %CommonProgramFiles%: /usr/share/
    ProgramFiles,       // %ProgramFiles%: /opt/
    SystemRoot,         // %SystemRoot%: /etc/
    SystemDrive,        // %SystemDrive%: always empty on Linux
    Runtime,            // no macro: $XDG_RUNTIME_DIR (instance lock), else the temp folder
};

inline constexpr int kSpecialFolderCount = static_cast<int>(SpecialFolder::Runtime) + 1;

// The name of the root override's sub-folder for a folder ("AppData",
// "Documents", ...); empty for %AppDir% and %SystemDrive%, which it leaves alone.
std::string_view rootSubFolderName(SpecialFolder which) noexcept;

// Answers the values the macro table and the product folders are built from.
// Folder values are native absolute paths whose text ends with "/", or empty
// when the folder is unknown; nothing is created here (folders are created on
// demand by whoever uses them).
class FolderSource {
public:
    virtual ~FolderSource() = default;

    virtual std::filesystem::path folder(SpecialFolder which) const = 0;
    // An environment variable: nullopt when unset.
    virtual std::optional<std::string> environment(std::string_view name) const = 0;
    // The running program's file (for %AppName% and %FileDate%).
    virtual std::filesystem::path programFile() const = 0;
    // The logged-on user's name; empty when it cannot be read.
    virtual std::string userName() const = 0;
};

// The real source: XDG folders from the environment and user-dirs.dirs; when
// KESTRAMARK_ROOT is set (and not empty), every folder but %AppDir% and
// %SystemDrive% is its own sub-folder of that root (tests and portable use).
// The environment is read at each call, so a test's root guard takes effect
// for sources made before it.
class SystemFolderSource final : public FolderSource {
public:
    std::filesystem::path folder(SpecialFolder which) const override;
    std::optional<std::string> environment(std::string_view name) const override;
    std::filesystem::path programFile() const override;
    std::string userName() const override;

    // The override root, when KESTRAMARK_ROOT is set and not empty (made absolute).
    static std::optional<std::filesystem::path> overrideRoot();
};

// The process-wide source the program uses; a SystemFolderSource.
const FolderSource& systemFolderSource();

// A folder path whose text ends with exactly one "/" (empty stays empty).
std::filesystem::path withTrailingSeparator(const std::filesystem::path& folder);

} // namespace km::folders
