// Rich and plain texts of the bundle in Qt text documents, read by the same
// rich-text reader as the report canvas's memo buffers.
#pragma once

#include <QTextDocument>

#include <string>
#include <string_view>

namespace km::qm {

// Fills the document with the text: rich text when it starts "{\rtf", else
// plain lines. Rich text whose groups do not balance raises an Error.
void loadRichText(QTextDocument& document, std::string_view text);

// The text as a rich-text file: rich text as it stands, plain text wrapped.
std::string asRichTextFile(std::string_view text);

} // namespace km::qm
