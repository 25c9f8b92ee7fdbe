// The exam score calculation over a candidate table held in memory: the
// candidate choices, statistics, weighted and standard scores, grades,
// sub-test selections, groups, percentage masters, progress and cancel.
// Every scene runs through the fast calculation and the plain reference.
#include "model/scores/ExamScores.h"

#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "model/scores/CandReportList.h"
#include "model/scoring/CandidateInfo.h"
#include "model/exam/ExamInfo.h"
#include "support/scores/ExamScoresReference.h"
#include "support/scores/RowsOver.h"
#include "model/scores/ExamScoresPlan.h"
#include "model/scores/ExamScoresSteps.h"
#include "model/exam/ExamTree.h"
#include "model/exam/PaperInfo.h"
#include "model/exam/ResponseCodes.h"
#include "support/RecordingProgress.h"
#include "foundation/services/ParallelRuns.h"
#include "foundation/text/ItemArena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <stdexcept>
#include <string>

namespace km {
namespace {

using Calculate = std::function<void(ReportContext&, TCandReportList&, ExamScoreArgs&)>;

struct Way {
    const char* name;
    Calculate calculate;
};

const Way kWays[] = {{"fast", CalculateExamScores}, {"reference", CalculateExamScoresReference}};

// A response file in memory: single-answer questions keyed "A" (1 point,
// the other four options 0) over papers of the sizes given, a master exam
// over all of them, and the candidate rows.
struct Scene {
    explicit Scene(std::vector<int> paperSizes = {30}, bool paperNodes = false)
    {
        std::vector<TPaperSpec> specs;
        int total = 0;
        for (const int size : paperSizes) {
            specs.push_back(test::paperSpec(1, 5, size));
            total += size;
        }
        sheet = test::sheetWithPapers(specs);
        test::ScoringListBuilder builder(sheet.Info);
        for (int q = 0; q < total; ++q)
            builder.single({1, 0, 0, 0, 0});
        list = builder.build();
        test::ExamTreeBuilder tree("Master", 1, total);
        if (paperNodes) {
            int first = 1;
            for (std::size_t p = 0; p < paperSizes.size(); ++p) {
                tree.paper("Paper " + std::to_string(p + 1), static_cast<std::int16_t>(p + 1), first, paperSizes[p]);
                first += paperSizes[p];
            }
        }
        root = tree.build();
    }

    // A row answering `right` questions "A" and the rest "B" (of `length`
    // positions when given, else of the whole exam).
    CandidateRow& add(std::string candNo, int right, int length = -1)
    {
        const int positions = length < 0 ? root->ResponseCount : length;
        CandidateRow row;
        row.CandNo = std::move(candNo);
        row.Responses = std::string(static_cast<std::size_t>(std::min(right, positions)), 'A')
                        + std::string(static_cast<std::size_t>(std::max(positions - right, 0)), 'B');
        rows.rows().push_back(row);
        return rows.rows().back();
    }

    TExamStatistics run(const Way& way, std::uint8_t choice = kChoiceAll, bool populationSD = false,
                        const std::string& group = {}, TExamInfo* exam = nullptr)
    {
        if (layout.PaperCount == 0)
            layout = test::paperLayout(*root, sheet);
        context.Scoring = &list;
        context.Table = &rows;
        context.SheetDef = &sheet;
        context.Root = root.get();
        context.Exam = exam ? exam : root.get();
        context.Papers = &layout;
        context.progress = &progress;
        candidates.Clear();
        ExamScoreArgs args(*root, *context.Exam, sheet);
        args.CandidateChoice = choice;
        args.PopulationSD = populationSD;
        args.GroupValue = group;
        args.GroupField = groupField;
        way.calculate(context, candidates, args);
        groupField = args.GroupField;
        return args.Stats;
    }

    // A calculation of every candidate over `table` in place of the scene's
    // rows, into an empty list, that must fail.
    void runFailing(CandidateRowSource& table)
    {
        context.Table = &table;
        candidates.Clear();
        ExamScoreArgs args(*root, *root, sheet);
        args.CandidateChoice = kChoiceAll;
        EXPECT_THROW(CalculateExamScores(context, candidates, args), std::runtime_error);
    }

    const TCandidateInfo& candidate(const std::string& candNo) const
    {
        for (std::size_t i = 0; i < candidates.Count(); ++i)
            if (candidates[i].CandNo == candNo)
                return candidates[i];
        throw std::runtime_error("no candidate " + candNo);
    }

