// Sorting a page's texts into lines by baseline.
#include "platform/canvas/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace km::canvas {

std::vector<PrintedLine> printedLines(const Page& page)
{
    // Baselines within a thousandth of an inch are one line.
    std::map<long, PrintedLine> lines;
    const auto add = [&](const TextRun& run, const CellItem* cell) {
        auto& line = lines[std::lround(run.y * 1000)];
        line.baseline = run.y;
        line.texts.push_back({&run, cell});
    };
    for (const auto& item : page.items) {
        if (const auto* run = std::get_if<TextRun>(&item)) {
            if (page.fontOf(*run).font.rotation == 0 && !run->text.empty())
                add(*run, nullptr);
        } else if (const auto* cell = std::get_if<CellItem>(&item)) {
            add(cell->text, cell);
        }
    }
    std::vector<PrintedLine> result;
    for (auto& [key, line] : lines) {
        std::stable_sort(line.texts.begin(), line.texts.end(), [](const LineText& a, const LineText& b) {
            if ((a.cell != nullptr) != (b.cell != nullptr))
                return a.cell != nullptr;
            if (a.cell)
                return a.cell->column < b.cell->column;
            return a.run->x < b.run->x;
        });
        result.push_back(std::move(line));
    }
    return result;
}

} // namespace km::canvas
