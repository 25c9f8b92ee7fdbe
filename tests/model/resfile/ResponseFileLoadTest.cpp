// Opening response files: the round trip through a save, older versions,
// the version messages, damaged appendices, repair mode and working files
// left behind.
#include "model/resfile/ResponseFileLoad.h"

#include "ResponseFileTestSupport.h"
#include "fixtures/ContainerBuilder.h"
#include "fixtures/ExamFixtures.h"
#include "model/resfile/ResFileNames.h"
#include "model/resfile/ResponseFileSave.h"
#include "platform/Error.h"
#include "platform/dbase/ProductionIndex.h"
#include "platform/dbase/Table.h"
#include "support/RecordingProgress.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

namespace km {
namespace {

using test::AnsweringMessages;
using test::ContainerBuilder;
using test::ExamRecordFields;
using test::readAll;
using test::ScriptedMessages;
using test::TempRoot;

// Everything one load hands back, so a test can check the result and each output together. The
// tree is owned here. The sheet is a plain pointer that belongs to the caller or to the registry
// in the settings, so whichever owns it must outlive this value.
struct Opened {
    bool ok = false;
    std::unique_ptr<TExamInfo> tree;
    // Both input and output: open puts the caller's sheet here first, and the load may point it at
    // a registered sheet instead.
    TSheetDef* sheet = nullptr;
    FileState state;
    ScoringList list;
};

// One scratch folder with its own settings and progress record. Settings have to be changed before
// open is called, and the progress record is shared by all opens of one fixture, so check the
// hints before opening a second time.
struct LoadFixture {
    TempRoot root;
    TSystemRec settings;
    test::RecordingProgress progress;

