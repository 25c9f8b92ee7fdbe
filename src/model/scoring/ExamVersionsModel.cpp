// Loading, checking and storing the exam versions of one paper at a time.
#include "model/scoring/ExamVersionsModel.h"

#include "foundation/text/Numbers.h"
#include "model/exam/ExamInfo.h"
#include "model/scoring/ResponseScoring.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/SheetDef.h"

#include <algorithm>
#include <stdexcept>

namespace km {

namespace {

// A list of names as one line, each name quoted when it holds a blank, a
// comma or a quote, as a comma-separated list is written everywhere else.
std::string commaText(const SubTestList& names)
{
    // Names are parted by commas, and a quote inside a quoted name is doubled: A "B" is written as
    // "A ""B""".
    std::string text;
    for (const auto& [name, node] : names) {
        if (!text.empty())
            text += ',';
        // An empty name is quoted too, so text is no longer empty after it and the next name still
        // gets its comma. The cast keeps bytes above 127 from turning negative where char is
        // signed, which would make them count as blanks.
        const bool quote = name.empty() || std::any_of(name.begin(), name.end(), [](char c) {
            return static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"';
        });
        if (!quote) {
            text += name;
            continue;
        }
        text += '"';
        for (char c : name) {
            if (c == '"')
                text += '"';
            text += c;
        }
        text += '"';
    }
    return text;
}

// The characters of a bank code that print (code 32 and above).
std::string bankCode(const TQuestionScoring& record)
{
    std::string code;
    for (auto c : record.ItemCode)
        if (c >= 32)
            code += static_cast<char>(c);
    return code;
}

// Turns a grid column into an index into m_columns: column 6 gives 0, column 7 gives 1. A column
// below 6 wraps round to a huge index, so callers test the range first or go through at().
std::size_t columnIndex(int column)
{
    return static_cast<std::size_t>(column - kVersionFixedColumns);
}

// The numbers a version column must hold, each once: the paper's own.
class NumberPool {
public:
    // Slots are indexed by record number, so records 3 and 5 make six slots with only 3 and 5
    // free. Slot 0 stays false because records count from 1.
    explicit NumberPool(const std::vector<VersionGridRow>& rows)
    {
        for (const auto& row : rows) {
            if (static_cast<std::size_t>(row.Record) >= m_free.size())
                m_free.resize(static_cast<std::size_t>(row.Record) + 1, false);
            m_free[static_cast<std::size_t>(row.Record)] = true;
        }
    }
    // Takes the number out of the pool; false when it was not there.
    bool take(std::int64_t number)
    {
        // Both ends are tested before the cast, as a typed number may be far larger than the
        // highest record.
        if (number < 0 || static_cast<std::uint64_t>(number) >= m_free.size())
            return false;
        const auto slot = static_cast<std::size_t>(number);
        if (!m_free[slot])
            return false;
        // Clearing the slot is what makes a second use of the same number in the column fail.
        m_free[slot] = false;
        return true;
    }

private:
    std::vector<bool> m_free;
};

} // namespace

// Only binds the three references, which must outlive the model. LoadPapers has to run before the
// grid is used, since there is no version column until then.
ExamVersionsModel::ExamVersionsModel(TExamInfo& root, const TSheetDef& sheet, ScoringList& list)
    : m_root(root), m_sheet(sheet), m_list(list)
{
}

void ExamVersionsModel::LoadPapers()
{
    // The layout comes first because LoadVersionGrid reads the paper offsets from it.
    m_papers.Load(m_root, m_sheet);
    m_selected = 0;
    LoadVersionGrid();
}

const std::string& ExamVersionsModel::PaperName(int tab) const
{
    if (tab < 0 || tab >= m_papers.PaperCount)
        throw std::out_of_range("PaperName: no paper tab " + std::to_string(tab));
    // PaperNames counts from 1 while tabs count from 0, so tab 0 reads entry 1.
    return m_papers.PaperNames[static_cast<std::size_t>(tab) + 1];
}

void ExamVersionsModel::LoadVersionGrid()
{
    // Clears m_loading on every way out, also when loading throws. A flag left set would make
    // CheckPaperVersions report every later check as valid.
    struct LoadingFlag {
        bool& flag;
        explicit LoadingFlag(bool& f) : flag(f) { flag = true; }
        ~LoadingFlag() { flag = false; }
    } loading(m_loading);

    m_rows.clear();
    // One column is there from the start, so m_columns is not empty after a load and Add can call
    // back() on it.
    m_columns.assign(1, VersionGridColumn{});
    m_highestSlot = 0;
    const auto last = std::min<std::size_t>(m_list.questionCount(),
                                            static_cast<std::size_t>(std::max(0, m_root.ResponseCount)));
    // The offset is the number of the paper's first question. With an offset of 41, record 43 is
    // shown as No 3.
    const std::size_t offset = m_papers.Offsets[static_cast<std::size_t>(std::clamp(m_selected, 0, kMaxPapers))];
    for (std::size_t i = 1; i <= last; ++i) {
        const auto& record = m_list.question(i);
        if (record.ItemCount == 0)
            continue;
        const bool shown = PaperOfQuestion(m_sheet.Info, static_cast<int>(i)) == m_selected;
        if (shown) {
            VersionGridRow row;
            row.Record = static_cast<int>(i);
            row.No = std::to_string(static_cast<long long>(i) - static_cast<long long>(offset) + 1);
            row.BankCode = record.ItemNumber > 0 ? bankCode(record) : std::string();
            row.BankNo = std::to_string(record.ItemNumber);
            row.Marker = record.TestQuestion ? "Yes" : "No";
            SubTestList subTests;
            CollectSubTestsOfQuestion(m_root, m_papers, static_cast<int>(i), subTests);
            row.UsedIn = commaText(subTests);
            m_rows.push_back(std::move(row));
        }
        // The slots of every question are scanned, not just those of the paper shown, so each
        // paper gets the same number of columns. If a question of another paper uses slot 3, this
        // one shows three version columns as well.
        for (std::size_t s = 0; s < kVersionQuestionSlots; ++s) {
            const auto number = record.VersionQuestion[s];
            if (number == 0)
                continue;
            m_highestSlot = std::max(m_highestSlot, static_cast<int>(s) + 1);
            if (m_columns.size() < static_cast<std::size_t>(m_highestSlot))
                m_columns.resize(static_cast<std::size_t>(m_highestSlot));
        }
    }
    // Cells are sized once both the rows and the number of columns are final. Every column must
    // hold one entry per row, because the check and the store index them without a bounds test.
    for (auto& column : m_columns) {
        column.Cells.assign(m_rows.size(), std::string());
        column.Valid.assign(m_rows.size(), true);
    }
    // The numbers need a second pass, as a later question may still have added columns during the
    // first. A zero entry stays an empty cell.
    for (std::size_t k = 0; k < m_rows.size(); ++k) {
        const auto& record = m_list.question(static_cast<std::size_t>(m_rows[k].Record));
        for (std::size_t s = 0; s < m_columns.size(); ++s)
            if (record.VersionQuestion[s] > 0)
                m_columns[s].Cells[k] = std::to_string(record.VersionQuestion[s]);
    }
    // No question uses a version, so the one column is kept but hidden.
    if (m_highestSlot == 0)
        m_columns.back().Hidden = true;
}

std::string ExamVersionsModel::Heading(int column) const
{
    static const char* const kFixed[] = {"No", "Bank Code", "Bank No", "Marker", "Used In"};
    if (column >= 0 && column < kVersionOneColumn)
        return kFixed[column];
    // Version 1 is column 5, hence the 4: column 6 is headed Version 2.
    return "Version " + std::to_string(column - 4);
}

std::string ExamVersionsModel::Cell(int row, int column) const
{
    // A row outside the grid, a negative one included, throws out_of_range here.
    const auto& r = m_rows.at(static_cast<std::size_t>(row));
    switch (column) {
    case 0: return r.No;
    case 1: return r.BankCode;
    case 2: return r.BankNo;
    case 3: return r.Marker;
    case 4: return r.UsedIn;
    case kVersionOneColumn: return std::to_string(r.Record);
    default: return m_columns.at(columnIndex(column)).Cells.at(static_cast<std::size_t>(row));
    }
}

bool ExamVersionsModel::ColumnHidden(int column) const
{
    // The range test comes first so that a fixed column never reaches columnIndex.
    return column >= kVersionFixedColumns && m_columns.at(columnIndex(column)).Hidden;
}

bool ExamVersionsModel::CellValid(int row, int column) const
{
    if (column < kVersionFixedColumns)
        return true;
    return m_columns.at(columnIndex(column)).Valid.at(static_cast<std::size_t>(row));
}

bool ExamVersionsModel::Editable() const noexcept
{
    return m_sheet.Versions;
}

bool ExamVersionsModel::CanAdd() const noexcept
{
    // With 14 columns one more may be added; it becomes column 14, headed Version 10.
    return m_sheet.Versions && ColumnCount() < kVersionColumnsForAdd;
}

bool ExamVersionsModel::CanDelete(int column) const noexcept
{
    // This is noexcept and indexes without a check, so the range tests must stay ahead of the
    // Hidden test.
    return m_sheet.Versions && column >= kVersionFixedColumns && column < ColumnCount()
           && !m_columns[columnIndex(column)].Hidden;
}

int ExamVersionsModel::VersionCount() const noexcept
{
    return 1 + static_cast<int>(std::count_if(m_columns.begin(), m_columns.end(),
                                              [](const VersionGridColumn& c) { return !c.Hidden; }));
}

void ExamVersionsModel::SetCell(int row, int column, const std::string& text)
{
    if (!Editable() || column < kVersionFixedColumns || column >= ColumnCount() || row < 0 || row >= RowCount())
        return;
    // The text is taken as typed, and the cell keeps its old colour until the next check.
    m_columns[columnIndex(column)].Cells[static_cast<std::size_t>(row)] = text;
}

void ExamVersionsModel::addColumn()
{
    VersionGridColumn column;
    column.Cells.assign(m_rows.size(), std::string());
    column.Valid.assign(m_rows.size(), true);
    m_columns.push_back(std::move(column));
}

void ExamVersionsModel::Add()
{
    if (!CanAdd())
        return;
    // A column is hidden only while it is the sole one, so looking at the last is enough.
    if (m_columns.back().Hidden)
        m_columns.back().Hidden = false;
    else
        addColumn();
}

void ExamVersionsModel::DeleteColumn(int column)
{
    if (!CanDelete(column))
        return;
    // Headings follow the position, so deleting Version 3 turns Version 4 into Version 3. The
    // records change only when StoreVersions runs.
    m_columns.erase(m_columns.begin() + static_cast<std::ptrdiff_t>(columnIndex(column)));
    if (m_columns.empty()) {
        // The only version column stays, hidden and empty, so Add can bring
        // it back without the numbers just deleted.
        addColumn();
        m_columns.back().Hidden = true;
    }
}

VersionCheck ExamVersionsModel::CheckPaperVersions(bool quiet)
{
    VersionCheck check;
    if (m_loading)
        return check;
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        auto& column = m_columns[c];
        if (column.Hidden)
            continue;
        // Each column starts with a full pool. There are as many rows as numbers, so a column
        // without a problem has used each number exactly once. For records 1 to 3, the cells 1, 1,
        // 4 give one good cell, one duplicate and one unknown number.
        NumberPool pool(m_rows);
        for (std::size_t r = 0; r < m_rows.size(); ++r) {
            const std::string& text = column.Cells[r];
            column.Valid[r] = false;
            const char* problem = nullptr;
            if (text.empty()) {
                problem = "Empty question number";
            } else if (const auto number = parseIntStr(text); !number || *number < 0) {
                problem = "Invalid question number";
            } else if (!pool.take(*number)) {
                problem = "Unknown or duplicate question number";
            } else {
                column.Valid[r] = true;
            }
            if (!problem)
                continue;
            check.Valid = false;
            if (quiet)
                continue;
            std::string line = problem;
            if (!text.empty())
                line += " (" + text + ")";
            // The question is given by its row in the grid, not by its record number. Index 0 of
            // m_columns is Version 2, hence the 2.
            line += " for question " + std::to_string(r + 1) + " in " + PaperName(m_selected) + " Version "
                    + std::to_string(c + 2);
            check.Problems.push_back(std::move(line));
        }
    }
    return check;
}

