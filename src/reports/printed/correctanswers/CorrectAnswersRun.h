// The drawing state of one Correct Answers Report run, shared by the files
// that draw its sections.
#pragma once

#include "reports/printed/correctanswers/CorrectAnswersOptions.h"

#include <string>
#include <vector>

namespace km {

namespace canvas {
class ReportCanvas;
}
class TExamInfo;
struct ReportRunContext;
struct TPaperSpec;

struct CorrectAnswersRun {
    canvas::ReportCanvas& canvas;
    ReportRunContext& context;
    const std::string& title;
    CorrectAnswersOptions options;
    // Set by the sub-test table; the question grid and the grade schemes
    // look at it.
    bool nonContiguousMet = false;
    bool gradesStarted = false;

    // The title, the exam's name and cleared tabs at the top of the body.
    void printHeading();
    void newPageWithHeading();

    // The papers (or sub-test parts) the answer key walks, 0-based.
    int paperCount() const;
    // Whether paper `paper` (0-based) has questions in the exam.
    bool paperInExam(int paper) const;
    // "Paper n", or the sub-test part's name on sheets with parts.
    std::string paperTitle(int paper) const;

    // True when the paper is a true/false paper.
    bool printAnswerKeyPaper(int paper, const TPaperSpec& spec);
    void printScoringMethod();
    void printSubTests();
    void printQuestionGrid();
    void printGradeSchemes();
    void printVersions();
    void printFeedback(const std::string& commonText, const std::vector<std::string>& questionLines);
};

// The common feedback text the Performance Breakdown keeps for the response
// file, empty when there is none; the lines of its question feedback file.
std::string commonFeedbackText(const ReportRunContext& context);
std::vector<std::string> questionFeedbackLines(const ReportRunContext& context);

} // namespace km
