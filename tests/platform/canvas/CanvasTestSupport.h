// Shared helpers of the canvas tests: a canvas on fixed-advance metrics with
// round numbers, a status recorder, and accessors for recorded items.
#pragma once

#include "platform/canvas/CanvasStatus.h"
#include "platform/canvas/FontMetrics.h"
#include "platform/canvas/Page.h"
#include "platform/canvas/ReportCanvas.h"

#include <string>
#include <vector>

namespace km::canvas::test {

// At 7.2 points the fixed metrics give round inches: advance 0.05, ascent
// 0.08, descent 0.02, line spacing 0.12.
inline Font testFont()
{
    Font f;
    f.name = "Arial";
    f.size = 7.2;
    return f;
}
constexpr double kAdvance = 0.05;
constexpr double kAscent = 0.08;
constexpr double kLine = 0.12;

class RecordingStatus final : public CanvasStatus {
public:
    void status(std::string_view text) override { statuses.emplace_back(text); }
    void warning(std::string_view text) override { warnings.emplace_back(text); }
    bool abortRequested() const override { return abort; }

    std::vector<std::string> statuses;
    std::vector<std::string> warnings;
    bool abort = false;
};

struct CanvasFixture {
    FixedAdvanceMetrics metrics;
    RecordingSink sink;
    RecordingStatus status;
    ReportCanvas canvas{metrics, sink, status};

    CanvasFixture() { canvas.setFont(testFont()); }
    // The page being drawn is handed over by finish(); this looks at pages so far.
    const Page& page(std::size_t index) const { return sink.pages.at(index); }
};

template <typename Item>
std::vector<Item> itemsOf(const Page& page)
{
    std::vector<Item> found;
    for (const auto& item : page.items) {
        if (const auto* typed = std::get_if<Item>(&item))
            found.push_back(*typed);
    }
    return found;
}

// Every text of the page (runs and cell texts) in drawing order.
inline std::vector<std::string> textsOf(const Page& page)
{
    std::vector<std::string> texts;
    for (const auto& item : page.items) {
        if (const auto* run = std::get_if<TextRun>(&item))
            texts.push_back(run->text);
        else if (const auto* cell = std::get_if<CellItem>(&item))
            texts.push_back(cell->text.text);
    }
    return texts;
}

} // namespace km::canvas::test
