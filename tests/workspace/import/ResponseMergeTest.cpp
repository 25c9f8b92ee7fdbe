/*
 * Merges response files of one exam and checks the rows, the questions asked, the log and the
 * files left on disk. Headers are compared first, and a mismatch keeps a source out of the merge.
 * Candidates of an accepted source are then added, or overwrite an existing row after one or two
 * questions. Files are written and closed before a merge opens them, and the target is either an
 * open document or a new file built from the sources that meet the criteria.
 */
#include "model/resfile/ResponseFileWorkspace.h"

#include "fixtures/ScoringFixtures.h"
#include "foundation/services/YesNoToAll.h"
#include "model/exam/ExamInfo.h"
#include "platform/CaseBlind.h"
#include "platform/dbase/Table.h"
#include "workspace/import/ResponseCompare.h"
#include "workspace/import/ResponseMerge.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace km {
namespace {

// Two files of one exam, made in memory only: the header comparison reads
// nothing else.
struct HeaderPair {
    ResponseDocument first{"/nowhere/A.res"};
    ResponseDocument second{"/nowhere/B.res"};
    HeaderPair()
    {
        for (auto* document : {&first, &second}) {
            // Each document gets a sheet of its own, so that a case can change one side without
            // changing the other.
            auto sheet = std::make_shared<TSheetDef>(test::SheetDefinitionBuilder()
                                                         .codedLookup("Class", {"1"})
                                                         .codedLookup("Room", {"1"})
                                                         .sheet());
            document->ExamTree = test::ExamTreeBuilder("Master", 1, 100).decodeFile("TEST.dec").build();
            // The scoring list is built from the sheet before the next line moves the pointer away
            // and leaves it null.
            document->scoringList = test::ScoringListBuilder(sheet->Info).singles(10).build();
            document->SheetDef = std::move(sheet);
        }
    }
};

TEST(CompareHeaders, NamesTheFirstCheckThatFails)
{
    struct Case {
        const char* reason;
        std::function<void(HeaderPair&)> change;
    };
    // Apart from the first, each case makes one change to a matching pair, so the reason names
    // that change. The cleared keys tell the sides apart: the first document is the current file
    // and the second the merge file. Values[3] is reported as item 3, while lookup index 1 is
    // reported as definition 2.
    const Case cases[] = {
        {"OK", [](HeaderPair&) {}},
        {"Decode File Names", [](HeaderPair& p) { p.second.SheetDef->FileName = "OTHER.sdn"; }},
        {"Number of Questions", [](HeaderPair& p) { p.second.SheetDef->Info.Questions += 1; }},
        {"First Question Number", [](HeaderPair& p) { p.second.fileState.firstQuestionNumber = 5; }},
        {"Number of Responses", [](HeaderPair& p) { p.second.ExamTree->ResponseCount = 90; }},
        {"Correct Answers not set in Current File", [](HeaderPair& p) { p.first.scoringList.clear(); }},
        {"Correct Answers not set in Merge File", [](HeaderPair& p) { p.second.scoringList.clear(); }},
        {"Default Correct Score",
         [](HeaderPair& p) { p.second.scoringList.header().Papers[0].CorrectScore = 2; }},
        {"Score in Item 3 in Question 7", [](HeaderPair& p) { p.second.scoringList.question(7).Values[3] = 1; }},
        {"Exam Versions", [](HeaderPair& p) { p.second.scoringList.question(2).VersionQuestion[0] = 4; }},
        {"Number of Lookups", [](HeaderPair& p) { p.second.SheetDef->Info.Lookups.pop_back(); }},
        {"Lookup Definition 2", [](HeaderPair& p) { p.second.SheetDef->Info.Lookups[1].Label = "Hall"; }},
    };
    for (const auto& c : cases) {
        // A fresh pair for each case keeps an earlier change from being reported in place of the
        // one under test.
        HeaderPair pair;
        c.change(pair);
        EXPECT_EQ(CompareHeaders(pair.first, pair.second), c.reason);
    }
}

TEST(CompareHeaders, NamesThePaperWhenTheKeyHasSeveral)
{
    HeaderPair pair;
    for (auto* document : {&pair.first, &pair.second}) {
        auto& header = document->scoringList.header();
        // The second paper starts as a copy of the first on both sides, so the documents still
        // match until one paper is changed.
        header.PaperCount = 2;
        header.Papers[1] = header.Papers[0];
    }
    pair.second.scoringList.header().Papers[1].Style = kStyleTrueFalse;
    EXPECT_EQ(CompareHeaders(pair.first, pair.second), "Paper 2 Scoring Style");
    // Restores paper 2 before paper 1 is changed, so that the second comparison has a single
    // difference to name. A default score carries the paper number at the end of its reason,
    // whereas the scoring style has it in front.
    pair.second.scoringList.header().Papers[1] = pair.first.scoringList.header().Papers[1];
    pair.second.scoringList.header().Papers[0].DontKnowScore = -1;
    EXPECT_EQ(CompareHeaders(pair.first, pair.second), "Default Void Score on Paper 1");
}

// Response files on disk with an answer key, merged as the File menu does it.
struct MergeWorkspace : test::Workspace {
    std::deque<int> answers; // scripted answers of the to-all question
    std::vector<std::string> asked;
    // The question callback captures this object and works on its answers and asked texts, so a
    // workspace must not be copied or moved once built. It stands in for the dialog and returns
    // the scripted answers in order.
    MergeServices services{messages, progress,
                           [this](const std::string& text) {
                               asked.push_back(text);
                               // When the script runs out the answer is no, which keeps the
                               // target's row. A case can therefore leave out trailing refusals,
                               // although the questions are still recorded.
                               if (answers.empty())
                                   return kYesNoAnswerNo;
                               const int answer = answers.front();
                               answers.pop_front();
                               return answer;
                           },
                           "Candidate Number"};

