// Sorting a page's texts into lines by baseline.
#include "platform/canvas/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace km::canvas {

std::vector<PrintedLine> printedLines(const Page& page)
{
    // Each text with its line's key (baselines within a thousandth of an
    // inch are one line) and the order it was drawn in, sorted in one go:
    // a page of a long report holds thousands of texts.
    struct Placed {
        long key;
        std::size_t order;
        LineText text;
    };
    std::vector<Placed> placed;
    placed.reserve(page.items.size());
    const auto add = [&](const TextRun& run, const CellItem* cell) {
        placed.push_back({std::lround(run.y * 1000), placed.size(), {&run, cell}});
    };
    for (const auto& item : page.items) {
        if (const auto* run = std::get_if<TextRun>(&item)) {
            if (page.fontOf(*run).font.rotation == 0 && !run->text.empty())
                add(*run, nullptr);
        } else if (const auto* cell = std::get_if<CellItem>(&item)) {
            add(cell->text, cell);
        }
    }
    // Lines top to bottom; on a line tab cells by column, then other texts
    // left to right, those alike in the order drawn.
    const auto before = [](const LineText& a, const LineText& b) {
        if ((a.cell != nullptr) != (b.cell != nullptr))
            return a.cell != nullptr;
        if (a.cell)
            return a.cell->column < b.cell->column;
        return a.run->x < b.run->x;
    };
    std::sort(placed.begin(), placed.end(), [&](const Placed& a, const Placed& b) {
        if (a.key != b.key)
            return a.key < b.key;
        if (before(a.text, b.text))
            return true;
        if (before(b.text, a.text))
            return false;
        return a.order < b.order;
    });
    std::vector<PrintedLine> result;
    for (std::size_t from = 0; from < placed.size();) {
        std::size_t to = from;
        std::size_t last = from; // the line's baseline is that of its text drawn last
        for (; to < placed.size() && placed[to].key == placed[from].key; ++to)
            if (placed[to].order > placed[last].order)
                last = to;
        PrintedLine& line = result.emplace_back();
        line.baseline = placed[last].text.run->y;
        line.texts.reserve(to - from);
        for (std::size_t i = from; i < to; ++i)
            line.texts.push_back(placed[i].text);
        from = to;
    }
    return result;
}

} // namespace km::canvas
