// The candidate rows of a response file's working table, for the exam
// score calculation.
#pragma once

#include "model/ExamScores.h"

#include <array>
#include <optional>
#include <string>

namespace km {

namespace dbase {
class Table;
}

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
    dbase::Table& m_table;
    std::optional<std::string> m_scanned;
    std::optional<std::string> m_selected;
    std::optional<std::string> m_candNo;
    std::optional<std::string> m_candName;
    std::optional<std::string> m_responses;
    std::array<std::optional<std::string>, kMaxLookups> m_user;
    std::uint32_t m_remembered = 0;
};

} // namespace km
