// The template language of the subtest breakdown: expansion of the
// placeholders, printing line by line with tabs, the style directives and
// the report's picture cache.
#include "reports/printed/breakdown/BreakdownTemplates.h"

#include "foundation/text/Numbers.h"
#include "foundation/controls/Tools.h"
#include "foundation/files/TvPaths.h"
#include "foundation/files/TvPathFunctions.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamSetup.h"
#include "model/exam/ExamTree.h"
#include "model/scoring/CandidateInfo.h"
#include "platform/Error.h"
#include "platform/canvas/Picture.h"
#include "platform/canvas/ReportCanvas.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

namespace km {

namespace {

// Turns an operator's template into canvas calls in two stages. ExpandTemplateFields fills the
// placeholders and brings the style openings to lower case; TemplatePrinter then splits the result
// into lines, cuts each line into text, tabs and directives, and carries them out in order. Values
// from the candidate or exam are made inert during the first stage and get their brace back only
// when printed, so the stages must run in that order. Fonts, positions and tab stops live on the
// shared canvas, while a picture box lasts for one segment. PictureCache keeps loaded pictures by
// lower-case name for both the logo and the Image directive.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::string lowerText(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

bool sameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return lower(x) == lower(y);
    });
}

// Every occurrence of `tag`, letter case ignored, replaced by `value`; the
// scan goes on after the inserted value.
void replaceAll(std::string& text, std::string_view tag, std::string_view value)
{
    // The search runs on a lower-case copy, and both strings are edited in step so that an offset
    // found in one fits the other. Folding changes ASCII letters byte for byte, so the lengths
    // stay equal.
    const std::string needle = lowerText(tag);
    std::string folded = lowerText(text);
    std::size_t at = 0;
    while ((at = folded.find(needle, at)) != std::string::npos) {
        text.replace(at, tag.size(), value);
        folded.replace(at, tag.size(), lowerText(value));
        // Stepping over the inserted value keeps a value that contains its own tag from being
        // replaced again without end.
        at += value.size();
    }
}

// A value taken from a candidate or an exam node (names come from imported
// files) must not become a directive: the brace of a "{style" inside it is
// stood in for by a byte that printing turns back into a brace. A "{Tab}"
// in a name stays a tab, as operators expect.
constexpr char kInertBrace = '\x01';

std::string inert(std::string_view value)
{
    std::string out(value);
    const std::string folded = lowerText(value);
    for (std::size_t at = folded.find("{style"); at != std::string::npos; at = folded.find("{style", at + 1))
        out[at] = kInertBrace;
    return out;
}

std::string examDateText(double serial)
{
    // Zero stands for no date and gives empty text.
    if (serial == 0)
        return {};
    std::string text = FormatExamDate(serial, "dd/mm/yyyy");
    const double fraction = serial - std::floor(serial);
    // The fraction is the time of day: 0.5 gives 43200 seconds and appends " 12:00:00". A fraction
    // that rounds to 0 or to a full 86400 seconds adds no time.
    const int seconds = int(std::lround(fraction * 86400));
    if (seconds > 0 && seconds < 86400) {
        const auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
        text += " " + two(seconds / 3600) + ":" + two(seconds / 60 % 60) + ":" + two(seconds % 60);
    }
    return text;
}