    // Writes a complete response file with a key of 100 questions, so that the header comparison
    // finds matching keys. The document is closed on return, before a test opens the file again. A
    // failed ASSERT leaves this helper only and the calling test goes on.
    void file(const std::string& name, const std::vector<std::pair<std::string, std::string>>& rows,
              std::int32_t examNumber = 0)
    {
        auto document = create(name);
        ASSERT_NE(document, nullptr);
        document->ExamTree->ExamNumber = examNumber;
        document->scoringList = test::ScoringListBuilder(document->SheetDef->Info).singles(100).build();
        for (const auto& [number, responses] : rows)
            test::addCandidate(*document, number, responses);
        document->SaveDataFile();
    }
    std::unique_ptr<ResponseDocument> openQuietly(const std::filesystem::path& file)
    {
        // Only the file name is passed on, so the file is looked up in the workspace folder
        // whatever folder the path names.
        return open(file.filename().string(), OpenMode::Merge);
    }
    MergeRunResult merge(ResponseDocument& target, const std::vector<std::string>& names)
    {
        DiskMergeSources sources([this](const std::filesystem::path& file) { return openQuietly(file); }, messages);
        // The target heads the list, so it takes number 1 and the sources are numbered from 2 in
        // the log. AddMergeFiles compares against it when the other names are added.
        std::vector<std::filesystem::path> files{target.paths().res};
        std::vector<std::filesystem::path> more;
        for (const auto& name : names)
            more.push_back(root / name);
        AddMergeFiles(files, more);
        return MergeIntoTarget(target, files, sources, services);
    }
};

TEST(MergeFiles, CopiesEveryCandidateAndKeepsTheSourcesWhole)
{
    MergeWorkspace ws;
    ws.file("Exam1.res", {{"001", "AB"}});
    ws.file("Exam2.res", {{"002", "CD"}, {"003", "EF"}});
    ws.file("Exam3.res", {{"004", "GH"}});
    auto target = ws.open("Exam1.res");
    ASSERT_NE(target, nullptr);

    // The target is named again in other letter case. It must be recognised as the same file, or
    // its candidate would be merged into itself and a question would be asked.
    const auto result = ws.merge(*target, {"Exam2.res", "exam1.RES", "Exam3.res"});

    // Exam3 is number 3 and not 4, which shows that the repeated name took no number.
    EXPECT_EQ(result.log, (std::vector<std::string>{"2. - Response File 'Exam2' merged. 2 records.",
                                                    "3. - Response File 'Exam3' merged. 1 records."}));
    EXPECT_EQ(target->RecordCount, 4);
    EXPECT_TRUE(ws.asked.empty());
    std::vector<std::string> tagNames;
    for (const auto& tag : target->table().tags())
        tagNames.push_back(tag.name);
    EXPECT_NE(std::find(tagNames.begin(), tagNames.end(), "CandName"), tagNames.end()) << "rebuilt after the run";
    EXPECT_FALSE(existsCaseBlind(ws.root / "Exam2.dbf")) << "the source was closed";
    auto source = ws.open("Exam2.res");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(test::rowsOf(*source), (std::vector<std::pair<std::string, std::string>>{{"002", "CD"}, {"003", "EF"}}));
    // Closes the source again before the target is saved and reopened.
    source.reset();

    // Saving and reopening shows that the added rows reached the disk and were not just held by
    // the open document.
    ASSERT_TRUE(target->SaveAtClose(ws.messages));
    target.reset();
    auto reopened = ws.open("Exam1.res");
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(test::rowsOf(*reopened), (std::vector<std::pair<std::string, std::string>>{
                                           {"001", "AB"}, {"002", "CD"}, {"003", "EF"}, {"004", "GH"}}));
}

TEST(MergeFiles, AsksBeforeOverwritingAndRemembersToAllPerSourceFile)
{
    // Replacing a row asks once, and a row that holds marks asks a second time. In the second
    // case, yes to all and yes settle 001 of Exam2, 002 follows without a question, and Exam3 asks
    // twice, which makes 4. In the third case 001 takes yes then no, 002 takes yes, and the two
    // rows of Exam3 get the default no, which makes 5.
    struct Case {
        const char* name;
        std::vector<int> answers;
        std::size_t questions;
        std::vector<std::pair<std::string, std::string>> rows;
    };
    // The target holds 001 marked, 002 with blanks and missing marks only;
    // both sources hold 001 and 002 again.
    const Case cases[] = {
        {"no keeps the target's row", {kYesNoAnswerNo, kYesNoAnswerNo, kYesNoAnswerNo, kYesNoAnswerNo}, 4,
         {{"001", "AA"}, {"002", " <"}}},
        {"yes to all overwrites that file's rows; the next file asks again",
         {kYesNoAnswerYesToAll, kYesNoAnswerYes, kYesNoAnswerNo, kYesNoAnswerNo}, 4,
         {{"001", "BB"}, {"002", "BB"}}},
        {"the marked row asks a second time", {kYesNoAnswerYes, kYesNoAnswerNo, kYesNoAnswerYes}, 5,
         {{"001", "AA"}, {"002", "BB"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MergeWorkspace ws;
        ws.file("Exam1.res", {{"001", "AA"}, {"002", " <"}});
        ws.file("Exam2.res", {{"001", "BB"}, {"002", "BB"}});
        ws.file("Exam3.res", {{"001", "CC"}, {"002", "CC"}});
        ws.answers.assign(c.answers.begin(), c.answers.end());
        auto target = ws.open("Exam1.res");
        ASSERT_NE(target, nullptr);
        ws.merge(*target, {"Exam2.res", "Exam3.res"});
        EXPECT_EQ(ws.asked.size(), c.questions);
        EXPECT_EQ(test::rowsOf(*target), c.rows);
        // Overwriting replaces a row in place, so the count stays at 2 whatever was answered.
        EXPECT_EQ(target->RecordCount, 2);
    }
}

TEST(MergeFiles, OverwriteQuestionTexts)
{
    MergeWorkspace ws;
    ws.file("Exam1.res", {{"001", "AA"}});
    ws.file("Exam2.res", {{"001", "BB"}});
    // The first answer must be yes for the second question to appear; the no then keeps the marked
    // row.
    ws.answers = {kYesNoAnswerYes, kYesNoAnswerNo};
    auto target = ws.open("Exam1.res");
    ws.merge(*target, {"Exam2.res"});
    EXPECT_EQ(ws.asked, (std::vector<std::string>{
                            "There is already a record for Candidate Number 001.\r\nDo you want to overwrite it?",
                            "The overwritten record for Candidate Number 001 has data in it.\r\n"
                            "Are you sure to overwrite it?"}));
}

TEST(MergeFiles, CountsWhatBecameOfEachCandidate)
{
    MergeWorkspace ws;
    // 002 of the target holds a blank and a missing mark, both changed by
    // hand: no data, so overwriting it asks once.
    ws.file("Exam1.res", {{"001", "AA"}, {"002", "\xA0\xBC"}});
    ws.file("Exam2.res", {{"001", "BB"}, {"002", "BB"}, {"003", "CC"}});
    // The no skips 001 and the yes overwrites 002. Candidate 003 is new and needs no answer, so
    // two questions cover three candidates and each count in the summary is 1.
    ws.answers = {kYesNoAnswerNo, kYesNoAnswerYes};
    auto target = ws.open("Exam1.res");
    ASSERT_NE(target, nullptr);
    const auto result = ws.merge(*target, {"Exam2.res"});
    EXPECT_EQ(ws.asked.size(), 2u);
    EXPECT_EQ(test::rowsOf(*target), (std::vector<std::pair<std::string, std::string>>{
                                         {"001", "AA"}, {"002", "BB"}, {"003", "CC"}}));
    EXPECT_EQ(MergeSummaryText(result), "Merge finished: 1 candidates added, 1 overwritten and 1 skipped.");
}

TEST(MergeFiles, SheetWithoutCandidateNumbersContinuesAfterTheHighest)
{
    MergeWorkspace ws;
    // The sheet definition has to be in place before the files are created, because they are made
    // from it. A number length of 0 means that candidates cannot be matched by number.
    ws.install("TEST", test::SheetDefinitionBuilder().set("Decode File", "CandNoLen", 0));
    ws.file("Exam1.res", {{"00012", "AA"}, {"00003", "BB"}});
    ws.file("Exam2.res", {{"00001", "CC"}, {"00002", "DD"}});
    ws.file("Exam3.res", {{"00001", "EE"}});
    auto target = ws.open("Exam1.res");
    ASSERT_NE(target, nullptr);
    // The highest number in the target is 12, although it was added first. The rows of Exam2
    // therefore become 13 and 14, and the row of Exam3 goes on with 15. Their own numbers are not
    // used, so no overwrite question arises.
    ws.merge(*target, {"Exam2.res", "Exam3.res"});
    EXPECT_TRUE(ws.asked.empty());
    EXPECT_EQ(test::rowsOf(*target), (std::vector<std::pair<std::string, std::string>>{
                                         {"00003", "BB"}, {"00012", "AA"}, {"00013", "CC"}, {"00014", "DD"},
                                         {"00015", "EE"}}));
}

TEST(MergeFiles, HeaderMismatchIsShownLoggedAndMergesNothing)
{
    MergeWorkspace ws;
    ws.file("Exam1.res", {{"001", "AA"}});
    ws.file("Exam2.res", {{"002", "BB"}});
    {
        // Removes the key from Exam2 and saves it. The block closes the document before the merge
        // opens the same file.
        auto keyless = ws.open("Exam2.res");
        keyless->scoringList.clear();
        ASSERT_TRUE(keyless->SaveAtClose(ws.messages));
    }
    ws.messages.expect(MessageType::Error, "'Exam1' and 'Exam2' cannot be merged, as the headers do not match.\r\n"
                                           "(Reason - Correct Answers not set in Merge File.)");
    auto target = ws.open("Exam1.res");
    const auto result = ws.merge(*target, {"Exam2.res"});
    // A refused source is logged without a number but with the same reason as the message shows.
    EXPECT_EQ(result.log,
              std::vector<std::string>{"Response File 'Exam2' not merged. Correct Answers not set in Merge File"});
    EXPECT_EQ(ws.messages.shown().back().help, kMergeHeadersHelp);
    EXPECT_EQ(target->RecordCount, 1);
}

TEST(MergeFiles, NewFileFromTheMatchingFilesOfAFolder)
{
    MergeWorkspace ws;
    // The files are made in reverse order and with mixed letter case, so the order A, b, C in the
    // log comes from sorting without regard to case and not from the order of creation.
    ws.file("C.res", {{"003", "CC"}}, 3);
    ws.file("b.res", {{"002", "BB"}}, 2);
    ws.file("A.res", {{"001", "AA"}}, 1);
    const auto before = test::folderFiles(ws.root.path());
    DiskMergeSources sources([&](const std::filesystem::path& file) { return ws.openQuietly(file); }, ws.messages,
                             false);
    const auto files = filesMatching(ws.root.path(), "*.RES");

    // The range takes exam numbers 1 and 2 and leaves out C with 3. The empty style and the zero
    // dates set no further condition.
    const auto result = MergeIntoNewFile(ws.root / "All.res", files, {.examId = {}, .lowNumber = 1, .highNumber = 2, .firstDate = 0, .lastDate = 0}, sources,
                                         [&](const std::filesystem::path& file) { return ws.openQuietly(file); },
                                         ws.services);

    // A file outside the range still takes its number in the log. The base is the first match, and
    // it is logged as merged like the others.
    EXPECT_EQ(result.log, (std::vector<std::string>{"1. - Response File 'A' merged. 1 records.",
                                                    "2. - Response File 'b' merged. 1 records.",
                                                    "3. - Response File 'C' not merged."}));
    auto after = test::folderFiles(ws.root.path());
    // The three files of the new exam are taken out of the listing first, so that what is left can
    // be compared with the folder before the merge.
    for (const auto* made : {"All.RES", "All.RSX", "All.RST"})
        after.erase(made);
    EXPECT_EQ(after, before) << "the sources, the base among them, stay as they were";
    auto merged = ws.open("All.res");
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->ExamTree->ExamNumber, 0) << "the range spans two exam numbers";
    EXPECT_EQ(test::rowsOf(*merged),
              (std::vector<std::pair<std::string, std::string>>{{"001", "AA"}, {"002", "BB"}}));
}

TEST(MergeFiles, NewFileWithoutAMatchingFileSaysSo)
{
    MergeWorkspace ws;
    ws.file("A.res", {{"001", "AA"}}, 1);
    ws.file("B.res", {{"002", "BB"}}, 2);
    DiskMergeSources sources([&](const std::filesystem::path& file) { return ws.openQuietly(file); }, ws.messages);
    // The exam numbers are 1 and 2 and the range asks for 5, so no file can serve as the base. The
    // user is warned and the new file is not created.
    ws.messages.expect(MessageType::Warning, "No suitable files to merge");
    MergeIntoNewFile(ws.root / "All.res", filesMatching(ws.root.path(), "*.RES"), {.examId = {}, .lowNumber = 5, .highNumber = 5, .firstDate = 0, .lastDate = 0},
                     sources, [&](const std::filesystem::path& file) { return ws.openQuietly(file); }, ws.services);
    EXPECT_FALSE(existsCaseBlind(ws.root / "All.res"));
    EXPECT_TRUE(ws.messages.allShown());
}

TEST(MergeFiles, NewFileIsNotMadeWhenASourceFailsPartWay)
{
    MergeWorkspace ws;
    ws.file("A.res", {{"001", "AA"}}, 1);
    // Both files have exam number 1, so A is merged before B fails. The long responses make the
    // last memo entry large enough for the cut of 600 bytes to damage it while the first row stays
    // readable.
    ws.file("B.res", {{"002", std::string(600, 'B')}, {"003", std::string(600, 'C')}}, 1);
    const auto before = test::folderFiles(ws.root.path());
    // B's memo file loses its last block once open: its second row cannot
    // be read after its first was posted.
    DiskMergeSources sources(
        [&](const std::filesystem::path& file) {
            // The file is shortened after it has been opened, so that opening succeeds and the
            // failure comes while rows are being read. A failed open returns null, which is passed
            // on untouched.
            auto document = ws.openQuietly(file);
            if (document && document->FileBaseName() == "B") {
                const auto memo = document->paths().dbt;
                std::filesystem::resize_file(memo, std::filesystem::file_size(memo) - 600);
            }
            return document;
        },
        ws.messages, false);
    ws.messages.expect(MessageType::Error, "The merge stopped at the response file 'B'");
    const auto result =
        MergeIntoNewFile(ws.root / "All.res", filesMatching(ws.root.path(), "*.RES"),
                         {.examId = {}, .lowNumber = 1, .highNumber = 1, .firstDate = 0, .lastDate = 0}, sources,
                         [&](const std::filesystem::path& file) { return ws.openQuietly(file); }, ws.services);
    EXPECT_TRUE(ws.messages.allShown());
    // The failure is reported in the result as well as in the message, and names the source where
    // the run stopped.
    EXPECT_NE(result.failed.find("'B'"), std::string::npos);
    // The row from A and the first row of B had already been taken over, so this shows that a
    // partly filled file is removed and not kept. It also shows that the files named in the folder
    // before the run are still the same.
    EXPECT_EQ(test::folderFiles(ws.root.path()), before) << "no new file and no working file is left behind";
}

} // namespace
} // namespace km