    TSheetDef sheet;
    ScoringList list;
    std::unique_ptr<TExamInfo> root;
    TPaperInfo layout;
    MemoryCandidateRows rows;
    test::RecordingProgress progress;
    ReportContext context;
    TCandReportList candidates;
    int groupField = -1;
};

void setGrades(TExamInfo& exam, std::uint8_t selector, std::vector<std::pair<std::string, std::string>> rows)
{
    exam.GradeScheme.SchemeId = 1;
    exam.GradeScheme.Selector = selector;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        exam.GradeScheme.Grades[i] = rows[i].first;
        exam.GradeScheme.Values[i] = rows[i].second;
    }
}

TEST(CalculateExamScores, GivesMeanVarianceAndStandardScoresOfTheTakenCandidates)
{
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        for (const bool population : {false, true}) {
            Scene s;
            s.add("1", 10);
            s.add("2", 20);
            s.add("3", 30);
            const auto stats = s.run(way, kChoiceAll, population);
            EXPECT_FLOAT_EQ(stats.MeanRaw, 20);
            EXPECT_NEAR(stats.VarianceRaw, population ? 66.6667f : 100.0f, 1e-3);
            EXPECT_NEAR(stats.SDRaw, population ? 8.16497f : 10.0f, 1e-4);
            EXPECT_FLOAT_EQ(stats.MeanCorrect, 20);
            if (!population) {
                EXPECT_FLOAT_EQ(s.candidate("3").score(1).Standard, 1.0f);
            }
            EXPECT_EQ(s.root->ScoreIndex, 1);
            EXPECT_EQ(s.root->CandidatesScored, 3);
            EXPECT_FLOAT_EQ(s.root->MeanScore, 20);
            EXPECT_EQ(s.candidate("2").score(1).Correct, 20);
            EXPECT_EQ(s.candidate("2").score(1).Wrong, 10);
        }

        Scene one;
        one.add("1", 12);
        const auto stats = one.run(way);
        EXPECT_FLOAT_EQ(stats.MeanRaw, 12);
        EXPECT_EQ(stats.SDRaw, 0);
        EXPECT_EQ(one.candidate("1").score(1).Standard, 0);
    }
}

TEST(CalculateExamScores, ScalesWeightedScoresBetweenTheRangeEnds)
{
    struct Case {
        float raw, minimum, maximum;
        bool allowNegative;
        std::optional<float> weighted;
    };
    const Case cases[] = {
        {15, -10, 40, false, 50.0f},
        {15, -10, 40, true, 37.5f},
        {-4, -10, 40, true, -10.0f},
        {3, 3, 3.0005f, false, std::nullopt},   // no spread to scale by
        {-2, -5, 0, true, std::nullopt},        // the scale from 0 has no length
    };
    TExamInfo exam;
    exam.WeightedLow = 0;
    exam.WeightedHigh = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.raw << " in " << c.minimum << ".." << c.maximum);
        const auto w = examscores::weightedScore(c.raw, {c.maximum, c.minimum}, exam, c.allowNegative);
        ASSERT_EQ(w.has_value(), c.weighted.has_value());
        if (w) {
            EXPECT_FLOAT_EQ(*w, *c.weighted);
        }
    }
}

TEST(CalculateExamScores, ChoosesRowsAndGradesAbsentAndBlankCandidates)
{
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        const struct {
            std::uint8_t choice;
            std::vector<std::string> numbers;
        } choices[] = {{kChoiceSelectedAttended, {"sel"}},
                       {kChoiceAttended, {"sel", "unsel", "blank"}},
                       {kChoiceSelected, {"sel", "absent"}},
                       {kChoiceAll, {"sel", "absent", "unsel", "blank"}}};
        for (const auto& c : choices) {
            SCOPED_TRACE(int(c.choice));
            Scene s;
            s.root->WeightedHigh = 100;
            setGrades(*s.root, kGradeRawScore, {{"High", "20"}, {"Low", "-1"}});
            s.add("sel", 25);
            s.add("absent", 0).Scanned = 1;
            s.add("unsel", 5).Selected = false;
            auto& blank = s.add("blank", 0);
            blank.Responses = std::string(30, ' ');
            blank.Selected = false;
            s.run(way, c.choice);
            ASSERT_EQ(s.candidates.Count(), c.numbers.size());
            for (std::size_t i = 0; i < c.numbers.size(); ++i)
                EXPECT_EQ(s.candidates[i].CandNo, c.numbers[i]);
            EXPECT_EQ(s.candidate(c.numbers[0]).score(1).Grade, "High");
            if (c.choice == kChoiceAll) {
                EXPECT_EQ(s.candidate("absent").score(1).Grade, "Absent");
                EXPECT_TRUE(s.candidate("absent").ResponseCodes.empty());
                const auto& e = s.candidate("blank").score(1);
                EXPECT_FALSE(e.Taken);
                EXPECT_EQ(e.Weighted, 0);
                EXPECT_EQ(e.Grade, "Low"); // graded from its raw score all the same
                EXPECT_EQ(s.root->CandidatesScored, 2);
            }
        }
    }
}

