/*
 * Draws overprint marks, characters, lines and alignment marks on a recorded page and compares
 * them with positions worked out by hand. A test fills a sheet description, points a printing
 * object at it and calls its drawing methods; the recording is then read back as mark centres or
 * text runs. Positions go in as hundredths of an inch, or as tracks where the sheet uses them, and
 * come out in inches. Drawing has to be complete before results are read, because the first read
 * closes the page. The last test saves and reloads the printer alignment in a temporary directory.
 */
#include "capture/overprint/OvpPrint.h"

#include "platform/canvas/ReportCanvas.h"
#include "platform/ini/IniFile.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace km {
namespace {

using test::ScriptedMessages;
using test::TempRoot;

// A sheet in hundredths of an inch unless a test switches tracks on.
TOverprintSheet hundredthsSheet()
{
    TOverprintSheet sheet;
    // With tracks off, the numbers passed to the drawing calls are plain hundredths, so expected
    // values can be added up directly. The mark size of 20 by 10 shows up in the box test, whose
    // edges lie 10 and 5 from the centre.
    sheet.UseTracks = false;
    sheet.OMRMarkWidth = 20;
    sheet.OMRMarkHeight = 10;
    return sheet;
}

// Draws on one recorded page and keeps what came out.
struct Drawn {
    canvas::FixedAdvanceMetrics metrics;
    canvas::RecordingSink sink;
    canvas::NullCanvasStatus status;
    // The canvas is built on the three members above it, so it stays declared last: members are
    // constructed in declaration order and destroyed in reverse.
    canvas::ReportCanvas canvas{metrics, sink, status};

