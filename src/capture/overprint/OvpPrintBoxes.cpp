// The operations that fill a box: a picture fitted into it, and text wrapped
// into it (a text box that may be turned, plain memos, formatted memos and
// the content of a rich-text editor).
#include "capture/overprint/OvpPrint.h"

#include "platform/canvas/Picture.h"
#include "platform/canvas/ReportCanvas.h"

#include <algorithm>
#include <cmath>

namespace km {

using canvas::Font;
using canvas::Justify;
using canvas::ReportCanvas;

namespace {

// Slack, in page units, for the fit and page-edge comparisons, so a line or box that fits exactly
// is not refused over a rounding error.
constexpr double kTolerance = 1e-6;

// A stretch of one word in one font. `width` is the measured width of `text` in `font`, so whoever
// changes the text must measure again.
struct Piece {
    std::string text;
    Font font;
    double width = 0;
};

// `width` is the sum of the piece widths and has to change with them. A word here has at least one
// piece and no piece is empty; cutToFit relies on that when it takes the last character.
struct Word {
    std::vector<Piece> pieces;
    double width = 0;
};

// `endsParagraph` matters only to block justification, which leaves the last line of a paragraph
// unstretched.
struct BoxLine {
    std::vector<Word> words;
    bool endsParagraph = true;
};

// A run can add bold, italic or underline to the base font but cannot take them away; everything
// else comes from the base.
Font styled(const Font& base, const canvas::StyledText& run)
{
    Font font = base;
    font.bold = font.bold || run.bold;
    font.italic = font.italic || run.italic;
    font.underline = font.underline || run.underline;
    return font;
}

// A paragraph cut into words at blanks; a word may join runs of several styles.
std::vector<Word> wordsOf(const ReportCanvas& c, const Font& base, const canvas::StyledParagraph& paragraph)
{
    std::vector<Word> words;
    // Kept across runs, so a word goes on where the style changes without a blank: a bold "ab"
    // followed by a plain "cd" gives one word of two pieces, which is never wrapped in the middle.
    bool open = false;
    for (const canvas::StyledText& run : paragraph) {
        const Font font = styled(base, run);
        std::size_t at = 0;
        while (at < run.text.size()) {
            if (run.text[at] == ' ' || run.text[at] == '\t') {
                open = false;
                ++at;
                continue;
            }
            // Without a further blank the search yields npos; the minimum turns that into the end
            // of the run.
            const std::size_t end = std::min(run.text.find_first_of(" \t", at), run.text.size());
            if (!open)
                words.emplace_back();
            open = true;
            Piece piece{run.text.substr(at, end - at), font, 0};
            piece.width = c.textWidth(font, piece.text);
            words.back().width += piece.width;
            words.back().pieces.push_back(std::move(piece));
            at = end;
        }
    }
    return words;
}

// Blanks count only between words: words of 10, 20 and 30 with a space of 5 take 60 + 2 * 5 = 70.
double lineWidth(const BoxLine& line, double space)
{
    double width = 0;
    for (const Word& word : line.words)
        width += word.width;
    return line.words.empty() ? 0 : width + space * double(line.words.size() - 1);
}

// Drops characters from the line's end until it fits the room.
void cutToFit(const ReportCanvas& c, BoxLine& line, double room, double space)
{
    while (!line.words.empty() && lineWidth(line, space) > room + kTolerance) {
        Word& word = line.words.back();
        Piece& piece = word.pieces.back();
        piece.text.pop_back();
        // The old width leaves the word's sum before the shortened text is measured, and the new
        // one is added after. The text is measured as a whole because character widths need not
        // add up to it.
        word.width -= piece.width;
        piece.width = c.textWidth(piece.font, piece.text);
        word.width += piece.width;
        // Emptied pieces and then emptied words go at once, so the next round finds a character to
        // drop. With too little room for even one character the line ends up without words, which
        // also ends the loop.
        if (piece.text.empty())
            word.pieces.pop_back();
        if (word.pieces.empty())
            line.words.pop_back();
    }
}

// The paragraphs as printed lines within `room`: wrapped at blanks, a word
// longer than the room cut; or, without wrapping, one line per paragraph cut
// at the room.
std::vector<BoxLine> layoutLines(const ReportCanvas& c, const Font& base,
                                 const std::vector<canvas::StyledParagraph>& paragraphs, double room, bool wrap)
{
    // Every gap has the width of a blank in the base font, whatever the style of the words around
    // it. placeLines measures it the same way, so both agree on line widths.
    const double space = c.textWidth(base, " ");
    std::vector<BoxLine> lines;
    for (const canvas::StyledParagraph& paragraph : paragraphs) {
        std::vector<Word> words = wordsOf(c, base, paragraph);
        BoxLine line;
        line.endsParagraph = false;
        for (Word& word : words) {
            // The gap before the new word counts too: with room 100, a line of 60, a space of 5
            // and a word of 40, 105 is too much and the word opens a new line.
            if (wrap && !line.words.empty() && lineWidth(line, space) + space + word.width > room + kTolerance) {
                lines.push_back(std::move(line));
                line = BoxLine{{}, false};
            }
            line.words.push_back(std::move(word));
            // Only the first word of a line can still be too long here, since later ones passed
            // the test above. It is cut at once, so that the next word is tested against the
            // shortened width.
            if (wrap && line.words.size() == 1)
                cutToFit(c, line, room, space);
        }
        // Without wrapping, this is where the whole paragraph is cut to the room. A paragraph
        // without words still becomes an empty line and takes up its height.
        cutToFit(c, line, room, space);
        line.endsParagraph = true;
        lines.push_back(std::move(line));
    }
    return lines;
}

// Where the lines of a box run: text starts at `origin` and runs along
// `along`; successive lines go `depth` deeper. Turned text keeps its top
// towards the box edge it starts from.
struct Frame {
    // Page position of the box corner where the first line starts.
    double ox, oy;
    // Unit step along a line; one part is 0 and the other 1 or -1.
    double ax, ay;
    // Unit step from one line to the next, at right angles to the first.
    double dx, dy;
    double length;   // room along a line
    double depth;    // room for lines
    double rotation; // degrees counter-clockwise
};

// Page y grows downwards, so text at 90 degrees starts bottom left, runs up with y falling, and
// stacks its lines to the right. Quarter turns swap the room: a box 2 wide and 5 high then offers
// lines of length 5 and a depth of 2.
Frame frameOf(const canvas::Rect& box, double degrees)
{
    const double w = box.width();
    const double h = box.height();
    // Exact comparison works because degreesOf returns these very values. Any other angle is laid
    // out upright with rotation 0.
    if (degrees == 90)
        return {box.left, box.bottom, 0, -1, 1, 0, h, w, degrees};
    if (degrees == 180)
        return {box.right, box.bottom, -1, 0, 0, -1, w, h, degrees};
    if (degrees == 270)
        return {box.right, box.top, 0, 1, -1, 0, h, w, degrees};
    return {box.left, box.top, 1, 0, 0, 1, w, h, 0};
}

// The caller must have set `base` on the canvas first: ascent, descent and line pitch are read
// from the canvas's current font, and the loop below changes that font.
void placeLines(ReportCanvas& c, const Font& base, const std::vector<BoxLine>& lines, const Frame& frame,
                Justify justify)
{
    const canvas::FontExtents extents = c.fontExtents();
    const double pitch = c.lineHeight();
    const double space = c.textWidth(base, " ");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const double top = double(i) * pitch;
        // A line is printed whole or not at all, and the first that does not fit ends the box.
        // With pitch 12, ascent 9, descent 3 and depth 30 the lines end at 12, 24 and 36, so two
        // are printed.
        if (top + extents.ascent + extents.descent > frame.depth + kTolerance)
            break;
        const BoxLine& line = lines[i];
        const double width = lineWidth(line, space);
        // Block justification shares the free room among the gaps. For length 100 and three words
        // of 60 in total with a space of 5, the width is 70 and the gap 5 + 30 / 2 = 20, which
        // gives 60 + 40 = 100. A single word has no gap to divide by.
        double gap = space;
        double along = 0;
        if (justify == Justify::Right)
            along = frame.length - width;
        else if (justify == Justify::Center)
            along = (frame.length - width) / 2;
        else if (justify == Justify::Block && !line.endsParagraph && line.words.size() > 1)
            gap = space + (frame.length - width) / double(line.words.size() - 1);
        // Runs are placed by their baseline, which lies one ascent below the top of the line.
        const double d = top + extents.ascent;
        for (const Word& word : line.words) {
            for (const Piece& piece : word.pieces) {
                Font font = piece.font;
                // Layout was measured upright; the turn is added only here, piece by piece.
                font.rotation = frame.rotation;
                if (!(c.font() == font))
                    c.setFont(font);
                // `along` already holds the offset for right or centred text, so each run is
                // placed from its left end.
                c.addRun(frame.ox + frame.ax * along + frame.dx * d, frame.oy + frame.ay * along + frame.dy * d,
                         piece.text, piece.width, Justify::Left);
                along += piece.width;
            }
            along += gap;
        }
    }
}

// Any code other than start, end or block is centred.
Justify justifyOfCode(int code)
{
    switch (code) {
    case kJustStart:
        return Justify::Left;
    case kJustEnd:
        return Justify::Right;
    case kJustBlock:
        return Justify::Block;
    default:
        return Justify::Center;
    }
}

// An unknown rotation code prints upright, so frameOf sees only its four angles.
double degreesOf(int rotation)
{
    switch (rotation) {
    case kRot90:
        return 90;
    case kRot180:
        return 180;
    case kRot270:
        return 270;
    default:
        return 0;
    }
}

// Content without paragraphs or runs counts as blank too.
bool blank(const std::vector<canvas::StyledParagraph>& paragraphs)
{
    for (const auto& paragraph : paragraphs)
        for (const auto& run : paragraph)
            if (run.text.find_first_not_of(" \t") != std::string::npos)
                return false;
    return true;
}

// Puts the canvas font back when a box of text ends, also when it fails.
class FontGuard {
public:
    // Takes a copy of the current font, so the guard has to be made before the first setFont of
    // the box.
    explicit FontGuard(ReportCanvas& c) : m_canvas(c), m_font(c.font()) {}
    ~FontGuard()
    {
        if (!(m_canvas.font() == m_font))
            m_canvas.setFont(m_font);
    }
    // A copy would put the font back a second time, at a moment of its own.
    FontGuard(const FontGuard&) = delete;
    FontGuard& operator=(const FontGuard&) = delete;

private:
    ReportCanvas& m_canvas;
    Font m_font;
};

// Worded to open a sentence; unreadablePicture needs the lower-case form in mid-sentence and
// builds its own.
std::string itemName(const std::string& field)
{
    return field.empty() ? std::string("An overprint item") : "The overprint field \"" + field + "\"";
}

// Why a picture draws nothing; `reason` may be empty.
std::string unreadablePicture(const std::string& field, const std::string& reason)
{
    return "The picture of " + (field.empty() ? std::string("an overprint item") : "\"" + field + "\"")
           + " cannot be read" + (reason.empty() ? std::string() : " (" + reason + ")")
           + "; nothing is printed for it.";
}

} // namespace

