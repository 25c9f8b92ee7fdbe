// Memo text as paragraphs of styled runs: plain text, or the small rich-text
// subset report texts use (bold, italic, underline, paragraphs).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km::canvas {

struct StyledText {
    std::string text; // 8-bit (Windows-1252)
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

using StyledParagraph = std::vector<StyledText>;

// Lines of plain text, split at CR LF, LF or CR.
std::vector<StyledParagraph> plainParagraphs(std::string_view text);

// Rich text starting "{\rtf"; anything else, or rich text whose groups do not
// balance, gives nothing (the caller prints it as plain text). Control words
// outside the subset are skipped; font, colour and style tables and other
// destinations are left out.
std::optional<std::vector<StyledParagraph>> parseRtf(std::string_view rtf);

bool looksLikeRtf(std::string_view text);

} // namespace km::canvas