    Drawn() { canvas.start(); }
    const canvas::Page& page()
    {
        // Finishing hands the page to the sink, and the test on started lets several reads follow
        // each other. Nothing more can be drawn on this page after the first read; at(0) throws if
        // no page was recorded.
        if (canvas.started())
            canvas.finish();
        return sink.pages.at(0);
    }
    // Centres of the filled black marks, in hundredths of an inch.
    std::vector<std::pair<double, double>> marks()
    {
        // The centre in hundredths is half the sum of two edges times 100, hence the factor 50:
        // edges 1.1 and 1.3 give 2.4 x 50 = 120. Rounding to two decimals removes floating-point
        // noise so that tests can compare with plain equality. Marks keep their drawing order, and
        // expected lists depend on it.
        std::vector<std::pair<double, double>> out;
        for (const auto& item : page().items)
            if (const auto* shape = std::get_if<canvas::ShapeItem>(&item))
                if (shape->brush.color == canvas::kBlack)
                    out.emplace_back(std::round((shape->rect.left + shape->rect.right) * 50 * 100) / 100,
                                     std::round((shape->rect.top + shape->rect.bottom) * 50 * 100) / 100);
        return out;
    }
    std::vector<canvas::TextRun> texts()
    {
        // Runs come out in drawing order, which is why tests can index them by the sequence of
        // printing.
        std::vector<canvas::TextRun> out;
        for (const auto& item : page().items)
            if (const auto* run = std::get_if<canvas::TextRun>(&item))
                out.push_back(*run);
        return out;
    }
};

using Marks = std::vector<std::pair<double, double>>;

TEST(OverprintDrawing, ConvertsTracksLinesAndAlignment)
{
    TOverprintSheet sheet;
    sheet.CTrackRight = true;
    sheet.PrimaryLeft = 700;
    sheet.PrimaryTrack = 10;
    sheet.TracksPI = 5;
    sheet.UseLPitch = true;
    sheet.PrimaryLine = 2;
    sheet.PrimaryTop = 100;
    sheet.LPitchPI = 4;
    TOverprintPrint ovp;
    ovp.OverprintSheet = &sheet;
    // Five tracks per inch make a track 20 hundredths wide. Track 12 is two tracks from the
    // primary track 10, so it lies at 700 - 40 = 660 while CTrackRight is set and at 700 + 40 =
    // 740 once it is cleared.
    EXPECT_DOUBLE_EQ(ovp.TracksTo100ths(12), 660);
    EXPECT_DOUBLE_EQ(ovp.TracksTo100ths(8), 740);
    sheet.CTrackRight = false;
    EXPECT_DOUBLE_EQ(ovp.TracksTo100ths(12), 740);
    EXPECT_DOUBLE_EQ(ovp.LPitchTo100ths(6), 200);

    ovp.LeftOffset = 10;
    ovp.AcrossScale = 1010;
    // The offset is added before the scale in thousandths applies: (90 + 10) x 1010 / 1000 = 101
    // hundredths, or 1.01 inches. Scaling first would give 1.009.
    EXPECT_DOUBLE_EQ(ovp.PageX(90), 1.01);
    ovp.TopOffset = -20;
    ovp.DownScale = 500;
    // The same order holds down the page: (220 - 20) x 500 / 1000 = 100 hundredths.
    EXPECT_DOUBLE_EQ(ovp.PageY(220), 1.0);

    // A grid of zero pitch has no positions: a clear error, not a division by zero.
    sheet.TracksPI = 0;
    EXPECT_THROW(ovp.TracksTo100ths(1), EOvpErr);
    sheet.LPitchPI = 0;
    EXPECT_THROW(ovp.LPitchTo100ths(1), EOvpErr);
}

TEST(OverprintDrawing, MaskPlacesMarksByDigitAndAlphabet)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    struct Case {
        const char* name;
        std::string text;
        // The mask says how the character at the same position of the text is encoded: 9 takes a
        // digit, X looks the character up in the alphabet, and a dash skips the position.
        std::string mask;
        int rows;
        int layout;
        Marks marks;
    };
    // x0 100, y0 200, across step 10, down step 20.
    const std::vector<Case> cases = {
        {"digits in successive rows", "205", "999", 13, 1, {{120, 200}, {100, 220}, {150, 240}}},
        {"a dash leaves a row empty", "1x3", "9-9", 13, 1, {{110, 200}, {130, 240}}},
        {"N is column 1 row 0", "N", "X", 13, 1, {{100, 220}}},
        {"layout 2 swaps the axes", "N", "X", 13, 2, {{110, 200}}},
        {"a text shorter than the mask", "42", "999", 13, 1, {{140, 200}, {120, 220}}},
        // No stray mark beside the grid for what the position cannot encode.
        {"absent from the alphabet", "1?", "9X", 13, 1, {{110, 200}}},
        {"no digit under a 9", " 7", "99", 13, 1, {{170, 220}}},
        {"other layouts mark the start", "5", "9", 13, 3, {{100, 200}}},
    };
    // In layout 1 the digit moves the mark across and its position moves it down: the 5 of "205"
    // is third, so it lands at 100 + 5 x 10 = 150 and 200 + 2 x 20 = 240. N has index 13, which 13
    // rows split into column 1 and row 0; that column counts downwards in layout 1 and across in
    // layout 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOverprintSheet sheet = hundredthsSheet();
        TOverprintPrint ovp;
        ovp.OverprintSheet = &sheet;
        Drawn d;
        ovp.OverpMask(d.canvas, c.text, c.mask, alphabet, c.rows, 100, 200, 10, 20, c.layout, 0, 0, {}, 0, 0);
        EXPECT_EQ(d.marks(), c.marks);
    }
}

