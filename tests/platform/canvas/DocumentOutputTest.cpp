// One sample report rendered through every output, each read back: PDF text
// through pdftotext, PNG pixels through cairo, the spreadsheet through its
// zip structure, RTF groups counted.
#include "CanvasTestSupport.h"
#include "DocumentTestSupport.h"

#include "platform/canvas/DocumentSinks.h"
#include "platform/canvas/MemoBuffer.h"
#include "platform/canvas/PangoFontMetrics.h"
#include "platform/canvas/PngSink.h"
#include "platform/canvas/ReportRunner.h"
#include "support/TempRoot.h"

#include <cairo.h>
#include <sys/resource.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstring>
#include <memory>
#include <set>

namespace km::canvas::test {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// Every text the sample prints, in reading order.
const std::vector<std::string> kPrinted = {"Sample Report Heading", "Candidate Listing - by Raw Score",
    "Candidate Number", "Name", "Raw Score", "000123", "Brontë, Zoë", "42.50", "000124", "office fidelity",
    "7.25", "Memo text in bold", "and plain words", "Page 1", "Second page body", "Page 2"};

// Handles the letters U+00C0 to U+00FF, which UTF-8 writes as 0xC3 and a byte from 0x80 to 0xBF.
// Adding 0x40 to the second byte gives the stored one: "ë" is C3 AB, and AB + 40 is EB. Other
// bytes pass unchanged, so a literal with characters outside ASCII and this range would come out
// wrong.
std::string cp(const std::string& utf8Literal)
{
    // The sample's accented names, written as the stored 8-bit bytes.
    std::string out;
    for (std::size_t i = 0; i < utf8Literal.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8Literal[i]);
        // The length check keeps a 0xC3 at the very end from reading past the text.
        if (c == 0xC3 && i + 1 < utf8Literal.size()) {
            out += char(static_cast<unsigned char>(utf8Literal[++i]) + 0x40);
        } else {
            out += char(c);
        }
    }
    return out;
}

// The sample: a heading, a boxed and shaded tab heading row, body rows with
// banding, a memo, a picture, a rotated label, shapes and a footer; two pages.
void sampleReport(ReportRunner& runner, const std::filesystem::path& picture)
{
    runner.settings.title = "Sample";
    runner.onBeforePrint = [](ReportCanvas& c) { c.setMargins(0.5, 0.5, 0.5, 0.5); };
    runner.onPrintHeader = [](ReportCanvas& c) {
        c.setFont(Font{"Arial", 14, kBlack, true});
        c.printCenter(c.pageWidth() / 2, "Sample Report Heading");
        // The PNG test works out the height of the shaded heading row from this 1.1, so the two
        // must change together.
        c.setSectionTop(1.1);
    };
    runner.onPrintFooter = [](ReportCanvas& c) {
        c.setFont(Font{"Arial", 8});
        c.printFooter("Page " + std::to_string(c.pageNumber()), Justify::Right);
    };
    // The picture's path is captured by value because the runner calls this after sampleReport has
    // returned.
    runner.onPrint = [picture](ReportCanvas& c) {
        c.setFont(Font{"Arial", 11});
        c.printCenter(c.pageWidth() / 2, "Candidate Listing - by Raw Score");
        c.newLine();
        // The three columns take 0.3, 0.4 and 0.3 of this width and so fill it exactly.
        const double a = c.printableWidth();
        // The last argument shades the cell by 15 percent. The PNG, HTML and RTF tests each look
        // for this value in their own form.
        c.setTab(kAfterPrevious, Justify::Left, 0.3 * a, 0.01, kBoxAll, 15);
        c.setTab(kAfterPrevious, Justify::Left, 0.4 * a, 0.01, kBoxAll, 15);
        c.setTab(kAfterPrevious, Justify::Right, 0.3 * a, 0.01, kBoxAll, 15);
        c.printTab("Candidate Number");
        c.printTab("Name");
        c.printTab("Raw Score");
        c.newLine();
        // The boxed and shaded tabs go, and the same three widths are set again without box or
        // shade, so the body columns stand under their headings.
        c.clearTabs();
        c.setTab(kAfterPrevious, Justify::Left, 0.3 * a, 0.01, kBoxNone, 0);
        c.setTab(kAfterPrevious, Justify::Left, 0.4 * a, 0.01, kBoxNone, 0);
        c.setTab(kAfterPrevious, Justify::Right, 0.3 * a, 0.01, kBoxNone, 0);
        const std::array<std::array<std::string, 3>, 2> rows = {
            {{"000123", cp("Brontë, Zoë"), "42.50"}, {"000124", "office fidelity", "7.25"}}};
        for (const auto& row : rows) {
            // Even line numbers get a 10 percent band and odd ones none.
            c.setTabShade(c.lineNum() % 2 ? 0 : 10);
            for (const auto& text : row)
                c.printTab(text);
            c.newLine();
        }
        c.setTabShade(0);
        c.newLine();
        MemoBuffer memo;
        memo.setBounds(c.leftMargin(), c.leftMargin() + 3);
        // The \par splits the memo into two lines, which is why kPrinted lists its two halves as
        // separate texts.
        memo.setContent("{\\rtf1\\ansi \\b Memo text in bold\\b0\\par and plain words}");
        memo.printAll(c);
        // The PNG test samples the middle of this rectangle, (6.0, 4.5), and expects the picture's
        // red there.
        c.stretchDraw({5.5, 4.0, 6.5, 5.0}, picture);
        c.setBrush({0x00FF00, BrushStyle::DiagCross});
        c.rectangle(1.0, 5.5, 3.0, 6.5);
        c.ellipse(3.5, 5.5, 5.0, 6.5);
        // The rotated label is left out of kPrinted on purpose: the text output drops it, and the
        // other tests share that list.
        c.setFontRotation(90);
        c.printXY(7.5, 9.0, "Subject Area");
        c.newPage();
        // Set back so that the second page's text is printed level.
        c.setFontRotation(0);
        c.print("Second page body");
    };
}

