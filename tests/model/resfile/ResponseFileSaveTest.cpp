// Saving response files: a failure at any step leaves the previous saved
// trio byte-identical; the save while open deselects and reopens the table.
#include "model/resfile/ResponseFileSave.h"

#include "ResponseFileTestSupport.h"
#include "model/resfile/FailingSaveOps.h"
#include "fixtures/ContainerBuilder.h"
#include "platform/Error.h"
#include "platform/dbase/ProductionIndex.h"
#include "platform/dbase/Table.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

namespace km {
namespace {

using test::ContainerBuilder;
using test::readAll;
using test::TempRoot;

using test::FailingOps;

// Runs SaveDataFile and SaveCopy over a temporary folder that holds an earlier saved trio (res,
// rsx, rst) beside working table files (dbf, mdx, dbt) with other bytes. The failure tests inject
// an error at step n through FailingOps and raise n until a save gets through, comparing all six
// files before and after each failure. RecordingTable replaces the working table there and just
// counts calls, while the last test drives a real dBASE table through DbaseWorkingTable. Snapshots
// have to be taken before the save, since they are the only record of the earlier state.
struct SavedFolder {
    TempRoot root;
    ResponseFilePaths paths = ResponseFilePaths::of(root / "EXAM1.RES");
    std::unique_ptr<TExamInfo> tree = test::sampleTree();
    ScoringList list = test::sampleScoring(3);
    FileState state = test::sampleState();

    // A previous save and working files that differ from it.
    SavedFolder()
    {
        ContainerBuilder().writeTrio(root.path(), "EXAM1");
        root.write("EXAM1.DBF", test::tableBlob(3000, 7));
        root.write("EXAM1.MDX", test::tableBlob(700, 8));
        root.write("EXAM1.DBT", test::tableBlob(900, 9));
    }
    // The order matters to callers, which index the result: 0 to 2 are the saved trio, 3 to 5 the
    // working dbf, mdx and dbt. A missing file gives an empty vector, so this alone can't tell a
    // missing file from an empty one.
    std::vector<std::vector<std::uint8_t>> files() const
    {
        std::vector<std::vector<std::uint8_t>> all;
        for (const auto& p : {paths.res, paths.rsx, paths.rst, paths.dbf, paths.mdx, paths.dbt})
            all.push_back(std::filesystem::exists(p) ? readAll(p) : std::vector<std::uint8_t>{});
        return all;
    }
    // Counts whatever lies directly in the folder, so a leftover under a name that files() doesn't
    // know still shows up.
    std::size_t entries() const
    {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(root.path()),
                                                      std::filesystem::directory_iterator()));
    }
};

TEST(ResponseFileSave, SaveDataFileFailingAtAnyStepLeavesEveryFileAsItWas)
{
    for (const bool links : {true, false}) {
        // The loop has no upper bound: it ends when failAt lies past the last step of the save, so
        // nothing fails and the break is reached. Each round builds a new folder, because a save
        // that succeeds consumes the working files.
        for (int failAt = 1;; ++failAt) {
            SCOPED_TRACE(testing::Message() << "links " << links << ", step " << failAt);
            SavedFolder f;
            const auto before = f.files();
            const auto entries = f.entries();
            FailingOps ops(failAt, links);
            test::RecordingTable table;
            try {
                SaveDataFile(f.paths, {*f.tree, f.list, f.state}, table, ops);
            } catch (const Error& e) {
                EXPECT_THAT(e.what(), testing::StartsWith("The response file \"" + f.paths.res.string()
                                                          + "\" could not be saved."));
                EXPECT_EQ(f.files(), before);
                EXPECT_EQ(f.entries(), entries); // no staged or set-aside file stays behind
                continue;
            }
            // Reached only if nothing was thrown. A failure that was injected but swallowed by the
            // save would show here, as ops.failed would be set.
            EXPECT_FALSE(ops.failed);
            EXPECT_FALSE(std::filesystem::exists(f.paths.dbf));
            // SaveDataFile turns the working files into the saved ones: the dbf is gone, and rsx
            // and rst now hold the bytes that mdx (index 4) and dbt (index 5) had before.
            EXPECT_EQ(readAll(f.paths.rsx), before[4]);
            EXPECT_EQ(readAll(f.paths.rst), before[5]);
            // The size adds up what was passed in: the table's bytes, four exam records for
            // sampleTree's root, two papers and one section, a single grade scheme since just the
            // root has one, and the three questions of sampleScoring(3).
            EXPECT_EQ(readAll(f.paths.res).size(), before[3].size() + 14 + 4 * kExamRecordSize105
                                                       + kGradeSchemeRecordSize + kScoringHeaderSize
                                                       + 3 * kQuestionScoringSize + kFileStateSize);
            EXPECT_EQ(f.entries(), 3u);
            // Keeps the loop from passing without testing anything: if the injection stopped
            // working, the first round would succeed and break with failAt at 1.
            EXPECT_GT(failAt, 10); // every step was tried before the save got through
            break;
        }
    }
}