TEST(OverprintDrawing, MaskPrintsCharactersByStyle)
{
    TOverprintSheet sheet = hundredthsSheet();
    TOverprintPrint ovp;
    ovp.OverprintSheet = &sheet;
    canvas::Font font;
    font.name = "Courier New";
    struct Case {
        int style;
        // A negative x stands for a style that prints no character.
        double x;
        double y;
    };
    // x0 100, y0 200, steps 10 and 20, print position 0 (so x0 - step), offsets 3 and 4.
    for (const Case& c : {Case{2, 93, 209}, Case{4, 103, 184}, Case{5, 103, 484}, Case{1, -1, -1}, Case{3, 120, 200}}) {
        SCOPED_TRACE(c.style);
        Drawn d;
        // The down offset 4 is passed before the across offset 3. Style 4 prints a step above the
        // grid, 200 - 20 + 4 = 184, and style 5 below its 13 rows, 200 + 14 x 20 + 4 = 484. Style
        // 3 prints where the mark of digit 2 would be, 100 + 2 x 10 = 120, and leaves both offsets
        // out.
        ovp.OverpMask(d.canvas, "2", "9", "", 13, 100, 200, 10, 20, 1, c.style, 0, font, 4, 3);
        const auto texts = d.texts();
        if (c.x < 0) {
            EXPECT_TRUE(texts.empty());
            continue;
        }
        // An assertion that ends the test on a wrong count, since the checks below index the first
        // run.
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, "2");
        EXPECT_EQ(texts[0].align, canvas::Justify::Center);
        EXPECT_NEAR(texts[0].anchor(), c.x / 100, 1e-9);
        EXPECT_NEAR(texts[0].y, c.y / 100, 1e-9);
        EXPECT_EQ(d.page().fontOf(texts[0]).font.name, "Courier New");
        EXPECT_EQ(d.canvas.font().name, "Arial"); // the canvas font is put back
    }
    Drawn d;
    // A letter's index is split by the row count, so zero rows must be refused with an error.
    EXPECT_THROW(ovp.OverpMask(d.canvas, "A", "X", "AB", 0, 0, 0, 1, 1, 1, 0, 0, {}, 0, 0), EOvpErr);
}

TEST(OverprintDrawing, EncodersPlaceTheirMarks)
{
    TOverprintSheet sheet = hundredthsSheet();
    TOverprintPrint ovp;
    ovp.OverprintSheet = &sheet;
    {
        Drawn d; // 5 = bits 0 and 2: positions 3 and 1 of one digit
        ovp.OverpBCD(d.canvas, 5, 1, 100, 100, 10, 20, kDirDown);
        // A bit lies at position 3 minus its number: bit 0 at 100 + 3 x 20 = 160, then bit 2 at
        // 100 + 1 x 20 = 120.
        EXPECT_EQ(d.marks(), (Marks{{100, 160}, {100, 120}}));
    }
    {
        Drawn d; // 6 = 110b: bits 1 and 2
        // Here a bit's own number counts the steps, lowest bit nearest the start, so bits 1 and 2
        // fall on 110 and 120.
        EXPECT_EQ(ovp.OverpBin(d.canvas, 6, 100, 100, 10, kDirAcross), 2);
        EXPECT_EQ(d.marks(), (Marks{{110, 100}, {120, 100}}));
    }
    {
        Drawn d; // 21: digit 1 at the start, digit 2 four steps on
        EXPECT_EQ(ovp.OverpBCDNumbers(d.canvas, 21, 100, 100, 10, kDirDown), 2);
        // The lowest digit comes first. Digit 2 has bit 1 set, and its group starts four steps on:
        // 100 + 4 x 10 + 1 x 10 = 150.
        EXPECT_EQ(d.marks(), (Marks{{100, 100}, {100, 150}}));
    }
    {
        Drawn d; // lowest digit first; direction 1 places by value across
        ovp.OverpDecimal(d.canvas, 37, 2, 100, 100, 10, 20, kDirDown);
        // For 37 the 7 is drawn first at 100 + 7 x 10 = 170, and the 3 one step of 20 further down
        // at 130.
        EXPECT_EQ(d.marks(), (Marks{{170, 100}, {130, 120}}));
    }
    {
        Drawn d; // a lower-case letter found by its other case; a blank has no place
        ovp.OverpTextMarks(d.canvas, "b A", "ABC", 4, 100, 100, 10, 20, kDirAcross);
        // The position in the text moves across and the place in the alphabet moves down: b is
        // first with index 1, A is third with index 0.
        EXPECT_EQ(d.marks(), (Marks{{100, 120}, {120, 100}}));
    }
    {
        Drawn d;
        ovp.OverpBoxedText(d.canvas, "ABC", 5, 100, 100, 10, kDirAcross);
        ASSERT_EQ(d.texts().size(), 3u);
        // The third character lies two steps of 10 from 100, at 120 hundredths.
        EXPECT_NEAR(d.texts()[2].anchor(), 1.2, 1e-9);
    }
    {
        Drawn d;
        ovp.OverpNumeric(d.canvas, 407, 3, 100, 100, 10, kDirDown);
        const auto texts = d.texts();
        ASSERT_EQ(texts.size(), 3u);
        // The digits are printed from the lowest up, so 407 reads 704, and its inner zero is
        // printed too.
        EXPECT_EQ(texts[0].text + texts[1].text + texts[2].text, "704");
    }
}

