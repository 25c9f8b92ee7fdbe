// The document outputs read back the way other programs read them: text
// columns and lines per page of the plain text, cell types, formats, fills
// and pictures of the spreadsheet through openpyxl and its XML, images of
// the PDF through pdfimages, and the RTF's frames, indents and text boxes.
#include "CanvasTestSupport.h"
#include "DocumentTestSupport.h"

#include "platform/canvas/DocumentSinks.h"
#include "platform/canvas/PangoFontMetrics.h"
#include "platform/canvas/ReportRunner.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <sstream>

namespace km::canvas::test {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

struct ReadBackFixture {
    km::test::TempRoot root;
    PangoFontMetrics metrics;
    RecordingStatus status;
    RunSettings settings;
    ReportRunner::Callback footer;

    std::filesystem::path render(DocumentFormat format, const std::string& name, const ReportRunner::Callback& body,
        double paperWidth = kA4Width, double paperHeight = kA4Height)
    {
        const auto target = root / name;
        auto sink = makeDocumentSink(format, target, metrics.catalog());
        ReportRunner runner(metrics, status);
        runner.settings = settings;
        runner.onBeforePrint = [=](ReportCanvas& c) {
            c.setPaperSize(paperWidth, paperHeight);
            c.setMargins(0.5, 0.5, 0.5, 0.5);
            c.setFont(Font{"Arial", 10});
        };
        runner.onPrint = body;
        runner.onPrintFooter = footer;
        runner.run(*sink);
        return target;
    }
};

// The pages of a text document, each split into its lines.
std::vector<std::vector<std::string>> textPages(const std::string& text)
{
    std::vector<std::vector<std::string>> pages(1);
    std::size_t from = 0;
    while (from < text.size()) {
        if (text[from] == '\f') {
            pages.emplace_back();
            ++from;
            continue;
        }
        const std::size_t end = text.find("\r\n", from);
        if (end == std::string::npos)
            break;
        pages.back().push_back(text.substr(from, end - from));
        from = end + 2;
    }
    return pages;
}

TEST(DocumentOutput, TextKeepsRightAlignedColumnsAndFootersInPlace)
{
    ReadBackFixture f;
    f.footer = [](ReportCanvas& c) {
        c.setFont(Font{"Arial", 8});
        c.printFooter("Page " + std::to_string(c.pageNumber()), Justify::Right);
    };
    const auto path = f.render(DocumentFormat::Text, "columns.txt", [](ReportCanvas& c) {
        c.setTab(0.5, Justify::Left, 2.0, 0.02, kBoxNone, 0);
        c.setTab(kAfterPrevious, Justify::Right, 1.0, 0.02, kBoxNone, 0);
        for (const std::string score : {"11", "100", "9", "1000.25"}) {
            c.printTab("Candidate " + score);
            c.printTab(score);
            c.printRight(5.0, score);
            c.printCenter(6.0, "x" + score + "x");
            c.newLine();
        }
    });
    const auto pages = textPages(km::test::readText(path));
    ASSERT_EQ(pages.size(), 1u);
    const auto& lines = pages[0];
    int rows = 0;
    for (const auto& line : lines) {
        const auto name = line.find("Candidate ");
        if (name == std::string::npos)
            continue;
        ++rows;
        SCOPED_TRACE(line);
        const std::string score = line.substr(name + 10, line.find(' ', name + 10) - name - 10);
        // The right-aligned cell ends at its stop less the margin (3.48 in),
        // the right-aligned print at 5 in; the centred one centres on 6 in.
        EXPECT_EQ(line.substr(35 - score.size(), score.size() + 1), score + " ");
        EXPECT_EQ(line.substr(50 - score.size(), score.size() + 1), score + " ");
        EXPECT_EQ(line.find("x" + score + "x"), 60 - (score.size() + 2) / 2);
    }
    EXPECT_EQ(rows, 4);
    // The right-aligned footer ends at the right margin: 8.27 - 0.5 inches.
    EXPECT_EQ(lines.back(), std::string(72, ' ') + "Page 1");
}

TEST(DocumentOutput, TextSheetsHoldSixLinesAnInchAndNoMore)
{
    // Lines closer than a sixth of an inch and a footer on every page: each
    // page is one sheet that fits its paper at 6 lines to the inch, and no
    // text is lost. At 10 points a page's lines fit its rows, one to a row;
    // at 7 points they do not, and lines that meet on a row of the grid
    // share it, one after the other.
    const struct { const char* paper; double width; double height; Orientation orientation; double points;
        std::size_t rows; } cases[] = {
        {"A4", kA4Width, kA4Height, Orientation::Portrait, 10, 70},
        {"Letter", 8.5, 11, Orientation::Portrait, 10, 66},
        {"A4 landscape", kA4Width, kA4Height, Orientation::Landscape, 10, 49},
        {"A4, 7 points", kA4Width, kA4Height, Orientation::Portrait, 7, 70},
        {"Letter, 7 points", 8.5, 11, Orientation::Portrait, 7, 66},
    };
    for (const auto& paper : cases) {
        SCOPED_TRACE(paper.paper);
        ReadBackFixture f;
        f.settings.orientation = paper.orientation;
        f.footer = [](ReportCanvas& c) {
            c.setFont(Font{"Arial", 8});
            c.printFooter("Page " + std::to_string(c.pageNumber()), Justify::Left);
        };
        const double points = paper.points;
        const auto path = f.render(DocumentFormat::Text, "pitch.txt", [points](ReportCanvas& c) {
            c.setFont(Font{"Arial", points});
            for (int i = 1; i <= 300; ++i) {
                c.print("Row " + std::to_string(i));
                c.newLine();
            }
        }, paper.width, paper.height);
        const auto sheets = textPages(km::test::readText(path));
        int nextRow = 1;
        int shared = 0;
        for (std::size_t s = 0; s < sheets.size(); ++s) {
            SCOPED_TRACE(s + 1);
            EXPECT_LE(sheets[s].size(), paper.rows);
            std::string last;
            for (const auto& line : sheets[s]) {
                if (line.empty())
                    continue;
                EXPECT_EQ(line.rfind("     ", 0), 0u) << line;
                std::istringstream words(line);
                int onLine = 0;
                for (std::string word, number; words >> word >> number; ++onLine) {
                    last = word + " " + number;
                    if (word == "Row") {
                        EXPECT_EQ(number, std::to_string(nextRow++)) << line;
                    }
                }
                shared += onLine > 1 ? 1 : 0;
            }
            EXPECT_EQ(last, "Page " + std::to_string(s + 1)); // each sheet ends with its footer
        }
        EXPECT_EQ(nextRow, 301);
        EXPECT_EQ(shared > 0, paper.points == 7);
    }
}

TEST(DocumentOutput, TextPlacesEachBaselineOnItsSixthOfAnInch)
{
    // The pitch pinned: a baseline at y inches goes to line floor(6 y) + 1.
    ReadBackFixture f;
    const auto path = f.render(DocumentFormat::Text, "rows.txt", [](ReportCanvas& c) {
        c.printXY(1.0, 1.05, "first");
        c.printXY(1.0, 2.05, "second");
        c.printXY(1.0, 11.0, "last");
    });
    const auto lines = textPages(km::test::readText(path)).at(0);
    ASSERT_EQ(lines.size(), 67u);
    EXPECT_EQ(lines[6], "          first");
    EXPECT_EQ(lines[12], "          second");
    EXPECT_EQ(lines[66], "          last");
}

// Each sheet starts blank: a shorter page after a fuller one keeps none of
// its lines or their ends, and its own empty rows stay empty.
TEST(DocumentOutput, TextPagesKeepNothingOfThePageBefore)
{
    ReadBackFixture f;
    const auto path = f.render(DocumentFormat::Text, "pages.txt", [](ReportCanvas& c) {
        for (int i = 0; i < 10; ++i) {
            c.printXY(1.0, 1.05 + i / 6.0, "first page, line " + std::to_string(i));
            c.printXY(4.0, 1.05 + i / 6.0, "and its end");
        }
        c.newPage();
        c.printXY(3.0, 2.05, "second");
    });
    const auto pages = textPages(km::test::readText(path));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0][6], std::string(10, ' ') + "first page, line 0" + std::string(12, ' ') + "and its end");
    ASSERT_EQ(pages[1].size(), 13u);
    for (std::size_t line = 0; line < 12; ++line)
        EXPECT_EQ(pages[1][line], "") << "line " << line;
    EXPECT_EQ(pages[1][12], "                              second");
}

