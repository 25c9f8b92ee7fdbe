// The XDG mapping of the special folders and the KESTRAMARK_ROOT override.
#include "platform/folders/FolderSource.h"
#include "support/EnvironmentGuard.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <set>

using namespace km;
using namespace km::folders;
using km::test::EnvironmentGuard;
using km::test::TempRoot;
namespace fs = std::filesystem;

namespace {

// The folders that the root override test walks through. A folder missing from this list is not
// checked there.
const SpecialFolder kAll[] = {
    SpecialFolder::AppDir, SpecialFolder::Temp, SpecialFolder::Tmp, SpecialFolder::Desktop,
    SpecialFolder::CommonDesktop, SpecialFolder::MyPictures, SpecialFolder::CommonPictures,
    SpecialFolder::MyTemplates, SpecialFolder::MyDocuments, SpecialFolder::CommonDocuments,
    SpecialFolder::LocalAppData, SpecialFolder::AppData, SpecialFolder::CommonAppData,
    SpecialFolder::CommonProgramFiles, SpecialFolder::ProgramFiles, SpecialFolder::SystemRoot,
    SpecialFolder::SystemDrive, SpecialFolder::Runtime,
};

// Folders are compared as strings because path equality goes by elements and would treat "/a//b"
// and "/a/b" as the same, hiding a doubled separator.
std::string text(const fs::path& p) { return p.string(); }

// A home with XDG variables cleared, so the defaults apply.
struct PlainHome {
    TempRoot home;
    EnvironmentGuard env;
    PlainHome()
    {
        // Runs after the home member is built, and has to: the override test below shows that a
        // TempRoot by itself already puts the folders under its own path. With the override left
        // in place, HOME would not be consulted.
        env.unset("KESTRAMARK_ROOT").set("HOME", home.path().string());
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
            env.unset(v);
    }
    std::string under(const char* rest) const { return text(home.path() / rest); }
};

} // namespace

// Under the override each folder is the root plus its own subfolder name and a slash, with three
// exceptions: the system drive is empty, the program folder stays where the program lies, and Tmp
// shares the folder of Temp.
TEST(FolderSource, RootOverridePutsEveryFolderButTheProgramFolderUnderTheRoot)
{
    TempRoot root;
    const SystemFolderSource source;
    const std::string rootText = root.path().string() + "/";
    std::set<std::string> seen;
    for (const auto which : kAll) {
        const auto value = text(source.folder(which));
        SCOPED_TRACE(value);
        if (which == SpecialFolder::SystemDrive) {
            EXPECT_EQ(value, "");
        } else if (which == SpecialFolder::AppDir) {
            // rfind with position 0 can match only at the start, so npos means that the value does
            // not begin with the root.
            EXPECT_EQ(value.rfind(rootText, 0), std::string::npos);
            EXPECT_EQ(value, text(source.programFile().parent_path()) + "/");
        } else {
            EXPECT_EQ(value, rootText + std::string(rootSubFolderName(which)) + "/");
            // Tmp is left out of the set because it equals Temp, and its insert would fail as a
            // duplicate.
            if (which != SpecialFolder::Tmp) {
                EXPECT_TRUE(seen.insert(value).second) << "two folders share " << value;
            }
        }
    }
    EXPECT_EQ(text(source.folder(SpecialFolder::Tmp)), text(source.folder(SpecialFolder::Temp)));
    // Folders are made on demand by their users, never by the source.
    EXPECT_TRUE(fs::is_empty(root.path()));
}

// A variable that is set but empty must count as unset. Taken as a root, it would lead to paths
// that do not lie under the home.
TEST(FolderSource, EmptyRootVariableMeansNoOverride)
{
    PlainHome plain;
    plain.env.set("KESTRAMARK_ROOT", "");
    EXPECT_EQ(text(SystemFolderSource().folder(SpecialFolder::AppData)), plain.under(".config/"));
}

