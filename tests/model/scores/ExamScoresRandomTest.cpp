// Random response files (fixed seeds): papers of both styles, versions,
// sub-tests of both kinds, chosen sub-tests, certainty marking, absent
// candidates and groups, scored by the fast calculation and by the plain
// reference. Every entry, node field and statistic must agree exactly.
#include "model/scores/ExamScores.h"

#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "model/scores/CandReportList.h"
#include "model/scoring/CandidateInfo.h"
#include "model/exam/ExamInfo.h"
#include "support/scores/ExamScoresReference.h"
#include "support/scores/RowsOver.h"
#include "support/scores/SameStatistics.h"
#include "model/exam/ExamTree.h"
#include "model/exam/PaperInfo.h"
#include "support/RecordingProgress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string_view>

namespace km {
namespace {

// The parts belong together: whoever changes the tree must prepare it and take the layout again,
// as addManySubTests does. The unique_ptr makes the struct movable but not copyable.
struct RandomFile {
    TSheetDef sheet;
    ScoringList list;
    std::unique_ptr<TExamInfo> root;
    TPaperInfo layout;
};

// Seeds from kWideSeeds on give single papers of many options, answered
// with any letter, so that questions differ only in their later letters.
constexpr std::uint32_t kWideSeeds = 1'000'000;

// Draws files, rows and options from one engine per object. Each draw moves the engine on, so
// adding, dropping or reordering a draw changes everything drawn after it for that seed.
class Generator {
public:
    explicit Generator(std::uint32_t seed) : m_rng(seed), m_wide(seed >= kWideSeeds) {}

    // Both ends are included, and low must not exceed high. The distribution is made afresh for
    // each draw, so only the engine carries state.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_rng); }
    // Draws from 1 to 100, so 0 never holds and 100 always does.
    bool chance(int percent) { return pick(1, 100) <= percent; }
    // The list must not be empty. Repeating a value raises its odds: {1, 1, 0, 0, -1} gives 1
    // twice in five draws.
    float among(std::initializer_list<float> values)
    {
        return *(values.begin() + pick(0, static_cast<int>(values.size()) - 1));
    }

    // The same seed gives the same file, so each calculation gets its own.
    RandomFile file()
    {
        RandomFile f;
        const int papers = pick(1, 3);
        std::vector<TPaperSpec> specs;
        std::vector<int> questions;
        for (int k = 0; k < papers; ++k) {
            const bool single = chance(60);
            // Single papers get 2 to 6 options, or 9 to 26 for a wide seed; true/false papers get
            // 1 to 4 parts whatever the seed.
            const int parts = single ? (m_wide ? pick(9, 26) : pick(2, 6)) : pick(1, 4);
            questions.push_back(pick(3, 12));
            // A single question takes one position and a true/false question one for each part, so
            // 5 questions of 3 parts need 15 positions.
            specs.push_back(test::paperSpec(single ? 1 : 0, parts, single ? questions.back() : questions.back() * parts));
        }
        f.sheet = test::sheetWithPapers(specs);
        f.sheet.Info.CM = chance(50);
        f.sheet.Info.CMLevels = 3;
        f.sheet.Info.CMTags = "123";
        f.sheet.Selections = chance(30);
        // These four fields match User[0] to User[3] as rows() fills them: group, two versions,
        // and the chosen sub-tests.
        f.sheet.Info.Lookups.resize(4);
        f.sheet.Info.Lookups[0].Sortable = true;
        f.sheet.Info.Lookups[1].VersionPaper = 1;
        // The last paper. With one paper in the file, both version fields name paper 1.
        f.sheet.Info.Lookups[2].VersionPaper = papers;
        f.sheet.Info.Lookups[3].Selection = true;

        test::ScoringListBuilder builder(f.sheet.Info);
        // Counts the questions over all papers; the version numbers below are drawn from this
        // range.
        int records = 0;
        for (int k = 0; k < papers; ++k) {
            auto& block = builder.block(k);
            block.CorrectScore = among({1, 2, 0.5f});
            block.IncorrectScore = among({0, -1, -0.25f});
            block.DontKnowScore = among({0, -0.5f});
            block.VariableScoring = chance(30);
            for (int q = 0; q < questions[static_cast<std::size_t>(k)]; ++q) {
                const auto& spec = specs[static_cast<std::size_t>(k)];
                if (spec.SheetStyle != 0) {
                    // Added empty and filled through last(), because the number of values depends
                    // on the paper drawn.
                    builder.single({});
                    auto& r = builder.last();
                    // Starts at 0 and so fills one value more than there are options. The
                    // true/false loop below starts at 1 and leaves index 0 as the builder made it.
                    for (int i = 0; i <= spec.Parts; ++i)
                        r.Values[static_cast<std::size_t>(i)] = among({-1, 0, 0, 0.5f, 1, 2});
                    // One time in ten the count is drawn from 0 to Parts, so a question can have
                    // fewer items than its paper, or none, while its values stay filled in.
                    r.ItemCount = static_cast<std::uint8_t>(chance(90) ? spec.Parts : pick(0, spec.Parts));
                } else {
                    builder.trueFalse({});
                    auto& r = builder.last();
                    for (int i = 1; i <= spec.Parts; ++i)
                        r.Values[static_cast<std::size_t>(i)] = among({1, 1, 0, 0, -1});
                    r.ItemCount = static_cast<std::uint8_t>(chance(80) ? spec.Parts : pick(0, spec.Parts));
                }
                // About one question in twelve. Whether such questions count is drawn separately,
                // as IncludeTestQns in calculate().
                builder.last().TestQuestion = chance(8);
                ++records;
            }
        }
        f.list = builder.build();
        // Questions count from 1. The number drawn may be any question of the file, so a version
        // can point into another paper or name one question twice, unlike the tidy permutations of
        // a real version.
        for (int j = 1; j <= records; ++j)
            for (std::size_t slot = 0; slot < 3; ++slot)
                if (chance(40))
                    f.list.question(static_cast<std::size_t>(j)).VersionQuestion[slot] =
                        static_cast<std::uint16_t>(pick(1, records));
        // One file in five gets -1 here although the version numbers drawn above stay in its
        // questions.
        f.list.header().LastVersionSlot = chance(80) ? 2 : -1;

        // The layout is made from the finished tree, so this has to come first.
        buildTree(f, specs, questions);
        f.layout = test::paperLayout(*f.root, f.sheet);
        return f;
    }

