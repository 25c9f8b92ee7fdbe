// Question-column grids and candidate walks shared by several reports.
#include "reports/ReportGridDrawing.h"

#include "model/scores/ExamScores.h"
#include "platform/canvas/ReportCanvas.h"

#include <algorithm>
#include <cmath>

namespace km {

namespace {

constexpr double kColumnOfM = 1.1;
constexpr int kColumnGroup = 5;

} // namespace

int gridColumnCount(const canvas::ReportCanvas& canvas, double span)
{
    const double column = kColumnOfM * canvas.textWidth("M");
    const int fitting = column > 0 ? int(std::lround(span / column)) : kColumnGroup;
    return std::max(fitting / kColumnGroup * kColumnGroup, 1);
}

void printRotatedInColumn(canvas::ReportCanvas& canvas, double left, double width, const std::string& text)
{
    // Turned a quarter to the left, the glyphs lie left of the pen and the
    // text runs upwards from the line.
    const double x = canvas.x();
    const double y = canvas.y();
    canvas.setFontRotation(90);
    canvas.printXY(left + (width + canvas.fontExtents().ascent * 0.8) / 2, y, text);
    canvas.setFontRotation(0);
    canvas.setX(x);
    canvas.setY(y);
}

RowWalk::RowWalk(CandidateRowSource& rows) : m_rows(rows)
{
    m_rows.beginWalk();
}

RowWalk::~RowWalk()
{
    m_rows.endWalk();
}

} // namespace km
