// The fixed-size records of the answer key and score grid: the scoring header
// (item 0 of the scoring list), its sixteen paper descriptions and one record
// per question. Their byte layout is part of the response-file format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace km {

class ByteReader;
class ByteWriter;

// Slots of the fixed arrays inside the records.
inline constexpr std::size_t kPaperScoringSlots = 16;
inline constexpr std::size_t kQuestionValueSlots = 27; // slot 0 don't know, 1..26 options A..Z
inline constexpr std::size_t kVersionQuestionSlots = 10; // exam versions 2 to 11
inline constexpr std::size_t kItemCodeLength = 8;
inline constexpr std::size_t kItemDataLength = 26;

inline constexpr std::size_t kScoringHeaderSize = 1699;
inline constexpr std::size_t kPaperScoringSize = 101;
inline constexpr std::size_t kQuestionScoringSize = 190;

inline constexpr std::size_t kScoringHeaderReservedSize = 78;
inline constexpr std::size_t kPaperScoringReservedSize = 78;
inline constexpr std::size_t kQuestionScoringReservedSize = 22;

// Scoring styles of a paper.
inline constexpr std::uint16_t kStyleSingleAnswer = 1; // each option has a score
inline constexpr std::uint16_t kStyleTrueFalse = 2; // each part has a key

// Keys of a true/false part in `TQuestionScoring::Values`.
inline constexpr float kKeyTrue = 1.0f;
inline constexpr float kKeyFalse = 0.0f;
inline constexpr float kKeyDontKnow = -1.0f;

struct TPaperScoring {
    std::uint16_t Style = 0;
    std::uint16_t FirstQuestion = 0; // 0 = not set; derived on read
    std::uint16_t QuestionCount = 0;
    bool VariableParts = false;
    bool VariableScoring = false;
    std::uint8_t Parts = 0;
    float CorrectScore = 0.0f;
    float IncorrectScore = 0.0f;
    float DontKnowScore = 0.0f;
    std::uint16_t FirstResponse = 0; // 0 = not set; derived on read
    // No meaning in this program; a record read from a file carries them on.
    std::array<std::uint8_t, kPaperScoringReservedSize> Reserved{};

    bool operator==(const TPaperScoring&) const = default;
};

struct TScoringHeader {
    std::uint16_t QuestionRecordCount = 0;
    std::uint8_t PaperCount = 0;
    std::array<TPaperScoring, kPaperScoringSlots> Papers{};
    // Highest version slot (0..9) of the first question record that holds a
    // question number; -1 when none. Recomputed on every read.
    std::int8_t LastVersionSlot = -1;
    bool HasSubTestParts = false; // the papers follow the sheet's sub-test parts
    std::array<std::uint8_t, kScoringHeaderReservedSize> Reserved{};

    bool operator==(const TScoringHeader&) const = default;
};

struct TQuestionScoring {
    std::uint8_t ItemCount = 0;
    // Slot 0 the question's don't-know score; slots 1..26 the score of option
    // A..Z, or on true/false papers the key of part 1..26.
    std::array<float, kQuestionValueSlots> Values{};
    bool TestQuestion = false;
    std::array<std::uint8_t, kItemCodeLength> ItemCode{}; // zero-padded
    std::int32_t ItemNumber = 0;
    std::array<std::uint8_t, kItemDataLength> ItemData{};
    // Entry v - 2 holds the master question that exam version v prints in this
    // place; 0 = not used.
    std::array<std::uint16_t, kVersionQuestionSlots> VersionQuestion{};
    std::array<std::uint8_t, kQuestionScoringReservedSize> Reserved{};

    bool operator==(const TQuestionScoring&) const = default;
};

// Byte codecs at fixed offsets. The readers check the counts the rest of the
// program indexes arrays with (papers, items per question, parts) and throw
// FileFormatError naming the field when one lies beyond the model's limits.
void writeScoringHeader(ByteWriter& out, std::size_t at, const TScoringHeader& header);
TScoringHeader readScoringHeader(const ByteReader& in, std::size_t at);
void writePaperScoring(ByteWriter& out, std::size_t at, const TPaperScoring& paper);
TPaperScoring readPaperScoring(const ByteReader& in, std::size_t at);
void writeQuestionScoring(ByteWriter& out, std::size_t at, const TQuestionScoring& question);
TQuestionScoring readQuestionScoring(const ByteReader& in, std::size_t at);

// The derivations a reader applies to a header just read: `LastVersionSlot`
// reset to -1, and zero first question and first response numbers of the
// first `PaperCount` papers filled from the running totals of the papers
// before them.
void deriveScoringHeader(TScoringHeader& header);
// The highest version slot of a question record that holds a question
// number, or -1.
std::int8_t lastVersionSlotOf(const TQuestionScoring& question);

} // namespace km
