// Encoding and decoding of the QUESTIONS column.
#include "model/exam/ExamQuestions.h"

#include <algorithm>

namespace km {

namespace {

// Packs a question selection into characters and unpacks it again, four questions to a character
// on the even bits. Encoding and decoding must use the same base, since the text does not record
// it. Both sides pass over question numbers outside 1 to kMaxQuestions.
bool chosen(const QuestionSelection& selection, int question)
{
    return question >= 1 && question <= kMaxQuestions && selection[static_cast<std::size_t>(question - 1)] != 0;
}

// The decoder reads into a zero-filled buffer of this size, one short of it.
constexpr std::size_t kQuestionsReadChars = kQuestionsEncodedChars - 1;

} // namespace

std::string EncodeQuestions(const QuestionSelection& selection, int base)
{
    std::string text(kQuestionsEncodedChars, '\0');
    for (std::size_t k = 0; k < kQuestionsEncodedChars; ++k) {
        // Starting from the fixed bits, question j of the four adds bit 2j. With base 1 and
        // questions 1 and 3 chosen, the first character is 0xAA | 0x01 | 0x10 = 0xBB.
        std::uint8_t c = kQuestionsCharBase;
        for (int j = 0; j < 4; ++j)
            if (chosen(selection, base + 4 * static_cast<int>(k) + j))
                c = static_cast<std::uint8_t>(c | (1u << (2 * j)));
        text[k] = static_cast<char>(c);
    }
    return text;
}

std::string QuestionsColumnText(const QuestionSelection& selection, int base)
{
    return EncodeQuestions(selection, base).substr(0, kQuestionsColumnWidth);
}

int FirstUnstorableQuestion(const QuestionSelection& selection, int base)
{
    // With base 1 the search starts at question 1001, the first one past the column's width; the
    // lower bound of 1 serves a strongly negative base.
    for (int q = std::max(1, base + kQuestionsStorable); q <= kMaxQuestions; ++q)
        if (chosen(selection, q))
            return q;
    return 0;
}

void DecodeQuestions(std::string_view column, int base, QuestionSelection& selection)
{
    selection.fill(0);
    const std::size_t count = std::min(column.size(), kQuestionsReadChars);
    for (std::size_t k = 0; k < count; ++k) {
        const auto c = static_cast<std::uint8_t>(column[k]);
        for (int j = 0; j < 4; ++j) {
            const int question = base + 4 * static_cast<int>(k) + j;
            // The fixed odd bits are never tested. A character 0xBB at k = 0 has bits 0 and 4 set
            // and so selects base and base + 2.
            if ((c & (1u << (2 * j))) != 0 && question >= 1 && question <= kMaxQuestions)
                selection[static_cast<std::size_t>(question - 1)] = 1;
        }
    }
}

} // namespace km
