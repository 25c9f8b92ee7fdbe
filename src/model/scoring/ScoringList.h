// The scoring list of an open response file: the header (item 0) and one
// record per question (items 1 to n), as the answer-key editor builds it and
// the scoring reads it.
#pragma once

#include "model/scoring/ScoringRecords.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace km {

class ByteReader;
class ByteWriter;

// An empty list (no answer key yet) has no header. A list never keeps a
// header without question records after a read.
class ScoringList {
public:
    bool empty() const noexcept { return !m_header.has_value(); }
    // Items in the classic numbering: 0 for an empty list, else the header
    // plus one per question.
    std::size_t count() const noexcept { return m_header ? m_questions.size() + 1 : 0; }
    std::size_t questionCount() const noexcept { return m_questions.size(); }

    // The header of a list that is not empty.
    const TScoringHeader& header() const;
    TScoringHeader& header();
    // Question record `number`, 1-based as the list's items.
    const TQuestionScoring& question(std::size_t number) const;
    TQuestionScoring& question(std::size_t number);
    const std::vector<TQuestionScoring>& questions() const noexcept { return m_questions; }

    // Replaces the whole list; the header's record count follows the records.
    void assign(const TScoringHeader& header, std::vector<TQuestionScoring> questions);
    void setHeader(const TScoringHeader& header);
    void appendQuestion(const TQuestionScoring& question);
    void clear() noexcept;

    // Writes the header and the question records at the end of `out`; an
    // empty list is written as a header of zero bytes. The stored record count
    // is the number of records held, so the list always reads back whole.
    void writeTo(ByteWriter& out) const;

private:
    void syncCount() noexcept;

    std::optional<TScoringHeader> m_header;
    std::vector<TQuestionScoring> m_questions;
};

struct ScoringListRead {
    ScoringList list;
    std::size_t end = 0; // offset just after the last record read
};

// Reads a scoring list written by `ScoringList::writeTo` at `at`, applying
// the header derivations. Counts beyond the model's limits and records past
// the end of the bytes throw FileFormatError before anything is allocated.
ScoringListRead readScoringList(const ByteReader& in, std::size_t at);

} // namespace km
