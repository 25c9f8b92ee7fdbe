// Text lines printed page by page: the layout on a recording sink, one PDF
// read back with pdftotext.
#include "foundation/files/TvPrint.h"

#include "platform/canvas/FontMetrics.h"
#include "platform/canvas/PangoFontMetrics.h"
#include "platform/canvas/PdfSink.h"
#include "platform/canvas/ReportCanvas.h"
#include "platform/print/Printers.h"
#include "support/EnvironmentGuard.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace km {
namespace {

using canvas::TextRun;
using testing::HasSubstr;

std::vector<std::string> numberedLines(int count)
{
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i)
        lines.push_back("Line " + std::to_string(i));
    return lines;
}

// Copies the text runs of a page in the order they were drawn and skips items of other kinds, so
// an index into the result is a line number only if headers and footers draw no text.
std::vector<TextRun> runsOf(const canvas::Page& page)
{
    std::vector<TextRun> runs;
    for (const auto& item : page.items)
        if (const auto* run = std::get_if<TextRun>(&item))
            runs.push_back(*run);
    return runs;
}

// The viewer's font, margins and pitch.
PrintStringsOptions viewerOptions(double fontSize)
{
    PrintStringsOptions options;
    options.font.name = "Courier New";
    options.font.size = fontSize;
    options.leftMargin = 0.75f;
    options.rightMargin = 0.5f;
    options.topMargin = 0.75f;
    options.bottomMargin = 1.0f;
    options.linesPerInch = 6;
    return options;
}

// Letter paper (8.5 x 11 in) at 600 pixels per inch, a quarter inch the
// printer cannot reach on every side; the viewer's margins and pitch. The
// fixed metrics at 7.2 points give an ascent of 0.08 in and a text height of
// 60 pixels.
struct PrintFixture {
    canvas::FixedAdvanceMetrics metrics;
    canvas::RecordingSink sink;
    PrinterPage page = PrinterPage::fromInches(8.5, 11, 0.25, 0.25, 0.25, 0.25);
    PrintStringsOptions options = viewerOptions(7.2);
    // The page number and rectangle given to each painter call. The rectangles are in inches from
    // the paper's edge, unlike the pixel layout, which starts at the printable area.
    std::vector<std::pair<int, canvas::Rect>> headers;
    std::vector<std::pair<int, canvas::Rect>> footers;

    PrintFixture()
    {
        // Both painters capture this, so a fixture must stay where it was built: a copy would go
        // on recording into the first one.
        options.onHeader = [this](canvas::ReportCanvas& c, int number, const canvas::Rect& rect, bool&) {
            headers.emplace_back(number, rect);
            c.setFontSize(20); // must not leak into the body
        };
        options.onFooter = [this](canvas::ReportCanvas&, int number, const canvas::Rect& rect, bool&) {
            footers.emplace_back(number, rect);
        };
    }
    int print(int lineCount) { return PrintStrings(numberedLines(lineCount), options, sink, page, metrics); }
};

TEST(TvPrint, LayoutKeepsMarginsInsideThePrintableArea)
{
    const PrinterPage page = PrinterPage::fromInches(8.5, 11, 0.25, 0.25, 0.25, 0.25);
    // Pixels count from the corner of the printable area, so each margin loses the quarter inch
    // strip. Left is (0.75 - 0.25) * 600 = 300, right is (8.5 - 0.5 - 0.25) * 600 = 4650 and
    // bottom is (11 - 1 - 0.25) * 600 = 5850. The header and footer take what is left above and
    // below the body, down to 10.5 * 600 = 6300.
    const PrintStringsLayout layout = LayoutPrintStrings(page, 0.75f, 0.5f, 0.75f, 1.0f, 6);
    EXPECT_EQ(layout.lineHeight, 100);
    EXPECT_EQ(layout.body, (PixelRect{300, 300, 4650, 5850}));
    EXPECT_EQ(layout.header, (PixelRect{300, 0, 4650, 300}));
    EXPECT_EQ(layout.footer, (PixelRect{300, 5850, 4650, 6300}));

    // Margins inside the unprintable strips give way to them.
    const PrintStringsLayout narrow = LayoutPrintStrings(page, 0.1f, 0.1f, 0, 0, 8);
    // The body is then the whole printable area, 8 by 10.5 inches or 4800 by 6300 pixels, and
    // never starts at a negative offset.
    EXPECT_EQ(narrow.body, (PixelRect{0, 0, 4800, 6300}));
    EXPECT_EQ(narrow.lineHeight, 75);
    // 600 / 16 = 37.5 rounds to the even 38; 600 / 80 = 7.5 to 8.
    EXPECT_EQ(LayoutPrintStrings(page, 1, 1, 1, 1, 16).lineHeight, 38);
    EXPECT_EQ(LayoutPrintStrings(page, 1, 1, 1, 1, 80).lineHeight, 8);
}