    // The tests call this on a generator of its own, seeded with seed + 7, and that seed decides
    // which alphabet is used. `positions` counts the answers alone; certainty marks double the
    // length.
    std::vector<CandidateRow> rows(int count, int positions, bool certainty)
    {
        // Repeats set the odds: of these 20 characters 6 are digits, 3 are F and 2 are blanks.
        // Characters are drawn without regard to their place, so digits turn up among the answers
        // and letters among the marks.
        static constexpr char kNarrow[] = "ABCDEFTFTF  <>123123";
        static constexpr char kWide[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZTFTF  <>123123123";
        const std::string_view kChars = m_wide ? kWide : kNarrow;
        std::vector<CandidateRow> rows;
        for (int i = 0; i < count; ++i) {
            CandidateRow row;
            // With 60 rows the numbers run from 1 to 45, so some must occur more than once.
            row.CandNo = std::to_string(pick(1, count * 3 / 4)); // some numbers repeat
            // Comes to 1 in about 10% of the rows, 2 in 30% and 0 in 60%.
            row.Scanned = chance(10) ? 1 : pick(0, 2) == 1 ? 2 : 0;
            row.Selected = chance(70);
            int length = positions * (certainty ? 2 : 1);
            // One row in ten gets a length between 0 and the full one, so it may end inside the
            // answers, inside the marks, or be empty.
            if (chance(10))
                length = pick(0, length);
            for (int p = 0; p < length; ++p) {
                char c = kChars[static_cast<std::size_t>(pick(0, static_cast<int>(kChars.size()) - 1))];
                // Sets the top bit, so 'A' (0x41) becomes 0xC1. The cast to unsigned char keeps
                // the arithmetic clear of a signed char.
                if (chance(3))
                    c = static_cast<char>(static_cast<unsigned char>(c) | 0x80);
                row.Responses += c;
            }
            row.User[0] = chance(50) ? "G1" : "G2";
            // The versions reach beyond both ends of the slots 0 to 2, and the next field is at
            // times no number at all, so both calculations must treat unusable versions alike.
            row.User[1] = std::to_string(pick(-1, 4));
            row.User[2] = chance(10) ? "x" : std::to_string(pick(0, 3));
            // None to four characters: about 60% '1', 32% '0' and 8% blank. A file has up to six
            // sub-tests, so the text may be shorter or longer than the number of them.
            for (int k = pick(0, 4); k > 0; --k)
                row.User[3] += chance(60) ? '1' : chance(80) ? '0' : ' ';
            rows.push_back(std::move(row));
        }
        return rows;
    }

private:
    // The two ends of the weighted range are drawn apart, so it can be ordinary (0 to 100), empty
    // (0 to 0) or reversed (10 to 0).
    void grade(TExamInfo& node)
    {
        node.WeightedLow = among({0, 10});
        node.WeightedHigh = among({0, 100});
        node.GradeScheme.SchemeId = 1;
        node.GradeScheme.Selector = static_cast<std::uint8_t>(pick(0, 2));
        node.GradeScheme.ExpressionType = static_cast<std::uint8_t>(pick(0, 1));
        node.GradeScheme.Grades[0] = "A";
        // The bounds fall from 5 to 0.5 to -100, so zero and negative scores still have a bound
        // below them.
        node.GradeScheme.Values[0] = "5";
        node.GradeScheme.Grades[1] = "B";
        node.GradeScheme.Values[1] = "0.5";
        node.GradeScheme.Grades[2] = "C";
        node.GradeScheme.Values[2] = "-100";
    }

    // Lays the papers out one after another with two running counters, both from 1. After a
    // true/false paper of 5 questions with 3 parts, the next paper starts at position 16 and
    // question 6.
    void buildTree(RandomFile& f, const std::vector<TPaperSpec>& specs, const std::vector<int>& questions)
    {
        int positions = 0;
        for (const auto& s : specs)
            positions += s.MaxResps;
        const int totalQuestions = [&] {
            int n = 0;
            for (const int q : questions)
                n += q;
            return n;
        }();
        f.root = test::examNode("Master", 1, positions);
        f.root->FirstQuestion = 1;
        f.root->QuestionCount = totalQuestions;
        f.root->PercentStyle = static_cast<std::uint8_t>(pick(0, 2));
        grade(*f.root);
        int firstPosition = 1;
        int firstQuestion = 1;
        for (std::size_t k = 0; k < specs.size(); ++k) {
            const auto& spec = specs[k];
            // Positions per question, used below to turn a question offset into a position offset.
            const int width = spec.SheetStyle != 0 ? 1 : spec.Parts;
            const auto number = static_cast<std::int16_t>(k + 1);
            auto& paper = f.root->Children.add(test::examNode("Paper", firstPosition, spec.MaxResps, number));
            paper.ExamPaper = number;
            paper.FirstQuestion = firstQuestion;
            paper.QuestionCount = questions[k];
            paper.PartsPerQuestion = static_cast<std::uint8_t>(width);
            grade(paper);
            // The number of sub-tests is drawn once, in the loop's initialiser, and is 0, 1 or 2.
            for (int t = pick(0, 2); t > 0; --t) {
                std::unique_ptr<TExamInfo> sub;
                if (chance(60)) {
                    // `from` is an offset within the paper, and the count stops at its last
                    // question: with 8 questions and from = 5 it is 1 to 3. At width 3, from = 2
                    // and count = 2 give 6 positions, starting 6 after the paper's first.
                    const int from = pick(0, questions[k] - 1);
                    const int count = pick(1, questions[k] - from);
                    sub = test::examNode("Sub", firstPosition + from * width, count * width);
                    sub->FirstQuestion = firstQuestion + from;
                    sub->QuestionCount = count;
                } else {
                    // The flags count from 0 over the whole exam, not within the paper, so
                    // question 6 is flag 5. Each question is chosen with even odds and nothing
                    // forces one, so a pick may be empty.
                    sub = test::examNode("Pick", -1, 0);
                    for (int q = 0; q < questions[k]; ++q)
                        if (chance(50))
                            sub->Selection[static_cast<std::size_t>(firstQuestion + q - 1)] = 1;
                }
                sub->ExamPaper = number;
                sub->PartsPerQuestion = static_cast<std::uint8_t>(width);
                grade(*sub);
                // Hands the node over to the paper, so its fields must be set before this and
                // `sub` is null afterwards.
                paper.Children.add(std::move(sub));
            }
            firstPosition += spec.MaxResps;
            firstQuestion += questions[k];
        }
        PrepareExamTree(*f.root, &f.sheet, f.root->ResponseCount);
    }

    std::mt19937 m_rng;
    bool m_wide = false;
};

// Owns its file, because the calculation leaves its node results in the tree: with a shared one
// the second run would hide the first. groupField goes into each call and takes back what the call
// made of it.
struct Outcome {
    RandomFile file;
    TCandReportList candidates;
    TExamStatistics stats;
    int groupField = -1;
};

using Calculate = void (*)(ReportContext&, TCandReportList&, ExamScoreArgs&);

// Every score of the file times `factor`.
void scaleScores(ScoringList& list, float factor)
{
    // Penalties and option values get the same factor, so they keep their proportions apart from
    // rounding.
    for (auto& paper : list.header().Papers) {
        paper.CorrectScore *= factor;
        paper.IncorrectScore *= factor;
        paper.DontKnowScore *= factor;
    }
    for (std::size_t j = 1; j <= list.questionCount(); ++j)
        for (auto& value : list.question(j).Values)
            value *= factor;
}

// Leaves out the root itself, which the caller has already scored. The pointers lead into the
// tree, so no node may be removed while they are in use.
void addInPreOrder(TExamInfo& node, std::vector<TExamInfo*>& nodes)
{
    for (auto& child : node.Children) {
        nodes.push_back(&child);
        addInPreOrder(child, nodes);
    }
}

// `oneByOne` scores the root alone and then each other node by a call of
// its own, in pre-order, as a report on chosen nodes does. `reshape`, when
// given, changes the file before it is calculated.
void calculate(Calculate way, std::uint32_t seed, CandidateRowSource& rows, Outcome& out, float scoreFactor = 1,
               bool oneByOne = false, void (*reshape)(RandomFile&) = nullptr)
{
    // Builds the file anew from the seed, so the fast and the reference run start from equal files
    // that neither has touched.
    Generator g(seed);
    out.file = g.file();
    // Comes before the scaling and before the context takes its pointers, so both see the changed
    // file.
    if (reshape)
        reshape(out.file);
    if (scoreFactor != 1)
        scaleScores(out.file.list, scoreFactor);
    // A separate generator, so the options do not depend on how many draws the file took. Both
    // ways get the same options, as these follow from the seed alone.
    Generator options(seed + 1);
    ReportContext context;
    context.Options.AllowNegativePercent = options.chance(50);
    context.Options.Scoring.IncludeTestQns = options.chance(50);
    context.Options.Scoring.NegativeZero = options.chance(50);
    context.Options.Scoring.NoResponse = options.chance(30);
    context.Options.Scoring.CorrectNoResponse = options.chance(30);
    context.Options.Scoring.MaxIncorrect = options.pick(0, 50);
    context.Scoring = &out.file.list;
    context.Table = &rows;
    context.SheetDef = &out.file.sheet;
    context.Root = out.file.root.get();
    context.Exam = out.file.root.get();
    context.Papers = &out.file.layout;
    // Lives until the function returns, as the context points to it through the later calls too.
    test::RecordingProgress progress;
    context.progress = &progress;
    const auto choice = static_cast<std::uint8_t>(options.pick(0, 3));
    const bool population = options.chance(50);
    const std::string group = options.chance(30) ? "G1" : "";
    ExamScoreArgs args(*out.file.root, *out.file.root, out.file.sheet);
    args.CandidateChoice = choice;
    args.PopulationSD = population;
    // With oneByOne set, this first call handles the root alone and the loop at the end takes the
    // other nodes.
    args.Recurse = !oneByOne;
    args.GroupValue = group;
    args.GroupField = out.groupField;
    way(context, out.candidates, args);
    // Kept from the first call; the calls for single nodes below do not update it.
    out.stats = args.Stats;
    out.groupField = args.GroupField;
    if (!oneByOne)
        return;
    std::vector<TExamInfo*> others;
    addInPreOrder(*out.file.root, others);
    for (auto* node : others) {
        args.Exam = node;
        // The candidates were read by the first call and stay in out.candidates; the later calls
        // add their scores to those records.
        args.ReadCandidates = false;
        args.Recurse = false;
        way(context, out.candidates, args);
        out.groupField = args.GroupField;
    }
}

// Compares two trees side by side. The child counts must agree before the loop indexes both; the
// ASSERT leaves only this level of the recursion.
void expectSameNodes(const TExamInfo& a, const TExamInfo& b)
{
    EXPECT_EQ(a.ScoreIndex, b.ScoreIndex);
    EXPECT_EQ(a.MeanScore, b.MeanScore);
    EXPECT_EQ(a.CandidatesScored, b.CandidatesScored);
    EXPECT_EQ(a.CMOffset, b.CMOffset);
    ASSERT_EQ(a.Children.size(), b.Children.size());
    for (std::size_t i = 0; i < a.Children.size(); ++i)
        expectSameNodes(a.Children[i], b.Children[i]);
}

// Compares with ==, so the floats must be equal without any tolerance, though 0 and -0 count as
// the same.
void expectSameEntries(const TExamScoreEntry& a, const TExamScoreEntry& b)
{
    EXPECT_EQ(a.Raw, b.Raw);
    EXPECT_EQ(a.Weighted, b.Weighted);
    EXPECT_EQ(a.Standard, b.Standard);
    EXPECT_EQ(a.Grade, b.Grade);
    EXPECT_EQ(a.CMPercent, b.CMPercent);
    EXPECT_EQ(a.Taken, b.Taken);
    EXPECT_EQ(a.Minimum, b.Minimum);
    EXPECT_EQ(a.Maximum, b.Maximum);
    EXPECT_EQ(a.Correct, b.Correct);
    EXPECT_EQ(a.Wrong, b.Wrong);
    EXPECT_EQ(a.NotAnswered, b.NotAnswered);
    const auto& x = a.CMDetail();
    const auto& y = b.CMDetail();
    EXPECT_EQ(x.CMRaw, y.CMRaw);
    EXPECT_EQ(x.Answered, y.Answered);
    EXPECT_EQ(x.CorrectCount, y.CorrectCount);
    EXPECT_EQ(x.BlankCount, y.BlankCount);
    EXPECT_EQ(x.MultipleCount, y.MultipleCount);
    EXPECT_EQ(x.CorrectMostSure, y.CorrectMostSure);
    EXPECT_EQ(x.WrongMostSure, y.WrongMostSure);
    EXPECT_EQ(x.CorrectOther, y.CorrectOther);
    EXPECT_EQ(x.WrongOther, y.WrongOther);
    EXPECT_EQ(x.NoCertainty, y.NoCertainty);
    EXPECT_EQ(x.CorrectByLevel, y.CorrectByLevel);
    EXPECT_EQ(x.WrongByLevel, y.WrongByLevel);
}

// Every node's figures and every candidate's record and entries agree.
void expectSameOutcome(const Outcome& fast, const Outcome& reference)
{
    // The trees go first. An ASSERT here ends this function but not the test, so the callers look
    // at HasFailure() afterwards.
    expectSameNodes(*fast.file.root, *reference.file.root);
    ASSERT_EQ(fast.candidates.Count(), reference.candidates.Count());
    // Both trees have the same shape by construction, so the count of one bounds the entries of
    // both.
    const int nodes = ExamNodeCount(*fast.file.root);
    for (std::size_t i = 0; i < fast.candidates.Count(); ++i) {
        const auto& a = fast.candidates[i];
        const auto& b = reference.candidates[i];
        SCOPED_TRACE(testing::Message() << "candidate " << i);
        ASSERT_EQ(a.ResponseCodes, b.ResponseCodes);
        ASSERT_EQ(a.Versions, b.Versions);
        ASSERT_EQ(a.SubTestSelection, b.SubTestSelection);
        // Entry 0 too, no node's, which both leave blank.
        for (int n = 0; n <= nodes; ++n) {
            SCOPED_TRACE(testing::Message() << "node " << n);
            expectSameEntries(a.score(n), b.score(n));
        }
    }
}

// Calculates `seed`'s file the fast way over `fastRows` and the reference
// way over `referenceRows` (the same rows, perhaps offered otherwise), and
// expects every statistic, node, record and entry alike.
void expectFastMatchesReference(std::uint32_t seed, CandidateRowSource& fastRows, CandidateRowSource& referenceRows,
                                float scoreFactor = 1, void (*reshape)(RandomFile&) = nullptr)
{
    // Each way fills an Outcome with a file of its own; only the rows may be shared.
    Outcome fast;
    Outcome reference;
    calculate(CalculateExamScores, seed, fastRows, fast, scoreFactor, false, reshape);
    calculate(CalculateExamScoresReference, seed, referenceRows, reference, scoreFactor, false, reshape);
    test::expectSameStatistics(fast.stats, reference.stats);
    expectSameOutcome(fast, reference);
}

// Runs 150 odd seeds. For each, the file comes from the seed, the options from seed + 1 and the
// rows from seed + 7, so the three are drawn independently.
TEST(CalculateExamScoresRandom, FastCalculationMatchesTheReferenceExactly)
{
    // At the odds in file(), 150 seeds give about 75 files with certainty marks and 45 with
    // selections, well above the limits checked at the end. They guard against a changed generator
    // that no longer makes such files.
    int withCertainty = 0;
    int withSelections = 0;
    for (std::uint32_t seed = 1; seed <= 300; seed += 2) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Generator g(seed);
        // Made only to learn the number of positions and whether there are marks; calculate()
        // builds its own copies from the same seed.
        const auto shape = g.file();
        const int positions = shape.root->ResponseCount;
        withCertainty += shape.sheet.Info.CM ? 1 : 0;
        withSelections += shape.sheet.Selections ? 1 : 0;
        MemoryCandidateRows rows(Generator(seed + 7).rows(60, positions, shape.sheet.Info.CM));

        Outcome fast;
        Outcome reference;
        calculate(CalculateExamScores, seed, rows, fast);
        calculate(CalculateExamScoresReference, seed, rows, reference);

        test::expectSameStatistics(fast.stats, reference.stats);
        EXPECT_EQ(fast.groupField, reference.groupField);
        expectSameOutcome(fast, reference);
        // Stops at the first seed that fails, whose number the trace gives.
        if (HasFailure())
            return;
    }
    // The seeds reach the kinds of file the test is about.
    EXPECT_GT(withCertainty, 20);
    EXPECT_GT(withSelections, 10);
}

// Papers of many options: questions whose right letters lie past the
// first few must keep answer tables of their own, with and without
// certainty marks.
TEST(CalculateExamScoresRandom, ManyOptionsMatchTheReference)
{
    int withCertainty = 0;
    // 40 seeds, all past kWideSeeds, so the generators for the file and for the rows are both wide
    // and the answers use the letters A to Z.
    for (std::uint32_t seed = kWideSeeds + 1; seed <= kWideSeeds + 80; seed += 2) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const auto shape = Generator(seed).file();
        withCertainty += shape.sheet.Info.CM ? 1 : 0;
        MemoryCandidateRows rows(Generator(seed + 7).rows(60, shape.root->ResponseCount, shape.sheet.Info.CM));
        expectFastMatchesReference(seed, rows, rows);
        if (HasFailure())
            return;
    }
    // About 20 of the 40 files have certainty marks at even odds, so this fails if the seeds stop
    // covering that half.
    EXPECT_GT(withCertainty, 10);
}

// The rows of a table that can only be walked, as one on disk gives them:
// their records are made as the walk reads them, before the one pass.
class OnlyWalked final : public test::RowsOver {
public:
    using RowsOver::RowsOver;
};

TEST(CalculateExamScoresRandom, RowsThatCanOnlyBeWalkedMatchTheReference)
{
    // The fast way sees the rows through the wrapper and the reference reads them directly, so the
    // results must not depend on how rows are offered.
    for (std::uint32_t seed = 3; seed <= 150; seed += 3) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const auto shape = Generator(seed).file();
        MemoryCandidateRows rows(Generator(seed + 7).rows(40, shape.root->ResponseCount, shape.sheet.Info.CM));
        // Reads from `rows`, which must therefore outlive it.
        OnlyWalked walked(rows);
        expectFastMatchesReference(seed, walked, rows);
        if (HasFailure())
            return;
    }
}