TEST(ResponseFileSave, SaveCopyFailingAtAnyStepTellsTheOperatorAndReopens)
{
    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE(failAt);
        SavedFolder f;
        const auto before = f.files();
        FailingOps ops(failAt);
        test::RecordingTable table;
        // Answering No keeps a failure to the one box counted below. Answering Yes brings a second
        // box with the reason, as the test with the oversized value shows.
        test::AnsweringMessages messages(mrNo);
        const bool saved = SaveCopy(f.paths, {*f.tree, f.list, f.state}, table, messages, ops);
        // Checked ahead of the branch on saved, so one deselect and one reopen are required of
        // failed and successful saves alike.
        EXPECT_EQ(table.deselects, 1);
        EXPECT_EQ(table.reopens, 1);
        if (!saved) {
            ASSERT_EQ(messages.texts.size(), 1u);
            EXPECT_THAT(messages.texts[0], testing::HasSubstr("could not be saved.\r\nThe copy saved before is unchanged."));
            EXPECT_EQ(f.files(), before);
            continue;
        }
        EXPECT_FALSE(ops.failed);
        EXPECT_TRUE(messages.texts.empty());
        // Unlike SaveDataFile, SaveCopy leaves the dbf in place, and rsx takes the bytes of the
        // mdx as a copy.
        EXPECT_EQ(readAll(f.paths.dbf), before[3]); // the working files stay in use
        EXPECT_EQ(readAll(f.paths.rsx), before[4]);
        break;
    }
}

TEST(ResponseFileSave, ValuesThatDoNotFitStopTheSaveBeforeAnyFileIsTouched)
{
    SavedFolder f;
    // The tree in memory accepts 40000; it is the save that refuses it, and the message has to
    // name both the field and the value.
    f.tree->Children[0].ResponseCount = 40000;
    const auto before = f.files();
    test::RecordingTable table;
    EXPECT_THAT([&] { SaveDataFile(f.paths, {*f.tree, f.list, f.state}, table); },
                testing::ThrowsMessage<Error>(testing::HasSubstr("response count (40000)")));
    EXPECT_EQ(f.files(), before);

    test::ScriptedMessages messages;
    // The first box reports the failure, and the Yes given to it leads to the second, which
    // carries the offending number.
    messages.expect(MessageType::Error, "could not be saved.", mrYes).expect(MessageType::Error, "40000");
    EXPECT_FALSE(SaveCopy(f.paths, {*f.tree, f.list, f.state}, table, messages));
    EXPECT_EQ(f.files(), before);
}

