// The report run: callbacks, status per page, page range, copies, stopping.
#include "CanvasTestSupport.h"

#include "platform/canvas/ReportRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km::canvas::test {
namespace {

using ::testing::ElementsAre;

// Runs whole reports through ReportRunner and compares the order of its callbacks, the status
// texts and the pages that reach the sink. The callbacks write to an event log, and the body
// prints one text per page, calling newPage() between them. The metrics and status are declared
// before the runner because it is constructed with references to them. The callbacks hold the
// fixture's address, so a fixture must stay where it was built, and each run uses a new one.
struct RunnerFixture {
    FixedAdvanceMetrics metrics;
    RecordingStatus status;
    RecordingSink sink;
    ReportRunner runner{metrics, status};
    std::vector<std::string> events;

    // A report of `pages` pages with a header and footer that log themselves.
    explicit RunnerFixture(int pages)
    {
        runner.onBeforePrint = [this](ReportCanvas& c) {
            events.push_back("before print");
            c.setMargins(0.5, 0.5, 0.5, 0.5);
        };
        runner.onPrintHeader = [this](ReportCanvas& c) { events.push_back("header " + std::to_string(c.pageNumber())); };
        runner.onPrintFooter = [this](ReportCanvas& c) { events.push_back("footer " + std::to_string(c.pageNumber())); };
        runner.onPrint = [this, pages](ReportCanvas& c) {
            for (int page = 1; page <= pages; ++page) {
                // The break comes before each page but the first, so no blank page follows the
                // last one; the run itself closes that page and triggers its footer.
                if (page > 1)
                    c.newPage();
                c.print("page " + std::to_string(page));
            }
        };
    }
};

TEST(ReportRunner, RunsTheCallbacksInOrderAndReportsEachPage)
{
    RunnerFixture f(3);
    // %p stands for the page number.
    f.runner.settings.statusFormat = "Printing Page %p";
    f.runner.settings.title = "Kestramark - Maths";
    f.runner.settings.copies = 2;
    f.runner.settings.orientation = Orientation::Landscape;
    const RunResult result = f.runner.run(f.sink);

    EXPECT_THAT(f.events, ElementsAre("before print", "header 1", "footer 1", "header 2", "footer 2", "header 3",
                              "footer 3"));
    EXPECT_THAT(f.status.statuses, ElementsAre("Printing Page 1", "Printing Page 2", "Printing Page 3"));
    EXPECT_EQ(result.pagesDrawn, 3);
    // Two copies still send three pages to the sink. The number of copies is passed on in the
    // document info instead.
    EXPECT_EQ(result.pagesOutput, 3);
    EXPECT_FALSE(result.aborted);
    EXPECT_TRUE(f.sink.ended);
    EXPECT_EQ(f.sink.info.title, "Kestramark - Maths");
    EXPECT_EQ(f.sink.info.copies, 2);
    EXPECT_DOUBLE_EQ(f.sink.pages.at(0).width, kA4Height);
}

TEST(ReportRunner, OutputsOnlyThePagesOfTheRangeThatExist)
{
    const struct {
        int first;
        // Both ends of the range are included, so 2 to 2 gives a single page.
        int last;
        std::vector<int> expected;
    } cases[] = {
        {0, 0, {1, 2, 3}},     // no first page: everything
        {2, 2, {2}},
        {2, 99999, {2, 3}},    // past the end: what exists
        {5, 9, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "-" << c.last);
        RunnerFixture f(3);
        f.runner.settings.firstPage = c.first;
        f.runner.settings.lastPage = c.last;
        const RunResult result = f.runner.run(f.sink);
        std::vector<int> numbers;
        for (const auto& page : f.sink.pages)
            numbers.push_back(page.number);
        EXPECT_EQ(numbers, c.expected);
        // The body is drawn in full whatever the range, which acts on output alone. Even with no
        // page in range, the sink's document is properly ended.
        EXPECT_EQ(result.pagesDrawn, 3);
        EXPECT_TRUE(f.sink.ended);
    }
}

TEST(ReportRunner, AStopLeavesTheDocumentIncomplete)
{
    RunnerFixture f(5);
    auto body = f.runner.onPrint;
    f.runner.onPrintFooter = [&](ReportCanvas& c) {
        // The stop is asked for in page 2's footer, in the middle of a page change. Page 2 still
        // counts as drawn, but the change to page 3 does not go through.
        if (c.pageNumber() == 2)
            f.runner.abort();
    };
    const RunResult result = f.runner.run(f.sink);
    EXPECT_TRUE(result.aborted);
    EXPECT_EQ(result.pagesDrawn, 2); // page 3 never starts
    EXPECT_FALSE(f.sink.ended);

    // The operator's stop through the status channel works the same way.
    RunnerFixture g(5);
    g.status.abort = true;
    // The run reports the stop in its result; no exception reaches the caller.
    EXPECT_TRUE(g.runner.run(g.sink).aborted);
    EXPECT_FALSE(g.sink.ended);
}

} // namespace
} // namespace km::canvas::test
