// Item statistics: what a run leaves and the figures read from it. The
// run itself is ItemStatsPass.
#include "reports/statistics/ItemStats.h"

#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/exam/ResponseCodes.h"
#include "model/scores/CandReportList.h"
#include "model/scores/ExamScoreOptions.h"
#include "model/scores/ExamScores.h"
#include "model/scoring/CandidateInfo.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/SheetDef.h"
#include "reports/ReportRunContext.h"
#include "reports/statistics/ItemStatsPass.h"
#include "reports/statistics/ItemStatsRules.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace km {

// The result refers to the context's scoring list, sheet, exam tree and papers and points at its
// progress channel, so it must not outlive them. The exam index and the scoring settings are
// copies.
ItemStatsSource itemStatsSource(ReportRunContext& context)
{
    return ItemStatsSource{context.scoring, context.sheet, context.root, context.papers, context.examIndex,
        ExamScoreOptionsFrom(context.settings).Scoring, &context.runProgress};
}

// Each table gets its full size here and keeps it, so a position's figures are found by
// subtraction alone. The group tallies hold three entries a position: position 10, group 2 is
// element 9 * 3 + 2 = 29.
ItemStats::ItemStats()
    : m_sumTotal(kMaxResponses), m_questions(kMaxQuestions), m_groupCounts(kMaxResponses), m_pentiles(kMaxResponses),
      m_freqCounts(kMaxResponses), m_freqOrder(kMaxResponses), m_groupResponses(std::size_t(kMaxResponses) * 3),
      m_cm(kMaxResponses), m_counted(kMaxResponses)
{
}

// Numbers are 1-based outside and 0-based in the vectors. The bounds go to the check before the
// subtraction, because 0 would otherwise wrap round to a huge unsigned index.
std::size_t ItemStats::index(int number)
{
    return std::size_t(includedIndexCheck(number, 1, kMaxResponses, "position or question") - 1);
}

// Refills the tables without resizing them, so that an object used for a second run does not add
// to the figures of the first.
void ItemStats::clear()
{
    std::fill(m_sumTotal.begin(), m_sumTotal.end(), std::array<double, 3>{});
    std::fill(m_questions.begin(), m_questions.end(), TQuestionSums{});
    std::fill(m_groupCounts.begin(), m_groupCounts.end(), std::array<double, 6>{});
    std::fill(m_pentiles.begin(), m_pentiles.end(), std::array<double, 5>{});
    std::fill(m_freqCounts.begin(), m_freqCounts.end(), std::array<std::uint16_t, kResponseSlots>{});
    std::fill(m_freqOrder.begin(), m_freqOrder.end(), std::array<std::uint8_t, 26>{});
    std::fill(m_groupResponses.begin(), m_groupResponses.end(), TResponseTally{});
    // A fresh entry carries CMPercent -1, not 0, so a position without a percentage can be told
    // from one that scored 0.
    std::fill(m_cm.begin(), m_cm.end(), TCMPositionStats{});
    std::fill(m_counted.begin(), m_counted.end(), false);
    m_kr20 = 0;
    m_upperGroupSize = 0;
    m_count = 0;
}

bool ItemStats::counts(int position) const
{
    return m_counted.at(index(position));
}

void ItemStats::compute(const ItemStatsSource& source, TCandReportList& candidates, TExamInfo& exam,
    const ItemStatsRun& run)
{
    runItemStatsPass(*this, source, candidates, exam, run);
}

