// Candidate rows read from the working table through the dBase layer.
#include "model/scores/ExamScoresTable.h"

#include "platform/dbase/Table.h"

namespace km {

namespace {

// The column when the table has it; names match case-blind. Found once, so
// the walk reads every row by handle.
std::optional<dbase::FieldHandle> column(const dbase::Table& table, const std::string& name)
{
    if (!table.findField(name))
        return std::nullopt;
    return table.fieldHandle(name);
}

} // namespace

DbaseCandidateRows::DbaseCandidateRows(dbase::Table& table)
    : m_table(table), m_scanned(column(table, "SCANNED")), m_selected(column(table, "SELECTED")),
      m_candNo(column(table, "CANDNO")), m_candName(column(table, "CANDNAME")),
      m_responses(column(table, "RESPONSES"))
{
    for (int k = 1; k <= kMaxLookups; ++k)
        m_user[static_cast<std::size_t>(k - 1)] = column(table, "USER" + std::to_string(k));
}

std::size_t DbaseCandidateRows::rowCount() const
{
    return m_table.liveCount();
}

void DbaseCandidateRows::beginWalk()
{
    m_remembered = m_table.recordNo();
}

void DbaseCandidateRows::endWalk() noexcept
{
    try {
        if (m_remembered != 0)
            m_table.goTo(dbase::Bookmark{m_remembered});
    } catch (...) {
        // The row went away meanwhile; the cursor stays where the walk ended.
    }
}

bool DbaseCandidateRows::first()
{
    return m_table.first();
}

bool DbaseCandidateRows::next()
{
    return m_table.next();
}

std::uint32_t DbaseCandidateRows::rowId() const
{
    return m_table.recordNo();
}

std::int32_t DbaseCandidateRows::scanned() const
{
    if (!m_scanned)
        return 0;
    return static_cast<std::int32_t>(m_table.number(*m_scanned).value_or(0));
}

bool DbaseCandidateRows::selected() const
{
    return m_selected && m_table.logical(*m_selected);
}

std::string DbaseCandidateRows::candNo() const
{
    return m_candNo ? m_table.text(*m_candNo) : std::string();
}

std::string DbaseCandidateRows::candName() const
{
    return m_candName ? m_table.text(*m_candName) : std::string();
}

std::string DbaseCandidateRows::responses() const
{
    return m_responses ? m_table.memo(*m_responses) : std::string();
}

std::string DbaseCandidateRows::userField(int number) const
{
    if (number < 1 || number > kMaxLookups)
        return {};
    const auto& name = m_user[static_cast<std::size_t>(number - 1)];
    return name ? m_table.text(*name) : std::string();
}

} // namespace km
