// An answer key entered through the editor's model scores candidates as
// the calculation expects: five candidates checked by hand.
#include "fixtures/ExamFixtures.h"
#include "model/exam/ExamTree.h"
#include "model/scores/CandReportList.h"
#include "model/scores/ExamScores.h"
#include "model/scoring/AnswerKeyEditor.h"
#include "model/scoring/CandidateInfo.h"
#include "model/scoring/ScoringList.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

namespace km {
namespace {

TEST(AnswerKeyScores, KeyEnteredInTheEditorScoresFiveCandidates)
{
    // Paper 1: five single-answer questions of five options; paper 2: two
    // true/false questions of two parts. Negative scoring gives -0.25 for a
    // wrong option and -1 for a wrong part.
    auto sheet = test::sheetWithPapers({test::paperSpec(1, 5, 5), test::paperSpec(0, 2, 4)});
    auto root = test::ExamTreeBuilder("Master", 1, 9).paper("Paper 1", 1, 1, 5).paper("Paper 2", 2, 6, 4, 2).build();
    PrepareExamTree(*root, &sheet, root->ResponseCount);
    ScoringList list;
    test::TempRoot temp;
    test::ScriptedMessages messages;

    AnswerKeyContext context;
    context.DataFile = temp / "EXAM1.DBF";
    context.Exam = root.get();
    context.Sheet = &sheet;
    context.Scoring = &list;
    context.Settings.NegativeScoring = true;
    context.Messages = &messages;
    AnswerKeyEditorModel editor(context);
    editor.FirstLoad();
    ASSERT_EQ(editor.rowCount(), 5);
    for (int q = 1; q <= 5; ++q) {
        editor.setCell(q, q, "1"); // A, B, C, D, E
        editor.fillToColumn(q, 5);
    }
    editor.SwitchPaper(1);
    ASSERT_EQ(editor.rowCount(), 2);
    editor.setCell(1, 1, "T");
    editor.setCell(1, 2, "F");
    editor.setCell(2, 1, "F");
    editor.setCell(2, 2, "T");
    ASSERT_TRUE(editor.Accept(false));
    ASSERT_EQ(list.questionCount(), 7u);

    MemoryCandidateRows rows;
    const std::vector<std::pair<std::string, std::string>> answers = {
        {"1", "ABCDETFFT"}, // all right: 5 + 4
        {"2", "AAAAATTTT"}, // 1 - 4 x 0.25, then 1 - 1 - 1 + 1
        {"3", "A    T   "}, // blanks score the don't-know 0
        {"4", "EBCBATF  "}, // 2 - 3 x 0.25, then 2
        {"5", "ABCD TFFT"}, // 4 + 0, then 4
    };
    for (const auto& [number, responses] : answers) {
        CandidateRow row;
        row.CandNo = number;
        row.Responses = responses;
        rows.rows().push_back(row);
    }
    auto layout = test::paperLayout(*root, sheet);
    ReportContext report;
    report.Scoring = &list;
    report.Table = &rows;
    report.SheetDef = &sheet;
    report.Root = root.get();
    report.Exam = root.get();
    report.Papers = &layout;
    TCandReportList candidates;
    ExamScoreArgs args(*root, *root, sheet);
    args.CandidateChoice = kChoiceAll;
    CalculateExamScores(report, candidates, args);

    const std::map<std::string, std::array<float, 3>> expected = {
        {"1", {9, 5, 4}}, {"2", {0, 0, 0}}, {"3", {2, 1, 1}}, {"4", {3.25f, 1.25f, 2}}, {"5", {8, 4, 4}}};
    ASSERT_EQ(candidates.Count(), 5u);
    for (std::size_t i = 0; i < candidates.Count(); ++i) {
        const auto& candidate = candidates[i];
        const auto& want = expected.at(candidate.CandNo.str());
        EXPECT_FLOAT_EQ(candidate.score(1).Raw, want[0]) << candidate.CandNo;
        EXPECT_FLOAT_EQ(candidate.score(2).Raw, want[1]) << candidate.CandNo;
        EXPECT_FLOAT_EQ(candidate.score(3).Raw, want[2]) << candidate.CandNo;
    }
}

} // namespace
} // namespace km
