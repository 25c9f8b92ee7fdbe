/*
 * Checks the arithmetic that links an overprint's offsets and scales to pixel positions in the
 * alignment pictures, in both directions: settings to shifts, and clicks back to settings. Offsets
 * are whole hundredths of an inch and scales are thousandths, with 1000 meaning unscaled. The
 * remaining tests cover the percent display, the last aligned printer, the check that the geometry
 * is usable, and the printed test page.
 */
#include "capture/overprint/OvpAlign.h"

#include "platform/canvas/ReportCanvas.h"
#include "support/ScriptedMessages.h"

#include <gtest/gtest.h>

namespace km {
namespace {

using test::ScriptedMessages;

// The mark width sets the scale of the pictures: 16 hundredths are shown 50 pixels wide.
TOverprintSheet markSheet()
{
    TOverprintSheet sheet; // A4: 827 x 1169 hundredths
    sheet.OMRMarkWidth = 16;
    return sheet;
}

TEST(OverprintAlignment, PicturesShareOneScale)
{
    const TOverprintSheet sheet = markSheet();
    const OvpAlignVisuals visuals(sheet);
    // Hundredths per pixel, 16 / 50. Dividing hundredths by it gives pixels, and multiplying
    // pixels by it gives hundredths.
    EXPECT_DOUBLE_EQ(visuals.scale(), 0.32);
    // Centred in a 300 x 200 box.
    EXPECT_EQ(visuals.markRect(300, 200), (PixelRect{125, 87, 50, 25}));
    // Centred like the mark: (300 - 60) / 2 = 120 and (200 - 6) / 2 = 97.
    EXPECT_EQ(visuals.referenceRect(300, 200), (PixelRect{120, 97, 60, 6}));

    TOverprintPrint ovp;
    // The cast only satisfies the pointer's type. The sheet is a const object, so nothing called
    // with this ovp may write through the pointer.
    ovp.OverprintSheet = const_cast<TOverprintSheet*>(&sheet);
    EXPECT_EQ(visuals.offsetShift(ovp), (PixelShift{0, 0}));
    EXPECT_EQ(visuals.scaleShift(ovp), (PixelShift{0, 0}));
    ovp.LeftOffset = 3;
    ovp.TopOffset = -2;
    // The signs are reversed: a positive LeftOffset shifts the picture left, and a negative
    // TopOffset shifts it down.
    EXPECT_EQ(visuals.offsetShift(ovp), (PixelShift{-9, 6})); // 9.375 and 6.25 rounded
    ovp.AcrossScale = 1010;
    // (1 - 1.01) x 827 - 3 = -11.27 hundredths: 35 pixels to the left.
    EXPECT_EQ(visuals.scaleShift(ovp).x, -35);
}

// Each click is checked both by the stored value and by the shift computed back from it.
TEST(OverprintAlignment, ClicksSetOffsetsAndScales)
{
    const TOverprintSheet sheet = markSheet();
    const OvpAlignVisuals visuals(sheet);
    TOverprintPrint ovp;
    const PixelRect mark = visuals.markRect(300, 200);
    // 10 pixels left of and 5 above the unmoved mark.
    visuals.clickOffset(ovp, mark, mark.left - 10, mark.top - 5);
    // 10 pixels x 0.32 = 3.2, stored as 3, and 5 x 0.32 = 1.6, stored as 2. Whole hundredths are
    // why the repainted mark stands at -9 and -6 rather than -10 and -5.
    EXPECT_EQ(ovp.LeftOffset, 3);
    EXPECT_EQ(ovp.TopOffset, 2);
    // The mark is then painted where the operator clicked.
    EXPECT_EQ(visuals.offsetShift(ovp), (PixelShift{-9, -6}));

    // A click in the scale picture, with the offsets taken into account: the
    // painted mark follows it.
    ASSERT_TRUE(visuals.clickScale(ovp, mark, mark.left - 20, mark.top + 30));
    EXPECT_EQ(ovp.AcrossScale, 1004); // (6.4 + 827 - 3) x 1000 / 827
    EXPECT_EQ(ovp.DownScale, 990);    // (-9.6 + 1169 - 2) x 1000 / 1169
    // One thousandth of the width is 0.827 hundredths, about 2.6 pixels, so the painted mark can
    // only come near the click.
    EXPECT_NEAR(visuals.scaleShift(ovp).x, -20, 1);
    EXPECT_NEAR(visuals.scaleShift(ovp).y, 30, 1);
}

// On a sheet 20 hundredths wide, a click 100 pixels to the right asks for -32 + 20 = -12
// hundredths, a negative scale.
TEST(OverprintAlignment, RefusesAClickThatWouldFoldThePageAway)
{
    TOverprintSheet sheet = markSheet();
    sheet.PaperSize = TPaperSize::psCustom;
    sheet.SheetWidth = 20;
    sheet.SheetLength = 20;
    const OvpAlignVisuals visuals(sheet);
    TOverprintPrint ovp;
    const PixelRect mark = visuals.markRect(300, 200);
    EXPECT_FALSE(visuals.clickScale(ovp, mark, mark.left + 100, mark.top));
    EXPECT_EQ(ovp.AcrossScale, 1000);
    // A refusal leaves both scales alone, not just the one that was out of range.
    EXPECT_EQ(ovp.DownScale, 1000);
    EXPECT_FALSE(ScaleUsable(0));
    EXPECT_FALSE(ScaleUsable(-5));
}

TEST(OverprintAlignment, ScalesShowAsPercent)
{
    EXPECT_EQ(ScaleFromPercent(100.5), 1005);
    // 99.94 percent is 999.4 thousandths, which rounds to 999.
    EXPECT_EQ(ScaleFromPercent(99.94), 999);
    EXPECT_DOUBLE_EQ(ScalePercent(1005), 100.5);
}

TEST(OverprintAlignment, LastAlignedPrinterMustStillBeInstalled)
{
    EXPECT_EQ(LastAlignedPrinterText("Office", {"Lab", "Office"}), "Office");
    EXPECT_EQ(LastAlignedPrinterText("Gone", {"Lab"}), "No printer has yet been aligned");
    EXPECT_EQ(LastAlignedPrinterText("", {"Lab"}), "No printer has yet been aligned");
}

TEST(OverprintAlignment, OpensOnlyForUsableGeometry)
{
    TOverprintPrint ovp;
    ScriptedMessages messages;
    // Having no sheet at all throws, while bad values in a sheet are reported as a message and
    // return false.
    EXPECT_THROW(CanAlignOverprinting(ovp, messages), EOvpErr);

    TOverprintSheet sheet = markSheet();
    sheet.PaperSize = TPaperSize::psCustom;
    sheet.SheetWidth = 0;
    sheet.UseTracks = false;
    sheet.PrimaryTop = sheet.PrimaryLeft = 10;
    sheet.SecondaryPos = 50;
    sheet.TertiaryAcross = sheet.TertiaryDown = 60;
    ovp.OverprintSheet = &sheet;
    messages.expect(MessageType::Error, "Invalid overprint settings\n\nSheet width is zero");
    EXPECT_FALSE(CanAlignOverprinting(ovp, messages));
    // Choosing a named size replaces the zero width, so the same sheet now passes without a
    // message.
    sheet.SetPaperSize(TPaperSize::psA5);
    EXPECT_TRUE(CanAlignOverprinting(ovp, messages));
    EXPECT_EQ(AlignmentPaper(sheet), TPaperSize::psA5);
    sheet.SetPaperSize(TPaperSize::psCustom);
    // A custom size has no named paper to align on, so A4 is used.
    EXPECT_EQ(AlignmentPaper(sheet), TPaperSize::psA4);
}

TEST(OverprintAlignment, TestPageDrawsTextAndMarksUnlessReplaced)
{
    TOverprintSheet sheet = markSheet();
    sheet.UseTracks = false;
    sheet.MarkStyle = TMarkStyle::msLozenge;
    sheet.PrimaryLeft = 100;
    sheet.PrimaryTop = 100;
    sheet.SecondaryPos = 700;
    sheet.TertiaryAcross = 700;
    sheet.TertiaryDown = 1000;
    sheet.TextAcross = 200;
    sheet.TextDown = 300;
    TOverprintPrint ovp;
    ovp.OverprintSheet = &sheet;
    canvas::FixedAdvanceMetrics metrics;
    canvas::NullCanvasStatus status;
    canvas::RecordingSink sink;
    canvas::ReportCanvas standard(metrics, sink, status);
    standard.start();
    DrawAlignmentTestPage(standard, ovp);
    standard.finish();
    int shapes = 0, texts = 0;
    for (const auto& item : sink.pages.at(0).items) {
        shapes += std::holds_alternative<canvas::ShapeItem>(item);
        texts += std::holds_alternative<canvas::TextRun>(item);
    }
    // The three shapes correspond to the primary, secondary and tertiary positions set above.
    EXPECT_EQ(shapes, 3);
    EXPECT_EQ(texts, 1);

    int painted = 0;
    // The handler draws nothing, so an empty page proves that it replaces the standard drawing
    // instead of adding to it.
    ovp.OnAlignOvp = [&](canvas::ReportCanvas&) { ++painted; };
    canvas::RecordingSink other;
    canvas::ReportCanvas replaced(metrics, other, status);
    replaced.start();
    DrawAlignmentTestPage(replaced, ovp);
    replaced.finish();
    EXPECT_EQ(painted, 1);
    EXPECT_TRUE(other.pages.at(0).items.empty());
}

} // namespace
} // namespace km
