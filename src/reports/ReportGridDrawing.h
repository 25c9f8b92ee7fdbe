// Small pieces shared by the reports that lay out a grid of question
// columns and walk the candidate table themselves.
#pragma once

#include <string>

namespace km {

namespace canvas {
class ReportCanvas;
}
class CandidateRowSource;

// Question columns that fit into `span` inches, each 1.1 times as wide as
// "M" in the current font, rounded to the nearest count and then down to a
// multiple of five. A font too large for five columns still gets one, so a
// grid's blocks always advance.
int gridColumnCount(const canvas::ReportCanvas& canvas, double span);

// A label turned a quarter to the left, centred in the column [left, left +
// width) and rising from the current line; the position stays where it was.
void printRotatedInColumn(canvas::ReportCanvas& canvas, double left, double width, const std::string& text);

// Puts the table back on its row and its controls back on, on every path.
class RowWalk {
public:
    explicit RowWalk(CandidateRowSource& rows);
    ~RowWalk();
    RowWalk(const RowWalk&) = delete;
    RowWalk& operator=(const RowWalk&) = delete;

private:
    CandidateRowSource& m_rows;
};

} // namespace km
