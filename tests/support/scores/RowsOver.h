// Candidate rows that read another source's rows as they stand: a test
// derives from it and changes only what its case needs (a row that fails,
// rows that can only be walked, rows held or not).
#pragma once

#include "model/scores/ExamScores.h"

namespace km::test {

class RowsOver : public CandidateRowSource {
public:
    explicit RowsOver(MemoryCandidateRows& rows) : m_rows(rows) {}

    std::size_t rowCount() const override { return m_rows.rowCount(); }
    void beginWalk() override { m_rows.beginWalk(); }
    void endWalk() noexcept override { m_rows.endWalk(); }
    bool first() override { return m_rows.first(); }
    bool next() override { return m_rows.next(); }
    std::uint32_t rowId() const override { return m_rows.rowId(); }
    std::int32_t scanned() const override { return m_rows.scanned(); }
    bool selected() const override { return m_rows.selected(); }
    std::string candNo() const override { return m_rows.candNo(); }
    std::string candName() const override { return m_rows.candName(); }
    std::string responses() const override { return m_rows.responses(); }
    std::string userField(int number) const override { return m_rows.userField(number); }

protected:
    MemoryCandidateRows& rows() const noexcept { return m_rows; }

private:
    MemoryCandidateRows& m_rows;
};

} // namespace km::test
