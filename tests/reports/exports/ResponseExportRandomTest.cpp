// The response export against a plain reference that asks the marking core
// about every cell of every candidate, over random response files: papers
// of both kinds, version maps, test questions, short records, a node that
// picks its questions, certainty marks, flagged and stray response bytes,
// and random choices of content, separators and decimals.
#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "foundation/controls/Tools.h"
#include "foundation/text/Numbers.h"
#include "foundation/text/StringUtils.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamTree.h"
#include "model/exam/PaperInfo.h"
#include "model/exam/ResponseCodes.h"
#include "model/scores/ExamScores.h"
#include "model/scoring/MarkingCore.h"
#include "model/scoring/ResponseScoring.h"
#include "platform/ByteSink.h"
#include "reports/exports/ExportRecordWriter.h"
#include "reports/exports/ResponseExport.h"
#include "support/RecordingProgress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace km::test {
namespace {

// Runs the export on 400 seeded random scenes and requires its text to equal that of
// ReferenceExport, which works out each cell by itself. RandomScene draws sheet, scoring, tree,
// rows and options from one generator. In the reference, run() resets the state of a row
// (responses, versions, an empty line), node() decides whether an exam node is written and goes on
// to its children, cells() walks the node's questions and content() appends a cell to the shared
// line. Both sides work from the same job and rows.
std::string quotedCell(std::string_view text)
{
    return quotedExportText(exportTextValue(text), "\"");
}

// Candidate lines the slow, plain way: each cell straight from the marking
// core, each node's taken flag from its raw score.
class ReferenceExport {
public:
    explicit ReferenceExport(const ResponseExportJob& job)
        : m_job(job), m_info(job.sheet.Info), m_key(BuildAnswerKeyText(job.scoring, job.sheet)),
          m_nodes(ResponseExportNodes(job.root))
    {
        m_papers.Load(job.root, job.sheet);
        // Field numbers are stored from 1 so that 0 can mean no such field: a version lookup at
        // index 0 for paper 1 gives m_versionField[0] = 1. A lookup that names a version paper is
        // not taken as the selection field.
        for (std::size_t i = 0; i < m_info.Lookups.size(); ++i) {
            const int paper = m_info.Lookups[i].VersionPaper;
            if (paper >= 1 && paper <= kMaxPapers)
                m_versionField[std::size_t(paper - 1)] = int(i) + 1;
            else if (m_info.Lookups[i].Selection)
                m_selectionField = int(i) + 1;
        }
        m_exam = m_nodes.at(std::size_t(std::clamp(job.options.Exam, 0, int(m_nodes.size()) - 1)));
    }

    std::string run(const std::vector<CandidateRow>& rows)
    {
        std::string out;
        for (const CandidateRow& row : rows) {
            m_row = &row;
            m_line.clear();
            m_started = false;
            m_responses = row.Responses;
            // Padding makes the positions that a short record lacks read as no response, for the
            // marking core as well as for rawAt().
            m_responses.resize(2400, kNoResponse);
            m_versions = {};
            for (std::size_t p = 0; p < m_versionField.size(); ++p) {
                m_versions[p] = 1;
                if (m_versionField[p]) {
                    const auto value = parseIntStr(TrimStr(row.User[std::size_t(m_versionField[p] - 1)]));
                    // Only numbers from 0 to 99 count as a version, and anything else falls back
                    // to 1. So " 2 " gives 2, 12 stays 12, and x or an empty field gives 1.
                    m_versions[p] = value && *value >= 0 && *value <= 99 ? int(*value) : 1;
                }
            }
            // The selection text is indexed by a node's place in the full list, so k has to start
            // at the place of the chosen node: with Exam = 3 the walk begins at k = 3, not 0.
            int k = int(std::find(m_nodes.begin(), m_nodes.end(), m_exam) - m_nodes.begin());
            node(*m_exam, k, out);
            // With sub-exams all nodes of a candidate share one line, which is complete only here;
            // otherwise node() has already written it.
            if (m_job.options.subExamsUsed() && !m_line.empty())
                out += m_line + "\r\n";
        }
        return out;
    }

private:
    void separator()
    {
        if (!m_line.empty())
            m_line += m_job.listSeparator;
    }