TEST(TvPrint, MarginsWiderThanThePageAreRefused)
{
    PrintFixture f;
    // Together 9 inches on paper 8.5 inches wide, so the body would have a negative width.
    f.options.leftMargin = 5;
    f.options.rightMargin = 4;
    try {
        f.print(3);
        FAIL() << "no error";
    } catch (const EPrinter& e) {
        EXPECT_STREQ(e.what(),
                     "PrintString: the supplied margins are too large, there is no area to print left on the page.");
    }
    // The margins are checked before any page is begun, so a refused job leaves nothing in the
    // sink.
    EXPECT_TRUE(f.sink.pages.empty());
    EXPECT_FALSE(f.sink.ended);
    // The left margin is made valid again so that only the height can fail now: 6 + 5 inches use
    // up all 11.
    f.options.leftMargin = 0.5f;
    f.options.topMargin = 6;
    f.options.bottomMargin = 5;
    EXPECT_THROW(f.print(3), EPrinter);
}

TEST(TvPrint, LinesFillPagesAtTheFixedPitch)
{
    PrintFixture f;
    // Lines start at 300 px and fit while their top is at most 5850 - 60.
    EXPECT_EQ(f.print(60), 2);
    ASSERT_EQ(f.sink.pages.size(), 2u);
    EXPECT_TRUE(f.sink.ended);
    const auto first = runsOf(f.sink.pages[0]);
    const auto second = runsOf(f.sink.pages[1]);
    ASSERT_EQ(first.size(), 55u);
    ASSERT_EQ(second.size(), 5u);
    EXPECT_EQ(first[0].text, "Line 1");
    EXPECT_DOUBLE_EQ(first[0].x, 0.75);
    // A run is placed by its baseline, so the ascent is added to the top margin. The position is
    // in inches from the paper's edge.
    EXPECT_NEAR(first[0].y, 0.75 + 0.08, 1e-9);
    EXPECT_NEAR(first[54].y, 0.75 + 54 / 6.0 + 0.08, 1e-9);
    EXPECT_EQ(second[0].text, "Line 56");
    EXPECT_NEAR(second[0].y, 0.83, 1e-9);
    // The header painter left the size at 20, so this holds only if the body sets its own font
    // after the header is drawn.
    EXPECT_EQ(f.sink.pages[0].fontOf(first[0]).font.size, 7.2);

    ASSERT_EQ(f.headers.size(), 2u);
    EXPECT_EQ(f.headers[1].first, 2);
    // The painter gets the layout rectangle moved back by the unprintable strip: 0 / 600 + 0.25 =
    // 0.25 at the top and 4650 / 600 + 0.25 = 8.0 at the right.
    EXPECT_DOUBLE_EQ(f.headers[0].second.top, 0.25);
    EXPECT_DOUBLE_EQ(f.headers[0].second.bottom, 0.75);
    EXPECT_DOUBLE_EQ(f.headers[0].second.right, 8.0);
    ASSERT_EQ(f.footers.size(), 2u);
    EXPECT_EQ(f.footers[0].first, 1);
    // The footer runs from 5850 / 600 + 0.25 = 10.0 down to 6300 / 600 + 0.25 = 10.75 inches.
    EXPECT_DOUBLE_EQ(f.footers[0].second.top, 10.0);
    EXPECT_DOUBLE_EQ(f.footers[0].second.bottom, 10.75);
}

