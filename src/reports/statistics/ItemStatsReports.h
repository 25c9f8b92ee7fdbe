// What the Item Analysis and Response Analysis reports share: scoring the
// chosen exam and running its item statistics, the test-question suffix of
// their titles, the label of a position and the table of fill styles.
#pragma once

#include "model/scores/CandReportList.h"
#include "model/scores/ExamScores.h"
#include "reports/statistics/ItemStats.h"

#include <cstdint>
#include <string>

namespace km {

struct ReportRunContext;
struct TPaperScoring;
struct TPaperSpec;
struct TReportOptions;

struct ItemReportRun {
    TCandReportList list;
    TExamStatistics totals; // of the chosen exam
    ScoreRange range;       // its lowest and highest possible score
    std::string key;        // the answer-key text
    ItemStats stats;
    bool singleCorrect = true;
    int candidates = 0;     // N of the chosen exam
    double kr20 = 0;        // of the chosen exam
};

// Clears the cancel flag, scores the chosen exam and its sub-tests for the
// candidate choice (hint "Calculating exam scores") and sorts the list by
// raw score, highest first. False when the list is empty; otherwise the
// statistics are run too (keepResponseOrder as given). A group value keeps
// only the candidates whose sortable user field holds it.
bool scoreAndAnalyse(ReportRunContext& context, std::uint8_t choice, const TReportOptions& options,
    bool keepResponseOrder, ItemReportRun& run, const std::string& groupValue = {});

// " (All Questions)" or " (Test Questions Excluded)" when test questions may
// be flagged; empty otherwise.
std::string testQuestionsSuffix(const ReportRunContext& context);

// Where a position sits: its 0-based paper, the paper's answer-key block,
// style and question.
struct PositionPlace {
    int paper = -1;
    const TPaperScoring* block = nullptr;
    const TPaperSpec* spec = nullptr;
    bool single = true;
    int question = 0;
    int parts = 1;    // answer parts per question (1 on single-answer papers)
    int part = 0;     // 0-based part of the question
    bool firstPart = true;
    bool valid() const noexcept { return block && spec; }
};
PositionPlace placeOfPosition(const ReportRunContext& context, int position);

// Whether a position is one of the exam's: in its range, or (an exam picking
// questions) its question selected; test questions are not looked at here.
bool isExamMember(ReportRunContext& context, int position, const PositionPlace& place);

// Whether the question's record flags it as a test question that is left out.
bool isExcludedTestQuestion(const ReportRunContext& context, int question);

// The letter of an answer part: A for the first part of every question.
char partLetter(const PositionPlace& place);

} // namespace km