// The cells of the sheet as openpyxl reads them: coordinate, then its
// Python type, value, number format, fill and left border.
std::map<std::string, std::string> sheetCells(const km::test::TempRoot& root, const std::filesystem::path& path)
{
    const auto script = root.write("cells.py",
        std::string_view("import sys, openpyxl\n"
                         "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                         "for row in ws.iter_rows():\n"
                         "    for c in row:\n"
                         "        print(c.coordinate, type(c.value).__name__, repr(c.value), c.number_format,\n"
                         "              c.fill.fill_type, c.border.left.style, sep='|')\n"));
    std::istringstream out(runCommand("/usr/bin/python3 '" + script.string() + "' '" + path.string() + "' 2>&1"));
    std::map<std::string, std::string> cells;
    for (std::string line; std::getline(out, line);) {
        const auto bar = line.find('|');
        if (bar != std::string::npos)
            cells[line.substr(0, bar)] = line.substr(bar + 1);
        else
            ADD_FAILURE() << line;
    }
    return cells;
}

TEST(DocumentOutput, SpreadsheetWritesPlainDecimalsAsNumbersWithTheirDecimals)
{
    // Per decimal separator: each text on its own line and how openpyxl
    // reads it back (type, value, number format).
    const struct { char separator; std::vector<std::pair<const char*, const char*>> rows; } reports[] = {
        {'.', {
            {"42.50", "float|42.5|0.00|"},
            {"7", "int|7|0|"},
            {"-3.125", "float|-3.125|0.000|"},
            {"000123", "str|'000123'|General|"},
            {"1,234", "str|'1,234'|General|"},
            {"5.", "str|'5.'|General|"},
            {".5", "str|'.5'|General|"},
            {"-0", "str|'-0'|General|"},
            {"1e5", "str|'1e5'|General|"},
            {"12345678901234567890", "str|'12345678901234567890'|General|"},
        }},
        {',', {
            {"42,50", "float|42.5|0.00|"},
            {"42.50", "str|'42.50'|General|"},
        }},
    };
    for (const auto& report : reports) {
        SCOPED_TRACE(std::string("separator ") + report.separator);
        ReadBackFixture f;
        f.settings.decimalSeparator = report.separator;
        const auto path = f.render(DocumentFormat::Xlsx, "numbers.xlsx", [&](ReportCanvas& c) {
            c.setTab(kAfterPrevious, Justify::Right, 1.0, 0.02, kBoxNone, 0);
            for (const auto& row : report.rows) {
                c.printTab(row.first);
                c.newLine();
            }
        });
        const auto cells = sheetCells(f.root, path);
        for (std::size_t i = 0; i < report.rows.size(); ++i) {
            SCOPED_TRACE(report.rows[i].first);
            const auto cell = cells.find("A" + std::to_string(i + 1));
            ASSERT_NE(cell, cells.end());
            EXPECT_THAT(cell->second, ::testing::StartsWith(report.rows[i].second));
        }
    }
}

