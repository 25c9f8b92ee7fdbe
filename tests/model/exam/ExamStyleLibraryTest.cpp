// Exam trees and grade schemes read from the exam style tables, the QUESTIONS
// codec, and deleting a node with everything below it.
#include "model/exam/ExamStyleLibrary.h"

#include "fixtures/ExamFixtures.h"
#include "fixtures/ExamStyleFixtures.h"
#include "model/exam/ExamQuestions.h"
#include "model/exam/ExamStyleTables.h"
#include "model/exam/GradeScheme.h"
#include "platform/Error.h"
#include "platform/dbase/Table.h"
#include "support/RecordingProgress.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace km;
using km::test::registeredSheet;
using km::test::styleRow;
using km::test::TempRoot;

namespace {

// Checks the QUESTIONS codec by itself and then ExamStyleLibrary against real tables in a
// temporary folder. The codec tests use two opposite helpers: one turns question numbers into a
// selection, where question q sits at index q - 1, and the other turns a selection back into a set
// for comparing. The library tests append rows, read them back as trees or single rows, and open a
// table directly where the stored state itself matters.
QuestionSelection selectionOf(std::initializer_list<int> questions)
{
    QuestionSelection s{};
    for (int q : questions)
        s[static_cast<std::size_t>(q - 1)] = 1;
    return s;
}

std::set<int> chosen(const QuestionSelection& s)
{
    std::set<int> out;
    for (int q = 1; q <= kMaxQuestions; ++q)
        if (s[static_cast<std::size_t>(q - 1)])
            out.insert(q);
    return out;
}

// Writes through a table handle of its own, so the library must have been opened before and have
// created the table. A line of values is a grade, a tab and its threshold.
void addScheme(const TempRoot& root, std::int32_t id, const std::string& name, int selector, const std::string& values)
{
    dbase::Table t = dbase::Table::open(root / kGradeSchemesTable);
    t.append();
    t.setNumber("GSID", id);
    t.setText("GSNAME", name);
    t.setNumber("GSSELECTOR", selector);
    t.setNumber("GSTYPE", 1);
    t.setMemo("GSVALUES", values);
    t.post();
    t.close();
}

} // namespace

TEST(ExamQuestions, EncodesFourQuestionsToACharacterOverTheBase)
{
    const std::string text = QuestionsColumnText(selectionOf({21, 24, 26}), 21);
    ASSERT_EQ(text.size(), kQuestionsColumnWidth);
    // Each character starts at 0xAA and adds 1, 4, 16 or 64 for its first to fourth question. Over
    // base 21, questions 21 and 24 have offsets 0 and 3 in the first character, hence 1 + 64; 26
    // has offset 5, the second place of the next character, hence 4. The cast matters because char
    // may be signed.
    EXPECT_EQ(static_cast<std::uint8_t>(text[0]), 0xAA + 1 + 64);
    EXPECT_EQ(static_cast<std::uint8_t>(text[1]), 0xAA + 4);
    EXPECT_TRUE(std::all_of(text.begin() + 2, text.end(), [](char c) { return static_cast<std::uint8_t>(c) == 0xAA; }));

    QuestionSelection back{};
    DecodeQuestions(text, 21, back);
    EXPECT_EQ(chosen(back), (std::set<int>{21, 24, 26}));
}

TEST(ExamQuestions, RoundTripsRandomChoicesWithinTheColumn)
{
    // The fixed seed gives the same choices in every run.
    std::mt19937 random(24);
    for (int round = 0; round < 200; ++round) {
        // Bases run from 1 to 1400 and offsets from 0 to 999, so the highest question is 2399 and
        // each one lies within the 1000 the column can hold.
        const int base = 1 + static_cast<int>(random() % 1400);
        QuestionSelection s{};
        for (int i = 0; i < 50; ++i)
            s[static_cast<std::size_t>(base - 1 + static_cast<int>(random() % 1000))] = 1;
        QuestionSelection back{};
        DecodeQuestions(QuestionsColumnText(s, base), base, back);
        ASSERT_EQ(chosen(back), chosen(s)) << "base " << base;
        EXPECT_EQ(FirstUnstorableQuestion(s, base), 0);
    }
}

TEST(ExamQuestions, ReadsNothingFromEmptyOrBlankTextAndNothingPast2400)
{
    // Starts with question 5 chosen to prove that decoding clears the selection and does not add
    // to it.
    QuestionSelection s = selectionOf({5});
    DecodeQuestions("", 1, s);
    EXPECT_TRUE(chosen(s).empty());
    DecodeQuestions("    ", 1, s);
    EXPECT_TRUE(chosen(s).empty()) << "blank padding chooses nothing";
    // 0xFF is 0xAA + 1 + 4 + 16 + 64, all four questions chosen. Three of them from base 2395
    // would reach 2406; what lies past 2400 is dropped.
    DecodeQuestions(std::string(3, '\xFF'), 2395, s);
    EXPECT_EQ(chosen(s), (std::set<int>{2395, 2396, 2397, 2398, 2399, 2400}));
    // A choice beyond base + 999 does not fit the column and is reported.
    EXPECT_EQ(FirstUnstorableQuestion(selectionOf({10, 1001, 1500}), 1), 1001);
}

