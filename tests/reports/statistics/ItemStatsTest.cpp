// Item statistics: score groups and fifths with ties, answer frequencies,
// and KR-20, point-biserial and question correlation against a plain
// double-precision computation of the textbook formulas.
#include "reports/ItemStatsScene.h"

#include "foundation/services/ParallelRuns.h"
#include "model/exam/ResponseCodes.h"
#include "model/scoring/CandidateInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <random>

namespace km {
namespace {

using test::ItemScene;

// Each fifth covers 12 / 5 = 2.4 ranks, so rank 3, which spans 2 to 3 on that scale, lies 0.4 in
// the first fifth and 0.6 in the second. Candidates are shared out in fractions, not put whole
// into one fifth.
TEST(ItemStatsGroups, TwelveDistinctScoresSplitRankThreeBetweenTheFirstTwoFifths)
{
    ItemScene scene = test::singleAnswerScene(14);
    std::vector<int> scores;
    std::vector<bool> key;
    // Rank r scores 14 - r, so the scores run from 13 down to 2 without a tie, and only rank 3
    // gives the key at position 1.
    for (int r = 1; r <= 12; ++r) {
        scores.push_back(14 - r);
        key.push_back(r == 3);
    }
    test::addScored(scene, 14, scores, key);
    ItemStats stats;
    TCandReportList list;
    scene.run(stats, list);

    EXPECT_EQ(stats.candidateCount(), 12);
    // 12 x 33.33 / 100 = 3.9996 rounds to 4, which puts rank 3 wholly in the upper group.
    EXPECT_EQ(stats.upperGroupSize(), 4);
    const auto& fifths = stats.pentileCounts(1);
    EXPECT_NEAR(fifths[0], 0.4, 1e-6);
    EXPECT_NEAR(fifths[1], 0.6, 1e-6);
    EXPECT_EQ(fifths[2] + fifths[3] + fifths[4], 0);
    // Slots 0 to 2 of the group counts hold the candidates with the key in the upper, middle and
    // lower group; slots 3 to 5 hold those without it, in the same order.
    EXPECT_EQ(stats.groupCounts(1)[0], 1);
    EXPECT_EQ(stats.groupCounts(1)[3] + stats.groupCounts(1)[4] + stats.groupCounts(1)[5], 11);
}

TEST(ItemStatsGroups, ATiedBlockAcrossTheUpperBoundIsSharedByTheRanksItCovers)
{
    // Fifteen candidates, ranks 4 to 6 tied, all three giving the key at
    // position 1; G = round(15 x 33.33 / 100) = 5.
    ItemScene scene = test::singleAnswerScene(20);
    const std::vector<int> scores{19, 18, 17, 10, 10, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    std::vector<bool> key(scores.size(), false);
    key[3] = key[4] = key[5] = true;
    test::addScored(scene, 20, scores, key);
    ItemStats stats;
    TCandReportList list;
    scene.run(stats, list);

    ASSERT_EQ(stats.upperGroupSize(), 5);
    // The upper group takes ranks 1 to 5 and so two of the three tied ranks. Each tied candidate
    // counts 2/3 there and 1/3 in the middle group, which gives 3 x 2/3 = 2 and 3 x 1/3 = 1.
    EXPECT_NEAR(stats.groupCounts(1)[0], 2.0, 1e-5);
    EXPECT_NEAR(stats.groupCounts(1)[1], 1.0, 1e-5);
    EXPECT_NEAR(stats.groupCounts(1)[2], 0.0, 1e-5);
    // The shares of each candidate add up to one: tallies by answer too.
    const double keyTally = stats.groupResponses(1, 0).Count[2] + stats.groupResponses(1, 1).Count[2]
                            + stats.groupResponses(1, 2).Count[2];
    EXPECT_NEAR(keyTally, 3.0, 1e-5);
    // Fifth bounds 3, 6, 9: the block lies wholly in the second fifth.
    EXPECT_NEAR(stats.pentileCounts(1)[1], 3.0, 1e-5);
}

TEST(ItemStatsGroups, AQuestionEveryoneGotRightCountsEveryCandidateExactly)
{
    // Everyone ties, so the one block straddles both group bounds and every
    // fifth bound: the shares must still add up to the whole population,
    // or a question nobody missed reads as one that separates candidates.
    for (const int n : {30, 5000, 32000}) {
        SCOPED_TRACE(n);
        ItemScene scene = test::singleAnswerScene(2);
        // Odd candidates answer AA and even ones AB: everyone is right at position 1, and exactly
        // half at position 2, because each n is even.
        for (int c = 0; c < n; ++c)
            scene.add(c % 2 ? "AA" : "AB");
        ItemStats stats;
        TCandReportList list;
        const TExamStatistics totals = scene.run(stats, list);
        const int G = stats.upperGroupSize();
        const auto& g = stats.groupCounts(1);
        // The comparisons are exact on purpose: fractional shares summed over thousands of
        // candidates must not leave a rounding residue. For n = 30, G is 10 and the three groups
        // hold 10 each.
        EXPECT_EQ(g[0], G);
        EXPECT_EQ(g[1], n - 2 * G);
        EXPECT_EQ(g[2], G);
        EXPECT_EQ(g[0] + g[1] + g[2], n);
        EXPECT_EQ(g[3] + g[4] + g[5], 0);
        // With nobody wrong the item has no variance and the textbook formula would divide zero by
        // zero; the result expected here is a plain 0.
        EXPECT_EQ(stats.pointBiserial(1, totals.SDRaw, false), 0);
        double tally = 0;
        for (int group = 0; group < 3; ++group) {
            EXPECT_EQ(stats.groupResponses(1, group).Key, 1); // A
            tally += stats.groupResponses(1, group).Count[std::size_t(responseSlot(1))];
        }
        EXPECT_EQ(tally, n);
        // Position 2 splits the candidates, each half a tied block.
        const auto& split = stats.groupCounts(2);
        EXPECT_EQ(split[0] + split[1] + split[2], n / 2);
        EXPECT_EQ(split[3] + split[4] + split[5], n / 2);
    }
}

TEST(ItemStatsGroups, CandidatesWhoDidNotTakeTheExamTakeNoRanks)
{
    // Two blank papers sort among the zero scores but are not counted: the
    // four who sat the exam fill the groups alone.
    ItemScene scene = test::singleAnswerScene(3);
    // The papers that count score 3, 2, 1 and 0. The blank ones would tie with BBB at zero and
    // take a share of the lower group if they were given ranks.
    for (const char* r : {"AAA", "   ", "AAB", "ABB", "   ", "BBB"})
        scene.add(r);
    ItemStats stats;
    TCandReportList list;
    scene.run(stats, list);
    ASSERT_EQ(stats.candidateCount(), 4);
    // 4 x 33.33 / 100 = 1.33 rounds to 1, so ranks 2 and 3 form the middle group and rank 4 the
    // lower one.
    EXPECT_EQ(stats.upperGroupSize(), 1);
    const auto& g = stats.groupCounts(1);
    EXPECT_NEAR(g[0], 1, 1e-6); // rank 1 gave A
    EXPECT_NEAR(g[1], 2, 1e-6);
    EXPECT_NEAR(g[5], 1, 1e-6); // rank 4 gave B
    EXPECT_EQ(stats.freqCounts(1)[1], 0); // no blanks counted
    double fifths = 0;
    for (const double f : stats.pentileCounts(1))
        fifths += f;
    // Three candidates gave A at position 1, and their shares over the five fifths must add up to
    // those three whole candidates.
    EXPECT_NEAR(fifths, 3, 1e-5);
}

TEST(ItemStatsGroups, GroupSizeRoundsHalvesToEven)
{
    // Ten candidates give 2.5, 3.5 and 3.333. Rounding halves up would turn the first into 3, and
    // cutting off the fraction would turn the second into 3, so the two halves together pin the
    // rule down.
    for (const auto& [percent, expected] : std::vector<std::pair<double, int>>{{25, 2}, {35, 4}, {33.33, 3}}) {
        ItemScene scene = test::singleAnswerScene(12);
        test::addScored(scene, 12, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}, std::vector<bool>(10, false));
        ItemStats stats;
        TCandReportList list;
        ItemStatsRun run;
        run.groupPercent = percent;
        scene.run(stats, list, run);
        EXPECT_EQ(stats.upperGroupSize(), expected) << percent;
    }
}

TEST(ItemStatsFrequencies, FiveLettersKeepTheirOrderSixAreOrderedByCount)
{
    // The same answers are counted under both layouts. With five letters the slots after the blank
    // and the > sign stay in letter order; with six they are sorted by falling count, and
    // freqOrder tells which letter each slot holds.
    for (const int letters : {5, 6}) {
        ItemScene scene = test::singleAnswerScene(2, letters);
        for (const char* r : {"CA", "CA", "CA", "BA", "BA", "EA", ">A", " A"})
            scene.add(r);
        ItemStats stats;
        TCandReportList list;
        scene.run(stats, list);
        const auto& counts = stats.freqCounts(1);
        const auto& order = stats.freqOrder(1);
        EXPECT_EQ(counts[0], 1);
        EXPECT_EQ(counts[1], 1);
        if (letters == 5) {
            EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 5), (std::vector<int>{1, 2, 3, 4, 5}));
            // In letter order the letter's number plus one is its slot: C is letter 3, hence slot
            // 4.
            EXPECT_EQ(counts[4], 3); // C
        } else {
            EXPECT_EQ(order[0], 3); // C, 3 answers
            EXPECT_EQ(order[1], 2); // B, 2
            // The first two slots stay with the blank and the > sign even when the letters are
            // sorted, so order[0] describes counts[2], not counts[0].
            EXPECT_EQ(counts[2], 3);
            EXPECT_EQ(counts[3], 2);
            EXPECT_EQ(counts[4], 1);
        }
    }
}

