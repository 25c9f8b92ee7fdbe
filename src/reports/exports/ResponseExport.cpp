// The response and score export: options, header rows and candidate lines.
#include "reports/exports/ResponseExport.h"

#include "foundation/text/Numbers.h"
#include "foundation/services/Progress.h"
#include "foundation/controls/Tools.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/scores/ExamScores.h"
#include "model/scoring/MarkingCore.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/SheetDef.h"
#include "platform/ini/IniFile.h"
#include "reports/exports/ExportRecordWriter.h"
#include "reports/exports/ResponseExportTables.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace km {

namespace {

// Turns each candidate's answer string into one delimited line for a chosen exam node, and loads
// and saves the options that steer this. WriteResponseExport builds a run whose constructor
// prepares the answer key, node list, papers and lookup tables; the run then writes the optional
// header and walks the candidate rows once. For each row, the answers go into a reused byte
// buffer, candidateNode decides whether a node is shown, and nodeCells sends each paper segment to
// the cell writer for the chosen content. Nodes are numbered depth first throughout, so the saved
// exam index, the node list and the selection string all rely on that one order.
constexpr const char* kSection = "ExportResponses";

// Adds the parent before its children, so a subtree fills consecutive indexes; candidateNode
// counts k in the same order. The pointers lead into the tree, whose Children must not be resized
// while the list is in use.
void addNodes(TExamInfo& node, std::vector<TExamInfo*>& nodes)
{
    nodes.push_back(&node);
    for (TExamInfo& child : node.Children)
        addNodes(child, nodes);
}

// Counts the Parent links up to the top, so the root gives 0 and its direct children give 1.
int depthOf(const TExamInfo& node)
{
    int depth = 0;
    for (const TExamInfo* up = node.Parent; up; up = up->Parent)
        ++depth;
    return depth;
}

std::string quotedCell(std::string_view text)
{
    return quotedExportText(exportTextValue(text), "\"");
}

// A candidate's line, written with short copies into a buffer that lives
// for the whole run.
class LineText {
public:
    // Drops the text but keeps the storage, so later candidates write into memory that has already
    // grown.
    void clear() noexcept { m_size = 0; }
    bool empty() const noexcept { return m_size == 0; }
    // Valid only until the next reserve, append or clear, since growth may move the bytes.
    std::string_view view() const noexcept { return {m_bytes.data(), m_size}; }

    // Room for `bytes` more and the slack a short copy may write past them.
    void reserve(std::size_t bytes)
    {
        // The size of m_bytes acts as the capacity, while m_size marks where the text ends. The
        // slack is added each time because a short copy at the very end of the line still writes
        // its full fixed width.
        const std::size_t needed = m_size + bytes + response_export::TextPool::kSlack;
        // Growing to at least double keeps reallocations rare. The resize may move the storage,
        // which invalidates any LineCursor that is still open.
        if (needed > m_bytes.size())
            m_bytes.resize(std::max(needed, 2 * m_bytes.size()));
    }
    void append(std::string_view text)
    {
        reserve(text.size());
        std::memcpy(m_bytes.data() + m_size, text.data(), text.size());
        m_size += text.size();
    }

private:
    friend class LineCursor;
    std::vector<char> m_bytes;
    std::size_t m_size = 0;
};

// Writes a pass of cells into the room a line reserved, its place kept in
// a local so that the writes need not reload it; the line takes the new
// end when the cursor goes.
class LineCursor {
public:
    // Room for the whole pass must be reserved before the cursor is made, because put checks no
    // bounds and the raw pointers do not follow a reallocation.
    explicit LineCursor(LineText& line) noexcept
        : m_line(line), m_begin(line.m_bytes.data()), m_at(m_begin + line.m_size)
    {
    }
    // A copy would write its own end back into the line when destroyed, and the last one to go
    // would decide the length.
    LineCursor(const LineCursor&) = delete;
    LineCursor& operator=(const LineCursor&) = delete;
    // Until this runs the line still reports its old size, so the cursor must go out of scope
    // before the line is appended to or viewed.
    ~LineCursor() { m_line.m_size = std::size_t(m_at - m_begin); }