    // The message service is an argument rather than a member because several tests open the same
    // file more than once, with a different operator answer each time.
    Opened open(MessageService& messages, const std::filesystem::path& res, TSheetDef* sheet = nullptr)
    {
        Opened o;
        o.sheet = sheet;
        o.ok = LoadResponseFile(settings, {messages, progress}, res, o.tree, o.sheet, o.state, o.list);
        return o;
    }
    // Writes the saved file with its RSX and RST companions and returns the path of the RES file,
    // ready to pass to open. No working file is made, so the next open starts without a leftover
    // table.
    std::filesystem::path write(const ContainerBuilder& builder, const std::string& name = "EXAM1")
    {
        return builder.writeTrio(root.path(), name);
    }
};

// Pins the container layout as well as the round trip. A 14-byte header (10 of signature, 4 of
// offset) overlays the start of the table, and the 14 table bytes it displaces go to the start of
// the appendix, right behind the table. Loading has to put them back for the table to match byte
// for byte.
TEST(ResponseFileLoad, SavedFileReadsBackWithEveryFieldAndTheTableByteIdentical)
{
    LoadFixture f;
    const auto paths = ResponseFilePaths::of(f.root / "EXAM1.RES");
    const auto table = test::tableBlob(5000);
    f.root.write("EXAM1.DBF", table);
    f.root.write("EXAM1.MDX", ContainerBuilder::indexBytes());
    f.root.write("EXAM1.DBT", ContainerBuilder::memoBytes());
    const auto tree = test::sampleTree();
    const auto list = test::sampleScoring(3);
    const auto state = test::sampleState();
    test::RecordingTable working;
    SaveDataFile(paths, {*tree, list, state}, working);

    const auto res = readAll(paths.res);
    EXPECT_EQ(std::string(res.begin(), res.begin() + 10), "TKWRES105\x1a");
    // The appendix offset is stored low byte first and equals the table size: 5000 is 0x1388, so
    // byte 10 holds 0x88 and byte 11 holds 0x13.
    EXPECT_EQ(res[10] | res[11] << 8 | res[12] << 16 | res[13] << 24, 5000);
    // The displaced head of the table sits at offset 5000; the rest of the table stays at its own
    // position, from byte 14 on.
    EXPECT_TRUE(std::equal(table.begin(), table.begin() + 14, res.begin() + 5000));
    EXPECT_TRUE(std::equal(table.begin() + 14, table.end(), res.begin() + 14));
    EXPECT_FALSE(std::filesystem::exists(paths.dbf));

    // Nothing is scripted: a file of the current version with no working table beside it is to
    // open without a question.
    ScriptedMessages none;
    const auto o = f.open(none, paths.res);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(readAll(paths.dbf), table);
    EXPECT_EQ(readAll(paths.mdx), ContainerBuilder::indexBytes());
    EXPECT_EQ(readAll(paths.dbt), ContainerBuilder::memoBytes());
    test::expectSameTree(*tree, *o.tree);
    EXPECT_EQ(o.state, state);
    ASSERT_EQ(o.list.count(), list.count());
    EXPECT_EQ(o.list.questions(), list.questions());
    EXPECT_EQ(o.list.header().Papers, list.header().Papers);
    // The hints are compared as a whole list, so an extra, missing or reordered stage fails here.
    EXPECT_THAT(f.progress.hints, testing::ElementsAre("Checking file...", "Opening Exam Information",
                                                       "Opening Exam Scores"));
}

// The whole journey of a real candidate table: saved at close with its
// production index, opened again, packed (which drops the deleted candidate
// and rebuilds every tag from its definition) and searched by key.
TEST(ResponseFileLoad, RealCandidateTableComesBackWithItsIndexAndIsFoundBySeek)
{
    LoadFixture f;
    const auto paths = ResponseFilePaths::of(f.root / "EXAM1.RES");
    // The arguments are 40 candidates with 60 responses each. The later checks depend on both
    // numbers: 39 live records after one deletion, and memo texts of 60 responses.
    test::writeCandidateTable(paths.dbf, 40, 60);
    const auto tree = test::sampleTree();
    const auto list = test::sampleScoring(3);
    const auto state = test::sampleState();
    DbaseWorkingTable working(paths.dbf);
    working.reopen();
    working.table()->setTag("CandNo");
    ASSERT_TRUE(working.table()->seek(test::candidateNumber(7)));
    // Deleting in a dBASE table only marks the record. It stays in the file through the save and
    // the load until pack removes it, which is why the count is checked after pack below.
    working.table()->deleteRecord();
    // Taken after the deletion, so this is the memo file as the save finds it and the RST
    // companion can be compared byte for byte.
    const auto memoBefore = readAll(paths.dbt);
    SaveDataFile(paths, {*tree, list, state}, working);
    EXPECT_FALSE(working.isOpen());
    EXPECT_FALSE(std::filesystem::exists(paths.mdx));
    // The index is compared by its tag definitions, because those are what pack needs to rebuild
    // the keys.
    EXPECT_EQ(test::storedTags(dbase::readTagDefinitions(paths.rsx)), test::storedTags(test::candidateTags()));
    EXPECT_EQ(readAll(paths.rst), memoBefore);

    ScriptedMessages none;
    const auto o = f.open(none, paths.res);
    ASSERT_TRUE(o.ok);
    test::expectSameTree(*tree, *o.tree);
    EXPECT_EQ(o.state, state);

    auto table = dbase::Table::open(paths.dbf);
    table.pack();
    EXPECT_EQ(table.liveCount(), 39u);
    EXPECT_EQ(test::storedTags(table.tags()), test::storedTags(test::candidateTags()));
    table.setTag("CandNo");
    // Candidates 1 and 40 are the two ends of the key order, and 6 and 8 are the neighbours of the
    // deleted 7, where a badly rebuilt index would most likely show.
    for (const std::size_t i : {1u, 6u, 8u, 40u}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(table.seek(test::candidateNumber(i)));
        EXPECT_EQ(table.text("CandName"), "Name " + std::to_string(i));
        EXPECT_EQ(table.memo("Responses"), test::candidateResponses(i, 60));
    }
    EXPECT_FALSE(table.seek(test::candidateNumber(7)));
    table.setTag("USER1");
    ASSERT_TRUE(table.seekNearest("Group 3"));
    // The expected name follows from how the fixture spreads candidates over the groups, so a
    // change to writeCandidateTable can change it.
    EXPECT_EQ(table.text("CandName"), "Name 10");
    // The unique tag still refuses a second candidate of one number.
    table.append();
    // Candidate 8 is still in the table, so the number is a duplicate. The post has to throw, and
    // cancel then drops the pending record so that close has nothing left to write.
    table.setText("CandNo", test::candidateNumber(8));
    EXPECT_THROW(table.post(), Error);
    table.cancel();
    table.close();
    // Read again from the file after close. The earlier comparison asked the open table, which
    // says nothing about what reached the disk.
    EXPECT_EQ(test::storedTags(dbase::readTagDefinitions(paths.mdx)), test::storedTags(test::candidateTags()));
}

TEST(ResponseFileLoad, Version103ConvertsOnYesAndSavesAsVersion105)
{
    LoadFixture f;
    ContainerBuilder builder;
    // The builder starts with an exam of its own; clearing it makes the records added below the
    // whole tree, in the order they are added, each parent before its children.
    builder.version(103).clearExams();
    builder.exam({.examName = "Old", .firstResponse = 1, .responseCount = 20, .childCount = 1, .schemeId = 9,
                  .selection = std::vector<std::uint8_t>(1000, 1), .examNumber = 321, .examDate = 40000.25,
                  .locked = 1, .takeFirstResponse = 1, .weightedLow = 1.5f});
    // The scheme is tied to the exam by number: both carry 9. The child names no scheme, so one
    // grade scheme record is expected in the saved size at the end.
    builder.gradeScheme({.schemeId = 9, .name = "Old scheme", .grades = {"P"}, .values = {"10"}});
    builder.exam({.examName = "Child", .firstResponse = 1, .responseCount = 20, .paperNo = 1});
    const auto res = f.write(builder);

    {
        // The refusal comes first because it must leave the file as it was: the second open below
        // reads the same file again.
        ScriptedMessages refuse;
        refuse.expect(MessageType::Warning, "with an earlier version of Kestramark.\r\nDo you want to convert it?",
                      mrNo);
        EXPECT_FALSE(f.open(refuse, res).ok);
        EXPECT_EQ(refuse.shown().at(0).help, 171000);
        // Answering No has to end the load before a working table is unpacked. A leftover table
        // would also bring an unscripted question into the next open.
        EXPECT_FALSE(std::filesystem::exists(f.root / "EXAM1.DBF"));
    }

    ScriptedMessages convert;
    convert.expect(MessageType::Warning, "Do you want to convert it?", mrYes);
    const auto o = f.open(convert, res);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.tree->ExamName, "Old");
    EXPECT_EQ(o.tree->ExamNumber, 321);
    // 40000.25 and the 1.5 below are exact in binary, so plain equality is enough after the
    // conversion.
    EXPECT_EQ(o.tree->ExamDate, 40000.25);
    EXPECT_TRUE(o.tree->Locked);
    EXPECT_TRUE(o.tree->TakeFirstResponse);
    EXPECT_EQ(o.tree->WeightedLow, 1.5f);
    EXPECT_EQ(o.tree->FirstQuestion, 1);
    // The old record was given 1000 selection entries, all set. Index 999 is the last of them and
    // must survive, while index 1000 is the first one beyond and must read as zero, not as
    // whatever follows in the file.
    EXPECT_EQ(o.tree->Selection[999], 1);
    EXPECT_EQ(o.tree->Selection[1000], 0);
    EXPECT_EQ(o.tree->GradeScheme.SchemeName, "Old scheme");
    ASSERT_EQ(o.tree->Children.size(), 1u);
    EXPECT_EQ(o.tree->Children[0].PaperNo, 1);
    EXPECT_EQ(o.tree->Children[0].ExamPaper, 1);