std::optional<int> wholeNumber(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end is checked as well: "12pt"
    // is refused instead of read as 12. An out-of-range number is refused through the error code.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Numbers in directives are stored numbers: a point separates the decimals
// whatever the user's locale.
std::optional<double> storedNumber(std::string_view text)
{
    double value = 0;
    // "1.5" is read whole, while "1,5" stops at the comma and gives no value.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Items of a directive split at commas; a double-quoted item keeps its
// commas.
std::vector<std::string> splitItems(std::string_view body)
{
    std::vector<std::string> items;
    std::string item;
    bool quoted = false;
    for (const char c : body) {
        // The quotes themselves are dropped: Font="A,B",Size=12 gives the items Font=A,B and
        // Size=12. After an unclosed quote the rest stays one item.
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            items.push_back(TrimStr(item));
            item.clear();
        } else {
            item += c;
        }
    }
    items.push_back(TrimStr(item));
    return items;
}

std::vector<std::string_view> splitAt(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The loop runs one past the last character to close the final part, so n separators give n +
    // 1 parts and empty text gives one empty part. Callers may therefore read the first part
    // unchecked. The parts are views and must not outlive the text.
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

struct NamedColour {
    const char* name;
    std::uint32_t value;
};

// The size must match the list: spare elements would have null names, which the colour lookup
// would then read. Red is in the low byte, so clRed is 0x0000FF and clBlue 0xFF0000.
constexpr std::array<NamedColour, 22> kColourNames{{{"clBlack", 0x000000}, {"clMaroon", 0x000080},
    {"clGreen", 0x008000}, {"clOlive", 0x008080}, {"clNavy", 0x800000}, {"clPurple", 0x800080},
    {"clTeal", 0x808000}, {"clGray", 0x808080}, {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF}, {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF}, {"clBlue", 0xFF0000}, {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF}, {"clLtGray", 0xC0C0C0}, {"clDkGray", 0x808080}, {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF}, {"clMedGray", 0xA4A0A0}}};

// The order in which a directive's keys take effect, whatever the order
// they are written in.
constexpr std::array<const char*, 21> kKeyOrder{"Font", "X", "Y", "Size", "Color", "Bold", "Italic", "Underline",
    "Strikeout", "Superscript", "Subscript", "Align", "Pitch", "Charset", "Justify", "Left", "Top", "Width",
    "Height", "Image", "Tabs"};

} // namespace

std::string ExpandTemplateFields(std::string_view text, const TCandidateInfo& candidate,
    const std::vector<TExamInfo*>& nodes, int position, std::string_view decimalSeparator)
{
    std::string out(text);
    // A position outside 1 to the number of nodes gives no node: the exam fields become empty and
    // the scores 0, while the candidate's name and number are still filled.
    const TExamInfo* node = position >= 1 && position <= int(nodes.size()) ? nodes[std::size_t(position - 1)]
                                                                           : nullptr;
    // The score is found through the node's ScoreIndex, not through its position in the tree.
    const TExamScoreEntry* entry = node ? candidate.findScore(node->ScoreIndex) : nullptr;
    const auto number = [&](double value, int decimals) { return formatFixed(value, decimals, decimalSeparator); };
    // Without an entry the scores print as 0, but the grade stays blank.
    const double raw = entry ? entry->Raw : 0.0;
    const double minimum = entry ? entry->Minimum : 0.0;
    const double maximum = entry ? entry->Maximum : 0.0;
    const double weighted = entry ? entry->Weighted : 0.0;
    // The weighted maximum belongs to the node, so it is available even when the candidate has no
    // entry.
    const double weightedMax = node ? node->WeightedHigh : 0.0;
    // Four spaces per level: a node at depth 2 is indented by eight.
    replaceAll(out, "{ExamLevel}", std::string(std::size_t(node ? ExamDepth(*node) : 0) * 4, ' '));
    replaceAll(out, "{ExamName}", node ? inert(node->ExamName) : std::string());
    replaceAll(out, "{ExamDate}", node ? examDateText(node->ExamDate) : std::string());
    replaceAll(out, "{Grade}", entry ? inert(entry->Grade) : std::string());
    // The closing brace is part of the tag, so {RawScore} cannot match inside {RawScore1}. A raw
    // score of 7.5 prints as "7.5" through the second.
    replaceAll(out, "{RawScore}", number(raw, 0));
    replaceAll(out, "{RawScore1}", number(raw, 1));
    replaceAll(out, "{MinScore}", number(minimum, 0));
    replaceAll(out, "{MinScore1}", number(minimum, 1));
    replaceAll(out, "{MaxScore}", number(maximum, 0));
    replaceAll(out, "{MaxScore1}", number(maximum, 1));
    replaceAll(out, "{WeightedScore}", number(weighted, 0));
    replaceAll(out, "{WeightedScore1}", number(weighted, 1));
    replaceAll(out, "{WeightedMax}", number(weightedMax, 0));
    replaceAll(out, "{WeightedMax1}", number(weightedMax, 1));
    replaceAll(out, "{CandidateName}", inert(candidate.CandName));
    replaceAll(out, "{CandidateNumber}", inert(candidate.CandNo));
    replaceAll(out, "{Tab}", "\t");
    // Line breaks go in after the names, so a "{NewLine}" inside a name becomes a break too.
    replaceAll(out, "{NewLine}", "\r\n");
    // tokenize searches for the lower-case opening only. The values' own openings have lost their
    // brace by now, so this touches those of the template.
    replaceAll(out, "{Style", "{style");
    return out;
}

// --- Pictures -------------------------------------------------------------------

std::string PictureCache::keyOf(std::string_view name)
{
    // Storing and looking up both go through this key; using a raw name on one side would make the
    // lookup depend on letter case.
    return lowerText(name);
}

bool PictureCache::contains(const std::string& name) const
{
    return m_pictures.count(keyOf(name)) > 0;
}

bool PictureCache::load(const std::string& name, const std::filesystem::path& file)
{
    // A cached name is accepted without looking at the file, so a file changed later is not read
    // again until clear().
    if (contains(name))
        return true;
    std::error_code error;
    if (file.empty() || !std::filesystem::is_regular_file(file, error))
        return false;
    try {
        // The right side is evaluated before the map element is created, so a failed load leaves
        // no empty entry that contains() would report as cached.
        m_pictures[keyOf(name)] = canvas::Picture::load(file);
        return true;
    } catch (const Error&) {
        return false; // a damaged picture is simply not drawn
    }
}

void PictureCache::draw(canvas::ReportCanvas& canvas, const std::string& name, double left, double top,
    double width, double height) const
{
    const auto found = m_pictures.find(keyOf(name));
    if (found == m_pictures.end() || !found->second)
        return;
    const canvas::Picture& picture = *found->second;
    // Both must be 0 for the margins' corner; a single 0 is taken as a real coordinate.
    if (left == 0 && top == 0) {
        left = canvas.leftMargin();
        top = canvas.topMargin();
    }
    if (width == 0 && height == 0) {
        width = canvas.printableWidth();
        // A picture of 800 by 200 on a printable width of 7 becomes 1.75 high. The width test
        // avoids a division by zero.
        height = picture.width > 0 ? double(picture.height) * width / picture.width : 0;
    }
    canvas.stretchDraw(canvas::Rect{left, top, left + width, top + height}, found->second);
}

// --- Printing -------------------------------------------------------------------

std::uint32_t TemplateColour(std::string_view value)
{
    for (const NamedColour& colour : kColourNames)
        if (sameText(value, colour.name))
            return colour.value;
    std::string_view digits = value;
    int base = 10;
    // "$FF" and "0xFF" both give 255, which is red. A bare "0x" is too short for the second form,
    // is tried as a decimal number and fails.
    if (!digits.empty() && digits.front() == '$') {
        digits.remove_prefix(1);
        base = 16;
    } else if (digits.size() > 2 && digits[0] == '0' && lower(digits[1]) == 'x') {
        digits.remove_prefix(2);
        base = 16;
    }
    // Sixty-four bits hold both the negative signed and the large unsigned 32-bit values, so
    // either spelling of a colour can be range-checked here.
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number, base);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || number < INT32_MIN
        || number > UINT32_MAX)
        throw Error("'" + std::string(value) + "' is not a valid integer value");
    // The top byte is dropped: "$FF0000FF" gives 0x0000FF, and "-1" gives 0xFFFFFF.
    return std::uint32_t(number) & 0xFFFFFFu;
}