TEST(ItemStatsFrequencies, WithdrawnKeyCountsBlanksAndDontKnowIsNeitherKeyNorWrong)
{
    // Paper 1: two single-answer questions, the second without a correct
    // answer; paper 2: one true/false question of two parts keyed T, F.
    TSheetDef sheet = test::sheetWithPapers({test::paperSpec(1, 5, 2), test::paperSpec(0, 2, 2)});
    test::ScoringListBuilder builder(sheet.Info);
    builder.single({1, 0, 0, 0, 0}).single({0, 0, 0, 0, 0}).trueFalse({1, 0});
    ScoringList scoring = builder.build();
    auto root = test::ExamTreeBuilder("Mixed", 1, 4).build();
    ItemScene scene(std::move(sheet), std::move(scoring), std::move(root));
    scene.add("A DF");
    scene.add("AADT");
    scene.add("B TF");
    ItemStats stats;
    TCandReportList list;
    scene.run(stats, list);

    // Adds the three groups together, from slot 0 for the key or from slot 3 for wrong answers, so
    // that the checks do not depend on which rank each candidate gets.
    const auto all = [&](int position, int from) {
        const auto& g = stats.groupCounts(position);
        return g[std::size_t(from)] + g[std::size_t(from) + 1] + g[std::size_t(from) + 2];
    };
    // Position 2 is blank on the first and third paper and A on the second. The blanks therefore
    // count as the key and the A as wrong.
    EXPECT_NEAR(all(2, 0), 2, 1e-6); // the key of '*' is "no response"
    EXPECT_NEAR(all(2, 3), 1, 1e-6);
    EXPECT_NEAR(all(3, 0), 1, 1e-6); // T
    // The first two candidates answer D here. They appear in neither half of the group counts,
    // which add up to 1 although three candidates sat the exam.
    EXPECT_NEAR(all(3, 3), 0, 1e-6); // D is not a wrong letter
    EXPECT_EQ(stats.freqCounts(3)[2], 2); // don't know, in response order
    EXPECT_EQ(stats.freqCounts(3)[4], 1); // true
}