    test::RecordingTable working;
    SaveDataFile(ResponseFilePaths::of(res), {*o.tree, o.list, o.state}, working);
    const auto saved = readAll(res);
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 10), "TKWRES105\x1a");
    // The sum follows the file from front to back: the builder's 64-byte table, the 14 displaced
    // bytes, two exams at the version 105 size, one grade scheme, the scoring header and 9 closing
    // bytes. No question records are counted, since the source file was given no scoring.
    EXPECT_EQ(saved.size(), 64 + 14 + 2 * kExamRecordSize105 + kGradeSchemeRecordSize + kScoringHeaderSize + 9);
}

TEST(ResponseFileLoad, Version101ScoringBecomesOnePaperFromQuestionOne)
{
    LoadFixture f;
    ContainerBuilder builder;
    // The stored first question is 0, and the last check of this test expects it to come back as
    // 1.
    builder.version(101).clearExams().exam({.examName = "Oldest", .responseCount = 2, .firstQuestion = 0});
    builder.scoring101({.style = 1, .variableScoring = 1, .parts = 5, .correct = 2, .incorrect = -1, .dontKnow = 0.5f,
                        .questions = {{5, {0, 1, 2, 3}}, {4, {9}}}});
    ScriptedMessages convert;
    convert.expect(MessageType::Warning, "convert", mrYes);
    const auto o = f.open(convert, f.write(builder));
    ASSERT_TRUE(o.ok);
    const auto& header = o.list.header();
    // The old scoring has one set of scores for the whole exam. It must turn into a single paper
    // whose question count is the number of stored questions, here 2.
    EXPECT_EQ(header.PaperCount, 1);
    EXPECT_EQ(header.QuestionRecordCount, 2);
    EXPECT_EQ(header.Papers[0].QuestionCount, 2);
    EXPECT_EQ(header.Papers[0].FirstQuestion, 1);
    EXPECT_EQ(header.Papers[0].CorrectScore, 2);
    EXPECT_EQ(header.Papers[0].DontKnowScore, 0.5f);
    EXPECT_TRUE(header.Papers[0].VariableScoring);
    // Questions are numbered from 1, so question(1) is the first in the list above. Its score list
    // 0, 1, 2, 3 keeps its slots, which puts 3 in slot 3.
    EXPECT_EQ(o.list.question(1).ItemCount, 5);
    EXPECT_EQ(o.list.question(1).Values[3], 3.0f);
    EXPECT_EQ(o.list.question(2).Values[0], 9.0f);
    EXPECT_EQ(o.tree->FirstQuestion, 1);
}