void TemplatePrinter::printTemplateText(std::string_view text)
{
    // Empty text prints nothing, not even a new line. A carriage return with a line feed counts as
    // one break and either alone as one, so "A\r\n\r\nB" prints three lines, the middle one blank.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        parseStyleTags(text.substr(start, end - start));
        m_canvas.newLine();
        if (end == text.size())
            break;
        // A final line break ends the last line; it does not start another.
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
}

// A segment as text, directives and tabs, in order. A directive without its
// closing brace ends the segment.
std::vector<TemplatePrinter::Token> TemplatePrinter::tokenize(std::string_view segment)
{
    std::vector<Token> tokens;
    // The first piece begins where the text begins and gets no tab; each later piece follows a
    // separator and does. "A\tB" gives text, tab, text, and a leading tab gives just the tab
    // before its text.
    const auto addText = [&tokens](std::string_view text) {
        for (const auto piece : splitAt(text, '\t')) {
            if (piece.data() != text.data())
                tokens.push_back({Token::Tab, {}, {}});
            if (!piece.empty())
                tokens.push_back({Token::Text, std::string(piece), {}});
        }
    };
    std::string_view rest = segment;
    while (!rest.empty()) {
        const std::size_t open = rest.find("{style");
        if (open == std::string_view::npos) {
            addText(rest);
            break;
        }
        addText(rest.substr(0, open));
        // The first closing brace ends the directive, even one inside quotes.
        const std::size_t close = rest.find('}', open);
        if (close == std::string_view::npos)
            break;
        Token directive{Token::Directive, {}, {}};
        // The 6 is the length of "{style". "{style Bold=1,Size=12}" gives the pairs Bold/1 and
        // Size/12; an item without '=' is dropped.
        for (const std::string& item : splitItems(TrimStr(rest.substr(open + 6, close - open - 6)))) {
            // Splitting at the first '=' lets the value contain further ones.
            const std::size_t equals = item.find('=');
            if (equals != std::string::npos)
                directive.items.emplace_back(TrimStr(std::string_view(item).substr(0, equals)),
                    TrimStr(std::string_view(item).substr(equals + 1)));
        }
        tokens.push_back(std::move(directive));
        rest.remove_prefix(close + 1);
    }
    return tokens;
}