// Opens the library on an empty folder, which creates the tables the tests write to. TEST has
// papers of 60 and 40 responses and OTHER has one of 50; a master row finds its sheet by its
// decode file.
class ExamStyleLibraryTest : public ::testing::Test {
protected:
    ExamStyleLibraryTest()
        : sheet(registeredSheet("TEST", test::sheetWithPapers({test::paperSpec(1, 5, 60), test::paperSpec(0, 4, 40)})))
        , other(registeredSheet("OTHER", test::sheetWithPapers({test::paperSpec(1, 5, 50)})))
    {
        library.open();
    }

    TempRoot root;
    TSheetsRegistered sheet;
    TSheetsRegistered other;
    ExamStyleLibrary library{root.path()};
    test::RecordingProgress progress;
};

TEST_F(ExamStyleLibraryTest, ReadsEachSheetsMasterExamsWithTheirPapersAndSubTests)
{
    auto master = styleRow(10, 0, "Biology", 1, 100);
    master.PcStyle = 2;
    // Stored together with the percent style to show that the loaded node drops both limits.
    master.WScore = 80;
    master.WLScore = 5;
    master.DecodeFile = "test.DEC";   // a decode file differing only in case
    master.GradeSchemeId = 7;
    library.appendRow(master);
    library.appendRow(styleRow(11, 10, "Biology - Paper 1", 1, 60, 1));
    library.appendRow(styleRow(12, 10, "Biology - Paper 2", 61, 40, 2));
    library.appendRow(styleRow(13, 12, "Genetics", 61, 20));
    auto loose = styleRow(14, 10, "Ecology", -1, 0);   // after paper 2, no paper number of its own
    loose.Questions = QuestionsColumnText(selectionOf({3, 7}), 1);
    library.appendRow(loose);
    library.appendRow(styleRow(20, 0, "Other exam", 1, 50, 0, "OTHER.dec"));
    addScheme(root, 7, "Letters", 2, "A\t70\r\nB\t60\r\n50\r\n");

    const auto tree = library.LoadExamTree({&sheet, &other}, progress);

    ASSERT_EQ(tree.size(), 2u);
    ASSERT_EQ(tree[0].Masters.size(), 1u);
    const TExamInfo& bio = *tree[0].Masters[0];
    EXPECT_EQ(bio.ExamName, "Biology");
    EXPECT_EQ(bio.PercentStyle, 2);
    EXPECT_EQ(bio.WeightedHigh, 0) << "a percent-style master keeps no weighted range";
    EXPECT_EQ(bio.WeightedLow, 0);
    EXPECT_EQ(bio.FirstQuestion, 1);
    EXPECT_EQ(bio.ExamPaper, 0);
    EXPECT_EQ(bio.GradeScheme.SchemeName, "Letters");
    EXPECT_EQ(bio.GradeScheme.Selector, 2);
    EXPECT_EQ(bio.GradeScheme.Grades[1], "B");
    EXPECT_EQ(bio.GradeScheme.Values[2], "50");
    EXPECT_EQ(bio.GradeScheme.Grades[2], "") << "a line without a tab is a threshold";
    ASSERT_EQ(bio.Children.size(), 3u);
    EXPECT_EQ(bio.Children[0].ExamPaper, 1);
    EXPECT_EQ(bio.Children[0].PartsPerQuestion, 1);
    EXPECT_EQ(bio.Children[1].ExamPaper, 2);
    EXPECT_EQ(bio.Children[1].PartsPerQuestion, 4) << "paper 2 has four true/false parts";
    EXPECT_EQ(bio.Children[1].WeightedHigh, 100);
    ASSERT_EQ(bio.Children[1].Children.size(), 1u);
    EXPECT_EQ(bio.Children[1].Children[0].ExamPaper, 2);
    // The link is the address of the paper inside its parent's Children, so nodes cannot be moved
    // once the links are set.
    EXPECT_EQ(bio.Children[1].Children[0].Parent, &bio.Children[1]);
    const TExamInfo& ecology = bio.Children[2];
    // Ecology has no paper number and no paper above it; it gets 2 because paper 2 came last
    // before it.
    EXPECT_EQ(ecology.ExamPaper, 2) << "the paper in force carries across siblings";
    EXPECT_EQ(ecology.FirstResponse, -1);
    EXPECT_TRUE(ecology.isSelected(3));
    EXPECT_TRUE(ecology.isSelected(7));
    EXPECT_FALSE(ecology.isSelected(4));
    ASSERT_EQ(tree[1].Masters.size(), 1u);
    EXPECT_EQ(tree[1].Masters[0]->ExamName, "Other exam");

    EXPECT_EQ(progress.hints.front(), "Loading Sheet Data. Please Wait.");
    EXPECT_EQ(progress.hints.back(), "");
    EXPECT_GT(progress.pumps, 5);
}