// The scores of a question in each version's layout, with the paper's
// don't-know score varying by question. Version 101 kept them as they are
// now; versions 102 and 103 one slot later, the question's don't-know score
// in slot 1; 104 and 105 as they are now. Slot s of the fixture holds s.
TEST(ResponseFileLoad, ScoringListsOfEveryVersionReadAsTheirLayoutsSay)
{
    for (const int version : {101, 102, 103, 104, 105}) {
        // Four items leave free slots behind the last option; 26 is the limit, where the options
        // fill the score array to its end and the shift has no further slot to read.
        for (const std::uint8_t items : {std::uint8_t{4}, std::uint8_t{26}}) {
            SCOPED_TRACE("version " + std::to_string(version) + ", " + std::to_string(items) + " items");
            LoadFixture f;
            ContainerBuilder builder;
            builder.version(version).clearExams().exam({});
            std::vector<float> stored(kQuestionValueSlots);
            for (std::size_t slot = 0; slot < kQuestionValueSlots; ++slot)
                stored[slot] = static_cast<float>(slot);
            if (version == 101) {
                builder.scoring101({.variableScoring = 1, .dontKnow = -0.25f, .questions = {{items, stored}}});
            } else {
                TScoringHeader header;
                header.PaperCount = 1;
                header.QuestionRecordCount = 1;
                header.Papers[0] = {.Style = 1, .QuestionCount = 1, .VariableScoring = true, .DontKnowScore = -0.25f};
                TQuestionScoring q;
                q.ItemCount = items;
                std::copy(stored.begin(), stored.end(), q.Values.begin());
                // These fields lie behind the scores in the record. They are set so that a shift
                // running past the last slot, or moving too many bytes, would show up as a wrong
                // score or a damaged item code.
                q.TestQuestion = true;
                q.ItemCode = {'B', 'I', 'O', '0', '0', '1', 0, 0};
                builder.scoring(header, {q});
            }
            ScriptedMessages messages;
            // Only version 105 is current here; 101 to 104 each ask once whether to convert, even
            // where the scores need no change.
            if (version != 105)
                messages.expect(MessageType::Warning, "convert", mrYes);
            const auto o = f.open(messages, f.write(builder));
            ASSERT_TRUE(o.ok);
            const TQuestionScoring& q = o.list.question(1);
            EXPECT_EQ(q.ItemCount, items);
            std::vector<float> expected = stored;
            if (version == 102 || version == 103) {
                // With 4 items the stored 0, 1, 2, 3, 4, 5, 6 must read as 1, 2, 3, 4, 5, -0.25,
                // 6: slots 0 to 4 move down by one, and slots from 6 on stay as stored. With 26
                // items, slots 0 to 25 become 1 to 26 and slot 26 becomes 0, because there is no
                // slot 27.
                for (std::size_t slot = 0; slot <= items; ++slot)
                    expected[slot] = slot + 1 < kQuestionValueSlots ? stored[slot + 1] : 0.0f;
                // The slot behind the last option takes the paper's don't-know score. With 26
                // items that slot would lie outside the array, so it is left out.
                if (items < 26)
                    expected[items + 1] = -0.25f;
            }
            EXPECT_EQ(std::vector<float>(q.Values.begin(), q.Values.end()), expected);
            if (version == 102 || version == 103) {
                EXPECT_EQ(q.Values[0], 1.0f) << "the question's own don't-know score";
                EXPECT_EQ(q.Values[items], items == 26 ? 0.0f : static_cast<float>(items + 1))
                    << "the last option in use";
            }
            // The version 101 fixture was given neither of these fields, so there is nothing to
            // compare for it.
            if (version != 101) {
                EXPECT_TRUE(q.TestQuestion) << "the bytes after the scores are no score";
                EXPECT_EQ(q.ItemCode[0], 'B');
            }
        }
    }
}

// Without variable scoring a version 102 question reads as stored.
TEST(ResponseFileLoad, Version102FixedScoresReadAsStored)
{
    LoadFixture f;
    TScoringHeader header;
    header.PaperCount = 1;
    header.QuestionRecordCount = 1;
    // VariableScoring stays unset, the one header setting that differs from the test above. Slot 1
    // must therefore keep its 1 instead of passing it to slot 0.
    header.Papers[0] = {.Style = 1, .QuestionCount = 1, .DontKnowScore = -0.25f};
    TQuestionScoring q;
    q.ItemCount = 26;
    for (std::size_t slot = 0; slot < kQuestionValueSlots; ++slot)
        q.Values[slot] = static_cast<float>(slot);
    ContainerBuilder builder;
    builder.version(102).clearExams().exam({}).scoring(header, {q});
    ScriptedMessages convert;
    convert.expect(MessageType::Warning, "convert", mrYes);
    const auto o = f.open(convert, f.write(builder));
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.list.question(1).Values, q.Values);
}

