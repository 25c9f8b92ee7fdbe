// What one response position and a whole exam node score for a candidate.
#include "model/scoring/ResponseScoring.h"

#include "model/scoring/CandidateInfo.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/exam/ResponseCodes.h"
#include "model/scoring/ResponseScoringDetail.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/SheetDef.h"

namespace km {

namespace {

int letterItem(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 1 : 0;
}

// Walks the scoring list once for one candidate and node, taking positions
// in record order from position 1 as the answer-key editor lays them out.
class NodeScorer {
public:
    NodeScorer(std::string_view responses, const ScoringList& list, const TSheetDefInfo& info, TExamInfo& exam,
               const TPaperInfo& layout, bool certaintyMode, TCertaintyMarkDetail& detail,
               const PaperVersions& versions, const ScoringSettings& settings)
        : m_responses(responses), m_list(list), m_info(info), m_exam(exam), m_layout(layout),
          m_certaintyMode(certaintyMode), m_detail(detail), m_versions(versions), m_settings(settings)
    {
    }

    float run(bool& answered)
    {
        m_answered = false;
        m_position = 1;
        m_range = ExamQuestionRange(m_exam, m_info, m_list);
        float total = 0;
        for (int j = 1; j <= scoring::recordCount(m_list); ++j)
            total += scoreRecord(j);
        answered = m_answered;
        return total;
    }

private:
    // One question place being scored: its paper's block, the record whose
    // key marks it, and whether it counts for the node.
    struct Place {
        const TPaperScoring& block;
        const TQuestionScoring& record;
        int paper;
        int version;
        bool single;
        bool counted;
    };

    float scoreRecord(int j)
    {
        // The candidate answers on the paper of place j; a version may show
        // there a question whose key is kept on another record, but the
        // positions taken are always those of place j, so a version entry
        // pointing at another paper cannot shift the later answers.
        const int paper = ScoringPaperOfQuestion(m_info, j);
        if (paper == kNoPaper)
            return 0;
        const auto& spec = *PaperSpecOfIndex(m_info, paper);
        const auto& block = *PaperScoringOfIndex(m_list, paper);
        const int version = m_versions[static_cast<std::size_t>(paper)];
        const int keyRecord = scoring::keyRecord(m_list, m_info, j, version);
        const auto& record = *scoring::recordAt(m_list, keyRecord);

        const bool inScope = !m_certaintyMode || IsQuestionInSubTests(m_exam, m_layout, keyRecord);
        // A test question left out of the scores is left out altogether: it
        // neither marks the node as answered nor earns a certainty mark.
        const bool counted = inScope && IsQuestionInExam(m_exam, m_layout, m_range, keyRecord)
                             && !scoring::excludedTestQuestion(record, m_settings.IncludeTestQns);
        const bool single = IsSingleAnswerSpec(spec);
        const Place place{block, record, paper, version, single, counted};

        if (single) {
            const float s = scorePosition(place, 0);
            ++m_position;
            return counted ? s : 0.0f;
        }
        float sum = 0;
        for (int part = 1; part <= spec.Parts; ++part) {
            if (part <= record.ItemCount) {
                const float s = scorePosition(place, part);
                if (counted)
                    sum += s;
            }
            ++m_position;
        }
        if (m_settings.NegativeZero && sum < 0)
            sum = 0;
        return sum;
    }

    // The score (or certainty mark) at the current position; a counted
    // position also notes an answer and, in certainty mode, its detail.
    float scorePosition(const Place& place, int part)
    {
        const char answer = responseAt(m_responses, m_position);
        float score = 0;
        if (!m_certaintyMode) {
            score = ResponseScore(place.block, place.record, m_info, m_responses, m_position, place.single, part,
                                  m_settings);
        } else if (place.counted) {
            const int markPosition = m_position + m_exam.CMOffset;
            bool correct = false;
            const int level = CertaintyLevelOfResponse(m_list, m_info, m_responses, m_position, markPosition,
                                                       place.single, place.paper, place.version, correct, m_settings);
            score = static_cast<float>(CertaintyScore(m_info, level, correct, m_settings));
            scoring::countCertaintyAnswer(m_detail, m_info, m_settings, answer, responseAt(m_responses, markPosition),
                                          level, correct);
        }
        if (place.counted && !scoring::isBlankOrMissing(answer))
            m_answered = true;
        return score;
    }

    std::string_view m_responses;
    const ScoringList& m_list;
    const TSheetDefInfo& m_info;
    TExamInfo& m_exam;
    const TPaperInfo& m_layout;
    bool m_certaintyMode;
    TCertaintyMarkDetail& m_detail;
    const PaperVersions& m_versions;
    const ScoringSettings& m_settings;
    QuestionRange m_range;
    int m_position = 1;
    bool m_answered = false;
};

} // namespace

float scoring::answerScore(const TPaperScoring& paper, const TQuestionScoring& record, const TSheetDefInfo& info,
                          char c, bool single, int part, const ScoringSettings& settings) noexcept
{
    if (scoring::excludedTestQuestion(record, settings.IncludeTestQns))
        return 0;
    if (single)
        return record.Values[static_cast<std::size_t>(letterItem(c))];
    // A part the record cannot hold has no key and scores nothing.
    if (part < 1 || part > kMaxItemsPerQuestion)
        return 0;
    const char key = TfdLetterForScore(info, record.Values[static_cast<std::size_t>(part)]);
    if (key != info.TrueChar && key != info.FalseChar)
        return paper.DontKnowScore;
    if (c != info.TrueChar && c != info.FalseChar)
        return paper.DontKnowScore;
    return c == key ? paper.CorrectScore : paper.IncorrectScore;
}

float ResponseScore(const TPaperScoring& paper, const TQuestionScoring& record, const TSheetDefInfo& info,
                    std::string_view responses, int position, bool single, int part,
                    const ScoringSettings& settings) noexcept
{
    return scoring::answerScore(paper, record, info, responseAt(responses, position), single, part, settings);
}

float ScoreResponses(std::string_view responses, const ScoringList& list, const TSheetDefInfo& info, TExamInfo& exam,
                     const TPaperInfo& layout, bool certaintyMode, TCertaintyMarkDetail& detail,
                     const PaperVersions& versions, bool& answered, const ScoringSettings& settings)
{
    const float keptRaw = detail.CMRaw;
    detail = TCertaintyMarkDetail{};
    detail.CMRaw = keptRaw;
    answered = false;
    if (list.empty())
        return 0;
    NodeScorer scorer(responses, list, info, exam, layout, certaintyMode, detail, versions, settings);
    return scorer.run(answered);
}

float RawScore(std::string_view responses, const ScoringList& list, const TSheetDefInfo& info, bool& answered,
               const PaperVersions& versions, const TPaperInfo& layout, TExamInfo& exam,
               const ScoringSettings& settings)
{
    TCertaintyMarkDetail scratch;
    return ScoreResponses(responses, list, info, exam, layout, false, scratch, versions, answered, settings);
}

} // namespace km
