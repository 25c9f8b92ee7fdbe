// The block the Item Analysis report prints for one response position.
#pragma once

#include "model/scores/ExamScores.h"
#include "reports/statistics/ItemStatsReports.h"

#include <cstdint>
#include <string>

namespace km {

namespace canvas {
class ReportCanvas;
}
class TExamInfo;
struct ReportRunContext;
struct TReportOptions;

// What every page of the report needs.
struct ItemAnalysisPage {
    ReportRunContext& context;
    ItemReportRun& run;
    const TReportOptions& options;
    const std::string& caption;
    std::uint8_t choice = 0;
};

// The page title: caption with its suffixes, then the statistics line.
void PrintItemAnalysisTitle(canvas::ReportCanvas& canvas, const ItemAnalysisPage& page);

class ItemAnalysisWalk {
public:
    ItemAnalysisWalk(canvas::ReportCanvas& canvas, ItemAnalysisPage& page);

    // Prints the block of position L, or nothing when it is not counted.
    void block(int L);

private:
    void subTestStatistics(int question);
    void printQuestionSummaryLine(int question, const PositionPlace& place);
    void heading(const PositionPlace& place);
    void keyFigures(int L, const PositionPlace& place, char key);
    void thirdsTable(int L, double y0);
    void pentileHistogram(int L, double y0);
    void frequencyTable(int L, const PositionPlace& place, double y0);
    void certaintyTable(int L, double y0);
    void letterDiscrimination(int L, const PositionPlace& place, double y0);
    void discriminationDiagram(int L, const PositionPlace& place, double y0, char key);
    void gotoLine(double y0, double lines);
    int letterCount(const PositionPlace& place) const;

    canvas::ReportCanvas& m_canvas;
    ItemAnalysisPage& m_page;
    double U = 0;
    bool m_first = true;
    TExamInfo* m_subTest = nullptr; // analysed last
    TExamStatistics m_totals;       // of the node analysed last
    int N = 0;
    double m_mean = 0;              // the mean score of the current block
};

} // namespace km