// A tab moves to the next tab stop, and the text up to the next tab fills
// that cell with the stop's justification; text before the first tab, or a
// second text in one cell, is printed where the canvas stands. A directive
// whose keys fail prints the failure in parentheses where it stood.
void TemplatePrinter::parseStyleTags(std::string_view segment)
{
    const std::vector<Token> tokens = tokenize(segment);
    // The box lives as long as the segment: one directive may set Left and Top and a later one on
    // the same line draw the Image, but the next line starts from zeros again.
    PictureBox box;
    bool inCell = false;
    bool cellFilled = false;
    // Counts the texts from a token up to the next tab. Directives between them do not count, but
    // they are the reason a cell can hold several texts.
    const auto textsInCell = [&tokens](std::size_t from) {
        int count = 0;
        for (std::size_t i = from; i < tokens.size() && tokens[i].kind != Token::Tab; ++i)
            count += tokens[i].kind == Token::Text ? 1 : 0;
        return count;
    };
    const auto emit = [&](const std::string& raw, std::size_t index) {
        std::string text(raw);
        // The brace comes back only here, after tokenize has run, so it can no longer open a
        // directive.
        std::replace(text.begin(), text.end(), kInertBrace, '{');
        if (!inCell || cellFilled) {
            m_canvas.print(text);
            return;
        }
        cellFilled = true;
        // A lone text can be justified by the canvas. With several, as in a tab, "A", a Bold
        // directive and "B", the pieces differ in style: the cell is used up empty, "A" is put at
        // its left edge and "B" follows by plain printing.
        if (textsInCell(index) == 1) {
            m_canvas.printTab(text);
            return;
        }
        // The cell number is read before the empty print, so that it still names the cell being
        // filled.
        const int cell = m_canvas.nextCell();
        m_canvas.printTab("");
        // Past the last tab stop there is no position to read, and the text goes where the canvas
        // stands.
        if (cell < m_canvas.tabCount())
            m_canvas.setX(m_canvas.tab(cell).position + m_canvas.tab(cell).margin);
        m_canvas.print(text);
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        switch (token.kind) {
        case Token::Tab:
            // Two tabs in a row leave an empty cell between them; it must still be printed or the
            // next text would land one stop too early.
            if (inCell && !cellFilled)
                m_canvas.printTab("");
            inCell = true;
            cellFilled = false;
            break;
        case Token::Text: emit(token.text, i); break;
        case Token::Directive:
            // An error ends the directive but not the segment. Keys applied before the failing one
            // stay in effect, and the message goes through emit, so it takes its place in a cell
            // like other text.
            try {
                applyDirective(token.items, box);
            } catch (const Error& error) {
                emit("(" + std::string(error.what()) + ")", i);
            }
            break;
        }
    }
    // A tab at the end of the segment still gets its cell printed.
    if (inCell && !cellFilled)
        m_canvas.printTab("");
}

