// Item statistics of one exam or sub-test: how the candidates answered each
// response position (by score group, by fifth of the ranking, by answer),
// the sums behind each question's moments, the certainty-marking summary
// and the exam's KR-20. One object holds everything a run fills; the
// report or export that needs the figures owns it for its own call.
#pragma once

#include "foundation/text/SortList.h"
#include "model/scoring/ResponseScoring.h"
#include "model/sheet/ModelLimits.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace km {

class Progress;
class ScoringList;
class TCandReportList;
class TExamInfo;
struct ReportRunContext;
struct TExamStatistics;
struct TPaperInfo;
struct TSheetDef;

// Slots of the per-response arrays: response index -1 (multiple or invalid
// mark) in slot 0, 0 (no response) in slot 1, letters 1 to 26 after them.
inline constexpr int kResponseSlots = 28;
inline constexpr int responseSlot(int index) noexcept { return index + 1; }

// Per response: how many candidates gave it and the sums of their raw and
// weighted scores; Key is the position's key. Double precision: counts of
// tens of thousands of candidates, shared out across tied blocks, must
// still add up to whole numbers.
struct TResponseTally {
    std::uint8_t Key = 0;
    std::array<double, kResponseSlots> Count{};
    std::array<double, kResponseSlots> SumRaw{};
    std::array<double, kResponseSlots> SumWeighted{};
};

struct TQuestionSums {
    double SumScore = 0;
    double SumScoreSq = 0;
    double SumScoreTotal = 0;
    double SumFacility = 0;
    int Candidates = 0; // candidates whose score went into the sums
};

// Certainty marking at one position; the five counters are whole
// percentages of the sub-test's candidates after a run.
struct TCMPositionStats {
    float CMPercent = -1;
    float CMTotal = 0;
    std::int32_t Correct = 0;
    std::int32_t CorrectTop = 0;
    std::int32_t WrongTop = 0;
    std::int32_t CorrectLower = 0;
    std::int32_t WrongLower = 0;
    std::int32_t NoCM = 0;
};

struct QuestionMoments {
    double correlation = -1;
    double deviation = 0;
    double variance = 0;
    double covariance = 0;
    double mean = 0;
};

// What a run reads besides the candidates: the open file's answer key,
// sheet, exam tree and paper layout, the analysed node and its place in the
// report dialog's exam list, the scoring settings and the progress channel.
struct ItemStatsSource {
    const ScoringList& scoring;
    const TSheetDef& sheet;
    TExamInfo& root;
    const TPaperInfo& papers;
    int examIndex = 0;
    ScoringSettings settings;
    Progress* progress = nullptr;
};

ItemStatsSource itemStatsSource(ReportRunContext& context);

struct ItemStatsRun {
    bool singleCorrect = true;
    double totalVariance = 0; // of the number-correct score, for KR-20
    bool keepResponseOrder = false;
    double groupPercent = 33.33;
};

// Answer letters by count, larger first (the order the quicksort leaves).
struct TFreq {
    std::uint8_t Index = 0;
    std::uint16_t Count = 0;
};
class TRespFreqList : public TSortableList<TFreq> {
public:
    int Compare(const TFreq& a, const TFreq& b) const override { return int(b.Count) - int(a.Count); }
};

// A position or question with a coefficient, larger coefficients first.
struct TPBItem {
    std::uint16_t Number = 0;
    double Coefficient = 0;
};
class TPBSortList : public TSortableList<TPBItem> {
public:
    int Compare(const TPBItem& a, const TPBItem& b) const override
    {
        return a.Coefficient > b.Coefficient ? -1 : (a.Coefficient < b.Coefficient ? 1 : 0);
    }
};

class ItemStats {
public:
    ItemStats();

    // One run over `candidates`, which hold the scores of `exam` (entry
    // exam.ScoreIndex) and are sorted by raw score, highest first. The
    // candidates counted are those included by the exam index who took the
    // exam; they alone take ranks. The cleared changed-by-hand flags are
    // written back into the candidates' responses.
    void compute(const ItemStatsSource& source, TCandReportList& candidates, TExamInfo& exam, const ItemStatsRun& run);

    // A question's mean, deviation, variance, covariance and correlation with
    // the total score, whose mean and deviation `totals` holds.
    QuestionMoments questionMoments(int question, const TExamStatistics& totals, bool divideByN) const;

    // The point-biserial coefficient of a position's key as the Item Analysis
    // prints it, against the raw score's deviation D (divisor n when
    // divideByN, as D's); 0 when nobody or everybody gave the key or D is 0.
    double pointBiserial(int position, double deviation, bool divideByN) const;
    // The coefficient the point-biserial order sorts by (from the raw
    // score's mean, always with n - 1).
    double orderPointBiserial(int position, double mean, double deviation) const;

    // The counted candidates (N) and the size of the upper and lower groups.
    int candidateCount() const noexcept { return m_count; }
    int upperGroupSize() const noexcept { return m_upperGroupSize; }
    double kr20() const noexcept { return m_kr20; }
    // Whether the run counted the position: in the exam's range, on a paper,
    // a member of the exam and not an excluded test question.
    bool counts(int position) const;

    // By position (1 to 2400).
    double sumTotalCorrect(int position) const { return m_sumTotal.at(index(position))[0]; }
    double sumTotalIncorrect(int position) const { return m_sumTotal.at(index(position))[1]; }
    double sumTotalVoid(int position) const { return m_sumTotal.at(index(position))[2]; }
    // [0..2] key counts of the upper, middle, lower group; [3..5] other letters.
    const std::array<double, 6>& groupCounts(int position) const { return m_groupCounts.at(index(position)); }
    const std::array<double, 5>& pentileCounts(int position) const { return m_pentiles.at(index(position)); }
    // [0] multiple marks, [1] no response, [2..] letters in display order.
    const std::array<std::uint16_t, kResponseSlots>& freqCounts(int position) const
    {
        return m_freqCounts.at(index(position));
    }
    // The response index shown in display slot 1, 2, ...
    const std::array<std::uint8_t, 26>& freqOrder(int position) const { return m_freqOrder.at(index(position)); }
    // Group 0 upper, 1 middle, 2 lower.
    const TResponseTally& groupResponses(int position, int group) const
    {
        return m_groupResponses.at(index(position) * 3 + std::size_t(group));
    }
    const TCMPositionStats& cmStats(int position) const { return m_cm.at(index(position)); }
    // By question record (1 to 2400).
    const TQuestionSums& questionSums(int question) const { return m_questions.at(index(question)); }

private:
    static std::size_t index(int number);
    void clear();
    std::optional<std::array<double, 3>> keySplit(int position, double deviation) const;

    std::vector<std::array<double, 3>> m_sumTotal;
    std::vector<TQuestionSums> m_questions;
    std::vector<std::array<double, 6>> m_groupCounts;
    std::vector<std::array<double, 5>> m_pentiles;
    std::vector<std::array<std::uint16_t, kResponseSlots>> m_freqCounts;
    std::vector<std::array<std::uint8_t, 26>> m_freqOrder;
    std::vector<TResponseTally> m_groupResponses;
    std::vector<TCMPositionStats> m_cm;
    std::vector<bool> m_counted;
    double m_kr20 = 0;
    int m_upperGroupSize = 0;
    int m_count = 0;

    friend class ItemStatsPass;
};

// The variance of the number-correct score of the candidates who took
// `exam` (the same population a run counts), divided by n or n - 1.
double numberCorrectVariance(const TCandReportList& candidates, const TExamInfo& exam, int examIndex, bool divideByN);

} // namespace km
