// The QUESTIONS column of the exam style table: which questions a
// non-contiguous sub-test chooses, four questions to a character.
#pragma once

#include "model/sheet/ModelLimits.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace km {

using QuestionSelection = std::array<std::uint8_t, kMaxQuestions>;

// Character k (1-based) stands for questions base + 4(k - 1) + j, j = 0..3;
// bit 2j set means chosen. Bits 1, 3, 5 and 7 are always set, so every
// character is 0xAA plus the chosen bits and none is ever zero.
inline constexpr std::uint8_t kQuestionsCharBase = 0xAA;
inline constexpr std::size_t kQuestionsEncodedChars = 600;   // questions base .. base + 2399
inline constexpr std::size_t kQuestionsColumnWidth = 250;    // what the column keeps: 1000 questions
inline constexpr int kQuestionsStorable = 4 * static_cast<int>(kQuestionsColumnWidth);

// The 600 characters for the chosen questions base .. base + 2399 (question
// q chosen when selection[q - 1] is not 0; numbers above 2400 never are).
std::string EncodeQuestions(const QuestionSelection& selection, int base);

// The column text: the first 250 characters of the encoding.
std::string QuestionsColumnText(const QuestionSelection& selection, int base);

// The first chosen question the column cannot hold (beyond base + 999), or 0.
int FirstUnstorableQuestion(const QuestionSelection& selection, int base);

// Clears `selection` and sets the questions the column chooses; at most 599
// characters are read, numbers above 2400 ignored, an empty column chooses none.
void DecodeQuestions(std::string_view column, int base, QuestionSelection& selection);

} // namespace km
