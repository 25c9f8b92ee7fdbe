// The question-bank statistics file ("KMtoIVLT"): fixed-size little-endian
// records without separators, told apart by their order. Per block (one per
// group of the run): a file header, an exam header, then for each exported
// position its question, statistics, option, part-question and part records.
// Each record is zero-filled before its fields are set; -1000.0 in a real
// field means "not available".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace km {

class ByteSink;

inline constexpr std::size_t kBankFileHeaderSize = 265;
inline constexpr std::size_t kBankExamHeaderSize = 540;
inline constexpr std::size_t kBankQuestionSize = 287;
inline constexpr std::size_t kBankSingleStatsSize = 294;
inline constexpr std::size_t kBankOptionSize = 286;
inline constexpr std::size_t kBankPartQuestionSize = 262;
inline constexpr std::size_t kBankPartSize = 370;

// Text field widths; longer texts are cut to them.
inline constexpr std::size_t kBankExamNameLength = 255;
inline constexpr std::size_t kBankSubjectLength = 50;
inline constexpr std::size_t kBankGroupLength = 50;

inline constexpr float kBankNotAvailable = -1000.0f;

struct BankExamHeader {
    std::int32_t examNumber = 0;
    std::string date; // dd/mm/yyyy
    std::string name;
    std::int32_t candidates = 0;
    std::int32_t questions = 0;
    std::int32_t responses = 0;
    bool includeTestQuestions = false;
    std::string subject;
    std::string group;
};

struct BankQuestion {
    std::uint16_t number = 0;
    std::array<std::uint8_t, 8> itemCode{};
    std::int32_t itemNumber = 0;
    bool singleAnswer = true;
    std::int32_t parts = 0;   // options, or counted parts of a true/false question
    std::int32_t options = 0; // options + 2 on a single-answer paper, else 0
    float mean = 0;
    float deviation = 0;
    std::int32_t candidates = 0;
};

struct BankSingleStats {
    std::uint16_t number = 0;
    std::int32_t key = -1; // letter index from A = 0; -1 when none
    float facility = 0;
    float discrimination = 0;
    float pointBiserial = 0;
    std::array<float, 5> fifths{}; // highest fifth first
};

struct BankOption {
    std::uint16_t number = 0;
    std::int32_t option = 0; // -2 multiple or invalid, -1 no response, 0 = A, ...
    float score = 0;
    std::int32_t total = 0;
    std::int32_t lower = 0;
    std::int32_t middle = 0;
    std::int32_t upper = 0;
    float discrimination = kBankNotAvailable;
    float meanRaw = kBankNotAvailable;
    float meanWeighted = kBankNotAvailable;
};

struct BankPartQuestion {
    std::uint16_t number = 0;
    float correlation = 0;
};

struct BankPart {
    std::uint16_t number = 0;
    std::int32_t itemData = 0;
    std::int32_t candidates = 0;
    std::int32_t key = -1;                     // 1 true, 0 false, -1 neither
    std::array<std::int32_t, 5> frequencies{}; // multiple, no response, D, F, T
    // Right, wrong and no answer, each lower, middle, upper group.
    std::array<std::int32_t, 3> right{};
    std::array<std::int32_t, 3> wrong{};
    std::array<std::int32_t, 3> none{};
    float meanRight = kBankNotAvailable;
    float meanWrong = kBankNotAvailable;
    float meanVoid = kBankNotAvailable;
    float facility = 0;
    float discrimination = 0;
    float pointBiserial = 0;
    std::array<float, 5> fifths{};
    std::array<float, 3> answerDiscrimination{}; // D, F, T
    std::array<float, 3> answerMeanWeighted{};   // D, F, T
};

// Each record's bytes, exactly its size.
std::vector<std::uint8_t> encodeBankFileHeader();
std::vector<std::uint8_t> encodeBankExamHeader(const BankExamHeader& header);
std::vector<std::uint8_t> encodeBankQuestion(const BankQuestion& question);
std::vector<std::uint8_t> encodeBankSingleStats(const BankSingleStats& stats);
std::vector<std::uint8_t> encodeBankOption(const BankOption& option);
std::vector<std::uint8_t> encodeBankPartQuestion(const BankPartQuestion& partQuestion);
std::vector<std::uint8_t> encodeBankPart(const BankPart& part);

// A real field's value: single precision, "not available" for a value that
// is not a number or lies past the single range.
float bankReal(double value) noexcept;

// Writes the records of a file one after another into a sink.
class QuestionBankWriter {
public:
    explicit QuestionBankWriter(ByteSink& sink) : m_sink(sink) {}
    void block(const BankExamHeader& header);
    void question(const BankQuestion& question) { put(encodeBankQuestion(question)); }
    void singleStats(const BankSingleStats& stats) { put(encodeBankSingleStats(stats)); }
    void option(const BankOption& option) { put(encodeBankOption(option)); }
    void partQuestion(const BankPartQuestion& partQuestion) { put(encodeBankPartQuestion(partQuestion)); }
    void part(const BankPart& part) { put(encodeBankPart(part)); }

private:
    void put(const std::vector<std::uint8_t>& record);
    ByteSink& m_sink;
};

} // namespace km