// The root must be declared before the picture, which is written into it during initialisation.
// Each test's folder therefore holds logo.bmp from the start, and the tests that count directory
// entries expect it along with their own report.
struct OutputFixture {
    km::test::TempRoot root;
    PangoFontMetrics metrics;
    RecordingStatus status;
    std::filesystem::path picture = root.write("logo.bmp", redBmp());

    RunResult render(PageSink& sink)
    {
        ReportRunner runner(metrics, status);
        sampleReport(runner, picture);
        return runner.run(sink);
    }
    // The sink lives only for this call, so it is already destroyed when a test reads the target.
    RunResult render(DocumentFormat format, const std::filesystem::path& target)
    {
        auto sink = makeDocumentSink(format, target, metrics.catalog());
        return render(*sink);
    }
};

// Takes each byte from 0x80 up as its own code point and writes it in two bytes: EB gives C0 | 3 =
// C3 and 80 | 2B = AB, the "ë" that cp() started from. That holds for 0xA0 to 0xFF; Windows-1252
// puts other characters at most places from 0x80 to 0x9F, and the sample uses none of them.
std::string utf8(const std::string& cp1252Text)
{
    std::string out;
    for (const char c : cp1252Text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += char(0xC0 | (b >> 6));
            out += char(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::vector<std::string> printedAsUtf8()
{
    std::vector<std::string> texts;
    for (const auto& t : kPrinted)
        texts.push_back(utf8(cp(t)));
    return texts;
}

TEST(DocumentOutput, PdfTextExtractsAsPrintedInOrder)
{
    OutputFixture f;
    const auto pdf = f.root / "report.pdf";
    const RunResult result = f.render(DocumentFormat::Pdf, pdf);
    EXPECT_EQ(result.pagesOutput, 2);
    EXPECT_TRUE(f.status.warnings.empty());
    // With -layout the cells of a row stay side by side on one line, which is the order kPrinted
    // lists them in; the final "-" sends the text to standard output.
    const std::string text = runCommand("pdftotext -layout '" + pdf.string() + "' -");
    expectInOrder(text, printedAsUtf8());
    EXPECT_THAT(text, HasSubstr("office fidelity")); // no ligature glyphs
    EXPECT_THAT(runCommand("pdfinfo '" + pdf.string() + "'"), ContainsRegex("Pages: +2\n"));
}

TEST(DocumentOutput, PngPagesShowShadingAndPictures)
{
    OutputFixture f;
    PngSink sink(f.root / "preview.png", 96, f.metrics.catalog());
    f.render(sink);
    ASSERT_EQ(sink.written().size(), 2u);
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> image(
        cairo_image_surface_create_from_png(sink.written()[0].c_str()), cairo_surface_destroy);
    // Cairo reports a file it could not read through the surface's status, not by a null pointer,
    // so this must hold before the pixels are touched.
    ASSERT_EQ(cairo_surface_status(image.get()), CAIRO_STATUS_SUCCESS);
    // An A4 page at 96 dots per inch: 210 mm / 25.4 * 96 is 793.7 and 297 mm / 25.4 * 96 is
    // 1122.5, each rounded up.
    EXPECT_EQ(cairo_image_surface_get_width(image.get()), 794);
    EXPECT_EQ(cairo_image_surface_get_height(image.get()), 1123);
    // Takes inches from the page's top left corner: (6.0, 4.5) is row 432, column 576. A pixel is
    // four bytes in the machine's own order, hence the copy into an integer, and the mask drops
    // the top byte, which holds no colour.
    const auto pixel = [&](double x, double y) {
        const unsigned char* data = cairo_image_surface_get_data(image.get());
        const int stride = cairo_image_surface_get_stride(image.get());
        std::uint32_t value = 0;
        std::memcpy(&value, data + int(y * 96) * stride + int(x * 96) * 4, 4);
        return value & 0xFFFFFF;
    };
    EXPECT_EQ(pixel(6.0, 4.5), 0xFF0000u); // the picture, stretched
    // The heading row (the body's second line) is shaded 15% across its
    // whole height, clear of the text in its middle cell's right part.
    const double line = f.metrics.extents(Font{"Arial", 11}).lineSpacing;
    // White darkened by 15 percent is 255 * 0.85 = 216.75, rounded to 217 or 0xD9. The 0.03 inch,
    // about 3 pixels, keeps the sample off the row's edges.
    EXPECT_EQ(pixel(4.0, 1.1 + line + 0.03), 0xD9D9D9u);
    EXPECT_EQ(pixel(4.0, 1.1 + 2 * line - 0.03), 0xD9D9D9u);
    EXPECT_EQ(pixel(0.2, 0.2), 0xFFFFFFu); // the margin is blank
}

TEST(DocumentOutput, HtmlHoldsEveryTextAndTheCellStyles)
{
    OutputFixture f;
    const auto html = f.root / "report.html";
    f.render(DocumentFormat::Html, html);
    const std::string text = km::test::readText(html);
    // Order is checked only for this frame of the document; the printed texts are then looked for
    // one by one, wherever they stand.
    expectInOrder(text, {"<!DOCTYPE html>", "id=\"page1\"", "Sample Report Heading", "id=\"page2\"", "</html>"});
    for (const auto& t : printedAsUtf8())
        EXPECT_THAT(text, HasSubstr(t));
    EXPECT_THAT(text, HasSubstr("background:rgb(217,217,217)")); // 15% shading
    // The picture is a BMP file but travels inside the page as PNG data, so the HTML needs no file
    // beside it.
    EXPECT_THAT(text, HasSubstr("data:image/png;base64,"));
}

// The names in each "/XObject << ... >>" dictionary of a PDF whose page
// dictionaries cairo writes uncompressed.
std::vector<std::vector<std::string>> xobjectDictionaries(const std::string& pdf)
{
    std::vector<std::vector<std::string>> dictionaries;
    for (auto at = pdf.find("/XObject"); at != std::string::npos; at = pdf.find("/XObject", at + 1)) {
        // The 8 is the length of "/XObject". The same word also appears as the value of a /Type
        // entry, where no "<<" follows, and those places are skipped.
        const auto open = pdf.find_first_not_of(" \r\n", at + 8);
        if (open == std::string::npos || pdf.compare(open, 2, "<<") != 0)
            continue;
        // The first ">>" ends the dictionary, which holds as long as its entries are plain
        // references with no dictionary nested inside.
        const auto close = pdf.find(">>", open + 2);
        std::vector<std::string> names;
        // When no further name is found, the position is npos, which is never below close, so the
        // loop ends.
        for (auto name = pdf.find('/', open); name < close; name = pdf.find('/', name + 1))
            names.push_back(pdf.substr(name, pdf.find_first_of(" \r\n/>", name + 1) - name));
        dictionaries.push_back(names);
    }
    return dictionaries;
}

TEST(DocumentOutput, PdfPagesNameEachPictureOnce)
{
    // A logo in every page's header, drawn twice on the second page.
    OutputFixture f;
    ReportRunner runner(f.metrics, f.status);
    runner.onPrintHeader = [&](ReportCanvas& c) { c.stretchDraw({0.5, 0.5, 1.5, 1.0}, f.picture); };
    runner.onPrint = [&](ReportCanvas& c) {
        c.print("First page");
        c.newPage();
        // With the header's logo this is the second use of the same picture on this page.
        c.stretchDraw({5.0, 5.0, 6.0, 5.5}, f.picture);
        c.print("Second page");
    };
    const auto path = f.root / "logo.pdf";
    auto sink = makeDocumentSink(DocumentFormat::Pdf, path, f.metrics.catalog());
    runner.run(*sink);
    const auto dictionaries = xobjectDictionaries(km::test::readText(path));
    // Without this the loop below would pass on an empty list, for instance if the page
    // dictionaries were written compressed.
    ASSERT_FALSE(dictionaries.empty());
    for (const auto& names : dictionaries) {
        SCOPED_TRACE(::testing::PrintToString(names));
        // A name listed twice makes the set smaller than the list: two entries "/x5" leave a set
        // of one.
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    }
}

// A hatch is one tile for the whole document however many shapes use it:
// a tile per shape kept every page's tiles in memory until the file closed.
TEST(DocumentOutput, PdfHatchedShapesShareOneTile)
{
    OutputFixture f;
    ReportRunner runner(f.metrics, f.status);
    runner.onPrint = [&](ReportCanvas& c) {
        for (int page = 0; page < 20; ++page) {
            if (page > 0)
                c.newPage();
            // Asked for anew on each page, so 20 pages of three rectangles make 60 uses of the
            // hatch.
            c.setBrushStyle(BrushStyle::FDiagonal);
            c.setBrushColor(kBlack);
            for (int shape = 0; shape < 3; ++shape)
                c.rectangle(1.0, 1.0 + shape, 2.0, 1.5 + shape);
        }
    };
    const auto path = f.root / "hatch.pdf";
    auto sink = makeDocumentSink(DocumentFormat::Pdf, path, f.metrics.catalog());
    runner.run(*sink);
    const std::string pdf = km::test::readText(path);
    std::size_t forms = 0;
    for (std::size_t at = pdf.find("/Subtype /Form"); at != std::string::npos; at = pdf.find("/Subtype /Form", at + 1))
        ++forms;
    // At least one form must be found, or the upper bound would also hold for a file in which the
    // hatch is missing or written in another way.
    EXPECT_GE(forms, 1u);
    EXPECT_LE(forms, 2u) << "a tile per shape";
}

TEST(DocumentOutput, RtfGroupsBalanceAndHoldEveryText)
{
    OutputFixture f;
    const auto rtfPath = f.root / "report.rtf";
    f.render(DocumentFormat::Rtf, rtfPath);
    const std::string rtf = km::test::readText(rtfPath);
    // Searching backwards from position 0 can match only at the very start, so this tests what the
    // file begins with.
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252", 0), 0u);
    int depth = 0;
    // The final depth alone is not enough: "}{" ends at 0 too, but takes the lowest depth to -1.
    int lowest = 0;
    for (std::size_t i = 0; i < rtf.size(); ++i) {
        if (rtf[i] == '\\')
            ++i; // an escaped brace is text
        else if (rtf[i] == '{')
            ++depth;
        else if (rtf[i] == '}')
            lowest = std::min(lowest, --depth);
    }
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(lowest, 0);
    // The stored byte EB is written as an escape, so the file itself needs no 8-bit character
    // here.
    EXPECT_THAT(rtf, HasSubstr("Bront\\'eb, Zo\\'eb"));
    EXPECT_THAT(rtf, HasSubstr("\\page"));
    // RTF counts shading in hundredths of a percent, so 15 percent is 1500.
    EXPECT_THAT(rtf, HasSubstr("\\shading1500"));
    EXPECT_THAT(rtf, HasSubstr("\\pngblip"));
}

TEST(DocumentOutput, TextLaysEveryLineOnTheGridInOrder)
{
    OutputFixture f;
    const auto path = f.root / "report.txt";
    f.render(DocumentFormat::Text, path);
    const std::string text = km::test::readText(path);
    std::vector<std::string> expected;
    // The text file holds the stored 8-bit bytes, so the expected texts are not turned into UTF-8
    // as for the other outputs.
    for (const auto& t : kPrinted)
        expected.push_back(cp(t));
    expectInOrder(text, expected);
    // A form feed parts the two pages.
    EXPECT_THAT(text, HasSubstr("\f"));
    EXPECT_THAT(text, Not(HasSubstr("Subject Area"))); // rotated labels have no place on the grid
}

TEST(DocumentOutput, SpreadsheetOpensWithTabRowsAsRowsAndCells)
{
    OutputFixture f;
    const auto path = f.root / "report.xlsx";
    f.render(DocumentFormat::Xlsx, path);
    EXPECT_THAT(zipEntry(path, "[Content_Types].xml"), HasSubstr("spreadsheetml"));
    const std::string sheet = zipEntry(path, "xl/worksheets/sheet1.xml");
    ASSERT_FALSE(sheet.empty());
    std::vector<std::string> texts; // the scores are numbers in the sheet
    for (const auto& t : printedAsUtf8())
        if (t != "42.50" && t != "7.25")
            texts.push_back(t);
    expectInOrder(sheet, texts);
    // A body row: its three cells in columns A, B and C of one row.
    const auto row = sheet.rfind("<row", sheet.find("000123"));
    // The row was found by going back from the candidate number to the nearest "<row" before it.
    ASSERT_NE(row, std::string::npos);
    const std::string rowXml = sheet.substr(row, sheet.find("</row>", row) - row);
    EXPECT_THAT(rowXml, HasSubstr("r=\"A"));
    EXPECT_THAT(rowXml, HasSubstr("r=\"C"));
    // The score is stored as a number, so "42.50" loses its last zero.
    EXPECT_THAT(rowXml, HasSubstr("<v>42.5</v>"));
}

TEST(DocumentOutput, AStoppedRunLeavesAnExistingFileAsItWas)
{
    OutputFixture f;
    const auto path = f.root.write("report.pdf", std::string_view("previous"));
    // Set before the run starts, so the run is stopped from its first look at the flag.
    f.status.abort = true;
    EXPECT_TRUE(f.render(DocumentFormat::Pdf, path).aborted);
    EXPECT_EQ(km::test::readText(path), "previous");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.root.path()), {}), 2); // no temporary left
}

