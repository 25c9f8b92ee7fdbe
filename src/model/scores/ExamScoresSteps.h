// The steps of the exam score calculation that the table walk and the
// plain walk kept beside it share: choosing rows, reading a candidate, the
// sub-test selection, weighted scores, statistics, grades and the run's
// own record of what it calculated. Not for other callers.
#pragma once

#include "foundation/services/Progress.h"
#include "model/scores/ExamScores.h"
#include "model/exam/ExamTree.h"
#include "model/scores/ExamScoresPlan.h"
#include "model/scoring/CandidateInfo.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace km {


struct TCandidateInfo;
struct TExamScoreEntry;

// The candidates read in a run by the identity of their rows: one slot per
// row number, so that recording a candidate never allocates on its own.
class CandidatesByRow {
public:
    TCandidateInfo*& operator[](std::uint32_t rowId);
    TCandidateInfo* find(std::uint32_t rowId) const noexcept
    {
        return rowId < m_slots.size() ? m_slots[rowId] : nullptr;
    }
    void clear() noexcept { m_slots.clear(); }

private:
    std::vector<TCandidateInfo*> m_slots;
};

// What one calculation has done since it started with ExamCounter 0.
class ExamScoreRun {
public:
    ExamScoreRun();
    ~ExamScoreRun();

    bool calculated(const TExamInfo* node) const noexcept;
    void markCalculated(const TExamInfo* node) { m_calculated.push_back(node); }

    // The candidates read from the table in this run, by row: later passes
    // find a row's candidate by the row itself, never by its number, which
    // two rows may share.
    bool rowsRead = false;
    std::uint8_t choice = 0;
    CandidatesByRow candidateOfRow;
    // The same candidates in table order, for passes that need not walk
    // the table again.
    std::vector<TCandidateInfo*> candidatesInRowOrder;

    std::unique_ptr<ExamScorePlan> plan;

    // The nodes scored in one pass once the rows are read (the first node
    // and, in a recursive run, its descendants in pre-order), and, when
    // the nodes are scored in passes of their own afterwards, what the
    // pass found: per candidate in row order, one entry per node. A
    // candidate with nothing kept has batchScored 0 (bytes, as threads set
    // them side by side).
    std::vector<TExamInfo*> batchNodes;
    std::vector<ExamScorePlan::NodeScores> batchScores;
    std::vector<ExamScorePlan::NodeCertainty> batchCertainty;
    std::vector<std::uint8_t> batchScored;

    // The nodes of the one pass scored and graded in the first node's
    // call, candidate by candidate, with what their own calls report.
    // Each is reported once, by the call that numbers the node as it was
    // numbered ahead.
    struct DoneNode {
        const TExamInfo* exam = nullptr;
        int scoreIndex = 0;
        TExamStatistics stats;
        int scored = 0;
        bool reported = false;
    };
    std::vector<DoneNode> doneNodes;
    // The percentage master whose papers' percentages the first node's
    // call combined as it graded, so that no later pass combines them again.
    const TExamInfo* combinedMaster = nullptr;
    DoneNode* done(const TExamInfo& node) noexcept;

private:
    std::vector<const TExamInfo*> m_calculated;
};