// ---------------------------------------------------------------------------
// Textbook figures on a file with two papers (single answer with a second
// version, true/false of three parts), sub-tests and many ties.

constexpr int kSingles = 12;
constexpr int kParts = 3;
constexpr int kTrueFalse = 4;
// 12 + 3 x 4 = 24 answer positions but only 16 questions, since each true/false question takes
// three positions. The code below keeps the two numberings apart: L is a position, q a question.
constexpr int kPositions = kSingles + kParts * kTrueFalse;

// The keys run A to E and start again: question 5 has E, question 6 has A and question 12 has B.
char singleKey(int q)
{
    return char('A' + (q - 1) % 5);
}

// Version 2 prints master question q at the place of question q - 1 (the
// first question at the last place).
int versionPlace(int q)
{
    // This must stay the inverse of the VersionQuestion table in mixedScene, which maps a printed
    // place to its master question. Place 12 holds master question 1 there, and question 1 gives
    // place 12 here.
    return q == 1 ? kSingles : q - 1;
}

// T and F alternate within a question and between neighbours: question 1 is keyed F, T, F and
// question 2 T, F, T.
char partKey(int tfQuestion, int part)
{
    return (tfQuestion + part) % 2 ? 'T' : 'F';
}

// Builds the sheet, scoring and exam tree that mark() and givesKey() recompute by hand. A change
// to a key, a deduction or the layout here needs the same change in those two.
ItemScene mixedScene()
{
    TSheetDef sheet =
        test::sheetWithPapers({test::paperSpec(1, 5, kSingles), test::paperSpec(0, kParts, kParts * kTrueFalse)});
    sheet.Info.Lookups.resize(1);
    sheet.Info.Lookups[0].VersionPaper = 1;
    test::ScoringListBuilder builder(sheet.Info);
    // Block 1 is the true/false paper: a wrong T or F costs half a point there, while the
    // single-answer paper has no deduction. The raw total therefore differs from the number of
    // correct answers.
    builder.block(1).IncorrectScore = -0.5f;
    for (int q = 1; q <= kSingles; ++q) {
        builder.single({0, 0, 0, 0, 0});
        // The letters start at index 1 of Values, hence the + 1: a key of C sets index 3.
        builder.last().Values[std::size_t(singleKey(q) - 'A' + 1)] = 1;
        // Place q of version 2 holds master question q + 1, and the last place holds question 1.
        builder.last().VersionQuestion[0] = std::uint16_t(q == kSingles ? 1 : q + 1);
    }
    for (int t = 1; t <= kTrueFalse; ++t) {
        builder.trueFalse({float(partKey(t, 1) == 'T'), float(partKey(t, 2) == 'T'), float(partKey(t, 3) == 'T')});
    }
    ScoringList scoring = builder.build();
    auto root = test::ExamTreeBuilder("Mixed", 1, kPositions)
                    .paper("Paper 1", 1, 1, kSingles)
                    .subTest("First half", 1, kSingles / 2)
                    .subTest("Second half", 1 + kSingles / 2, kSingles / 2)
                    .paper("Paper 2", 2, kSingles + 1, kParts * kTrueFalse, kParts)
                    .build();
    // The question ranges are set here apart from the positions given to the tree builder. Paper 2
    // starts at position 13 and question 13 alike, but covers 12 positions and only 4 questions.
    root->FirstQuestion = 1;
    root->QuestionCount = kSingles + kTrueFalse;
    auto& p1 = root->Children[0];
    p1.FirstQuestion = 1;
    p1.QuestionCount = kSingles;
    p1.Children[0].FirstQuestion = 1;
    p1.Children[0].QuestionCount = kSingles / 2;
    p1.Children[1].FirstQuestion = 1 + kSingles / 2;
    p1.Children[1].QuestionCount = kSingles / 2;
    root->Children[1].FirstQuestion = kSingles + 1;
    root->Children[1].QuestionCount = kTrueFalse;
    return ItemScene(std::move(sheet), std::move(scoring), std::move(root));
}

