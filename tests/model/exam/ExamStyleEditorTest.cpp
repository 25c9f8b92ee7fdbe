// The exam style dialog's rules without its window: proposals, the checks of
// a save and their messages, the papers of a new master exam, deleting, and
// the question choice of non-contiguous sub-tests.
#include "model/exam/ExamStyleEditor.h"

#include "fixtures/ExamFixtures.h"
#include "fixtures/ExamStyleFixtures.h"
#include "foundation/controls/BaseForm.h"
#include "model/exam/ExamQuestions.h"
#include "support/RecordingProgress.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

using namespace km;
using km::test::registeredSheet;
using km::test::ScriptedMessages;
using km::test::styleRow;
using km::test::TempRoot;

namespace {

// Drives ExamStyleEditor as a dialog would, but with scripted message boxes, ids that are counted
// up and tables in a temporary folder. Each test calls editor() before newMaster() and addChild(),
// since both work on the editor it builds. These two take a proposed row, fill it in and save it;
// the tests then check the result in the tree through findNode() and in the stored rows through
// the library. Exam ids are kept across saves and the nodes looked up again, so no older reference
// is used afterwards.
class ExamStyleEditorTest : public ::testing::Test {
protected:
    ExamStyleEditorTest()
        : sheet(registeredSheet("TEST", test::sheetWithPapers({test::paperSpec(1, 5, 60), test::paperSpec(1, 5, 40)})))
    {
    }

    // Builds the editor here and not in the constructor, so that a test can first replace the
    // sheet or switch validation off. A second call would replace the editor and its tree.
    ExamStyleEditor& editor(bool noValidation = false)
    {
        // Ids count up from 101, passing over those the callback reports as taken, so a run gives
        // the same ids every time.
        m_editor.emplace(library, messages, &form, noValidation, [this](const auto& taken) {
            while (taken(++m_nextId)) {
            }
            return m_nextId;
        });
        m_editor->load({&sheet}, progress);
        return *m_editor;
    }

    // A master exam typed by the operator and saved (with its papers).
    const TExamInfo& newMaster(const std::string& name, std::int32_t responses)
    {
        ExamStyleEdit edit = m_editor->beginNewMaster(0);
        edit.Row.ExamName = name;
        edit.Row.SubHeading = name;
        edit.Row.QtyResps = responses;
        // EXPECT stands here because ASSERT needs a function that returns void. The id for the
        // lookup is read from the edit after the save.
        EXPECT_TRUE(m_editor->save(edit, false, false, false).Saved);
        return *m_editor->findNode(0, edit.Row.ExamId);
    }

    // Keeps the proposed child row except for its name and range. The tests add a non-contiguous
    // sub-test with 0 for both numbers, since its questions come later from the question choice.
    ExamStyleSaveResult addChild(const TExamInfo& parent, const std::string& name, std::int32_t first, std::int32_t count,
                                 bool nonContiguous = false)
    {
        ExamStyleEdit edit = m_editor->beginNewChild(0, parent);
        edit.Row.ExamName = name;
        edit.Row.FirstResp = first;
        edit.Row.QtyResps = count;
        return m_editor->save(edit, nonContiguous, false, false);
    }

    TempRoot root;
    TSheetsRegistered sheet;
    ExamStyleLibrary library{root.path()};
    ScriptedMessages messages;
    NamedHelpOwner form{"TfrmSelectExamStyle"};
    test::RecordingProgress progress;

private:
    // Declared after the library, messages and form it is given, so it is destroyed before them.
    // Empty until editor() runs.
    std::optional<ExamStyleEditor> m_editor;
    std::int32_t m_nextId = 100;
};

} // namespace

