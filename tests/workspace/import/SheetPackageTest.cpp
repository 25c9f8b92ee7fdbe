// Sheet packages imported into a data folder built in the test, and what an
// open file keeps of its sheet while the registry is filled again.
#include "workspace/import/SheetPackage.h"

#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "foundation/services/Progress.h"
#include "model/scoring/ResponseScoring.h"
#include "support/FakeClock.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"
#include "support/ZipBuilder.h"
#include "model/resfile/OpenResponseFile.h"
#include "model/resfile/SheetRegistry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

namespace km {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// The count goes into both Questions and MaxResps, so the loaded sheet's first paper reports it:
// definition("Old sheet", 50) later gives Papers.at(0).MaxResps of 50. The default of 100 matches
// the hundred answers that scoreAllA sends.
std::string definition(const char* longName, int questions = 100)
{
    return test::SheetDefinitionBuilder()
        .set("Decode File", "LongDescription", longName)
        .set("Decode File", "Questions", questions)
        .set("Decode File", "MaxResps", questions)
        .text();
}

// Every file below a folder with its bytes.
std::map<std::string, std::string> contents(const fs::path& folder)
{
    // Keys are paths relative to the folder, so two snapshots compare equal when names and bytes
    // agree. Folders get a marker of their own, which makes a newly made empty folder show up as a
    // difference too.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files[fs::relative(entry.path(), folder).string()] =
            entry.is_regular_file() ? test::readText(entry.path()) : std::string("<folder>");
    return files;
}

// The names keep the registry's order and the callers match them with ElementsAre, so a changed
// order fails a test just as a missing or extra sheet does.
std::vector<std::string> keys(const TSheetRegistry& registry)
{
    std::vector<std::string> result;
    for (std::size_t i = 0; i < registry.Count(); ++i)
        result.push_back(registry.Strings(i));
    return result;
}

struct DataFolder {
    // Members are destroyed in reverse order, so the temporary folder outlives the other members
    // as long as it is declared first.
    test::TempRoot root;
    TSystemRec sys;
    test::ScriptedMessages messages;
    NullProgress progress;
    // Counts the runs of load(). The constructor accounts for the first, so a value of 1 after an
    // import means that the import did not call back.
    int reloads = 0;
    DataFolder()
    {
        sys.DatabaseFolder = root / "data/";
        sys.SettingsFile = sys.DatabaseFolder / "Kestramark.ini";
        // The files have to be on disk before load() at the end of the constructor. The registry
        // lists the sheet by its long description, "Old sheet", while a lookup through
        // FindRegisteredSheet uses the file name "old.dec".
        root.write("data/Kestramark.ini", "[Options]\n");
        root.write("data/old.sdn", definition("Old sheet"));
        root.write("data/old.dec", "old decode");
        load();
    }
    void load()
    {
        ++reloads;
        LoadSheetData(sys, {messages, progress}, 1);
    }
    // The callback refills the same sys that the import was given, so registry checks made after
    // the call see what the import led to.
    SheetPackageResult import(const fs::path& package)
    {
        return ImportSheetPackage(sys, package, messages, [this] { load(); });
    }
};

TEST(SheetPackage, NewSheetsAreCountedAndReplacedFilesAreCountedByFile)
{
    DataFolder d;
    // Three files but two definitions, so the message must say 2. The beta sheet is compressed,
    // sits in a folder of the package and has no decode file, yet it must land directly in the
    // data folder and be registered.
    const auto twoNew = test::ZipBuilder()
                            .file("alpha.sdn", definition("Alpha sheet"))
                            .file("alpha.dec", "alpha decode")
                            .file("sheets/beta.sdn", definition("Beta sheet"), ZIP_CM_DEFLATE)
                            .write(d.root / "two.km");
    d.messages.expect(MessageType::Information, "Imported sheets: 2");
    auto result = d.import(twoNew);
    EXPECT_EQ(result.outcome, SheetPackageOutcome::Imported);
    EXPECT_THAT(keys(d.sys.SheetRegistry), ElementsAre("Alpha sheet", "Beta sheet", "Old sheet"));
    EXPECT_EQ(test::readText(d.sys.DatabaseFolder / "beta.sdn"), definition("Beta sheet"))
        << "folders stored in the package are not made";
    EXPECT_FALSE(fs::exists(d.sys.DatabaseFolder / "sheets"));

    // Each of these names already exists in the data folder, which turns the outcome into Updated
    // and the count into one of files: old.sdn, old.dec and alpha.dec make 3, although only one of
    // them is a definition.
    const auto replaceOnly = test::ZipBuilder()
                                 .file("old.sdn", definition("Old sheet, second edition"))
                                 .file("old.dec", "new decode")
                                 .file("alpha.dec", "alpha decode 2")
                                 .write(d.root / "update.zip");
    d.messages.expect(MessageType::Information, "Updated sheet files: 3");
    result = d.import(replaceOnly);
    EXPECT_EQ(result.outcome, SheetPackageOutcome::Updated);
    EXPECT_EQ(result.count, 3);
    EXPECT_EQ(test::readText(d.sys.DatabaseFolder / "old.dec"), "new decode");
    // The replaced old.sdn carries a new long description, so its entry changes its name and the
    // registry stays at three sheets.
    EXPECT_THAT(keys(d.sys.SheetRegistry), ElementsAre("Alpha sheet", "Beta sheet", "Old sheet, second edition"));
    // The paths are relative, so their first character belongs to an entry at the top of the data
    // folder. A leftover dotted folder fails once for itself and once for each thing inside it.
    for (const auto& [name, bytes] : contents(d.sys.DatabaseFolder))
        EXPECT_NE(name.front(), '.') << "no private folder is left behind: " << name;
}

TEST(SheetPackage, ABrokenDefinitionIsReportedAndTheOthersStillLoad)
{
    DataFolder d;
    const auto package = test::ZipBuilder()
                             .file("good.sdn", definition("Good sheet"))
                             .file("bad.sdn", test::SheetDefinitionBuilder().set("Decode File", "Papers", 999).text())
                             .write(d.root / "mixed.km");
    d.messages.expect(MessageType::Error, "Sheet \"bad.sd\" does not have a valid definition file");
    // The package holds two definitions, but the broken one is left out of the count.
    d.messages.expect(MessageType::Information, "Imported sheets: 1");
    d.import(package);
    EXPECT_THAT(keys(d.sys.SheetRegistry), ElementsAre("Good sheet", "Old sheet"));
}

// A package refused for what it holds: the message names the reason, the
// data folder and its surroundings stay as they were, and the registry is not
// filled again.
TEST(SheetPackage, BadPackagesAreRefusedWithNothingWritten)
{
    const struct {
        const char* what;
        // Writes the package to the given path itself, because the damaged case has to change the
        // finished file afterwards.
        std::function<void(const fs::path&)> make;
        // A part of the expected message is enough; the wording around it is not checked.
        const char* message;
    } cases[] = {
        {"a name climbing out",
         [](const fs::path& p) {
             // The good sheet comes first, so unpacking entry by entry straight into the data
             // folder would have written it before the bad name was met. The comparison of the
             // folder contents would show that.
             test::ZipBuilder().file("fine.sdn", definition("Fine")).file("../../evil.sdn", "x").write(p);
         },
         "lies outside the extraction folder"},
        {"a backslash climb",
         [](const fs::path& p) { test::ZipBuilder().file("..\\evil.sdn", "x").write(p); },
         "lies outside the extraction folder"},
        {"an absolute name",
         [](const fs::path& p) { test::ZipBuilder().file("/tmp/evil.sdn", "x").write(p); },
         "lies outside the extraction folder"},
        {"a link",
         [](const fs::path& p) { test::ZipBuilder().link("old.dec", "/etc/passwd").write(p); },
         "lies outside the extraction folder"},
        {"a damaged archive",
         [](const fs::path& p) {
             // A zip archive keeps its central directory at the end, so cutting off the second
             // half removes the list of entries.
             auto bytes = test::readText(test::ZipBuilder().file("fine.sdn", definition("Fine")).write(p));
             bytes.resize(bytes.size() / 2);
             // The temporary stream closes at the end of this statement, so the halved bytes are
             // in the file before the import opens it.
             std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
         },
         "Cannot unpack"},
        {"the settings file",
         [](const fs::path& p) {
             // The data folder spells this file Kestramark.ini. The upper-case name must be
             // recognised all the same, and the message repeats it as the package spells it.
             test::ZipBuilder().file("fine.sdn", definition("Fine")).file("KESTRAMARK.INI", "[Folder]\n").write(p);
         },
         "a sheet package may not replace KESTRAMARK.INI."},
        {"a table of the data folder",
         [](const fs::path& p) { test::ZipBuilder().file("EXAMS.DBF", "x").file("exams.mdx", "y").write(p); },
         "may not replace EXAMS.DBF, exams.mdx."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataFolder d;
        // Creates the outside folder before the first snapshot, so that the package put there
        // later adds one entry and not two.
        d.root.write("outside/keep.txt", "keep");
        const auto before = contents(d.root.path());
        const auto package = d.root / "outside/package.km";
        c.make(package);
        // Taken after the package is written and before the import, so any difference found later
        // was made by the import.
        const auto withPackage = contents(d.root.path());
        d.messages.expect(MessageType::Error, c.message);
        EXPECT_EQ(d.import(package).outcome, SheetPackageOutcome::Failed);
        EXPECT_EQ(contents(d.root.path()), withPackage);
        EXPECT_EQ(d.reloads, 1) << "the registry is not filled again";
        EXPECT_THAT(keys(d.sys.SheetRegistry), ElementsAre("Old sheet"));
        // Checks the case itself: its maker may add the package file and nothing else, or the
        // comparison above would hide the extra.
        EXPECT_EQ(before.size() + 1, withPackage.size());
    }
}

TEST(SheetPackage, AnUnreachableDataFolderIsReportedWithItsDetails)
{
    DataFolder d;
    const auto package = test::ZipBuilder().file("fine.sdn", definition("Fine")).write(d.root / "p.km");
    // Changed only after the first load, so the registry is filled and the package is readable;
    // what fails is reaching the target folder. The expected message below is built from this new
    // value.
    d.sys.DatabaseFolder = d.root / "gone/";
    // Answering Yes here is followed by the second box, which carries the reason.
    d.messages.expect(MessageType::Error, "Error accessing directory: " + d.sys.DatabaseFolder.string(), mrYes);
    d.messages.expect(MessageType::Error, "cannot create a folder in");
    EXPECT_EQ(d.import(package).outcome, SheetPackageOutcome::Failed);
    EXPECT_FALSE(fs::exists(d.root / "gone"));
}

// What an open file scores with: the sum of its candidate's answers keyed "A"
// over the root exam, on the sheet the file holds.
float scoreAllA(const ResponseDocument& document)
{
    // The sheet is taken from the document and not from the registry, so the score shows which
    // definition the file is bound to at that moment.
    const auto& sheet = *document.SheetDef;
    const auto layout = test::paperLayout(*document.ExamTree, sheet);
    bool answered = false;
    PaperVersions versions;
    versions.fill(-1);
    // A hundred answers are sent whatever the size of the sheet. With 100 questions they give 100
    // points, with 50 only the first half counts and gives 50.
    return RawScore(std::string(100, 'A'), document.scoringList, sheet.Info, answered, versions, layout,
                    *document.ExamTree, ScoringSettings{});
}

TEST(SheetPackage, AnOpenFileScoresWithItsOwnDefinitionUntilItIsRebound)
{
    DataFolder d;
    test::FakeClock clock;
    auto document = CreateResponseFile(d.sys, {d.messages, d.progress, clock, {}}, d.root / "Exam1.res",
                                       test::ExamTreeBuilder("Master", 1, 100).decodeFile("old.dec").build(),
                                       FindRegisteredSheet(d.sys.SheetRegistry, "old.dec"));
    ASSERT_NE(document, nullptr);
    document->scoringList = test::ScoringListBuilder(document->SheetDef->Info).singles(100).build();
    // A weak pointer lets the test recognise the old definition without keeping it alive; a shared
    // one would make the expired() check below fail.
    const std::weak_ptr<TSheetDef> bound = document->SheetDef;
    EXPECT_EQ(scoreAllA(*document), 100.0f);

    // The package makes the sheet a 50-question one.
    const auto package = test::ZipBuilder().file("old.sdn", definition("Old sheet", 50)).write(d.root / "u.km");
    d.messages.expect(MessageType::Information, "Updated sheet files: 1");
    d.import(package);
    // Holds the new definition only, so it does not affect the lifetime of the old one.
    const auto replacement = FindRegisteredSheet(d.sys.SheetRegistry, "old.dec");
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(replacement->Info.Papers.at(0).MaxResps, 50);
    EXPECT_EQ(document->SheetDef, bound.lock()) << "not rebound yet";
    EXPECT_EQ(document->SheetDef->Info.Papers.at(0).MaxResps, 100);
    EXPECT_EQ(scoreAllA(*document), 100.0f) << "still scored on the definition it was bound to";

    // True means the binding changed. The second call below finds the file already on the
    // registry's current definition and returns false.
    EXPECT_TRUE(RebindSheet(*document, d.sys.SheetRegistry));
    EXPECT_TRUE(bound.expired()) << "nothing holds the old definition any more";
    EXPECT_EQ(document->SheetDef, replacement);
    EXPECT_EQ(scoreAllA(*document), 50.0f) << "the second half of the answers has no paper now";
    EXPECT_FALSE(RebindSheet(*document, d.sys.SheetRegistry)) << "already bound";
    document->SaveDataFile();
}

} // namespace
} // namespace km