// Candidates of abilities spread from 0.2 to 0.9; every third one sat
// version 2 of paper 1.
void addMixedCandidates(ItemScene& scene, int candidates, unsigned seed)
{
    // A fixed seed repeats the same candidates within one build. The standard fixes the engine's
    // output but not that of the distributions, so the tests recompute their expected figures and
    // do not hold literal ones.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int c = 0; c < candidates; ++c) {
        const double ability = 0.2 + 0.7 * unit(rng);
        const bool second = c % 3 == 1;
        std::string r(kPositions, ' ');
        for (int q = 1; q <= kSingles; ++q) {
            const int place = second ? versionPlace(q) : q;
            const double u = unit(rng);
            // A candidate who misses the ability draw picks at random from seven marks and may
            // still hit the key. At ability 0.5 the chance of the key is 0.5 + 0.5 / 7, about
            // 0.57.
            char answer = u < ability ? singleKey(q) : "ABCDE >"[std::uniform_int_distribution<int>(0, 6)(rng)];
            // The answer to master question q is stored where the candidate's own version prints
            // it; mark() undoes this step.
            r[std::size_t(place) - 1] = answer;
        }
        for (int t = 1; t <= kTrueFalse; ++t)
            for (int part = 1; part <= kParts; ++part) {
                const double u = unit(rng);
                const char key = partKey(t, part);
                char answer = u < ability ? key : "TFD "[std::uniform_int_distribution<int>(0, 3)(rng)];
                r[std::size_t(kSingles + (t - 1) * kParts + part) - 1] = answer;
            }
        scene.add(r, second ? "2" : "1");
    }
}

// A candidate as the test reads him: per master position the answer he gave
// and whether it is the key; per question his score.
struct Marked {
    std::vector<char> answer;   // by master position
    std::vector<double> score;  // by question
    double total = 0;
};

// Marks a candidate from his responses and version alone, without the scores already in the list,
// so that agreement with the list is a real check of both.
Marked mark(const TCandidateInfo& c)
{
    Marked m;
    // One extra element lets positions and questions be used as indexes from 1. Element 0 of the
    // scores stays zero and does not disturb the sum below.
    m.answer.assign(kPositions + 1, ' ');
    m.score.assign(kSingles + kTrueFalse + 1, 0);
    const bool second = c.Versions[0] == 2;
    for (int q = 1; q <= kSingles; ++q) {
        const char a = c.ResponseCodes[std::size_t(second ? versionPlace(q) : q) - 1];
        m.answer[std::size_t(q)] = a;
        m.score[std::size_t(q)] = a == singleKey(q) ? 1 : 0;
    }
    for (int t = 1; t <= kTrueFalse; ++t)
        for (int part = 1; part <= kParts; ++part) {
            const int L = kSingles + (t - 1) * kParts + part;
            const char a = c.ResponseCodes[std::size_t(L) - 1];
            m.answer[std::size_t(L)] = a;
            // D and a blank leave the score alone. With the key F, T, F, the answers F, F and D
            // give 1 - 0.5 + 0 = 0.5.
            if (a == 'T' || a == 'F')
                m.score[std::size_t(kSingles + t)] += a == partKey(t, part) ? 1 : -0.5;
        }
    m.total = std::accumulate(m.score.begin(), m.score.end(), 0.0);
    return m;
}