// Root over three sub-tests A (1-10), B (11-20) and C (21-30) on a sheet
// where candidates choose sub-tests.
void makeSelectionScene(Scene& s)
{
    s.sheet.Selections = true;
    s.root->Children.add(test::examNode("A", 1, 10));
    s.root->Children.add(test::examNode("B", 11, 10));
    s.root->Children.add(test::examNode("C", 21, 10));
    s.sheet.Info.Lookups.push_back({});
    s.sheet.Info.Lookups.back().Selection = true;
}

TEST(CalculateExamScores, ScoresOnlyTheChosenSubTests)
{
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        Scene s;
        makeSelectionScene(s);
        setGrades(s.root->Children[1], kGradeRawScore, {{"Any", "-1"}});
        s.add("101", 30).User[0] = "101";
        // A trailing blank does not shorten the text in one pass and not in
        // the other: B lies beyond the text and counts in both.
        s.add("1 ", 30).User[0] = "1 ";
        s.run(way);

        const auto& chosen = s.candidate("101");
        EXPECT_FLOAT_EQ(chosen.score(1).Raw, 30);
        EXPECT_FLOAT_EQ(chosen.score(1).Maximum, 20); // A and C only
        EXPECT_FLOAT_EQ(chosen.score(2).Raw, 10);
        EXPECT_FLOAT_EQ(chosen.score(4).Raw, 10);
        const auto& b = chosen.score(3);
        EXPECT_EQ(b.Raw, 0);
        EXPECT_FALSE(b.Taken);
        EXPECT_EQ(b.Grade, "");

        const auto& trailing = s.candidate("1 ").score(3);
        EXPECT_FLOAT_EQ(trailing.Raw, 10);
        EXPECT_TRUE(trailing.Taken);
        EXPECT_EQ(trailing.Grade, "Any");
    }
}

TEST(CalculateExamScores, NumericSelectionsThatCannotBeHeldChooseNothing)
{
    const struct {
        int selectionLength;
        const char* value;
        const char* selection;
    } cases[] = {{10, "2", "010"}, {10, "4", ""}, {10, "x", ""}, {0, "2", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selectionLength << " " << c.value);
        Scene s;
        makeSelectionScene(s);
        s.sheet.NumericSelections = true;
        s.sheet.SelectionLength = c.selectionLength;
        s.add("1", 30).User[0] = c.value;
        s.run(kWays[0]);
        EXPECT_EQ(s.candidate("1").SubTestSelection, c.selection);
        // A is the first sub-test: chosen when nothing is chosen, or by "1".
        EXPECT_EQ(s.candidate("1").score(2).Taken, c.selection[0] == '\0' || c.selection[0] == '1');
    }
}

TEST(CalculateExamScores, PercentageMasterCombinesItsPapersAndGradesTheCombination)
{
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        Scene s({10, 10}, true);
        s.root->PercentStyle = 2;
        setGrades(*s.root, kGradeWeightedScore, {{"Pass", "65"}, {"Fail", "-1"}});
        for (auto& paper : s.root->Children)
            paper.WeightedHigh = 100;
        s.add("1", 0).Responses = "AAAAAABBBB" "AAAAAAAABB";
        s.run(way);
        const auto& c = s.candidate("1");
        EXPECT_FLOAT_EQ(c.score(2).Weighted, 60);
        EXPECT_FLOAT_EQ(c.score(3).Weighted, 80);
        EXPECT_FLOAT_EQ(c.score(1).Weighted, 70);
        EXPECT_EQ(c.score(1).Grade, "Pass");
    }
}

