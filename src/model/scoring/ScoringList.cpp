// The scoring list and its reading and writing as one block of records.
#include "model/scoring/ScoringList.h"

#include "model/sheet/ModelLimits.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Error.h"

#include <cassert>
#include <string>

namespace km {

// Holds the answer key in memory as an optional header plus a vector of question records, and
// moves it to and from bytes. The header decides whether the list is empty, so it must be set
// before questions are appended. Each method here that changes the header or the records as a
// whole ends by bringing the header's record count in line. Reading checks the size, derives the
// header fields and then hands everything to assign.
const TScoringHeader& ScoringList::header() const
{
    assert(m_header);
    return *m_header;
}

TScoringHeader& ScoringList::header()
{
    assert(m_header);
    return *m_header;
}

// The assert guards debug builds; otherwise at() throws std::out_of_range. Number 0 is caught too,
// since 0 - 1 wraps to the largest size_t.
const TQuestionScoring& ScoringList::question(std::size_t number) const
{
    assert(number >= 1 && number <= m_questions.size());
    return m_questions.at(number - 1);
}

TQuestionScoring& ScoringList::question(std::size_t number)
{
    assert(number >= 1 && number <= m_questions.size());
    return m_questions.at(number - 1);
}

void ScoringList::assign(const TScoringHeader& header, std::vector<TQuestionScoring> questions)
{
    m_header = header;
    m_questions = std::move(questions);
    syncCount();
}

// The record count in the given header is overwritten by the number of records already held.
void ScoringList::setHeader(const TScoringHeader& header)
{
    m_header = header;
    syncCount();
}

void ScoringList::appendQuestion(const TQuestionScoring& question)
{
    assert(m_header);
    m_questions.push_back(question);
    syncCount();
}

void ScoringList::clear() noexcept
{
    m_header.reset();
    m_questions.clear();
}

void ScoringList::syncCount() noexcept
{
    if (m_header)
        m_header->QuestionRecordCount = static_cast<std::uint16_t>(m_questions.size());
}

void ScoringList::writeTo(ByteWriter& out) const
{
    const std::size_t at = out.size();
    if (!m_header) {
        // A zero record count is what readScoringList takes for an empty list.
        out.bytes(at, std::vector<std::uint8_t>(kScoringHeaderSize, 0));
        return;
    }
    // Checked before anything is written, so a refusal leaves `out` as it was.
    if (m_questions.size() > static_cast<std::size_t>(kMaxQuestions))
        throw Error("The answer key holds " + std::to_string(m_questions.size())
                    + " questions; at most " + std::to_string(kMaxQuestions) + " can be saved.");
    TScoringHeader stored = *m_header;
    // Set again on a copy, because header() gives callers a reference through which the count can
    // be changed.
    stored.QuestionRecordCount = static_cast<std::uint16_t>(m_questions.size());
    writeScoringHeader(out, at, stored);
    std::size_t next = at + kScoringHeaderSize;
    for (const auto& q : m_questions) {
        writeQuestionScoring(out, next, q);
        next += kQuestionScoringSize;
    }
}

ScoringListRead readScoringList(const ByteReader& in, std::size_t at)
{
    ScoringListRead result;
    TScoringHeader header = readScoringHeader(in, at);
    deriveScoringHeader(header);
    const std::size_t first = at + kScoringHeaderSize;
    const std::size_t count = header.QuestionRecordCount;
    // Must come before the reserve below. For 40 questions it asks for 40 * 190 = 7600 bytes after
    // the header.
    in.require(first, count * kQuestionScoringSize, "question scoring records");
    result.end = first + count * kQuestionScoringSize;
    // The list stays without a header, whatever else the stored header held; end still points just
    // past it.
    if (count == 0)
        return result;

    std::vector<TQuestionScoring> questions;
    questions.reserve(count);
    for (std::size_t j = 0; j < count; ++j)
        questions.push_back(readQuestionScoring(in, first + j * kQuestionScoringSize));
    // Must follow deriveScoringHeader, which resets the slot to -1. Only the first question's
    // version numbers are looked at.
    header.LastVersionSlot = lastVersionSlotOf(questions.front());
    result.list.assign(header, std::move(questions));
    return result;
}

} // namespace km