bool givesKey(const Marked& m, int L)
{
    if (L <= kSingles)
        return m.answer[std::size_t(L)] == singleKey(L);
    // Turns a position back into question and part: L = 16 gives 3 / 3 + 1 = 2 and 3 % 3 + 1 = 1,
    // the first part of the second true/false question.
    const int t = (L - kSingles - 1) / kParts + 1;
    const int part = (L - kSingles - 1) % kParts + 1;
    return m.answer[std::size_t(L)] == partKey(t, part);
}

// Needs at least one value; an empty vector would give 0 / 0.
double mean(const std::vector<double>& x)
{
    return std::accumulate(x.begin(), x.end(), 0.0) / double(x.size());
}

// The sums are left undivided because n or n - 1 would cancel out of the quotient, so one expected
// value serves both kinds of deviation. Both vectors must have the same length and some spread, or
// the result is not a number.
double pearson(const std::vector<double>& x, const std::vector<double>& y)
{
    const double mx = mean(x);
    const double my = mean(y);
    double sxy = 0;
    double sxx = 0;
    double syy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    return sxy / std::sqrt(sxx * syy);
}

// Divides by n when byN is set and by n - 1 otherwise. The values 2 and 4 give 1 with n and about
// 1.414 with n - 1, which needs at least two values.
double deviation(const std::vector<double>& x, bool byN)
{
    const double m = mean(x);
    double ss = 0;
    for (const double v : x)
        ss += (v - m) * (v - m);
    return std::sqrt(ss / (byN ? double(x.size()) : double(x.size()) - 1));
}

void expectRelative(double actual, double expected, const std::string& what)
{
    // The tolerance is 1e-4 absolute for figures up to 1 in size and relative above that: 0.005
    // for an expected 50. This keeps figures near zero from needing impossible precision.
    EXPECT_NEAR(actual, expected, 1e-4 * std::max(1.0, std::fabs(expected))) << what;
}

// KR-20 = k / (k - 1) x (1 - sum p q / population variance of the
// number-correct score), over positions first..last.
double textbookKr20(const std::vector<Marked>& marks, int first, int last)
{
    const double n = double(marks.size());
    std::vector<double> correct(marks.size(), 0);
    double pq = 0;
    for (int L = first; L <= last; ++L) {
        double p = 0;
        for (std::size_t i = 0; i < marks.size(); ++i)
            if (givesKey(marks[i], L)) {
                p += 1;
                correct[i] += 1;
            }
        p /= n;
        pq += p * (1 - p);
    }
    // The item terms p(1 - p) are population variances, so the score variance must be divided by n
    // as well.
    const double sd = deviation(correct, true);
    const double k = last - first + 1;
    return k / (k - 1) * (1 - pq / (sd * sd));
}