    std::string selection() const
    {
        return m_selectionField ? m_row->User[std::size_t(m_selectionField - 1)] : std::string();
    }

    void node(TExamInfo& exam, int& k, std::string& out)
    {
        bool taken = false;
        RawScore(m_responses, m_job.scoring, m_info, taken, m_versions, m_papers, exam, m_job.settings);
        // Counts of all nodes bypass both tests below, so a node that was not taken or not
        // selected still gets its three numbers.
        bool included = m_job.options.AllExams && m_job.options.Content == ResponseExportContent::Counts;
        if (!included && taken) {
            const std::string chosen = selection();
            // The root is exempt from the selection, and so is a node past the end of the text.
            // Length is taken from the trimmed text but the character from the untrimmed one: for
            // " 1", node 1 meets the space and is left out, while node 2 exceeds the length of 1
            // and is kept.
            included = k == 0 || int(TrimStr(chosen).size()) < k || chosen[std::size_t(k) - 1] == '1';
        }
        if (included && m_row->Scanned != 1) {
            // The candidate columns come once per line, before the first node written. An empty
            // m_line could not tell this, as all of these columns may be switched off.
            if (!m_started) {
                m_started = true;
                if (m_job.options.CandNo) {
                    separator();
                    m_line += exportTextValue(m_row->CandNo);
                }
                if (m_job.options.CandName) {
                    separator();
                    m_line += quotedCell(m_row->CandName);
                }
                for (std::size_t f = 0; f < m_job.fields.size(); ++f)
                    if (f < m_job.options.Fields.size() && m_job.options.Fields[f]) {
                        separator();
                        m_line += quotedCell(m_row->User[std::size_t(m_job.fields[f] - 1)]);
                    }
            }
            cells(exam);
        }
        if (!m_job.options.subExamsUsed()) {
            // An included candidate gets a line end here even if no cell was added, whereas run()
            // drops an empty line when sub-exams are used.
            if (!m_line.empty() || m_started)
                out += m_line + "\r\n";
            return;
        }
        for (TExamInfo& child : exam.Children) {
            // k is shared by reference and rises once per node, parent first, whether or not the
            // node was written. Below the root this gives Singles 1, Early 2, Parts 3, Picked 4.
            ++k;
            node(child, k, out);
        }
    }

    char keyAt(int position) const
    {
        return position >= 1 && std::size_t(position) <= m_key.size() ? m_key[std::size_t(position) - 1]
                                                                       : kNoResponse;
    }

    char rawAt(int position) const
    {
        return position >= 1 && std::size_t(position) <= m_responses.size() ? m_responses[std::size_t(position) - 1]
                                                                            : kNoResponse;
    }