// Separates two kinds of refusal. A signature with a readable number outside the supported
// versions (099 below, 106 above) reports a different version; a number that does not parse, or a
// wrong prefix, reports an invalid file. Both share one help topic and leave the file untouched.
TEST(ResponseFileLoad, VersionTextsGiveTheirMessages)
{
    const struct {
        const char* leading;
        const char* fragment;
    } cases[] = {
        {"TKWRES099\x1a", "' was created \r\nwith a different version of Kestramark, and cannot be read."},
        {"TKWRES106\x1a", "' was created \r\nwith a different version of Kestramark, and cannot be read."},
        {"TKWRES1x3\x1a", "\" is not a valid Kestramark Response file."},
        {"XXXXXX103\x1a", "\" is not a valid Kestramark Response file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leading);
        LoadFixture f;
        const auto res = f.write(ContainerBuilder().signature(c.leading));
        const auto before = readAll(res);
        ScriptedMessages messages;
        messages.expect(MessageType::Error, c.fragment);
        EXPECT_FALSE(f.open(messages, res).ok);
        EXPECT_EQ(messages.shown().at(0).help, 170400);
        EXPECT_THAT(messages.shown().at(0).text, testing::HasSubstr(res.string()));
        EXPECT_EQ(readAll(res), before);
        EXPECT_FALSE(std::filesystem::exists(f.root / "EXAM1.DBF"));
    }
}

TEST(ResponseFileLoad, DamagedAppendixIsALoadingErrorAndLeavesTheFileAlone)
{
    // Takes the bytes by value, so each case damages its own copy and the valid bytes stay usable
    // for the next.
    const auto cut = [](std::vector<std::uint8_t> b, std::size_t keep) {
        b.resize(keep);
        return b;
    };
    // Overwrites the appendix offset at bytes 10 to 13, low byte first: 100000 is 0x186A0 and is
    // stored as A0 86 01 00.
    const auto setOffset = [](std::vector<std::uint8_t> b, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            b[10 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
        return b;
    };
    const auto valid = ContainerBuilder().bytes();
    ContainerBuilder tooManyChildren;
    // The parent claims three children but one exam record follows, so the claim has to be checked
    // against what the file still holds.
    tooManyChildren.clearExams().exam({.childCount = 3}).exam({});
    ContainerBuilder badPaper;
    badPaper.clearExams().exam({.paperNo = 17});
    ContainerBuilder runaway;
    runaway.clearExams();
    // Builds a chain in which each exam has one child: 100 records claim a child and the last
    // claims none, giving 101 exams, one more than the limit.
    for (int i = 0; i < 101; ++i)
        runaway.exam({.childCount = static_cast<std::uint16_t>(i < 100 ? 1 : 0)});
    // Exam records beyond the model's limits (2400 positions and
    // questions, 26 parts).
    const auto oneExam = [](const ExamRecordFields& fields) {
        ContainerBuilder b;
        b.clearExams().exam(fields);
        return b.bytes();
    };
    ContainerBuilder childBeyond;
    // The parent's own range is valid, so this fails only if children are checked too: 1000
    // responses from position 2000 run to 2000 + 1000 - 1 = 2999, beyond 2400.
    childBeyond.clearExams().exam({.responseCount = 2400, .childCount = 1}).exam(
        {.firstResponse = 2000, .responseCount = 1000});
    const struct {
        const char* damage;
        std::vector<std::uint8_t> bytes;
        const char* fragment;
    } cases[] = {
        {"appendix cut in the exam record", cut(valid, 64 + 14 + 100), "exam record lies past the end"},
        {"appendix cut before the file state", cut(valid, valid.size() - 3), "file state lies past the end"},
        {"offset past the end", setOffset(valid, 100000), "appendix offset (100000)"},
        {"offset inside the signature", setOffset(valid, 5), "appendix offset (5)"},
        {"more children than the file holds", tooManyChildren.bytes(), "claims 3 parts"},
        {"paper beyond the limit", badPaper.bytes(), "names paper 17"},
        {"tree beyond the node limit", runaway.bytes(), "more than 100 exams"},
        {"responses beyond the positions", oneExam({.firstResponse = 1, .responseCount = 3000}),
         "response count (3000) beyond the 2400 response positions"},
        {"negative response count", oneExam({.responseCount = -3}), "response count (-3)"},
        {"parts beyond the items", oneExam({.partsPerQuestion = 200}), "parts per question (200)"},
        {"child beyond the positions", childBeyond.bytes(), "response count (1000) that runs to position 2999"},
        {"first question beyond the questions", oneExam({.firstQuestion = 30000}), "first question (30000)"},
        {"first response past the last position", oneExam({.firstResponse = 2401, .responseCount = 0}),
         "first response (2401) outside the 2400 response positions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        LoadFixture f;
        // Writes an intact set first for the sake of the companions, then replaces the RES file
        // alone. The failure then comes from the damaged bytes and not from a missing RSX or RST.
        const auto res = f.write(ContainerBuilder());
        f.root.write("EXAM1.RES", c.bytes);
        ScriptedMessages messages;
        // The first message asks a question, and Yes leads on to a second one that names the
        // cause. Tests that answer No script no second message.
        messages.expect(MessageType::Error, "An Error occurred whilst loading the file \"" + res.string() + "\".", mrYes)
            .expect(MessageType::Error, c.fragment);
        EXPECT_FALSE(f.open(messages, res).ok);
        EXPECT_EQ(readAll(res), c.bytes);
        // A load that fails on the appendix must leave no working table, or the next open would
        // offer it back as captured candidates.
        EXPECT_FALSE(std::filesystem::exists(f.root / "EXAM1.DBF"));
    }
}

// A first response of 0 or less marks a sub-test of chosen questions, as the
// exam setup stores them (-1): such files open with their selections whole.
TEST(ResponseFileLoad, SubTestsOfChosenQuestionsOpen)
{
    LoadFixture f;
    std::vector<std::uint8_t> chosen(2400, 0);
    // The array counts from 0 and isSelected from 1, so indexes 2, 6 and 8 are questions 3, 7 and
    // 9.
    chosen[2] = chosen[6] = chosen[8] = 1;
    ContainerBuilder builder;
    // The three children cover the stored -1, the boundary value 0 and -32768, the lowest value a
    // signed 16-bit number can hold.
    builder.clearExams()
        .exam({.examName = "Master", .firstResponse = 1, .responseCount = 20, .childCount = 3})
        .exam({.examName = "Chosen", .firstResponse = -1, .responseCount = 3, .selection = chosen})
        .exam({.examName = "Zero", .firstResponse = 0, .responseCount = 1, .selection = chosen})
        .exam({.examName = "Far below", .firstResponse = -32768, .responseCount = 0});
    ScriptedMessages none;
    const auto o = f.open(none, f.write(builder));
    ASSERT_TRUE(o.ok);
    ASSERT_EQ(o.tree->Children.size(), 3u);
    const TExamInfo& sub = o.tree->Children[0];
    EXPECT_EQ(sub.FirstResponse, -1);
    EXPECT_EQ(sub.ResponseCount, 3);
    EXPECT_TRUE(sub.isSelected(3) && sub.isSelected(7) && sub.isSelected(9));
    EXPECT_FALSE(sub.isSelected(4));
    EXPECT_EQ(o.tree->Children[1].FirstResponse, 0);
    EXPECT_EQ(o.tree->Children[2].FirstResponse, -32768);
    EXPECT_EQ(o.tree->ResponseCount, 20) << "a chosen-questions child does not trim its parent's range";
}

// Whether a damaged file opens is left undecided, since a changed byte may fall in the table or in
// a harmless field. What must hold in each round is that the load returns, the saved RES and RSX
// stay byte-identical, and a failed load leaves no table.
TEST(ResponseFileLoad, RandomDamageNeverCrashesNorTouchesTheSavedFiles)
{
    LoadFixture f;
    ContainerBuilder builder;
    builder.clearExams().exam({.childCount = 2, .schemeId = 3}).gradeScheme({.schemeId = 3}).exam({}).exam({});
    TScoringHeader header;
    header.PaperCount = 1;
    header.QuestionRecordCount = 2;
    header.Papers[0] = {.Style = 1, .QuestionCount = 2};
    builder.scoring(header, {TQuestionScoring{.ItemCount = 5}, TQuestionScoring{.ItemCount = 4}});
    const auto valid = builder.bytes();
    f.write(builder);
    // The fixed seed makes each run damage the same bytes, so a failing round can be repeated.
    std::mt19937 random(20240611);
    for (int round = 0; round < 80; ++round) {
        auto bytes = valid;
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; ++i)
            bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        // Rounds 0, 10, 20 and so on to 70 are also cut at a random length, which may be zero.
        if (round % 10 == 0)
            bytes.resize(random() % bytes.size());
        const auto res = f.root.write("EXAM1.RES", bytes);
        // The messages cannot be scripted because they depend on where the damage falls, so one
        // fixed answer serves for all of them.
        AnsweringMessages messages(mrYes);
        const auto o = f.open(messages, res);
        EXPECT_EQ(readAll(res), bytes);
        EXPECT_EQ(readAll(f.root / "EXAM1.RSX"), ContainerBuilder::indexBytes());
        if (!o.ok) {
            EXPECT_FALSE(std::filesystem::exists(f.root / "EXAM1.DBF"));
        }
        // A working table left by a successful round would make the next one ask about replacing
        // it. Removing a file that is not there is no error, so this also works after a failed
        // load.
        std::filesystem::remove(f.root / "EXAM1.DBF");
        std::filesystem::remove(f.root / "EXAM1.MDX");
        std::filesystem::remove(f.root / "EXAM1.DBT");
    }
}

TEST(ResponseFileLoad, ExistingWorkingTableIsOfferedBackAndReplacedOnlyWhenTheOperatorSaysSo)
{
    LoadFixture f;
    const auto res = f.write(ContainerBuilder());
    // Plain text stands in for the table, so a single changed byte would show, whether the load
    // rewrote the file or restored it from the saved one.
    const auto left = f.root.write("EXAM1.DBF", "candidates captured after the last save");

    ScriptedMessages cancel;
    cancel.expect(MessageType::Warning, "They may hold candidates captured after the file was last saved.", mrCancel);
    // Cancel ends the load as a failure and leaves the working table untouched for the two opens
    // that follow.
    EXPECT_FALSE(f.open(cancel, res).ok);
    EXPECT_EQ(test::readText(left), "candidates captured after the last save");

    // No keeps them as they were left: only the exam comes from the saved file.
    ScriptedMessages keep;
    keep.expect(MessageType::Warning, "No opens them as they were left.", mrNo);
    const auto kept = f.open(keep, res);
    EXPECT_TRUE(kept.ok);
    ASSERT_NE(kept.tree, nullptr);
    EXPECT_EQ(test::readText(left), "candidates captured after the last save");
    EXPECT_FALSE(std::filesystem::exists(f.root / "EXAM1.MDX")) << "nothing was unpacked beside them";

    // Working files left as second names of the saved ones (a save at close
    // whose clean-up failed) are replaced without cutting the saved files short.
    std::filesystem::create_hard_link(f.root / "EXAM1.RSX", f.root / "EXAM1.MDX");
    std::filesystem::create_hard_link(f.root / "EXAM1.RST", f.root / "EXAM1.DBT");
    ScriptedMessages replace;
    replace.expect(MessageType::Warning, "Do you want to replace them with the saved file?", mrYes);
    const auto replaced = f.open(replace, res);
    ASSERT_TRUE(replaced.ok);
    // Keeping and replacing differ in the candidate files alone: the exam and the file state come
    // from the saved file either way.
    EXPECT_EQ(kept.tree->ExamName, replaced.tree->ExamName);
    EXPECT_EQ(kept.tree->Children.size(), replaced.tree->Children.size());
    EXPECT_EQ(kept.state, replaced.state);
    EXPECT_EQ(readAll(left), ContainerBuilder().tableBytes());
    EXPECT_EQ(readAll(f.root / "EXAM1.RSX"), ContainerBuilder::indexBytes());
    EXPECT_EQ(readAll(f.root / "EXAM1.RST"), ContainerBuilder::memoBytes());
    EXPECT_EQ(readAll(f.root / "EXAM1.DBT"), ContainerBuilder::memoBytes());
    // A link count of 1 shows that the DBT is now a file of its own. Writing through the shared
    // name would have altered the saved RST as well.
    EXPECT_EQ(std::filesystem::hard_link_count(f.root / "EXAM1.RST"), 1u);

    // A file just created comes back to its own working table without a question.
    TSheetDef created = test::sheetWithPapers({test::paperSpec(1, 5, 100)});
    ScriptedMessages none;
    // The working files of the previous open are still there, and yet no question is scripted:
    // passing a sheet in is what marks the file as just created.
    EXPECT_TRUE(f.open(none, res, &created).ok);
}

// Repair mode changes two outcomes. Existing working files are neither asked about nor
// overwritten, because the contents go to names with ".Extracted" before the extension, and an
// error answered with No lets the load go on and succeed.
TEST(ResponseFileLoad, RepairModeExtractsBesideExistingWorkingFilesAndGoesOnAfterErrors)
{
    LoadFixture f;
    f.settings.RepairMode = true;
    auto bytes = ContainerBuilder().bytes();
    // This is the same cut of three bytes that makes the load fail in the damaged appendix test,
    // so the success below comes from repair mode.
    bytes.resize(bytes.size() - 3); // the file state is cut off
    const auto res = f.write(ContainerBuilder());
    f.root.write("EXAM1.RES", bytes);
    f.root.write("EXAM1.DBF", "old table");
    f.root.write("EXAM1.MDX", "old index");
    f.root.write("EXAM1.DBT", "old memo");

    ScriptedMessages messages;
    messages.expect(MessageType::Error, "An Error occurred whilst loading the file", mrNo);
    EXPECT_TRUE(f.open(messages, res).ok);
    EXPECT_EQ(test::readText(f.root / "EXAM1.DBF"), "old table");
    EXPECT_EQ(test::readText(f.root / "EXAM1.MDX"), "old index");
    EXPECT_EQ(test::readText(f.root / "EXAM1.DBT"), "old memo");
    EXPECT_TRUE(std::filesystem::exists(f.root / "EXAM1.Extracted.DBF"));
    EXPECT_EQ(readAll(f.root / "EXAM1.Extracted.MDX"), ContainerBuilder::indexBytes());
    EXPECT_EQ(readAll(f.root / "EXAM1.Extracted.DBT"), ContainerBuilder::memoBytes());
}

TEST(ResponseFileLoad, MissingCompanionsAndCopyFailuresAreReported)
{
    LoadFixture f;
    {
        ScriptedMessages messages;
        messages.expect(MessageType::Error, "Could not open " + (f.root / "NONE.RES").string() + "\r\n\r\n");
        EXPECT_FALSE(f.open(messages, f.root / "NONE.RES").ok);
        EXPECT_EQ(messages.shown().at(0).help, 170600);
    }
    const auto res = f.write(ContainerBuilder());
    // The index companion is still present, so an index could be unpacked before the missing memo
    // is noticed. The checks at the end require that neither a table nor an index remains after
    // the failure.
    std::filesystem::remove(f.root / "EXAM1.RST");
    ScriptedMessages messages;
    messages.expect(MessageType::Error, (f.root / "EXAM1.RST").string() + " not found or cannot be saved.", mrNo);
    EXPECT_FALSE(f.open(messages, res).ok);
    EXPECT_FALSE(std::filesystem::exists(f.root / "EXAM1.DBF"));
    EXPECT_FALSE(std::filesystem::exists(f.root / "EXAM1.MDX"));
}

TEST(ResponseFileLoad, NamesWithSeveralDotsAndOtherCasesFindTheirCompanions)
{
    LoadFixture f;
    ContainerBuilder().writeTrio(f.root.path(), "term.2.exam");
    // Two things are tested at once: companions are found by replacing the last extension alone,
    // so "term.2.exam" stays whole, and the case of the extension does not matter, not even where
    // the file system tells cases apart.
    std::filesystem::rename(f.root / "term.2.exam.RSX", f.root / "term.2.exam.rsx");
    ScriptedMessages none;
    EXPECT_TRUE(f.open(none, f.root / "term.2.exam.res").ok);
    // The unpacked files get upper-case extensions, whatever case the saved names had.
    EXPECT_TRUE(std::filesystem::exists(f.root / "term.2.exam.DBF"));
    EXPECT_TRUE(std::filesystem::exists(f.root / "term.2.exam.MDX"));
}

TEST(ResponseFileLoad, SheetFromTheRegistryGivesPartsAndQuestionCounts)
{
    LoadFixture f;
    auto sheet = std::make_unique<TSheetDef>(
        test::sheetWithPapers({test::paperSpec(1, 5, 40), test::paperSpec(0, 4, 40)}));
    // Kept before ownership moves to the entry and then to the registry. Moving a unique_ptr
    // leaves the object where it is, so the address can be compared after the load.
    TSheetDef* const expected = sheet.get();
    TSheetsRegistered entry;
    entry.DecodeFile = "test.DEC";
    entry.SheetDef = std::move(sheet);
    // The entry says "test.DEC" and the exam "TEST.dec"; the sheet must be found although the case
    // differs.
    f.settings.SheetRegistry.Add("TEST", std::make_unique<TSheetsRegistered>(std::move(entry)));

    ContainerBuilder builder;
    builder.clearExams()
        .exam({.decodeFile = "TEST.dec", .firstResponse = 1, .responseCount = 80, .childCount = 2})
        .exam({.firstResponse = 1, .responseCount = 40, .paperNo = 1})
        .exam({.decodeFile = "OLD.SOS", .firstResponse = 41, .responseCount = 40, .paperNo = 2});
    ScriptedMessages none;
    const auto o = f.open(none, f.write(builder));
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.sheet, expected);
    // The records give no parts or question counts, so these come from the paper on which each
    // child's first response lies. Response 1 is on the first paper, where 40 responses are 40
    // questions; response 41 is on the second, where 4 parts per question make 40 / 4 = 10.
    EXPECT_EQ(o.tree->Children[0].QuestionCount, 40);
    EXPECT_EQ(o.tree->Children[1].PartsPerQuestion, 4);
    EXPECT_EQ(o.tree->Children[1].QuestionCount, 10);
    // This child names a decode file of its own and keeps that name, with the extension changed to
    // "dec".
    EXPECT_EQ(o.tree->Children[1].DecodeFile, "OLD.dec");

    // A first response on no paper of the sheet is a damaged file.
    std::filesystem::remove(f.root / "EXAM1.DBF");
    // The two papers hold 80 responses, so 81 is the first position past them. It is well within
    // the 2400 positions of the model, so the general range check lets it through and the sheet
    // check has to catch it.
    builder.clearExams().exam({.firstResponse = 81, .responseCount = 5});
    ScriptedMessages damaged;
    damaged.expect(MessageType::Error, "An Error occurred whilst loading", mrYes)
        .expect(MessageType::Error, "lies on no paper of the sheet");
    EXPECT_FALSE(f.open(damaged, f.write(builder)).ok);
}

} // namespace
} // namespace km
