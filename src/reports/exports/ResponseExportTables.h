// What the response export knows about an exam node before it reads any
// candidate: the node's cells in the order they are written, and for each
// cell and each exam version in use, where the candidate's answer lies and
// what every possible response byte there gives (score text, valid,
// correct, certainty). A candidate's line is then a walk over its bytes
// with table look-ups; the marking core is asked only while the tables are
// built, so its rules stay the only ones.
#pragma once

#include "model/scoring/ResponseScoring.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace km {

class ScoringList;
class TExamInfo;
struct TPaperInfo;
struct TPaperScoring;
struct TQuestionScoring;
struct TSheetDefInfo;

namespace response_export {

// A candidate's responses as the tables read them: byte 0 stands for every
// position outside the response string (no response), bytes 1 to 2400 are
// the positions.
inline constexpr std::size_t kResponseLength = 2400;
inline constexpr int kOutside = 0;

// Versions a user field can give (its text as a number from 0 to 99).
inline constexpr std::size_t kVersionSlots = 100;

// Response bytes fall into a few classes that every rule treats alike: on
// a single-answer paper the letter A to Z (1 to 26) or anything else (0);
// on a true/false paper the true character (1), the false character (2) or
// anything else (0).
inline constexpr std::size_t kSingleClasses = 27;
inline constexpr std::size_t kPartClasses = 3;

// Texts made once per run, kept end to end in one block so that the lines
// copy them with short fixed-size moves: each text is readable 16 bytes past
// its start.
class TextPool {
public:
    static constexpr std::size_t kSlack = 16;
    struct Text {
        std::uint32_t at = 0;
        std::uint32_t size = 0;
    };
    Text add(std::string_view text);
    const char* data() const noexcept { return m_bytes.data(); }
    std::size_t longest() const noexcept { return m_longest; }

private:
    std::string m_bytes;
    std::size_t m_longest = 0;
};

// What one response byte class gives at one cell for one version.
struct Outcome {
    enum : std::uint8_t { Valid = 1, Correct = 2, Levelled = 4, LevelCorrect = 8 };
    std::uint32_t scoreAt = 0; // separator and score text (or "*.*") in the pool
    std::uint16_t scoreSize = 0;
    std::uint8_t flags = 0;
};

// A segment's cells for one version: where each cell's answer lies, and
// each class's outcome (`classes` per cell, in cell order). Kept apart so
// that a pass needing only the answers reads only them.
struct VersionedCells {
    std::size_t classes = kSingleClasses;
    std::vector<std::uint16_t> at;
    std::vector<Outcome> outcomes;

    const Outcome& outcome(std::size_t cell, std::size_t cls) const noexcept { return outcomes[cell * classes + cls]; }
};

// A cell of a node: one single-answer question or one true/false part.
struct Cell {
    const TPaperScoring* block = nullptr;
    const TQuestionScoring* record = nullptr;
    int question = 0;
    int paper = 0;
    int position = 0;          // the master position the key and the marks follow
    int part = 0;              // 0 for a single-answer question
    std::uint16_t markAt = kOutside; // where its certainty mark lies
    bool counted = false;      // counts as correct, incorrect or void
    bool unkeyed = false;      // '*' in the key
    bool separated = false;    // a responses cell that starts a column
    bool feedback = false;     // a feedback cell
    TextPool::Text feedbackText; // separator and the quoted text
};

// Cells of one paper that follow each other, with their tables per version
// made the first time a candidate of that version needs them.
struct Segment {
    std::size_t begin = 0;
    std::size_t end = 0;
    int paper = 0;
    bool single = true;
    std::array<std::unique_ptr<VersionedCells>, kVersionSlots> versions;
};

// Where a candidate's answer shows that the node was taken, per paper and
// version: the positions counted for the node.
struct TakenPositions {
    int paper = 0;
    std::array<std::unique_ptr<std::vector<std::uint16_t>>, kVersionSlots> versions;
};

struct NodePlan {
    int firstQuestion = 0;
    std::vector<Cell> cells;
    std::vector<Segment> segments;
    std::vector<TakenPositions> taken;
    std::uint16_t certaintyOffset = 0;
};

// The run's tables: byte classes, texts, and each node's plan.
class ResponseExportTables {
public:
    struct Job {
        const ScoringList& scoring;
        const TSheetDefInfo& info;
        const TPaperInfo& papers;
        const ScoringSettings& settings;
        const std::string& key; // the answer key text
        const std::vector<std::string>& feedback;
        std::string_view listSeparator;
        std::string_view decimalSeparator;
        int decimals = 2;
        bool certainty = false; // certainty columns are written
        bool commaSeparated = true; // every response its own column
    };

    explicit ResponseExportTables(const Job& job);

    NodePlan& plan(TExamInfo& node);
    const VersionedCells& versioned(NodePlan& plan, Segment& segment, int version);
    const std::vector<std::uint16_t>& takenPositions(TExamInfo& node, TakenPositions& taken, int version);

    std::uint8_t classOf(bool single, unsigned char byte) const noexcept
    {
        return single ? m_singleClass[byte] : m_partClass[byte];
    }
    // The byte as the responses content shows it: without its flag.
    char shown(unsigned char byte) const noexcept { return m_shown[byte]; }
    bool answered(unsigned char byte) const noexcept { return m_answered[byte]; }
    // The certainty level of a mark byte, -1 for none.
    int tagLevel(unsigned char byte) const noexcept { return m_tagLevel[byte]; }
    // The separator and the certainty mark of a level (-1 to 4), right or wrong.
    TextPool::Text certaintyText(bool correct, int level) const noexcept
    {
        return m_certaintyTexts[correct ? 1 : 0][std::size_t(level + 1)];
    }
    const TextPool& texts() const noexcept { return m_texts; }
    TextPool::Text separatorText() const noexcept { return m_separator; }
    TextPool::Text starText() const noexcept { return m_star; } // separator and "*"
    std::size_t separatorSize() const noexcept { return m_job.listSeparator.size(); }

private:
    void buildCells(TExamInfo& node, NodePlan& plan);
    void buildOutcomes(const Cell& cell, int version, bool single, std::uint16_t& answerAt, Outcome* outcomes);
    TextPool::Text scoreText(float score);

    Job m_job;
    std::array<std::uint8_t, 256> m_singleClass{};
    std::array<std::uint8_t, 256> m_partClass{};
    std::array<int, kSingleClasses> m_singleSample{};
    std::array<int, kPartClasses> m_partSample{};
    std::array<char, 256> m_shown{};
    std::array<bool, 256> m_answered{};
    std::array<int, 256> m_tagLevel{};
    std::array<std::array<TextPool::Text, 6>, 2> m_certaintyTexts{};
    TextPool m_texts;
    TextPool::Text m_unkeyed;
    TextPool::Text m_separator;
    TextPool::Text m_star;
    std::unordered_map<std::uint32_t, TextPool::Text> m_scores; // by the score's bits
    std::vector<std::pair<const TExamInfo*, std::unique_ptr<NodePlan>>> m_plans;
    std::string m_scratch; // a response string the tables are worked out on
};

} // namespace response_export
} // namespace km