TEST_F(ExamStyleEditorTest, ANewMasterExamGetsOneChildPerPaperItCovers)
{
    // Responses are dealt out to the papers of 60 and 40 in order: for 70, paper 1 takes 1 to 60
    // and paper 2 the remaining 10 from 61. With 50, paper 1 is cut to 50 and paper 2 gets no
    // child. A questions value of 0 leaves the master's count unchecked.
    const struct { std::int32_t responses; std::vector<std::array<int, 4>> papers; int questions; } cases[] = {
        // first response, responses, first question, questions of each paper
        {100, {{1, 60, 1, 60}, {61, 40, 61, 40}}, 100},
        {70, {{1, 60, 1, 60}, {61, 10, 61, 10}}, 70},
        {61, {{1, 60, 1, 60}, {61, 1, 61, 1}}, 61},   // one position into paper 2 still makes paper 2
        {50, {{1, 50, 1, 50}}, 0},
    };
    auto& e = editor();
    EXPECT_EQ(e.beginNewMaster(0).Row.QtyResps, 100) << "the sheet's responses are proposed";
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.responses);
        const std::string name = "Exam " + std::to_string(++n);
        const TExamInfo& master = newMaster(name, c.responses);
        ASSERT_EQ(master.Children.size(), c.papers.size());
        for (std::size_t i = 0; i < c.papers.size(); ++i) {
            const TExamInfo& paper = master.Children[i];
            EXPECT_EQ(paper.ExamName, name + " - Paper " + std::to_string(i + 1));
            EXPECT_EQ(paper.ColumnHeading, name + " - Paper " + std::to_string(i + 1));
            EXPECT_EQ(paper.PaperNo, static_cast<int>(i + 1));
            EXPECT_EQ(paper.FirstResponse, c.papers[i][0]);
            EXPECT_EQ(paper.ResponseCount, c.papers[i][1]);
            EXPECT_EQ(paper.FirstQuestion, c.papers[i][2]);
            EXPECT_EQ(paper.QuestionCount, c.papers[i][3]);
        }
        if (c.questions != 0) {
            EXPECT_EQ(master.QuestionCount, c.questions) << "the master counts its papers' questions";
        }
    }
}

TEST_F(ExamStyleEditorTest, ASheetWithSubTestPartsGivesANewMasterOneChildPerPart)
{
    // Has to be in place before editor() loads the sheet. Verbal has 20 responses of one part
    // each, so Maths starts at response 21 and question 21; its 30 responses in three parts make
    // 30 / 3 = 10 questions.
    sheet = registeredSheet("TEST", test::sheetWithSubTests({{"Verbal", 20, 1, 5, 20}, {"Maths", 10, 0, 3, 30}}));
    auto& e = editor();
    const TExamInfo& master = newMaster("Aptitude", 50);
    ASSERT_EQ(master.Children.size(), 2u);
    EXPECT_EQ(master.Children[0].ExamName, "Aptitude - Verbal");
    EXPECT_EQ(master.Children[1].FirstResponse, 21);
    EXPECT_EQ(master.Children[1].ResponseCount, 30);
    EXPECT_EQ(master.Children[1].QuestionCount, 10) << "three parts to a question";
    EXPECT_EQ(master.Children[1].FirstQuestion, 21);
    (void)e;
}

TEST_F(ExamStyleEditorTest, ANewSubTestStartsAfterTheChildrenAlreadyThere)
{
    auto& e = editor();
    const std::int32_t paperId = newMaster("Biology", 100).Children[0].ExamId;
    ASSERT_TRUE(addChild(*e.findNode(0, paperId), "Cells", 1, 20).Saved);
    const TExamInfo& paperAgain = *e.findNode(0, paperId);
    // Cells covers 1 to 20 of the paper's 60 responses, so the proposal starts at 21 and offers
    // the 40 that are left.
    const ExamStyleEdit next = e.beginNewChild(0, paperAgain);
    EXPECT_EQ(next.Row.FirstResp, 21);
    EXPECT_EQ(next.Row.QtyResps, 40);
    EXPECT_EQ(next.Row.Parent, paperAgain.ExamId);
}