QuestionMoments ItemStats::questionMoments(int question, const TExamStatistics& totals, bool divideByN) const
{
    const TQuestionSums& q = questionSums(question);
    QuestionMoments m;
    const double n = q.Candidates;
    if (n > 0)
        m.mean = q.SumScore / n;
    // With fewer than two candidates n - 1 would be 0, so just the mean is filled in; the
    // correlation keeps its default of -1 and the rest stay 0.
    if (n < 2)
        return m;
    // Covariance and variance share one divisor, so the correlation is
    // Pearson's whichever the option.
    const double divisor = divideByN ? n : n - 1;
    // Scores 0, 1, 1 with totals 2, 4, 6 give a product sum of 10, and 10 - 4 * 2 = 2, which is 1
    // after dividing by n - 1. This shortcut equals the sum of products of deviations if MeanRaw
    // is the mean of the same candidates.
    m.covariance = (q.SumScoreTotal - double(totals.MeanRaw) * q.SumScore) / divisor;
    m.variance = (q.SumScoreSq - q.SumScore * q.SumScore / n) / divisor;
    // The cut-off also catches a variance that rounding has left slightly below 0, whose square
    // root would not be a number.
    m.deviation = m.variance < 0.001 ? 0 : std::sqrt(m.variance);
    const double D = totals.SDRaw;
    if (std::fabs(m.deviation) <= 0.001 || std::fabs(D) <= 0.001)
        m.correlation = -1;
    else
        m.correlation = m.covariance / (m.deviation * D);
    return m;
}

namespace {

// The key count s of a position and whether s and N - s are both above 0
// (shares of tied blocks make them reals: compared with a tolerance).
bool splitsCandidates(double s, double N) noexcept
{
    constexpr double kShare = 1e-6;
    return s > kShare && N - s > kShare && N > 1;
}

} // namespace

// The key count s of a position, N, and the mean raw score mp of the
// candidates who gave the key; none when s or N - s is 0 or D is 0.
std::optional<std::array<double, 3>> ItemStats::keySplit(int position, double deviation) const
{
    // The three key counts are those of the upper, middle and lower group, which together cover
    // the ranks 1 to N.
    const auto& g = groupCounts(position);
    const double s = double(g[0]) + g[1] + g[2];
    const double N = m_count;
    if (!splitsCandidates(s, N) || sameScore(deviation, 0))
        return std::nullopt;
    return std::array<double, 3>{s, N, sumTotalCorrect(position) / s};
}

double ItemStats::pointBiserial(int position, double deviation, bool divideByN) const
{
    const auto split = keySplit(position, deviation);
    if (!split)
        return 0;
    const auto [s, N, mp] = *split;
    // The mean raw score of the candidates who did not give the key. The incorrect and the void
    // sums both belong in it, since N - s counts both kinds.
    const double mq = (sumTotalIncorrect(position) + sumTotalVoid(position)) / (N - s);
    // The factor must use the same divisor as the deviation passed in. For N = 10 and s = 5 it is
    // 5 / 10 = 0.5 with n, and the root of 25 / 90, about 0.527, with n - 1.
    const double t = divideByN ? std::sqrt(s * (N - s)) / N : std::sqrt(s * (N - s) / (N * N - N));
    return (mp - mq) * t / deviation;
}

double ItemStats::orderPointBiserial(int position, double mean, double deviation) const
{
    const auto split = keySplit(position, deviation);
    if (!split)
        return 0;
    const auto [s, N, mp] = *split;
    // The others' mean is derived from the overall mean instead of the stored sums: with N = 10,
    // mean 20, s = 4 and mp = 25 it is (200 - 100) / 6, about 16.67.
    const double mq = (N * mean - mp * s) / (N - s);
    return (mp - mq) * std::sqrt(s * (N - s) / (N * N - N)) / deviation;
}

double numberCorrectVariance(const TCandReportList& candidates, const TExamInfo& exam, int examIndex, bool divideByN)
{
    double n = 0;
    double sum = 0;
    double squares = 0;
    for (std::size_t i = 0; i < candidates.Count(); ++i) {
        const TCandidateInfo& c = candidates[i];
        const TExamScoreEntry* e = c.findScore(exam.ScoreIndex);
        // The selection must match the one the pass makes, or KR-20 would set item variances
        // against the total variance of other candidates.
        if (!e || !e->Taken || !includedBySelection(c, examIndex))
            continue;
        n += 1;
        sum += e->Correct;
        squares += double(e->Correct) * e->Correct;
    }
    const double divisor = divideByN ? n : n - 1;
    // Covers nobody counted under either option, and a single candidate under n - 1. For scores 3,
    // 5, 7 the result is 83 - 225 / 3 = 8, divided by 3 or by 2.
    if (divisor <= 0)
        return 0;
    return (squares - sum * sum / n) / divisor;
}

} // namespace km
