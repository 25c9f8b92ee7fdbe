// The File Comparison Report: the candidates of two response files of one
// exam side by side, the second file's responses shown only where they
// differ, and the [Compare] choices that shape it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace km {

namespace canvas {
class ReportCanvas;
}
namespace ini {
class CustomIniFile;
}
struct ReportRunContext;
struct TCandidateInfo;

struct CompareOptions {
    bool all = true;        // every candidate, else those differing by more than the threshold
    bool responses = true;  // the responses instead of the weighted score
    double threshold = 1.0; // in score points
};

CompareOptions LoadCompareOptions(const ini::CustomIniFile& settings);
void SaveCompareOptions(ini::CustomIniFile& settings, const CompareOptions& options);

// The threshold typed in the dialog: 1 when it is no number.
double CompareThresholdOf(const std::string& text, char decimalSeparator);

// Response cells in one line: the room divided by the cell width, rounded,
// then down to a multiple of 5 (at least 5).
int CompareCellsPerLine(double room, double cellWidth);

// Every candidate number of the first file, then those of the second not yet
// listed, sorted without regard to case.
std::vector<std::string> CompareKeys(const std::vector<std::string>& first, const std::vector<std::string>& second);

// Whether a candidate's rows are printed: always with every candidate or
// when missing from a file, else when the weighted scores differ by more
// than the threshold.
bool CompareRowPrinted(const CompareOptions& options, const TCandidateInfo* first, const TCandidateInfo* second,
                       int scoreIndex);

// The report body: both files scored (attended candidates, the whole exam),
// then per band of response positions a page of rows. `first` stays the
// run's own context; `second` is the other file's.
void WriteCompareReport(canvas::ReportCanvas& canvas, ReportRunContext& first, ReportRunContext& second,
                        const CompareOptions& options, bool populationSD);

} // namespace km