VersionCheck ExamVersionsModel::ValidateVersions(bool quiet, bool currentOnly)
{
    VersionCheck check = CheckPaperVersions(quiet);
    // Only listed problems count; a quiet check only recolours.
    check.Valid = check.Problems.empty();
    if (!check.Valid || currentOnly)
        return check;
    // Stored before the loop, because selectPaper reloads the grid from the records and would drop
    // what was typed.
    StoreVersions();
    const int shown = m_selected;
    for (int tab = 0; tab < m_papers.PaperCount; ++tab) {
        if (tab == shown)
            continue;
        selectPaper(tab);
        check = CheckPaperVersions(quiet);
        check.Valid = check.Problems.empty();
        if (!check.Valid)
            return check;
    }
    if (m_selected != shown)
        selectPaper(shown);
    return check;
}

void ExamVersionsModel::StoreVersions()
{
    // Each row names its own record, so a record without choices (not
    // shown) neither shifts its neighbours' numbers nor loses its own.
    for (std::size_t k = 0; k < m_rows.size(); ++k) {
        auto& record = m_list.question(static_cast<std::size_t>(m_rows[k].Record));
        for (std::size_t s = 0; s < kVersionQuestionSlots; ++s) {
            // Every slot is written, so hidden, deleted, empty or unreadable entries all become 0,
            // which a load shows as an empty cell.
            std::uint16_t number = 0;
            if (s < m_columns.size() && !m_columns[s].Hidden) {
                const auto parsed = parseIntStr(m_columns[s].Cells[k]);
                // A number above 65535 would wrap in the cast, 65537 turning into 1.
                if (parsed && *parsed > 0 && *parsed <= 0xFFFF)
                    number = static_cast<std::uint16_t>(*parsed);
            }
            record.VersionQuestion[s] = number;
        }
    }
    // Scoring reads the versions in use from the first record's entries;
    // a read of the file works it out again, this keeps the open file in step.
    if (!m_list.empty())
        m_list.header().LastVersionSlot = m_list.questionCount() ? lastVersionSlotOf(m_list.question(1)) : -1;
}

VersionCheck ExamVersionsModel::ChangePaper(int tab)
{
    // Choosing the tab already shown neither checks nor stores anything.
    if (tab == m_selected)
        return {};
    auto check = ValidateVersions(false, true);
    if (!check.Valid)
        return check;
    // The store must come before selectPaper, which replaces the rows and columns it reads.
    StoreVersions();
    selectPaper(tab);
    return check;
}

VersionCheck ExamVersionsModel::CloseWithOk()
{
    auto check = ValidateVersions(false, true);
    if (!check.Valid)
        return check;
    // From here on the shown paper is stored, even if another paper then fails the check and is
    // left selected.
    StoreVersions();
    return ValidateVersions(false, false);
}

void ExamVersionsModel::selectPaper(int tab)
{
    if (tab < 0 || tab >= m_papers.PaperCount)
        throw std::out_of_range("selectPaper: no paper tab " + std::to_string(tab));
    // The grid shown so far is dropped without being stored; callers store first where it matters.
    m_selected = tab;
    LoadVersionGrid();
}

} // namespace km
