// The text grids of the import dialogs.
#pragma once

#include "foundation/forms/QtServices.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFont>
#include <QPalette>

#include <algorithm>
#include <string>
#include <vector>

namespace km {

// Rows of texts shown as they are asked for, so a long file costs no item
// per cell; column 0 holds the row numbers, an optional row 0 the types.
class TextRowsModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The fixed-pitch font of the import grids, so characters line up.
    static QFont gridFont()
    {
        // The style hint lets Qt pick another fixed-pitch font where Courier is not installed.
        QFont font(QStringLiteral("Courier"));
        font.setStyleHint(QFont::Monospace);
        font.setPixelSize(14);
        return font;
    }

    // Takes the three lists by value and moves them in, so a caller that gives up its own pays no
    // copy. The reset makes attached views ask for everything again; m_current is kept, so the
    // highlighted column survives new rows.
    void setRows(std::vector<std::string> numbers, std::vector<std::vector<std::string>> rows,
                 std::vector<std::string> top = {})
    {
        beginResetModel();
        m_numbers = std::move(numbers);
        m_rows = std::move(rows);
        m_top = std::move(top);
        // The widest row decides the count, so rows may differ in length: without a top row, rows
        // of 3 and 5 cells give 5, and columnCount reports 6 with the number column.
        m_columns = m_top.size();
        for (const auto& row : m_rows)
            m_columns = std::max(m_columns, row.size());
        endResetModel();
    }
    // Counts columns from 0 without the number column, so column 2 is view column 3. A column
    // beyond the top row is ignored, which also covers a model without one.
    void setTop(std::size_t column, const std::string& text)
    {
        if (column >= m_top.size())
            return;
        m_top[column] = text;
        emit dataChanged(index(0, static_cast<int>(column) + 1), index(0, static_cast<int>(column) + 1));
    }
    // Counts in view columns, unlike setTop: 1 is the first text column and 0 highlights nothing.
    // The whole grid is repainted because the old column must lose its colours as the new one
    // gains them.
    void setCurrent(int column)
    {
        m_current = column;
        if (rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A table's cells have no children, hence 0 under a valid parent.
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size() + (m_top.empty() ? 0 : 1));
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_columns) + 1;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
            return {};
        const int first = m_top.empty() ? 0 : 1;
        const auto row = index.row();
        const auto column = static_cast<std::size_t>(index.column());
        if (role == Qt::FontRole && (column == 0 || row < first)) {
            QFont bold = gridFont();
            bold.setBold(true);
            return bold;
        }
        if (role == Qt::BackgroundRole && m_current > 0 && index.column() == m_current)
            return QApplication::palette().highlight();
        if (role == Qt::ForegroundRole && m_current > 0 && index.column() == m_current)
            return QApplication::palette().highlightedText();
        if (role != Qt::DisplayRole)
            return {};
        if (row < first)
            return column == 0 ? QVariant() : toQString(m_top[column - 1]);
        // Skips the top row: with one present, view row 3 shows m_rows[2]; without one, m_rows[3].
        const auto r = static_cast<std::size_t>(row - first);
        if (column == 0)
            return r < m_numbers.size() ? toQString(m_numbers[r]) : QVariant();
        const auto& cells = m_rows[r];
        // Cells past the end of a short row stay blank.
        return column - 1 < cells.size() ? toQString(cells[column - 1]) : QVariant();
    }

private:
    std::vector<std::string> m_numbers;
    std::vector<std::vector<std::string>> m_rows;
    std::vector<std::string> m_top;
    std::size_t m_columns = 0;
    int m_current = 0;
};


} // namespace km
