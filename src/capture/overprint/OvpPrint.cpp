/*
 * Places overprint items on the page in two steps and draws them through the report canvas. A
 * sheet position (track, line or hundredths) first becomes hundredths in AcrossTo100ths or
 * DownTo100ths, then PageX or PageY applies the alignment and gives inches. DrawLine,
 * DrawRectangle and printAt take hundredths, while the Overp methods convert for them, so a
 * position must go through the first step just once. The grid methods split a number or text into
 * digits or characters and mark or print each at its own step. The geometry comes from
 * OverprintSheet, which must be set before a position is converted; the alignment sits in the
 * offset and scale fields that LoadAlignment fills and SaveAlignment stores.
 */
#include "capture/overprint/OvpPrint.h"

#include "foundation/services/MessageService.h"
#include "platform/canvas/ReportCanvas.h"
#include "platform/ini/IniFile.h"

#include <cmath>
#include <cstdlib>

namespace km {

using canvas::ReportCanvas;

// The shade must lie in 0 to 100: 0 gives white (255 in each channel), 100 black, and 15 gives 85
// * 255 / 100 = 216 by integer division. The same value goes into all three channels, so their
// order does not matter.
canvas::Color shadeColor(int shade) noexcept
{
    const auto channel = canvas::Color((100 - shade) * 255 / 100) & 0xFF;
    return channel | (channel << 8) | (channel << 16);
}

// The rotation is not taken from the stored font and keeps the canvas font's default;
// OverpRotFontString sets it on its own copy.
canvas::Font ovpCanvasFont(const TOvpFont& font)
{
    canvas::Font result;
    result.name = font.Name;
    result.size = font.Size;
    // A system colour (the high byte set) has no fixed value on paper: black.
    result.color = (std::uint32_t(font.Color) & 0xFF000000u) != 0 ? canvas::kBlack : canvas::Color(font.Color);
    result.bold = font.Bold;
    result.italic = font.Italic;
    result.underline = font.Underline;
    result.strikeOut = font.StrikeOut;
    return result;
}

namespace {

// A pen width as the canvas takes it: positive device pixels (at 300 dots
// per inch), negative a fine width per unit, never thinner than one pixel.
double penInches(int width)
{
    constexpr double kPixel = 1.0 / 300.0;
    constexpr double kFine = 0.0035;
    if (width > 0)
        return width * kPixel;
    return std::max(kPixel, -width * kFine);
}

// Any code other than start and end is centred, kJustBlock included; PrintTextJust therefore
// handles the block case before it calls this.
canvas::Justify justifyOf(int code)
{
    switch (code) {
    case kJustStart:
        return canvas::Justify::Left;
    case kJustEnd:
        return canvas::Justify::Right;
    default:
        return canvas::Justify::Center;
    }
}

// Puts the canvas's pen, brush and font back when an operation ends, also
// when it fails.
class CanvasStateGuard {
public:
    explicit CanvasStateGuard(ReportCanvas& c) : m_canvas(c), m_pen(c.pen()), m_brush(c.brush()), m_font(c.font()) {}
    ~CanvasStateGuard()
    {
        m_canvas.setPen(m_pen);
        m_canvas.setBrush(m_brush);
        // The font is set again only when it differs, so an operation that changed just the pen or
        // brush causes no setFont call.
        if (!(m_canvas.font() == m_font))
            m_canvas.setFont(m_font);
    }
    // A copy would put the same state back a second time, possibly over later changes.
    CanvasStateGuard(const CanvasStateGuard&) = delete;
    CanvasStateGuard& operator=(const CanvasStateGuard&) = delete;

private:
    ReportCanvas& m_canvas;
    canvas::Pen m_pen;
    canvas::Brush m_brush;
    canvas::Font m_font;
};

// A direction that is neither down nor across leaves the position as it is, so a repeating
// operation then draws all its items on one spot.
void move(int direction, double step, double& x, double& y)
{
    if (direction == kDirDown)
        y += step;
    else if (direction == kDirAcross)
        x += step;
}

// Place of a character in an alphabet, from 1; 0 when absent.
int placeIn(std::string_view alphabet, char ch)
{
    const auto at = alphabet.find(ch);
    return at == std::string_view::npos ? 0 : int(at) + 1;
}

} // namespace

// Every access to the geometry here goes through this check, so a component without a sheet raises
// EOvpErr instead of following a null pointer.
const TOverprintSheet& TOverprintPrint::sheet() const
{
    if (OverprintSheet == nullptr)
        throw EOvpErr("No overprint sheet geometry to draw with");
    return *OverprintSheet;
}

// Tracks are counted from the primary track, whose place in hundredths is PrimaryLeft. With
// PrimaryTrack 10, TracksPI 5 and PrimaryLeft 100, track 5 is 5 * 100 / 5 = 100 hundredths away:
// at 200 when CTrackRight is set, at 0 otherwise.
double TOverprintPrint::TracksTo100ths(double track) const
{
    const TOverprintSheet& s = sheet();
    if (s.TracksPI == 0)
        throw EOvpErr("Tracks per inch is zero: track positions cannot be placed");
    const double d = (s.PrimaryTrack - track) * 100.0 / s.TracksPI;
    return s.CTrackRight ? s.PrimaryLeft + d : s.PrimaryLeft - d;
}

double TOverprintPrint::LPitchTo100ths(double line) const
{
    const TOverprintSheet& s = sheet();
    if (s.LPitchPI == 0)
        throw EOvpErr("Line pitch per inch is zero: line positions cannot be placed");
    return (line - s.PrimaryLine) * 100.0 / s.LPitchPI + s.PrimaryTop;
}

// Without UseTracks the value already is in hundredths and passes unchanged, so the same call
// serves both kinds of sheet.
double TOverprintPrint::AcrossTo100ths(double across) const
{
    return sheet().UseTracks ? TracksTo100ths(across) : across;
}

double TOverprintPrint::DownTo100ths(double down) const
{
    return sheet().UseLPitch ? LPitchTo100ths(down) : down;
}

// The offset is added before the scale is applied, so it is scaled too. Scales are in thousandths:
// LeftOffset 10, x100 190 and AcrossScale 1010 give 200 / 100 * 1.01 = 2.02 inches. The width and
// height versions leave the offset out, because an extent does not move with the page.
double TOverprintPrint::PageX(double x100) const { return (LeftOffset + x100) / 100.0 * AcrossScale / 1000.0; }
double TOverprintPrint::PageY(double y100) const { return (TopOffset + y100) / 100.0 * DownScale / 1000.0; }
double TOverprintPrint::ScaleWidth(double w100) const { return w100 / 100.0 * AcrossScale / 1000.0; }
double TOverprintPrint::ScaleHeight(double h100) const { return h100 / 100.0 * DownScale / 1000.0; }

// Prints at the canvas's current position, so gotoXY has to come first, as in printAt and
// OverpJustString.
void TOverprintPrint::PrintTextJust(ReportCanvas& c, std::string_view text, int justify) const
{
    // A block of no width is centred; one with a width starts at the position.
    if (justify == kJustBlock) {
        c.printAligned(c.x(), text, PrintBlockWidth > 0 ? canvas::Justify::Left : canvas::Justify::Center);
        return;
    }
    c.printAligned(c.x(), text, justifyOf(justify));
}

// The end points are in hundredths, not sheet units; OverpLine and OverpDottedLine convert before
// they call this.
void TOverprintPrint::DrawLine(ReportCanvas& c, int penWidth, double x1, double y1, double x2, double y2) const
{
    CanvasStateGuard guard(c);
    c.setPen({canvas::kBlack, penInches(penWidth), canvas::PenStyle::Solid});
    c.line(PageX(x1), PageY(y1), PageX(x2), PageY(y2));
}

void TOverprintPrint::DrawRectangle(ReportCanvas& c, canvas::PenStyle penStyle, int shade, int penWidth,
                                    double left, double top, double width, double height) const
{
    CanvasStateGuard guard(c);
    c.setPen({canvas::kBlack, penInches(penWidth), penStyle});
    c.setBrush({shadeColor(shade), canvas::BrushStyle::Solid});
    // Only the top left corner goes through PageX and PageY. The far corner adds the scaled extent
    // to it, so the offset counts once.
    const double x = PageX(left);
    const double y = PageY(top);
    c.rectangle(x, y, x + ScaleWidth(width), y + ScaleHeight(height));
}

// The pen width -1 is the fine width of penInches, 0.0035 inch.
void TOverprintPrint::OverpLine(ReportCanvas& c, double x1, double y1, double x2, double y2) const
{
    DrawLine(c, -1, AcrossTo100ths(x1), DownTo100ths(y1), AcrossTo100ths(x2), DownTo100ths(y2));
}

// The dashes are laid out in hundredths after the ends are converted, so dash and gap are
// hundredths even on a sheet that uses tracks or line pitch.
void TOverprintPrint::OverpDottedLine(ReportCanvas& c, double x1, double y1, double x2, double y2, double dash,
                                      double gap, bool stopShort) const
{
    const double ax = AcrossTo100ths(x1);
    const double ay = DownTo100ths(y1);
    const double bx = AcrossTo100ths(x2);
    const double by = DownTo100ths(y2);
    const double length = std::hypot(bx - ax, by - ay);
    // A dash of no length (with no gap) would never move along the line.
    if (dash <= 0 || dash / 10 >= length || dash + gap <= 0)
        return;
    const double ux = (bx - ax) / length;
    const double uy = (by - ay) / length;
    for (double at = 0; at < length; at += dash + gap) {
        double end = at + dash;
        // This is the dash that reaches the end of the line. With length 100, dash 30 and gap 10
        // the dashes start at 0, 40 and 80; the third would end at 110, so it is cut to 100, or
        // left out with stopShort.
        if (length - at + 0.001 <= dash || end >= length) {
            if (stopShort)
                break;
            end = length;
        }
        DrawLine(c, -1, ax + ux * at, ay + uy * at, ax + ux * end, ay + uy * end);
    }
}

// Only the position is in sheet units; width and height are always hundredths.
void TOverprintPrint::OverpBox(ReportCanvas& c, double x, double y, double width, double height, int shade,
                               canvas::PenStyle penStyle, int penWidth) const
{
    DrawRectangle(c, penStyle, shade, penWidth, AcrossTo100ths(x), DownTo100ths(y), width, height);
}

// The position is the centre of the box. Half the mark's size is taken off after the conversion,
// because the mark is measured in hundredths while x and y may be a track and a line. Shade 15
// gives a light grey box, against the black one of OverpOMRMark.
void TOverprintPrint::OverpAcrossBox(ReportCanvas& c, double x, double y) const
{
    const TOverprintSheet& s = sheet();
    DrawRectangle(c, canvas::PenStyle::Solid, 15, -1, AcrossTo100ths(x) - s.OMRMarkWidth / 2.0,
                  DownTo100ths(y) - s.OMRMarkHeight / 2.0, s.OMRMarkWidth, s.OMRMarkHeight);
}

void TOverprintPrint::OverpOMRMark(ReportCanvas& c, double x, double y) const
{
    const TOverprintSheet& s = sheet();
    DrawRectangle(c, canvas::PenStyle::Solid, 100, -1, AcrossTo100ths(x) - s.OMRMarkWidth / 2.0,
                  DownTo100ths(y) - s.OMRMarkHeight / 2.0, s.OMRMarkWidth, s.OMRMarkHeight);
}

// Takes hundredths. PrintTextJust reads the across position back from the canvas, so the move must
// come first.
void TOverprintPrint::printAt(ReportCanvas& c, std::string_view text, double x100, double y100, int justify) const
{
    c.gotoXY(PageX(x100), PageY(y100));
    PrintTextJust(c, text, justify);
}

void TOverprintPrint::OverpString(ReportCanvas& c, std::string_view text, double x, double y, int justify) const
{
    printAt(c, text, AcrossTo100ths(x), DownTo100ths(y), justify);
}

void TOverprintPrint::OverpFontString(ReportCanvas& c, std::string_view text, double x, double y, int justify,
                                      const canvas::Font& font) const
{
    CanvasStateGuard guard(c);
    c.setFont(font);
    OverpString(c, text, x, y, justify);
}

void TOverprintPrint::OverpRotString(ReportCanvas& c, std::string_view text, double x, double y, int justify,
                                     double angle) const
{
    CanvasStateGuard guard(c);
    c.setFontRotation(angle);
    OverpString(c, text, x, y, justify);
}

// The rotation goes into a copy, so the caller's font stays unturned and the canvas gets font and
// angle in one call.
void TOverprintPrint::OverpRotFontString(ReportCanvas& c, std::string_view text, double x, double y, int justify,
                                         double angle, const canvas::Font& font) const
{
    CanvasStateGuard guard(c);
    canvas::Font rotated = font;
    rotated.rotation = angle;
    c.setFont(rotated);
    OverpString(c, text, x, y, justify);
}

// The text is shortened from its end until it fits between x1 and x2, whatever the justification,
// then anchored at x1, at x2 or midway between them.
void TOverprintPrint::OverpJustString(ReportCanvas& c, std::string_view text, double x1, double x2, double y,
                                      int justify) const
{
    const double left = PageX(AcrossTo100ths(x1));
    const double right = PageX(AcrossTo100ths(x2));
    // The absolute value is needed because track numbers may run against the page direction, which
    // puts x2 left of x1.
    const double room = std::abs(right - left);
    std::string_view fitted = text;
    while (!fitted.empty() && c.textWidth(fitted) > room)
        fitted.remove_suffix(1);
    const double at = justify == kJustStart ? left : justify == kJustEnd ? right : (left + right) / 2;
    c.gotoXY(at, PageY(DownTo100ths(y)));
    PrintTextJust(c, fitted, justify);
}

// The font must be set before the call, since OverpJustString measures the text with the canvas's
// current font.
void TOverprintPrint::OverpJustFontString(ReportCanvas& c, std::string_view text, double x1, double x2, double y,
                                          int justify, const canvas::Font& font) const
{
    CanvasStateGuard guard(c);
    c.setFont(font);
    OverpJustString(c, text, x1, x2, y, justify);
}

// Works in page inches, so the measured text width can be added to the converted start. The width
// depends on the canvas's current font, so OverpClipFontString sets its font first.
void TOverprintPrint::clipAt(ReportCanvas& c, std::string_view text, double x, double clipX, double y) const
{
    // Nothing is drawn right of the clip position: the text keeps the
    // characters that end before it.
    const double left = PageX(AcrossTo100ths(x));
    const double clip = PageX(AcrossTo100ths(clipX));
    std::string_view fitted = text;
    while (!fitted.empty() && left + c.textWidth(fitted) > clip)
        fitted.remove_suffix(1);
    if (fitted.empty())
        return;
    // printAligned is given only the across position; the height on the page comes from this move.
    c.gotoXY(left, PageY(DownTo100ths(y)));
    c.printAligned(left, fitted, canvas::Justify::Left);
}

void TOverprintPrint::OverpClipString(ReportCanvas& c, std::string_view text, double x, double clipX, double y) const
{
    clipAt(c, text, x, clipX, y);
}

void TOverprintPrint::OverpClipFontString(ReportCanvas& c, std::string_view text, double x, double clipX, double y,
                                          const canvas::Font& font) const
{
    CanvasStateGuard guard(c);
    c.setFont(font);
    clipAt(c, text, x, clipX, y);
}

// The text is placed at the bottom position of the rectangle and clipped at its right; the top has
// no influence.
void TOverprintPrint::OverpRectString(ReportCanvas& c, std::string_view text, int left, int /*top*/, int right,
                                      int bottom) const
{
    OverpClipString(c, text, left, right, bottom);
}

void TOverprintPrint::OverpRectFontString(ReportCanvas& c, std::string_view text, const canvas::Font& font, int left,
                                          int /*top*/, int right, int bottom) const
{
    OverpClipFontString(c, text, left, right, bottom, font);
}

// The lowest bit comes first and a clear bit still takes a step: value 5 (binary 101) puts marks
// at steps 0 and 2 and returns 2. Zero or a negative value draws nothing and returns 0.
int TOverprintPrint::OverpBin(ReportCanvas& c, std::int64_t value, double x, double y, double step,
                              int direction) const
{
    int marks = 0;
    for (; value > 0; value >>= 1) {
        if ((value & 1) != 0) {
            OverpOMRMark(c, x, y);
            ++marks;
        }
        move(direction, step, x, y);
    }
    return marks;
}

// The lowest digit comes first and each digit takes four steps: for 12, the digit 2 marks step 1
// and the digit 1 marks step 4, and the result is 2.
int TOverprintPrint::OverpBCDNumbers(ReportCanvas& c, std::int64_t value, double x, double y, double step,
                                     int direction) const
{
    int marks = 0;
    for (; value > 0; value /= 10) {
        marks += OverpBin(c, value % 10, x, y, step, direction);
        // OverpBin moves its own copies of x and y, so the position here is still the start of the
        // digit and has to advance by all four bits, also after a digit 0.
        move(direction, 4 * step, x, y);
    }
    return marks;
}

// Prints exactly count digits, the lowest at (x, y): 305 with count 4 prints 5, 0, 3, 0 along the
// direction. Higher digits are dropped, and llabs drops the sign that the remainder of a negative
// value carries.
void TOverprintPrint::OverpNumeric(ReportCanvas& c, std::int64_t value, int count, double x, double y, double step,
                                   int direction) const
{
    for (int i = 0; i < count; ++i) {
        OverpString(c, std::to_string(std::llabs(value % 10)), x, y, kJustCentre);
        move(direction, step, x, y);
        value /= 10;
    }
}

// Each digit is one mark in a row or column of ten, the lowest digit first. Going down, 47 with
// count 2 marks x + 7 * acrossStep in the first row and x + 4 * acrossStep in the next.
void TOverprintPrint::OverpDecimal(ReportCanvas& c, std::int64_t value, int count, double x, double y,
                                   double acrossStep, double downStep, int direction) const
{
    for (int i = 0; i < count; ++i) {
        const auto d = double(std::llabs(value % 10));
        value /= 10;
        if (direction == kDirDown) {
            OverpOMRMark(c, x + d * acrossStep, y);
            y += downStep;
        } else if (direction == kDirAcross) {
            OverpOMRMark(c, x, y + d * downStep);
            x += acrossStep;
        } else {
            OverpOMRMark(c, x, y);
        }
    }
}

// Unlike OverpBCDNumbers, this places the highest digit and its highest bit first, over a fixed
// length of count * 4 positions. Digits beyond count are dropped.
void TOverprintPrint::OverpBCD(ReportCanvas& c, std::int64_t value, int count, double x, double y,
                               double acrossStep, double downStep, int direction) const
{
    for (int i = 0; i < count; ++i) {
        const auto digit = std::llabs(value % 10);
        value /= 10;
        for (int j = 0; j < 4; ++j) {
            if ((digit & (1 << j)) == 0)
                continue;
            // The loop starts at the lowest digit and bit, so the place is counted back from the
            // end. For 12 with count 2, the digit 2 (bit 1) lands at 8 - 1 - 1 = 6 and the digit 1
            // (bit 0) at 4 - 0 - 1 = 3, which reads 0001 0010.
            const int k = (count - i) * 4 - j - 1;
            if (direction == kDirDown)
                OverpOMRMark(c, x, y + k * downStep);
            else if (direction == kDirAcross)
                OverpOMRMark(c, x + k * acrossStep, y);
            else
                OverpOMRMark(c, x, y);
        }
    }
}

// Walks text and mask together and stops at the shorter one. For each character, v is the place
// along the value axis, col the column within its block and span the number of columns the block
// takes. Layout 1 runs the values across and the columns down, layout 2 the other way round. An
// "X" with no alphabet rows raises EOvpErr, and marks of earlier characters are on the canvas by
// then.
void TOverprintPrint::OverpMask(ReportCanvas& c, std::string_view text, std::string_view mask,
                                std::string_view alphabet, int alphabetRows, double x0, double y0,
                                double acrossStep, double downStep, int layout, int printStyle, double printPos,
                                const canvas::Font& font, double rowOffset, double trackOffset) const
{
    const std::size_t n = std::min(text.size(), mask.size());
    if (n == 0)
        return;
    // A printPos of 0 means one step left of the grid. The value is taken before the loop moves
    // x0, so style 2 prints its characters at one fixed across position.
    const double px = printPos != 0 ? printPos : x0 - acrossStep;
    int v = 0;
    int col = 0;
    int span = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const char m = mask[k];
        const char ch = text[k];
        // A character the position cannot encode (no digit under "9", none of
        // the alphabet under "X") gets no mark: a stray mark beside the grid
        // would be read back as a mark of the neighbouring column.
        bool markIt = false;
        if (m == '-') {
            span = 1;
        } else if (m == '9') {
            col = 0;
            span = 1;
            v = ch - '0';
            markIt = ch >= '0' && ch <= '9';
        } else if (m == 'X') {
            if (alphabetRows <= 0)
                throw EOvpErr("The alphabet of an overprinted field has no rows");
            // The alphabet fills columns of alphabetRows characters. With A to Z in 13 rows, P has
            // place 16, so col is 15 / 13 = 1, v is 15 % 13 = 2 and span is 25 / 13 + 1 = 2.
            const int p = placeIn(alphabet, ch);
            col = (p - 1) / alphabetRows;
            v = (p - 1) % alphabetRows;
            span = (int(alphabet.size()) - 1) / alphabetRows + 1;
            markIt = p > 0;
        }
        double mx = x0;
        double my = y0;
        if (layout == 1) {
            mx = x0 + v * acrossStep;
            my = y0 + col * downStep;
        } else if (layout == 2) {
            mx = x0 + col * acrossStep;
            my = y0 + v * downStep;
        }
        if (markIt)
            OverpOMRMark(c, mx, my);
        // Styles up to 1 print no character. The character is printed apart from the mark, so one
        // that got no mark still shows to a reader.
        if (printStyle > 1) {
            const std::string_view one = text.substr(k, 1);
            switch (printStyle) {
            case 2:
                OverpFontString(c, one, trackOffset + px, rowOffset + y0 + sheet().OMRMarkHeight / 2.0, kJustCentre,
                                font);
                break;
            case 4:
                // Style 4 prints one step above the block's first row. span / 2 is an integer
                // division: a span of 3 centres on the middle column, a span of 2 on the second.
                OverpFontString(c, one, trackOffset + x0 + acrossStep * (span / 2), rowOffset + y0 - downStep,
                                kJustCentre, font);
                break;
            case 5:
                OverpFontString(c, one, trackOffset + x0 + acrossStep * (span / 2),
                                rowOffset + y0 + downStep * (alphabetRows + 1), kJustCentre, font);
                break;
            default:
                OverpFontString(c, one, mx, my, kJustCentre, font);
                break;
            }
        }
        // The next character's block starts after all columns of this one, so a two-column
        // alphabet moves on by two steps and a digit by one.
        if (layout == 1)
            y0 += std::abs(span) * downStep;
        else if (layout == 2)
            x0 += span * acrossStep;
    }
}

