// A reader for the rich-text subset of memo texts.
#include "platform/canvas/RtfText.h"

#include "platform/Codec.h"

#include <array>
#include <cctype>
#include <cstdint>

namespace km::canvas {

namespace {

// Turns memo text into paragraphs of styled runs, from rich text or from plain lines. parseRtf
// checks the opening, lets one RtfReader walk the text once and then trims the closing empty
// paragraph. The reader goes character by character: braces save and restore the style,
// backslashes lead through control() to applyWord(), and what prints ends in append(), which adds
// to the last paragraph. Hidden destinations are still parsed, so that their braces count, but
// their text is dropped. plainParagraphs shares only the result type and splits at line ends.
struct Style {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool skip = false; // inside a destination that prints nothing
};

// Destinations whose text is not part of the document's body.
constexpr std::array kSkippedDestinations = {"fonttbl", "colortbl", "stylesheet", "info", "pict", "header",
    "footer", "headerl", "headerr", "headerf", "footerl", "footerr", "footerf", "listtable", "listoverridetable",
    "generator", "themedata", "colorschememapping", "latentstyles", "datastore", "xmlnstbl", "rsidtbl", "fldinst",
    "object", "filetbl", "revtbl", "pgdsctbl", "footnote", "bkmkstart", "bkmkend"};

// Windows-1252 characters that RTF names by control word.
struct NamedChar {
    const char* word;
    char byte;
};
// These bytes go into the run as they are, without passing fromUnicode. A tab becomes one space,
// as runs carry no tab stops.
constexpr std::array kNamedChars = {NamedChar{"emdash", '\x97'}, NamedChar{"endash", '\x96'},
    NamedChar{"bullet", '\x95'}, NamedChar{"lquote", '\x91'}, NamedChar{"rquote", '\x92'},
    NamedChar{"ldblquote", '\x93'}, NamedChar{"rdblquote", '\x94'}, NamedChar{"tab", ' '}};

// Unicode code points back to Windows-1252 for \u escapes; '?' when absent.
char fromUnicode(long code)
{
    // For example, -3913 becomes 61623. A value still negative after this falls under the next
    // test and gives '?'.
    if (code < 0)
        code += 65536; // RTF writes code points above 32767 as negative numbers
    if (code < 0x20)
        return '?';
    return unicodeToCp1252(char32_t(code)).value_or('?');
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Holds only a view, so the text must outlive the reader. read() works once per object, since it
// moves the paragraphs out.
class RtfReader {
public:
    explicit RtfReader(std::string_view rtf) : m_rtf(rtf) {}

    std::optional<std::vector<StyledParagraph>> read()
    {
        std::vector<Style> stack;
        Style style;
        // append() writes to the last paragraph, so one must exist before the first character.
        m_paragraphs.emplace_back();
        std::size_t i = 0;
        bool closedOuter = false;
        while (i < m_rtf.size() && !closedOuter) {
            const char c = m_rtf[i];
            if (c == '{') {
                // The inner group starts with the outer style, skip included, so groups nested in
                // a font table stay hidden too.
                stack.push_back(style);
                ++i;
            } else if (c == '}') {
                if (stack.empty())
                    return std::nullopt;
                // Restoring the style is the only way skip is cleared: a hidden destination ends
                // with the group that holds it. In "{\b x}y" the y is not bold again for the same
                // reason.
                style = stack.back();
                stack.pop_back();
                // The brace matching the first one ends the document; what follows it is not read.
                closedOuter = stack.empty();
                ++i;
            } else if (c == '\\') {
                i = control(i + 1, style);
            } else {
                // Raw line ends only wrap the source; paragraphs come from control words or an
                // escaped line end.
                if (c != '\r' && c != '\n')
                    append(style, c);
                ++i;
            }
        }
        // The text ran out inside a group, so the paragraphs read so far are discarded.
        if (!closedOuter)
            return std::nullopt;
        return std::move(m_paragraphs);
    }

private:
    void append(const Style& style, char c)
    {
        if (style.skip)
            return;
        if (m_skipAfterUnicode > 0) {
            --m_skipAfterUnicode;
            return;
        }
        auto& runs = m_paragraphs.back();
        if (runs.empty() || runs.back().bold != style.bold || runs.back().italic != style.italic
            || runs.back().underline != style.underline)
            runs.push_back({std::string(), style.bold, style.italic, style.underline});
        runs.back().text += c;
    }

    // Reads the control after a backslash at `i`; returns where reading goes on.
    std::size_t control(std::size_t i, Style& style)
    {
        if (i >= m_rtf.size())
            return i;
        const char c = m_rtf[i];
        if (c == '\\' || c == '{' || c == '}') {
            append(style, c);
            return i + 1;
        }
        if (c == '~') {
            append(style, ' ');
            return i + 1;
        }
        if (c == '_') {
            append(style, '-');
            return i + 1;
        }
        if (c == '*') {
            style.skip = true; // an optional destination this reader does not know
            return i + 1;
        }
        if (c == '\'') {
            const int hi = i + 1 < m_rtf.size() ? hexValue(m_rtf[i + 1]) : -1;
            const int lo = i + 2 < m_rtf.size() ? hexValue(m_rtf[i + 2]) : -1;
            // Without two hex digits only the backslash and quote are consumed. With them, \'e9
            // gives 14 * 16 + 9 = 233.
            if (hi < 0 || lo < 0)
                return i + 1;
            append(style, char(hi * 16 + lo));
            return i + 3;
        }
        if (c == '\r' || c == '\n') {
            newParagraph(style);
            return i + 1;
        }
        if (!std::isalpha(static_cast<unsigned char>(c)))
            return i + 1; // other control symbols print nothing
        std::size_t end = i;
        while (end < m_rtf.size() && std::isalpha(static_cast<unsigned char>(m_rtf[end])))
            ++end;
        const std::string_view word = m_rtf.substr(i, end - i);
        std::optional<long> parameter;
        std::size_t p = end;
        if (p < m_rtf.size() && (m_rtf[p] == '-' || std::isdigit(static_cast<unsigned char>(m_rtf[p])))) {
            const bool negative = m_rtf[p] == '-';
            if (negative)
                ++p;
            long value = 0;
            // The bound ends the loop once the value reaches a million, so a long row of digits
            // cannot overflow it.
            while (p < m_rtf.size() && std::isdigit(static_cast<unsigned char>(m_rtf[p])) && value < 1000000)
                value = value * 10 + (m_rtf[p++] - '0');
            parameter = negative ? -value : value;
        }
        // One space after a control word belongs to the word; a second one is text.
        if (p < m_rtf.size() && m_rtf[p] == ' ')
            ++p;
        applyWord(word, parameter, style);
        return p;
    }

    void applyWord(std::string_view word, std::optional<long> parameter, Style& style)
    {
        // A bare \b or \b1 switches on, \b0 switches off.
        const bool on = !parameter || *parameter != 0;
        if (word == "b") {
            style.bold = on;
        } else if (word == "i") {
            style.italic = on;
        } else if (word == "ul") {
            style.underline = on;
        } else if (word == "ulnone") {
            style.underline = false;
        } else if (word == "plain") {
            style.bold = style.italic = style.underline = false;
        } else if (word == "par" || word == "line") {
            newParagraph(style);
        } else if (word == "u" && parameter) {
            append(style, fromUnicode(*parameter));
            // Set after the append, or the character just decoded would itself be dropped.
            m_skipAfterUnicode = m_unicodeSkip;
        } else if (word == "uc" && parameter) {
            m_unicodeSkip = int(*parameter);
        } else {
            for (const char* skipped : kSkippedDestinations) {
                if (word == skipped) {
                    style.skip = true;
                    return;
                }
            }
            for (const auto& named : kNamedChars) {
                if (word == named.word) {
                    append(style, named.byte);
                    return;
                }
            }
        }
    }

    void newParagraph(const Style& style)
    {
        // The style is untouched, so bold runs on into the next paragraph.
        if (!style.skip)
            m_paragraphs.emplace_back();
    }

    std::string_view m_rtf;
    std::vector<StyledParagraph> m_paragraphs;
    int m_unicodeSkip = 1;
    int m_skipAfterUnicode = 0;
};

} // namespace

bool looksLikeRtf(std::string_view text)
{
    return text.substr(0, 5) == "{\\rtf";
}

std::vector<StyledParagraph> plainParagraphs(std::string_view text)
{
    std::vector<StyledParagraph> paragraphs;
    std::size_t start = 0;
    // The "<=" lets empty text through once, giving a single empty paragraph.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        StyledParagraph paragraph;
        if (!line.empty())
            paragraph.push_back({std::string(line)});
        paragraphs.push_back(std::move(paragraph));
        if (end == std::string_view::npos)
            break;
        // CR LF counts as one line end, so "a\r\n\r\nb" gives "a", an empty paragraph and "b".
        start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
        if (start == text.size())
            break; // a final line end adds no empty paragraph
    }
    return paragraphs;
}

// Only one trailing paragraph is removed, and never the sole one: "a\par" gives one paragraph,
// while "a\par\par" keeps an empty second one.
std::optional<std::vector<StyledParagraph>> parseRtf(std::string_view rtf)
{
    if (!looksLikeRtf(rtf))
        return std::nullopt;
    auto paragraphs = RtfReader(rtf).read();
    // A document ends with \par: that closes the last paragraph, it adds none.
    if (paragraphs && paragraphs->size() > 1 && paragraphs->back().empty())
        paragraphs->pop_back();
    return paragraphs;
}

} // namespace km::canvas