TEST(DocumentOutput, SpreadsheetKeepsShadeAndBoxLinesOfEmptyCells)
{
    ReadBackFixture f;
    const auto path = f.render(DocumentFormat::Xlsx, "heading.xlsx", [](ReportCanvas& c) {
        for (int column = 0; column < 3; ++column)
            c.setTab(kAfterPrevious, Justify::Left, 1.5, 0.02, kBoxAll, 15);
        c.printTab("Candidate");
        c.printTab("");
        c.printTab("Score");
        c.newLine();
        c.clearTabs();
        c.setTab(kAfterPrevious, Justify::Left, 1.5, 0.02, kBoxNone, 0);
        c.setTab(kAfterPrevious, Justify::Left, 1.5, 0.02, kBoxNone, 0);
        c.printTab("");
        c.printTab("body");
    });
    // An empty cell with neither shade nor lines stays an empty cell (A2).
    const std::map<std::string, std::string> expected = {
        {"A1", "str|'Candidate'|General|solid|thin"},
        {"B1", "NoneType|None|General|solid|thin"},
        {"C1", "str|'Score'|General|solid|thin"},
        {"A2", "NoneType|None|General|None|None"},
        {"B2", "str|'body'|General|None|None"},
        {"C2", "NoneType|None|General|None|None"},
    };
    EXPECT_EQ(sheetCells(f.root, path), expected);
}

