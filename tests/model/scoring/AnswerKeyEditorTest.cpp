// The answer-key editor's grid: defaults, load and store round trips, the OK
// walk and its fix-ups, paper switches and the grid commands.
#include "model/scoring/AnswerKeyEditor.h"

#include "fixtures/ExamFixtures.h"
#include "model/exam/ExamTree.h"
#include "model/scoring/ScoringList.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

namespace km {
namespace {

// A response file in memory: a sheet of the papers given, a master exam
// over them (with paper nodes when there is more than one) and an empty key.
struct Editor {
    // The specs are used twice, for the sheet and then for the exam, so they are not moved.
    // PrepareExamTree comes last because it needs both the finished tree and the sheet.
    explicit Editor(std::vector<TPaperSpec> specs, std::vector<int> examResponses = {})
    {
        sheet = test::sheetWithPapers(specs);
        root = test::examOverPapers("Master", specs, std::move(examResponses));
        PrepareExamTree(*root, &sheet, root->ResponseCount);
    }

    // Each call builds a new model over the same list, so a second call shows what the first one
    // stored. It also destroys the previous model, so a reference returned earlier must not be
    // used afterwards.
    AnswerKeyEditorModel& open(AnswerKeySettings settings = {})
    {
        AnswerKeyContext context;
        context.DataFile = temp / "EXAM1.DBF";
        context.Exam = root.get();
        context.Sheet = &sheet;
        context.Scoring = &list;
        context.Settings = std::move(settings);
        context.Messages = &messages;
        model = std::make_unique<AnswerKeyEditorModel>(std::move(context));
        model->FirstLoad();
        return *model;
    }