TEST(CalculateExamScores, GroupKeepsItsOwnCandidatesAndTellsEachSharedNumberApart)
{
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        Scene s({10, 10}, true);
        s.sheet.Info.Lookups.push_back({});
        s.sheet.Info.Lookups.back().Sortable = true;
        s.add("7", 20).User[0] = "Class 2";
        s.add("8", 20).User[0] = "Class 1";
        auto& twin = s.add("7", 0);
        twin.User[0] = "Class 2";
        twin.Responses = std::string(10, 'A') + std::string(10, 'B');
        s.run(way, kChoiceAll, false, "Class 2");

        EXPECT_EQ(s.groupField, 1);
        ASSERT_EQ(s.candidates.Count(), 2u);
        EXPECT_FLOAT_EQ(s.candidates[0].score(3).Raw, 10);
        EXPECT_EQ(s.candidates[1].score(3).Raw, 0);
        EXPECT_FLOAT_EQ(s.candidates[1].score(2).Raw, 10);
        EXPECT_EQ(s.root->Children[1].CandidatesScored, 2);
    }
}

TEST(CalculateExamScores, ReadsVersionsFromLookupFieldsAndPadsShortResponses)
{
    Scene s({10, 10}, true);
    s.sheet.Info.Lookups.resize(2);
    s.sheet.Info.Lookups[0].VersionPaper = 2;
    s.sheet.Info.Lookups[1].VersionPaper = 1;
    auto& row = s.add("1", 10, 10);
    row.User[0] = "3";
    row.User[1] = "B";
    s.run(kWays[0]);
    const auto& c = s.candidate("1");
    EXPECT_EQ(c.Versions[1], 3);
    EXPECT_EQ(c.Versions[0], 0);
    EXPECT_EQ(c.Versions[2], -1);
    // The second paper's positions were never stored: they read as
    // unanswered.
    EXPECT_EQ(c.ResponseCodes, std::string(10, 'A') + std::string(10, ' '));
    EXPECT_EQ(c.score(3).NotAnswered, 10);
    EXPECT_EQ(c.score(3).Raw, 0);
}

TEST(CalculateExamScores, VersionFieldsReadAsWholeNumbers)
{
    const struct {
        const char* text;
        std::int32_t version;
    } cases[] = {{"2", 2},   {"007", 7}, {" 3\t", 3}, {"+4", 4},  {"-1", -1},
                 {"", 0},    {"x", 0},   {"3x", 0},    {"3 4", 0}, {"123456789", 123456789},
                 {"2147483647", 2147483647}, {"2147483648", 0}, {"99999999999", 0}};
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        Scene s({10, 10}, true);
        s.sheet.Info.Lookups.resize(1);
        s.sheet.Info.Lookups[0].VersionPaper = 2;
        for (std::size_t i = 0; i < std::size(cases); ++i)
            s.add(std::to_string(i), 10).User[0] = cases[i].text;
        s.run(way);
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(s.candidate(std::to_string(i)).Versions[1], cases[i].version) << '"' << cases[i].text << '"';
    }
}

// Rows that can only be walked, their records made as the walk reads them.
class OnlyWalkedRows final : public test::RowsOver {
public:
    using RowsOver::RowsOver;
};

// The one pass readies the version slots the attended candidates use, the
// same whether their rows are held or only walked: of two fields giving
// one paper's version the last counts, a paper no field gives keeps a
// blank record's version, and an absent candidate adds no slot.
TEST(CalculateExamScores, HeldRowsReadyTheSlotsTheirCandidatesUse)
{
    for (const unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        const WorkerCountScope scope(workers);
        Scene s({10, 10}, true);
        s.list.header().LastVersionSlot = 4;
        s.sheet.Info.Lookups.resize(2);
        s.sheet.Info.Lookups[0].VersionPaper = 1;
        s.sheet.Info.Lookups[1].VersionPaper = 1;
        for (int i = 0; i < 600; ++i) {
            auto& row = s.add(std::to_string(i), i % 11);
            row.User[0] = "4";
            row.User[1] = i % 3 == 0 ? "3" : "1";
        }
        auto& absent = s.add("absent", 0);
        absent.Scanned = static_cast<std::int32_t>(ScannedState::Registered);
        absent.User[1] = "5";
        s.run(kWays[0]);
        const auto held = s.context.run->plan->builtStepsDigest();
        EXPECT_EQ(s.candidate("3").Versions[0], 3);
        EXPECT_EQ(s.candidate("absent").Versions[0], 5);

        OnlyWalkedRows walked(s.rows);
        s.context.Table = &walked;
        s.candidates.Clear();
        ExamScoreArgs args(*s.root, *s.root, s.sheet);
        args.CandidateChoice = kChoiceAll;
        CalculateExamScores(s.context, s.candidates, args);
        EXPECT_EQ(s.context.run->plan->builtStepsDigest(), held);
        EXPECT_EQ(s.candidate("3").score(2).Raw, 3);
    }
}