// Prints one character per box, centred on its position, and ends at count or at the end of the
// text, whichever comes first.
void TOverprintPrint::OverpBoxedText(ReportCanvas& c, std::string_view text, int count, double x, double y,
                                     double step, int direction) const
{
    for (int i = 0; i < count && std::size_t(i) < text.size(); ++i) {
        OverpString(c, text.substr(std::size_t(i), 1), x, y, kJustCentre);
        move(direction, step, x, y);
    }
}

void TOverprintPrint::OverpTextMarks(ReportCanvas& c, std::string_view text, std::string_view alphabet, int count,
                                     double x, double y, double acrossStep, double downStep, int direction) const
{
    for (int i = 0; i < count; ++i) {
        // A text shorter than count is filled up with blanks, which get a mark only if the
        // alphabet contains a blank.
        const char ch = std::size_t(i) < text.size() ? text[std::size_t(i)] : ' ';
        int n = placeIn(alphabet, ch);
        // The other case is tried only when the exact character is absent, so an alphabet holding
        // both cases keeps them apart. With the alphabet "ABC", a "c" is found as C at place 3 and
        // marked two steps from the start.
        if (n == 0 && ch >= 'a' && ch <= 'z')
            n = placeIn(alphabet, char(ch - 'a' + 'A'));
        else if (n == 0 && ch >= 'A' && ch <= 'Z')
            n = placeIn(alphabet, char(ch - 'A' + 'a'));
        if (n > 0) {
            if (direction == kDirDown)
                OverpOMRMark(c, x + (n - 1) * acrossStep, y);
            else if (direction == kDirAcross)
                OverpOMRMark(c, x, y + (n - 1) * downStep);
        }
        // The step is taken also for a character without a mark, which keeps the later characters
        // in their own rows or columns.
        if (direction == kDirDown)
            y += downStep;
        else if (direction == kDirAcross)
            x += acrossStep;
    }
}

