// The exam versions of a response file, paper by paper: a grid of the
// paper's questions with one column per printed version, the check that
// every version column is a reordering of the paper's own question numbers,
// and the store into the question records' version entries. The "Exam
// Versions" window is a view over it.
#pragma once

#include "model/exam/PaperInfo.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace km {

class ScoringList;
class TExamInfo;
struct TSheetDef;

// Grid columns before the version columns; column 5 is version 1.
inline constexpr int kVersionFixedColumns = 6;
inline constexpr int kVersionOneColumn = 5;
// Add stops once the grid has this many columns (version 10).
inline constexpr int kVersionColumnsForAdd = 15;

// One question of the paper shown: its record and the fixed columns.
struct VersionGridRow {
    int Record = 0;   // 1-based question record; also the "Version 1" cell
    std::string No, BankCode, BankNo, Marker, UsedIn;
};

struct VersionGridColumn {
    bool Hidden = false;               // a column of width 0: not in use
    std::vector<std::string> Cells;    // one per row
    std::vector<bool> Valid;           // painted white when true, red when false
};

struct VersionCheck {
    bool Valid = true;
    std::vector<std::string> Problems;   // one line per faulty cell
};

class ExamVersionsModel {
public:
    // The tree, sheet and list are the response window's; the list is
    // changed in place.
    ExamVersionsModel(TExamInfo& root, const TSheetDef& sheet, ScoringList& list);

    // The paper layout, one tab per paper, the first tab selected and loaded.
    void LoadPapers();
    int PaperCount() const noexcept { return m_papers.PaperCount; }
    const std::string& PaperName(int tab) const;
    int SelectedPaper() const noexcept { return m_selected; }

    // Fills the grid of the selected paper from the scoring list.
    void LoadVersionGrid();

    // Grid: columns 0 to 5 fixed, then the version columns (index 6 on).
    int ColumnCount() const noexcept { return kVersionFixedColumns + static_cast<int>(m_columns.size()); }
    int RowCount() const noexcept { return static_cast<int>(m_rows.size()); }
    const std::vector<VersionGridRow>& Rows() const noexcept { return m_rows; }
    std::string Heading(int column) const;
    // The text of a cell (row 0-based, below the heading row).
    std::string Cell(int row, int column) const;
    bool ColumnHidden(int column) const;
    // Whether a version cell is painted as valid (white); fixed cells are.
    bool CellValid(int row, int column) const;
    int HighestSlot() const noexcept { return m_highestSlot; }

    // What the controls allow, for the column the cursor is in.
    bool Editable() const noexcept;
    bool CanAdd() const noexcept;
    bool CanDelete(int column) const noexcept;
    // The versions in use: version 1 and every shown version column.
    int VersionCount() const noexcept;

    // Typing into a version cell (ignored elsewhere or when not editable).
    void SetCell(int row, int column, const std::string& text);
    // Shows the hidden column, or adds an empty one after the last.
    void Add();
    // Moves the versions behind `column` one to the left; the last column
    // goes (or, the only one, is hidden and emptied).
    void DeleteColumn(int column);

    // Checks the shown paper's version columns and recolours their cells;
    // quiet checks list no problems.
    VersionCheck CheckPaperVersions(bool quiet);
    // The selected paper, or (not `currentOnly`) then every other paper in
    // tab order, stopping at the first paper with a problem, which stays
    // selected. Every paper valid: the selected paper is stored first and
    // the one that was selected is shown again.
    VersionCheck ValidateVersions(bool quiet, bool currentOnly);
    // The selected paper's numbers into the version entries of its records.
    void StoreVersions();

    // Leaving the selected paper: false (and the problems) when it does
    // not check; otherwise it is stored and `tab` loaded.
    VersionCheck ChangePaper(int tab);
    // OK: the shown paper checked and stored, then every paper checked.
    VersionCheck CloseWithOk();

private:
    void selectPaper(int tab);
    void addColumn();

    TExamInfo& m_root;
    const TSheetDef& m_sheet;
    ScoringList& m_list;
    TPaperInfo m_papers;
    int m_selected = 0;
    int m_highestSlot = 0;
    bool m_loading = false;
    std::vector<VersionGridRow> m_rows;
    std::vector<VersionGridColumn> m_columns;
};

} // namespace km
