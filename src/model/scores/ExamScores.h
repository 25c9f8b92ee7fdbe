// Exam score calculation: turns the candidate table of an open response
// file into scored report records and gives each exam node its statistics.
#pragma once

#include "model/scoring/ResponseScoring.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace km {

class Progress;
class ScoringList;
class TCandReportList;
class TExamInfo;
struct TPaperInfo;
struct TSheetDef;

// The statistics of one node over the candidates who took it.
struct TExamStatistics {
    float MeanRaw = 0;
    float SDRaw = 0;
    float VarianceRaw = 0;
    float MeanCorrect = 0;   // of the number of correct answers
    float SDCorrect = 0;
    float VarianceCorrect = 0;
};

// Which rows of the candidate table are scored.
inline constexpr std::uint8_t kChoiceSelectedAttended = 0;
inline constexpr std::uint8_t kChoiceAttended = 1;
inline constexpr std::uint8_t kChoiceSelected = 2;
inline constexpr std::uint8_t kChoiceAll = 3;

// One row held in memory, seen in place: the texts stay its holder's.
struct HeldRow {
    std::string_view CandNo;
    std::string_view CandName;
    std::int32_t Scanned = 0;
    bool Selected = false;
    std::string_view Responses;
    std::array<std::string_view, kMaxLookups> User{}; // USER1 to USER16
};

// The candidate rows as the calculation reads them: the working table of a
// response file, or rows held in memory. A walk runs from first() while
// the answers are true; the getters read the current row.
class CandidateRowSource {
public:
    virtual ~CandidateRowSource() = default;

    virtual std::size_t rowCount() const = 0;
    // Before a walk the table's controls are disabled and its place is
    // remembered; endWalk puts both back.
    virtual void beginWalk() = 0;
    virtual void endWalk() noexcept = 0;
    virtual bool first() = 0;
    virtual bool next() = 0;

    // What identifies the current row for as long as the table is open.
    virtual std::uint32_t rowId() const = 0;
    virtual std::int32_t scanned() const = 0;
    virtual bool selected() const = 0;
    virtual std::string candNo() const = 0;
    virtual std::string candName() const = 0;
    virtual std::string responses() const = 0;
    // USER1 to USER16; empty when the table has no such column.
    virtual std::string userField(int number) const = 0;

    // Whether the rows are held in memory, where any thread may read any
    // row by its rowId() through heldRow while the walk stands; asked once
    // the walk has begun. A table that can only be walked says no.
    //
    // heldRow reads what the getters read of that row. Its texts are views:
    // into the rows themselves where a text is a plain slice of them (valid
    // until the walk ends), else into storage of the calling thread (valid
    // until that thread's next heldRow). The responses of a row whose
    // candidate did not attend may be left empty: nothing reads them. A row
    // that cannot be read throws the error the walk's getters give for it,
    // on whichever thread reads it.
    virtual bool holdsRows() const { return false; }
    // Sets `row` to the held row `rowId`: its texts, and of its user
    // fields only the first `userFields`, the others left as they were. A
    // reader that reuses one row for many writes only what it reads.
    virtual void heldRow(std::uint32_t rowId, std::size_t userFields, HeldRow& row) const;

    // What choosing a row reads of it.
    struct RowChoice {
        std::uint32_t rowId = 0;
        std::int32_t scanned = 0;
        bool selected = false;
        std::size_t responses = 0; // the bytes of the row's responses
    };
    // For rows held in memory, during a walk: the choice of every row in
    // the order the walk visits them, read at once, so that a walk that
    // reads nothing else runs over them as a list. Unless a source reads
    // them faster, it walks its rows for them.
    virtual void heldChoices(std::vector<RowChoice>& choices);
};

// One candidate row held in memory.
struct CandidateRow {
    std::string CandNo;
    std::string CandName;
    std::int32_t Scanned = 0;
    bool Selected = true;
    std::string Responses;
    std::array<std::string, kMaxLookups> User;
};