TEST_F(ExamStyleEditorTest, RefusesRangesThatBreakTheRulesWithTheirMessages)
{
    // The cases run against Cells, which holds 10 to 30 of paper 1. The overlap asks for 25 to 40
    // and so shares 25 to 30; too many ends at 55 + 16 - 1 = 70, past 60. The mixed case has 0 for
    // both numbers, yet gets the message on mixing and not the one on a low first response.
    const struct { const char* what; std::int32_t first; std::int32_t count; bool nonContiguous; MessageType type;
                   const char* message; ExamStyleFocus focus; } cases[] = {
        {"overlap", 25, 16, false, MessageType::Error, "Ranges cannot overlap.", ExamStyleFocus::FirstResponse},
        {"mixed", 0, 0, true, MessageType::Error, "Non-contiguous responses cannot be mixed with ranges", ExamStyleFocus::None},
        {"too many", 55, 16, false, MessageType::Error,
         "There are too many responses. (max. 60)\r\n\r\nPlease correct and retry.", ExamStyleFocus::ResponseCount},
        {"too low", 0, 5, false, MessageType::Error, "The first response number is too low.\r\n\r\nPlease correct and retry.",
         ExamStyleFocus::FirstResponse},
        {"no responses", 40, 0, false, MessageType::Error,
         "The number of responses is too low.\r\n\r\nPlease correct and retry.", ExamStyleFocus::ResponseCount},
    };
    auto& e = editor();
    const std::int32_t paperId = newMaster("Biology", 100).Children[0].ExamId;
    ASSERT_TRUE(addChild(*e.findNode(0, paperId), "Cells", 10, 21).Saved);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messages.expect(c.type, c.message);
        const auto result = addChild(*e.findNode(0, paperId), "New", c.first, c.count, c.nonContiguous);
        EXPECT_FALSE(result.Saved);
        EXPECT_EQ(result.Focus, c.focus);
        EXPECT_EQ(e.findNode(0, paperId)->Children.size(), 1u) << "nothing stored";
    }
    messages.expect(MessageType::Warning, "Please specify a name");
    // The range 40 to 44 is free and inside the paper, so the empty name alone is refused.
    EXPECT_EQ(addChild(*e.findNode(0, paperId), "", 40, 5).Focus, ExamStyleFocus::Name);
    EXPECT_EQ(messages.shown().back().help, GetClassHelpContext("TfrmSelectExamStyle"));
}

TEST_F(ExamStyleEditorTest, TheNoValidationSwitchLetsRangesGoUncheckedButNotAMissingName)
{
    auto& e = editor(true);
    const std::int32_t paperId = newMaster("Biology", 100).Children[0].ExamId;
    ASSERT_TRUE(addChild(*e.findNode(0, paperId), "Cells", 10, 21).Saved);
    // 25 to 40 overlaps Cells, and 55 to 70 below leaves the paper; both are stored with
    // validation off.
    EXPECT_TRUE(addChild(*e.findNode(0, paperId), "Overlap", 25, 16).Saved);
    EXPECT_TRUE(addChild(*e.findNode(0, paperId), "Past the end", 55, 16).Saved);
    messages.expect(MessageType::Warning, "Please specify a name");
    EXPECT_FALSE(addChild(*e.findNode(0, paperId), "", 1, 1).Saved);
}

TEST_F(ExamStyleEditorTest, RefusesToShrinkAPaperBelowOneOfItsSubTests)
{
    auto& e = editor();
    const std::int32_t paperId = newMaster("Biology", 100).Children[0].ExamId;
    ASSERT_TRUE(addChild(*e.findNode(0, paperId), "Cells", 1, 20).Saved);
    ASSERT_TRUE(addChild(*e.findNode(0, paperId), "Genes", 21, 30).Saved);
    ExamStyleEdit edit = e.beginEdit(0, *e.findNode(0, paperId));
    // Cells ends at 20, but Genes runs from 21 to 50, so 40 cuts into Genes and the message names
    // it. 50 is the smallest size that still holds both, and the second save uses it.
    edit.Row.QtyResps = 40;
    messages.expect(MessageType::Error, "Sub exam 'Genes'\r\nhas too many responses.\r\n\r\nPlease correct and retry.");
    EXPECT_FALSE(e.save(edit, false, false, false).Saved);
    EXPECT_EQ(library.findRow(paperId)->QtyResps, 60);
    edit.Row.QtyResps = 50;
    EXPECT_TRUE(e.save(edit, false, false, false).Saved);
    EXPECT_EQ(e.findNode(0, paperId)->ResponseCount, 50);
}