    void cells(TExamInfo& exam)
    {
        const ScoringList& list = m_job.scoring;
        const QuestionRange range = ExamQuestionRange(exam, m_info, list);
        // c is advanced before use, so it starts one below the node's first response: after 6
        // single answers Parts has FirstResponse 7 and c starts at 6. A range that is not
        // contiguous is counted from 0.
        int c = range.contiguous ? exam.FirstResponse - 1 : 0;
        int correct = 0;
        int incorrect = 0;
        int voids = 0;
        const int end = std::min(range.end, scoring::recordCount(list) + 1);
        for (int i = std::max(range.first, 1); i < end; ++i) {
            const int paper = ScoringPaperOfQuestion(m_info, i);
            if (paper == kNoPaper)
                continue;
            const TPaperSpec& spec = *PaperSpecOfIndex(m_info, paper);
            const TPaperScoring& block = *PaperScoringOfIndex(list, paper);
            const TQuestionScoring& record = *scoring::recordAt(list, i);
            const bool inNode = IsQuestionInExam(exam, m_papers, range, i);
            const bool single = IsSingleAnswerSpec(spec);
            const int version = m_versions[std::size_t(paper)];
            const int parts = single ? 1 : spec.Parts;
            for (int part = 1; part <= parts; ++part) {
                // The position moves on even for what is skipped below, because unused parts and
                // questions outside the node still take up response positions. With 4 parts and an
                // ItemCount of 2, parts 3 and 4 advance c but write no cell.
                const int position = ++c;
                const bool used = single ? record.ItemCount > 0 : part <= record.ItemCount;
                if (!used || !inNode)
                    continue;
                // The response is read at its versioned place, while key and certainty mark stay
                // in question order, so at and position must not be swapped. Only single answers
                // are remapped.
                const int at = single ? VersionedResponsePosition(true, block, list, version, position) : position;
                const float score = ResponseScore(block, record, m_info, m_responses, at, single,
                    single ? 0 : part, m_job.settings);
                const bool valid = IsValidAnswer(list, m_info, m_responses, version, single, paper, at, m_job.settings);
                const bool right
                    = IsCorrectAnswer(list, m_info, m_responses, version, single, paper, at, m_job.settings);
                // A test question that is not included, or a question without a correct answer, is
                // in none of the totals, though content() still handles its cell for the other
                // kinds. Void is tested first, so a void answer is never counted as incorrect.
                if ((m_job.settings.IncludeTestQns || !record.TestQuestion) && keyAt(position) != '*')
                    ++(!valid ? voids : right ? correct : incorrect);
                content(exam, i, range.first, single, paper, version, at, position, score, right);
            }
        }
        if (m_job.options.Content == ResponseExportContent::Counts) {
            const std::string& sep = m_job.listSeparator;
            separator();
            m_line += std::to_string(correct) + sep + std::to_string(incorrect) + sep + std::to_string(voids);
        }
    }

