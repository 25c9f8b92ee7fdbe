// The exam score calculation spread over several threads gives, to the
// bit, what it gives on one, and talks to the progress channel from the
// calling thread only.
#include "model/scores/ExamScores.h"

#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "foundation/services/ParallelRuns.h"
#include "foundation/services/Progress.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamTree.h"
#include "model/exam/PaperInfo.h"
#include "model/scores/CandReportList.h"
#include "model/scores/ExamScoresPlan.h"
#include "model/scores/ExamScoresSteps.h"
#include "model/scoring/CandidateInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>

namespace km {
namespace {

// Counts its calls and notes any that came from another thread.
class ThreadCheckingProgress final : public Progress {
public:
    // The progress calls of the calculation all end in note(), whatever their arguments, so a new
    // override must call it as well or its thread goes unchecked.
    void hint(std::string_view) override { note(); }
    void gaugeShow(int) override { note(); }
    void gaugeSet(int) override { note(); }
    void gaugeStep(int) override { note(); }
    void gaugeHide() override { note(); }
    void pump() override { note(); }
    // Answers false so that the calculation is never asked to stop and both runs reach their end.
    // It is const, which is why note() is const and the two fields below are mutable.
    bool cancelled() const override
    {
        note();
        return false;
    }

    mutable int calls = 0;
    mutable bool fromOtherThread = false;

private:
    void note() const
    {
        ++calls;
        if (std::this_thread::get_id() != m_owner)
            fromOtherThread = true;
    }
    // Taken when the object is made, so an Outcome has to be created on the same thread that then
    // calls calculate().
    std::thread::id m_owner = std::this_thread::get_id();
};

// Two papers (single answers under three versions, true/false questions),
// a range and a picked sub-test on each, certainty marks after the answers,
// a version field and a sortable group field; rows enough for many slices
// and more than one chunk of a pass.
struct File {
    // Builds in the order the parts depend on each other: sheet, scoring list, tree, layout, rows.
    // The tree has five nodes: the root, two papers, and two sub-tests under the first paper.
    explicit File(int candidates)
    {
        constexpr int kSingles = 12;
        constexpr int kTrueFalse = 4;
        constexpr int kParts = 3;
        // The first paper has 12 questions of one position each, the second 4 questions of 3
        // parts, so 12 positions as well.
        sheet = test::sheetWithPapers(
            {test::paperSpec(1, 5, kSingles), test::paperSpec(0, kParts, kTrueFalse * kParts)});
        sheet.Info.CM = true;
        sheet.Info.CMLevels = 3;
        sheet.Info.CMTags = "123";
        sheet.Info.Lookups.resize(2);
        // The field indexes here are those of row.User below: User[0] carries the version for
        // paper 1, User[1] the group.
        sheet.Info.Lookups[0].VersionPaper = 1;
        sheet.Info.Lookups[1].Sortable = true;

        test::ScoringListBuilder builder(sheet.Info);
        builder.block(0).IncorrectScore = -0.25f;
        for (int q = 0; q < kSingles; ++q) {
            builder.single({0, 0, 0, 0, 0});
            // The one scoring value moves along with the question: q = 0 sets index 1, q = 7 sets
            // index 3. Index 0 is left at zero.
            builder.last().Values[static_cast<std::size_t>(1 + q % 5)] = 1;
            // Question numbers count from 1 and wrap, so both slots hold a permutation of 1 to 12.
            // For q = 0 they are 2 and 6, for q = 11 they are 1 and 5.
            builder.last().VersionQuestion[0] = static_cast<std::uint16_t>((q + 1) % kSingles + 1);
            builder.last().VersionQuestion[1] = static_cast<std::uint16_t>((q + 5) % kSingles + 1);
        }
        for (int q = 0; q < kTrueFalse; ++q)
            builder.trueFalse({1, 0, static_cast<float>(q % 2)});
        list = builder.build();
        list.header().LastVersionSlot = 2;

        // 12 + 12 = 24 answer positions, but only 12 + 4 = 16 questions, since a true/false
        // question takes three positions.
        const int positions = kSingles + kTrueFalse * kParts;
        root = test::examNode("Master", 1, positions);
        root->FirstQuestion = 1;
        root->QuestionCount = kSingles + kTrueFalse;
        root->PercentStyle = 2;
        auto& p1 = root->Children.add(test::examNode("Paper 1", 1, kSingles, 1));
        p1.ExamPaper = 1;
        p1.FirstQuestion = 1;
        p1.QuestionCount = kSingles;
        p1.PartsPerQuestion = 1;
        p1.WeightedHigh = 100;
        p1.GradeScheme.SchemeId = 1;
        // A standard score depends on the mean and spread of the whole group, so a difference in
        // the sums can reach the grades too.
        p1.GradeScheme.Selector = kGradeStandardScore;
        p1.GradeScheme.Grades[0] = "Above";
        p1.GradeScheme.Values[0] = "0";
        auto& range = p1.Children.add(test::examNode("First half", 1, kSingles / 2));
        range.ExamPaper = 1;
        range.FirstQuestion = 1;
        range.QuestionCount = kSingles / 2;
        range.PartsPerQuestion = 1;
        // A picked sub-test has no run of positions, hence -1 and 0. Its questions are flagged in
        // Selection, which counts from 0: flags 0, 3, 6 and 9 stand for questions 1, 4, 7 and 10.
        auto& pick = p1.Children.add(test::examNode("Every third", -1, 0));
        pick.ExamPaper = 1;
        pick.PartsPerQuestion = 1;
        for (int q = 0; q < kSingles; q += 3)
            pick.Selection[static_cast<std::size_t>(q)] = 1;
        // Positions and questions carry on from paper 1, so this paper starts at 13 in both.
        auto& p2 = root->Children.add(test::examNode("Paper 2", kSingles + 1, kTrueFalse * kParts, 2));
        p2.ExamPaper = 2;
        p2.FirstQuestion = kSingles + 1;
        p2.QuestionCount = kTrueFalse;
        p2.PartsPerQuestion = kParts;
        p2.WeightedHigh = 100;
        // Runs once the last node is in, and the layout is then taken from the prepared tree.
        PrepareExamTree(*root, &sheet, root->ResponseCount);
        layout = test::paperLayout(*root, sheet);

        std::mt19937 rng(5);
        // Draws one character with equal odds; the length leaves out the closing null, so that is
        // never drawn.
        const auto pick1 = [&rng](const char* chars) {
            const auto n = std::char_traits<char>::length(chars);
            return chars[std::uniform_int_distribution<std::size_t>(0, n - 1)(rng)];
        };
        for (int i = 0; i < candidates; ++i) {
            CandidateRow row;
            row.CandNo = std::to_string(i);
            row.Scanned = i % 17 == 0 ? 1 : 0;
            // Marks rows by their index, so unselected rows and odd Scanned values are spread over
            // the whole file and not gathered in one slice.
            row.Selected = i % 11 != 0;
            row.User[0] = std::to_string(1 + i % 3);
            row.User[1] = i % 4 == 0 ? "Other" : "Class";
            for (int p = 0; p < kSingles; ++p)
                row.Responses += pick1("ABCDE <");
            for (int p = 0; p < kTrueFalse * kParts; ++p)
                row.Responses += pick1("TF ");
            // One mark for each answer position, after the answers to both papers, which makes a
            // full blob 24 + 24 = 48 characters.
            for (int p = 0; p < positions; ++p)
                row.Responses += pick1("123 ");
            // Cuts to at most 23 characters, so such a row loses its marks and at least one
            // answer. Row 0 becomes empty, row 29 keeps 5.
            if (i % 29 == 0)
                row.Responses.resize(static_cast<std::size_t>(i % positions)); // a short blob
            rows.rows().push_back(std::move(row));
        }
    }