TEST(OverprintDrawing, LinesBoxesAndClippedText)
{
    TOverprintSheet sheet = hundredthsSheet();
    TOverprintPrint ovp;
    ovp.OverprintSheet = &sheet;
    {
        Drawn d;
        // A line whose ends coincide must draw nothing at all.
        ovp.OverpDottedLine(d.canvas, 100, 100, 100, 100, 10, 5, false);
        EXPECT_TRUE(d.page().items.empty());
    }
    {
        Drawn d; // dashes of 10 and gaps of 5 over 32: 0-10, 15-25, 30-32
        ovp.OverpDottedLine(d.canvas, 100, 100, 132, 100, 10, 5, false);
        std::vector<std::pair<double, double>> dashes;
        for (const auto& item : d.page().items)
            if (const auto* line = std::get_if<canvas::LineItem>(&item))
                dashes.emplace_back(std::round(line->x1 * 100), std::round(line->x2 * 100));
        EXPECT_EQ(dashes, (std::vector<std::pair<double, double>>{{100, 110}, {115, 125}, {130, 132}}));
        Drawn shortStop;
        ovp.OverpDottedLine(shortStop.canvas, 100, 100, 132, 100, 10, 5, true);
        // With the last argument set, a dash that would be cut off at the end is left out: 30-32
        // disappears and two dashes remain.
        EXPECT_EQ(shortStop.page().items.size(), 2u);
    }
    {
        Drawn d;
        ovp.OverpAcrossBox(d.canvas, 100, 200);
        const auto& box = std::get<canvas::ShapeItem>(d.page().items.at(0));
        EXPECT_EQ(box.brush.color, 0xD8D8D8u); // shade 15: 216 grey
        // The given point is the centre: half the mark width gives 100 - 10 = 90, and half the
        // height gives 200 + 5 = 205.
        EXPECT_NEAR(box.rect.left, 0.9, 1e-9);
        EXPECT_NEAR(box.rect.bottom, 2.05, 1e-9);
        EXPECT_EQ(d.canvas.brush(), canvas::Brush{}); // the brush is put back
    }
    {
        Drawn d; // 0.5 x 10 pt = 5/72 inch per character: 1 inch holds 14
        canvas::Font font;
        font.size = 10;
        ovp.OverpClipFontString(d.canvas, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 100, 200, 300, font);
        ASSERT_EQ(d.texts().size(), 1u);
        EXPECT_EQ(d.texts()[0].text, "ABCDEFGHIJKLMN");
        Drawn none;
        // Left and right edges are equal here, so not one character fits and no run is recorded.
        ovp.OverpClipString(none.canvas, "ABC", 150, 150, 300);
        EXPECT_TRUE(none.texts().empty());
    }
}