// Nodes scored by calls of their own take the fast path's node-by-node
// scoring rather than the one pass over all nodes.
TEST(CalculateExamScoresRandom, NodesScoredOneByOneMatchTheReference)
{
    for (std::uint32_t seed = 1; seed <= 120; seed += 3) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const auto shape = Generator(seed).file();
        MemoryCandidateRows rows(Generator(seed + 7).rows(40, shape.root->ResponseCount, shape.sheet.Info.CM));
        Outcome fast;
        Outcome reference;
        // The last two arguments leave the scores unscaled and turn oneByOne on. Both ways make
        // the same series of calls, the root first.
        calculate(CalculateExamScores, seed, rows, fast, 1, true);
        calculate(CalculateExamScoresReference, seed, rows, reference, 1, true);

        // Compares nodes and candidates only, since the statistics kept are those of the first
        // call, not of the whole series.
        expectSameOutcome(fast, reference);
        if (HasFailure())
            return;
    }
}

// More sub-tests under the first paper than one pass over the nodes
// takes, each over a run of its questions.
void addManySubTests(RandomFile& f)
{
    // With the root and the paper this gives at least 72 nodes, above the 64 that the test checks
    // for.
    constexpr int kSubTests = 70;
    auto& paper = f.root->Children[0];
    // Taken as at least 1, so that a paper without a parts count still gets positions.
    const int width = std::max<int>(paper.PartsPerQuestion, 1);
    for (int k = 0; k < kSubTests; ++k) {
        // The start cycles through the questions and the count never runs past the last one. With
        // 5 questions, k = 7 gives from = 2 and count = 1 + 7 % 3 = 2, which is questions 3 and 4.
        const int from = k % paper.QuestionCount;
        const int count = 1 + k % (paper.QuestionCount - from);
        auto sub = test::examNode("Many", paper.FirstResponse + from * width, count * width);
        sub->FirstQuestion = paper.FirstQuestion + from;
        sub->QuestionCount = count;
        sub->ExamPaper = paper.ExamPaper;
        sub->PartsPerQuestion = paper.PartsPerQuestion;
        paper.Children.add(std::move(sub));
    }
    // file() prepared the tree before these nodes existed, so both steps are repeated to take them
    // in.
    PrepareExamTree(*f.root, &f.sheet, f.root->ResponseCount);
    f.layout = test::paperLayout(*f.root, f.sheet);
}

