// The question-bank records of one exported position, made from the figures
// the statistics export computed for its row and from the run's tallies.
#pragma once

#include "reports/exports/QuestionBankFile.h"

#include <array>
#include <cstdint>

namespace km {

struct ItemReportRun;
struct PositionPlace;
struct ReportRunContext;
struct TQuestionScoring;

// The figures of the current question and position before they become text.
struct QuestionFigures {
    int candidates = 0;   // of the question's sub-test
    double mean = 0;      // per counted part
    double deviation = 0; // per counted part
    double correlation = -1;
};
struct ResponseFigures {
    double n = 0;
    int G = 0;    // upper and lower group size
    double H = 0; // a fifth of n
    double R = 0; // right, wrong and no valid answer
    double W = 0;
    double V = 0;
    double facility = 0;
    double discrimination = 0;
    double pointBiserial = 0;
    std::array<double, 5> fifths{}; // whole percentages
};

// One group's block, position by position in ascending order.
class BankBlock {
public:
    BankBlock(const ReportRunContext& context, std::uint16_t firstQuestionNumber, const ItemReportRun& run,
        QuestionBankWriter& writer);

    // A position that passed the filter and is exported; `question` holds
    // the figures of its question (computed at its first part).
    void position(int p, const PositionPlace& place, const TQuestionScoring& record, const QuestionFigures& question,
        const ResponseFigures& response);

private:
    std::uint16_t questionNumber(const PositionPlace& place) const;
    char keyAt(int p) const;
    void question(const PositionPlace& place, const TQuestionScoring& record, const QuestionFigures& figures);
    void singleStats(int p, const ResponseFigures& f);
    void option(int p, int j, const TQuestionScoring& record, const ResponseFigures& f);
    void part(int p, const TQuestionScoring& record, const ResponseFigures& f);

    const ReportRunContext& m_context;
    std::uint16_t m_firstQuestionNumber;
    const ItemReportRun& m_run;
    QuestionBankWriter& m_writer;
    std::uint16_t m_number = 0;
    int m_countedParts = 0;
    int m_partsWritten = 0;
    bool m_partQuestionWritten = false;
};

} // namespace km
