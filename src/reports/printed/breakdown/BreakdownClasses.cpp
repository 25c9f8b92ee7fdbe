// The Performance Breakdown's question walk for single-answer papers and its
// class mode: the included candidates gathered per value of the class field,
// one narrative report per class.
#include "reports/printed/breakdown/BreakdownRun.h"

#include "foundation/services/Progress.h"
#include "model/exam/ExamInfo.h"
#include "model/scores/CandReportList.h"
#include "model/scoring/CandidateInfo.h"
#include "model/scoring/MarkingCore.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/canvas/ReportCanvas.h"

#include <algorithm>
#include <map>

namespace km {

namespace {

// Only the letters A to Z change, byte by byte. An accented letter stays as it is, so two values
// that differ only in the case of such a letter remain separate classes.
std::string folded(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// Hides the gauge however the accumulation ends.
struct GaugeGuard {
    Progress& progress;
    ~GaugeGuard() { progress.gaugeHide(); }
};

} // namespace

// Calls visit in ascending question order. The filter depends on the node, papers and settings,
// not on a candidate, so repeated walks of one node meet the same questions; the class counts and
// the printed statuses rely on that.
void BreakdownRun::forEachSingleAnswerQuestion(TExamInfo& node,
    const std::function<void(int question, int paper, const TPaperScoring& block)>& visit) const
{
    const ScoringList& list = context.scoring;
    const QuestionRange questions = ExamQuestionRange(node, info(), list);
    // Question numbers are 1-based and the end is exclusive: with 50 records the end is capped at
    // 51, so question 50 is the last one looked up.
    const int end = std::min(questions.end, scoring::recordCount(list) + 1);
    for (int q = std::max(questions.first, 1); q < end; ++q) {
        const int paper = ScoringPaperOfQuestion(info(), q);
        if (paper == kNoPaper)
            continue;
        const TPaperSpec* spec = PaperSpecOfIndex(info(), paper);
        const TPaperScoring* block = PaperScoringOfIndex(list, paper);
        const TQuestionScoring* record = scoring::recordAt(list, q);
        // The null tests come first because the later conditions dereference the spec and the
        // record.
        if (!spec || !block || !record || !IsSingleAnswerSpec(*spec)
            || !IsQuestionInExam(node, context.papers, questions, q)
            || scoring::excludedTestQuestion(*record, context.settings.IncludeTestQns))
            continue;
        visit(q, paper, *block);
    }
}

// Correct is tested before valid, so Incorrect means a valid answer that earned no credit, and
// Void covers what neither test accepts.
BreakdownRun::Answer BreakdownRun::answerOf(const TCandidateInfo& candidate, int question, int paper,
    const TPaperScoring& block) const
{
    const ScoringList& list = context.scoring;
    const int version = candidate.Versions[std::size_t(paper)];
    const int at = VersionedResponsePosition(true, block, list, version, ResponseOfQuestion(true, block, question));
    if (IsCorrectAnswer(list, info(), candidate.ResponseCodes, version, true, paper, at, scoring))
        return Answer::Correct;
    if (IsValidAnswer(list, info(), candidate.ResponseCodes, version, true, paper, at, scoring))
        return Answer::Incorrect;
    return Answer::Void;
}

void PrintClassBreakdowns(BreakdownRun& run, const TCandReportList& list,
    const std::function<bool(const TCandidateInfo&)>& include)
{
    const auto& lookups = run.info().Lookups;
    // A ClassField of 0 wraps to a huge index here, which is harmless because the next test
    // returns before the index is used.
    const std::size_t field = std::size_t(run.options.ClassField - 1);
    if (run.options.ClassField < 1 || field >= lookups.size())
        return;
    Progress& progress = run.context.runProgress;
    progress.hint("Calculating " + lookups[field].Label + " scores");
    progress.gaugeShow(100);
    progress.gaugeSet(0);
    std::vector<TClassInfo> classes;
    {
        GaugeGuard gauge{progress};
        // The map holds positions in the vector, not pointers, since push_back may move the
        // classes gathered so far.
        std::map<std::string, std::size_t> byName; // letter case ignored: the first value met names the class
        const std::size_t positions = run.nodes.size();
        const int records = scoring::recordCount(run.context.scoring);
        ClassTotals overall{0, std::vector<double>(positions, 0.0)};
        const TCandidateInfo* compared = nullptr;
        TExamInfo& reported = *run.context.exam;
        for (std::size_t i = 0; i < list.Count(); ++i) {
            progress.gaugeSet(int(i * 100 / list.Count()));
            progress.pump();
            if (progress.cancelled())
                return;
            const TCandidateInfo& candidate = list[i];
            if (!include(candidate))
                continue;
            // Overwritten on each pass, so the last included candidate ends up standing for the
            // comparison groups in every class report.
            compared = &candidate;
            const auto& value = candidate.UserFields[field];
            auto [found, added] = byName.try_emplace(folded(value), classes.size());
            if (added) {
                TClassInfo group;
                group.name = value;
                // Indexed directly by the 1-based question number: 50 records need 51 counters,
                // and slot 0 stays unused.
                group.correct.assign(std::size_t(records) + 1, 0);
                group.sum.assign(positions, 0.0);
                classes.push_back(std::move(group));
            }
            TClassInfo& group = classes[found->second];
            ++group.count;
            ++overall.count;
            run.forEachSingleAnswerQuestion(reported, [&](int q, int paper, const TPaperScoring& block) {
                if (run.answerOf(candidate, q, paper, block) == BreakdownRun::Answer::Correct)
                    ++group.correct[std::size_t(q)];
            });
            for (std::size_t n = 0; n < positions; ++n) {
                // A candidate without an entry adds 0 but is still counted, which lowers the mean:
                // 80 and a missing entry average 40.
                const TExamScoreEntry* entry = run.entry(candidate, int(n) + 1);
                const double weighted = entry ? entry->Weighted : 0.0;
                group.sum[n] += weighted;
                overall.sum[n] += weighted;
            }
            const TExamScoreEntry* own = run.entry(candidate, 1);
            const float weighted = own ? own->Weighted : 0.0f;
            group.highest = std::max(group.highest, weighted);
            group.lowest = std::min(group.lowest, weighted);
        }
        // The gauge goes away before printing starts; the guard hides it once more when the scope
        // ends.
        progress.gaugeHide();
        std::stable_sort(classes.begin(), classes.end(),
            [](const TClassInfo& a, const TClassInfo& b) { return folded(a.name) < folded(b.name); });

        int printed = 0;
        for (const TClassInfo& group : classes) {
            // Classes gather their values whatever the letter case, so the
            // chosen class is matched the same way: "north" finds "North".
            if (!run.options.ClassNo.empty() && folded(group.name) != folded(run.options.ClassNo))
                continue;
            // The page turns before each printed class except the first, so classes passed over by
            // the filter leave no blank pages.
            if (printed++ > 0)
                run.canvas.newPage();
            // The null candidate together with the group is what switches the narrative page to
            // class mode.
            PrintNarrativeBreakdown(run, reported, 1, {nullptr, &group, &overall, compared});
        }
    }
}

} // namespace km