// A tree of more nodes than one pass scores is scored node by node, from
// rows held in memory and from rows that can only be walked alike.
TEST(CalculateExamScoresRandom, TreesBeyondOnePassMatchTheReference)
{
    for (const bool walkedOnly : {false, true}) {
        for (std::uint32_t seed = 5; seed <= 60; seed += 11) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << (walkedOnly ? ", walked" : ", held"));
            // This copy serves for the node count and the row length. The calculations reshape
            // files of their own, through the function passed below.
            auto shape = Generator(seed).file();
            addManySubTests(shape);
            // Makes sure the tree is large enough for the case; a smaller one could pass without
            // reaching node-by-node scoring.
            ASSERT_GT(ExamNodeCount(*shape.root), 64);
            MemoryCandidateRows rows(Generator(seed + 7).rows(40, shape.root->ResponseCount, shape.sheet.Info.CM));
            OnlyWalked walked(rows);
            // The cast gives both branches of the conditional one type, as neither row class
            // converts to the other.
            expectFastMatchesReference(seed, walkedOnly ? static_cast<CandidateRowSource&>(walked) : rows, rows, 1,
                                       addManySubTests);
            if (HasFailure())
                return;
        }
    }
}

// Scores such as thirds are not exact in binary, so their sums depend on
// the order they are added in: each node's sum must still be formed as the
// reference forms it.
TEST(CalculateExamScoresRandom, InexactScoresSumInTheReferencesOrder)
{
    for (std::uint32_t seed = 2; seed <= 120; seed += 3) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const auto shape = Generator(seed).file();
        MemoryCandidateRows rows(Generator(seed + 7).rows(40, shape.root->ResponseCount, shape.sheet.Info.CM));
        // A third of 1 or 2 is rounded in binary, so adding the same scores in another order can
        // change the last bits, which the exact comparison would show.
        expectFastMatchesReference(seed, rows, rows, 1.0f / 3.0f);
        if (HasFailure())
            return;
    }
}

// Enough rows for the nodes' sums to be split over several slices, with
// scores that sum exactly in whole numbers, scores finer than that or
// too large for it (summed in row order), and thirds.
TEST(CalculateExamScoresRandom, SumsOverManyRowsMatchTheReference)
{
    // 2048 is a power of two, so scaling by it or its inverse changes only the exponent and rounds
    // nothing; only the thirds bring in rounding.
    for (const float factor : {1.0f, 1.0f / 2048, 2048.0f, 1.0f / 3.0f}) {
        for (std::uint32_t seed = 4; seed <= 8; seed += 4) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", scores times " << factor);
            const auto shape = Generator(seed).file();
            // 2600 rows instead of the 40 or 60 used above, with candidate numbers from 1 to 1950.
            // Two seeds for each factor keep the eight runs short.
            MemoryCandidateRows rows(
                Generator(seed + 7).rows(2600, shape.root->ResponseCount, shape.sheet.Info.CM));
            expectFastMatchesReference(seed, rows, rows, factor);
            if (HasFailure())
                return;
        }
    }
}

} // namespace
} // namespace km