// The text between the first `open` at or after `from` and the `close` after it.
std::string between(const std::string& xml, const std::string& open, const std::string& close, std::size_t from)
{
    const auto start = xml.find(open, from);
    if (start == std::string::npos)
        return {};
    const auto end = xml.find(close, start + open.size());
    return xml.substr(start + open.size(), end - start - open.size());
}

// Each picture's anchor cell in a drawing: "col,row" of its top-left corner.
std::vector<std::string> pictureAnchors(const std::string& drawingXml)
{
    std::vector<std::string> anchors;
    for (auto at = drawingXml.find("<xdr:from>"); at != std::string::npos; at = drawingXml.find("<xdr:from>", at + 1))
        anchors.push_back(between(drawingXml, "<xdr:col>", "</xdr:col>", at) + ","
            + between(drawingXml, "<xdr:row>", "</xdr:row>", at));
    return anchors;
}

TEST(DocumentOutput, SpreadsheetInsertsPicturesAtTheirPlace)
{
    ReadBackFixture f;
    const auto logo = f.root.write("logo.bmp", redBmp());
    const auto path = f.render(DocumentFormat::Xlsx, "pictures.xlsx", [&](ReportCanvas& c) {
        for (int column = 0; column < 3; ++column)
            c.setTab(kAfterPrevious, Justify::Left, 2.0, 0.02, kBoxNone, 0);
        for (int line = 1; line <= 5; ++line) {
            c.printTab("row " + std::to_string(line));
            c.printTab("b");
            c.printTab("c");
            if (line == 3) // beside the third row, in the third column
                c.stretchDraw({4.8, c.lineTop(), 5.3, c.lineTop() + 0.5}, logo);
            c.newLine();
        }
        c.newPage();
        c.print("second page");
        c.newLine();
        c.stretchDraw({0.5, c.lineTop(), 1.0, c.lineTop() + 0.5}, logo);
    });
    EXPECT_THAT(zipEntry(path, "xl/media/image1.png"), ::testing::StartsWith("\x89PNG"));
    const auto anchors = pictureAnchors(zipEntry(path, "xl/drawings/drawing1.xml"));
    // Row 3 and column C (counted from 0: 2,2); the second page's picture
    // below its only line goes to the row after it (row 7).
    EXPECT_THAT(anchors, ::testing::ElementsAre("2,2", "0,6"));
}

TEST(DocumentOutput, PdfEmbedsAPictureDrawnOnEveryPageOnce)
{
    ReadBackFixture f;
    const auto logo = f.root.write("logo.bmp", redBmp());
    const auto other = f.root.write("other.bmp", redBmp());
    const auto path = f.render(DocumentFormat::Pdf, "logos.pdf", [&](ReportCanvas& c) {
        for (int page = 1; page <= 5; ++page) {
            c.stretchDraw({0.5, 0.5, 1.5, 1.5}, logo);
            c.stretchDraw({6.0, 0.5, 7.0, 1.5}, logo);
            if (page == 5)
                c.stretchDraw({3.0, 3.0, 4.0, 4.0}, other);
            c.print("page " + std::to_string(page));
            if (page < 5)
                c.newPage();
        }
    });
    EXPECT_THAT(runCommand("pdfinfo '" + path.string() + "'"), ContainsRegex("Pages: +5\n"));
    // pdfimages lists every image drawn (10 of the logo, 1 of the other
    // file); its "object ID" column shows how many the file holds.
    std::istringstream list(runCommand("pdfimages -list '" + path.string() + "'"));
    std::map<std::string, int> uses;
    int drawn = 0;
    for (std::string line; std::getline(list, line);) {
        std::istringstream fields(line);
        std::vector<std::string> field{std::istream_iterator<std::string>(fields), {}};
        if (field.size() > 11 && field[2] == "image") {
            ++drawn;
            ++uses[field[10] + " " + field[11]];
        }
    }
    EXPECT_EQ(drawn, 11);
    EXPECT_EQ(uses.size(), 2u) << "one stored image for each picture file";
}

