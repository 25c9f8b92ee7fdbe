// Path macros over a fake folder source: expansion, encoding, finishing,
// the root override, the trace log and the small path routines.
#include "foundation/files/TraceLog.h"
#include "foundation/files/TvPathFunctions.h"
#include "foundation/files/TvVersionInfo.h"
#include "platform/Error.h"
#include "platform/folders/FolderSource.h"
#include "platform/version/VersionBlock.h"
#include "support/EnvironmentGuard.h"
#include "support/FakeFolderSource.h"
#include "support/TempRoot.h"
#include "support/VersionFixture.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace km;
using folders::SpecialFolder;
namespace fs = std::filesystem;

namespace {

TTvVersionInfo productVersion()
{
    TTvVersionInfo info(fs::path("/nonexistent"));
    info.LoadFromSection(version::writeVersionBlock(test::productVersionContent()), "/opt/Tollvane/Kestramark/Kestramark");
    return info;
}

// A user "ann" with the program installed under /opt.
test::FakeFolderSource annsFolders()
{
    // Several entries overlap, which is what the encoding tests rely on: both desktops share one
    // path, and /opt is a prefix of the program folder. KM_LOOP contains its own token, so
    // expanding it once always leaves something to expand. No folder is set for %Tmp%, whose value
    // is then empty.
    test::FakeFolderSource source;
    source.set(SpecialFolder::AppDir, "/opt/Tollvane/Kestramark")
        .set(SpecialFolder::Temp, "/tmp")
        .set(SpecialFolder::Desktop, "/home/ann/Desktop")
        .set(SpecialFolder::CommonDesktop, "/home/ann/Desktop")
        .set(SpecialFolder::MyPictures, "/home/ann/Pictures")
        .set(SpecialFolder::CommonPictures, "/home/ann/Pictures")
        .set(SpecialFolder::MyTemplates, "/home/ann/Templates")
        .set(SpecialFolder::MyDocuments, "/home/ann/Documents")
        .set(SpecialFolder::CommonDocuments, "/home/ann/Documents")
        .set(SpecialFolder::LocalAppData, "/home/ann/.local/state")
        .set(SpecialFolder::AppData, "/home/ann/.config")
        .set(SpecialFolder::CommonAppData, "/home/ann/.local/share")
        .set(SpecialFolder::CommonProgramFiles, "/usr/share")
        .set(SpecialFolder::ProgramFiles, "/opt")
        .set(SpecialFolder::SystemRoot, "/etc")
        .setEnvironment("KM_DATA", "/srv/data")
        .setEnvironment("KM_LOOP", "%KM_LOOP%x")
        .setProgramFile("/opt/Tollvane/Kestramark/Kestramark")
        .setUserName("ann");
    return source;
}

// Members are initialised in the order they are declared, and macros is built from the other two,
// so it has to stay last.
struct Fixture {
    test::FakeFolderSource source = annsFolders();
    TTvVersionInfo version = productVersion();
    PathMacros macros {source, version};
};

// A resolver that makes %Temp% hold its own token.
class SelfReferencingTemp final : public IPathResolver {
public:
    // The value arrives already filled in and is changed in place; leaving it alone keeps the
    // table's value. Because the new value starts with the token being replaced, each expansion
    // creates the next one.
    void ResolveValue(const TPathReplacementDefinition& definition, std::string& value) override
    {
        if (definition.Name == "%Temp%")
            value = "%Temp%x";
    }
};

} // namespace

