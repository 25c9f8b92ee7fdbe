// The registry over a folder of definitions built in the test.
#include "model/resfile/SheetRegistry.h"

#include "fixtures/ExamFixtures.h"
#include "foundation/services/Progress.h"
#include "support/RecordingProgress.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

using ::testing::ElementsAre;

// Writes sheet definitions into a temporary folder, loads them with LoadSheetData and checks which
// entries the registry ends up with, under what text and in what order. Definitions have to be
// written before load(), which reads the folder as it stands and replaces the earlier entries.
std::vector<std::string> keys(const TSheetRegistry& registry)
{
    std::vector<std::string> result;
    for (std::size_t i = 0; i < registry.Count(); ++i)
        result.push_back(registry.Strings(i));
    return result;
}

// Overrides three values of the builder's default definition. Passing "N" for omr gives a sheet
// that registers for capture device 2 but not for 1.
std::string definition(const char* shortName, const char* longName, const char* omr = "Y")
{
    return test::SheetDefinitionBuilder()
        .set("Decode File", "ShortDescription", shortName)
        .set("Decode File", "LongDescription", longName)
        .set("Decode File", "OMRSheet", omr)
        .text();
}

// Construction only sets the folder and loads nothing, so a test can write its files first and
// call load() as often as it needs.
struct Registry {
    test::TempRoot root;
    TSystemRec sys;
    test::ScriptedMessages messages;
    NullProgress progress;
    Registry() { sys.DatabaseFolder = root.path(); }
    void load(std::uint8_t captureDevice = 1) { LoadSheetData(sys, {messages, progress}, captureDevice); }
};

TEST(SheetRegistry, LoadsEachDefinitionOnceSortedByDescription)
{
    Registry r;
    r.root.write("beta.sdn", definition("b", "beta sheet"));
    // Shares its base name with beta.sdn and must add neither a second entry nor an error box.
    r.root.write("beta.sdf", "scrambled copy of the same sheet");
    // The capital extension is found too, and the base name keeps its case: the entry's decode
    // file is ALPHA.dec.
    r.root.write("ALPHA.SDN", definition("a", "Alpha sheet"));
    // With both descriptions empty, the entry falls back to its decode file name, blank.dec, under
    // long and short names alike.
    r.root.write("blank.sdn", definition("", ""));
    r.load();
    EXPECT_THAT(keys(r.sys.SheetRegistry), ElementsAre("Alpha sheet", "beta sheet", "blank.dec"));
    const auto* alpha = r.sys.SheetRegistry.Objects(0);
    EXPECT_EQ(alpha->DecodeFile, "ALPHA.dec");
    EXPECT_EQ(alpha->PaperCount, 1);
    EXPECT_EQ(alpha->PaperQuestions[0], 100);

    r.sys.UseShortNames = true;
    r.load();
    EXPECT_THAT(keys(r.sys.SheetRegistry), ElementsAre("a", "b", "blank.dec")) << "reloaded, not added to";
}

TEST(SheetRegistry, FileSheetsRegisterOnlyForFileCapture)
{
    Registry r;
    r.root.write("typed.sdn", definition("t", "Typed sheet", "N"));
    r.load(1);
    EXPECT_EQ(r.sys.SheetRegistry.Count(), 0u);
    // The same file that device 1 passed over now registers, and under the .sdf name instead of a
    // .dec one.
    r.load(2);
    ASSERT_EQ(r.sys.SheetRegistry.Count(), 1u);
    EXPECT_EQ(r.sys.SheetRegistry.Objects(0)->DecodeFile, "typed.sdf");
}

TEST(SheetRegistry, ABrokenDefinitionIsReportedAndTheOthersStillRegister)
{
    Registry r;
    r.root.write("good.sdn", definition("g", "Good sheet"));
    // A paper count of 999 makes the definition invalid. It costs one error box, and the load goes
    // on to register the good sheet.
    r.root.write("bad.sdn", test::SheetDefinitionBuilder().set("Decode File", "Papers", 999).text());
    r.messages.expect(MessageType::Error, "Sheet \"bad.sd\" does not have a valid definition file");
    r.load();
    EXPECT_THAT(keys(r.sys.SheetRegistry), ElementsAre("Good sheet"));
    EXPECT_EQ(r.messages.shown().at(0).help, 170300);
}

TEST(SheetRegistry, AWindowKeepsItsDefinitionThroughAReload)
{
    Registry r;
    r.root.write("one.sdn", definition("o", "One sheet"));
    r.load();
    // The file is one.sdn, so finding it as ONE.DEC shows that the look-up ignores case.
    const auto bound = FindRegisteredSheet(r.sys.SheetRegistry, "ONE.DEC");
    ASSERT_NE(bound, nullptr);
    r.load();
    // Comparing pointers is meaningful because bound keeps the old definition alive, so the new
    // one can't have been placed at the same address.
    EXPECT_NE(FindRegisteredSheet(r.sys.SheetRegistry, "one.dec"), bound) << "a reload makes new definitions";
    EXPECT_EQ(bound->Info.LongDescription, "One sheet") << "the old one lives while a window holds it";
}

} // namespace
} // namespace km