    // Compares with the start of the whole line, not of this pass, so candidate columns or earlier
    // nodes already make it non-empty.
    bool empty() const noexcept { return m_at == m_begin; }
    // A pooled text of `size` bytes from `skip` bytes into it; the pool is
    // readable past every text's end, so a short text moves in one copy.
    void put(const char* text, std::size_t size, std::size_t skip = 0) noexcept
    {
        // Skipping drops a leading separator: for a pooled ",1.5" with skip 1, three bytes count
        // and the line gains "1.5". The skip must not exceed the size, or the unsigned subtraction
        // wraps.
        const char* from = text + skip;
        size -= skip;
        // A constant length lets the copy be done without a call that depends on the size. The
        // bytes past the text are leftovers, which the next put overwrites or the line's end cuts
        // off.
        if (size <= response_export::TextPool::kSlack)
            std::memcpy(m_at, from, response_export::TextPool::kSlack);
        else
            std::memcpy(m_at, from, size);
        m_at += size;
    }
    void put(char c) noexcept { *m_at++ = c; }

private:
    LineText& m_line;
    char* m_begin;
    char* m_at;
};

// The per-candidate state of one run.
struct CandidateLine {
    // Index equals answer position, counted from 1.
    std::string bytes; // byte 0 for positions outside the string, then the responses
    std::string selection;
    std::size_t selectionSize = 0; // trimmed
    PaperVersions versions{};
    // Must be zero when a node starts; nodeCells clears them after writing.
    std::array<int, 3> counts{}; // correct, incorrect and void of the node being written
    LineText line;
    // Set once an included node has written the candidate columns, so that they appear once per
    // line and a line with only empty cells is still written.
    bool started = false;
};

class ResponseExportRun {
public:
    // The members are initialised in declaration order, and m_tables is built from m_key and
    // m_papers, so those must stay declared before it.
    ResponseExportRun(const ResponseExportJob& job)
        : m_job(job), m_info(job.sheet.Info), m_key(BuildAnswerKeyText(job.scoring, job.sheet)),
          m_nodes(ResponseExportNodes(job.root)), m_papers(loadedPapers(job)),
          m_tables({job.scoring, m_info, m_papers, job.settings, m_key, job.feedback, job.listSeparator,
              job.decimalSeparator, job.options.Decimals, m_info.CM && job.options.SA, job.options.CommaSeparated})
    {
        // Finds the user fields that hold a paper's version or the selection string. Field numbers
        // are stored from 1, leaving 0 for "no such field"; if several fields qualify, the last
        // one wins, and a field with a valid paper number is not considered for the selection.
        const auto& lookups = m_info.Lookups;
        for (std::size_t i = 0; i < lookups.size() && i < std::size_t(kMaxLookups); ++i) {
            const int paper = lookups[i].VersionPaper;
            if (paper >= 1 && paper <= kMaxPapers)
                m_versionField[std::size_t(paper - 1)] = int(i) + 1;
            else if (lookups[i].Selection)
                m_selectionField = int(i) + 1;
        }
        // The saved index may come from a larger exam tree: with 12 nodes, an index of 40 becomes
        // 11. The list holds at least the root, so the upper bound is never negative.
        m_exam = m_nodes.at(std::size_t(std::clamp(job.options.Exam, 0, int(m_nodes.size()) - 1)));
    }

    // Builds two rows in step: the first carries the node names, the second the column captions.
    // Candidate columns get an empty cell in the first row, and their order must match
    // candidateColumns.
    void header(ExportLineSink& out)
    {
        std::string a;
        std::string b;
        const std::string& sep = m_job.listSeparator;
        const auto candidateColumn = [&](const std::string& caption) {
            a += "\"\"" + sep;
            b += quotedCell(caption) + sep;
        };
        if (m_job.options.CandNo)
            candidateColumn("CandNo");
        if (m_job.options.CandName)
            candidateColumn("CandName");
        // A chosen field without a caption still gets a column with an empty caption, so the later
        // columns do not shift.
        for (std::size_t f = 0; f < m_job.fields.size(); ++f)
            if (fieldChosen(f))
                candidateColumn(f < m_job.captions.size() ? m_job.captions[f] : std::string());
        headerNode(*m_exam, a, b);
        out.addLine(a);
        out.addLine(b);
    }

