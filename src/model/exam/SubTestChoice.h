// The two small choices over an exam tree: which entry of the tree the
// operator means (the list the sub-test search offers), and which questions
// each non-contiguous sub-test holds (the tick grid of the question choice).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace km {

class TExamInfo;

// One line of the tree's list: the node and how far below the root it sits.
struct ExamTreeEntry {
    const TExamInfo* node = nullptr;
    int level = 0;
};

// The root, then every node below it in depth-first order. A position in
// this list is what callers call the sub-test's number (0 the root).
std::vector<ExamTreeEntry> ListExamTree(const TExamInfo& root);
// The entry's name after two blanks per level below the root.
std::string ExamTreeEntryText(const ExamTreeEntry& entry);

// A cell of the question grid: column and row from 1 for data cells; 0 for
// none or a heading.
struct QuestionCell {
    int column = 0;
    int row = 0;
    bool operator==(const QuestionCell&) const = default;
};

// The ticks of the question grid, rows being sub-tests and columns
// questions, with the click rule that builds them.
class QuestionTicks {
public:
    QuestionTicks(std::size_t rows, std::size_t columns);
    explicit QuestionTicks(std::vector<std::vector<bool>> cells);

    std::size_t rows() const noexcept { return m_cells.size(); }
    std::size_t columns() const noexcept { return m_columns; }
    bool ticked(int row, int column) const;  // from 1; false outside the grid
    void set(int row, int column, bool ticked);
    const std::vector<std::vector<bool>>& cells() const noexcept { return m_cells; }

    // A mouse press on the cell (grid coordinates: headings are column or row
    // 0). On a data cell it toggles that cell, or with Shift held after a
    // click in the same row, the cells from the previous click (excluded) up
    // to this one. Ticking a question clears it in every other row unless a
    // question may be in more than one sub-test. Any other press forgets the
    // previous click.
    void press(QuestionCell cell, bool shift, bool moreThanOne);
    // Forgets the previous click (the dialog does so when it is activated).
    void forgetPrevious() noexcept { m_previous = {}; }
    QuestionCell previous() const noexcept { return m_previous; }

private:
    bool inside(QuestionCell cell) const noexcept;
    void toggle(int row, int column, bool moreThanOne);

    std::vector<std::vector<bool>> m_cells;
    std::size_t m_columns = 0;
    QuestionCell m_previous;
};

} // namespace km