    // calculate() passes plain pointers to these members, so the File must outlive the call. The
    // results for the nodes are read back from root, so runs on one File must follow one another.
    TSheetDef sheet;
    ScoringList list;
    std::unique_ptr<TExamInfo> root;
    TPaperInfo layout;
    MemoryCandidateRows rows;
};

// What one run leaves behind. The node figures are copied here because the next run uses the same
// tree.
struct Outcome {
    TCandReportList candidates;
    TExamStatistics stats;
    std::vector<std::pair<float, int>> nodes; // each node's mean and count, in pre-order
    ThreadCheckingProgress progress;
    std::uint64_t steps = 0; // the one pass's steps as built
};

// Puts a node before its children, so an index means the same node in both runs: 0 is the root, 1
// paper 1, 2 and 3 its sub-tests, 4 paper 2.
void addNodes(const TExamInfo& node, std::vector<std::pair<float, int>>& to)
{
    to.emplace_back(node.MeanScore, node.CandidatesScored);
    for (const auto& child : node.Children)
        addNodes(child, to);
}

void calculate(unsigned workers, File& f, const std::string& group, Outcome& out)
{
    // Needs a name: an unnamed object would be destroyed at the end of this statement, before the
    // calculation starts.
    const WorkerCountScope scope(workers);
    ReportContext context;
    context.Scoring = &f.list;
    context.Table = &f.rows;
    context.SheetDef = &f.sheet;
    context.Root = f.root.get();
    context.Papers = &f.layout;
    context.progress = &out.progress;
    ExamScoreArgs args(*f.root, *f.root, f.sheet);
    args.CandidateChoice = kChoiceSelectedAttended;
    args.GroupValue = group;
    CalculateExamScores(context, out.candidates, args);
    out.stats = args.Stats;
    // The run hangs on the local context, so its digest has to be taken before this function
    // returns.
    out.steps = context.run->plan->builtStepsDigest();
    addNodes(*f.root, out.nodes);
}

// Stricter than ==, which takes 0 and -0 as equal, and unlike == it accepts two NaNs of the same
// pattern.
bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void expectSameBits(const TExamScoreEntry& a, const TExamScoreEntry& b)
{
    // Only the first pair names its type; the element type of the list is deduced from it, and the
    // bare braces that follow convert to it.
    for (const auto& [x, y] : {std::pair{a.Raw, b.Raw}, {a.Weighted, b.Weighted}, {a.Standard, b.Standard},
                               {a.CMPercent, b.CMPercent}, {a.Minimum, b.Minimum}, {a.Maximum, b.Maximum},
                               {a.CMDetail().CMRaw, b.CMDetail().CMRaw},
                               {a.CMDetail().CorrectMostSure, b.CMDetail().CorrectMostSure},
                               {a.CMDetail().WrongMostSure, b.CMDetail().WrongMostSure},
                               {a.CMDetail().CorrectOther, b.CMDetail().CorrectOther},
                               {a.CMDetail().WrongOther, b.CMDetail().WrongOther},
                               {a.CMDetail().NoCertainty, b.CMDetail().NoCertainty}})
        EXPECT_TRUE(sameBits(x, y)) << x << " against " << y;
    EXPECT_EQ(a.Grade, b.Grade);
    EXPECT_EQ(a.Taken, b.Taken);
    EXPECT_EQ(a.Correct, b.Correct);
    EXPECT_EQ(a.Wrong, b.Wrong);
    EXPECT_EQ(a.NotAnswered, b.NotAnswered);
    EXPECT_EQ(a.CMDetail().Answered, b.CMDetail().Answered);
    EXPECT_EQ(a.CMDetail().CorrectCount, b.CMDetail().CorrectCount);
    EXPECT_EQ(a.CMDetail().BlankCount, b.CMDetail().BlankCount);
    EXPECT_EQ(a.CMDetail().MultipleCount, b.CMDetail().MultipleCount);
    EXPECT_EQ(a.CMDetail().CorrectByLevel, b.CMDetail().CorrectByLevel);
    EXPECT_EQ(a.CMDetail().WrongByLevel, b.CMDetail().WrongByLevel);
}

TEST(CalculateExamScoresParallel, FourWorkersGiveTheBitsOfOne)
{
    // More rows than one chunk of a pass, so chunks and slices both split.
    File f(20000);
    for (const std::string group : {"", "Class"}) {
        SCOPED_TRACE("group '" + group + "'");
        Outcome one;
        Outcome four;
        // Both runs share the File, so they differ in nothing but the number of workers.
        calculate(1, f, group, one);
        calculate(4, f, group, four);

        // Four workers build the pass's programs side by side, one builds
        // them one by one: the same steps either way.
        EXPECT_EQ(one.steps, four.steps);
        // Guards against passing on too few rows to split. Of the 20000 rows 15000 are in "Class",
        // and about 12800 of these are selected with Scanned at 0.
        ASSERT_GT(one.candidates.Count(), 10000u);
        ASSERT_EQ(one.candidates.Count(), four.candidates.Count());
        // Compares the struct as a whole, so a field added to it is covered here too, provided it
        // holds its value in place and not behind a pointer.
        EXPECT_EQ(std::memcmp(&one.stats, &four.stats, sizeof one.stats), 0);
        ASSERT_EQ(one.nodes.size(), four.nodes.size());
        for (std::size_t n = 0; n < one.nodes.size(); ++n) {
            EXPECT_TRUE(sameBits(one.nodes[n].first, four.nodes[n].first)) << "node " << n;
            EXPECT_EQ(one.nodes[n].second, four.nodes[n].second) << "node " << n;
            // Two nodes that scored nobody would agree as well, so each must have counted someone.
            EXPECT_GT(one.nodes[n].second, 0) << "node " << n;
        }
        const auto entries = one.nodes.size();
        for (std::size_t i = 0; i < one.candidates.Count(); ++i) {
            const auto& a = one.candidates[i];
            const auto& b = four.candidates[i];
            SCOPED_TRACE(testing::Message() << "candidate " << i);
            ASSERT_EQ(a.CandNo, b.CandNo);
            ASSERT_EQ(a.ResponseCodes, b.ResponseCodes);
            ASSERT_EQ(a.Versions, b.Versions);
            ASSERT_EQ(a.UserFields, b.UserFields);
            // Score entries count from 1 while the node list counts from 0, so the loop runs to
            // entries inclusive.
            for (std::size_t n = 1; n <= entries; ++n)
                expectSameBits(a.score(static_cast<int>(n)), b.score(static_cast<int>(n)));
            // Ends the test at the first candidate that differs; thousands of rows would otherwise
            // repeat the same failure.
            if (HasFailure())
                return;
        }
        // Without a call the thread flag would stay false and prove nothing.
        EXPECT_GT(four.progress.calls, 0);
        EXPECT_FALSE(four.progress.fromOtherThread);
    }
}

} // namespace
} // namespace km