// A paper long enough that its score tables are readied in several
// slices scores every place on four workers as on one.
TEST(CalculateExamScores, LongPaperScoresEveryPlaceOnOneAndFourWorkers)
{
    constexpr int kQuestions = 700;
    for (const unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        const WorkerCountScope scope(workers);
        Scene s({kQuestions});
        for (const int right : {0, 1, 250, 499, 500, 699, kQuestions})
            s.add(std::to_string(right), right);
        s.run(kWays[0]);
        for (const int right : {0, 1, 250, 499, 500, 699, kQuestions})
            EXPECT_FLOAT_EQ(s.candidate(std::to_string(right)).score(1).Raw, static_cast<float>(right)) << right;
    }
}

TEST(CalculateExamScores, RecordsKeepTheirOwnResponsesOnceTheRowsChange)
{
    // An odd length puts the records' responses at every alignment; full
    // rows are scored where they lie and copied after, short ones padded.
    Scene s({37});
    for (int i = 0; i < 9; ++i)
        s.add(std::to_string(i), 3 * i, i == 4 ? 12 : -1);
    s.run(kWays[0]);
    for (auto& row : s.rows.rows())
        std::fill(row.Responses.begin(), row.Responses.end(), 'X');
    for (int i = 0; i < 9; ++i) {
        const auto& c = s.candidate(std::to_string(i));
        const auto length = static_cast<std::size_t>(i == 4 ? 12 : 37);
        const auto right = std::min<std::size_t>(static_cast<std::size_t>(3 * i), length);
        const auto held = std::string(right, 'A') + std::string(length - right, 'B');
        EXPECT_EQ(c.ResponseCodes, held + std::string(37 - length, ' ')) << i;
        EXPECT_EQ(c.score(1).Raw, static_cast<float>(right)) << i;
    }
}

TEST(CalculateExamScores, FindsCertaintyMarksAfterTheRootsAnswersFromAnyNode)
{
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        Scene s({10, 10}, true);
        auto& paper = s.root->Children[1];
        s.add("1", 0);
        s.run(way, kChoiceAll, false, {}, &paper);
        EXPECT_EQ(paper.CMOffset, 20);
        EXPECT_EQ(paper.ScoreIndex, 1);
    }
}

TEST(CalculateExamScores, ParentCountsAsTakenOnlyWhenCalculatedInThisRun)
{
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        Scene s({10, 10}, true);
        s.add("1", 0).Responses = std::string(10, 'A') + std::string(10, ' ');
        s.run(way);
        EXPECT_TRUE(s.candidates[0].score(1).Taken);
        EXPECT_TRUE(s.candidates[0].score(3).Taken); // the master was taken in this run

        // A fresh calculation of the second paper alone over the same list:
        // the master's entry is left from the last run and counts for nothing.
        auto& paper = s.root->Children[1];
        paper.ScoreIndex = 3;
        s.root->ScoreIndex = 1;
        s.candidates[0].score(1).Taken = true;
        ExamScoreArgs args(*s.root, paper, s.sheet);
        args.ReadCandidates = false;
        args.CandidateChoice = kChoiceAll;
        args.Recurse = false;
        args.GroupField = s.groupField;
        way.calculate(s.context, s.candidates, args);
        EXPECT_FALSE(s.candidates[0].score(1).Taken);
    }
}

// Rows that can only be walked, as a table on disk gives them, one of
// which cannot be read.
class WalkedRows final : public test::RowsOver {
public:
    WalkedRows(MemoryCandidateRows& rows, std::uint32_t failing) : RowsOver(rows), m_failing(failing) {}
    std::string candName() const override
    {
        if (rows().rowId() == m_failing)
            throw std::runtime_error("the name of row " + std::to_string(m_failing) + " cannot be read");
        return rows().candName();
    }

private:
    std::uint32_t m_failing;
};

