/*
 * Flattens an exam tree into an indented list and keeps a grid of ticks that changes by mouse
 * presses. The list holds pointers into the tree, so the tree must outlive it unchanged. In the
 * grid, a press works out a range of columns from the remembered previous press, and each column
 * in it is toggled under the one-row-per-question rule.
 */
#include "model/exam/SubTestChoice.h"

#include "model/exam/ExamInfo.h"

#include <algorithm>

namespace km {

namespace {

void listBelow(const TExamInfo& node, int level, std::vector<ExamTreeEntry>& out)
{
    // Each child goes in before its own children, which gives the depth-first order that the list
    // positions depend on.
    for (const TExamInfo& child : node.Children) {
        out.push_back({&child, level});
        listBelow(child, level + 1, out);
    }
}

} // namespace

std::vector<ExamTreeEntry> ListExamTree(const TExamInfo& root)
{
    std::vector<ExamTreeEntry> entries{{&root, 0}};
    listBelow(root, 1, entries);
    return entries;
}

std::string ExamTreeEntryText(const ExamTreeEntry& entry)
{
    return std::string(static_cast<std::size_t>(2 * entry.level), ' ') + entry.node->ExamName;
}

QuestionTicks::QuestionTicks(std::size_t rows, std::size_t columns)
    : m_cells(rows, std::vector<bool>(columns, false)), m_columns(columns)
{
}

QuestionTicks::QuestionTicks(std::vector<std::vector<bool>> cells) : m_cells(std::move(cells))
{
    // Rows may come in with different lengths; all are padded with unticked cells to the widest,
    // so that one column count holds for the whole grid.
    for (const auto& row : m_cells)
        m_columns = std::max(m_columns, row.size());
    for (auto& row : m_cells)
        row.resize(m_columns, false);
}

bool QuestionTicks::inside(QuestionCell cell) const noexcept
{
    return cell.row >= 1 && cell.column >= 1 && static_cast<std::size_t>(cell.row) <= rows()
           && static_cast<std::size_t>(cell.column) <= m_columns;
}

bool QuestionTicks::ticked(int row, int column) const
{
    return inside({column, row}) && m_cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

void QuestionTicks::set(int row, int column, bool ticked)
{
    if (inside({column, row}))
        m_cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)] = ticked;
}

void QuestionTicks::toggle(int row, int column, bool moreThanOne)
{
    if (ticked(row, column)) {
        set(row, column, false);
        return;
    }
    // Clears the column in every row first, then ticks the one wanted.
    if (!moreThanOne)
        for (int other = 1; static_cast<std::size_t>(other) <= rows(); ++other)
            set(other, column, false);
    set(row, column, true);
}

void QuestionTicks::press(QuestionCell cell, bool shift, bool moreThanOne)
{
    if (!inside(cell)) {
        m_previous = {};
        return;
    }
    int from = cell.column;
    int to = cell.column;
    // With column 3 pressed before, Shift on 6 toggles 4 to 6; from 6 back to 3 it toggles 3 to 5.
    // Shift on the same cell again gives an empty range and toggles nothing.
    if (shift && m_previous.column != 0 && m_previous.row == cell.row) {
        if (cell.column > m_previous.column) {
            from = m_previous.column + 1;
        } else {
            to = m_previous.column - 1;   // from this one up to the one before the previous
        }
    }
    for (int column = from; column <= to; ++column)
        toggle(cell.row, column, moreThanOne);
    m_previous = cell;
}

} // namespace km