TEST(PathMacros, ExpandsTokensWhateverTheirCase)
{
    Fixture f;
    // Folder values end in a separator, so "%AppDir%Data" needs none of its own. Unknown tokens
    // and single percent signs stay as text, and the result gets a closing separator unless it is
    // empty. %SystemDrive% has an empty value, which turns "%SystemDrive%\data" into "/data/". The
    // doubled separator at the start of a server name is kept.
    const struct { const char* stored; const char* folder; } rows[] = {
        {"%AppDir%Data", "/opt/Tollvane/Kestramark/Data/"},
        {"%appdir%Data", "/opt/Tollvane/Kestramark/Data/"},
        {"%APPDIR%Data\\Sub\\", "/opt/Tollvane/Kestramark/Data/Sub/"},
        {"%MyDocuments%Kestramark\\My Exams\\", "/home/ann/Documents/Kestramark/My Exams/"},
        {"%CommonAppData%%CompanyName%\\%ProductName%\\%ProductVersion%\\",
         "/home/ann/.local/share/Tollvane/Kestramark/3.0/"},
        {"%MyDocuments%%ProductName% %MajorVersion%", "/home/ann/Documents/Kestramark 3/"},
        {"%CommonPictures%", "/home/ann/Pictures/"},
        {"%Temp%%Other%%AppDir%", "/tmp/%Other%/opt/Tollvane/Kestramark/"},
        {"50%", "50%/"},
        {"a%b", "a%b/"},
        {"%KM_DATA%x", "%KM_DATA%x/"},
        {"%SystemDrive%\\data", "/data/"},
        {"", ""},
        {"\\\\server\\share", "//server/share/"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        EXPECT_EQ(f.macros.PathDecode(row.stored).string(), row.folder);
    }
}

TEST(PathMacros, TextDecodeExpandsVersionAndProgramMacros)
{
    Fixture f;
    // Unlike PathDecode, this adds no closing separator: "100%" stays "100%". In "%%ProductName%"
    // the first percent sign is plain text and the search goes on from the second, so one sign
    // remains in front of the name.
    const struct { const char* text; const char* expected; } rows[] = {
        {"%ProductName% %MajorVersion%.%MinorVersion%", "Kestramark 3.0"},
        {"%CompanyName%/%FileVersion%", "Tollvane/3.0.19.995"},
        {"%Url% %Email%", "https://www.tollvane.com support@tollvane.com"},
        {"%AppName% by %UserName%", "Kestramark by ann"},
        {"%Client%", "%Client%"}, // a key of the block, but no macro
        {"%Other%%AppDir%", "%Other%/opt/Tollvane/Kestramark/"},
        {"50% done", "50% done"},
        {"100%", "100%"},
        {"%%ProductName%", "%Kestramark"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(f.macros.TextDecode(row.text), row.expected);
    }
    // The version block is present here, so a missing program file gives an empty date and not the
    // "--not available--" text.
    EXPECT_EQ(f.macros.TextDecode("%FileDate%"), ""); // the program file is not there
}

TEST(PathMacros, FileDateIsTheProgramFilesDate)
{
    test::TempRoot root;
    test::FakeFolderSource source = annsFolders();
    // The date needs a real file on disk, so the program path of the fake source is replaced by
    // one below the test root.
    source.setProgramFile(root.write("Kestramark", "program"));
    const TTvVersionInfo version = productVersion();
    PathMacros macros(source, version);
    const std::string date = macros.TextDecode("%FileDate%");
    EXPECT_FALSE(date.empty());
    // The exact date depends on when the test runs. Finding no percent sign is enough to show that
    // the token was replaced.
    EXPECT_EQ(date.find('%'), std::string::npos);
}

TEST(PathMacros, EnvironmentFallbackOnlyWithFlag4)
{
    Fixture f;
    // The token is not in the table, so the flag lets the environment supply "/srv/data". The
    // stored "\x" then brings its own separator.
    EXPECT_EQ(f.macros.PathDecode("%KM_DATA%\\x", kPathEnvironment).string(), "/srv/data/x/");
    EXPECT_EQ(f.macros.PathDecode("%km_data%\\x", kPathEnvironment).string(), "%km_data%/x/"); // the fake is exact
    EXPECT_EQ(f.macros.PathDecode("%KM_DATA%\\x").string(), "%KM_DATA%/x/");
    // A variable that is not set leaves its token in the text, even with the flag; it does not
    // become empty.
    EXPECT_EQ(f.macros.PathDecode("%KM_UNSET%\\x", kPathEnvironment).string(), "%KM_UNSET%/x/");
}

TEST(PathMacros, AValueHoldingItsOwnTokenCannotLoop)
{
    Fixture f;
    SelfReferencingTemp resolver;
    const std::string expanded = f.macros.TextDecode("%Temp%", &resolver);
    // Every pass swaps the token for itself plus one x: "%Temp%" becomes "%Temp%x", then
    // "%Temp%xx". The limit stops this without raising, so the result holds the token and exactly
    // as many x as replacements were allowed.
    EXPECT_EQ(expanded, "%Temp%" + std::string(kMaxMacroReplacements, 'x'));

    // Values from the environment count against the same limit. The only difference is the closing
    // separator that PathDecode adds.
    const std::string fromEnvironment = f.macros.PathDecode("%KM_LOOP%", kPathEnvironment).string();
    EXPECT_EQ(fromEnvironment, "%KM_LOOP%" + std::string(kMaxMacroReplacements, 'x') + "/");
}

TEST(PathMacros, ResolversMayChangeAMatchedValue)
{
    Fixture f;
    class Upper final : public IPathResolver {
    public:
        void ResolveValue(const TPathReplacementDefinition& definition, std::string& value) override
        {
            // The name in the definition includes both percent signs and the table's spelling, so
            // a resolver has to compare with that form.
            if (definition.Name == "%ProductName%")
                value = "KESTRAMARK";
        }
    } upper;
    EXPECT_EQ(f.macros.TextDecode("%ProductName%", &upper), "KESTRAMARK");
    // This resolver serves calls that pass none of their own, as the next line does. It is a local
    // object given by address, so it must outlive the decoding that uses it.
    f.macros.SetGlobalPathResolver(&upper);
    EXPECT_EQ(f.macros.TextDecode("%ProductName%"), "KESTRAMARK");
}

TEST(PathMacros, FileDecodeGivesANativeNameWithoutTrailingSeparator)
{
    Fixture f;
    // A file name gets the opposite ending from a folder: the last separator is removed, and the
    // doubled one in the middle becomes one.
    EXPECT_EQ(f.macros.FileDecode("%AppDir%a\\\\b\\").string(), "/opt/Tollvane/Kestramark/a/b");
    EXPECT_EQ(f.macros.FileDecode("%MyDocuments%Kestramark\\EXAMS.DBF").string(),
              "/home/ann/Documents/Kestramark/EXAMS.DBF");
    // Blanks around the stored text are trimmed before use, so they do not end up in the file
    // name.
    EXPECT_EQ(f.macros.FileDecode("  %Temp%x.log  ").string(), "/tmp/x.log");
    EXPECT_EQ(f.macros.FileDecode("").string(), "");
}

TEST(PathMacros, EncodesKnownFoldersAndNothingElse)
{
    Fixture f;
    // The stored form uses backslashes and ends in one. The program folder matches with or without
    // its closing separator, although the table's value has one. Input is tidied first too:
    // "/opt//Tollvane\Kestramark//Data" mixes and doubles separators and still becomes
    // "%AppDir%Data\". A path that matches no folder only has its separators changed.
    const struct { const char* folder; const char* stored; } rows[] = {
        {"/opt/Tollvane/Kestramark/Data/", "%AppDir%Data\\"},   // the program folder wins over /opt
        {"/opt/Tollvane/Kestramark", "%AppDir%"},
        {"/opt/Other/Tool", "%ProgramFiles%Other\\Tool\\"},
        {"/home/ann/Documents/Kestramark/My Exams", "%MyDocuments%Kestramark\\My Exams\\"},
        {"/home/ann/Documents/", "%MyDocuments%"},
        {"/home/ann/Desktop/x", "%Desktop%x\\"},            // the per-user macro comes first
        {"/home/ann/.config/Tollvane/", "%AppData%Tollvane\\"},
        {"/home/ann/.local/share/Tollvane/Kestramark/All Versions/",
         "%CommonAppData%Tollvane\\Kestramark\\All Versions\\"},
        {"/tmp/km", "%Temp%km\\"},
        {"/etc/xdg", "%SystemRoot%xdg\\"},
        {"/srv/data/", "\\srv\\data\\"},                   // outside every known folder
        {"/home/ann/documents/x", "\\home\\ann\\documents\\x\\"}, // letter case counts on Linux
        {"/home/bob/etc/x", "\\home\\bob\\etc\\x\\"},       // "/etc/" inside a path is not the system folder
        {"/srv/Kestramark/Tollvane", "\\srv\\Kestramark\\Tollvane\\"}, // version macros never encode
        {"/opt//Tollvane\\Kestramark//Data", "%AppDir%Data\\"},
        {"", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.folder);
        EXPECT_EQ(f.macros.PathEncode(row.folder), row.stored);
    }
}

TEST(PathMacros, NeverEncodesWithAnEmptyOrSeparatorOnlyValue)
{
    // Desktop and templates unknown: their value is a lone separator.
    test::FakeFolderSource sparse = annsFolders();
    sparse.set(SpecialFolder::Desktop, "").set(SpecialFolder::MyTemplates, "");
    const TTvVersionInfo version = productVersion();
    PathMacros macros(sparse, version);
    EXPECT_EQ(macros.GetPathReplacement(3).Value, "/");
    // A lone separator is a prefix of every absolute path. If it were allowed to match, this would
    // be stored as "%Desktop%srv\data\" and would change its meaning once the desktop is known.
    EXPECT_EQ(macros.PathEncode("/srv/data"), "\\srv\\data\\");
    EXPECT_EQ(macros.PathEncode("/"), "\\");
    EXPECT_EQ(macros.PathDecode("%Desktop%x").string(), "/x/");
}

TEST(PathMacros, EveryFolderRoundTrips)
{
    Fixture f;
    for (int i = 0; i < kPathReplacementCount; ++i) {
        const auto entry = f.macros.GetPathReplacement(i);
        // Entries marked NoEncode are never written by PathEncode, and an empty value would give a
        // relative folder, so neither can make the round trip.
        if (entry.NoEncode || entry.Value.empty())
            continue;
        SCOPED_TRACE(entry.Name);
        const fs::path folder = f.macros.PathDecode(entry.Name + "Sub\\");
        const std::string stored = f.macros.PathEncode(folder);
        EXPECT_EQ(stored.front(), '%');
        // The folder is compared and not the macro name, because the name may change on the way:
        // "%CommonDesktop%Sub\" comes back as "%Desktop%Sub\", which is the same folder here.
        EXPECT_EQ(f.macros.PathDecode(stored), folder);
    }
}

TEST(PathMacros, TheTableHasItsThirtyFourEntriesInOrder)
{
    Fixture f;
    // Callers and tests address entries by index, and the order also decides which name is stored
    // when two folders are the same. Adding or moving an entry therefore affects both.
    ASSERT_EQ(f.macros.PathReplacementCount(), 34);
    const auto first = f.macros.GetPathReplacement(0);
    EXPECT_EQ(first.Kind, -3);
    EXPECT_EQ(first.Name, "%AppDir%");
    EXPECT_EQ(first.Value, "/opt/Tollvane/Kestramark/");
    EXPECT_EQ(first.MinOSLevel, 6);
    EXPECT_FALSE(first.NoEncode);
    const auto pictures = f.macros.GetPathReplacement(6);
    EXPECT_EQ(pictures.Name, "%CommonPictures%");
    EXPECT_EQ(pictures.MinOSLevel, 8);
    const auto last = f.macros.GetPathReplacement(33);
    EXPECT_EQ(last.Name, "%Comments%");
    EXPECT_TRUE(last.NoEncode);
    EXPECT_EQ(f.macros.GetPathReplacement(16).Value, ""); // %SystemDrive%
    // The count itself is the first index past the end; it and negative indexes raise instead of
    // giving an empty entry.
    EXPECT_THROW(f.macros.GetPathReplacement(34), std::out_of_range);
    EXPECT_THROW(f.macros.GetPathReplacement(-1), std::out_of_range);
}

TEST(PathMacros, MacrosAboveTheSystemLevelDoNotExist)
{
    Fixture f;
    // Level 7 lies below the 8 that %CommonPictures% asks for, but above the 6 of %AppDir%.
    PathMacros xp(f.source, f.version, nullptr, 7);
    EXPECT_EQ(xp.PathDecode("%CommonPictures%").string(), "%CommonPictures%/");
    // The entry keeps its slot and only loses its name, so the indexes after it do not shift.
    EXPECT_EQ(xp.GetPathReplacement(6).Name, "");
    EXPECT_EQ(xp.PathEncode("/home/ann/Pictures/x"), "%MyPictures%x\\");
}

TEST(PathMacros, VersionMacrosWithoutABlockAreNotAvailable)
{
    test::FakeFolderSource source = annsFolders();
    const TTvVersionInfo none(fs::path("/nonexistent"));
    PathMacros macros(source, none);
    // Without a block the macro is still known: it gives a fixed text, where an unknown token
    // would stay as written.
    EXPECT_EQ(macros.TextDecode("%ProductName%"), "--not available--");
    EXPECT_EQ(macros.TextDecode("%MajorVersion%"), "--not available--");
}

TEST(PathMacros, DecodingCreatesFoldersAndFilesWhenAsked)
{
    test::TempRoot root;
    test::FakeFolderSource source = annsFolders();
    source.set(SpecialFolder::MyDocuments, root / "Documents");
    const TTvVersionInfo version = productVersion();
    PathMacros macros(source, version);

    const fs::path folder = macros.PathDecode("%MyDocuments%Kestramark\\Exams");
    // Decoding without a flag leaves the disk alone; only the flag in the next call creates the
    // folder, and it creates the missing Kestramark level along with it.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(macros.PathDecode("%MyDocuments%Kestramark\\Exams", kPathCreateFolders), folder);
    EXPECT_TRUE(fs::is_directory(folder));

    // For a file name this flag makes only the parent folder. The file itself is left to the
    // caller.
    const fs::path file = macros.FileDecode("%MyDocuments%Logs\\run.log", kPathCreateFolders);
    EXPECT_TRUE(fs::is_directory(file.parent_path()));
    EXPECT_FALSE(fs::exists(file));
    root.write("Documents/Logs/run.log", "old");
    // This flag truncates a file that already exists: the three bytes of "old" are gone
    // afterwards. Use it only where the content is about to be rewritten.
    EXPECT_EQ(macros.FileDecode("%MyDocuments%Logs\\run.log", kPathCreateFile), file);
    EXPECT_EQ(fs::file_size(file), 0u); // emptied

    // A folder that cannot be made is silent; a file that cannot be made raises.
    root.write("plain", "x");
    // "plain" is a file, so no folder can be made below it. That gives both calls the same cause
    // of failure with different outcomes.
    EXPECT_NO_THROW(macros.PathDecode((root / "plain/sub").string(), kPathCreateFolders));
    EXPECT_THROW(macros.FileDecode((root / "plain/sub/f.txt").string(), kPathCreateFile), FileIoError);
    // A relative result says nowhere to create anything.
    EXPECT_EQ(macros.PathDecode("relative\\dir", kPathCreateFolders).string(), "relative/dir/");
    EXPECT_FALSE(fs::exists("relative"));
}

TEST(PathMacros, UnderTheRootOverrideEveryFolderButTheProgramsLandsThereAndEncodesBack)
{
    test::TempRoot root;
    // This is the real folder source and not the fake, so the test depends on the root made just
    // before it, which redirects the folders.
    const folders::SystemFolderSource source;
    const TTvVersionInfo version = productVersion();
    PathMacros macros(source, version);
    // The closing separator makes the prefix test exact: without it, a sibling such as "/tmp/km10"
    // would pass as lying below "/tmp/km1".
    const std::string rootText = root.path().string() + "/";
    // Indexes 0 to 16 are the folder entries, ending with %SystemDrive% at 16; the version and
    // program macros are not folders and are left out.
    for (int i = 0; i < 17; ++i) {
        const auto entry = macros.GetPathReplacement(i);
        SCOPED_TRACE(entry.Name);
        const std::string decoded = macros.PathDecode(entry.Name + "Sub").string();
        if (entry.Name == "%SystemDrive%") {
            // An empty value leaves only the text after the token, so the result is relative and
            // cannot be tested against the root.
            EXPECT_EQ(decoded, "Sub/");
            continue;
        }
        if (entry.Name == "%AppDir%") {
            // rfind with start 0 can match only at the very beginning, so it gives 0 for a path
            // below the root and npos for others. The program folder must stay outside.
            EXPECT_NE(decoded.rfind(rootText, 0), 0u);
            EXPECT_EQ(macros.PathEncode(decoded), "%AppDir%Sub\\");
            continue;
        }
        EXPECT_EQ(decoded.rfind(rootText, 0), 0u) << decoded;
        // %Tmp% shares the temporary folder, which %Temp% names first.
        const std::string expected = (entry.Name == "%Tmp%" ? std::string("%Temp%") : entry.Name) + "Sub\\";
        EXPECT_EQ(macros.PathEncode(decoded), expected);
    }
}

TEST(PathMacros, TheTraceLogGetsOneLinePerMacroAndPerCall)
{
    test::TempRoot root;
    TraceLog log;
    ASSERT_TRUE(log.open(root / "trace.txt"));
    test::FakeFolderSource source = annsFolders();
    const TTvVersionInfo version = productVersion();
    PathMacros macros(source, version, &log);
    macros.PathDecode("%AppDir%Data");
    macros.FileDecode("%Temp%a.log");
    macros.PathEncode("/home/ann/Documents/Kestramark");
    macros.TextDecode("%ProductName%");
    // The log has to be closed before the file is read back, so that no line is still waiting in a
    // buffer.
    log.close();

    std::vector<std::string> lines;
    std::istringstream in(test::readText(root / "trace.txt"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // The table's 34 lines come first, in index order, and then one line for each of the four
    // calls above, in call order.
    ASSERT_EQ(lines.size(), 34u + 4u);
    EXPECT_EQ(lines[0], "%AppDir% -> /opt/Tollvane/Kestramark/");
    EXPECT_EQ(lines[1], "%Temp% -> /tmp/");
    // A macro without a value is still logged, with nothing after the arrow, so line numbers keep
    // matching table indexes.
    EXPECT_EQ(lines[2], "%Tmp% -> ");
    EXPECT_EQ(lines[29], "%ProductName% -> Kestramark");
    EXPECT_EQ(lines[33], "%Comments% -> Built for the tests");
    EXPECT_EQ(lines[34], "PathDecode: %AppDir%Data -> /opt/Tollvane/Kestramark/Data/");
    EXPECT_EQ(lines[35], "FileDecode: %Temp%a.log -> /tmp/a.log");
    EXPECT_EQ(lines[36], "PathEncode: /home/ann/Documents/Kestramark -> %MyDocuments%Kestramark\\");
    EXPECT_EQ(lines[37], "TextDecode: %ProductName% -> Kestramark");
}

TEST(PathMacros, AFailingTraceWriteSwitchesTheTraceOffInsteadOfRaising)
{
    TraceLog log;
    // On Linux this device can be opened but refuses every write for lack of space, so the failure
    // comes while logging and not in open.
    if (!log.open("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    Fixture f;
    PathMacros macros(f.source, f.version, &log);
    // The trace is only a side output: the decoded path must be the same as without a log. The
    // failed write shows only in on() turning false.
    EXPECT_EQ(macros.PathDecode("%AppDir%Data").string(), "/opt/Tollvane/Kestramark/Data/");
    EXPECT_FALSE(log.on());
}

TEST(PathMacros, TraceFileComesFromTheSlashDSwitch)
{
    using Args = std::vector<std::string>;
    EXPECT_EQ(traceFileFromArguments(Args {"Kestramark", "/d", "/tmp/t.log"}), fs::path("/tmp/t.log"));
    // The switch may stand after other arguments and may start with a slash or a dash; the
    // argument right after it is the file.
    EXPECT_EQ(traceFileFromArguments(Args {"Kestramark", "x.RES", "-d", "t.log"}), fs::path("t.log"));
    EXPECT_EQ(traceFileFromArguments(Args {"Kestramark", "/D", "t.log"}), std::nullopt); // lower-case d only
    // A switch with nothing after it gives no file, and neither does one followed only by blanks.
    // The switch must also match whole, so "/dx" does not count.
    EXPECT_EQ(traceFileFromArguments(Args {"Kestramark", "/d"}), std::nullopt);
    EXPECT_EQ(traceFileFromArguments(Args {"Kestramark", "/dx", "t.log"}), std::nullopt);
    EXPECT_EQ(traceFileFromArguments(Args {"Kestramark", "/d", "  t.log "}), fs::path("t.log"));
    EXPECT_EQ(traceFileFromArguments(Args {"Kestramark", "/d", "  "}), std::nullopt);

    test::TempRoot root;
    TraceLog log;
    // Opening does not create missing folders: it returns false and leaves the log off, where
    // line() may still be called and does nothing.
    EXPECT_FALSE(log.open(root / "missing folder" / "t.log"));
    EXPECT_FALSE(log.on());
    log.line("ignored while off");
}

TEST(PathMacros, GlobalTableFollowsTheRootAfterAReset)
{
    test::TempRoot root;
    // The global table may have been filled by an earlier test, so it is dropped after the new
    // root exists and is then built from this root's folders.
    ResetGlobalPathMacros();
    // This test program has no version block, so only folders are checked.
    const std::string decoded = PathDecode("%AppData%Tollvane").string();
    EXPECT_EQ(decoded, root.path().string() + "/AppData/Tollvane/");
    EXPECT_EQ(PathEncode(decoded), "%AppData%Tollvane\\");
    EXPECT_EQ(PathReplacementCount(), 34);
    // The root goes away at the end of this test. Resetting again keeps later tests from getting
    // paths below it.
    ResetGlobalPathMacros();
}

TEST(PathRoutines, StoredAndNativeForms)
{
    // Macro tokens pass through untouched, since this routine only turns and collapses separators.
    // A closing separator is kept, unlike in FileDecode.
    EXPECT_EQ(toNativePath("%AppDir%Data\\\\Sub\\"), "%AppDir%Data/Sub/");
    EXPECT_EQ(toNativePath("C:\\Exams\\X.RES"), "C:/Exams/X.RES");
    EXPECT_EQ(toNativePath("/a//b/"), "/a/b/");
    EXPECT_EQ(toStoredPath("/home/ann/x.RES"), "\\home\\ann\\x.RES");
}

TEST(PathRoutines, NormalizePathTrimsAndCollapsesSeparators)
{
    // Runs of separators shrink to one, except for a pair at the very start, which marks a server
    // name. The kind of separator is kept: "a//b" becomes "a/b", never "a\b".
    const struct { const char* in; const char* out; } rows[] = {
        {"  a\\\\b\\\\\\c \t", "a\\b\\c"}, {"\\\\server\\\\share", "\\\\server\\share"}, {"//x//y", "//x/y"},
        {"", ""}, {"   ", ""}, {"a//b", "a/b"}, {"\\", "\\"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(NormalizePath(row.in), row.out);
    }
}

TEST(PathRoutines, RemoveCharsDropsControlsAndOneSet)
{
    // The tab before the n is a control character and goes in every row, even for the unknown set
    // 9, which removes nothing else.
    const std::string text = "a/b*c?d\"e<f>g|h\\i:j'k!l m\tn#o$";
    const struct { int set; bool blanks; const char* expected; } rows[] = {
        {0, false, "abcdefghij'k!l mn#o$"},
        {0, true, "abcdefghij'k!lmn#o$"},
        {1, false, "abcdefgh\\i:j'k!l mn#o$"},
        {2, false, "a/b*c?d\"e<f>g|h\\i:jk!l mn#o$"},
        {3, false, "abcdefghijkl mno$"},
        {4, false, "abcdefghijkl mno"},
        {9, false, "a/b*c?d\"e<f>g|h\\i:j'k!l mn#o$"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.set);
        EXPECT_EQ(RemoveChars(text, row.set, row.blanks), row.expected);
    }
}

TEST(PathRoutines, ExtensionWithoutItsDot)
{
    EXPECT_EQ(ExtractFileExtNoDot("X.RES"), "RES");
    EXPECT_EQ(ExtractFileExtNoDot("a.b.tar.gz"), "gz");
    // The only dot is in the folder part, so the name has no extension. Both kinds of separator
    // must end the search for the dot.
    EXPECT_EQ(ExtractFileExtNoDot("dir.d\\name"), "");
    EXPECT_EQ(ExtractFileExtNoDot("dir.d/name"), "");
    EXPECT_EQ(ExtractFileExtNoDot("name."), "");
    EXPECT_EQ(ExtractFileExtNoDot("name"), "");
}

TEST(PathRoutines, ShellCopyCopiesFilesSilentlyAndOverwrites)
{
    test::TempRoot root;
    root.write("src/A.SDN", "a");
    root.write("src/b.sdn", "b");
    root.write("src/c.txt", "c");
    // The folder's name matches the mask below, but a mask copies files only, so it must not
    // appear in the target.
    std::filesystem::create_directories(root / "src/folder.sdn");
    root.write("dst/A.SDN", "old");

    // The mask ignores letter case and so finds both files, and each copy keeps the spelling of
    // its source.
    EXPECT_TRUE(ShellCopyFile(root / "src/*.SDN", root / "dst"));
    EXPECT_EQ(test::readText(root / "dst/A.SDN"), "a");
    EXPECT_EQ(test::readText(root / "dst/b.sdn"), "b");
    EXPECT_FALSE(fs::exists(root / "dst/c.txt"));
    EXPECT_FALSE(fs::exists(root / "dst/folder.sdn"));

    // The target does not exist, so its closing separator is what marks it as a folder to be
    // created. Without it, as in renamed.txt below, the last part is taken as the new file name.
    EXPECT_TRUE(ShellCopyFile(root / "src/c.txt", root / "new/folder/"));
    EXPECT_EQ(test::readText(root / "new/folder/c.txt"), "c");
    EXPECT_TRUE(ShellCopyFile(root / "src/C.TXT", root / "renamed.txt")); // found case-blind
    EXPECT_EQ(test::readText(root / "renamed.txt"), "c");

    // A mask that matches nothing counts as a failure, just like a missing single file.
    EXPECT_FALSE(ShellCopyFile(root / "src/*.xyz", root / "dst"));
    EXPECT_FALSE(ShellCopyFile(root / "src/missing.txt", root / "dst"));

    const std::vector<fs::path> sources {root / "src/c.txt", root / "src/missing", root / "src/b.sdn"};
    // Files copied before the failure stay, so false can mean that the target holds part of the
    // list.
    EXPECT_FALSE(ShellCopyFiles(sources, root / "many"));
    EXPECT_TRUE(fs::exists(root / "many/c.txt"));
    EXPECT_FALSE(fs::exists(root / "many/b.sdn")); // nothing after the first failure
    // With an empty list nothing can fail, so the answer is true.
    EXPECT_TRUE(ShellCopyFiles({}, root / "none"));
}