// A text position of 0 or less on either axis means the sheet has no alignment text. Pen and font
// stay changed on the canvas afterwards, as no guard is used here.
void TOverprintPrint::OverpAlignText(ReportCanvas& c) const
{
    const TOverprintSheet& s = sheet();
    if (s.TextAcross <= 0 || s.TextDown <= 0)
        return;
    c.setPen({canvas::kBlack, penInches(-2), canvas::PenStyle::Solid});
    // Starts from the canvas's current font and replaces just name and size, so style, colour and
    // rotation stay as they were.
    canvas::Font font = c.font();
    font.name = s.TextFont.Name;
    font.size = s.TextFont.Size;
    c.setFont(font);
    OverpString(c, s.OverpText, s.TextAcross, s.TextDown, kJustStart);
}

void TOverprintPrint::OverpAlignMark(ReportCanvas& c, int which) const
{
    const TOverprintSheet& s = sheet();
    // The position is picked in the unit the sheet uses, because the mark methods convert it
    // again. Both choices end at the same point: the primary track converts to PrimaryLeft and the
    // primary line to PrimaryTop.
    const double primaryAcross = s.UseTracks ? s.PrimaryTrack : s.PrimaryLeft;
    const double primaryDown = s.UseLPitch ? s.PrimaryLine : s.PrimaryTop;
    double across = 0;
    double down = 0;
    switch (which) {
    case 1:
        across = primaryAcross;
        down = primaryDown;
        break;
    case 2:
        // The second mark shares one coordinate with the first. With the primary at (10, 3) and
        // SecondaryPos 40 it lies at (40, 3) when SecondaryAcross is set, else at (10, 40).
        across = s.SecondaryAcross ? s.SecondaryPos : primaryAcross;
        down = s.SecondaryAcross ? primaryDown : s.SecondaryPos;
        break;
    case 3:
        across = s.TertiaryAcross;
        down = s.TertiaryDown;
        break;
    default:
        throw EOvpErr("Invalid parameter to OverpAlignMark");
    }
    if (s.MarkStyle == TMarkStyle::msAcrossBox)
        OverpAcrossBox(c, across, down);
    else if (s.MarkStyle == TMarkStyle::msLozenge)
        OverpOMRMark(c, across, down);
}