    long long candidates(CandidateRowSource& rows, ExportLineSink& out, Progress& progress)
    {
        long long written = 0;
        const std::size_t total = rows.rowCount();
        std::size_t done = 0;
        // Starts outside the range of percentages so that the first row's 0 is also reported.
        int gauge = -1;
        rows.beginWalk();
        // Ends the walk on every way out, including an exception from the row source or the sink.
        struct EndWalk {
            CandidateRowSource& rows;
            ~EndWalk() { rows.endWalk(); }
        } endWalk{rows};
        // Kept outside the loop so that its buffers are reused from row to row.
        CandidateLine candidate;
        // One byte more than the answer length, because byte 0 stands for positions outside the
        // string and must keep kNoResponse.
        candidate.bytes.assign(response_export::kResponseLength + 1, kNoResponse);
        for (bool more = rows.first(); more; more = rows.next()) {
            // Uses the rows finished before this one, so three rows report 0, 33 and 67. The gauge
            // is only called when the whole percentage changes.
            const int percent = total ? int(std::lround(double(done) * 100.0 / double(total))) : 0;
            if (percent != gauge)
                progress.gaugeSet(gauge = percent);
            ++done;
            candidate.line.clear();
            candidate.started = false;
            const std::string responses = rows.responses();
            // Answers beyond the fixed length are cut off, so the buffer keeps its size.
            const std::size_t kept = std::min(responses.size(), response_export::kResponseLength);
            candidate.bytes.replace(1, kept, responses, 0, kept);
            // Clears what a longer previous answer string left behind: after 60 answers, a
            // candidate with 40 has positions 41 onwards reset.
            std::fill(candidate.bytes.begin() + std::ptrdiff_t(kept) + 1, candidate.bytes.end(), kNoResponse);
            candidate.selection = m_selectionField ? rows.userField(m_selectionField) : std::string();
            candidate.selectionSize = TrimStr(candidate.selection).size();
            // A paper without a version field uses version 1.
            for (std::size_t p = 0; p < m_versionField.size(); ++p) {
                candidate.versions[p] = 1;
                if (m_versionField[p])
                    candidate.versions[p] = versionOf(rows.userField(m_versionField[p]));
            }
            // Starts at the chosen node's place in the whole tree, not at 0, because the selection
            // string is indexed by that number. If the chosen node is 3, its first child is 4.
            int k = examIndex();
            candidateNode(rows, candidate, *m_exam, k, out, written);
            // With sub-tests the nodes share one line, which is complete only after the walk;
            // otherwise candidateNode has already written it.
            if (m_job.options.subExamsUsed() && !candidate.line.empty()) {
                out.addLine(candidate.line.view());
                ++written;
            }
        }
        return written;
    }

private:
    // Static because it runs in the initialiser list, before the object is complete.
    static TPaperInfo loadedPapers(const ResponseExportJob& job)
    {
        TPaperInfo papers;
        papers.Load(job.root, job.sheet);
        return papers;
    }

    // The choices may be fewer than the fields; a field without one counts as not chosen.
    bool fieldChosen(std::size_t f) const
    {
        return f < m_job.options.Fields.size() && m_job.options.Fields[f];
    }

    // The search always succeeds, since m_exam was taken from this list.
    int examIndex() const
    {
        return int(std::find(m_nodes.begin(), m_nodes.end(), m_exam) - m_nodes.begin());
    }

    // Text that is no number or lies outside 0 to 99 falls back to version 1: "7" gives 7, "120"
    // gives 1, and "0" is kept as 0.
    static int versionOf(const std::string& text)
    {
        const auto value = parseIntStr(TrimStr(text));
        return value && *value >= 0 && *value <= 99 ? int(*value) : 1;
    }

