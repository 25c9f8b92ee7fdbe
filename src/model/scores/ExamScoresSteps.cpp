// The shared steps of the exam score calculation.
#include "model/scores/ExamScoresSteps.h"

#include "model/scores/CandReportList.h"
#include "model/scoring/CandidateInfo.h"
#include "model/exam/ExamInfo.h"
#include "model/scores/ExamScoresPlan.h"
#include "model/exam/ExamTree.h"
#include "model/exam/PaperInfo.h"
#include "model/exam/ResponseCodes.h"
#include "model/sheet/SheetDef.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>

namespace km {

// --- The in-memory rows ----------------------------------------------------------

void MemoryCandidateRows::beginWalk()
{
    m_remembered = m_at;
    m_walking = true;
}

void MemoryCandidateRows::endWalk() noexcept
{
    m_at = m_remembered;
    m_walking = false;
}

bool MemoryCandidateRows::first()
{
    m_at = 0;
    return !m_rows.empty();
}

bool MemoryCandidateRows::next()
{
    if (m_at < m_rows.size())
        ++m_at;
    return m_at < m_rows.size();
}

std::string MemoryCandidateRows::userField(int number) const
{
    if (number < 1 || number > kMaxLookups)
        return {};
    return row().User[static_cast<std::size_t>(number - 1)];
}

void examscores::calculateChildren(ReportContext& context, TCandReportList& candidates, ExamScoreArgs& args,
                                   void (*calculate)(ReportContext&, TCandReportList&, ExamScoreArgs&))
{
    for (auto& child : args.Exam->Children) {
        ExamScoreArgs childArgs = args;
        childArgs.Exam = &child;
        childArgs.ReadCandidates = false;
        calculate(context, candidates, childArgs);
        args.ExamCounter = childArgs.ExamCounter;
        args.GroupField = childArgs.GroupField;
    }
}

ReportContext::ReportContext() = default;
ReportContext::~ReportContext() = default;

ExamScoreRun::ExamScoreRun() = default;
ExamScoreRun::~ExamScoreRun() = default;

bool ExamScoreRun::calculated(const TExamInfo* node) const noexcept
{
    return std::find(m_calculated.begin(), m_calculated.end(), node) != m_calculated.end();
}

namespace examscores {

namespace {

bool isTrimmed(char c) noexcept
{
    return static_cast<unsigned char>(c) <= ' ';
}

// A whole-text integer, blanks around it allowed; none otherwise.
std::optional<int> integerOf(const std::string& text) noexcept
{
    std::size_t from = 0;
    std::size_t to = text.size();
    while (from < to && isTrimmed(text[from]))
        ++from;
    while (to > from && isTrimmed(text[to - 1]))
        --to;
    if (from < to && text[from] == '+')
        ++from;
    int value = 0;
    const auto* first = text.data() + from;
    const auto* last = text.data() + to;
    const auto [end, error] = std::from_chars(first, last, value);
    if (from == to || error != std::errc{} || end != last)
        return std::nullopt;
    return value;
}

TExamScoreEntry& entryOf(TCandidateInfo& candidate, int scoreIndex)
{
    if (candidate.Scores.size() <= static_cast<std::size_t>(scoreIndex))
        candidate.sizeScores(scoreIndex);
    return candidate.score(scoreIndex);
}

// Into the entry's own text, whose room is kept from node to node.
void setGrade(std::string& to, const std::string& grade)
{
    to.assign(grade, 0, std::min(grade.size(), kGradeTextLength));
}

} // namespace

bool rowChosen(std::uint8_t choice, std::int32_t scanned, bool selected) noexcept
{
    switch (choice) {
    case kChoiceSelectedAttended: return selected && isAttended(scanned);
    case kChoiceAttended: return isAttended(scanned);
    case kChoiceSelected: return selected;
    default: return true;
    }
}

std::size_t selectionLength(const std::string& selection) noexcept
{
    std::size_t from = 0;
    std::size_t to = selection.size();
    while (from < to && isTrimmed(selection[from]))
        ++from;
    while (to > from && isTrimmed(selection[to - 1]))
        --to;
    return to - from;
}

bool inSelection(const TCandidateInfo& candidate, int index) noexcept
{
    if (index <= 0)
        return true;
    const auto at = static_cast<std::size_t>(index);
    if (at > selectionLength(candidate.SubTestSelection))
        return true;
    return candidate.SubTestSelection[at - 1] == '1';
}

std::size_t responseLength(TExamInfo& root, const TSheetDef& sheet, const TPaperInfo& layout)
{
    const auto range = ExamResponseRange(root, sheet.Info, layout);
    long long last = std::max(range.last, 0);
    if (sheet.Info.CM)
        last += std::max(root.ResponseCount, 0);
    return static_cast<std::size_t>(std::clamp<long long>(last, 0, kMaxResponses));
}

std::unique_ptr<TCandidateInfo> readCandidate(const CandidateRowSource& rows, const TSheetDef& sheet,
                                              const TPaperInfo& layout, std::size_t responseBytes,
                                              std::string& group, int& groupField)
{
    auto candidate = std::make_unique<TCandidateInfo>();
    candidate->CandNo = rows.candNo().substr(0, kCandNoLength);
    candidate->CandName = rows.candName().substr(0, kCandNameLength);
    candidate->Selected = rows.selected();
    candidate->Attended = isAttended(rows.scanned());
    if (candidate->Attended) {
        auto codes = rows.responses();
        if (codes.size() > static_cast<std::size_t>(kMaxResponses))
            codes.resize(static_cast<std::size_t>(kMaxResponses));
        // A short blob reads as unanswered positions, never as zero bytes
        // that would count as answers.
        if (codes.size() < responseBytes)
            codes.resize(responseBytes, kNoResponse);
        candidate->ResponseCodes = std::move(codes);
    }

    const int lookups = std::min<int>(static_cast<int>(sheet.Info.Lookups.size()), kMaxLookups);
    for (int i = 1; i <= lookups; ++i) {
        const auto& lookup = sheet.Info.Lookups[static_cast<std::size_t>(i - 1)];
        auto value = rows.userField(i);
        if (lookup.Sortable) {
            group = value;
            groupField = i;
        }
        if (lookup.VersionPaper != 0) {
            if (lookup.VersionPaper >= 1 && lookup.VersionPaper <= kMaxPapers)
                candidate->Versions[static_cast<std::size_t>(lookup.VersionPaper - 1)] = integerOf(value).value_or(0);
        } else if (lookup.Selection) {
            if (!sheet.NumericSelections) {
                candidate->SubTestSelection = value;
            } else {
                // A sub-test number the paper cannot hold, or a sheet without
                // a selection length, chooses nothing: every sub-test counts.
                const int paper = layout.CurrentPaper;
                const int responses = paper >= 1 && paper <= kMaxPapers
                                          ? layout.Responses[static_cast<std::size_t>(paper)]
                                          : 0;
                const int length = sheet.SelectionLength > 0 ? responses / sheet.SelectionLength : 0;
                const auto chosen = integerOf(value);
                if (chosen && *chosen >= 1 && *chosen <= length) {
                    std::string text(static_cast<std::size_t>(length), '0');
                    text[static_cast<std::size_t>(*chosen - 1)] = '1';
                    candidate->SubTestSelection = std::move(text);
                } else {
                    candidate->SubTestSelection.clear();
                }
            }
        }
        candidate->UserFields[static_cast<std::size_t>(i - 1)] = std::move(value);
    }
    return candidate;
}

std::optional<float> weightedScore(float raw, const ScoreRange& range, const TExamInfo& exam,
                                   bool allowNegativePercent) noexcept
{
    const double maximum = range.maximum;
    const double minimum = range.minimum;
    if (std::fabs(maximum - minimum) <= 0.001)
        return std::nullopt;
    const double low = allowNegativePercent ? 0.0 : minimum;
    // With negative percentages allowed the scale runs from 0, which may be
    // the top of a range that only holds negative scores.
    if (std::fabs(maximum - low) <= 0.001)
        return std::nullopt;
    const double wl = exam.WeightedLow;
    const double wh = exam.WeightedHigh;
    return static_cast<float>((raw - low) / (maximum - low) * (wh - wl) + wl);
}

void StatSums::add(float raw, std::int32_t correct) noexcept
{
    m_raw += raw;
    m_rawSquared += static_cast<long double>(raw) * raw;
    m_correct += correct;
    m_correctSquared += static_cast<long double>(static_cast<long long>(correct) * correct);
    ++m_n;
}

TExamStatistics StatSums::finish(bool populationSD) const noexcept
{
    TExamStatistics stats;
    if (m_n > 0) {
        stats.MeanRaw = static_cast<float>(m_raw / m_n);
        stats.MeanCorrect = static_cast<float>(m_correct / m_n);
    }
    if (m_n > 1) {
        const long double d = populationSD ? m_n : m_n - 1;
        const long double varianceRaw = (m_rawSquared - m_raw * m_raw / m_n) / d;
        const long double varianceCorrect = (m_correctSquared - m_correct * m_correct / m_n) / d;
        stats.VarianceRaw = static_cast<float>(varianceRaw);
        stats.VarianceCorrect = static_cast<float>(varianceCorrect);
        // Rounding can leave a hair below zero where every score is equal.
        stats.SDRaw = static_cast<float>(std::sqrt(std::max<long double>(varianceRaw, 0)));
        stats.SDCorrect = static_cast<float>(std::sqrt(std::max<long double>(varianceCorrect, 0)));
    }
    return stats;
}

void gradeCandidate(TCandidateInfo& candidate, const TExamInfo& exam, const GradeThresholds& grades,
                    int selectionIndex, const TExamStatistics& stats)
{
    auto& e = entryOf(candidate, exam.ScoreIndex);
    e.Standard = 0;
    if (!inSelection(candidate, selectionIndex))
        return;
    if (!candidate.Attended) {
        e.Grade = kAbsentGrade;
        return;
    }
    if (std::fabs(stats.SDRaw) > 0.001f)
        e.Standard = static_cast<float>((static_cast<double>(e.Raw) - stats.MeanRaw) / stats.SDRaw);
    setGrade(e.Grade, grades.grade(e.Raw, e.Weighted, e.Standard));
}

void finishNode(TCandReportList& candidates, TExamInfo& exam, int selectionIndex, const TExamStatistics& stats,
                int scored, Progress& progress)
{
    const GradeThresholds grades(exam);
    for (std::size_t i = 0; i < candidates.Count(); ++i) {
        if (i % kPumpEvery == 0)
            progress.pump();
        gradeCandidate(candidates[i], exam, grades, selectionIndex, stats);
    }
    exam.MeanScore = stats.MeanRaw;
    exam.CandidatesScored = scored;
}

void combinePaperPercentages(TCandReportList& candidates, const TExamInfo& exam, int selectionIndex,
                             const ExamScoreRun& run)
{
    if (exam.PercentStyle != 1 && exam.PercentStyle != 2)
        return;
    std::vector<int> papers;
    for (const auto& child : exam.Children)
        if (child.PaperNo != 0 && run.calculated(&child))
            papers.push_back(child.ScoreIndex);
    if (papers.empty())
        return;
    const GradeThresholds grades(exam);
    for (std::size_t i = 0; i < candidates.Count(); ++i) {
        auto& candidate = candidates[i];
        double sum = 0;
        for (const int index : papers)
            sum += entryOf(candidate, index).Weighted;
        auto& e = entryOf(candidate, exam.ScoreIndex);
        e.Weighted = static_cast<float>(exam.PercentStyle == 1 ? sum : sum / static_cast<double>(papers.size()));
        // The node's grade was given on its own weighted score, which a
        // percentage master does not have; grade the combined one.
        if (exam.GradeScheme.Selector == kGradeWeightedScore && candidate.Attended
            && inSelection(candidate, selectionIndex))
            setGrade(e.Grade, grades.grade(e.Raw, e.Weighted, e.Standard));
    }
}

ExamScoreRun& runOf(ReportContext& context)
{
    if (!context.run)
        context.run = std::make_unique<ExamScoreRun>();
    return *context.run;
}

Progress& progressOf(ReportContext& context)
{
    static NullProgress none;
    return context.progress ? *context.progress : none;
}

void startNode(ReportContext& context, bool readCandidates, TExamInfo& root, TExamInfo& exam, int& examCounter)
{
    assert(context.Scoring && context.Table && context.Papers);
    if (examCounter == 0)
        context.run = std::make_unique<ExamScoreRun>();
    if (readCandidates) {
        // Certainty marks lie after all of the root's answers, whichever node
        // a report starts from.
        exam.CMOffset = root.ResponseCount;
        const TExamInfo& top = context.Root ? *context.Root : root;
        context.Papers->CurrentPaper = static_cast<std::uint16_t>(top.PaperNo != 0 ? top.PaperNo : 1);
    }
    ++examCounter;
    exam.ScoreIndex = examCounter;
    runOf(context).markCalculated(&exam);
}

TCandidateInfo* candidateOfRow(const ExamScoreRun& run, const CandidateRowSource& rows, TCandReportList& candidates,
                               std::size_t r, bool grouping)
{
    if (run.rowsRead) {
        const auto found = run.candidateOfRow.find(rows.rowId());
        return found == run.candidateOfRow.end() ? nullptr : found->second;
    }
    if (!grouping)
        return r < candidates.Count() ? &candidates[r] : nullptr;
    const auto number = rows.candNo();
    TCandidateInfo* found = nullptr;
    for (std::size_t i = 0; i < candidates.Count(); ++i)
        if (candidates[i].CandNo == number)
            found = &candidates[i];
    return found;
}

std::string groupOf(const TCandidateInfo& candidate, int groupField)
{
    if (groupField < 1 || groupField > kMaxLookups)
        return {};
    return candidate.UserFields[static_cast<std::size_t>(groupField - 1)];
}

TExamScoreEntry& entry(TCandidateInfo& candidate, int scoreIndex)
{
    return entryOf(candidate, scoreIndex);
}

bool parentTaken(const ExamScoreRun& run, const TExamInfo& exam, const TCandidateInfo& candidate) noexcept
{
    const TExamInfo* parent = exam.Parent;
    if (!parent || parent->ScoreIndex <= 0 || !run.calculated(parent))
        return false;
    const auto* e = candidate.findScore(parent->ScoreIndex);
    return e && e->Taken;
}

TableWalk::TableWalk(CandidateRowSource& rows, Progress& progress) : m_rows(rows), m_progress(progress)
{
    m_rows.beginWalk();
    m_progress.hint(kCalculatingHint);
    m_progress.gaugeShow(static_cast<int>(std::min<std::size_t>(m_rows.rowCount(), kMaxCandidates * 2)));
    m_progress.gaugeSet(0);
}

TableWalk::~TableWalk()
{
    m_rows.endWalk();
    m_progress.gaugeHide();
}

bool TableWalk::stopRequested(std::size_t rowsDone)
{
    if (rowsDone % kPumpEvery == 0) {
        m_progress.gaugeSet(static_cast<int>(std::min<std::size_t>(rowsDone, kMaxCandidates * 2)));
        m_progress.pump();
    }
    return m_progress.cancelled();
}

} // namespace examscores
} // namespace km