TEST_F(ExamStyleEditorTest, ShowsWhyTheTableRefusedARowAndKeepsTheEdit)
{
    auto& e = editor();
    ExamStyleEdit edit = e.beginNewMaster(0);
    // One character more than the 40 that EXAMNAME holds, so the table itself refuses the row.
    edit.Row.ExamName = std::string(41, 'x');
    // Only the opening of the text is scripted, and its end is checked below; the table's own
    // reason in between is left open.
    messages.expect(MessageType::Error, "Saving the record failed because \r\n\r\n");
    EXPECT_FALSE(e.save(edit, false, false, false).Saved);
    EXPECT_TRUE(edit.Adding);
    EXPECT_TRUE(messages.shown().back().text.ends_with(".\r\n\r\nPlease correct this error and retry."));
    EXPECT_TRUE(library.childRows(0).empty());
}

TEST_F(ExamStyleEditorTest, StoresThePercentStyleAndTheWeightedRange)
{
    auto& e = editor();
    ExamStyleEdit edit = e.beginNewMaster(0);
    edit.Row.ExamName = "Mean";
    edit.Row.WLScore = 10;
    edit.Row.WScore = 90;
    ASSERT_TRUE(e.save(edit, false, false, true).Saved);
    EXPECT_EQ(library.findRow(edit.Row.ExamId)->PcStyle, 2);
    EXPECT_EQ(e.findNode(0, edit.Row.ExamId)->PercentStyle, 2);
    // The row keeps 90 but the node shows 0, because a tree loaded from the tables gives a
    // percent-style master no weighted range either.
    EXPECT_EQ(e.findNode(0, edit.Row.ExamId)->WeightedHigh, 0) << "read as the next opening reads it";
    EXPECT_EQ(library.findRow(edit.Row.ExamId)->WScore, 90);
}

TEST_F(ExamStyleEditorTest, DeletesANodeWithEverythingBelowItOnlyWhenConfirmed)
{
    auto& e = editor();
    const std::int32_t masterId = newMaster("Biology", 100).ExamId;
    const std::int32_t paperId = e.findNode(0, masterId)->Children[0].ExamId;
    ASSERT_TRUE(addChild(*e.findNode(0, paperId), "Cells", 1, 20).Saved);
    EXPECT_FALSE(ExamStyleEditor::canDelete(*e.findNode(0, paperId), false)) << "papers only with Shift";
    EXPECT_TRUE(ExamStyleEditor::canDelete(*e.findNode(0, paperId), true));

    // The answer is scripted along with the text: No must leave both papers stored, while Yes
    // takes away the master, its papers and the sub-test.
    messages.expect(MessageType::Confirmation, "Are you sure you wish to delete the exam\r\nBiology", mrNo);
    EXPECT_FALSE(e.remove(0, masterId));
    EXPECT_EQ(library.childRows(masterId).size(), 2u);
    messages.expect(MessageType::Confirmation, "Are you sure you wish to delete the exam\r\nBiology", mrYes);
    EXPECT_TRUE(e.remove(0, masterId));
    EXPECT_TRUE(e.sheets()[0].Masters.empty());
    EXPECT_FALSE(library.hasExamId(paperId));
    EXPECT_TRUE(library.childRows(0).empty());
}

