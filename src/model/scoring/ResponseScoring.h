// The marking core, plain functions without state: what a candidate's responses
// score against an exam's answer key, how positions, questions, papers, versions
// and sub-tests map onto each other, certainty marking and answer counts.
#pragma once

#include "model/sheet/ModelLimits.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace km {

class ScoringList;
class TExamInfo;
struct TCandidateInfo;
struct TCertaintyMarkDetail;
struct TPaperInfo;
struct TPaperScoring;
struct TPaperSpec;
struct TQuestionScoring;
struct TSheetDef;
struct TSheetDefInfo;

// The settings the scoring reads: the two exam options and the certainty
// marks. Filled from the settings record by whoever scores.
struct ScoringSettings {
    bool IncludeTestQns = true;   // test questions count like the others
    bool NegativeZero = false;    // a true/false question never scores below 0
    // Marks at each certainty level, least sure first.
    std::array<std::int32_t, kMaxCertaintyLevels> CorrectMarks{1, 2, 3, 0, 0};
    std::array<std::int32_t, kMaxCertaintyLevels> WrongMarks{0, -1, -2, 0, 0};
    bool NoResponse = false;
    std::int32_t NoResponseScore = 0;
    bool CorrectNoResponse = false;
    std::int32_t CorrectNoResponseScore = 0;
    std::int32_t MaxIncorrect = 10; // percent of answers without a level before "n/a"
};

// Exam versions of one candidate, per 0-based paper; -1 = none.
using PaperVersions = std::array<std::int32_t, kMaxPapers>;

// --- Papers, positions and versions ----------------------------------------

// Single answer: any non-zero sheet style.
bool IsSingleAnswerSpec(const TPaperSpec& spec) noexcept;

// The paper spec of a 0-based paper index (of its sub-test part on
// sheets that have them); none for kNoPaper or an index the sheet lacks.
const TPaperSpec* PaperSpecOfIndex(const TSheetDefInfo& info, int paper) noexcept;

// The scoring block of a 0-based paper index; none outside the 16 blocks or
// for an empty list.
const TPaperScoring* PaperScoringOfIndex(const ScoringList& list, int paper) noexcept;

// The 0-based paper of a question or response position as the scoring uses
// it: kNoPaper when no paper holds it, when the paper lies beyond the 16 the
// model keeps, or (questions) when it is a true/false paper without parts.
int ScoringPaperOfQuestion(const TSheetDefInfo& info, int question) noexcept;
int ScoringPaperOfResponse(const TSheetDefInfo& info, int position) noexcept;

int QuestionOfResponse(bool single, const TPaperScoring& paper, int position) noexcept;
// The question's position; on a true/false paper its last part.
int ResponseOfQuestion(bool single, const TPaperScoring& paper, int question) noexcept;
// 0 on single-answer papers; on true/false papers 1 to K-1 for the first
// parts and 0 for the last.
int PartOfResponse(bool single, const TPaperScoring& paper, int position) noexcept;
bool IsFirstPartOfQuestion(bool single, const TPaperScoring& paper, int position, int& question) noexcept;
bool IsLastPartOfQuestion(bool single, const TPaperScoring& paper, int position) noexcept;
bool IsPartInUse(const ScoringList& list, int position, const TPaperScoring& paper) noexcept;

// The record that marks question record `record` for a candidate of exam
// version `version`: the master question that version shows in its place,
// or the record itself (versions below 2 or above 11, versions not in use,
// an entry of 0 or beyond the list).
int VersionedRecord(const ScoringList& list, int record, int version) noexcept;

// From a master position to the position where a candidate of `version`
// answered the same part of that question.
int VersionedResponsePosition(bool single, const TPaperScoring& paper, const ScoringList& list, int version,
                              int position) noexcept;
// The same for many positions of one version: the record that shows each
// question is found once for all of them.
class VersionedPositions {
public:
    VersionedPositions(const ScoringList& list, int version);
    int of(bool single, const TPaperScoring& paper, int position) const noexcept;

private:
    const ScoringList& m_list;
    int m_version;
    std::unordered_map<int, int> m_firstPlace; // question: first record showing it, from 0
};

// --- Response characters -----------------------------------------------------

// " " and "<" give 0, ">" -1; else the 1-based place of the character in
// "A" to "Z" (single) or in don't know, false, true (parts); 0 when absent.
int ResponseIndex(const TSheetDefInfo& info, bool single, char response) noexcept;
char ResponseLetter(const TSheetDefInfo& info, bool single, int index) noexcept;
// The true, false or don't-know character of a part's key value.
char TfdLetterForScore(const TSheetDefInfo& info, float key) noexcept;

// --- Scores ------------------------------------------------------------------

float ResponseScore(const TPaperScoring& paper, const TQuestionScoring& record, const TSheetDefInfo& info,
                    std::string_view responses, int position, bool single, int part,
                    const ScoringSettings& settings) noexcept;

