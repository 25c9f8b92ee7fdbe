// Creating, opening, saving and renaming response files on real files: the
// candidate table's layout, the round trip, the sheet binding and the names.
#include "model/resfile/OpenResponseFile.h"

#include "model/resfile/ResponseFileWorkspace.h"
#include "model/exam/ExamInfo.h"
#include "platform/dbase/Table.h"
#include "model/resfile/SheetRegistry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

using ::testing::HasSubstr;
using test::addCandidate;
using test::readAll;
using test::Workspace;

// Drives response files through their life on disk: create, add candidates, save, close, open
// again and rename. Apart from the name checks, the tests start from a Workspace, which supplies
// the folder, the sheet definitions and the scripted messages, and then work on the document that
// create() or open() returns. Candidates go into the document's working table, SaveDataFile turns
// that into the saved files, and a later open reads them back, so a test has to save before it
// reopens.
TEST(ResponseFiles, NewSaveCloseOpenIsByteStable)
{
    Workspace w;
    auto created = w.create();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->caption(), "Exam1");
    // Dates count days from 30 December 1899: 1 January 2026 is 46023, and 17 December is 350 days
    // later, which gives 46373.
    EXPECT_EQ(created->ExamTree->ExamDate, 46373.0) << "17/12/2026";
    // The high byte and the trailing space show that a memo keeps its bytes as they are, neither
    // trimmed nor converted.
    addCandidate(*created, "000000001", std::string("AB\xC2 ", 4));
    addCandidate(*created, "000000002", "EDCB");
    created->SaveDataFile();
    created.reset();
    EXPECT_FALSE(std::filesystem::exists(w.root / "Exam1.DBF")) << "the working files became the saved trio";
    const auto saved = readAll(w.root / "Exam1.res");

    auto reopened = w.open();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->RecordCount, 2);
    auto& table = reopened->table();
    ASSERT_TRUE(table.first());
    EXPECT_EQ(table.text("CandNo"), "000000001");
    EXPECT_EQ(table.memo("Responses"), std::string("AB\xC2 ", 4));
    // Saving again without a change must give the same bytes, so nothing that varies from save to
    // save may go into the ".res".
    reopened->SaveDataFile();
    EXPECT_EQ(readAll(w.root / "Exam1.res"), saved);
}

TEST(ResponseFiles, ATestNumberGoesIntoTheCaptionAndTheTree)
{
    Workspace w;
    w.install("TEST", test::SheetDefinitionBuilder()
                          .set("Test Number", "Length", 4)
                          .set("Test Number", "Description", "Exam Number"));
    TestNumberRequest asked;
    w.testNumber = [&](const TestNumberRequest& request) -> std::optional<TestNumberAnswer> {
        asked = request;
        return TestNumberAnswer{"0042", {2026, 1, 5}};
    };
    auto document = w.create();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(asked.length, 4);
    // The answer "0042" is shown and stored as the number 42, without its leading zeros, and the
    // words before it come from the sheet's Description.
    EXPECT_EQ(document->caption(), "Exam1 (Exam Number 42)");
    EXPECT_EQ(document->ExamTree->ExamNumber, 42);
    EXPECT_EQ(document->fileState.examNumber, 42);
}

TEST(ResponseFiles, OpenChecksTheNameFirst)
{
    test::ScriptedMessages messages;
    messages.expect(MessageType::Error, "File Extension A.TXT is invalid");
    EXPECT_EQ(CanOpenFile("/x/a.txt", {}, true, messages), OpenCheck::WrongExtension);
    // The start value 9 is no valid position in a list of two names, so the 1 found afterwards
    // must have been written by the call. The match ignores both the folder and the case of the
    // name.
    std::size_t index = 9;
    messages.expect(MessageType::Warning, "This file is already open.");
    EXPECT_EQ(CanOpenFile("/other/EXAM1.res", {"Exam2", "exam1"}, true, messages, &index), OpenCheck::AlreadyOpen);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(CanOpenFile("/x/Exam.v2.RES", {"Exam"}, true, messages), OpenCheck::Ok) << "several dots keep the name";
    // Two levels are dropped, the file name and the folder that holds it. A file directly under
    // the root has no such parent and gives an empty string.
    EXPECT_EQ(RememberParentDir("/x/Exams/RES/a.res"), "/x/Exams/");
    EXPECT_EQ(RememberParentDir("/a.res"), "");
}

