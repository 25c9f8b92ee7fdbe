// The exam versions grid: loading from the question records, the reordering
// check with its problem lines, adding and deleting versions, and storing
// back without touching records the grid does not show.
#include "model/scoring/ExamVersionsModel.h"

#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "model/exam/ExamTree.h"
#include "model/scoring/ResponseScoring.h"
#include "model/scoring/ScoringList.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

namespace km {
namespace {

using ::testing::ElementsAre;

// Paper 1 holds questions 1 to 40, paper 2 questions 41 to 60; paper 2 has
// two sub-tests of ten questions each.
struct Versions {
    // Tests change the sheet or the question records after this and before open(), because
    // LoadPapers is what reads them into the grid.
    Versions()
    {
        sheet = test::sheetWithPapers({test::paperSpec(1, 5, 40), test::paperSpec(1, 5, 20)});
        sheet.Versions = true;
        root = test::ExamTreeBuilder("Master", 1, 60)
                   .paper("Paper 1", 1, 1, 40)
                   .paper("Paper 2", 2, 41, 20)
                   .subTest("Algebra", 41, 10)
                   .subTest("Geometry, plane", 51, 10)
                   .build();
        PrepareExamTree(*root, &sheet, root->ResponseCount);
        list = test::ScoringListBuilder(sheet.Info).singles(60).build();
    }
    // The model works on the fixture's own tree, sheet and list, so tests check what was stored by
    // reading v.list directly.
    ExamVersionsModel& open()
    {
        model = std::make_unique<ExamVersionsModel>(*root, sheet, list);
        model->LoadPapers();
        return *model;
    }
    // Fills a version column of the shown paper with the numbers given.
    void fill(int column, const std::vector<int>& numbers)
    {
        // Rows count from 0, so numbers[0] goes to the first question the shown paper lists. It
        // needs open() first, and ChangePaper when another paper is meant.
        for (std::size_t r = 0; r < numbers.size(); ++r)
            model->SetCell(static_cast<int>(r), column, std::to_string(numbers[r]));
    }
    std::vector<int> reversed(int first, int count)
    {
        // Counting up from the back gives the falling order: reversed(41, 20) is 60, 59 and so on
        // down to 41, so row r holds 60 - r.
        std::vector<int> numbers(static_cast<std::size_t>(count));
        std::iota(numbers.rbegin(), numbers.rend(), first);
        return numbers;
    }