// The name is settled before the extension and the folder: "printer" becomes "printer.ini" in the
// program's folder. A name that has a folder keeps it, also a relative one.
std::filesystem::path TOverprintPrint::AlignIniFileName(const std::filesystem::path& programFile) const
{
    std::filesystem::path file(AlignIniFile);
    if (!file.has_filename())
        file = "tollomr.ini";
    if (!file.has_extension())
        file += ".ini";
    if (!file.has_parent_path())
        file = programFile.parent_path() / file;
    return file;
}

// Missing entries give a neutral alignment: no offset and scales of 1000, which is a factor of 1.
// The fields are already replaced when a negative AcrossScale makes the result false.
bool TOverprintPrint::LoadAlignment(const std::filesystem::path& programFile)
{
    const ini::IniFile file(AlignIniFileName(programFile));
    const std::string_view s = kPrinterAlignmentSection;
    PrinterName = file.readString(s, "Printer", "");
    LeftOffset = file.readInteger(s, "Left Offset", 0);
    TopOffset = file.readInteger(s, "Top Offset", 0);
    AcrossScale = file.readInteger(s, "Across Scale", 1000);
    DownScale = file.readInteger(s, "Down Scale", 1000);
    return AcrossScale >= 0;
}

// The section and key names must stay the same as in LoadAlignment, or the stored values come back
// as defaults. A negative AcrossScale also gives false, but after the write and without a message.
bool TOverprintPrint::SaveAlignment(const std::filesystem::path& programFile, MessageService& messages) const
{
    // Opening the file is inside the try as well, so an Error raised there ends in the same
    // message as a failed write. Exceptions of other types pass through to the caller.
    try {
        ini::IniFile file(AlignIniFileName(programFile));
        file.apply([this](ini::CustomIniFile& out) {
            const std::string_view s = kPrinterAlignmentSection;
            out.writeString(s, "Printer", PrinterName);
            out.writeInteger(s, "Top Offset", TopOffset);
            out.writeInteger(s, "Left Offset", LeftOffset);
            out.writeInteger(s, "Across Scale", AcrossScale);
            out.writeInteger(s, "Down Scale", DownScale);
        });
    } catch (const Error&) {
        messages.show(MessageType::Error,
                      "Insufficient privileges to save new parameters\nPlease contact your system administator",
                      {MessageButton::OK}, kNoHelpContext);
        return false;
    }
    return AcrossScale >= 0;
}

} // namespace km