// A table whose index file is gone cannot become a whole response file: the
// save is refused, naming the file, and nothing is replaced.
TEST(ResponseFileSave, MissingIndexFileStopsBothSavesAndNamesIt)
{
    SavedFolder f;
    // Removed before the snapshots, so the baseline already lacks the index file and a save that
    // recreated it would be noticed.
    std::filesystem::remove(f.paths.mdx);
    const auto before = f.files();
    const auto entries = f.entries();
    test::RecordingTable table;
    EXPECT_THAT([&] { SaveDataFile(f.paths, {*f.tree, f.list, f.state}, table); },
                testing::ThrowsMessage<Error>(testing::HasSubstr("EXAM1.MDX")));
    EXPECT_EQ(f.files(), before);
    EXPECT_EQ(f.entries(), entries);

    test::AnsweringMessages messages;
    EXPECT_FALSE(SaveCopy(f.paths, {*f.tree, f.list, f.state}, table, messages));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_THAT(messages.texts[0], testing::HasSubstr("The copy saved before is unchanged."));
    EXPECT_EQ(f.files(), before);
    EXPECT_EQ(f.entries(), entries);
}

TEST(ResponseFileSave, SaveCopyOfAnOpenTableDeselectsEveryoneAndReopensAtTheFirst)
{
    TempRoot root;
    const auto paths = ResponseFilePaths::of(root / "EXAM1.RES");
    const std::vector<dbase::TagDef> tags{{.name = "CandNo", .expression = "CandNo", .unique = true, .primary = true}};
    dbase::Table::create(paths.dbf,
                         {dbase::FieldDef::character("CandNo", 32), dbase::FieldDef::logical("Selected"),
                          dbase::FieldDef::binary("Responses")},
                         tags);
    // Counts runs of the open callback: one for the reopen() just below and one for the reopen
    // inside SaveCopy, which makes the 2 expected later.
    int reopened = 0;
    DbaseWorkingTable working(paths.dbf, [&](dbase::Table&) { ++reopened; });
    working.reopen();
    for (const char* number : {"001", "002"}) {
        working.table()->append();
        working.table()->setText("CandNo", number);
        // Both rows are selected, so a count of 0 after the save proves that every row was
        // deselected. The cursor ends on 002, so finding 001 afterwards shows the reopen went to
        // the first record.
        working.table()->setLogical("Selected", true);
        working.table()->post();
    }
    const auto tree = test::sampleTree();
    const ScoringList list;
    const FileState state;
    test::ScriptedMessages none;
    ASSERT_TRUE(SaveCopy(paths, {*tree, list, state}, working, none));

    ASSERT_TRUE(working.isOpen());
    EXPECT_EQ(reopened, 2);
    EXPECT_EQ(working.table()->text("CandNo"), "001");
    EXPECT_EQ(working.table()->countWhere("Selected", dbase::Value::logical(true)), 0u);
    const auto table = readAll(paths.dbf);
    const auto res = readAll(paths.res);
    // The first 14 bytes are left out of the comparison. This form of std::equal takes no end for
    // res, so it relies on the res file being at least as long as the table.
    EXPECT_TRUE(std::equal(table.begin() + 14, table.end(), res.begin() + 14));
    EXPECT_EQ(readAll(paths.rst), readAll(paths.dbt));
    EXPECT_EQ(readAll(paths.rsx), readAll(paths.mdx));
    // storedTags turns the expected tag into its stored form: CandNo becomes CANDNO, and the
    // primary mark is dropped while unique stays.
    EXPECT_EQ(test::storedTags(dbase::readTagDefinitions(paths.rsx)), test::storedTags(tags));

    // The saved files are copies: work after the save leaves them alone.
    const auto savedIndex = readAll(paths.rsx);
    const auto savedMemo = readAll(paths.rst);
    // A third record with a 2400-byte memo makes the working memo file differ from its saved copy.
    working.table()->append();
    working.table()->setText("CandNo", "003");
    working.table()->setMemo("Responses", std::string(2400, '\x05'));
    working.table()->post();
    working.close();
    // Without this check the two below would prove little, since an unchanged working memo file
    // would match the saved one anyway.
    EXPECT_NE(readAll(paths.dbt), savedMemo);
    EXPECT_EQ(readAll(paths.rst), savedMemo);
    EXPECT_EQ(readAll(paths.rsx), savedIndex);
}

} // namespace
} // namespace km