// Many pages of text: the file is written in several blocks.
RunResult renderLongReport(ReportRunner& runner, PageSink& sink, int pages)
{
    // The page count is captured by value, since the runner keeps this callback after the function
    // returns.
    runner.onPrint = [pages](ReportCanvas& c) {
        c.setFont(Font{"Arial", 9});
        for (int page = 1; page <= pages; ++page) {
            // No break comes before the first page, so the breaks number one fewer than the pages.
            // The 40 rows must fit on one page for the output to have exactly the number asked
            // for.
            if (page > 1)
                c.newPage();
            for (int row = 0; row < 40; ++row) {
                c.print("Page " + std::to_string(page) + " row " + std::to_string(row) + " of a long report ");
                c.newLine();
            }
        }
    };
    return runner.run(sink);
}

TEST(DocumentOutput, LongPdfReadsBackWholeInOrder)
{
    OutputFixture f;
    const auto pdf = f.root / "long.pdf";
    ReportRunner runner(f.metrics, f.status);
    auto sink = makeDocumentSink(DocumentFormat::Pdf, pdf, f.metrics.catalog());
    EXPECT_EQ(renderLongReport(runner, *sink, 300).pagesOutput, 300);
    // Three times 64 KiB is 196608 bytes. The same report is used for the failing write, whose
    // larger limit is 102400 bytes, so it has to stay well above that.
    ASSERT_GT(std::filesystem::file_size(pdf), 3 * 64 * 1024u);
    EXPECT_THAT(runCommand("pdfinfo '" + pdf.string() + "'"), ContainsRegex("Pages: +300\n"));
    expectInOrder(runCommand("pdftotext '" + pdf.string() + "' -"),
        {"Page 1 row 0 ", "Page 2 row 39 ", "Page 151 row 7 ", "Page 300 row 39 "});
}

