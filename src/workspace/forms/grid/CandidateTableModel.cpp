/*
 * Keeps a list of record numbers, one per row, and fetches a cell's value from the document when
 * the view asks for it. Binding a document, refreshing and changing the filter rebuild that list
 * inside a model reset, while recordWritten repaints or appends a single row. A row is thus a
 * position that can change with any rebuild, and the record number is what callers should hold on
 * to. The document is not owned: it must outlive the model or be unbound first.
 */
#include "workspace/forms/grid/CandidateTableModel.h"

#include "foundation/forms/QtServices.h"
#include "platform/Error.h"
#include "model/resfile/ResponseDocument.h"

#include <algorithm>

namespace km {

CandidateTableModel::CandidateTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void CandidateTableModel::setDocument(ResponseDocument* document, std::vector<GridColumn> columns)
{
    // One reset for the new columns and rows: the view lays out its
    // sections and fits its columns once.
    beginResetModel();
    m_document = document;
    m_columns = std::move(columns);
    readRecords();
    endResetModel();
}

void CandidateTableModel::refresh()
{
    beginResetModel();
    readRecords();
    endResetModel();
}

void CandidateTableModel::readRecords()
{
    m_records.clear();
    m_cellReads = 0;
    // A filter that is set but empty shows no rows; no filter at all shows every candidate.
    if (m_document && m_filter) {
        m_records = m_document->candidateRecords([this](std::uint32_t record) {
            return std::binary_search(m_filter->begin(), m_filter->end(), record);
        });
    } else if (m_document) {
        m_records = m_document->candidateRecords(); // no test per row
    }
}

void CandidateTableModel::setRowFilter(std::optional<std::vector<std::uint32_t>> records)
{
    // readRecords looks records up with a binary search, which needs ascending order. A filter of
    // 9, 3 is stored as 3, 9; the rows still come in the document's order.
    if (records)
        std::sort(records->begin(), records->end());
    m_filter = std::move(records);
    refresh();
}

// Returns -1 for record 0, and for a record not on show while a filter is set, since a new record
// is not part of the search result. Otherwise a new record in a list of five rows becomes row 5.
int CandidateTableModel::recordWritten(std::uint32_t recordNo)
{
    if (recordNo == 0)
        return -1;
    if (const int row = rowOf(recordNo); row >= 0) {
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        return row;
    }
    if (m_filter)
        return -1;
    const int row = rowCount();
    beginInsertRows({}, row, row);
    m_records.push_back(recordNo);
    endInsertRows();
    return row;
}

int CandidateTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_records.size());
}

int CandidateTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant CandidateTableModel::data(const QModelIndex& index, int role) const
{
    if (!m_document || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const auto& column = m_columns[static_cast<std::size_t>(index.column())];
    // The tick column is a check box only; its value is never shown as text.
    if (column.tick ? role != Qt::CheckStateRole : role != Qt::DisplayRole)
        return {};
    ++m_cellReads;
    // An exception must not escape into Qt's painting code, so a failed read ends here as an empty
    // cell.
    try {
        // The view asks for visible cells only; reading never moves the
        // window's current candidate.
        const auto record = m_records[static_cast<std::size_t>(index.row())];
        if (column.tick)
            return m_document->candidateFlag(record, column.field) ? Qt::Checked : Qt::Unchecked;
        return toQString(m_document->candidateText(record, column.field));
    } catch (const Error&) {
        return {}; // a row gone since the last refresh paints empty
    }
}

QVariant CandidateTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    return toQString(m_columns[static_cast<std::size_t>(section)].label);
}

std::uint32_t CandidateTableModel::recordOf(int row) const
{
    return row >= 0 && row < rowCount() ? m_records[static_cast<std::size_t>(row)] : 0;
}

int CandidateTableModel::rowOf(std::uint32_t recordNo) const
{
    const auto found = std::find(m_records.begin(), m_records.end(), recordNo);
    return found == m_records.end() ? -1 : static_cast<int>(found - m_records.begin());
}

} // namespace km