TEST(ItemStatsTextbook, Kr20PointBiserialAndQuestionCorrelationOfTheWholeExam)
{
    for (const bool byN : {false, true}) {
        ItemScene scene = mixedScene();
        addMixedCandidates(scene, 60, 7);
        ItemStats stats;
        TCandReportList list;
        // Scoring runs apart from the statistics here, because the variance handed to compute()
        // below is worked out from the scored list.
        scene.score(list);
        std::vector<Marked> marks;
        std::vector<double> totals;
        for (std::size_t i = 0; i < list.Count(); ++i) {
            const auto& c = list[i];
            // A candidate marked as not having taken the exam is left out, as compute() leaves him
            // out; otherwise n would differ on the two sides.
            if (!c.score(scene.root->ScoreIndex).Taken)
                continue;
            marks.push_back(mark(c));
            totals.push_back(marks.back().total);
            // Settles that both sides agree on every total first, so that a later mismatch points
            // to the statistics and not to the marking.
            ASSERT_NEAR(c.score(scene.root->ScoreIndex).Raw, marks.back().total, 1e-5);
        }
        ASSERT_GT(marks.size(), 50u);
        std::vector<double> correct;
        for (const auto& m : marks) {
            // KR-20 works on the number of positions with the key, not on the raw total, which
            // holds the half-point deductions.
            double n = 0;
            for (int L = 1; L <= kPositions; ++L)
                n += givesKey(m, L) ? 1 : 0;
            correct.push_back(n);
        }
        ItemStatsRun run;
        run.totalVariance = std::pow(deviation(correct, byN), 2);
        stats.compute(itemStatsSource(*scene.context), list, *scene.root, run);
        ASSERT_EQ(stats.candidateCount(), int(marks.size()));

        // With n - 1 in both the score variance and the item terms, the factor n / (n - 1) cancels
        // and the textbook value comes out. With byN only the score variance changes its divisor,
        // so the textbook value no longer applies.
        if (!byN)
            expectRelative(stats.kr20(), textbookKr20(marks, 1, kPositions), "KR-20");
        // With the population variance KR-20 keeps the item terms' n - 1.
        const double n = double(marks.size());
        double pq = 0;
        for (int L = 1; L <= kPositions; ++L) {
            double p = 0;
            for (const auto& m : marks)
                p += givesKey(m, L) ? 1 : 0;
            // For n = 60 and p = 45 this is 45 x 15 / (60 x 59) = 0.1907, against 0.1875 for plain
            // p q. Each term is rounded to single precision before it is added.
            pq += float(p * (n - p) / (n * (n - 1)));
        }
        const double V = run.totalVariance;
        expectRelative(stats.kr20(), (V - pq) * kPositions / ((kPositions - 1) * V), "KR-20 as kept");

        const double D = deviation(totals, byN);
        for (int L = 1; L <= kSingles; ++L) {
            std::vector<double> right;
            for (const auto& m : marks)
                right.push_back(givesKey(m, L) ? 1 : 0);
            // D and the byN flag must use the same divisor. It then cancels, and both passes of
            // the outer loop expect the same Pearson correlation.
            expectRelative(
                stats.pointBiserial(L, D, byN), pearson(right, totals), "point-biserial " + std::to_string(L));
        }
        TExamStatistics moments;
        moments.MeanRaw = float(mean(totals));
        moments.SDRaw = float(D);
        // Counts questions, not positions: 13 to 16 are the true/false questions, whose scores add
        // up three parts and can be negative.
        for (int q = 1; q <= kSingles + kTrueFalse; ++q) {
            std::vector<double> scores;
            for (const auto& m : marks)
                scores.push_back(m.score[std::size_t(q)]);
            const QuestionMoments qm = stats.questionMoments(q, moments, byN);
            expectRelative(qm.correlation, pearson(scores, totals), "correlation " + std::to_string(q));
            expectRelative(qm.mean, mean(scores), "mean " + std::to_string(q));
            expectRelative(qm.deviation, deviation(scores, byN), "deviation " + std::to_string(q));
        }
    }
}

TEST(ItemStatsTextbook, Kr20OfASubTestUsesItsOwnPositionsAndScores)
{
    ItemScene scene = mixedScene();
    addMixedCandidates(scene, 45, 3);
    // The second half of paper 1, positions 7 to 12. The reference points into the tree owned by
    // the scene, which must outlive it.
    TExamInfo& half = scene.root->Children[0].Children[1];
    ItemStats stats;
    TCandReportList list;
    scene.score(list, &half);
    std::vector<Marked> marks;
    std::vector<double> totals;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        if (!list[i].score(half.ScoreIndex).Taken)
            continue;
        marks.push_back(mark(list[i]));
        // The total comes from the sub-test's own score in the list; Marked.total covers the whole
        // exam and would give another correlation.
        totals.push_back(list[i].score(half.ScoreIndex).Raw);
    }
    ItemStatsRun run;
    run.totalVariance = numberCorrectVariance(list, half, 0, false);
    stats.compute(itemStatsSource(*scene.context), list, half, run);
    // Positions on either side of the sub-test, in the first half and in paper 2, must be left out
    // although the candidates answered them.
    EXPECT_FALSE(stats.counts(1));
    EXPECT_TRUE(stats.counts(kSingles / 2 + 1));
    EXPECT_FALSE(stats.counts(kSingles + 1));
    expectRelative(stats.kr20(), textbookKr20(marks, kSingles / 2 + 1, kSingles), "sub-test KR-20");
    const double D = deviation(totals, false);
    for (int L = kSingles / 2 + 1; L <= kSingles; ++L) {
        std::vector<double> right;
        for (const auto& m : marks)
            right.push_back(givesKey(m, L) ? 1 : 0);
        expectRelative(stats.pointBiserial(L, D, false), pearson(right, totals), "sub-test point-biserial");
    }
}

// ---------------------------------------------------------------------------
// The same figures on one core as on several: a file wide enough to be cut
// into many stretches, two versions, parts, ties across group and fifth
// bounds and answers changed by hand.

constexpr int kWideSingles = 300;
constexpr int kWideTrueFalse = 60;
// 300 + 3 x 60 = 480 positions, in 360 questions.
constexpr int kWidePositions = kWideSingles + kParts * kWideTrueFalse;

