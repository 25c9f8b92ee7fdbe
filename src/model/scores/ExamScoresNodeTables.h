// The per-node tables of an exam score plan: where each question place
// lies, the record that marks it under each version slot, and what a node
// counts. Shared by the plan's files only.
#pragma once

#include "model/scores/ExamScoresPlan.h"

#include "model/exam/ResponseCodes.h"
#include "model/scoring/MarkingCore.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace km::plantables {

inline constexpr int kLetterClasses = kMaxItemsPerQuestion + 1;
inline constexpr int kPartClasses = 3;
inline constexpr std::uint8_t kMayTakeLevel = 1;
inline constexpr std::uint8_t kCorrect = 2;
// A count key's answer classes, as the marking core gives them.
inline constexpr std::uint8_t kNotAnswered = scoring::kAnswerNotValid;
inline constexpr std::uint8_t kWrong = scoring::kAnswerWrong;
inline constexpr std::uint8_t kRight = scoring::kAnswerRight;

// A candidate's response bytes, read as the marking core reads them.
class Responses {
public:
    explicit Responses(std::string_view codes) : m_data(codes.data()), m_size(codes.size()) {}
    char at(int position) const noexcept
    {
        if (position < 1 || static_cast<std::size_t>(position) > m_size)
            return kNoResponse;
        return responseCharacter(m_data[position - 1]);
    }

private:
    const char* m_data;
    std::size_t m_size;
};

// The table index of a response character: its 7-bit code.
inline std::size_t asciiIndex(char c) noexcept
{
    return static_cast<std::uint8_t>(c) & 0x7F;
}

} // namespace km::plantables

namespace km {

struct ExamScorePlan::Place {
    int paper = kNoPaper;
    int position = 0;   // first position
    bool single = true;
    int parts = 1;      // positions taken
};

struct ExamScorePlan::PlaceSlot {
    bool built = false;
    int record = 0;     // the record whose key marks the place
    bool excluded = false;
    int usedParts = 0;  // parts the record uses (1 for single answer)
    int scores = -1;    // first score table entry
};

struct ExamScorePlan::CountItem {
    int position = 0;
    int paper = 0;
    bool single = true;
};

struct ExamScorePlan::CountSlot {
    bool built = false;
    int position = 0;
    int classes = -1;
};

struct ExamScorePlan::Node {
    TExamInfo* exam = nullptr;
    QuestionRange range;
    std::vector<int> places;               // places counted under some slot, in order
    std::vector<std::uint16_t> counted;    // per place: bit s, counted under slot s

    bool certaintyCompiled = false;
    bool certaintyByCore = false;          // scored with the marking core itself
    int cmOffset = 0;
    std::vector<int> certaintyPlaces;
    std::vector<std::uint16_t> certaintyCounted;
    std::vector<int> certaintyTables;      // place * kSlots + slot

    bool countsCompiled = false;
    std::vector<CountItem> countItems;
    std::vector<CountSlot> countSlots;     // item * kSlots + slot

    bool rangeFixed = false;
    ScoreRange fixedRange;
    // Looked up by the selection's text where it lies, without a copy.
    struct SelectionHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, ScoreRange, SelectionHash, std::equal_to<>> rangeOfSelection;
};

} // namespace km