class MemoryCandidateRows final : public CandidateRowSource {
public:
    MemoryCandidateRows() = default;
    explicit MemoryCandidateRows(std::vector<CandidateRow> rows) : m_rows(std::move(rows)) {}

    std::vector<CandidateRow>& rows() noexcept { return m_rows; }
    // Whether a walk is under way (the table's controls are disabled).
    bool walking() const noexcept { return m_walking; }
    std::size_t position() const noexcept { return m_at; }

    std::size_t rowCount() const override { return m_rows.size(); }
    void beginWalk() override;
    void endWalk() noexcept override;
    bool first() override;
    bool next() override;
    std::uint32_t rowId() const override { return static_cast<std::uint32_t>(m_at + 1); }
    std::int32_t scanned() const override { return row().Scanned; }
    bool selected() const override { return row().Selected; }
    std::string candNo() const override { return row().CandNo; }
    std::string candName() const override { return row().CandName; }
    std::string responses() const override { return row().Responses; }
    std::string userField(int number) const override;
    bool holdsRows() const override { return true; }
    void heldRow(std::uint32_t rowId, std::size_t userFields, HeldRow& row) const override;
    void heldChoices(std::vector<RowChoice>& choices) override;

private:
    const CandidateRow& row() const { return m_rows.at(m_at); }

    std::vector<CandidateRow> m_rows;
    std::size_t m_at = 0;
    std::size_t m_remembered = 0;
    bool m_walking = false;
};

// The settings the calculation reads, taken from the settings record by
// whoever starts it.
struct ExamScoreOptions {
    bool AllowNegativePercent = true;
    ScoringSettings Scoring;
};

class ExamScoreRun;

// What a report run hands the calculation: the open file's scoring list,
// exam tree, sheet, candidate table and paper layout, the sub-test offset
// of reports on one chosen sub-test, and the progress channel, whose
// cancel is the reports' abort flag.
struct ReportContext {
    ReportContext();
    ~ReportContext();
    ReportContext(const ReportContext&) = delete;
    ReportContext& operator=(const ReportContext&) = delete;

    ExamScoreOptions Options;
    const ScoringList* Scoring = nullptr;
    TExamInfo* Exam = nullptr;
    std::array<std::uint8_t, 9> FileState{};
    CandidateRowSource* Table = nullptr;
    const TSheetDef* SheetDef = nullptr;
    int SelectionOffset = 0;
    TExamInfo* Root = nullptr;
    TPaperInfo* Papers = nullptr;
    Progress* progress = nullptr;

    // What one calculation (from ExamCounter 0 on) has done so far.
    std::unique_ptr<ExamScoreRun> run;
};

// What one call of CalculateExamScores is asked to do, and what it hands
// back. `ExamCounter` numbers the calculated nodes (0 for a fresh
// calculation) and runs on across calls; a non-empty `GroupValue` limits
// the candidates to those whose sortable user field holds it, whose number
// lands in `GroupField` (start at -1); `Stats` receives the statistics of
// `Exam`.
struct ExamScoreArgs {
    ExamScoreArgs(TExamInfo& root, TExamInfo& exam, const TSheetDef& sheetDef)
        : Root(&root), Exam(&exam), SheetDef(&sheetDef)
    {
    }

    TExamInfo* Root;
    TExamInfo* Exam;
    const TSheetDef* SheetDef;
    bool ReadCandidates = true;
    std::uint8_t CandidateChoice = kChoiceSelectedAttended;
    bool PopulationSD = false;
    bool Recurse = true;
    std::string GroupValue;

    int ExamCounter = 0;
    int GroupField = -1;
    TExamStatistics Stats;
};

// Scores the node `args.Exam` (and its descendants when `Recurse`) for the
// chosen candidates, reading them from the context's table into
// `candidates` first when `ReadCandidates`. The candidates are scored on
// WorkerCount() threads with the same results as on one. The table is
// walked and the progress channel called from the calling thread only;
// rows the table holds in memory are read on all threads.
void CalculateExamScores(ReportContext& context, TCandReportList& candidates, ExamScoreArgs& args);

} // namespace km