    // Each node takes three columns, its name standing over the first. The recursion visits the
    // children as candidateNode does, so a node with two children gives nine columns in the same
    // order as the counts.
    void headerNode(const TExamInfo& node, std::string& a, std::string& b) const
    {
        const std::string& sep = m_job.listSeparator;
        a += quotedCell(node.ExamName) + sep + "\"\"" + sep + "\"\"";
        b += "\"Correct\"" + sep + "\"Incorrect\"" + sep + "\"Void\"";
        if (!m_job.options.subExamsUsed())
            return;
        for (const TExamInfo& child : node.Children) {
            a += sep;
            b += sep;
            headerNode(child, a, b);
        }
    }

    void separator(CandidateLine& candidate) const
    {
        if (!candidate.line.empty())
            candidate.line.append(m_job.listSeparator);
    }

    // Whether the candidate's answers show that the node was taken: any
    // position that the node's score counts holds an answer.
    bool taken(const CandidateLine& candidate, TExamInfo& node, response_export::NodePlan& plan)
    {
        // Stops at the first answered position. A node without any such positions counts as not
        // taken.
        for (response_export::TakenPositions& paper : plan.taken) {
            const auto version = candidate.versions[std::size_t(paper.paper)];
            for (const std::uint16_t at : m_tables.takenPositions(node, paper, version))
                if (m_tables.answered(static_cast<unsigned char>(candidate.bytes[at])))
                    return true;
        }
        return false;
    }

    // For counts over all sub-tests each node is included, answered or not, so that its three
    // columns stay under their header. Otherwise the node needs an answer and must not be
    // deselected.
    bool included(const CandidateLine& candidate, TExamInfo& node, response_export::NodePlan& plan, int k)
    {
        if (m_job.options.AllExams && m_job.options.Content == ResponseExportContent::Counts)
            return true;
        if (!taken(candidate, node, plan))
            return false;
        // Character k of the selection belongs to node k, and the root is exempt. With "101", node
        // 2 is left out, while node 4 lies past the end and is included. The size test must come
        // before the index.
        return k == 0 || candidate.selectionSize < std::size_t(k) || candidate.selection[std::size_t(k) - 1] == '1';
    }

    void candidateColumns(CandidateRowSource& rows, CandidateLine& candidate) const
    {
        if (m_job.options.CandNo) {
            separator(candidate);
            // The number is written without quotes, unlike the name and the user fields.
            candidate.line.append(exportTextValue(rows.candNo()));
        }
        if (m_job.options.CandName) {
            separator(candidate);
            candidate.line.append(quotedCell(rows.candName()));
        }
        for (std::size_t f = 0; f < m_job.fields.size(); ++f) {
            if (!fieldChosen(f))
                continue;
            separator(candidate);
            candidate.line.append(quotedCell(rows.userField(m_job.fields[f])));
        }
    }

    // k is passed by reference so that the numbering runs on through descendants and siblings.
    void candidateNode(CandidateRowSource& rows, CandidateLine& candidate, TExamInfo& node, int& k,
        ExportLineSink& out, long long& written)
    {
        response_export::NodePlan& plan = m_tables.plan(node);
        // A row whose scanned() is 1 adds nothing to the line at any node.
        if (rows.scanned() != 1 && included(candidate, node, plan, k)) {
            if (!candidate.started) {
                candidate.started = true;
                candidateColumns(rows, candidate);
            }
            nodeCells(candidate, plan);
        }
        if (!m_job.options.subExamsUsed()) {
            // Testing started as well keeps the line of an included candidate whose cells all came
            // out empty; a candidate with no included node gets none.
            if (!candidate.line.empty() || candidate.started) {
                out.addLine(candidate.line.view());
                ++written;
            }
            return;
        }
        for (TExamInfo& child : node.Children) {
            // Counted before the descent and also for children that are not included, to stay in
            // step with addNodes.
            ++k;
            candidateNode(rows, candidate, child, k, out, written);
        }
    }