TEST(DocumentOutput, RtfCellsKeepTheirMarginsAndRotatedTextTurns)
{
    ReadBackFixture f;
    const auto path = f.render(DocumentFormat::Rtf, "cells.rtf", [](ReportCanvas& c) {
        c.setTab(1.0, Justify::Right, 1.0, 0.05, kBoxAll, 0);
        c.setTab(kAfterPrevious, Justify::Left, 1.5, 0.05, kBoxAll, 0);
        c.printTab("9.2\x80");
        c.printTab("\x82\x83\x84");
        c.newLine();
        c.setFontRotation(90);
        c.printXY(7.5, 9.0, "Subject Area");
        c.setFontRotation(270);
        c.printXY(7.0, 2.0, "Downwards");
        c.setFontRotation(45);
        c.printXY(4.0, 4.0, "Slanted");
    });
    const std::string rtf = km::test::readText(path);
    // Both cells' frames start at their stops (1 in, 2 in) and indent their
    // text by the 0.05 in margin on both sides.
    EXPECT_THAT(rtf, ContainsRegex("\\\\posx1440\\\\posy[0-9]+\\\\absw1440[^ ]*\\\\qr\\\\li72\\\\ri72 "
                                   "[^}]*9\\.2\\\\'80"));
    EXPECT_THAT(rtf, ContainsRegex("\\\\posx2880\\\\posy[0-9]+\\\\absw2160[^ ]*\\\\ql\\\\li72\\\\ri72 "
                                   "[^}]*\\\\'82\\\\'83\\\\'84"));
    EXPECT_THAT(rtf, HasSubstr("\\brdrl\\brdrs\\brdrw14\\brsp0"));
    // Rotated text: a text box whose text runs upwards, its right edge at the
    // baseline's x plus the descent and its bottom at the baseline (9 in).
    EXPECT_THAT(rtf, ContainsRegex("\\\\shpleft10[0-9]{3}\\\\shptop[0-9]+\\\\shpright108[0-9]{2}\\\\shpbottom12960"
                                   "[^\n]*txflTextFlow\\}\\{\\\\sv 2\\}[^\n]*Subject Area"));
    // Downward text: its left edge at x less the descent, its top at 2 in.
    EXPECT_THAT(rtf, ContainsRegex("\\\\shpleft100[0-9]{2}\\\\shptop2880\\\\[^\n]*txflTextFlow\\}\\{\\\\sv 1\\}"
                                   "[^\n]*Downwards"));
    EXPECT_THAT(rtf, Not(ContainsRegex("pvpg[^\n]*Subject Area"))); // not also as a horizontal frame
    EXPECT_THAT(rtf, Not(HasSubstr("Slanted")));                       // no other angle exists in RTF
}

TEST(DocumentOutput, HtmlShowsStoredBytesAsTheWindowsDo)
{
    // The program's one codec: the euro byte is U+20AC, and a byte that
    // Windows-1252 leaves undefined stands for itself (U+0081), not U+FFFD.
    ReadBackFixture f;
    const auto path = f.render(DocumentFormat::Html, "bytes.html", [](ReportCanvas& c) {
        c.print("a\x80"
                "b\x81"
                "c");
    });
    EXPECT_THAT(km::test::readText(path), HasSubstr("a\xE2\x82\xAC" "b\xC2\x81" "c"));
}

} // namespace
} // namespace km::canvas::test