TEST(CalculateExamScores, ReadsWalkedRowsAndKeepsOnlyWholeRecordsWhenARowFails)
{
    Scene s;
    s.add("1", 10).CandName = "One";
    s.add("2", 20).CandName = "Two";
    s.add("3", 30).CandName = "Three";
    WalkedRows failing(s.rows, 3);
    s.run(kWays[0]);
    s.runFailing(failing);
    ASSERT_EQ(s.candidates.Count(), 2u);
    EXPECT_EQ(s.candidates[1].CandName, "Two");
    EXPECT_EQ(s.candidates[1].ResponseCodes, std::string(20, 'A') + std::string(10, 'B'));

    WalkedRows whole(s.rows, 0);
    s.context.Table = &whole;
    s.candidates.Clear();
    ExamScoreArgs again(*s.root, *s.root, s.sheet);
    again.CandidateChoice = kChoiceAll;
    CalculateExamScores(s.context, s.candidates, again);
    ASSERT_EQ(s.candidates.Count(), 3u);
    EXPECT_EQ(s.candidates[2].CandName, "Three");
    EXPECT_FLOAT_EQ(again.Stats.MeanRaw, 20);
    EXPECT_FLOAT_EQ(s.candidates[2].score(1).Raw, 30);
}

// Rows held in memory, one of which cannot be read when its record is
// made.
class FailingHeldRows final : public test::RowsOver {
public:
    FailingHeldRows(MemoryCandidateRows& rows, std::uint32_t failing) : RowsOver(rows), m_failing(failing) {}
    bool holdsRows() const override { return true; }
    void heldRow(std::uint32_t rowId, std::size_t userFields, HeldRow& row) const override
    {
        if (rowId == m_failing)
            throw std::runtime_error("row " + std::to_string(m_failing) + " cannot be read");
        rows().heldRow(rowId, userFields, row);
    }
    void heldChoices(std::vector<RowChoice>& choices) override { rows().heldChoices(choices); }

private:
    std::uint32_t m_failing;
};

// The one pass leaves its nodes' entries to be written once the nodes'
// statistics are known; a row that fails on the way leaves the records
// already made with blank entries and details, and the next run whole.
TEST(CalculateExamScores, HeldRowThatFailsInThePassLeavesBlankEntries)
{
    Scene s({10, 10}, true);
    s.sheet.Info.CM = true;
    s.sheet.Info.CMLevels = 3;
    s.sheet.Info.CMTags = "123";
    for (int i = 1; i <= 5; ++i)
        s.add(std::to_string(i), 4 * i);
    s.run(kWays[0]);
    ASSERT_EQ(s.candidates.Count(), 5u);
    ASSERT_GT(s.candidates[4].score(2).Raw, 0);
    ASSERT_GT(s.candidates[4].score(1).Maximum, 0);

    FailingHeldRows failing(s.rows, 3);
    s.runFailing(failing);
    ASSERT_GE(s.candidates.Count(), 2u);
    for (std::size_t i = 0; i < s.candidates.Count(); ++i) {
        SCOPED_TRACE(testing::Message() << "candidate " << i);
        // Entry 0, which no node owns, is blank as well.
        for (int n = 0; n <= 3; ++n) {
            SCOPED_TRACE(testing::Message() << "entry " << n);
            const auto& e = std::as_const(s.candidates[i]).score(n);
            EXPECT_EQ(e.Raw, 0);
            EXPECT_EQ(e.Maximum, 0);
            EXPECT_FALSE(e.Taken);
            EXPECT_TRUE(e.Grade.empty());
            EXPECT_EQ(e.CMDetail().Answered, 0);
        }
    }

    s.context.Table = &s.rows;
    s.run(kWays[0]);
    EXPECT_EQ(s.candidates[4].score(2).Raw, 10);
}