// The node's score: the sum of response scores, or of certainty marks in
// certainty mode (which also fills `detail`). `answered` tells whether any
// counted position holds something other than a blank or a missing mark.
float ScoreResponses(std::string_view responses, const ScoringList& list, const TSheetDefInfo& info, TExamInfo& exam,
                     const TPaperInfo& layout, bool certaintyMode, TCertaintyMarkDetail& detail,
                     const PaperVersions& versions, bool& answered, const ScoringSettings& settings);

float RawScore(std::string_view responses, const ScoringList& list, const TSheetDefInfo& info, bool& answered,
               const PaperVersions& versions, const TPaperInfo& layout, TExamInfo& exam,
               const ScoringSettings& settings);

// --- Certainty marking ---------------------------------------------------------

// Level index 0 to 4 of the answer at `position` (its mark at `markPosition`),
// or -1 when the answer is not valid or has no level.
int CertaintyLevelOfResponse(const ScoringList& list, const TSheetDefInfo& info, std::string_view responses,
                             int position, int markPosition, bool single, int paper, int version, bool& correct,
                             const ScoringSettings& settings) noexcept;

std::int32_t CertaintyScore(const TSheetDefInfo& info, int level, bool correct,
                            const ScoringSettings& settings) noexcept;

// The percentage between the worst and best marks the same right and wrong
// answers could earn; -1 when not available.
float CertaintyMarkingPercent(std::string_view responses, const ScoringList& list, const TSheetDefInfo& info,
                              const PaperVersions& versions, TCertaintyMarkDetail& detail, const TPaperInfo& layout,
                              TExamInfo& exam, const ScoringSettings& settings);

bool IsValidAnswer(const ScoringList& list, const TSheetDefInfo& info, std::string_view responses, int version,
                   bool single, int paper, int position, const ScoringSettings& settings) noexcept;
bool IsCorrectAnswer(const ScoringList& list, const TSheetDefInfo& info, std::string_view responses, int version,
                     bool single, int paper, int position, const ScoringSettings& settings) noexcept;

// --- Ranges of an exam node ------------------------------------------------------

struct ResponseRange {
    bool contiguous = true;
    int first = 1;
    int last = 0; // inclusive; below first when empty
};

struct QuestionRange {
    bool contiguous = true;
    int first = 1;
    int end = 1; // exclusive
};

struct ScoreRange {
    float maximum = 0;
    float minimum = 0;
};

// Both range functions set the node's ExamPaper to 1 when it is not
// contiguous on a sheet with sub-test parts.
ResponseRange ExamResponseRange(TExamInfo& exam, const TSheetDefInfo& info, const TPaperInfo& layout);
QuestionRange ExamQuestionRange(TExamInfo& exam, const TSheetDefInfo& info, const ScoringList& list);

// Whether question record `question` belongs to the node, given its range.
bool IsQuestionInExam(const TExamInfo& exam, const TPaperInfo& layout, const QuestionRange& range,
                      int question) noexcept;

ScoreRange ExamScoreRange(const ScoringList& list, const TSheetDefInfo& info, TExamInfo& exam,
                          const TPaperInfo& layout, const ScoringSettings& settings);
// The same, limited to the candidate's chosen sub-tests on sheets with
// selections; `candidate` may be none.
ScoreRange CandidateScoreRange(const ScoringList& list, const TSheetDef& sheet, TExamInfo& root, TExamInfo& exam,
                               const TPaperInfo& layout, const TCandidateInfo* candidate,
                               const ScoringSettings& settings);

// --- Sub-tests and the tree -------------------------------------------------------

using SubTestList = std::vector<std::pair<std::string, TExamInfo*>>;

// Adds (name, node) for every leaf sub-test under `exam` that holds the
// question; gives the list's count.
int CollectSubTestsOfQuestion(TExamInfo& exam, const TPaperInfo& layout, int question, SubTestList& list);
bool IsQuestionInSubTests(TExamInfo& exam, const TPaperInfo& layout, int question);
TExamInfo& SubTestOfQuestion(TExamInfo& exam, const TPaperInfo& layout, int question);

// 1-based pre-order place of `node` under `root`; none when it is not there.
std::optional<int> ExamTreeIndex(const TExamInfo& root, const TExamInfo& node) noexcept;

// --- Answer key and counts -------------------------------------------------------

// One character per response position: the key letter of a single-answer
// question ("*" when it has no correct answer), the key of each true/false
// part (" " beyond the parts in use). At most 2400 characters.
std::string BuildAnswerKeyText(const ScoringList& list, const TSheetDef& sheet);

struct AnswerCounts {
    int notAnswered = 0;
    int wrong = 0;
    int correct = 0;
};

AnswerCounts CountAnswers(TExamInfo& exam, const TSheetDef& sheet, const ScoringList& list, const TPaperInfo& layout,
                          const TCandidateInfo& candidate, const ScoringSettings& settings);

bool HasSingleCorrectAnswers(const ScoringList& list, const TSheetDefInfo& info) noexcept;

} // namespace km