TEST_F(ExamStyleEditorTest, TheQuestionChoiceStoresEachSubTestsQuestions)
{
    auto& e = editor();
    const std::int32_t paperId = newMaster("Biology", 100).Children[1].ExamId;   // 61..100, questions 61..100
    ASSERT_TRUE(addChild(*e.findNode(0, paperId), "Odd", 0, 0, true).Saved);
    ASSERT_TRUE(addChild(*e.findNode(0, paperId), "Even", 0, 0, true).Saved);
    const std::int32_t oddId = e.findNode(0, paperId)->Children[0].ExamId;

    auto choice = e.beginQuestionChoice(0, oddId);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->Title, "Biology");
    // Column c stands for question 61 + c, so 40 columns reach question 100. The rows are the
    // paper's sub-tests in the order they were added.
    EXPECT_EQ(choice->Base, 61);
    EXPECT_EQ(choice->Columns, 40);
    ASSERT_EQ(choice->RowNames, (std::vector<std::string>{"Odd", "Even"}));
    // Columns 0, 2, 4 and so on go to row 0 (61, 63, up to 99) and the others to row 1 (62 up to
    // 100), 20 questions each.
    for (int c = 0; c < 40; ++c)
        choice->Cells[static_cast<std::size_t>(c % 2)][static_cast<std::size_t>(c)] = true;
    // Puts question 61 into Even as well. A shared question is stored all the same and only
    // reported, through MoreThanOne.
    choice->Cells[1][0] = true;
    ASSERT_TRUE(e.applyQuestionChoice(0, *choice));

    const TExamInfo& odd = *e.findNode(0, oddId);
    EXPECT_TRUE(odd.isSelected(61));
    EXPECT_FALSE(odd.isSelected(62));
    EXPECT_EQ(odd.ResponseCount, 20);
    // A sub-test with chosen questions has no first response, shown as -1, and its count is the
    // number chosen.
    EXPECT_EQ(odd.FirstResponse, -1);
    EXPECT_EQ(library.findRow(oddId)->Questions, QuestionsColumnText(odd.Selection, 61));
    const auto again = e.beginQuestionChoice(0, oddId);
    EXPECT_TRUE(again->MoreThanOne) << "question 61 is in both";

    auto none = *again;
    // An empty row brings a warning, but the choice is still accepted.
    none.Cells[1].assign(none.Cells[1].size(), false);
    messages.expect(MessageType::Warning, "No Questions have been chosen for Even");
    EXPECT_TRUE(e.applyQuestionChoice(0, none));
}

TEST_F(ExamStyleEditorTest, TheQuestionChoiceRefusesQuestionsTheColumnCannotHold)
{
    sheet = registeredSheet("TEST", test::sheetWithPapers({test::paperSpec(1, 5, 1200)}));
    auto& e = editor();
    const std::int32_t masterId = newMaster("Long", 1200).ExamId;
    ASSERT_TRUE(addChild(*e.findNode(0, masterId), "Late", 0, 0, true).Saved);
    // Takes the master's first child to be Late: the test relies on a one-paper sheet giving the
    // master no paper child.
    const std::int32_t subId = e.findNode(0, masterId)->Children[0].ExamId;
    auto choice = e.beginQuestionChoice(0, subId);
    ASSERT_TRUE(choice);
    ASSERT_EQ(choice->Columns, 1200);
    // The column holds 250 characters of four questions each, so from base 1 it reaches question
    // 1000. Cell 1000 is question 1001, the first that does not fit.
    choice->Cells[0][1000] = true;
    messages.expect(MessageType::Error, "Question 1001 cannot be chosen for Late");
    EXPECT_FALSE(e.applyQuestionChoice(0, *choice));
    EXPECT_EQ(library.findRow(subId)->Questions, "") << "nothing stored";
}

TEST_F(ExamStyleEditorTest, TheQuestionChoiceNeedsSubTests)
{
    auto& e = editor();
    const std::int32_t masterId = newMaster("Biology", 100).ExamId;
    const std::int32_t paperId = e.findNode(0, masterId)->Children[0].ExamId;
    messages.expect(MessageType::Information, "No sub-tests defined.");
    EXPECT_FALSE(e.beginQuestionChoice(0, paperId));
}