TEST(ResponseFiles, AFileWhoseSheetIsGoneLeavesNothingBehind)
{
    Workspace w;
    // The temporary document is destroyed at the end of this statement, so the file is closed
    // before its sheet is removed.
    w.create()->SaveDataFile();
    std::filesystem::remove(w.root / "data/TEST.sdn");
    // Loading the sheets again makes the registry notice that the definition has gone from the
    // disk.
    LoadSheetData(w.sys, {w.messages, w.progress}, 1);
    EXPECT_EQ(w.open("Exam1.res", OpenMode::Merge), nullptr) << "quietly in a merge";
    w.messages.expect(MessageType::Error, "Decode file 'TEST.dec' was not found for the response file");
    EXPECT_EQ(w.open(), nullptr);
    EXPECT_EQ(w.messages.shown().at(0).help, 170900);
    EXPECT_FALSE(std::filesystem::exists(w.root / "Exam1.DBF"));
}

TEST(ResponseFiles, AnOlderFileGainsTheUserColumnsOfItsSheet)
{
    Workspace w;
    {
        auto document = w.create();
        addCandidate(*document, "000000001", "ABCD");
        document->SaveDataFile();
    }
    // The sheet gains a six-character column after the file was saved. Opening has to add USER1 to
    // the old table, empty in the existing row, without disturbing that row's memo.
    auto wider = test::SheetDefinitionBuilder();
    wider.lookup("Room", kLookupText).set(wider.lastLookupSection(), "Length", 6);
    w.install("TEST", wider);
    auto document = w.open();
    ASSERT_NE(document, nullptr);
    auto& table = document->table();
    ASSERT_TRUE(table.findField("USER1"));
    EXPECT_EQ(table.field("USER1").length, 6);
    ASSERT_TRUE(table.first());
    EXPECT_EQ(table.text("USER1"), "");
    EXPECT_EQ(table.memo("Responses"), "ABCD");
}

TEST(ResponseFiles, SheetsWithoutCandidateNumbersContinueTheNumbering)
{
    Workspace w;
    w.install("TEST", test::SheetDefinitionBuilder().set("Decode File", "CandNoLen", 0));
    {
        auto document = w.create();
        for (const char* number : {"00007", "abc", "00012"})
            addCandidate(*document, number, "A");
        document->SaveDataFile();
    }
    auto document = w.open();
    ASSERT_NE(document, nullptr);
    // The next number follows the highest one found, 12 + 1 = 13. The text "abc" is passed over,
    // and the count of three rows plays no part.
    EXPECT_EQ(document->NextCandNo, 13);
}

TEST(ResponseFiles, SaveAsRenamesTheWorkingFilesAndKeepsTheOldTrio)
{
    Workspace w;
    auto document = w.create();
    addCandidate(*document, "000000001", "A");
    ASSERT_TRUE(document->SaveCopy(w.messages));
    const auto before = readAll(w.root / "Exam1.res");
    ASSERT_TRUE(document->RenameResponseFile("Exam2", w.messages));
    EXPECT_EQ(document->FileBaseName(), "Exam2");
    addCandidate(*document, "000000002", "B");
    document->SaveDataFile();
    // The candidate added after the rename goes only into Exam2, which ends with two rows while
    // the Exam1 file keeps its earlier bytes.
    EXPECT_EQ(readAll(w.root / "Exam1.res"), before);
    auto renamed = w.open("Exam2.RES");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->RecordCount, 2);
}

} // namespace
} // namespace km