    TSheetDef sheet;
    std::unique_ptr<TExamInfo> root;
    ScoringList list;
    // Declared last so that it is destroyed first, while the tree, sheet and list it was built on
    // still exist.
    std::unique_ptr<ExamVersionsModel> model;
};

TEST(ExamVersionsModel, AFileWithoutVersionsShowsVersionOneAndAddRevealsVersionTwo)
{
    Versions v;
    auto& m = v.open();
    EXPECT_EQ(m.PaperCount(), 2);
    EXPECT_EQ(m.PaperName(1), "Paper 2");
    EXPECT_EQ(m.RowCount(), 40);
    // Five describing columns (0 to 4), version 1 in column 5 and version 2 in column 6. The
    // hidden column is counted here, but not in VersionCount.
    EXPECT_EQ(m.ColumnCount(), 7);
    EXPECT_TRUE(m.ColumnHidden(6));
    EXPECT_EQ(m.VersionCount(), 1);
    EXPECT_FALSE(m.CanDelete(6)) << "the hidden column";
    EXPECT_EQ(m.Heading(5), "Version 1");
    // The first Add only uncovers column 6, so the grid stays at seven columns. The second has
    // nothing left to uncover and appends an eighth.
    m.Add();
    EXPECT_FALSE(m.ColumnHidden(6));
    EXPECT_EQ(m.Heading(6), "Version 2");
    EXPECT_EQ(m.VersionCount(), 2);
    m.Add();
    EXPECT_EQ(m.ColumnCount(), 8);
}

TEST(ExamVersionsModel, ShowsThePapersQuestionsWithTheirBankCodesMarkersAndSubTests)
{
    Versions v;
    auto& q41 = v.list.question(41);
    q41.ItemNumber = 7;
    // The code is shown without its control byte and ends at the zeros, so these bytes read "BK9".
    q41.ItemCode = {'B', 'K', 0x01, '9', 0, 0, 0, 0};
    q41.TestQuestion = true;
    v.list.question(42).ItemCode = {'X', 0, 0, 0, 0, 0, 0, 0}; // no bank number: no code shown
    // Slot 0 of VersionQuestion belongs to version 2, since version 1 is the record's own number.
    // Each question starts on its own number, then 51 and 55 change places.
    for (int q = 1; q <= 60; ++q)
        v.list.question(static_cast<std::size_t>(q)).VersionQuestion[0] = static_cast<std::uint16_t>(q);
    v.list.question(55).VersionQuestion[0] = 51;
    v.list.question(51).VersionQuestion[0] = 55;
    auto& m = v.open();
    ASSERT_TRUE(m.ChangePaper(1).Valid);
    ASSERT_EQ(m.RowCount(), 20);
    // Column 0 counts within the paper while the version columns use the exam's numbering, so
    // record 41 shows "1" here and "41" in column 5.
    EXPECT_EQ(m.Cell(0, 0), "1");
    EXPECT_EQ(m.Cell(0, 1), "BK9");
    EXPECT_EQ(m.Cell(0, 2), "7");
    EXPECT_EQ(m.Cell(0, 3), "Yes");
    EXPECT_EQ(m.Cell(0, 4), "Algebra");
    EXPECT_EQ(m.Cell(0, 5), "41");
    EXPECT_EQ(m.Cell(1, 1), "");
    EXPECT_EQ(m.Cell(1, 3), "No");
    // Row 14 is question 55. Its sub-test name holds a comma and is shown in quotes, and its
    // version 2 cell has the swapped 51.
    EXPECT_EQ(m.Cell(14, 4), "\"Geometry, plane\"");
    EXPECT_EQ(m.Cell(14, 6), "51");
    EXPECT_EQ(m.Cell(10, 6), "55");
    EXPECT_EQ(m.Cell(13, 6), "54");
}

TEST(ExamVersionsModel, ListsEveryCellThatBreaksTheReorderingOfThePaper)
{
    Versions v;
    auto& m = v.open();
    m.Add();
    v.fill(6, v.reversed(1, 40));
    ASSERT_TRUE(m.ChangePaper(1).Valid);
    EXPECT_FALSE(m.ColumnHidden(6)) << "version 2 is in use, so every paper shows it";
    v.fill(6, v.reversed(41, 20));
    EXPECT_TRUE(m.CheckPaperVersions(false).Valid) << "any order of 41 to 60";
    // Row 2 held 58 after the reversed fill. Row 15 already holds 60 - 15 = 45, so that later cell
    // becomes the duplicate.
    m.SetCell(2, 6, "45");   // 45 now twice
    m.SetCell(3, 6, "61");
    m.SetCell(4, 6, "x");
    m.SetCell(5, 6, "");
    m.SetCell(6, 6, "-3");
    // Cells are checked in row order, each taking its number out of a pool of 41 to 60. Row 2
    // takes 45, so question 16 finds it gone. The numbers that nobody uses any more, such as 58,
    // get no line of their own.
    const auto check = m.ValidateVersions(false, true);
    EXPECT_FALSE(check.Valid);
    EXPECT_THAT(check.Problems,
                ElementsAre("Unknown or duplicate question number (61) for question 4 in Paper 2 Version 2",
                            "Invalid question number (x) for question 5 in Paper 2 Version 2",
                            "Empty question number for question 6 in Paper 2 Version 2",
                            "Invalid question number (-3) for question 7 in Paper 2 Version 2",
                            "Unknown or duplicate question number (45) for question 16 in Paper 2 Version 2"));
    EXPECT_FALSE(m.CellValid(3, 6));
    EXPECT_TRUE(m.CellValid(2, 6)) << "the first 45 is taken from the pool";
    EXPECT_FALSE(m.CellValid(15, 6));
    EXPECT_TRUE(m.ValidateVersions(true, true).Valid) << "a quiet check only recolours";
    EXPECT_FALSE(m.ChangePaper(0).Valid) << "a paper with problems cannot be left";
    EXPECT_EQ(m.SelectedPaper(), 1);
}

TEST(ExamVersionsModel, LeavingAPaperAndOkStoreTheNumbersAndScoringFollowsAtOnce)
{
    Versions v;
    auto& m = v.open();
    m.Add();
    v.fill(6, v.reversed(1, 40));
    // Leaving paper 1 checks its column and then stores it into the records, so the list changes
    // before OK is pressed.
    ASSERT_TRUE(m.ChangePaper(1).Valid);
    EXPECT_EQ(v.list.question(1).VersionQuestion[0], 40);
    EXPECT_EQ(v.list.header().LastVersionSlot, 0) << "the open file scores versions without a reload";
    // Question 1 of version 2 is scored with record 40, the first number of the reversed column.
    EXPECT_EQ(VersionedRecord(v.list, 1, 2), 40);
    // Paper 2 shows the version 2 column as well; it must be filled before OK.
    EXPECT_FALSE(m.CloseWithOk().Valid);
    v.fill(6, v.reversed(41, 20));
    EXPECT_TRUE(m.CloseWithOk().Valid);
    EXPECT_EQ(v.list.question(41).VersionQuestion[0], 60);
    EXPECT_EQ(m.SelectedPaper(), 1) << "the paper in view stays in view";
}

TEST(ExamVersionsModel, OkStopsAtTheFirstOtherPaperWithAProblem)
{
    Versions v;
    for (int q = 1; q <= 40; ++q)
        v.list.question(static_cast<std::size_t>(q)).VersionQuestion[0] = static_cast<std::uint16_t>(41 - q);
    v.list.question(41).VersionQuestion[0] = 41; // paper 2's column holds one number only
    auto& m = v.open();
    // Paper 1 is in view and its reversed column is in order, so OK goes on to paper 2 and brings
    // that paper into view. One of its 20 cells is filled, which leaves 19 problems starting at
    // question 2.
    const auto check = m.CloseWithOk();
    EXPECT_FALSE(check.Valid);
    EXPECT_EQ(m.SelectedPaper(), 1);
    EXPECT_EQ(check.Problems.size(), 19u);
    EXPECT_EQ(check.Problems.front(), "Empty question number for question 2 in Paper 2 Version 2");
}

TEST(ExamVersionsModel, DeletingAVersionMovesTheLaterOnesLeft)
{
    Versions v;
    for (int q = 1; q <= 40; ++q) {
        auto& record = v.list.question(static_cast<std::size_t>(q));
        record.VersionQuestion[0] = static_cast<std::uint16_t>(41 - q);
        record.VersionQuestion[1] = static_cast<std::uint16_t>(q);
    }
    // Version 3 differs from the plain order only in its first two questions, so a 2 in the first
    // row later proves that version 3 moved into version 2's place.
    v.list.question(1).VersionQuestion[1] = 2;
    v.list.question(2).VersionQuestion[1] = 1;
    auto& m = v.open();
    ASSERT_EQ(m.ColumnCount(), 8);
    EXPECT_EQ(m.VersionCount(), 3);
    m.DeleteColumn(6);
    EXPECT_EQ(m.ColumnCount(), 7);
    EXPECT_EQ(m.Heading(6), "Version 2");
    EXPECT_EQ(m.Cell(0, 6), "2");
    // Storing must also clear the slot the versions moved out of, or the deleted column's
    // neighbour would come back as version 3 on the next load.
    m.StoreVersions();
    EXPECT_EQ(v.list.question(1).VersionQuestion[0], 2);
    EXPECT_EQ(v.list.question(1).VersionQuestion[1], 0);
    // The last version column is hidden and emptied, not removed.
    m.DeleteColumn(6);
    EXPECT_TRUE(m.ColumnHidden(6));
    m.Add();
    EXPECT_EQ(m.Cell(0, 6), "");
}

TEST(ExamVersionsModel, ARecordWithoutChoicesIsNotShownAndKeepsItsNumbers)
{
    Versions v;
    for (int q = 1; q <= 40; ++q)
        v.list.question(static_cast<std::size_t>(q)).VersionQuestion[0] = static_cast<std::uint16_t>(q);
    v.list.question(3).ItemCount = 0;
    v.list.question(3).VersionQuestion = {9, 9, 0, 0, 0, 0, 0, 0, 0, 0};
    auto& m = v.open();
    // Record 3 gets no row, so from there on a row no longer matches its record number: row 2 is
    // question 4 and row 3 is question 5.
    ASSERT_EQ(m.RowCount(), 39);
    EXPECT_EQ(m.Cell(2, 5), "4");
    // Swap 4 and 5, dropping 3, which has no row.
    m.SetCell(2, 6, "5");
    m.SetCell(3, 6, "4");
    // The pool leaves out 3 as well, so its absence is no problem. The 9 in the hidden record's
    // second slot brings no version 3 column into the check, whose empty cells would fail it.
    ASSERT_TRUE(m.ValidateVersions(false, true).Valid);
    m.StoreVersions();
    EXPECT_EQ(v.list.question(4).VersionQuestion[0], 5) << "stored on its own record, not shifted";
    EXPECT_EQ(v.list.question(5).VersionQuestion[0], 4);
    EXPECT_EQ(v.list.question(3).VersionQuestion[0], 9);
    EXPECT_EQ(v.list.question(3).VersionQuestion[1], 9);
}

TEST(ExamVersionsModel, ASheetWithoutVersionsShowsTheNumbersReadOnly)
{
    Versions v;
    v.sheet.Versions = false;
    v.list.question(1).VersionQuestion[0] = 1;
    auto& m = v.open();
    EXPECT_FALSE(m.Editable());
    EXPECT_FALSE(m.CanAdd());
    EXPECT_FALSE(m.CanDelete(6));
    // SetCell leaves the number alone when the grid is not editable, so no caller has to check
    // first.
    m.SetCell(0, 6, "2");
    EXPECT_EQ(m.Cell(0, 6), "1");
}

TEST(ExamVersionsModel, AFileUsingVersionElevenShowsItButAddStopsAtTen)
{
    Versions v;
    // Slot n holds version n + 2, so the last of the ten slots is version 11. With five describing
    // columns that makes 5 + 11 = 16 columns, the last being column 15.
    v.list.question(1).VersionQuestion[9] = 1;
    auto& m = v.open();
    EXPECT_EQ(m.ColumnCount(), 16);
    EXPECT_EQ(m.Heading(15), "Version 11");
    EXPECT_FALSE(m.CanAdd());
    EXPECT_EQ(m.Cell(0, 15), "1");
}

} // namespace
} // namespace km