// The same pattern of keys, deduction and rotated version as mixedScene, only larger and without
// sub-tests, and on request with three levels of certainty marks.
ItemScene wideScene(bool certainty)
{
    TSheetDef sheet = test::sheetWithPapers(
        {test::paperSpec(1, 5, kWideSingles), test::paperSpec(0, kParts, kParts * kWideTrueFalse)});
    if (certainty) {
        sheet.Info.CM = true;
        sheet.Info.CMLevels = 3;
        sheet.Info.CMTags = "123";
    }
    sheet.Info.Lookups.resize(1);
    sheet.Info.Lookups[0].VersionPaper = 1;
    test::ScoringListBuilder builder(sheet.Info);
    builder.block(1).IncorrectScore = -0.5f;
    for (int q = 1; q <= kWideSingles; ++q) {
        builder.single({0, 0, 0, 0, 0});
        builder.last().Values[std::size_t(singleKey(q) - 'A' + 1)] = 1;
        builder.last().VersionQuestion[0] = std::uint16_t(q == kWideSingles ? 1 : q + 1);
    }
    for (int t = 1; t <= kWideTrueFalse; ++t)
        builder.trueFalse({float(partKey(t, 1) == 'T'), float(partKey(t, 2) == 'T'), float(partKey(t, 3) == 'T')});
    auto root = test::ExamTreeBuilder("Wide", 1, kWidePositions)
                    .paper("Paper 1", 1, 1, kWideSingles)
                    .paper("Paper 2", 2, kWideSingles + 1, kParts * kWideTrueFalse, kParts)
                    .build();
    root->FirstQuestion = 1;
    root->QuestionCount = kWideSingles + kWideTrueFalse;
    return ItemScene(std::move(sheet), builder.build(), std::move(root));
}

// With `certainty`, a certainty mark follows all the answers for each.
void addWideCandidates(ItemScene& scene, int candidates, bool certainty)
{
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int c = 0; c < candidates; ++c) {
        // Few abilities, so many candidates tie.
        const double ability = 0.3 + 0.1 * (c % 6);
        const bool second = c % 3 == 1;
        std::string r(kWidePositions, ' ');
        for (int q = 1; q <= kWideSingles; ++q) {
            // The same rotation as versionPlace, which cannot be used here because it wraps at
            // kSingles.
            const int place = second ? (q == 1 ? kWideSingles : q - 1) : q;
            r[std::size_t(place) - 1] =
                unit(rng) < ability ? singleKey(q) : "ABCDE >"[std::uniform_int_distribution<int>(0, 6)(rng)];
        }
        for (int L = kWideSingles + 1; L <= kWidePositions; ++L)
            r[std::size_t(L) - 1] = "TFD "[std::uniform_int_distribution<int>(0, 3)(rng)];
        // Marks about 3 in 100 answers as changed by hand. This happens before the certainty marks
        // are appended, so only answers carry the flag. The casts keep the bit operation off a
        // char that may be signed.
        for (auto& ch : r)
            if (unit(rng) < 0.03)
                ch = static_cast<char>(static_cast<unsigned char>(ch) | kChangedByHandFlag);
        // The marks double the string to 960 characters, the mark for position L standing at place
        // 480 + L.
        if (certainty)
            for (int L = 1; L <= kWidePositions; ++L)
                r += "123 "[std::uniform_int_distribution<int>(0, 3)(rng)];
        scene.add(r, second ? "2" : "1");
    }
}

// Every figure of a run, as bits.
std::vector<std::uint64_t> allFigures(const ItemStats& stats)
{
    std::vector<std::uint64_t> bits;
    const auto put = [&](double value) { bits.push_back(std::bit_cast<std::uint64_t>(value)); };
    put(stats.kr20());
    put(stats.candidateCount());
    put(stats.upperGroupSize());
    for (int L = 1; L <= kWidePositions; ++L) {
        put(stats.counts(L));
        put(stats.sumTotalCorrect(L));
        put(stats.sumTotalIncorrect(L));
        put(stats.sumTotalVoid(L));
        for (const double v : stats.groupCounts(L))
            put(v);
        for (const double v : stats.pentileCounts(L))
            put(v);
        for (const auto v : stats.freqCounts(L))
            put(v);
        for (const auto v : stats.freqOrder(L))
            put(v);
        const TCMPositionStats& cm = stats.cmStats(L);
        put(cm.CMPercent);
        put(cm.CMTotal);
        for (const auto v : {cm.Correct, cm.CorrectTop, cm.WrongTop, cm.CorrectLower, cm.WrongLower, cm.NoCM})
            put(v);
        for (int g = 0; g < 3; ++g) {
            const TResponseTally& t = stats.groupResponses(L, g);
            put(t.Key);
            for (const auto* values : {&t.Count, &t.SumRaw, &t.SumWeighted})
                for (const double v : *values)
                    put(v);
        }
    }
    for (int q = 1; q <= kWideSingles + kWideTrueFalse; ++q) {
        const TQuestionSums& sums = stats.questionSums(q);
        for (const double v : {sums.SumScore, sums.SumScoreSq, sums.SumScoreTotal, sums.SumFacility})
            put(v);
        put(sums.Candidates);
    }
    return bits;
}

