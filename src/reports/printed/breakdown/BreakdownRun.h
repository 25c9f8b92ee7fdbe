// What the style routines of one Performance Breakdown run share, and the
// routines that live in files of their own (narrative, classes, subtest).
#pragma once

#include "model/scores/ExamScores.h"
#include "model/scoring/ResponseScoring.h"
#include "reports/printed/breakdown/Breakdown.h"
#include "reports/printed/breakdown/BreakdownTemplates.h"
#include "reports/ReportRunContext.h"

#include <functional>
#include <string>
#include <vector>

namespace km {

struct TExamScoreEntry;
struct TPaperScoring;

struct BreakdownRun {
    canvas::ReportCanvas& canvas;
    ReportRunContext& context;
    const TBreakdownOptions& options;
    const std::vector<TExamInfo*>& nodes;
    const ComparisonMeans& means;
    TExamStatistics stats;
    ScoringSettings scoring;
    PictureCache pictures;
    std::vector<std::string> feedback; // the objectives file, one line per question record

    const TSheetDefInfo& info() const;
    int userFields() const;
    const TExamScoreEntry* entry(const TCandidateInfo& candidate, int position) const;
    ScoreRange rangeOf(TExamInfo& node, const TCandidateInfo& candidate) const;

    // The node's questions on single-answer papers, in order, test
    // questions left out unless the run includes them.
    void forEachSingleAnswerQuestion(TExamInfo& node,
        const std::function<void(int question, int paper, const TPaperScoring& block)>& visit) const;
    // The candidate's answer to a single-answer question.
    enum class Answer { Void, Incorrect, Correct };
    Answer answerOf(const TCandidateInfo& candidate, int question, int paper, const TPaperScoring& block) const;
};

// One class of candidates in class mode: the candidates sharing a value of
// the class field, letter case ignored.
struct TClassInfo {
    std::string name;
    int count = 0;
    std::vector<int> correct;  // per question record: members who answered it correctly
    std::vector<double> sum;   // per exam-tree position: the members' weighted scores added up
    float highest = 0;
    float lowest = 100;
};

// All the included candidates together, for the classes' comparisons.
struct ClassTotals {
    int count = 0;
    std::vector<double> sum;
};

// Whom a narrative page is about: a candidate, or a class (with the overall
// totals and the candidate whose comparison groups the boxes show).
struct NarrativeSubject {
    const TCandidateInfo* candidate = nullptr;
    const TClassInfo* group = nullptr;
    const ClassTotals* overall = nullptr;
    const TCandidateInfo* comparedWith = nullptr;
};

void PrintNarrativeBreakdown(BreakdownRun& run, TExamInfo& node, int position, const NarrativeSubject& subject);
void PrintSubtestBreakdown(BreakdownRun& run, int position, const TCandidateInfo& candidate);

// Class mode: accumulates the included candidates into classes, sorted by
// name, and prints the chosen ones. `include` is the candidate filter.
void PrintClassBreakdowns(BreakdownRun& run, const TCandReportList& list,
    const std::function<bool(const TCandidateInfo&)>& include);

// Counts below ten as words ("none", "one" ... "nine"), larger ones in digits.
std::string NumberWord(int count, bool capital);

} // namespace km