TEST(OverprintDrawing, AlignmentMarksAndText)
{
    TOverprintSheet sheet;
    sheet.UseTracks = true;
    sheet.CTrackRight = true;
    sheet.TracksPI = 5;
    sheet.PrimaryTrack = 10;
    sheet.PrimaryLeft = 700;
    sheet.PrimaryTop = 100;
    sheet.SecondaryAcross = true;
    sheet.SecondaryPos = 40;
    sheet.TertiaryAcross = 40;
    sheet.TertiaryDown = 1000;
    sheet.MarkStyle = TMarkStyle::msLozenge;
    sheet.TextAcross = 5;
    sheet.TextDown = 50;
    TOverprintPrint ovp;
    ovp.OverprintSheet = &sheet;
    Drawn d;
    // Tracks are 20 wide and counted from track 10 at 700, so track 40 lies at 700 - 30 x 20 =
    // 100. The second mark keeps the primary top of 100, while the third has its own distance down
    // of 1000.
    for (int which : {1, 2, 3})
        ovp.OverpAlignMark(d.canvas, which);
    EXPECT_THROW(ovp.OverpAlignMark(d.canvas, 4), EOvpErr);
    ovp.OverpAlignText(d.canvas);
    EXPECT_EQ(d.marks(), (Marks{{700, 100}, {100, 100}, {100, 1000}}));
    ASSERT_EQ(d.texts().size(), 1u);
    EXPECT_EQ(d.texts()[0].text, "Overprinting Alignment");
    EXPECT_NEAR(d.texts()[0].x, 8.0, 1e-9); // track 5 lies 100 hundredths right of 700
    EXPECT_EQ(d.canvas.font().size, 11);   // the alignment text leaves its font set

    sheet.MarkStyle = TMarkStyle::msAcrossBox;
    sheet.SecondaryAcross = false;
    Drawn boxes;
    ovp.OverpAlignMark(boxes.canvas, 2);
    const auto& box = std::get<canvas::ShapeItem>(boxes.page().items.at(0));
    EXPECT_EQ(box.brush.color, shadeColor(15));
    // With SecondaryAcross off, the same 40 is a distance down the page in hundredths and no
    // longer a track, hence 0.4 inches.
    EXPECT_NEAR((box.rect.top + box.rect.bottom) / 2, 0.4, 1e-9);
}

TEST(OverprintDrawing, AlignmentIsSavedAndLoaded)
{
    TempRoot root;
    const std::filesystem::path program = root / "bin/kestramark";
    TOverprintPrint ovp;
    // Without a configured name the file lies beside the program under a fixed name; a full path
    // is kept and gains .ini if it has no extension.
    EXPECT_EQ(ovp.AlignIniFileName(program), root / "bin/tollomr.ini");
    ovp.AlignIniFile = (root / "etc/omr").string();
    EXPECT_EQ(ovp.AlignIniFileName(program), root / "etc/omr.ini");

    ASSERT_TRUE(ovp.LoadAlignment(program)); // missing file: the defaults
    EXPECT_EQ(ovp.AcrossScale, 1000);
    std::filesystem::create_directories(root / "etc");
    ovp.PrinterName = "Office";
    ovp.LeftOffset = -3;
    ovp.TopOffset = 7;
    ovp.AcrossScale = 1005;
    ovp.DownScale = 990;
    ScriptedMessages messages;
    ASSERT_TRUE(ovp.SaveAlignment(program, messages));
    // Compares the whole section, so a change in key names or their order shows up here.
    EXPECT_EQ(ini::IniFile(root / "etc/omr.ini").readSectionValues("Printer Alignment"),
              (std::vector<std::string>{"Printer=Office", "Top Offset=7", "Left Offset=-3", "Across Scale=1005",
                                        "Down Scale=990"}));
    // A fresh object proves that the values come from the file and not from memory.
    TOverprintPrint loaded;
    loaded.AlignIniFile = ovp.AlignIniFile;
    ASSERT_TRUE(loaded.LoadAlignment(program));
    EXPECT_EQ(loaded.PrinterName, "Office");
    EXPECT_EQ(loaded.LeftOffset, -3);
    EXPECT_EQ(loaded.DownScale, 990);

    // Root ignores directory permissions, so the refusal can't be provoked when the tests run as
    // root.
    if (geteuid() != 0) {
        ::chmod((root / "etc").c_str(), 0555);
        // The box has to be scripted before the call that shows it. Mode 0555 stops files being
        // created or replaced in the directory but not writes to the existing file, so this check
        // relies on the save needing the former.
        messages.expect(MessageType::Error, "Insufficient privileges to save new parameters\nPlease contact");
        ovp.LeftOffset = 9;
        EXPECT_FALSE(ovp.SaveAlignment(program, messages));
        ::chmod((root / "etc").c_str(), 0755);
    }
}

} // namespace
} // namespace km
