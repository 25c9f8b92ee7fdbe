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

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace km {

namespace {

constexpr const char* kSection = "ExportResponses";
constexpr std::size_t kResponseLength = 2400;
constexpr char kNoKey = '*';

void addNodes(TExamInfo& node, std::vector<TExamInfo*>& nodes)
{
    nodes.push_back(&node);
    for (TExamInfo& child : node.Children)
        addNodes(child, nodes);
}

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

// The per-candidate state of one run.
struct CandidateLine {
    std::string responses;
    std::string selection;
    PaperVersions versions{};
    std::string line;
    bool started = false;
};

class ResponseExportRun {
public:
    ResponseExportRun(const ResponseExportJob& job)
        : m_job(job), m_info(job.sheet.Info), m_key(BuildAnswerKeyText(job.scoring, job.sheet)),
          m_nodes(ResponseExportNodes(job.root))
    {
        m_papers.Load(job.root, job.sheet);
        const auto& lookups = m_info.Lookups;
        for (std::size_t i = 0; i < lookups.size() && i < std::size_t(kMaxLookups); ++i) {
            const int paper = lookups[i].VersionPaper;
            if (paper >= 1 && paper <= kMaxPapers)
                m_versionField[std::size_t(paper - 1)] = int(i) + 1;
            else if (lookups[i].Selection)
                m_selectionField = int(i) + 1;
        }
        m_exam = m_nodes.at(std::size_t(std::clamp(job.options.Exam, 0, int(m_nodes.size()) - 1)));
    }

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
        rows.beginWalk();
        struct EndWalk {
            CandidateRowSource& rows;
            ~EndWalk() { rows.endWalk(); }
        } endWalk{rows};
        // One line buffer for the run: each candidate starts it afresh.
        CandidateLine candidate;
        for (bool more = rows.first(); more; more = rows.next()) {
            progress.gaugeSet(total ? int(std::lround(double(done) * 100.0 / double(total))) : 0);
            ++done;
            candidate.line.clear();
            candidate.started = false;
            candidate.versions = {};
            candidate.responses = rows.responses();
            candidate.responses.resize(kResponseLength, kNoResponse);
            candidate.selection = m_selectionField ? rows.userField(m_selectionField) : std::string();
            for (std::size_t p = 0; p < m_versionField.size(); ++p) {
                candidate.versions[p] = 1;
                if (m_versionField[p])
                    candidate.versions[p] = versionOf(rows.userField(m_versionField[p]));
            }
            int k = examIndex();
            candidateNode(rows, candidate, *m_exam, k, out, written);
            if (m_job.options.subExamsUsed() && !candidate.line.empty()) {
                out.addLine(candidate.line);
                ++written;
            }
        }
        return written;
    }

private:
    bool fieldChosen(std::size_t f) const
    {
        return f < m_job.options.Fields.size() && m_job.options.Fields[f];
    }

    int examIndex() const
    {
        return int(std::find(m_nodes.begin(), m_nodes.end(), m_exam) - m_nodes.begin());
    }

    static int versionOf(const std::string& text)
    {
        const auto value = parseIntStr(TrimStr(text));
        return value && *value >= 0 && *value <= 99 ? int(*value) : 1;
    }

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
            candidate.line += m_job.listSeparator;
    }

    bool included(const CandidateLine& candidate, bool taken, int k) const
    {
        if (m_job.options.AllExams && m_job.options.Content == ResponseExportContent::Counts)
            return true;
        if (!taken)
            return false;
        const std::string selection = TrimStr(candidate.selection);
        return k == 0 || int(selection.size()) < k || candidate.selection[std::size_t(k) - 1] == '1';
    }

    void candidateColumns(CandidateRowSource& rows, CandidateLine& candidate) const
    {
        if (m_job.options.CandNo) {
            separator(candidate);
            candidate.line += exportTextValue(rows.candNo());
        }
        if (m_job.options.CandName) {
            separator(candidate);
            candidate.line += quotedCell(rows.candName());
        }
        for (std::size_t f = 0; f < m_job.fields.size(); ++f) {
            if (!fieldChosen(f))
                continue;
            separator(candidate);
            candidate.line += quotedCell(rows.userField(m_job.fields[f]));
        }
    }

    void candidateNode(CandidateRowSource& rows, CandidateLine& candidate, TExamInfo& node, int& k,
        ExportLineSink& out, long long& written)
    {
        bool taken = false;
        RawScore(candidate.responses, m_job.scoring, m_info, taken, candidate.versions, m_papers, node,
            m_job.settings);
        if (included(candidate, taken, k) && rows.scanned() != 1) {
            if (!candidate.started) {
                candidate.started = true;
                candidateColumns(rows, candidate);
            }
            nodeCells(candidate, node);
        }
        if (!m_job.options.subExamsUsed()) {
            if (!candidate.line.empty() || candidate.started) {
                out.addLine(candidate.line);
                ++written;
            }
            return;
        }
        for (TExamInfo& child : node.Children) {
            ++k;
            candidateNode(rows, candidate, child, k, out, written);
        }
    }

    char keyAt(int position) const
    {
        if (position < 1 || std::size_t(position) > m_key.size())
            return kNoResponse;
        return m_key[std::size_t(position) - 1];
    }

    char responseAt(const CandidateLine& candidate, int position) const
    {
        if (position < 1 || std::size_t(position) > candidate.responses.size())
            return kNoResponse;
        return candidate.responses[std::size_t(position) - 1];
    }

    struct Counts {
        int correct = 0;
        int incorrect = 0;
        int voids = 0;
    };

    // What a cell of a node needs that no candidate changes: worked out on
    // the node's first candidate, in the order the cells are written.
    struct Cell {
        const TPaperScoring* block = nullptr;
        const TQuestionScoring* record = nullptr;
        int question = 0;
        int paper = 0;
        int position = 0; // the master position the key and the marks follow
        int part = 0;     // 0 for a single-answer question
        bool counted = false;
    };
    struct NodeCells {
        int firstQuestion = 0;
        std::vector<Cell> cells;
    };

    const NodeCells& cellsOf(TExamInfo& node)
    {
        const auto found = m_cells.find(&node);
        if (found != m_cells.end())
            return found->second;
        NodeCells made;
        const QuestionRange range = ExamQuestionRange(node, m_info, m_job.scoring);
        made.firstQuestion = range.first;
        int c = range.contiguous ? node.FirstResponse - 1 : 0;
        const int end = std::min(range.end, scoring::recordCount(m_job.scoring) + 1);
        for (int i = std::max(range.first, 1); i < end; ++i) {
            const int paper = ScoringPaperOfQuestion(m_info, i);
            if (paper == kNoPaper)
                continue;
            const TPaperSpec& spec = *PaperSpecOfIndex(m_info, paper);
            Cell cell;
            cell.block = PaperScoringOfIndex(m_job.scoring, paper);
            cell.record = scoring::recordAt(m_job.scoring, i);
            cell.question = i;
            cell.paper = paper;
            const bool inNode = IsQuestionInExam(node, m_papers, range, i);
            const bool counted = m_job.settings.IncludeTestQns || !cell.record->TestQuestion;
            if (IsSingleAnswerSpec(spec)) {
                cell.position = ++c;
                cell.counted = counted && keyAt(cell.position) != kNoKey;
                if (cell.record->ItemCount > 0 && inNode)
                    made.cells.push_back(cell);
                continue;
            }
            for (int part = 1; part <= spec.Parts; ++part) {
                cell.position = ++c;
                cell.part = part;
                cell.counted = counted && keyAt(cell.position) != kNoKey;
                if (part <= cell.record->ItemCount && inNode)
                    made.cells.push_back(cell);
            }
        }
        return m_cells.emplace(&node, std::move(made)).first->second;
    }

    void nodeCells(CandidateLine& candidate, TExamInfo& node)
    {
        const NodeCells& facts = cellsOf(node);
        Counts counts;
        for (const Cell& cell : facts.cells) {
            const int version = candidate.versions[std::size_t(cell.paper)];
            const bool single = cell.part == 0;
            const int at = single
                ? VersionedResponsePosition(true, *cell.block, m_job.scoring, version, cell.position)
                : cell.position;
            const float score = ResponseScore(*cell.block, *cell.record, m_info, candidate.responses, at, single,
                cell.part, m_job.settings);
            if (cell.counted)
                count(counts, candidate, version, single, cell.paper, at);
            content(candidate, node, cell.question, facts.firstQuestion, single, at, cell.position, score, version,
                cell.paper);
        }
        if (m_job.options.Content == ResponseExportContent::Counts) {
            const std::string& sep = m_job.listSeparator;
            separator(candidate);
            candidate.line += std::to_string(counts.correct) + sep + std::to_string(counts.incorrect) + sep
                + std::to_string(counts.voids);
        }
    }

    void count(Counts& counts, const CandidateLine& candidate, int version, bool single, int paper, int at) const
    {
        if (!IsValidAnswer(m_job.scoring, m_info, candidate.responses, version, single, paper, at, m_job.settings))
            ++counts.voids;
        else if (IsCorrectAnswer(m_job.scoring, m_info, candidate.responses, version, single, paper, at,
                     m_job.settings))
            ++counts.correct;
        else
            ++counts.incorrect;
    }

    bool certaintyColumns() const { return m_info.CM && m_job.options.SA; }

    // The cells of one used response: `at` is where the candidate answered,
    // `position` the master position that the key and the marks follow.
    void content(CandidateLine& candidate, const TExamInfo& node, int question, int firstQuestion, bool single,
        int at, int position, float score, int version, int paper) const
    {
        const std::string& sep = m_job.listSeparator;
        const int markPosition = node.CMOffset + position;
        switch (m_job.options.Content) {
        case ResponseExportContent::Scores: {
            separator(candidate);
            candidate.line += keyAt(position) == kNoKey
                ? std::string("*.*")
                : formatFixed(score, m_job.options.Decimals, m_job.decimalSeparator);
            if (certaintyColumns()) {
                bool correct = false;
                const int level = CertaintyLevelOfResponse(m_job.scoring, m_info, candidate.responses, at,
                    markPosition, single, paper, version, correct, m_job.settings);
                candidate.line += sep + std::to_string(CertaintyScore(m_info, level, correct, m_job.settings));
            }
            break;
        }
        case ResponseExportContent::Responses:
            if (!single || m_job.options.CommaSeparated || question == firstQuestion)
                separator(candidate);
            candidate.line += StripResponseFlag(responseAt(candidate, at));
            if (certaintyColumns())
                candidate.line += sep + std::string(1, StripResponseFlag(responseAt(candidate, markPosition)));
            break;
        case ResponseExportContent::Feedback:
            if (!single || m_job.feedback.size() < std::size_t(question))
                break;
            separator(candidate);
            if (m_job.options.IncorrectOnly
                && IsCorrectAnswer(m_job.scoring, m_info, candidate.responses, version, true, paper, at,
                    m_job.settings))
                candidate.line += "*";
            else
                candidate.line += quotedCell(m_job.feedback[std::size_t(question) - 1]);
            break;
        case ResponseExportContent::Counts:
            break;
        }
    }

    const ResponseExportJob& m_job;
    const TSheetDefInfo& m_info;
    std::string m_key;
    std::vector<TExamInfo*> m_nodes;
    TExamInfo* m_exam = nullptr;
    TPaperInfo m_papers;
    std::array<int, kMaxPapers> m_versionField{};
    int m_selectionField = 0;
    std::unordered_map<const TExamInfo*, NodeCells> m_cells;
};

} // namespace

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
    o.Exam = std::max(0, settings.readInteger(kSection, "Exam", 0));
    o.AllExams = settings.readBool(kSection, "All Exams", false);
    o.Header = settings.readBool(kSection, "Header", false);
    o.CandNo = settings.readBool(kSection, "CandNo", true);
    o.CandName = settings.readBool(kSection, "CandName", false);
    for (const std::string& caption : fieldCaptions)
        o.Fields.push_back(settings.readBool(kSection, caption, false));
    o.Decimals = std::clamp(settings.readInteger(kSection, "Decimals", 2), 0, 4);
    o.SA = settings.readBool(kSection, "SA", false);
    o.CommaSeparated = settings.readBool(kSection, "CommaSeparated", true);
    o.Content = ResponseExportContent::Scores;
    if (settings.readBool(kSection, "Responses", false))
        o.Content = ResponseExportContent::Responses;
    if (settings.readBool(kSection, "Feedback", false))
        o.Content = ResponseExportContent::Feedback;
    if (settings.readBool(kSection, "Counts", false))
        o.Content = ResponseExportContent::Counts;
    o.IncorrectOnly = o.Content == ResponseExportContent::Feedback && settings.readBool(kSection, "Incorrect", true);
    return o;
}

void SaveResponseExportDefaults(ini::CustomIniFile& settings, const ResponseExportOptions& o,
    const std::vector<std::string>& fieldCaptions)
{
    settings.apply([&](ini::CustomIniFile& file) {
        file.eraseSection(kSection);
        file.writeInteger(kSection, "Exam", o.Exam);
        file.writeBool(kSection, "All Exams", o.AllExams);
        file.writeBool(kSection, "Header", o.Header);
        file.writeBool(kSection, "CandNo", o.CandNo);
        file.writeBool(kSection, "CandName", o.CandName);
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

std::vector<TExamInfo*> ResponseExportNodes(TExamInfo& root)
{
    std::vector<TExamInfo*> nodes;
    addNodes(root, nodes);
    return nodes;
}

std::string ResponseExportNodeCaption(const TExamInfo& node)
{
    return std::string(std::size_t(depthOf(node)), ' ') + node.ExamName;
}

long long WriteResponseExport(const ResponseExportJob& job, CandidateRowSource& rows, ExportLineSink& out,
    Progress& progress)
{
    ResponseExportRun run(job);
    if (job.options.headerUsed())
        run.header(out);
    return run.candidates(rows, out, progress);
}

} // namespace km