// With nothing but HOME set, the personal folders are fixed names under it and the system ones
// fixed absolute paths. Several share a target: both document folders use Documents, and Temp and
// Runtime both fall back to /tmp.
TEST(FolderSource, XdgDefaultsLieUnderTheHome)
{
    PlainHome plain;
    const SystemFolderSource source;
    const struct { SpecialFolder which; std::string expected; } rows[] = {
        {SpecialFolder::AppData, plain.under(".config/")},
        {SpecialFolder::CommonAppData, plain.under(".local/share/")},
        {SpecialFolder::LocalAppData, plain.under(".local/state/")},
        {SpecialFolder::MyDocuments, plain.under("Documents/")},
        {SpecialFolder::CommonDocuments, plain.under("Documents/")},
        {SpecialFolder::Desktop, plain.under("Desktop/")},
        {SpecialFolder::MyPictures, plain.under("Pictures/")},
        {SpecialFolder::MyTemplates, plain.under("Templates/")},
        {SpecialFolder::Temp, "/tmp/"},
        {SpecialFolder::Runtime, "/tmp/"},
        {SpecialFolder::ProgramFiles, "/opt/"},
        {SpecialFolder::CommonProgramFiles, "/usr/share/"},
        {SpecialFolder::SystemRoot, "/etc/"},
        {SpecialFolder::SystemDrive, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(text(source.folder(row.which)), row.expected);
    }
}

// Each value shows one rule: the trailing slash on /srv/conf/ is not doubled, the others gain one,
// and the relative data path is dropped in favour of the default under the home.
TEST(FolderSource, XdgVariablesWinAndRelativeOnesAreIgnored)
{
    PlainHome plain;
    plain.env.set("XDG_CONFIG_HOME", "/srv/conf/")
        .set("XDG_DATA_HOME", "relative/data")
        .set("XDG_STATE_HOME", "/srv/state")
        .set("XDG_RUNTIME_DIR", "/run/user/1000")
        .set("TMPDIR", "/var/tmp");
    const SystemFolderSource source;
    EXPECT_EQ(text(source.folder(SpecialFolder::AppData)), "/srv/conf/");
    EXPECT_EQ(text(source.folder(SpecialFolder::CommonAppData)), plain.under(".local/share/"));
    EXPECT_EQ(text(source.folder(SpecialFolder::LocalAppData)), "/srv/state/");
    EXPECT_EQ(text(source.folder(SpecialFolder::Runtime)), "/run/user/1000/");
    EXPECT_EQ(text(source.folder(SpecialFolder::Temp)), "/var/tmp/");
}

// Each row puts one documents line into user-dirs.dirs. A usable value is taken; the home itself,
// the file system root, an unknown variable or a missing quote falls back to Documents. $HOMEWORK
// matters because replacing the prefix $HOME alone would turn it into a path beside the home.
TEST(FolderSource, UserDirsFileNamesTheDocumentsButNeverTheHomeItself)
{
    const struct { const char* line; const char* expectedUnderHome; } rows[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"", "Dokumente/"},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"", "Documents/"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"", "Documents/"},
        {"XDG_DOCUMENTS_DIR=\"/\"", "Documents/"},
        {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"", "Documents/"},
        {"XDG_DOCUMENTS_DIR=unquoted", "Documents/"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        // A new home for each row, so no settings file is left over from the row before.
        PlainHome plain;
        plain.home.write(".config/user-dirs.dirs",
                         std::string("# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n")
                             + row.line + "\n");
        const SystemFolderSource source;
        EXPECT_EQ(text(source.folder(SpecialFolder::MyDocuments)), plain.under(row.expectedUnderHome));
        // The desktop line stands before the tested one and must hold even when the documents line
        // is refused.
        EXPECT_EQ(text(source.folder(SpecialFolder::Desktop)), plain.under("Schreibtisch/"));
    }
    PlainHome plain;
    // An absolute path outside the home is accepted as it stands.
    plain.home.write(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
    EXPECT_EQ(text(SystemFolderSource().folder(SpecialFolder::MyDocuments)), "/srv/docs/");
}

// The name is looked up as given and then in capitals, so "Tmp" finds TMP. A name found in neither
// form gives an empty optional.
TEST(FolderSource, EnvironmentTriesTheNameThenCapitals)
{
    EnvironmentGuard env;
    env.unset("Tmp").set("TMP", "/scratch").unset("KM_NO_SUCH_VARIABLE");
    const SystemFolderSource source;
    EXPECT_EQ(source.environment("Tmp"), "/scratch");
    EXPECT_EQ(source.environment("KM_NO_SUCH_VARIABLE"), std::nullopt);
    // Needed before asking for the Tmp folder, which the override would otherwise decide. The same
    // source object sees this change and the next, so variables are read at each call and not kept
    // from construction.
    env.unset("KESTRAMARK_ROOT");
    EXPECT_EQ(text(source.folder(SpecialFolder::Tmp)), "/scratch/");
    env.unset("TMP");
    // Unlike Temp, Tmp has no default such as /tmp/, so without its variable it is empty.
    EXPECT_EQ(text(source.folder(SpecialFolder::Tmp)), "");
}

TEST(FolderSource, ProgramFileAndUserNameAreKnown)
{
    const SystemFolderSource source;
    EXPECT_TRUE(source.programFile().is_absolute());
    EXPECT_TRUE(fs::exists(source.programFile()));
    EXPECT_FALSE(source.userName().empty());
}

// Adds a missing slash and reduces several to one. The root stays "/", and an empty path stays
// empty, because a slash added to it would turn "no folder" into the root of the file system.
TEST(FolderSource, TrailingSeparatorIsExactlyOne)
{
    EXPECT_EQ(text(withTrailingSeparator("/a/b")), "/a/b/");
    EXPECT_EQ(text(withTrailingSeparator("/a/b//")), "/a/b/");
    EXPECT_EQ(text(withTrailingSeparator("/")), "/");
    EXPECT_EQ(text(withTrailingSeparator("")), "");
}