// With a handler set this returns, so callers must leave the operation themselves; without one it
// throws EOvpErr.
void TOverprintPrint::Fault(const std::string& text) const
{
    if (!OnFault)
        throw EOvpErr(text);
    OnFault(text);
}

// Touching the page edge is allowed. The sum is finite only if no edge is infinite or NaN. A box
// outside is reported through Fault, so this may throw instead of returning false.
bool TOverprintPrint::OnPage(const ReportCanvas& c, const canvas::Rect& box) const
{
    const bool inside = box.left >= -kTolerance && box.top >= -kTolerance
                        && box.right <= c.pageWidth() + kTolerance && box.bottom <= c.pageHeight() + kTolerance
                        && std::isfinite(box.left + box.top + box.right + box.bottom);
    if (!inside)
        Fault(itemName(FieldName) + " lies outside the page; nothing is printed for it.");
    return inside;
}

// Takes left, right, top, bottom, whereas Rect is filled as left, top, right, bottom. Sorting the
// converted edges keeps width and height from being negative even if the edges arrive swapped.
canvas::Rect TOverprintPrint::sheetBox(double left, double right, double top, double bottom) const
{
    const double x1 = PageX(AcrossTo100ths(left));
    const double x2 = PageX(AcrossTo100ths(right));
    const double y1 = PageY(DownTo100ths(top));
    const double y2 = PageY(DownTo100ths(bottom));
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// The position goes straight to PageX and PageY, without the conversion to hundredths that
// sheetBox applies to text boxes.
void TOverprintPrint::OvpImageInRect(ReportCanvas& c, std::shared_ptr<const canvas::Picture> picture, double left,
                                     double top, double width, double height) const
{
    if (!picture || picture->width <= 0 || picture->height <= 0) {
        Fault(unreadablePicture(FieldName, {}));
        return;
    }
    if (width <= 0 || height <= 0) {
        Fault(itemName(FieldName) + " has a picture box of no size; nothing is printed for it.");
        return;
    }
    const canvas::Rect box{PageX(left), PageY(top), PageX(left + width), PageY(top + height)};
    if (!OnPage(c, box))
        return;
    const double pw = picture->width;
    const double ph = picture->height;
    // Picks the smaller of the two ratios by cross-multiplying. A 400 x 100 picture in a 200 x 100
    // box compares 20000 with 40000 and takes 200 / 400 = 0.5, so it is drawn 200 x 50 before page
    // scaling.
    double ratio = width * ph > height * pw ? height / ph : width / pw;
    // Pictures are shrunk but not enlarged; a small one sits centred at its own size.
    ratio = std::min(ratio, 1.0);
    const double w = ScaleWidth(ratio * pw);
    const double h = ScaleHeight(ratio * ph);
    const double cx = PageX(left + width / 2);
    const double cy = PageY(top + height / 2);
    c.stretchDraw(canvas::Rect{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2}, std::move(picture));
}

void TOverprintPrint::OvpImageInRect(ReportCanvas& c, const std::filesystem::path& picture, double left, double top,
                                     double width, double height) const
{
    std::shared_ptr<const canvas::Picture> loaded;
    // Only loading is guarded, so an error raised while drawing is not reported as an unreadable
    // picture.
    try {
        loaded = canvas::Picture::load(picture);
    } catch (const Error& e) {
        Fault(unreadablePicture(FieldName, e.what()));
        return;
    }
    OvpImageInRect(c, std::move(loaded), left, top, width, height);
}

void TOverprintPrint::OverpText(ReportCanvas& c, std::string_view text, double x, double y, double width,
                                double height, int justify, int rotation, const Font& font)
{
    const canvas::Rect box = sheetBox(x, x + width, y, y + height);
    const double degrees = degreesOf(rotation);
    {
        // The inner block makes the guard restore the font before the rotation is set below; in
        // the other order the restore would undo the turn. A box off the page returns from here
        // and leaves the rotation as it was.
        FontGuard guard(c);
        if (!OnPage(c, box))
            return;
        Font upright = font;
        upright.rotation = 0;
        c.setFont(upright);
        const Frame frame = frameOf(box, degrees);
        placeLines(c, upright, layoutLines(c, upright, canvas::plainParagraphs(text), frame.length, true), frame,
                   justifyOfCode(justify));
    }
    // The text box leaves the canvas turned as it drew.
    c.setFontRotation(degrees);
}

void TOverprintPrint::OverpMemo(ReportCanvas& c, const TOvpMemo& memo, bool printAll, double left, double right,
                                double top, double bottom)
{
    OverpFontMemo(c, memo, printAll, left, right, top, bottom, c.font());
}

// `printAll` decides on wrapping: if false, each paragraph gets one line cut at the box width.
// Either way, lines below the box are dropped.
void TOverprintPrint::OverpFontMemo(ReportCanvas& c, const TOvpMemo& memo, bool printAll, double left, double right,
                                    double top, double bottom, const Font& font)
{
    const canvas::Rect box = sheetBox(left, right, top, bottom);
    FontGuard guard(c);
    if (!OnPage(c, box))
        return;
    // Block width in hundredths of a page unit, so 2.5 becomes 250. It is set after the page
    // check, and a refused box leaves the earlier value.
    PrintBlockWidth = std::int32_t(std::lround(box.width() * 100));
    Font upright = font;
    upright.rotation = 0;
    c.setFont(upright);
    const Frame frame = frameOf(box, 0);
    placeLines(c, upright, layoutLines(c, upright, canvas::plainParagraphs(memo.Text), frame.length, printAll),
               frame, memo.Alignment);
}

void TOverprintPrint::OverpRtfMemo(ReportCanvas& c, const TOvpMemo& memo, double left, double right, double top,
                                   double bottom)
{
    std::vector<canvas::StyledParagraph> paragraphs;
    // Text that does not parse as RTF is printed as plain text, character for character.
    if (auto parsed = canvas::parseRtf(memo.Text))
        paragraphs = std::move(*parsed);
    else
        paragraphs = canvas::plainParagraphs(memo.Text);
    const canvas::Rect box = sheetBox(left, right, top, bottom);
    FontGuard guard(c);
    if (!OnPage(c, box))
        return;
    PrintBlockWidth = std::int32_t(std::lround(box.width() * 100));
    Font upright = c.font();
    upright.rotation = 0;
    c.setFont(upright);
    const Frame frame = frameOf(box, 0);
    placeLines(c, upright, layoutLines(c, upright, paragraphs, frame.length, true), frame, memo.Alignment);
}

void TOverprintPrint::OverpRte(ReportCanvas& c, const std::vector<canvas::StyledParagraph>& content, double left,
                               double right, double top, double bottom)
{
    // Tested before the page check, so an empty editor raises no fault even when its box lies off
    // the page.
    if (blank(content))
        return;
    const canvas::Rect box = sheetBox(left, right, top, bottom);
    FontGuard guard(c);
    if (!OnPage(c, box))
        return;
    PrintBlockWidth = std::int32_t(std::lround(box.width() * 100));
    Font upright = c.font();
    upright.rotation = 0;
    c.setFont(upright);
    const Frame frame = frameOf(box, 0);
    placeLines(c, upright, layoutLines(c, upright, content, frame.length, true), frame, Justify::Left);
}

} // namespace km