// Records the one pass makes aside and puts in their rooms whole are the
// list's records as made where they lie: a row that fails in the pass on
// one worker leaves the records made before it, and its own, in the list
// with blank entries, and the next run whole.
TEST(CalculateExamScores, HeldRowThatFailsInThePassKeepsTheRecordsMadeBeforeIt)
{
    const WorkerCountScope oneWorker(1);
    Scene s({10, 10}, true);
    for (int i = 1; i <= 5; ++i)
        s.add(std::to_string(i), 4 * i);
    s.run(kWays[0]);
    ASSERT_EQ(s.candidates.Count(), 5u);

    FailingHeldRows failing(s.rows, 3);
    s.runFailing(failing);
    ASSERT_EQ(s.candidates.Count(), 3u);
    for (std::size_t i = 0; i < s.candidates.Count(); ++i) {
        SCOPED_TRACE(testing::Message() << "candidate " << i);
        // The failing row's record was made before the row could be read.
        EXPECT_EQ(s.candidates[i].CandNo, i < 2 ? std::to_string(i + 1) : std::string());
        for (int n = 0; n <= 3; ++n) {
            const auto& e = std::as_const(s.candidates[i]).score(n);
            EXPECT_EQ(e.Raw, 0);
            EXPECT_FALSE(e.Taken);
        }
    }
    EXPECT_EQ(s.candidates[1].ResponseCodes, std::string(8, 'A') + std::string(12, 'B'));

    s.context.Table = &s.rows;
    s.run(kWays[0]);
    ASSERT_EQ(s.candidates.Count(), 5u);
    EXPECT_EQ(s.candidates[4].score(2).Raw, 10);
    EXPECT_EQ(s.candidates[4].score(1).Raw, 20);
}

// A held row whose version field cannot be read fails the read of the
// rows while the one pass is readied beside it: on one worker and on
// four the calculation stops with the row's error and keeps no record,
// and the next one, with every row readable, scores them all.
TEST(CalculateExamScores, HeldRowThatFailsWhileTheRowsAreReadKeepsNoRecord)
{
    for (const unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        const WorkerCountScope scope(workers);
        Scene s({10, 10}, true);
        s.sheet.Info.Lookups.resize(1);
        s.sheet.Info.Lookups[0].VersionPaper = 1;
        for (int i = 1; i <= 600; ++i)
            s.add(std::to_string(i), i % 11).User[0] = std::to_string(1 + i % 3);
        s.run(kWays[0]);
        ASSERT_EQ(s.candidates.Count(), 600u);

        FailingHeldRows failing(s.rows, 450);
        s.runFailing(failing);
        EXPECT_EQ(s.candidates.Count(), 0u);

        s.run(kWays[0]);
        ASSERT_EQ(s.candidates.Count(), 600u);
        EXPECT_EQ(s.candidate("450").score(2).Raw, 450 % 11);
    }
}

// Rows held in memory whose reader gives views into storage of the
// reading thread, which its next read overwrites, as a reader may.
class ThreadStorageRows final : public test::RowsOver {
public:
    using RowsOver::RowsOver;
    bool holdsRows() const override { return true; }
    void heldRow(std::uint32_t rowId, std::size_t userFields, HeldRow& row) const override
    {
        thread_local std::array<std::string, 3 + kMaxLookups> texts;
        HeldRow held;
        rows().heldRow(rowId, userFields, held);
        const auto keep = [&](std::size_t at, std::string_view text) {
            texts[at].assign(text);
            return std::string_view(texts[at]);
        };
        row.CandNo = keep(0, held.CandNo);
        row.CandName = keep(1, held.CandName);
        row.Responses = keep(2, held.Responses);
        row.Scanned = held.Scanned;
        row.Selected = held.Selected;
        for (std::size_t k = 0; k < std::min<std::size_t>(userFields, kMaxLookups); ++k)
            row.User[k] = keep(3 + k, held.User[k]);
    }
    void heldChoices(std::vector<RowChoice>& choices) override { rows().heldChoices(choices); }
};

// Every record is made from its own row, on one worker and on four, when
// the reader's views last only until its next read.
TEST(CalculateExamScores, HeldRowsViewedInReaderStorageMakeTheirOwnRecords)
{
    Scene s;
    s.sheet.Info.Lookups.resize(1);
    for (int i = 0; i < 40; ++i) {
        auto& row = s.add(std::to_string(100 + i), i % 31);
        row.CandName = "Name " + std::to_string(i);
        row.User[0] = "Group " + std::to_string(i % 7);
    }
    s.run(kWays[0]);
    const auto expected = s.candidates.Count();
    ASSERT_EQ(expected, 40u);
    std::vector<std::string> names, codes, groups;
    std::vector<float> raws;
    for (std::size_t i = 0; i < expected; ++i) {
        names.push_back(s.candidates[i].CandName.str());
        codes.push_back(s.candidates[i].ResponseCodes.str());
        groups.push_back(s.candidates[i].UserFields[0].str());
        raws.push_back(s.candidates[i].score(1).Raw);
    }
    ThreadStorageRows storage(s.rows);
    for (const unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        const WorkerCountScope scope(workers);
        s.context.Table = &storage;
        s.candidates.Clear();
        ExamScoreArgs args(*s.root, *s.root, s.sheet);
        args.CandidateChoice = kChoiceAll;
        CalculateExamScores(s.context, s.candidates, args);
        ASSERT_EQ(s.candidates.Count(), expected);
        for (std::size_t i = 0; i < expected; ++i) {
            SCOPED_TRACE(testing::Message() << "candidate " << i);
            EXPECT_EQ(s.candidates[i].CandName, names[i]);
            EXPECT_EQ(s.candidates[i].ResponseCodes, codes[i]);
            EXPECT_EQ(s.candidates[i].UserFields[0], groups[i]);
            EXPECT_EQ(s.candidates[i].score(1).Raw, raws[i]);
        }
    }
}

