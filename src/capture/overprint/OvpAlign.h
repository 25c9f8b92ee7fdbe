// What the printer alignment dialog works out: the pictures in which the
// operator shows where the test marks came out (one scale for both, the
// reference line and the mark as painted, the mark moved by the alignment),
// the alignment a click there gives, the values its numeric fields stand
// for, and the test page it prints.
#pragma once

#include "capture/overprint/OvpPrint.h"
#include "capture/overprint/OvpSheet.h"

#include <string>
#include <vector>

namespace km {

class MessageService;
namespace canvas {
class ReportCanvas;
}

struct PixelRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};

struct PixelShift {
    int x = 0;
    int y = 0;
    bool operator==(const PixelShift&) const = default;
};

// The two pictures of the alignment dialog. Both draw on one scale: the
// mark's width in hundredths over 50 pixels.
class OvpAlignVisuals {
public:
    explicit OvpAlignVisuals(const TOverprintSheet& sheet) : m_sheet(sheet) {}

    // Hundredths of an inch per pixel.
    double scale() const;
    // The mark where it lies without any correction, centred in a box of
    // that size.
    PixelRect markRect(int boxWidth, int boxHeight) const;
    // The grey reference line the operator compares the printed mark with.
    PixelRect referenceRect(int boxWidth, int boxHeight) const;
    // How far the painted mark moves from the unmoved one: by the offsets in
    // the offset picture, by what the scales do at the far corner in the
    // scale picture.
    PixelShift offsetShift(const TOverprintPrint& ovp) const;
    PixelShift scaleShift(const TOverprintPrint& ovp) const;

    // A click (x, y) in the offset picture sets the offsets so that the mark
    // is painted where the operator clicked.
    void clickOffset(TOverprintPrint& ovp, const PixelRect& unmovedMark, int x, int y) const;
    // A click in the scale picture sets the scales. One that would give a
    // scale of 0 or less changes nothing and gives false.
    bool clickScale(TOverprintPrint& ovp, const PixelRect& unmovedMark, int x, int y) const;

private:
    PixelRect rectOf(int divisor, double factor, int boxWidth, int boxHeight) const;
    const TOverprintSheet& m_sheet;
};

// A scale as its numeric field shows it (percent, one decimal) and back.
double ScalePercent(std::int32_t scale) noexcept;
std::int32_t ScaleFromPercent(double percent) noexcept;
// A scale shrinks or stretches the page; 0 or less would fold it away.
inline constexpr bool ScaleUsable(std::int32_t scale) noexcept { return scale > 0; }

// The alignment test page's paper: A5 for an A5 sheet, A4 otherwise.
TPaperSize AlignmentPaper(const TOverprintSheet& sheet) noexcept;

inline constexpr std::string_view kAlignTestTitle = "Printer Alignment Test";

// The test page: the component's own painter when it has one, else the
// sheet's alignment text and its three alignment marks.
void DrawAlignmentTestPage(canvas::ReportCanvas& canvas, const TOverprintPrint& ovp);

// Whether the alignment dialog may open for the component: EOvpErr
// "Unsuccesful attempt to align overprinting" without a sheet; false, after
// showing the validation lines, when the sheet's geometry cannot be used.
bool CanAlignOverprinting(const TOverprintPrint& ovp, MessageService& messages);

// The label of the last aligned printer: its name when it is still installed,
// "No printer has yet been aligned" otherwise.
std::string LastAlignedPrinterText(const std::string& printer, const std::vector<std::string>& installed);

} // namespace km
