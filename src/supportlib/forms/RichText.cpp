// Rich text through the canvas's rich-text reader.
#include "supportlib/forms/RichText.h"

#include "platform/Error.h"
#include "platform/canvas/RtfText.h"
#include "supportlib/forms/QmForms.h"

#include <QTextCursor>

namespace km::qm {

// Turns bundle texts into Qt documents and into rich-text files, choosing in both cases by the
// same test for rich text. Parsing finishes before the document is cleared, so text that raises an
// Error leaves the old content in place.
void loadRichText(QTextDocument& document, std::string_view text)
{
    std::vector<canvas::StyledParagraph> paragraphs;
    if (canvas::looksLikeRtf(text)) {
        auto parsed = canvas::parseRtf(text);
        if (!parsed)
            throw Error("The rich text cannot be read: its groups do not balance");
        paragraphs = std::move(*parsed);
    } else {
        paragraphs = canvas::plainParagraphs(text);
    }
    document.clear();
    QTextCursor cursor(&document);
    bool first = true;
    for (const auto& paragraph : paragraphs) {
        // A cleared document already holds one empty block, which the first paragraph fills; three
        // paragraphs need two new blocks.
        if (!first)
            cursor.insertBlock();
        first = false;
        for (const auto& run : paragraph) {
            QTextCharFormat format;
            format.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
            format.setFontItalic(run.italic);
            format.setFontUnderline(run.underline);
            cursor.insertText(toQ(run.text), format);
        }
    }
}

std::string asRichTextFile(std::string_view text)
{
    if (canvas::looksLikeRtf(text))
        return std::string(text);
    std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0 ";
    for (const auto& paragraph : canvas::plainParagraphs(text)) {
        for (const auto& run : paragraph) {
            for (const char c : run.text) {
                const auto byte = static_cast<unsigned char>(c);
                // These three characters are rich-text syntax, so a leading backslash keeps them
                // as text.
                if (c == '\\' || c == '{' || c == '}') {
                    rtf += '\\';
                    rtf += c;
                } else if (byte >= 0x80) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    // Two hex digits carry the byte in the code page named in the header: 0xE9
                    // becomes \'e9, from 0x0E and 0x09.
                    rtf += "\\'";
                    rtf += kHex[byte >> 4];
                    rtf += kHex[byte & 0x0F];
                } else {
                    rtf += c;
                }
            }
        }
        rtf += "\\par\n";
    }
    rtf += "}";
    return rtf;
}

} // namespace km::qm