// A held row's responses copied into its record whole, whatever their
// length: short ones padded to the exam's, long ones kept to the limit,
// copies of a few lines and of many, ending inside a line or on one;
// and rows enough that their responses fill more than two of the list's
// blocks, where one row's room ends a block and the next row's starts
// another.
TEST(CalculateExamScores, HeldRowsKeepTheirResponsesWhole)
{
    Scene s({500});
    const std::size_t lengths[] = {0, 17, 499, 500, 511, 512, 513, 519, 527, 600, 1024, 2399, 2400, 2500};
    const auto spanning = 2 * ItemArena::kBlockBytes / kMaxResponses + std::size(lengths);
    std::vector<std::string> expected;
    for (std::size_t k = 0; k < 3 * std::size(lengths) + spanning; ++k) {
        const auto length = k < 3 * std::size(lengths) ? lengths[k % std::size(lengths)] : kMaxResponses - k % 3;
        auto& row = s.add(std::to_string(k), 0);
        row.Responses.clear();
        for (std::size_t p = 0; p < length; ++p)
            row.Responses += "ABCDE <"[(p * 7 + k) % 7];
        auto kept = row.Responses.substr(0, kMaxResponses);
        if (kept.size() < 500)
            kept.resize(500, kNoResponse);
        expected.push_back(kept);
    }
    for (const unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        const WorkerCountScope scope(workers);
        s.run(kWays[0]);
        ASSERT_EQ(s.candidates.Count(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k)
            EXPECT_EQ(s.candidates[k].ResponseCodes, expected[k]) << "row " << k;
    }
}

TEST(CalculateExamScores, ShowsProgressAndPutsTheTableBack)
{
    Scene s;
    for (int i = 0; i < 5; ++i)
        s.add(std::to_string(i), i);
    s.rows.first();
    s.rows.next();
    s.run(kWays[0]);
    ASSERT_FALSE(s.progress.hints.empty());
    EXPECT_EQ(s.progress.hints.front(), "Calculating exam scores");
    EXPECT_FALSE(s.progress.gaugeVisible);
    EXPECT_GT(s.progress.pumps, 0);
    EXPECT_FALSE(s.rows.walking());
    EXPECT_EQ(s.rows.position(), 1u);
}

TEST(CalculateExamScores, CancelStopsAtOnceAndTheNextRunStartsClean)
{
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        Scene s({10, 10}, true);
        for (int i = 0; i < 200; ++i)
            s.add(std::to_string(i), i % 21);
        s.progress.cancelAfterPumps(2); // row 0, then row 64
        const auto stopped = s.run(way);
        EXPECT_EQ(s.candidates.Count(), static_cast<std::size_t>(examscores::kPumpEvery));
        EXPECT_EQ(s.root->CandidatesScored, examscores::kPumpEvery);
        EXPECT_FALSE(s.rows.walking());
        EXPECT_FALSE(s.progress.gaugeVisible);
        (void)stopped;

        s.progress = test::RecordingProgress{};
        const auto full = s.run(way);
        Scene fresh({10, 10}, true);
        fresh.rows = s.rows;
        const auto expected = fresh.run(way);
        ASSERT_EQ(s.candidates.Count(), 200u);
        EXPECT_EQ(full.MeanRaw, expected.MeanRaw);
        EXPECT_EQ(full.SDRaw, expected.SDRaw);
        EXPECT_EQ(s.root->Children[1].CandidatesScored, fresh.root->Children[1].CandidatesScored);
    }
}

} // namespace
} // namespace km