    void content(const TExamInfo& exam, int question, int firstQuestion, bool single, int paper, int version, int at,
        int position, float score, bool right)
    {
        const std::string& sep = m_job.listSeparator;
        const int markPosition = exam.CMOffset + position;
        const bool certainty = m_info.CM && m_job.options.SA;
        switch (m_job.options.Content) {
        case ResponseExportContent::Scores:
            separator();
            // Only the score gives way to the fixed text; a certainty score still follows it.
            m_line += keyAt(position) == '*' ? std::string("*.*")
                                             : formatFixed(score, m_job.options.Decimals, m_job.decimalSeparator);
            if (certainty) {
                bool levelRight = false;
                const int level = CertaintyLevelOfResponse(m_job.scoring, m_info, m_responses, at, markPosition,
                    single, paper, version, levelRight, m_job.settings);
                m_line += sep + std::to_string(CertaintyScore(m_info, level, levelRight, m_job.settings));
            }
            break;
        case ResponseExportContent::Responses:
            // Without comma separation only the node's first question opens a column and later
            // single answers are joined to the line; true/false parts always open one.
            if (!single || m_job.options.CommaSeparated || question == firstQuestion)
                separator();
            m_line += StripResponseFlag(rawAt(at));
            if (certainty)
                m_line += sep + std::string(1, StripResponseFlag(rawAt(markPosition)));
            break;
        case ResponseExportContent::Feedback:
            // A question beyond the feedback list gets no cell at all, not an empty one: with 3
            // texts nothing is written from question 4 on.
            if (!single || m_job.feedback.size() < std::size_t(question))
                break;
            separator();
            m_line += m_job.options.IncorrectOnly && right ? std::string("*")
                                                           : quotedCell(m_job.feedback[std::size_t(question) - 1]);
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
    const CandidateRow* m_row = nullptr;
    std::string m_responses;
    PaperVersions m_versions{};
    std::string m_line;
    bool m_started = false;
};

struct RandomScene {
    // The scene depends on the order of the draws: adding, removing or moving one changes what is
    // drawn after it, for every seed.
    std::mt19937 random;
    TSheetDef sheet;
    ScoringList scoring;
    std::unique_ptr<TExamInfo> root;
    MemoryCandidateRows rows;
    ScoringSettings settings;
    ResponseExportOptions options;
    std::vector<std::string> feedback;
    std::string listSeparator;
    std::string decimalSeparator;

    explicit RandomScene(unsigned seed) : random(seed)
    {
        const int singles = pick(2, 12);
        const int parts = pick(2, 4);
        const int partQuestions = pick(1, 4);
        const int items = pick(2, 5);
        sheet = sheetWithPapers({paperSpec(1, items, singles), paperSpec(0, parts, parts * partQuestions)});
        sheet.Info.CM = chance(3);
        sheet.Info.CMLevels = 3;
        sheet.Info.CMTags = chance(5) ? "" : "123";
        TLookupSpec version;
        version.Label = "Version";
        version.Type = kLookupText;
        // With paper 2 the version belongs to the true/false paper, whose response positions are
        // not remapped, and the single-answer paper stays at version 1.
        version.VersionPaper = chance(4) ? 2 : 1;
        version.Exported = true;
        TLookupSpec selection;
        selection.Label = "Choice";
        selection.Type = kLookupText;
        selection.Selection = true;
        selection.Exported = chance(2);
        sheet.Info.Lookups = {version, selection};

        ScoringListBuilder builder(sheet.Info);
        builder.block(0).VariableScoring = chance(2);
        builder.block(1).IncorrectScore = chance(2) ? -1.0f : 0.0f;
        builder.block(1).DontKnowScore = chance(3) ? 0.5f : 0.0f;
        const float values[] = {0, 1, 0.5f, -0.25f, 2};
        for (int q = 0; q < singles; ++q) {
            std::vector<float> scores;
            // An item gets a drawn value only one time in three and is 0 otherwise, so some
            // questions hold nothing but zeros and have no correct answer.
            for (int i = 0; i < items; ++i)
                scores.push_back(chance(3) ? values[pick(0, 4)] : 0.0f);
            builder.single({0}, chance(4) ? -0.25f : 0.0f);
            for (int i = 0; i < items; ++i)
                builder.last().Values[std::size_t(i + 1)] = scores[std::size_t(i)];
            // A count of 0 leaves the question unused: it keeps its response position but gets no
            // cell.
            builder.last().ItemCount = std::uint8_t(chance(6) ? pick(0, items) : items);
        }
        const float keys[] = {1, 0, 0.5f};
        for (int q = 0; q < partQuestions; ++q) {
            builder.trueFalse({1});
            builder.last().ItemCount = std::uint8_t(chance(5) ? pick(0, parts) : parts);
            for (int p = 1; p <= parts; ++p)
                builder.last().Values[std::size_t(p)] = keys[pick(0, 2)];
        }
        scoring = builder.build();
        const int records = singles + partQuestions;
        for (int j = 1; j <= records; ++j) {
            scoring.question(std::size_t(j)).TestQuestion = chance(8);
            // Records count from 1, so 0 and records + 1 name none of them. Both can be drawn, and
            // two questions may map to the same one.
            for (std::size_t slot = 0; slot < 2; ++slot)
                scoring.question(std::size_t(j)).VersionQuestion[slot] = chance(2) ? pick(0, records + 1) : 0;
        }
        scoring.header().LastVersionSlot = chance(4) ? -1 : 1;
        settings.IncludeTestQns = chance(2);

        const int answers = singles + parts * partQuestions;
        root = ExamTreeBuilder("Exam", 1, answers)
                   .paper("Singles", 1, 1, singles)
                   .subTest("Early", 1, std::max(1, singles / 2))
                   .paper("Parts", 2, singles + 1, parts * partQuestions, std::uint8_t(parts))
                   .build();
        root->QuestionCount = singles + partQuestions;
        auto picked = examNode("Picked", 0, 0, 1);
        picked->ExamPaper = 1;
        for (int q = 1; q <= singles; ++q)
            picked->Selection[std::size_t(q - 1)] = chance(2) ? 1 : 0;
        // Added before PrepareExamTree so that it is prepared with the other nodes. It becomes
        // node 4, the last one that options.Exam can choose below.
        root->Children.add(std::move(picked));
        PrepareExamTree(*root, &sheet, answers);

        const std::string bytes = "ABCDEFTD <>123a";
        for (int n = 0, count = pick(1, 12); n < count; ++n) {
            CandidateRow row;
            row.CandNo = std::to_string(100 + n);
            row.CandName = chance(3) ? "Lee, \"Al\"" : "Cand " + std::to_string(n);
            row.Scanned = chance(8) ? 1 : 0;
            // Up to three bytes are missing at the end. There are at least 4 answers and as many
            // marks, so the cut only ever takes certainty marks.
            row.Responses.resize(std::size_t(answers * 2 - pick(0, 3)));
            for (char& c : row.Responses)
                c = responseCode(bytes[std::size_t(pick(0, int(bytes.size()) - 1))], chance(10));
            if (chance(8))
                row.Responses.assign(row.Responses.size(), ' ');
            const char* versions[] = {"", "1", "2", "3", "x", "12", " 2 "};
            row.User[0] = versions[pick(0, 6)];
            // 0000 turns off all four nodes below the root, while 1 and 01 leave the nodes past
            // their end switched on.
            const char* selections[] = {"", "1", "01", "101", "0000", " 1"};
            row.User[1] = selections[pick(0, 5)];
            rows.rows().push_back(row);
        }

        options.Content = ResponseExportContent(pick(0, 3));
        options.Exam = pick(0, 4);
        options.AllExams = chance(2);
        options.Header = chance(2);
        options.CandNo = !chance(4);
        options.CandName = chance(2);
        options.Fields = {chance(2), chance(2)};
        options.Decimals = pick(0, 4);
        options.SA = chance(2);
        options.CommaSeparated = chance(2);
        options.IncorrectOnly = chance(2);
        for (int q = 0, count = pick(0, records + 1); q < count; ++q)
            feedback.push_back(chance(3) ? "Say \"why\", then" : "Read " + std::to_string(q));
        const char* lists[] = {",", ";", "::"};
        listSeparator = lists[pick(0, 2)];
        decimalSeparator = chance(2) ? "." : ",";
    }

    // The standard leaves the algorithm of uniform_int_distribution open, so a seed is sure to
    // give the same scene only with the same standard library.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    bool chance(int oneIn) { return pick(1, oneIn) == 1; }
};

TEST(ResponseExportRandom, EveryLineMatchesTheCellByCellReference)
{
    for (unsigned seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomScene scene(seed);
        // The reference writes no header rows, so the drawn value is overridden.
        scene.options.Header = false;
        ResponseExportJob job{scene.scoring, scene.sheet, *scene.root, scene.settings, scene.options,
            ExportedLookups(scene.sheet), {"Version", "Choice"}, scene.feedback, scene.listSeparator,
            scene.decimalSeparator};
        MemorySink sink;
        ExportLineSink lines(sink);
        RecordingProgress progress;
        WriteResponseExport(job, scene.rows, lines, progress);
        lines.flush();
        const std::string written(sink.bytes().begin(), sink.bytes().end());
        const std::string expected = ReferenceExport(job).run(scene.rows.rows());
        // The assertion ends the test at the first mismatch, and the trace above names the seed to
        // repeat.
        ASSERT_EQ(written, expected);
    }
}

} // namespace
} // namespace km::test
