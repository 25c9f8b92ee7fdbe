// The candidate rows of a response file's working table, for the exam
// score calculation.
#pragma once

#include "model/scores/ExamScores.h"
#include "platform/dbase/RowReader.h"
#include "platform/dbase/Table.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace km {

// During a walk the rows are held: the table keeps its rows in memory, and
// its memo file is mapped for the walk, so any thread reads any row in place
// (texts as slices of the row, responses as views into the memo file). Not
// when the table has an unposted edit or a batch open, nor when a column
// is of a kind whose text must be decoded (a binary number, a memo): the
// walk then reads the rows itself.
class DbaseCandidateRows final : public CandidateRowSource {
public:
    // The table stays open and owned by the caller; columns are found once.
    explicit DbaseCandidateRows(dbase::Table& table);

    std::size_t rowCount() const override;
    void beginWalk() override;
    void endWalk() noexcept override;
    bool first() override;
    bool next() override;
    std::uint32_t rowId() const override;
    std::int32_t scanned() const override;
    bool selected() const override;
    std::string candNo() const override;
    std::string candName() const override;
    std::string responses() const override;
    std::string userField(int number) const override;
    bool holdsRows() const override { return m_held != nullptr; }
    void heldRow(std::uint32_t rowId, std::size_t userFields, HeldRow& row) const override;
    void heldChoices(std::vector<RowChoice>& choices) override;

private:
    bool columnsReadInPlace() const;
    std::int32_t heldScanned(std::uint32_t rowId) const;
    std::size_t heldResponseSize(std::uint32_t rowId, std::int32_t scanned);

    using Column = std::optional<dbase::FieldHandle>;
    dbase::Table& m_table;
    Column m_scanned;
    Column m_selected;
    Column m_candNo;
    Column m_candName;
    Column m_responses;
    std::array<Column, kMaxLookups> m_user;
    std::uint32_t m_remembered = 0;
    // The rows not deleted, counted once when a walk begins: counting reads
    // every row's flag, and a calculation asks several times.
    std::optional<std::size_t> m_walkRows;
    bool m_inPlace = false;
    // The rows as the walk that stands reads them; none outside a walk.
    std::unique_ptr<dbase::RowReader> m_held;
    // The responses heldChoices found, by record number (a null view where
    // it found none), so that a row's record finds them without reading
    // the memo's block header again; cleared with the reader.
    std::vector<std::string_view> m_responsesFound;
};

} // namespace km
