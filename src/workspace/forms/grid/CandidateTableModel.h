// The candidates of an open response file as a Qt model: one row per
// candidate in the file's current order, the grid's columns, and the tick
// column as a check box. A row is read through the document only when the
// view asks for it.
#pragma once

#include "workspace/window/ResponseWindowRules.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <optional>
#include <vector>

namespace km {

class ResponseDocument;

class CandidateTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CandidateTableModel(QObject* parent = nullptr);

    // Binds the model to a document (or none) with these columns.
    void setDocument(ResponseDocument* document, std::vector<GridColumn> columns);
    // Reads the order of the rows again (after a post, a pack or a new tag).
    void refresh();
    // Shows only these records, in the table's order, until the filter is
    // taken off (nullopt); a search's list of rows needs no query text.
    void setRowFilter(std::optional<std::vector<std::uint32_t>> records);
    bool filtered() const noexcept { return m_filter.has_value(); }
    // A record was just posted: its row repaints, or, new, shows at the end
    // of the list until the next refresh puts it in the table's order.
    // Returns its row.
    int recordWritten(std::uint32_t recordNo);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const std::vector<GridColumn>& columns() const noexcept { return m_columns; }
    // The physical record number of a row (0 when out of range).
    std::uint32_t recordOf(int row) const;
    int rowOf(std::uint32_t recordNo) const;
    // How many cells the view has read since the last refresh (for tests).
    std::uint64_t cellReads() const noexcept { return m_cellReads; }

private:
    void readRecords();

    ResponseDocument* m_document = nullptr;
    std::vector<GridColumn> m_columns;
    std::vector<std::uint32_t> m_records;
    std::optional<std::vector<std::uint32_t>> m_filter; // sorted
    mutable std::uint64_t m_cellReads = 0;
};

} // namespace km