TEST(ItemStatsCores, SeveralCoresGiveTheFiguresOfOneBitForBit)
{
    for (const bool certainty : {false, true}) {
        SCOPED_TRACE(certainty ? "with certainty marks" : "without certainty marks");
        std::vector<std::vector<std::uint64_t>> figures;
        std::vector<std::vector<std::string>> responses;
        for (const unsigned workers : {1u, 4u}) {
            SCOPED_TRACE(workers);
            // The worker count holds while this object lives, so it must stay in scope until the
            // run below is over.
            const WorkerCountScope scope(workers);
            // The scene is built afresh for each worker count from the same seed, because a run
            // clears flags in the responses and the second pass must start from the same input.
            ItemScene scene = wideScene(certainty);
            addWideCandidates(scene, 420, certainty);
            ItemStats stats;
            TCandReportList list;
            ItemStatsRun run;
            // 27 percent of 420 is 113.4, so the upper group has 113 candidates. With only six
            // abilities, ties are likely at that bound, where the fractional shares are added up.
            run.groupPercent = 27;
            scene.run(stats, list, run);
            ASSERT_EQ(stats.candidateCount(), 420);
            if (certainty) {
                // Guards against an empty comparison: two runs that both ignored the certainty
                // marks would agree on zeros.
                EXPECT_GT(stats.cmStats(1).Correct + stats.cmStats(kWideSingles + 1).Correct, 0);
            }
            figures.push_back(allFigures(stats));
            responses.emplace_back();
            for (std::size_t i = 0; i < list.Count(); ++i) {
                // The run also writes to the candidates, so their responses must come out the same
                // for any number of workers, not just the figures.
                responses.back().push_back(list[i].ResponseCodes.str());
                EXPECT_TRUE(std::none_of(list[i].ResponseCodes.begin(), list[i].ResponseCodes.end(),
                                         [](char c) { return isChangedByHand(c); }))
                    << "the flags of the positions walked are cleared";
            }
        }
        EXPECT_TRUE(figures[0] == figures[1]);
        EXPECT_EQ(responses[0], responses[1]);
    }
}

TEST(ItemStatsRunControl, CancelKeepsThePositionsWalkedAndHidesTheGauge)
{
    ItemScene scene = test::singleAnswerScene(1100);
    test::addScored(scene, 1100, {250, 200, 150, 100}, std::vector<bool>(4, true));
    // Answers changed by hand at the first and the last position.
    for (const std::size_t at : {std::size_t(0), std::size_t(1099)})
        for (auto& row : scene.rows.rows())
            row.Responses[at] = static_cast<char>(static_cast<unsigned char>(row.Responses[at]) | kChangedByHandFlag);
    ItemStats stats;
    TCandReportList list;
    scene.score(list);
    // Scoring may already have moved the pump counter. It is reset so that the cancel falls in the
    // statistics walk and not at once.
    scene.progress.pumps = 0;
    scene.progress.cancelAfterPumps(1);
    stats.compute(itemStatsSource(*scene.context), list, *scene.root, ItemStatsRun{});
    EXPECT_FALSE(scene.progress.gaugeVisible);
    EXPECT_EQ(scene.progress.hints.back(), "Calculating question statistics");
    // Adds up all answers counted at a position: 4 when every candidate was tallied, 0 when the
    // walk never got there.
    const auto answered = [&](int position) {
        const auto& f = stats.freqCounts(position);
        return std::accumulate(f.begin(), f.end(), 0);
    };
    // A cancelled run keeps whole positions: the first has all four candidates, the last none. The
    // 1100 positions must stay more than the walk covers before it notices the cancel, or the last
    // would be filled too.
    EXPECT_EQ(answered(1), 4);
    EXPECT_EQ(answered(1100), 0);
    for (std::size_t i = 0; i < list.Count(); ++i) {
        EXPECT_FALSE(isChangedByHand(list[i].ResponseCodes[0])) << "walked: its flag is cleared";
        EXPECT_TRUE(isChangedByHand(list[i].ResponseCodes[1099])) << "not walked: its flag stays";
    }
}

} // namespace
} // namespace km