    // The cells of a node: per paper of the node one pass over the
    // candidate's bytes, the version's table giving each cell's outcome.
    void nodeCells(CandidateLine& candidate, response_export::NodePlan& plan)
    {
        // A node may span several papers, and the candidate can have a different version on each,
        // so the table is picked per segment.
        for (response_export::Segment& segment : plan.segments) {
            const response_export::VersionedCells& versioned
                = m_tables.versioned(plan, segment, candidate.versions[std::size_t(segment.paper)]);
            switch (m_job.options.Content) {
            case ResponseExportContent::Scores:
                scoreCells(candidate, plan, segment, versioned);
                break;
            case ResponseExportContent::Responses:
                responseCells(candidate, plan, segment, versioned);
                break;
            case ResponseExportContent::Feedback:
                feedbackCells(candidate, plan, segment, versioned);
                break;
            case ResponseExportContent::Counts:
                countCells(candidate, plan, segment, versioned);
                break;
            }
        }
        // Written only after all segments, because a node's counts add up over its papers. They
        // are then reset for the next node on the same line.
        if (m_job.options.Content == ResponseExportContent::Counts) {
            const std::string& sep = m_job.listSeparator;
            separator(candidate);
            appendNumber(candidate.line, candidate.counts[0]);
            candidate.line.append(sep);
            appendNumber(candidate.line, candidate.counts[1]);
            candidate.line.append(sep);
            appendNumber(candidate.line, candidate.counts[2]);
            candidate.counts = {};
        }
    }

    // Room for the segment's cells: at most two pooled texts and two bytes
    // each.
    void reserveCells(LineText& line, const response_export::Segment& segment) const
    {
        // For 50 cells and a longest text of 6 bytes this reserves 50 * (2 * 6 + 2) = 700 bytes. A
        // writer that puts more than this per cell would run past the buffer.
        line.reserve((segment.end - segment.begin) * (2 * m_tables.texts().longest() + 2));
    }

    void scoreCells(CandidateLine& candidate, const response_export::NodePlan& plan,
        const response_export::Segment& segment, const response_export::VersionedCells& versioned) const
    {
        using response_export::Outcome;
        // Must come before the cursor, which keeps pointers into the storage that this call may
        // move.
        reserveCells(candidate.line, segment);
        LineCursor line(candidate.line);
        const char* pool = m_tables.texts().data();
        const char* bytes = candidate.bytes.data();
        const std::size_t sepSize = m_tables.separatorSize();
        const bool certainty = m_info.CM && m_job.options.SA;
        const std::size_t cells = segment.end - segment.begin;
        for (std::size_t i = 0; i < cells; ++i) {
            // Converted to unsigned so that a character above 127 does not become a negative table
            // index.
            const auto byte = static_cast<unsigned char>(bytes[versioned.at[i]]);
            const Outcome& outcome = versioned.outcome(i, m_tables.classOf(segment.single, byte));
            // The pooled score text already begins with the separator, which is skipped when the
            // cell opens the line.
            line.put(pool + outcome.scoreAt, outcome.scoreSize, line.empty() ? sepSize : 0);
            if (!certainty)
                continue;
            // The mark's position comes from the plan's cell and, unlike the answer's, does not
            // depend on the version.
            const auto mark = static_cast<unsigned char>(bytes[plan.cells[segment.begin + i].markAt]);
            // Outcomes without the Levelled flag pass -1 in place of a level.
            const int level = outcome.flags & Outcome::Levelled ? m_tables.tagLevel(mark) : -1;
            const response_export::TextPool::Text text
                = m_tables.certaintyText(outcome.flags & Outcome::LevelCorrect, level);
            line.put(pool + text.at, text.size);
        }
    }

    void responseCells(CandidateLine& candidate, const response_export::NodePlan& plan,
        const response_export::Segment& segment, const response_export::VersionedCells& versioned) const
    {
        reserveCells(candidate.line, segment);
        LineCursor line(candidate.line);
        const char* pool = m_tables.texts().data();
        const char* bytes = candidate.bytes.data();
        const response_export::TextPool::Text sep = m_tables.separatorText();
        const bool certainty = m_info.CM && m_job.options.SA;
        const std::size_t cells = segment.end - segment.begin;
        for (std::size_t i = 0; i < cells; ++i) {
            const response_export::Cell& cell = plan.cells[segment.begin + i];
            // Cells not marked as separated run on directly after the previous character. No
            // separator is written at the start of a line.
            if (cell.separated && !line.empty())
                line.put(pool + sep.at, sep.size);
            line.put(m_tables.shown(static_cast<unsigned char>(bytes[versioned.at[i]])));
            // The certainty character is always set off by a separator, even where the answers
            // themselves run together.
            if (certainty) {
                line.put(pool + sep.at, sep.size);
                line.put(m_tables.shown(static_cast<unsigned char>(bytes[cell.markAt])));
            }
        }
    }