namespace examscores {

inline constexpr char kCalculatingHint[] = "Calculating exam scores";
inline constexpr char kAbsentGrade[] = "Absent";
// Progress is pumped once per this many rows or candidates.
inline constexpr int kPumpEvery = 64;

bool rowChosen(std::uint8_t choice, std::int32_t scanned, bool selected) noexcept;

// The selection text's length without blanks and control characters at
// either end.
std::size_t selectionLength(std::string_view selection) noexcept;
// Whether the node at selection index `index` (0 for the first node of the
// calculation) is among the candidate's chosen sub-tests.
bool inSelection(const TCandidateInfo& candidate, int index) noexcept;
// The same for every node of one candidate, the selection's length found
// once.
class CandidateSelection {
public:
    explicit CandidateSelection(const TCandidateInfo& candidate) noexcept
        : m_text(candidate.SubTestSelection.view()), m_length(selectionLength(m_text))
    {
    }
    bool includes(int index) const noexcept
    {
        if (index <= 0)
            return true;
        const auto at = static_cast<std::size_t>(index);
        return at > m_length || m_text[at - 1] == '1';
    }
    // Whether every node is among them: no sub-test is chosen.
    bool includesAll() const noexcept { return m_length == 0; }

private:
    std::string_view m_text;
    std::size_t m_length;
};

// How many response bytes a candidate of this exam holds: the positions the
// exam's answers and certainty marks take, within the response limit.
std::size_t responseLength(TExamInfo& root, const TSheetDef& sheet, const TPaperInfo& layout);

// The candidate of the table's current row. `group` receives the value of
// the last sortable user field and `groupField` its number.
std::unique_ptr<TCandidateInfo> readCandidate(const CandidateRowSource& rows, const TSheetDef& sheet,
                                              const TPaperInfo& layout, std::size_t responseBytes,
                                              std::string& group, int& groupField);
// The same into a record made already, whose responses then view `room`,
// which holds responseRoom bytes and outlives the record; `codes` are the
// row's responses.
void readTableCandidate(TCandidateInfo& candidate, const CandidateRowSource& rows, const TSheetDef& sheet,
                        const TPaperInfo& layout, std::size_t responseBytes, std::string_view codes, char* room);
// The same for a row held in memory.
void readHeldCandidate(TCandidateInfo& candidate, const HeldRow& row, const TSheetDef& sheet,
                       const TPaperInfo& layout, std::size_t responseBytes, char* room);
// The same but for responses that go into the record unchanged: those are
// returned, to be scored where they lie and placed afterwards with
// placeHeldResponses; else the record holds its responses and the answer
// is empty. `versions`, when given, are the row's version fields' values
// as findHeldSlots kept them (one per field in the sheet's order), which
// are then not read again.
std::string_view readHeldCandidateFirst(TCandidateInfo& candidate, const HeldRow& row, const TSheetDef& sheet,
                                        const TPaperInfo& layout, std::size_t responseBytes, char* room,
                                        const std::int32_t* versions = nullptr);
// Copies `codes` into `room` past the caches, since nothing reads them
// again soon, and lets the record view them there. The copies are
// ordered by finishHeldResponses, which the thread that placed them calls
// before any other thread may read them (once per run of candidates,
// rather than waiting for each copy to reach memory).
void placeHeldResponses(TCandidateInfo& candidate, std::string_view codes, char* room) noexcept;
void finishHeldResponses() noexcept;
// Copies `size` bytes as placeHeldResponses copies responses: past the
// caches where `to` is aligned for it (a short copy through them), ordered
// by finishHeldResponses.
void streamBytes(char* to, const char* from, std::size_t size) noexcept;
// Copies `size` bytes, whole lines at `to` aligned to a line, past the
// caches, ordered by finishHeldResponses alike.
void streamLines(void* to, const void* from, std::size_t size) noexcept;
// The user fields that give papers' versions: how many there are, how
// many of the first user fields hold them all, and of each in the sheet's
// order its user field (from 0) and the paper it gives (from 0).
struct VersionFields {
    std::size_t count = 0;
    std::size_t reach = 0;
    std::array<std::uint8_t, kMaxLookups> field{};
    std::array<std::uint8_t, kMaxLookups> paper{};
};
VersionFields versionFieldsOf(const TSheetDef& sheet) noexcept;
// A paper's version as a version field's text gives it: the whole text's
// integer, blanks around it allowed; 0 when it is no number.
std::int32_t versionOf(std::string_view value) noexcept;
// The bytes a record's responses take: a row's `held` bytes cut to the
// limit and padded to `responseBytes`; none for an absent candidate.
std::size_t responseRoom(bool attended, std::size_t held, std::size_t responseBytes) noexcept;
// The number of the last sortable user field, whose value groups
// candidates; none when the sheet has no such field.
std::optional<int> groupFieldOf(const TSheetDef& sheet) noexcept;

// The weighted score of a raw score in the node's range; none when the
// range is too narrow to scale by.
std::optional<float> weightedScore(float raw, const ScoreRange& range, const TExamInfo& exam,
                                   bool allowNegativePercent) noexcept;

// The scale weightedScore uses, worked out once for every candidate of the
// same range.
class WeightedScale {
public:
    WeightedScale(const ScoreRange& range, const TExamInfo& exam, bool allowNegativePercent) noexcept;
    // Inline, so that a loop over candidates keeps the scale in registers.
    std::optional<float> of(float raw) const noexcept
    {
        if (!m_usable)
            return std::nullopt;
        return static_cast<float>((raw - m_low) / m_span * m_weightedSpan + m_weightedLow);
    }

private:
    double m_low = 0;
    double m_span = 1;
    double m_weightedLow = 0;
    double m_weightedSpan = 0;
    bool m_usable = false;
};

// The running sums of one node's taken candidates.
class StatSums {
public:
    // Inline, so that a loop over candidates keeps the sums in registers.
    void add(float raw, std::int32_t correct) noexcept
    {
        m_raw += raw;
        m_rawSquared += static_cast<long double>(raw) * raw;
        m_correct += correct;
        m_correctSquared += static_cast<long double>(static_cast<long long>(correct) * correct);
        ++m_n;
    }
    int count() const noexcept { return m_n; }
    TExamStatistics finish(bool populationSD) const noexcept;

private:
    friend class WholeStatSums;

