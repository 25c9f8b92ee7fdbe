// Groups a page's texts into printed lines for the outputs that think in
// lines and columns (plain text, spreadsheet, RTF ordering).
#pragma once

#include "platform/canvas/Page.h"

#include <vector>

namespace km::canvas {

struct LineText {
    const TextRun* run = nullptr;
    const CellItem* cell = nullptr; // set for tab cells; run is then its text
};

struct PrintedLine {
    double baseline = 0;
    std::vector<LineText> texts; // tab cells by column, then other texts left to right
};

// Unrotated texts and every tab cell, top to bottom.
std::vector<PrintedLine> printedLines(const Page& page);

} // namespace km::canvas