    void feedbackCells(CandidateLine& candidate, const response_export::NodePlan& plan,
        const response_export::Segment& segment, const response_export::VersionedCells& versioned) const
    {
        using response_export::Outcome;
        reserveCells(candidate.line, segment);
        LineCursor line(candidate.line);
        const char* pool = m_tables.texts().data();
        const char* bytes = candidate.bytes.data();
        const std::size_t sepSize = m_tables.separatorSize();
        const std::size_t cells = segment.end - segment.begin;
        for (std::size_t i = 0; i < cells; ++i) {
            const response_export::Cell& cell = plan.cells[segment.begin + i];
            // This depends on the plan and not on the answer, so the same columns are left out for
            // each candidate.
            if (!cell.feedback)
                continue;
            const auto byte = static_cast<unsigned char>(bytes[versioned.at[i]]);
            const Outcome& outcome = versioned.outcome(i, m_tables.classOf(segment.single, byte));
            // With IncorrectOnly a correct answer shows the star text instead of its feedback,
            // which keeps the column in place. Void answers get the feedback just as wrong ones
            // do, unless they are flagged correct.
            const response_export::TextPool::Text text
                = m_job.options.IncorrectOnly && (outcome.flags & Outcome::Correct) ? m_tables.starText()
                                                                                    : cell.feedbackText;
            line.put(pool + text.at, text.size, line.empty() ? sepSize : 0);
        }
    }

    // Only adds to the candidate's counts; nodeCells writes them once the last segment is done.
    void countCells(CandidateLine& candidate, const response_export::NodePlan& plan,
        const response_export::Segment& segment, const response_export::VersionedCells& versioned) const
    {
        using response_export::Outcome;
        const char* bytes = candidate.bytes.data();
        const std::size_t cells = segment.end - segment.begin;
        for (std::size_t i = 0; i < cells; ++i) {
            if (!plan.cells[segment.begin + i].counted)
                continue;
            const auto byte = static_cast<unsigned char>(bytes[versioned.at[i]]);
            const Outcome& outcome = versioned.outcome(i, m_tables.classOf(segment.single, byte));
            // Validity is tested first, so an invalid answer counts as void whatever its Correct
            // flag says.
            if (!(outcome.flags & Outcome::Valid))
                ++candidate.counts[2];
            else if (outcome.flags & Outcome::Correct)
                ++candidate.counts[0];
            else
                ++candidate.counts[1];
        }
    }

    static void appendNumber(LineText& line, int value)
    {
        // Enough for any 32-bit value, the longest being the 11 characters of -2147483648. No
        // terminator is written, so the length comes from the returned end.
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        line.append(std::string_view(digits, std::size_t(end - digits)));
    }

    // Held by reference, so the job must outlive the run.
    const ResponseExportJob& m_job;
    const TSheetDefInfo& m_info;
    std::string m_key;
    std::vector<TExamInfo*> m_nodes;
    TExamInfo* m_exam = nullptr;
    TPaperInfo m_papers;
    response_export::ResponseExportTables m_tables;
    // Indexed by paper number minus 1; holds a user-field number, or 0 for none.
    std::array<int, kMaxPapers> m_versionField{};
    int m_selectionField = 0;
};

} // namespace

// Returns numbers, not indexes: if the second and fourth lookups are marked, the result is 2 and
// 4. Lookups past kMaxLookups are ignored.
std::vector<int> ExportedLookups(const TSheetDef& sheet)
{
    std::vector<int> fields;
    const auto& lookups = sheet.Info.Lookups;
    for (std::size_t i = 0; i < lookups.size() && i < std::size_t(kMaxLookups); ++i)
        if (lookups[i].Exported)
            fields.push_back(int(i) + 1);
    return fields;
}

