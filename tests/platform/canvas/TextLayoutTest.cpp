// Grouping a page's texts into printed lines, against the plain way of
// doing it: a map of lines by baseline, each line's texts sorted apart
// with a stable sort.
#include "platform/canvas/TextLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace km::canvas {
namespace {

std::vector<PrintedLine> plainPrintedLines(const Page& page)
{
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

// Pages drawn in no particular order: baselines that meet within a
// thousandth of an inch or just miss, cells sharing a column, texts sharing
// a left edge, empty and rotated texts, and lines and shapes between them.
TEST(TextLayout, LinesAreThoseOfThePlainGroupingOnPagesDrawnInAnyOrder)
{
    std::uint32_t seed = 11;
    const auto next = [&](std::uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        Page page;
        page.fonts.push_back({});
        page.fonts.push_back({});
        page.fonts.back().font.rotation = 90;
        const int items = int(next(60));
        for (int i = 0; i < items; ++i) {
            const double y = 1 + 0.25 * next(8) + 0.0004 * next(3) - 0.0006 * next(2);
            const double x = 0.5 * next(6);
            const std::string text = next(5) == 0 ? "" : "t" + std::to_string(i);
            switch (next(4)) {
            case 0:
                page.items.emplace_back(TextRun{x, y, 0.3, text, int(next(4) == 0), 0, Justify::Left});
                break;
            case 1:
            case 2: {
                CellItem cell;
                cell.column = int(next(4));
                cell.text = TextRun{x, y, 0.3, text, 0, 0, Justify::Center};
                page.items.emplace_back(cell);
                break;
            }
            default:
                page.items.emplace_back(LineItem{x, y, x + 1, y, Pen{}});
                break;
            }
        }

        const auto expected = plainPrintedLines(page);
        const auto lines = printedLines(page);
        ASSERT_EQ(lines.size(), expected.size());
        for (std::size_t l = 0; l < lines.size(); ++l) {
            EXPECT_EQ(lines[l].baseline, expected[l].baseline) << "line " << l;
            ASSERT_EQ(lines[l].texts.size(), expected[l].texts.size()) << "line " << l;
            for (std::size_t t = 0; t < lines[l].texts.size(); ++t) {
                EXPECT_EQ(lines[l].texts[t].run, expected[l].texts[t].run) << "line " << l << " text " << t;
                EXPECT_EQ(lines[l].texts[t].cell, expected[l].texts[t].cell) << "line " << l << " text " << t;
            }
        }
    }
}

} // namespace
} // namespace km::canvas