// The file system refuses bytes past a size: a real write failure on the
// descriptor, which root meets as well.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // By default this signal ends the process. Ignored, it lets the write fail with an error
        // the code can report, so it is set before the limit is lowered.
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        // Only the soft limit changes; the hard one stays, so the old value can be restored
        // without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The limit is lifted before the signal's old handling returns, so at no moment can a
        // write past the limit end the process.
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    rlimit m_saved{};
    void (*m_signal)(int) = nullptr;
};

TEST(DocumentOutput, PdfThatCannotBeWrittenFailsAndKeepsTheOldFile)
{
    // Short of the end and past the first written block.
    for (const rlim_t limit : {rlim_t(1000), rlim_t(100 * 1024)}) {
        SCOPED_TRACE(limit);
        OutputFixture f;
        const auto pdf = f.root.write("long.pdf", std::string_view("previous"));
        ReportRunner runner(f.metrics, f.status);
        auto sink = makeDocumentSink(DocumentFormat::Pdf, pdf, f.metrics.catalog());
        {
            // The limit holds for the whole process, so it covers only the run and is gone before
            // the files are checked.
            FileSizeLimit small(limit);
            EXPECT_THROW(renderLongReport(runner, *sink, 300), FileIoError);
        }
        // The sink goes before the folder is counted, since its temporary file may last as long as
        // it does.
        sink.reset();
        EXPECT_EQ(km::test::readText(pdf), "previous");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.root.path()), {}), 2); // no temporary left
    }
}