void TemplatePrinter::applyDirective(const Items& items, PictureBox& box)
{
    // The first of two equal keys wins: "Bold=1,Bold=0" turns bold on.
    const auto valueOf = [&items](std::string_view key) -> std::optional<std::string> {
        for (const auto& [name, value] : items)
            if (sameText(name, key))
                return value;
        return std::nullopt;
    };
    // Walking the fixed list means Left to Height are stored before Image uses them, and keys
    // outside the list have no effect.
    for (const char* key : kKeyOrder) {
        const auto value = valueOf(key);
        if (!value)
            continue;
        const std::string_view k = key;
        const auto whole = wholeNumber(*value);
        if (k == "Font") {
            m_canvas.setFontName(*value);
        } else if (k == "X" || k == "Y") {
            const auto inches = storedNumber(*value);
            if (!inches)
                continue;
            // A negative value counts back from the far edge: X=-1 on a page 8.5 wide gives 7.5.
            if (k == "X")
                m_canvas.setX(*inches < 0 ? m_canvas.pageWidth() + *inches : *inches);
            else
                m_canvas.setY(*inches < 0 ? m_canvas.pageHeight() + *inches : *inches);
        } else if (k == "Size") {
            // Zero, negative and unreadable sizes leave the current size in place.
            if (whole && *whole > 0)
                m_canvas.setFontSize(*whole);
        } else if (k == "Color") {
            // TemplateColour may throw, which skips the keys after Color in the list, such as
            // Bold, for this directive.
            m_canvas.setFontColor(canvas::Color(TemplateColour(*value)));
        } else if (k == "Bold" || k == "Italic" || k == "Underline" || k == "Strikeout") {
            // Any whole number but 0 switches the style on; a word such as "true" is no number and
            // changes nothing.
            if (!whole)
                continue;
            const bool on = *whole != 0;
            if (k == "Bold")
                m_canvas.setBold(on);
            else if (k == "Italic")
                m_canvas.setItalic(on);
            else if (k == "Underline")
                m_canvas.setUnderline(on);
            else
                m_canvas.setStrikeOut(on);
        } else if (k == "Left" || k == "Top" || k == "Width" || k == "Height") {
            // The box takes whole numbers only: "1.5" is skipped and the side keeps its earlier
            // value.
            if (!whole)
                continue;
            (k == "Left" ? box.left : k == "Top" ? box.top : k == "Width" ? box.width : box.height) = *whole;
        } else if (k == "Image") {
            drawImage(*value, box);
        } else if (k == "Tabs") {
            applyTabs(*value);
        }
        // Superscript, Subscript, Align, Pitch, Charset and Justify have no
        // counterpart on this canvas: they are read and change nothing.
    }
}

void TemplatePrinter::applyTabs(std::string_view value)
{
    // The old stops go first, so an empty value simply clears them.
    m_canvas.clearTabs();
    double running = m_canvas.leftMargin();
    // Stops are separated by ';' and their fields by '/': width, justification, left edge, margin.
    // With a left margin of 0.5, "2;1/2" sets a left-justified stop at 0.5, 2 wide, and a
    // right-justified one at 2.5, 1 wide.
    for (const std::string_view stop : splitAt(value, ';')) {
        const auto fields = splitAt(stop, '/');
        const auto width = storedNumber(TrimStr(fields[0]));
        if (TrimStr(stop).empty() || !width)
            continue;
        canvas::Justify justify = canvas::Justify::Left;
        double margin = 0;
        const auto justifyValue = fields.size() > 1 ? wholeNumber(TrimStr(fields[1])) : std::nullopt;
        // The left edge and margin are read only after a whole justification number. One outside 0
        // to 3 keeps left justification but still lets them be read.
        if (justifyValue) {
            static constexpr std::array<canvas::Justify, 4> kJustify{canvas::Justify::Center, canvas::Justify::Left,
                canvas::Justify::Right, canvas::Justify::Block};
            if (*justifyValue >= 0 && *justifyValue < 4)
                justify = kJustify[std::size_t(*justifyValue)];
            if (const auto left = fields.size() > 2 ? storedNumber(TrimStr(fields[2])) : std::nullopt) {
                // An explicit left edge also moves the running position, so later stops without
                // one continue from there.
                running = *left;
                // The margin is given in hundredths: 10 becomes 0.1.
                if (const auto m = fields.size() > 3 ? storedNumber(TrimStr(fields[3])) : std::nullopt)
                    margin = *m / 100;
            }
        }
        m_canvas.setTab(running, justify, *width, margin, canvas::kBoxNone, 0);
        running += *width;
    }
}

void TemplatePrinter::drawImage(const std::string& value, const PictureBox& box)
{
    // All four sides must be set, so the margin and full-width defaults of PictureCache::draw do
    // not come into play for an Image directive.
    if (box.left == 0 || box.top == 0 || box.width == 0 || box.height == 0)
        return;
    std::filesystem::path file = FileDecode(value);
    std::error_code error;
    // The path is tried as given first, then below the documents folder. relative_path() removes
    // the root; joining an absolute path would discard the folder instead.
    if (!std::filesystem::is_regular_file(file, error))
        file = GetMyDocumentsFolder(false) / FileDecode(value).relative_path();
    if (!std::filesystem::is_regular_file(file, error)) {
        // This prints directly where the canvas stands and does not go through emit, so it does
        // not mark a cell as filled.
        m_canvas.print("File not found: " + value);
        return;
    }
    // The cache key is the directive's own text, not the resolved path, so repeated use on later
    // pages skips the load. A damaged picture draws nothing.
    if (m_pictures.load(value, file))
        m_pictures.draw(m_canvas, value, box.left, box.top, box.width, box.height);
}

} // namespace km