ResponseExportOptions LoadResponseExportDefaults(const ini::CustomIniFile& settings,
    const std::vector<std::string>& fieldCaptions)
{
    ResponseExportOptions o;
    // Only negative values are corrected here; the upper limit depends on the exam tree and is
    // applied when the run starts.
    o.Exam = std::max(0, settings.readInteger(kSection, "Exam", 0));
    o.AllExams = settings.readBool(kSection, "All Exams", false);
    o.Header = settings.readBool(kSection, "Header", false);
    o.CandNo = settings.readBool(kSection, "CandNo", true);
    o.CandName = settings.readBool(kSection, "CandName", false);
    // The caption itself is the key, so renaming a field loses its saved choice. One entry is
    // added per caption, in the same order.
    for (const std::string& caption : fieldCaptions)
        o.Fields.push_back(settings.readBool(kSection, caption, false));
    o.Decimals = std::clamp(settings.readInteger(kSection, "Decimals", 2), 0, 4);
    o.SA = settings.readBool(kSection, "SA", false);
    o.CommaSeparated = settings.readBool(kSection, "CommaSeparated", true);
    // The content is stored as separate flags. If several are set, the last test wins: Counts over
    // Feedback over Responses. With none set, Scores remains, so its own key need not be read.
    o.Content = ResponseExportContent::Scores;
    if (settings.readBool(kSection, "Responses", false))
        o.Content = ResponseExportContent::Responses;
    if (settings.readBool(kSection, "Feedback", false))
        o.Content = ResponseExportContent::Feedback;
    if (settings.readBool(kSection, "Counts", false))
        o.Content = ResponseExportContent::Counts;
    // Off for any other content, whatever the stored value.
    o.IncorrectOnly = o.Content == ResponseExportContent::Feedback && settings.readBool(kSection, "Incorrect", true);
    return o;
}

void SaveResponseExportDefaults(ini::CustomIniFile& settings, const ResponseExportOptions& o,
    const std::vector<std::string>& fieldCaptions)
{
    settings.apply([&](ini::CustomIniFile& file) {
        // Without this, keys of fields that are no longer offered would stay in the section.
        file.eraseSection(kSection);
        file.writeInteger(kSection, "Exam", o.Exam);
        file.writeBool(kSection, "All Exams", o.AllExams);
        file.writeBool(kSection, "Header", o.Header);
        file.writeBool(kSection, "CandNo", o.CandNo);
        file.writeBool(kSection, "CandName", o.CandName);
        // Fields may be shorter than the captions; the missing choices are saved as false.
        for (std::size_t f = 0; f < fieldCaptions.size(); ++f)
            file.writeBool(kSection, fieldCaptions[f], f < o.Fields.size() && o.Fields[f]);
        file.writeBool(kSection, "Scores", o.Content == ResponseExportContent::Scores);
        file.writeInteger(kSection, "Decimals", o.Decimals);
        file.writeBool(kSection, "Responses", o.Content == ResponseExportContent::Responses);
        file.writeBool(kSection, "SA", o.SA);
        file.writeBool(kSection, "CommaSeparated", o.CommaSeparated);
        file.writeBool(kSection, "Feedback", o.Content == ResponseExportContent::Feedback);
        file.writeBool(kSection, "Incorrect", o.IncorrectOnly);
        file.writeBool(kSection, "Counts", o.Content == ResponseExportContent::Counts);
    });
}

// The root is always the first entry, so the list is never empty.
std::vector<TExamInfo*> ResponseExportNodes(TExamInfo& root)
{
    std::vector<TExamInfo*> nodes;
    addNodes(root, nodes);
    return nodes;
}

// A node two levels below the root gets two blanks before its name.
std::string ResponseExportNodeCaption(const TExamInfo& node)
{
    return std::string(std::size_t(depthOf(node)), ' ') + node.ExamName;
}

// The header goes out first and is not included in the returned count.
long long WriteResponseExport(const ResponseExportJob& job, CandidateRowSource& rows, ExportLineSink& out,
    Progress& progress)
{
    ResponseExportRun run(job);
    if (job.options.headerUsed())
        run.header(out);
    return run.candidates(rows, out, progress);
}

} // namespace km
