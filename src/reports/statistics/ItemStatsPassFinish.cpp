// The figures finished after the walk: answer frequencies, certainty marking and KR-20.
#include "reports/statistics/ItemStatsPassParts.h"

#include "foundation/text/Numbers.h"
#include "model/exam/ExamInfo.h"
#include "model/scoring/ResponseScoringDetail.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/SheetDef.h"
#include "reports/statistics/ItemStatsRules.h"

#include <algorithm>

namespace km {

using namespace itemstats;

void ItemStatsPass::finishFrequencies()
{
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const PositionPlan& p = plans[i];
        const std::size_t L = std::size_t(p.position) - 1;
        const std::uint32_t* raw = &freqRaw[i * kResponseSlots];
        auto& counts = s.m_freqCounts[L];
        auto& order = s.m_freqOrder[L];
        // The published counts have 16 bits, so a larger count stops at 65535 instead of wrapping
        // round to a small one.
        const auto clamp16 = [](std::uint32_t n) { return std::uint16_t(std::min<std::uint32_t>(n, 0xFFFF)); };
        counts[0] = clamp16(raw[0]);
        counts[1] = clamp16(raw[1]);
        const TPaperScoring& block = *PaperScoringOfIndex(list, p.paper);
        const int n = std::min(p.single ? int(block.Parts) : 3, 26);
        // Only single-answer positions with at least 6 letters are sorted, and only if the caller
        // did not ask to keep the order. Slots past the last letter keep the 0 that clear() left.
        if (!run.keepResponseOrder && p.single && n >= 6) {
            TRespFreqList sorted;
            for (int letter = 1; letter <= n; ++letter)
                sorted.Emplace(TFreq{std::uint8_t(letter), clamp16(raw[std::size_t(letter) + 1])});
            sorted.Sort();
            for (int j = 1; j <= n; ++j) {
                // Count and letter move together: counts 4, 30, 2, 9, 1, 0 for letters 1 to 6
                // become 30, 9, 4, 2, 1, 0 with the order 2, 4, 1, 3, 5, 6.
                counts[std::size_t(j) + 1] = sorted[std::size_t(j) - 1].Count;
                order[std::size_t(j) - 1] = sorted[std::size_t(j) - 1].Index;
            }
        } else {
            for (int j = 1; j <= 26; ++j) {
                counts[std::size_t(j) + 1] = clamp16(raw[std::size_t(j) + 1]);
                order[std::size_t(j) - 1] = std::uint8_t(j);
            }
        }
    }
}

void ItemStatsPass::finishCertainty()
{
    if (!info.CM)
        return;
    const int top = scoring::certaintyLevels(info) - 1;
    const auto& st = src.settings;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        TCMPositionStats& cm = s.m_cm[std::size_t(plans[i].position) - 1];
        const int n = cmCounted[i];
        const int c = cm.Correct;
        cm.CMTotal = float(cmSum[i]);
        cm.CMPercent = -1;
        // NoCM must still be a plain count here, so the change to percentages comes last. Too
        // large a share of answers without certainty leaves the percentage at -1.
        if (double(cm.NoCM) <= double(st.MaxIncorrect) * n / 100.0) {
            // The best outcome has correct answers at top certainty and wrong ones at the lowest;
            // the worst is the reverse. With 6 of 10 correct, correct marks 1 to 3 and wrong marks
            // 0 to -6, the bounds are 18 and -18, so a sum of 9 gives 27 * 100 / 36 = 75.
            const double maximum =
                double(st.CorrectMarks[std::size_t(top)]) * c + double(st.WrongMarks[0]) * (n - c);
            const double minimum =
                double(st.WrongMarks[std::size_t(top)]) * (n - c) + double(st.CorrectMarks[0]) * c;
            if (maximum != minimum)
                cm.CMPercent = float((cmSum[i] - minimum) * 100 / (maximum - minimum));
        }
        if (n > 0)
            for (std::int32_t* counter : {&cm.CorrectTop, &cm.WrongTop, &cm.CorrectLower, &cm.WrongLower, &cm.NoCM})
                *counter = std::int32_t(std::int64_t(*counter) * 100 / n);
    }
}

void ItemStatsPass::kr20()
{
    const double N = s.m_count;
    if (N <= 1)
        return;
    long double sum = 0;
    for (const PositionPlan& p : plans) {
        const auto& g = s.m_groupCounts[std::size_t(p.position) - 1];
        const double key = double(g[0]) + g[1] + g[2];
        // The variance of a right-or-wrong item with divisor N - 1: 6 keys among 10 candidates
        // give 24 / 90, about 0.267. Each term is rounded to single precision before it is added,
        // so leaving that out can change the last digits.
        sum += roundToSingle(key * (N - key) / (N * (N - 1)));
    }
    const double k = exam.ResponseCount;
    const double V = run.totalVariance;
    // Either case would divide by zero or make no sense for one item, so the result stays at the 0
    // set by clear().
    if (sameScore(V, 0) || k < 2)
        return;
    // For k = 20, V = 16 and item variances adding up to 4 this is 12 * 20 / (19 * 16), about
    // 0.79. Here k is the exam's response count, not the number of plans.
    s.m_kr20 = double((V - sum) * k / ((k - 1) * V));
}

} // namespace km
