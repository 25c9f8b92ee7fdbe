// The candidate rows of a response file's working table, for the exam
// score calculation.
#pragma once

#include "model/scores/ExamScores.h"
#include "platform/dbase/Table.h"

#include <array>
#include <optional>
#include <string>

namespace km {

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

private:
    using Column = std::optional<dbase::FieldHandle>;
    dbase::Table& m_table;
    Column m_scanned;
    Column m_selected;
    Column m_candNo;
    Column m_candName;
    Column m_responses;
    std::array<Column, kMaxLookups> m_user;
    std::uint32_t m_remembered = 0;
};

} // namespace km