TEST(PangoFontMetrics, MeasuresArialAsLiberationSansWithoutLigatures)
{
    PangoFontMetrics metrics;
    // Widths are in inches: 10 points are 10/72 inch, so "M" should measure 0.1389 * 1706 / 2048,
    // about 0.1157.
    const Font arial{"Arial", 10};
    // Liberation Sans advances: "M" 1706/2048 em, "f" 569/2048, "i" 455/2048.
    EXPECT_NEAR(metrics.textWidth(arial, "M"), 10.0 / 72 * 1706 / 2048, 1e-4);
    // Apart the two letters take 569 + 455 = 1024 units, half an em. A ligature glyph with an
    // advance of its own could break the equality.
    EXPECT_DOUBLE_EQ(metrics.textWidth(arial, "fi"), metrics.textWidth(arial, "f") + metrics.textWidth(arial, "i"));
    EXPECT_GT(metrics.textWidth(Font{"Arial", 10, kBlack, true}, "Mass"), metrics.textWidth(arial, "Mass"));
    const FontExtents extents = metrics.extents(arial);
    EXPECT_NEAR(extents.ascent, 10.0 / 72 * 0.905, 0.01);
    // The spacing may equal ascent plus descent; the 1e-9 absorbs rounding in that case.
    EXPECT_GT(extents.lineSpacing, extents.ascent + extents.descent - 1e-9);
}

} // namespace
} // namespace km::canvas::test