    test::TempRoot temp;
    TSheetDef sheet;
    std::unique_ptr<TExamInfo> root;
    ScoringList list;
    test::ScriptedMessages messages;
    // Declared last so that it is destroyed first: the model is given raw pointers to the exam,
    // sheet, list and messages above.
    std::unique_ptr<AnswerKeyEditorModel> model;
};

TEST(AnswerKeyEditor, DefaultIncorrectScoreFollowsNegativeScoringAndTheScoresKeys)
{
    // Five options give a default penalty of -0.25, which equals -1/(5-1).
    Editor file({test::paperSpec(1, 5, 10)});
    AnswerKeySettings negative;
    negative.NegativeScoring = true;
    auto& model = file.open(negative);
    EXPECT_FLOAT_EQ(model.incorrectScore(), -0.25f);
    EXPECT_FLOAT_EQ(model.correctScore(), 1.0f);
    EXPECT_EQ(model.ScoreHintText(), "1, -0.25 or 0");

    // The copy keeps NegativeScoring on, which shows that an explicit IncorrectScore wins over the
    // derived -0.25.
    AnswerKeySettings keyed = negative;
    keyed.IncorrectScore = "-0.5";
    keyed.CorrectScore = "2";
    auto& given = file.open(keyed);
    EXPECT_FLOAT_EQ(given.incorrectScore(), -0.5f);
    EXPECT_FLOAT_EQ(given.correctScore(), 2.0f);

    // With style 0 the default penalty is a full point, and it drops to 0 when negative scoring is
    // off.
    Editor parts({test::paperSpec(0, 4, 40)});
    EXPECT_FLOAT_EQ(parts.open(negative).incorrectScore(), -1.0f);
    EXPECT_FLOAT_EQ(parts.open().incorrectScore(), 0.0f);
}

TEST(AnswerKeyEditor, StoresOneRecordPerPositionAndReadsTheGridBack)
{
    // 60 positions on the sheet, 40 questions in the exam.
    Editor file({test::paperSpec(1, 5, 60)}, {40});
    auto& model = file.open();
    ASSERT_EQ(model.rowCount(), 40);
    ASSERT_EQ(model.columnCount(), 5);
    // Fills the grid with "0", so the "1" set next is the only scoring option in row 3.
    model.autoFill(false, false, [](int) { return 0; });
    model.setCell(3, 2, "1");
    model.toggleTestQuestion(3);
    ASSERT_TRUE(model.Accept(true));

    ASSERT_EQ(file.list.questionCount(), 60u);
    // The paper header counts the 40 questions of the exam, while the record count follows the 60
    // positions on the sheet.
    EXPECT_EQ(file.list.header().Papers[0].QuestionCount, 40);
    EXPECT_EQ(file.list.header().QuestionRecordCount, 60);
    const auto& q3 = file.list.question(3);
    EXPECT_EQ(q3.ItemCount, 5);
    // Without a Void column, grid column c is stored in Values[c], so column 2 lands in slot 2.
    EXPECT_FLOAT_EQ(q3.Values[2], 1.0f);
    EXPECT_FLOAT_EQ(q3.Values[1], 0.0f);
    EXPECT_TRUE(q3.TestQuestion);
    // Positions past the exam's last question still get a record, equal to a default-constructed
    // one.
    for (std::size_t r = 41; r <= 60; ++r)
        EXPECT_EQ(file.list.question(r), TQuestionScoring{}) << r;

    // A fresh editor shows what was stored.
    auto& again = file.open();
    EXPECT_EQ(again.cell(3, 2), "1");
    EXPECT_EQ(again.cell(3, 1), "0");
    EXPECT_TRUE(again.testQuestion(3));
    EXPECT_FALSE(again.testQuestion(4));
}

TEST(AnswerKeyEditor, VariableScoringCountsTheVoidColumn)
{
    Editor file({test::paperSpec(1, 5, 10)});
    auto& model = file.open();
    model.setVariableParts(true);
    model.setVariableScoring(true);
    // Five options plus Void make six columns, and every option moves one column to the right.
    ASSERT_EQ(model.columnCount(), 6);
    EXPECT_EQ(model.heading(1), "Void");
    EXPECT_EQ(model.heading(2), "A");
    EXPECT_EQ(model.ScoreHintText(), "-100.00 to 100.00");
    model.setCell(1, 1, "-0.5");
    model.setCell(1, 2, "2");
    model.setCell(1, 3, "-1");
    model.setCell(1, 4, "0.3333");
    ASSERT_TRUE(model.Accept(true));

    const auto& q1 = file.list.question(1);
    // Void, A, B and C are counted. With Void shown, grid column c is stored in Values[c - 1], so
    // column 1 goes to slot 0 and column 4 to slot 3.
    EXPECT_EQ(q1.ItemCount, 4);
    EXPECT_FLOAT_EQ(q1.Values[0], -0.5f);
    EXPECT_FLOAT_EQ(q1.Values[3], 0.3333f);

    auto& again = file.open();
    EXPECT_TRUE(again.variableScoring());
    EXPECT_EQ(again.cell(1, 1), "-0.5");
    EXPECT_EQ(again.cell(1, 2), "2");
    EXPECT_EQ(again.cell(1, 3), "-1");
    EXPECT_EQ(again.cell(1, 4), "0.3333");
    EXPECT_EQ(again.cell(1, 5), "") << "ItemCount includes the Void column, so three options show";
}

TEST(AnswerKeyEditor, OkAsksForEachInvalidCellUntilAll)
{
    Editor file({test::paperSpec(0, 4, 40)});
    auto& model = file.open();
    ASSERT_EQ(model.style(), kStyleTrueFalse);
    model.autoFill(true, true, [](int) { return 0; }); // every part "F"
    model.setCell(7, 2, "");
    model.setCell(8, 1, "X");
    model.setCell(9, 4, "");
    // Three cells are bad but only two answers are scripted. mrOk mends 7B alone; mrAll mends 8A
    // and also covers 9D, which is changed without a further question.
    file.messages.expect(MessageType::Error,
                         "The score for Question 7 Part B is not a valid score.\r\n\r\nChange score value to Don't Know?",
                         mrOk);
    file.messages.expect(MessageType::Error, "Question 8 Part A", mrAll);
    ASSERT_TRUE(model.Accept(false));
    EXPECT_EQ(model.cell(7, 2), "D");
    EXPECT_EQ(model.cell(9, 4), "D");
    // True/false letters are stored as key constants: the "D" put in by the fix-up becomes
    // kKeyDontKnow, and the untouched "F" beside it kKeyFalse.
    EXPECT_FLOAT_EQ(file.list.question(7).Values[2], kKeyDontKnow);
    EXPECT_FLOAT_EQ(file.list.question(7).Values[1], kKeyFalse);
}

TEST(AnswerKeyEditor, OkCancelOrAValueAfterTheLastItemStoresNothing)
{
    Editor file({test::paperSpec(1, 5, 10)});
    auto& model = file.open();
    model.setCell(2, 1, "7");
    // The walk starts at row 1, so the blank cell in 1A is reported before the "7" in row 2 is
    // reached. Cancel then ends the OK with the list still empty.
    file.messages.expect(MessageType::Error, "The score for Question 1 Part A", mrCancel);
    EXPECT_FALSE(model.Accept(false));
    EXPECT_TRUE(file.list.empty());

    // With variable parts a question may have fewer items than the grid has columns, so trailing
    // blanks are allowed and the wholly blank row 1 is passed over. A gap is not: in row 2, A is
    // filled and B is blank, so the score in C comes after the last item.
    model.setVariableParts(true);
    model.clearAll();
    model.setCell(2, 1, "1");
    model.setCell(2, 3, "0");
    file.messages.expect(MessageType::Error, "Question 2, Part C has a score value after the last item");
    EXPECT_FALSE(model.Accept(false));
    EXPECT_TRUE(file.list.empty());
}

TEST(AnswerKeyEditor, HiddenOkFixesEveryCellSilently)
{
    Editor file({test::paperSpec(1, 4, 5)});
    auto& model = file.open();
    model.setCell(1, 1, "1");
    model.setCell(2, 2, "55");
    // Passing true applies the fix-ups without asking. Both the out-of-range "55" and the blank
    // cells become the incorrect score, here "0", so even the untouched row 5 is stored with all 4
    // items.
    ASSERT_TRUE(model.Accept(true));
    EXPECT_TRUE(file.messages.shown().empty());
    EXPECT_EQ(model.cell(2, 2), "0");
    EXPECT_EQ(file.list.question(5).ItemCount, 4);
}

TEST(AnswerKeyEditor, SwitchingPapersStoresThePaperLeft)
{
    Editor file({test::paperSpec(1, 5, 20), test::paperSpec(0, 3, 30)});
    auto& model = file.open();
    ASSERT_EQ(model.tabs().size(), 2u);
    // Variable scoring belongs to the paper, not to the editor: it must be off on paper 2 and on
    // again after the return. Column 2 below is therefore option A, since Void takes column 1.
    model.setVariableScoring(true);
    model.setCell(1, 2, "1");
    // Paper indexes start at 0 while captions count from 1. The second paper has 30 responses in 3
    // parts, hence 10 rows.
    model.SwitchPaper(1);
    EXPECT_EQ(model.caption(), "Correct Answers - Paper 2");
    EXPECT_EQ(model.style(), kStyleTrueFalse);
    EXPECT_FALSE(model.variableScoring());
    EXPECT_EQ(model.columnCount(), 3) << "the Void column of paper 1 does not carry over";
    EXPECT_EQ(model.rowCount(), 10);
    model.setCell(1, 1, "T");
    model.setCell(1, 2, "F");
    model.setCell(1, 3, "D");
    model.SwitchPaper(0);
    EXPECT_TRUE(model.variableScoring());
    EXPECT_EQ(model.cell(1, 2), "1");
}

TEST(AnswerKeyEditor, CancelAfterASwitchKeepsThePaperLeftInTheList)
{
    Editor file({test::paperSpec(1, 5, 20), test::paperSpec(1, 5, 20)});
    auto& model = file.open();
    model.autoFill(false, false, [](int) { return 0; });
    model.setCell(4, 3, "1");
    model.SwitchPaper(1);
    model.setCell(1, 1, "1");
    // The local reference is dead after this, so the checks below look only at the list.
    file.model.reset(); // Cancel: the paper shown is not stored
    ASSERT_EQ(file.list.questionCount(), 40u);
    EXPECT_FLOAT_EQ(file.list.question(4).Values[3], 1.0f);
    // Record 21 is the first question of paper 2, after the 20 of paper 1. The switch made room
    // for it, but the "1" typed there was never stored.
    EXPECT_EQ(file.list.question(21).ItemCount, 0);
}

TEST(AnswerKeyEditor, TestQuestionMarkSurvivesACapturedKey)
{
    Editor file({test::paperSpec(1, 5, 10)});
    auto& model = file.open();
    model.toggleTestQuestion(2);
    // The dereference relies on the toggle above having created the row object; an untouched row
    // may have none.
    model.rowObject(2)->ItemNumber = 77;
    // Capture: the key is stored first, then the sheet is written into the
    // grid, then OK stores again.
    model.StoreAnswerKey();
    for (int r = 1; r <= model.rowCount(); ++r)
        for (int c = 1; c <= model.columnCount(); ++c)
            model.setCell(r, c, c == 2 ? "1" : "0");
    // A repeated FirstLoad must not read the list again, or the blank cells stored before the
    // capture would replace the captured ones.
    model.FirstLoad(); // the window activated again after the capture dialog
    EXPECT_EQ(model.cell(1, 2), "1");
    ASSERT_TRUE(model.Accept(true));
    EXPECT_TRUE(file.list.question(2).TestQuestion);
    EXPECT_EQ(file.list.question(2).ItemNumber, 77);
    // Writing cells leaves the row object alone, so the mark and item number set before the
    // capture are stored together with the new scores.
    EXPECT_FLOAT_EQ(file.list.question(2).Values[2], 1.0f);
}

TEST(AnswerKeyEditor, SubTestPartsAreThePapers)
{
    Editor file({test::paperSpec(1, 5, 30)});
    // Replaces the sheet and tree made by the constructor, so the new tree has to be prepared
    // again before the editor opens. Physics has 5 questions of 2 parts, which use 10 responses.
    file.sheet = test::sheetWithSubTests({{"Maths", 20, 1, 5, 20}, {"Physics", 5, 0, 2, 10}});
    file.root = test::ExamTreeBuilder("Science", 1, 30).paper("Maths", 0, 1, 20).paper("Physics", 0, 21, 10, 2).build();
    PrepareExamTree(*file.root, &file.sheet, file.root->ResponseCount);
    auto& model = file.open();
    EXPECT_EQ(model.tabs(), (std::vector<std::string>{"Maths", "Physics"}));
    EXPECT_EQ(model.responsesShown(), 20);
    EXPECT_EQ(model.rowCount(), 20);
    model.SwitchPaper(1);
    EXPECT_EQ(model.style(), kStyleTrueFalse);
    EXPECT_EQ(model.responsesShown(), 10);
    EXPECT_EQ(model.rowCount(), 5);
    // Question numbers run on across papers: Maths takes 1 to 20, so the first Physics row is 21.
    EXPECT_EQ(model.questionNumber(1), 21);
    ASSERT_TRUE(model.Accept(true));
    EXPECT_TRUE(file.list.header().HasSubTestParts);
    // Records are counted per question, not per response: 20 + 5 = 25, although the exam has 30
    // responses.
    EXPECT_EQ(file.list.questionCount(), 25u);
}

TEST(AnswerKeyEditor, FeedbackFileHoldsOneLinePerRecord)
{
    Editor file({test::paperSpec(1, 5, 4)});
    auto& model = file.open();
    model.rowObject(2).emplace().Feedback = "See chapter 4";
    ASSERT_TRUE(model.Accept(true));
    // Four questions give four line ends. Questions without feedback keep an empty line, so the
    // line number still identifies the question.
    EXPECT_EQ(test::readText(file.temp / "EXAM1.obj"), "\r\nSee chapter 4\r\n\r\n\r\n");

    file.root->Locked = true; // the feedback is read back for a locked exam only
    auto& again = file.open();
    ASSERT_TRUE(again.rowObject(2).has_value());
    EXPECT_EQ(again.rowObject(2)->Feedback, "See chapter 4");
}

TEST(AnswerKeyEditor, RowCommandsMoveCellsWithTheirMarks)
{
    Editor file({test::paperSpec(1, 5, 10)});
    auto& model = file.open();
    // Odd rows hold "1" and even rows "0", so a row that has moved can be recognised by its value.
    for (int r = 1; r <= 10; ++r)
        model.setCell(r, 1, std::to_string(r % 2));
    model.toggleTestQuestion(5);
    model.deleteRow(3);
    EXPECT_EQ(model.rowCount(), 9);
    EXPECT_EQ(model.cell(3, 1), "0"); // was row 4
    EXPECT_TRUE(model.testQuestion(4));
    // The mark on row 5 went up to 4 with the deletion and returns to 5 here. The new row starts
    // with blank cells and no row object.
    model.insertRow(2);
    EXPECT_EQ(model.rowCount(), 10);
    EXPECT_EQ(model.cell(2, 1), "");
    EXPECT_FALSE(model.rowObject(2).has_value());
    EXPECT_TRUE(model.testQuestion(5));

    model.fillToColumn(2, 3);
    EXPECT_EQ(model.cell(2, 3), "0");
    EXPECT_EQ(model.cell(2, 4), "");
    // Clearing a column writes the third score given here instead of emptying the cells, so row 7
    // shows "0.5".
    file.model->setScores(1, -0.25f, 0.5f);
    model.clearColumn(4);
    EXPECT_EQ(model.cell(7, 4), "0.5");
}

TEST(AnswerKeyEditor, AutoFillWithShiftKeysOneOptionPerRow)
{
    Editor file({test::paperSpec(1, 4, 3)});
    auto& model = file.open();
    // The draws are 0, 1 and 2, one for each row, and draw n keys column n + 1. This puts the "1"
    // cells on the diagonal; an extra draw in a row would shift them.
    int draw = 0;
    model.autoFill(true, false, [&](int bound) {
        EXPECT_EQ(bound, 4);
        return draw++ % bound;
    });
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c)
            EXPECT_EQ(model.cell(r, c), c == r ? "1" : "0") << r << "," << c;
    // A cell is compared with the allowed scores, 1 and 0 here, within a small tolerance: 0.999
    // passes as 1, while 0.5 is near neither.
    EXPECT_TRUE(model.IsValidScoreCell("0.999"));
    EXPECT_FALSE(model.IsValidScoreCell("0.5"));
    EXPECT_FALSE(model.IsValidScoreCell("x"));
    EXPECT_TRUE(model.acceptsKey('-'));
    EXPECT_FALSE(model.acceptsKey('t'));
}

} // namespace
} // namespace km