    long double m_raw = 0;
    long double m_rawSquared = 0;
    long double m_correct = 0;
    long double m_correctSquared = 0;
    int m_n = 0;
};

// StatSums' sums kept in whole numbers: raw scores in units of 1/1024 of
// a mark. Where every raw score taken is a whole number of units below
// 2^22 and the candidates fewer than 2^19, every sum and partial sum is a
// whole number below 2^63, which StatSums' long doubles hold exactly
// too; its sums are then the same in any order, so rows summed in slices
// apart and added together give the very sums StatSums makes adding them
// one by one in row order. Else `exact` is false and the sums must be
// made so.
class WholeStatSums {
public:
    static constexpr float kUnitsPerMark = 1024;
    static constexpr float kMostUnits = 1 << 22;
    static constexpr int kMostCandidates = (1 << 19) - 1;

    // Adds the scores when `taken`: a step without branches or float
    // compares, as candidates taking the node or not come mixed. Adding
    // 1.5 * 2^23 rounds a float below 2^22 to a whole number, which its
    // low bits then hold; the number differs from the float's value, or the
    // value is too large, or not finite, exactly where the sums cannot be
    // exact (a negative zero is counted as not exact too, harmlessly).
    void addIf(bool taken, float raw, std::uint16_t correct) noexcept
    {
        constexpr float kRounder = 0x1.8p23f;
        const auto mask = 0U - static_cast<std::uint32_t>(taken);
        const float units = std::bit_cast<float>(std::bit_cast<std::uint32_t>(raw) & mask) * kUnitsPerMark;
        const float rounded = units + kRounder;
        const auto unitBits = std::bit_cast<std::uint32_t>(units);
        m_notWhole |= std::bit_cast<std::uint32_t>(rounded - kRounder) ^ unitBits;
        m_largest = std::max(m_largest, unitBits & 0x7fffffffU); // ordered as the magnitudes
        const auto whole = static_cast<std::int64_t>(static_cast<std::int32_t>(
            std::bit_cast<std::uint32_t>(rounded) - std::bit_cast<std::uint32_t>(kRounder)));
        const auto wholeCorrect = static_cast<std::uint64_t>(correct & mask);
        // Unsigned, so that adding never overflows; exact() rules out a
        // wrapped sum.
        m_raw += static_cast<std::uint64_t>(whole);
        m_rawSquared += static_cast<std::uint64_t>(whole * whole);
        m_correct += wholeCorrect;
        m_correctSquared += wholeCorrect * wholeCorrect;
        m_n += static_cast<std::uint64_t>(taken);
    }
    void add(const WholeStatSums& other) noexcept
    {
        m_notWhole |= other.m_notWhole;
        m_largest = std::max(m_largest, other.m_largest);
        m_raw += other.m_raw;
        m_rawSquared += other.m_rawSquared;
        m_correct += other.m_correct;
        m_correctSquared += other.m_correctSquared;
        m_n += other.m_n;
    }
    bool exact() const noexcept
    {
        return m_notWhole == 0 && m_largest < std::bit_cast<std::uint32_t>(kMostUnits)
               && m_n <= static_cast<std::uint64_t>(kMostCandidates);
    }
    // The sums as StatSums holds them; only when exact.
    StatSums sums() const noexcept;

private:
    std::uint64_t m_raw = 0; // two's complement: raw scores may be negative
    std::uint64_t m_rawSquared = 0;
    std::uint64_t m_correct = 0;
    std::uint64_t m_correctSquared = 0;
    std::uint64_t m_n = 0;
    std::uint32_t m_notWhole = 0;
    std::uint32_t m_largest = 0; // the bits of the largest magnitude
};

// The grades a node gives, each cut to a grade's width and kept once, so
// that grading a candidate only points at one.
class NodeGrades {
public:
    explicit NodeGrades(const TExamInfo& exam);
    TGradeText grade(float raw, float weighted, float standard) const noexcept
    {
        const auto row = m_thresholds.row(raw, weighted, standard);
        return row ? m_texts[*row] : TGradeText();
    }
    // The grade of a candidate who did not attend.
    const TGradeText& absent() const noexcept { return m_absent; }

private:
    GradeThresholds m_thresholds;
    std::array<TGradeText, kGradeRows> m_texts;
    TGradeText m_absent;
};

// Standard score and grade of one candidate on the node.
void gradeCandidate(TCandidateInfo& candidate, const TExamInfo& exam, const NodeGrades& grades, int selectionIndex,
                    const TExamStatistics& stats);
// The same on the candidate's entry `e` of the node, knowing whether the
// candidate attended and chose the node.
inline void gradeEntry(TExamScoreEntry& e, bool attended, bool chosen, const NodeGrades& grades,
                       const TExamStatistics& stats) noexcept
{
    e.Standard = 0;
    if (!chosen)
        return;
    if (!attended) {
        e.Grade = grades.absent();
        return;
    }
    if (std::fabs(stats.SDRaw) > 0.001f)
        e.Standard = static_cast<float>((static_cast<double>(e.Raw) - stats.MeanRaw) / stats.SDRaw);
    e.Grade = grades.grade(e.Raw, e.Weighted, e.Standard);
}
// Candidates a parallel pass gives each slice at least, and the most it
// takes between two pumps of the progress channel.
inline constexpr std::size_t kSliceGrain = 256;
inline constexpr std::size_t kPassChunk = 16384;

// Calls work(begin, end) over [0, count) on the run's threads, a chunk at a
// time, pumping the progress channel on the calling thread between chunks.
// With `stopOnCancel` a cancel ends the pass before its next chunk; true
// then.
bool ParallelPass(std::size_t count, Progress& progress, bool stopOnCancel,
                  const std::function<void(std::size_t begin, std::size_t end)>& work);

// The second pass over the list and the node's own fields.
void finishNode(TCandReportList& candidates, TExamInfo& exam, int selectionIndex, const TExamStatistics& stats,
                int scored, Progress& progress);
// A master exam that shows its papers' percentages: the sum or mean of
// the papers' weighted scores; its weighted grades follow the new value.
// Only papers calculated in this run count.
void combinePaperPercentages(TCandReportList& candidates, const TExamInfo& exam, int selectionIndex,
                             const ExamScoreRun& run);
// The score indexes of the papers a percentage master combines; none when
// the node is no such master or none of its papers was calculated.
std::vector<int> percentPapers(const TExamInfo& exam, const ExamScoreRun& run);
// One candidate's combined percentage on the master `exam`, from the
// papers' entries at `papers`, and its grade on it.
void combineCandidatePercentages(TCandidateInfo& candidate, const TExamInfo& exam, const std::vector<int>& papers,
                                 const NodeGrades& grades, int selectionIndex);
// The same on the master's entry `e`, given the sum of the papers' weighted
// scores in the papers' order and whether the candidate is graded on the
// master (attended and chose it).
void combineEntryPercentages(TExamScoreEntry& e, double sum, std::size_t papers, const TExamInfo& exam,
                             const NodeGrades& grades, bool graded) noexcept;

// The candidate's entry of a node, made when the record lacks it.
TExamScoreEntry& entry(TCandidateInfo& candidate, int scoreIndex);
// The same for a writer of the entry's fields, or of a detail its list
// holds, never of a detail of its own: entries made in place then stay
// known to need no ending one by one.
inline TExamScoreEntry& entryToFill(TCandidateInfo& candidate, int scoreIndex)
{
    const auto at = static_cast<std::size_t>(scoreIndex);
    return at < candidate.Scores.size() ? candidate.Scores.fill(at) : entry(candidate, scoreIndex);
}

// Whether the node's parent was taken by the candidate, as calculated in
// this run; an index left from an earlier run counts for nothing.
bool parentTaken(const ExamScoreRun& run, const TExamInfo& exam, const TCandidateInfo& candidate) noexcept;

// Sets the first call's fields of the node and of the paper layout, and
// numbers the node; resets the run on a fresh calculation.
void startNode(ReportContext& context, bool readCandidates, TExamInfo& root, TExamInfo& exam, int& examCounter);

// The candidate of a row in a pass that does not read the table: by row
// identity when this run read the rows, else as the list stands (item r,
// or the last candidate of the row's number when grouping).
TCandidateInfo* candidateOfRow(const ExamScoreRun& run, const CandidateRowSource& rows, TCandReportList& candidates,
                               std::size_t r, bool grouping);

// The group value of a candidate found in a pass that does not read the
// table.
std::string_view groupOf(const TCandidateInfo& candidate, int groupField);

// Disables the table for a walk and shows the hint and gauge; undoes it
// whatever way the walk ends.
class TableWalk {
public:
    TableWalk(CandidateRowSource& rows, Progress& progress);
    ~TableWalk();
    TableWalk(const TableWalk&) = delete;
    TableWalk& operator=(const TableWalk&) = delete;

    // Pumps now and then; true when the operator asked to stop.
    bool stopRequested(std::size_t rowsDone);

private:
    CandidateRowSource& m_rows;
    Progress& m_progress;
};

// The run of the context, made on first use.
ExamScoreRun& runOf(ReportContext& context);
// Calculates each child of args.Exam in turn with `calculate`, from the
// candidates read already, carrying the exam counter and group field on.
void calculateChildren(ReportContext& context, TCandReportList& candidates, ExamScoreArgs& args,
                       void (*calculate)(ReportContext&, TCandReportList&, ExamScoreArgs&));
Progress& progressOf(ReportContext& context);

} // namespace examscores
} // namespace km
