/*
 * Converts between the alignment pictures, in pixels, and the offsets and scales of the overprint
 * component, in sheet units. The shift methods turn stored settings into picture movement, and the
 * click methods reverse that, turning a clicked point into new settings. Both directions divide or
 * multiply by the same scale, taken from the sheet's mark width, so CanAlignOverprinting should
 * pass before any of them is used. The free functions handle percentages, paper, the test page and
 * the printer text.
 */
#include "capture/overprint/OvpAlign.h"

#include "foundation/text/Numbers.h"
#include "platform/canvas/ReportCanvas.h"

#include <algorithm>

namespace km {

namespace {

int rounded(double value) { return int(roundHalfEven(value)); }

} // namespace

// Sheet units per pixel, chosen so that a mark is 50 pixels wide: a width of 150 gives 3.
double OvpAlignVisuals::scale() const { return m_sheet.OMRMarkWidth / 50.0; }

// Height is the mark width over `divisor`, and the result is centred in the box. With a mark width
// of 150, markRect gives 50 by 25 pixels and referenceRect 60 by 8.
PixelRect OvpAlignVisuals::rectOf(int divisor, double factor, int boxWidth, int boxHeight) const
{
    const double s = scale();
    const int width = rounded(m_sheet.OMRMarkWidth * factor / s);
    const int height = rounded((m_sheet.OMRMarkWidth / divisor) / s);
    return {(boxWidth - width) / 2, (boxHeight - height) / 2, width, height};
}

PixelRect OvpAlignVisuals::markRect(int boxWidth, int boxHeight) const { return rectOf(2, 1.0, boxWidth, boxHeight); }

PixelRect OvpAlignVisuals::referenceRect(int boxWidth, int boxHeight) const
{
    return rectOf(6, 1.2, boxWidth, boxHeight);
}

PixelShift OvpAlignVisuals::offsetShift(const TOverprintPrint& ovp) const
{
    const double s = scale();
    // The sign is turned: at 3 units per pixel a LeftOffset of 6 moves the picture by -2, and
    // clickOffset gets 6 back from a click 2 pixels left of the unmoved mark.
    return {-rounded(ovp.LeftOffset / s), -rounded(ovp.TopOffset / s)};
}

// Scales are in thousandths, so at 1000 the first term vanishes and the shift equals offsetShift.
PixelShift OvpAlignVisuals::scaleShift(const TOverprintPrint& ovp) const
{
    const double s = scale();
    return {rounded(((1 - ovp.AcrossScale / 1000.0) * m_sheet.SheetWidth - ovp.LeftOffset) / s),
            rounded(((1 - ovp.DownScale / 1000.0) * m_sheet.SheetLength - ovp.TopOffset) / s)};
}

void OvpAlignVisuals::clickOffset(TOverprintPrint& ovp, const PixelRect& unmovedMark, int x, int y) const
{
    const double s = scale();
    ovp.LeftOffset = rounded(s * (unmovedMark.left - x));
    ovp.TopOffset = rounded(s * (unmovedMark.top - y));
}

bool OvpAlignVisuals::clickScale(TOverprintPrint& ovp, const PixelRect& unmovedMark, int x, int y) const
{
    if (m_sheet.SheetWidth <= 0 || m_sheet.SheetLength <= 0)
        return false;
    // Solves scaleShift for the scale. At 3 units per pixel, width 2000 and no offset, a click 2
    // pixels left gives (6 + 2000) * 1000 / 2000 = 1003.
    const double s = scale();
    const int across = rounded((s * (unmovedMark.left - x) + m_sheet.SheetWidth - ovp.LeftOffset) * 1000.0
                               / m_sheet.SheetWidth);
    const int down = rounded((s * (unmovedMark.top - y) + m_sheet.SheetLength - ovp.TopOffset) * 1000.0
                             / m_sheet.SheetLength);
    // Both are tested before either is stored, so a refused click changes nothing.
    if (!ScaleUsable(across) || !ScaleUsable(down))
        return false;
    ovp.AcrossScale = across;
    ovp.DownScale = down;
    return true;
}

double ScalePercent(std::int32_t scale) noexcept { return scale / 10.0; }

// Inverse of ScalePercent: 100.3 percent is stored as 1003.
std::int32_t ScaleFromPercent(double percent) noexcept { return std::int32_t(roundHalfEven(percent * 10)); }

// Every size other than A5 is aligned on A4.
TPaperSize AlignmentPaper(const TOverprintSheet& sheet) noexcept
{
    return sheet.PaperSize == TPaperSize::psA5 ? TPaperSize::psA5 : TPaperSize::psA4;
}

void DrawAlignmentTestPage(canvas::ReportCanvas& canvas, const TOverprintPrint& ovp)
{
    // A handler replaces the standard text and three marks entirely.
    if (ovp.OnAlignOvp) {
        ovp.OnAlignOvp(canvas);
        return;
    }
    ovp.OverpAlignText(canvas);
    for (int which = 1; which <= 3; ++which)
        ovp.OverpAlignMark(canvas, which);
}

bool CanAlignOverprinting(const TOverprintPrint& ovp, MessageService& messages)
{
    if (ovp.OverprintSheet == nullptr)
        throw EOvpErr("Unsuccesful attempt to align overprinting");
    // The pictures divide by the sheet's size and mark width: a geometry
    // that failed its checks cannot be aligned.
    return ovp.OverprintSheet->Validate(messages);
}

std::string LastAlignedPrinterText(const std::string& printer, const std::vector<std::string>& installed)
{
    // A printer that was aligned but is no longer installed counts as none.
    if (!printer.empty() && std::find(installed.begin(), installed.end(), printer) != installed.end())
        return printer;
    return "No printer has yet been aligned";
}

} // namespace km