// The choice is read from the question the paper holding the sub-test starts
// at, as the question choice writes it, even when the row has its own first
// question.
TEST_F(ExamStyleLibraryTest, ReadsAQuestionChoiceFromTheBaseItWasWrittenWith)
{
    auto master = styleRow(10, 0, "Biology", 1, 100);
    library.appendRow(master);
    auto paper = styleRow(12, 10, "Paper 2", 61, 40, 2);
    paper.FirstQuest = 61;
    library.appendRow(paper);
    auto sub = styleRow(13, 12, "Chosen", -1, 0);
    // Differs from the base on purpose: read from 70 instead of 61, the same text would give
    // questions 70 and 74.
    sub.FirstQuest = 70;
    sub.Questions = QuestionsColumnText(selectionOf({61, 65}), 61);
    library.appendRow(sub);

    const auto tree = library.LoadExamTree({&sheet}, progress);
    const TExamInfo& chosenNode = tree[0].Masters[0]->Children[0].Children[0];
    EXPECT_EQ(chosenNode.FirstQuestion, 70);
    EXPECT_TRUE(chosenNode.isSelected(61));
    EXPECT_TRUE(chosenNode.isSelected(65));
}

TEST_F(ExamStyleLibraryTest, KeepsEveryByteOfTheQuestionColumn)
{
    auto row = styleRow(30, 0, "Bytes", -1, 0);
    // Questions 1 to 4 fill the first character to 0xFF, and 997 and 1000 fall in the 250th and
    // last, so both ends of the column are tested.
    row.Questions = QuestionsColumnText(selectionOf({1, 2, 3, 4, 997, 1000}), 1);
    library.appendRow(row);
    // Closed and opened again so that the row is read back from the file.
    library.close();
    library.open();
    EXPECT_EQ(library.findRow(30)->Questions, row.Questions);
}

TEST_F(ExamStyleLibraryTest, LeavesASchemeAsItWasWhenNoRowHasItsId)
{
    addScheme(root, 3, "Pass", 0, "P\t50");
    TGradeScheme scheme;
    scheme.SchemeName = "unchanged";
    EXPECT_FALSE(library.LoadGradeScheme(4, scheme));
    EXPECT_EQ(scheme.SchemeName, "unchanged");
    EXPECT_TRUE(library.LoadGradeScheme(3, scheme));
    EXPECT_EQ(scheme.SchemeName, "Pass");
    EXPECT_EQ(scheme.Values[0], "50");
}

TEST_F(ExamStyleLibraryTest, RefusesASchemeWithMoreGradesThanTheModelHolds)
{
    // 31 grades are more than the model holds; the load throws instead of cutting the list short.
    std::string lines;
    for (int i = 0; i < 31; ++i)
        lines += "G\t" + std::to_string(100 - i) + "\r\n";
    addScheme(root, 3, "Long", 0, lines);
    TGradeScheme scheme;
    EXPECT_THROW(library.LoadGradeScheme(3, scheme), FileFormatError);
}

TEST_F(ExamStyleLibraryTest, DeletingAMasterDeletesEveryRowBelowIt)
{
    // The rows below 10 reach three levels down, with a second branch at 14, so the delete has to
    // go past the direct children. 20 and 21 form a tree of their own that must stay.
    library.appendRow(styleRow(10, 0, "Biology", 1, 100));
    library.appendRow(styleRow(11, 10, "Paper 1", 1, 60, 1));
    library.appendRow(styleRow(12, 11, "Part A", 1, 30));
    library.appendRow(styleRow(13, 12, "Part A1", 1, 10));
    library.appendRow(styleRow(14, 10, "Paper 2", 61, 40, 2));
    library.appendRow(styleRow(20, 0, "Kept", 1, 100));
    library.appendRow(styleRow(21, 20, "Kept paper", 1, 60, 1));

    library.deleteExam(10);
    for (int id : {10, 11, 12, 13, 14})
        EXPECT_FALSE(library.hasExamId(id)) << id;
    EXPECT_TRUE(library.hasExamId(20));
    EXPECT_TRUE(library.hasExamId(21));
    // The library lets go of the table before it is opened directly, to count the rows left in the
    // file: 20 and 21.
    library.close();
    const dbase::Table t = dbase::Table::open(root / kExamsTable, dbase::OpenMode::SharedReadOnly);
    EXPECT_EQ(t.liveCount(), 2u);
}

TEST_F(ExamStyleLibraryTest, RefusesADuplicateExamIdAndStoresNothing)
{
    library.appendRow(styleRow(10, 0, "Biology", 1, 100));
    // EXAMID carries a unique tag, so a second row with id 10 is refused and the first stays the
    // only master.
    EXPECT_THROW(library.appendRow(styleRow(10, 0, "Again", 1, 100)), Error);
    EXPECT_EQ(library.childRows(0).size(), 1u);
}