TEST(TvPrint, PainterStopsAndDryRunsDiscardTheJob)
{
    PrintFixture stop;
    // Two hundred lines need four pages at 55 a page, so the stop on page 2 comes well before the
    // end. The result is 0 rather than the number of pages already drawn.
    stop.options.onHeader = [](canvas::ReportCanvas&, int number, const canvas::Rect&, bool& Continue) {
        Continue = number < 2;
    };
    EXPECT_EQ(stop.print(200), 0);
    EXPECT_FALSE(stop.sink.ended);
    EXPECT_EQ(stop.sink.pages.size(), 1u); // page 2 never reaches the printer

    PrintFixture dry;
    // A dry run goes through the same layout and calls the painters, so its page count can be
    // relied on, but it never ends the sink.
    dry.options.dryRun = true;
    EXPECT_EQ(dry.print(60), 2);
    EXPECT_FALSE(dry.sink.ended);
    EXPECT_EQ(dry.footers.size(), 2u);

    PrintFixture empty;
    // No lines still make one blank page that is sent to the sink, and the header painter is not
    // called for it.
    EXPECT_EQ(empty.print(0), 1);
    EXPECT_TRUE(empty.sink.ended);
    EXPECT_EQ(empty.sink.pages.size(), 1u);
    EXPECT_TRUE(empty.headers.empty());

    PrintFixture failing;
    // An error from a painter reaches the caller, and the sink is left without its end call, so a
    // half-drawn job is not completed.
    failing.options.onFooter = [](canvas::ReportCanvas&, int, const canvas::Rect&, bool&) {
        throw Error("footer failed");
    };
    EXPECT_THROW(failing.print(5), Error);
    EXPECT_FALSE(failing.sink.ended);
}

TEST(TvPrint, PdfReadsBackLineByLineOverTwoPages)
{
    test::TempRoot root;
    canvas::PangoFontMetrics metrics;
    const auto pdf = root / "lines.pdf";
    const PrintStringsOptions options = viewerOptions(11.25);
    {
        // The sink lives only in this block, so it is destroyed before pdftotext opens the file.
        canvas::PdfSink sink(pdf, metrics.catalog());
        const PrinterPage page = PrinterPage::fromInches(8.5, 11, 0.25, 0.25, 0.25, 0.25);
        std::vector<std::string> lines = numberedLines(60);
        lines[2] = "Caf\xE9 candidates   0001  AB";
        EXPECT_EQ(PrintStrings(lines, options, sink, page, metrics), 2);
    }
    const auto text = root / "lines.txt";
    ASSERT_EQ(std::system(("pdftotext -layout '" + pdf.string() + "' '" + text.string() + "'").c_str()), 0);
    std::ifstream in(text);
    std::stringstream read;
    read << in.rdbuf();
    const std::string extracted = read.str();
    // pdftotext ends each page with a form feed, which is where the text is split into pages.
    const auto pageBreak = extracted.find('\f');
    ASSERT_NE(pageBreak, std::string::npos);
    const std::string page1 = extracted.substr(0, pageBreak);
    const std::string page2 = extracted.substr(pageBreak);
    EXPECT_THAT(page1, HasSubstr("Line 1\n"));
    EXPECT_THAT(page1, testing::ContainsRegex("\nCaf\xC3\xA9 candidates +0001 +AB\n")); // CP-1252 text
    EXPECT_THAT(page1, HasSubstr("Line 55\n"));
    EXPECT_THAT(page2, HasSubstr("Line 56\n"));
    EXPECT_THAT(page2, HasSubstr("Line 60"));
    EXPECT_LT(page1.find("Line 4\n"), page1.find("Line 5\n"));
}

TEST(TvPrint, DefaultPrinterMissingIsSaidPlainly)
{
    test::TempRoot root;
    test::EnvironmentGuard env;
    // The socket does not exist in the fresh folder, so no print server answers, whatever printers
    // the machine running the test has.
    env.set("CUPS_SERVER", (root / "no-cups.sock").string());
    PrintStringsOptions options;
    // Valid margins make sure that the error comes from the search for a printer and not from the
    // margin check.
    options.leftMargin = options.rightMargin = options.topMargin = options.bottomMargin = 0.5f;
    EXPECT_THROW(PrintStrings(numberedLines(3), options), print::NoPrinterError);
}

} // namespace
} // namespace km
