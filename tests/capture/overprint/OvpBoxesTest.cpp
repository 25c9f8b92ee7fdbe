// The box operations drawn into a PDF with the real canvas and read back:
// where the words and the picture came out on the page.
#include "capture/overprint/OvpPrint.h"

#include "capture/overprint/PdfReadBack.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

using test::findWord;
using test::inkBox;
using test::PdfPage;
using test::pdfWords;
using test::TempRoot;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A plain 24-bit BMP of one colour, built from its published layout.
std::string solidBmp(int width, int height, std::array<std::uint8_t, 3> rgb)
{
    // BMP rows are padded to a multiple of 4 bytes: 10 pixels need 30 bytes and take 32, while 40
    // pixels take exactly 120.
    const int row = (width * 3 + 3) / 4 * 4;
    const int size = 54 + row * height;
    // Zero-filled, so header fields not set below stay 0, among them the compression field, where
    // 0 means uncompressed.
    std::string out(std::size_t(size), '\0');
    // Writes the low byte first, as BMP requires, whatever the byte order of the machine running
    // the test.
    const auto put = [&](int at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out[std::size_t(at + i)] = char((value >> (8 * i)) & 0xFF);
    };
    out[0] = 'B';
    out[1] = 'M';
    put(2, std::uint32_t(size), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, std::uint32_t(width), 4);
    // A positive height means that rows are stored from the bottom up, which makes no difference
    // in a picture of one colour.
    put(22, std::uint32_t(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t at = std::size_t(54 + y * row + x * 3);
            // BMP stores blue, green, red, so the red given first in rgb goes into the last of the
            // three bytes.
            out[at] = char(rgb[2]);
            out[at + 1] = char(rgb[1]);
            out[at + 2] = char(rgb[0]);
        }
    return out;
}

// With tracks off, box positions and sizes are read as hundredths of an inch on the default A4
// page.
TOverprintSheet hundredthsSheet()
{
    TOverprintSheet sheet;
    sheet.UseTracks = false;
    return sheet;
}

// Collects fault messages instead of letting them stop the drawing. The listener keeps a pointer
// to this object, so it must stay in place for as long as the overprint may draw.
struct Faults {
    std::vector<std::string> seen;
    void attach(TOverprintPrint& ovp)
    {
        ovp.OnFault = [this](const std::string& text) { seen.push_back(text); };
    }
};

// The two pictures differ in colour so that the ink of each can be found separately on the one
// page.
TEST(OverprintBoxes, PictureIsFittedIntoItsBoxNeverEnlarged)
{
    TempRoot root;
    const auto red = root.write("red.bmp", solidBmp(40, 20, {255, 0, 0}));
    const auto blue = root.write("blue.bmp", solidBmp(40, 20, {0, 0, 255}));
    TOverprintSheet sheet = hundredthsSheet();
    TOverprintPrint ovp;
    ovp.OverprintSheet = &sheet;
    // Added to the across position of both pictures, because it is set before either is drawn.
    ovp.LeftOffset = 50;
    PdfPage page(root / "picture.pdf");
    // A box far larger than the picture: drawn at its own 0.4 x 0.2 inch,
    // centred on (100 + 100 + 50 offset, 300) hundredths; the second one's
    // centre lies at (400 + 10 + 50, 215).
    ovp.OvpImageInRect(page.canvas, red, 100, 200, 200, 200);
    // A box of 20 x 30: the width limits, so the picture halves to 0.2 x 0.1.
    ovp.DownScale = 2000;
    // Down, the scale applies to both position and height: the centre moves from 2.15 to 4.3
    // inches, and the halved height of 0.1 becomes 0.2. The red picture was drawn before the scale
    // changed and keeps its own.
    ovp.OvpImageInRect(page.canvas, blue, 400, 200, 20, 30);
    page.finish();

    const auto redInk = inkBox(page.pdf(), {255, 0, 0});
    ASSERT_TRUE(redInk);
    // The centre is at 2.5 inches and half of the 0.4 inch width lies on either side, giving 2.3
    // to 2.7.
    EXPECT_NEAR(redInk->left, 2.3, 0.02);
    EXPECT_NEAR(redInk->right, 2.7, 0.02);
    EXPECT_NEAR(redInk->top, 2.9 * 1, 0.02);
    EXPECT_NEAR(redInk->bottom, 3.1, 0.02);
    const auto blueInk = inkBox(page.pdf(), {0, 0, 255});
    ASSERT_TRUE(blueInk);
    EXPECT_NEAR(blueInk->left, 4.6 - 0.1, 0.02);
    EXPECT_NEAR(blueInk->right, 4.6 + 0.1, 0.02);
    // Down: centre (0 + 215) / 100 x 2 = 4.3 inch, height 0.1 x 2.
    EXPECT_NEAR(blueInk->top, 4.3 - 0.1, 0.02);
    EXPECT_NEAR(blueInk->bottom, 4.3 + 0.1, 0.02);
}

// A file that cannot be read and a box off the page are different faults, but both name the field,
// and drawing goes on with the next call.
TEST(OverprintBoxes, PictureThatCannotBeReadOrLiesOffThePageDrawsNothing)
{
    TempRoot root;
    const auto picture = root.write("logo.bmp", solidBmp(10, 10, {255, 0, 0}));
    // Starts with the BMP signature but has no valid header after it, so recognising the first two
    // bytes is not enough to accept it.
    const auto damaged = root.write("damaged.bmp", std::string("BM not a picture"));
    TOverprintSheet sheet = hundredthsSheet();
    TOverprintPrint ovp;
    ovp.OverprintSheet = &sheet;
    Faults faults;
    faults.attach(ovp);
    PdfPage page(root / "faults.pdf");
    ovp.FieldName = "School Logo";
    ovp.OvpImageInRect(page.canvas, damaged, 100, 100, 100, 100);
    ovp.OvpImageInRect(page.canvas, root / "missing.bmp", 100, 100, 100, 100);
    ovp.FieldName = "Crest";
    ovp.OvpImageInRect(page.canvas, picture, 800, 100, 100, 100); // past the right edge of A4
    // The box is what counts: a 10 pixel picture centred in it would lie about 0.3 inch down, on
    // the page, yet the box starts above the edge and nothing is drawn.
    ovp.OvpImageInRect(page.canvas, picture, 100, -20, 100, 100); // above the top
    const canvas::Page& drawn = page.finish();
    EXPECT_TRUE(drawn.items.empty());
    ASSERT_EQ(faults.seen.size(), 4u);
    EXPECT_THAT(faults.seen[0], HasSubstr("picture of \"School Logo\" cannot be read"));
    EXPECT_THAT(faults.seen[1], HasSubstr("picture of \"School Logo\" cannot be read"));
    EXPECT_EQ(faults.seen[2], "The overprint field \"Crest\" lies outside the page; nothing is printed for it.");
    EXPECT_FALSE(inkBox(page.pdf(), {255, 0, 0}));

    // Without a listener the fault stops the drawing with its message.
    TOverprintPrint strict;
    strict.OverprintSheet = &sheet;
    PdfPage other(root / "strict.pdf");
    EXPECT_THROW(strict.OvpImageInRect(other.canvas, damaged, 100, 100, 100, 100), EOvpErr);
}

// OverpText takes left, top, width and height, so the box of "Right" ends at 100 + 300 = 400
// hundredths.
TEST(OverprintBoxes, TextBoxWrapsJustifiesAndTurns)
{
    TempRoot root;
    TOverprintSheet sheet = hundredthsSheet();
    TOverprintPrint ovp;
    ovp.OverprintSheet = &sheet;
    canvas::Font font{"Arial", 12};
    PdfPage page(root / "text.pdf");
    // One inch wide, two lines deep at most: the third word wraps, the
    // fourth line would not fit.
    ovp.OverpText(page.canvas, "Alpha Beta Gamma\nDelta\nOmega", 100, 100, 100, 45, kJustStart, 0, font);
    ovp.OverpText(page.canvas, "Right", 100, 300, 300, 50, kJustEnd, 0, font);
    ovp.OverpText(page.canvas, "Middle", 100, 400, 300, 50, kJustCentre, 0, font);
    // For turned text the box keeps its upright sides: 6.0 to 6.5 inches across, and down to (500
    // + 200) / 100 = 7.0, where the run starts.
    ovp.OverpText(page.canvas, "Turned", 600, 500, 50, 200, kJustStart, kRot90, font);
    EXPECT_EQ(page.canvas.font().rotation, 90); // the text box leaves the canvas turned
    const canvas::Page& drawn = page.finish();

    const auto words = pdfWords(page.pdf());
    const auto alpha = findWord(words, "Alpha");
    const auto beta = findWord(words, "Beta");
    const auto gamma = findWord(words, "Gamma");
    ASSERT_TRUE(alpha && beta && gamma);
    EXPECT_NEAR(alpha->left, 1.0, 0.02);
    EXPECT_NEAR(alpha->top, beta->top, 0.01);
    EXPECT_LE(beta->right, 2.0);
    EXPECT_NEAR(gamma->left, 1.0, 0.02);
    // The small allowance lets the word boxes of neighbouring lines touch or overlap slightly.
    EXPECT_GT(gamma->top, alpha->bottom - 0.02); // the next line
    EXPECT_LE(gamma->bottom, 1.45 + 0.01);
    // Wrapping "Gamma" uses up the second line, and a third would pass the depth of 45 hundredths,
    // so it is left out whole.
    EXPECT_FALSE(findWord(words, "Delta")); // no room left for a third line
    const auto right = findWord(words, "Right");
    ASSERT_TRUE(right);
    EXPECT_NEAR(right->right, 4.0, 0.03);
    const auto middle = findWord(words, "Middle");
    ASSERT_TRUE(middle);
    EXPECT_NEAR((middle->left + middle->right) / 2, 2.5, 0.03);

    // Turned a quarter: it starts at the box's bottom-left and runs upwards.
    const canvas::TextRun* turned = nullptr;
    // The turned text is checked on the recorded run, whose x and y give the point where it
    // starts, rather than on words read from the PDF.
    for (const auto& item : drawn.items)
        if (const auto* run = std::get_if<canvas::TextRun>(&item); run && run->text == "Turned")
            turned = run;
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(drawn.fontOf(*turned).font.rotation, 90);
    EXPECT_NEAR(turned->y, 7.0, 1e-9);
    EXPECT_GT(turned->x, 6.0);
    EXPECT_LT(turned->x, 6.5);
}

// On tracks, the across position and the width are both counted in tracks. With the clock track on
// the right, higher tracks lie further left, so the box runs from 7.0 back to 6.0 inches and the
// text starts at its left edge.
TEST(OverprintBoxes, TextBoxOnTracksExtendsLeftOfItsTrack)
{
    TOverprintSheet sheet;
    sheet.UseTracks = true;
    sheet.CTrackRight = true;
    sheet.PrimaryTrack = 10;
    sheet.PrimaryLeft = 700;
    sheet.TracksPI = 5;
    TOverprintPrint ovp;
    ovp.OverprintSheet = &sheet;
    TempRoot root;
    PdfPage page(root / "tracks.pdf");
    // Track 10 lies at 7 inches; five tracks more is one inch to the left.
    ovp.OverpText(page.canvas, "Left", 10, 100, 5, 50, kJustStart, 0, canvas::Font{"Arial", 12});
    page.finish();
    const auto word = findWord(pdfWords(page.pdf()), "Left");
    ASSERT_TRUE(word);
    EXPECT_NEAR(word->left, 6.0, 0.02);
}

// Memos take left, right, top and bottom, unlike OverpText with its width and height: 100, 250,
// 100, 160 is a box 1.5 inches wide and 0.6 deep.
TEST(OverprintBoxes, MemosPrintTheLinesThatFit)
{
    TempRoot root;
    TOverprintSheet sheet = hundredthsSheet();
    TOverprintPrint ovp;
    ovp.OverprintSheet = &sheet;
    PdfPage page(root / "memo.pdf");
    // OverpMemo is given no font and uses the canvas's own. OverpFontMemo brings one along and
    // must restore this one afterwards.
    page.canvas.setFont(canvas::Font{"Arial", 12});
    const TOvpMemo memo{"Candidates must write clearly\nSecond\nThird\nFourth", canvas::Justify::Left};
    // Without print-all a long line is cut at the box edge.
    ovp.OverpMemo(page.canvas, memo, false, 100, 250, 100, 160);
    // With print-all it wraps. The box holds three lines either way.
    ovp.OverpFontMemo(page.canvas, memo, true, 400, 550, 100, 160, canvas::Font{"Arial", 12});
    const TOvpMemo right{"Signed\nby hand", canvas::Justify::Right};
    ovp.OverpMemo(page.canvas, right, true, 100, 300, 300, 400);
    page.finish();
    EXPECT_EQ(page.canvas.font(), (canvas::Font{"Arial", 12})); // the font is put back

    const auto words = pdfWords(page.pdf());
    std::vector<std::string> leftColumn, rightColumn;
    for (const auto& w : words) {
        // Skips the "Signed by hand" memo, which starts 3 inches down and is checked separately.
        if (w.top > 2.5)
            continue;
        (w.left < 3.0 ? leftColumn : rightColumn).push_back(w.text);
        EXPECT_LE(w.right, w.left < 3.0 ? 2.5 + 0.01 : 5.5 + 0.01) << w.text;
        EXPECT_LE(w.bottom, 1.6 + 0.01) << w.text;
    }
    ASSERT_GE(leftColumn.size(), 3u);
    // The first and last entries stand for the first and last printed lines, so the check relies
    // on the words coming in the order they appear on the page.
    EXPECT_EQ(leftColumn.front(), "Candidates");
    EXPECT_THAT(leftColumn, Not(Contains("clearly"))); // cut at the box edge
    EXPECT_EQ(leftColumn.back(), "Third");               // no room for "Fourth"
    // Wrapped, the first line takes two of the three lines, so "Second" is the last to fit and
    // "Third" is lost as well.
    EXPECT_THAT(rightColumn, ElementsAre("Candidates", "must", "write", "clearly", "Second"));
    const auto signedWord = findWord(words, "Signed");
    const auto hand = findWord(words, "hand");
    ASSERT_TRUE(signedWord && hand);
    // Each line is set against the right edge by itself, so both lines end at 3.0 inches although
    // their lengths differ.
    EXPECT_NEAR(signedWord->right, 3.0, 0.03);
    EXPECT_NEAR(hand->right, 3.0, 0.03);
}

// The same styles arrive in two ways: as RTF markup, and as paragraphs of runs with style flags,
// the first of which is bold.
TEST(OverprintBoxes, FormattedMemosKeepBoldAndItalic)
{
    TempRoot root;
    TOverprintSheet sheet = hundredthsSheet();
    TOverprintPrint ovp;
    ovp.OverprintSheet = &sheet;
    PdfPage page(root / "rtf.pdf");
    page.canvas.setFont(canvas::Font{"Arial", 12});
    ovp.OverpRtfMemo(page.canvas, TOvpMemo{R"({\rtf1\ansi {\b Bold} plain\par {\i second}})", {}}, 100, 400, 100,
                     300);
    // Uses the same box as the next call. Were the blanks drawn, they would be recorded as a run
    // of their own, which the last check rules out.
    ovp.OverpRte(page.canvas, {{{"   ", false, false, false}}}, 100, 400, 400, 600); // blank: nothing
    ovp.OverpRte(page.canvas, {{{"Editor ", true, false, false}, {"text", false, false, false}}}, 100, 400, 400,
                 600);
    const canvas::Page& drawn = page.finish();

    const auto words = pdfWords(page.pdf());
    const auto bold = findWord(words, "Bold");
    const auto plain = findWord(words, "plain");
    const auto second = findWord(words, "second");
    const auto editor = findWord(words, "Editor");
    ASSERT_TRUE(bold && plain && second && editor);
    EXPECT_NEAR(bold->left, 1.0, 0.02);
    EXPECT_NEAR(plain->top, bold->top, 0.01);
    EXPECT_GT(second->top, bold->bottom - 0.02); // the paragraph starts a new line
    EXPECT_NEAR(editor->left, 1.0, 0.02);
    EXPECT_NEAR(editor->top, 4.0, 0.05);
    // Keyed by the text of the run, which works because no word occurs twice on this page.
    std::map<std::string, canvas::Font> fonts;
    for (const auto& item : drawn.items)
        if (const auto* run = std::get_if<canvas::TextRun>(&item))
            fonts[run->text] = drawn.fontOf(*run).font;
    EXPECT_TRUE(fonts["Bold"].bold);
    EXPECT_FALSE(fonts["plain"].bold);
    EXPECT_TRUE(fonts["second"].italic);
    EXPECT_TRUE(fonts["Editor"].bold);
    // Uses count because operator[] would itself insert the missing entry.
    EXPECT_EQ(fonts.count("   "), 0u);
}

TEST(OverprintBoxes, MemoOutsideThePageNamesItsField)
{
    TempRoot root;
    TOverprintSheet sheet = hundredthsSheet();
    TOverprintPrint ovp;
    ovp.OverprintSheet = &sheet;
    Faults faults;
    faults.attach(ovp);
    // Must be set before drawing, because the fault text takes the name from here.
    ovp.FieldName = "Instructions";
    PdfPage page(root / "outside.pdf");
    // The box starts on the page at 11.0 inches and ends at 12.5, past its foot. Nothing is drawn,
    // not even a first line that would have fitted.
    ovp.OverpMemo(page.canvas, TOvpMemo{"Text", {}}, false, 100, 300, 1100, 1250); // below A4's 11.69 inches
    // Across, 780 + 100 = 880 hundredths passes the A4 width of 827.
    ovp.OverpText(page.canvas, "Text", 780, 100, 100, 50, kJustStart, 0, canvas::Font{});
    EXPECT_TRUE(page.finish().items.empty());
    EXPECT_THAT(faults.seen, ElementsAre(HasSubstr("\"Instructions\" lies outside the page"),
                                         HasSubstr("\"Instructions\" lies outside the page")));
}

} // namespace
} // namespace km
