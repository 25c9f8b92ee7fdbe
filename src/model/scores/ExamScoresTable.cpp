// Candidate rows read from the working table through the dBase layer.
#include "model/scores/ExamScoresTable.h"

#include "foundation/services/ParallelRuns.h"
#include "model/exam/ResponseCodes.h"
#include "platform/Error.h"
#include "platform/dbase/Table.h"

#include <algorithm>
#include <exception>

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

// Rows a slice reads at once when the choices are read on all threads.
constexpr std::size_t kChoicesEach = 1024;

std::string_view bytesText(std::span<const std::uint8_t> bytes) noexcept
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// How far a thread reads on through the memo file before it lets the
// pages behind go: the responses are copied into their records, so the
// file's pages need not all stay resident beside them.
constexpr std::ptrdiff_t kReleaseEvery = 1 << 20;

// Per thread: the reader it last read memos of, and where the stretch it
// has read since it last let pages go begins.
struct ReadBehind {
    const dbase::RowReader* reader = nullptr;
    const std::uint8_t* from = nullptr;
};
thread_local ReadBehind t_behind;

void releaseBehind(const dbase::RowReader& reader, std::string_view memo) noexcept
{
    const auto* at = reinterpret_cast<const std::uint8_t*>(memo.data());
    auto& behind = t_behind;
    if (memo.empty())
        return;
    if (behind.reader != &reader || at < behind.from) {
        behind = {&reader, at};
    } else if (at - behind.from >= kReleaseEvery) {
        reader.releaseMemoBytes(behind.from, at);
        behind.from = at;
    }
}

} // namespace

DbaseCandidateRows::DbaseCandidateRows(dbase::Table& table)
    : m_table(table), m_scanned(column(table, "SCANNED")), m_selected(column(table, "SELECTED")),
      m_candNo(column(table, "CANDNO")), m_candName(column(table, "CANDNAME")),
      m_responses(column(table, "RESPONSES"))
{
    for (int k = 1; k <= kMaxLookups; ++k)
        m_user[static_cast<std::size_t>(k - 1)] = column(table, "USER" + std::to_string(k));
    m_inPlace = columnsReadInPlace();
}

// Whether every column is of a kind the held rows read as the walk's
// getters read it without decoding into storage of its own. A column of
// another kind is left to the walk, which also gives its errors.
bool DbaseCandidateRows::columnsReadInPlace() const
{
    const auto fieldOf = [&](const Column& c) -> const dbase::FieldDef& { return m_table.fields()[c->index]; };
    const auto text = [&](const Column& c) { return !c || dbase::RowReader::readsTextInPlace(fieldOf(c)); };
    if (!text(m_candNo) || !text(m_candName))
        return false;
    for (const auto& user : m_user)
        if (!text(user))
            return false;
    if (m_scanned) {
        const auto& f = fieldOf(m_scanned);
        if (!f.isInteger() && f.type != dbase::FieldType::Numeric && f.type != dbase::FieldType::Float
            && f.type != dbase::FieldType::Double)
            return false;
    }
    if (m_selected && fieldOf(m_selected).type != dbase::FieldType::Logical)
        return false;
    return !m_responses || fieldOf(m_responses).isMemo();
}

std::size_t DbaseCandidateRows::rowCount() const
{
    return m_walkRows ? *m_walkRows : m_table.liveCount();
}

void DbaseCandidateRows::beginWalk()
{
    m_walkRows = m_table.liveCount();
    m_remembered = m_table.recordNo();
    m_responsesFound.clear();
    m_held.reset();
    if (!m_inPlace)
        return;
    m_held = dbase::RowReader::of(m_table);
}

void DbaseCandidateRows::endWalk() noexcept
{
    m_walkRows.reset();
    m_responsesFound.clear();
    m_held.reset();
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

std::int32_t DbaseCandidateRows::heldScanned(std::uint32_t rowId) const
{
    if (!m_scanned)
        return 0;
    return static_cast<std::int32_t>(m_held->number(*m_scanned, rowId).value_or(0));
}

void DbaseCandidateRows::heldRow(std::uint32_t rowId, std::size_t userFields, HeldRow& held) const
{
    if (!m_held) {
        CandidateRowSource::heldRow(rowId, userFields, held);
        return;
    }
    const auto row = m_held->row(rowId);
    const auto text = [&](const Column& c) { return c ? *m_held->textInPlace(*c, row) : std::string_view(); };
    held.CandNo = text(m_candNo);
    held.CandName = text(m_candName);
    held.Scanned = heldScanned(rowId);
    held.Selected = m_selected && m_held->logical(*m_selected, rowId);
    // As the walk, the responses of a candidate who did not attend are
    // never read: a damaged memo there stops nothing.
    held.Responses = {};
    if (m_responses && isAttended(held.Scanned)) {
        const bool found = rowId < m_responsesFound.size() && m_responsesFound[rowId].data() != nullptr;
        held.Responses = found ? m_responsesFound[rowId] : bytesText(m_held->memo(*m_responses, rowId));
        releaseBehind(*m_held, held.Responses);
    }
    const auto fields = std::min(userFields, m_user.size());
    for (std::size_t k = 0; k < fields; ++k)
        held.User[k] = text(m_user[k]);
}

// The size of a row's responses for its choice. A damaged memo is left
// to the row's record: as the walk, it stops the calculation only when the
// row is chosen, and heldRow then gives its error.
std::size_t DbaseCandidateRows::heldResponseSize(std::uint32_t rowId, std::int32_t scanned)
{
    if (!m_responses || !isAttended(scanned))
        return 0;
    try {
        const auto bytes = bytesText(m_held->memo(*m_responses, rowId));
        // An empty memo is found too: its view points somewhere.
        m_responsesFound[rowId] = bytes.data() ? bytes : std::string_view("");
        return bytes.size();
    } catch (const Error&) {
        return 0;
    }
}

// The rows in the walk's order, read on all threads. A row whose choice
// cannot be read stops it with the error of the first such row in that
// order, as the walk would.
void DbaseCandidateRows::heldChoices(std::vector<RowChoice>& choices)
{
    if (!m_held) {
        CandidateRowSource::heldChoices(choices);
        return;
    }
    const auto order = m_table.liveRecordsInOrder();
    choices.resize(order.size());
    m_responsesFound.assign(std::size_t(m_table.recordCount()) + 1, std::string_view());
    std::vector<std::exception_ptr> failed(SliceCount(order.size(), kChoicesEach));
    ParallelSlices(order.size(), kChoicesEach, [&](std::size_t slice, std::size_t begin, std::size_t end) {
        try {
            for (std::size_t i = begin; i < end; ++i) {
                const auto rowId = order[i];
                const auto scanned = heldScanned(rowId);
                const bool selected = m_selected && m_held->logical(*m_selected, rowId);
                choices[i] = {rowId, scanned, selected, heldResponseSize(rowId, scanned)};
                if (m_responses)
                    releaseBehind(*m_held, m_responsesFound[rowId]);
            }
        } catch (...) {
            failed[slice] = std::current_exception();
        }
    });
    for (const auto& failure : failed)
        if (failure)
            std::rethrow_exception(failure);
}

} // namespace km
