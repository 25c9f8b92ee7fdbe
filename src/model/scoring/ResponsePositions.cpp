// How response positions, questions, parts, papers and exam versions map
// onto each other, and the characters of a response.
#include "model/scoring/ResponseScoring.h"

#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/scoring/ResponseScoringDetail.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/SheetDef.h"

#include <string_view>

namespace km {

namespace {

constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Versions below this have no entry in VersionQuestion and read the records in their own order.
constexpr int kFirstVersionWithEntry = 2;
// Version v uses slot v - 2, so with ten slots the range ends at 2 + 10 - 1 = 11.
constexpr int kLastVersion = kFirstVersionWithEntry + static_cast<int>(kVersionQuestionSlots) - 1;

// Parts per question of a true/false scoring block; 0 when it has none.
int partsOf(const TPaperScoring& paper) noexcept
{
    return paper.Parts;
}

} // namespace

namespace scoring {

// Turns the 1-based ExamPaper into a 0-based index. Values below 1 fall back to the first paper,
// while values above kMaxPapers give -1, which PaperSpecOfIndex and PaperScoringOfIndex answer
// with null.
int examPaperIndex(const TExamInfo& exam) noexcept
{
    if (exam.ExamPaper < 1)
        return 0;
    if (exam.ExamPaper > kMaxPapers)
        return -1;
    return exam.ExamPaper - 1;
}

// Keeps the version's mapping only when the mapped record lies on a paper that can be scored;
// otherwise the place is marked by its own record.
int keyRecord(const ScoringList& list, const TSheetDefInfo& info, int record, int version) noexcept
{
    const int mapped = VersionedRecord(list, record, version);
    return ScoringPaperOfQuestion(info, mapped) == kNoPaper ? record : mapped;
}

// Adds up the positions and questions of the papers before `paper`, so index 2 sums papers 0 and
// 1. The sum stops at the first index without a spec, and index 0 leaves the defaults of
// PaperStart.
PaperStart paperStart(const TSheetDefInfo& info, int paper) noexcept
{
    PaperStart start;
    for (int k = 0; k < paper; ++k) {
        const auto* spec = PaperSpecOfIndex(info, k);
        if (!spec)
            break;
        start.firstPosition += spec->MaxResps;
        start.firstQuestion += SpecQuestions(*spec, IsSingleAnswerSpec(*spec));
    }
    return start;
}

} // namespace scoring

bool IsSingleAnswerSpec(const TPaperSpec& spec) noexcept
{
    return spec.SheetStyle != 0;
}

const TPaperSpec* PaperSpecOfIndex(const TSheetDefInfo& info, int paper) noexcept
{
    if (paper < 0 || paper >= kMaxPapers)
        return nullptr;
    return GetPaperSpec(info, paper + 1);
}

const TPaperScoring* PaperScoringOfIndex(const ScoringList& list, int paper) noexcept
{
    if (list.empty() || paper < 0 || paper >= static_cast<int>(kPaperScoringSlots))
        return nullptr;
    return &list.header().Papers[static_cast<std::size_t>(paper)];
}

int ScoringPaperOfQuestion(const TSheetDefInfo& info, int question) noexcept
{
    const int paper = PaperOfQuestion(info, question);
    const auto* spec = PaperSpecOfIndex(info, paper);
    if (!spec)
        return kNoPaper;
    // A true/false paper without parts has no questions to score.
    if (!IsSingleAnswerSpec(*spec) && spec->Parts < 1)
        return kNoPaper;
    return paper;
}

// Unlike ScoringPaperOfQuestion, this accepts a true/false paper without parts, so callers that
// divide by the parts must check them.
int ScoringPaperOfResponse(const TSheetDefInfo& info, int position) noexcept
{
    const int paper = PaperOfResponse(info, position);
    return PaperSpecOfIndex(info, paper) ? paper : kNoPaper;
}

// On true/false papers integer division groups K positions into one question: with FirstResponse
// 1, FirstQuestion 1 and 5 parts, position 8 gives 7 / 5 + 1 = 2. The position must not lie before
// FirstResponse. A block without parts gives 0.
int QuestionOfResponse(bool single, const TPaperScoring& paper, int position) noexcept
{
    if (single)
        return position - paper.FirstResponse + paper.FirstQuestion;
    const int k = partsOf(paper);
    if (k < 1)
        return 0;
    return (position - paper.FirstResponse) / k + paper.FirstQuestion;
}

int ResponseOfQuestion(bool single, const TPaperScoring& paper, int question) noexcept
{
    if (single)
        return question - paper.FirstQuestion + paper.FirstResponse;
    // With FirstResponse 1, FirstQuestion 1 and 5 parts, question 2 gives 2 * 5 + 1 - 1 = 10, the
    // end of positions 6 to 10.
    return (question - paper.FirstQuestion + 1) * partsOf(paper) + paper.FirstResponse - 1;
}

int PartOfResponse(bool single, const TPaperScoring& paper, int position) noexcept
{
    const int k = partsOf(paper);
    if (single || k < 1)
        return 0;
    return (position - paper.FirstResponse + 1) % k;
}

// `question` is set whatever the result.
bool IsFirstPartOfQuestion(bool single, const TPaperScoring& paper, int position, int& question) noexcept
{
    question = QuestionOfResponse(single, paper, position);
    const int k = partsOf(paper);
    // The test for k <= 1 comes first because a remainder by 1 is never 1, and a remainder by 0 is
    // undefined.
    return single || k <= 1 || (position - paper.FirstResponse + 1) % k == 1;
}

bool IsLastPartOfQuestion(bool single, const TPaperScoring& paper, int position) noexcept
{
    const int k = partsOf(paper);
    return single || k <= 1 || (position - paper.FirstResponse + 1) % k == 0;
}

bool IsPartInUse(const ScoringList& list, int position, const TPaperScoring& paper) noexcept
{
    if (!paper.VariableParts)
        return true;
    const int k = partsOf(paper);
    if (k < 1)
        return false;
    const auto* record = scoring::recordAt(list, QuestionOfResponse(false, paper, position));
    // The offset counts from 0, so an ItemCount of 3 on a five-part block leaves offsets 0 to 2 in
    // use and 3 and 4 unused.
    return record && (position - paper.FirstResponse) % k < record->ItemCount;
}

int VersionedRecord(const ScoringList& list, int record, int version) noexcept
{
    if (version < kFirstVersionWithEntry || version > kLastVersion || list.empty()
        || list.header().LastVersionSlot < 0)
        return record;
    const auto* own = scoring::recordAt(list, record);
    if (!own)
        return record;
    // The range check above must come first: a version below 2 would turn into a huge index in the
    // cast.
    const int mapped = own->VersionQuestion[static_cast<std::size_t>(version - kFirstVersionWithEntry)];
    return scoring::recordAt(list, mapped) ? mapped : record;
}

namespace {

// Guards both lookups below; it must hold before a slot is computed from the version.
bool versionMapsRecords(const ScoringList& list, int version) noexcept
{
    return version >= kFirstVersionWithEntry && version <= kLastVersion && !list.empty()
           && list.header().LastVersionSlot >= 0;
}

// The steps of VersionedResponsePosition, with `placeOf(question)` giving
// the first record that shows the question under the version (its index
// from 0), or -1.
template <class PlaceOf>
int versionedPosition(bool single, const TPaperScoring& paper, const ScoringList& list, int version, int position,
                      const PlaceOf& placeOf) noexcept
{
    if (!versionMapsRecords(list, version))
        return position;
    const int k = partsOf(paper);
    if (!single && k < 1)
        return position;
    const int question = QuestionOfResponse(single, paper, position);
    // Counts from 0, unlike PartOfResponse, where the last part is 0.
    const int part = single ? 0 : (position - paper.FirstResponse) % k;
    const int place = placeOf(question);
    // `place` is an index from 0, so as a question number it names the record before the wanted
    // one; its last position plus 1 is where the wanted record starts. With FirstResponse 1,
    // FirstQuestion 1 and 5 parts, position 8 is question 2, part 2; place 3 gives 15 + 2 + 1 =
    // 18, the third part of record 4.
    return place < 0 ? position : ResponseOfQuestion(single, paper, place) + part + 1;
}

} // namespace

int VersionedResponsePosition(bool single, const TPaperScoring& paper, const ScoringList& list, int version,
                              int position) noexcept
{
    // Scans the records on each call; for many positions VersionedPositions does the search once.
    return versionedPosition(single, paper, list, version, position, [&](int question) {
        const auto slot = static_cast<std::size_t>(version - kFirstVersionWithEntry);
        const auto& records = list.questions();
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i].VersionQuestion[slot] == question)
                return static_cast<int>(i);
        return -1;
    });
}

// Keeps a reference to the list, which must outlive this object, and indexes it only here, so
// later changes to the version entries are not seen.
VersionedPositions::VersionedPositions(const ScoringList& list, int version) : m_list(list), m_version(version)
{
    if (!versionMapsRecords(list, version))
        return;
    const auto slot = static_cast<std::size_t>(version - kFirstVersionWithEntry);
    const auto& records = list.questions();
    for (std::size_t i = 0; i < records.size(); ++i)
        m_firstPlace.try_emplace(records[i].VersionQuestion[slot], static_cast<int>(i));
}

int VersionedPositions::of(bool single, const TPaperScoring& paper, int position) const noexcept
{
    return versionedPosition(single, paper, m_list, m_version, position, [this](int question) {
        const auto found = m_firstPlace.find(question);
        return found == m_firstPlace.end() ? -1 : found->second;
    });
}

// The marker characters are tested before the paper's style. For parts the order of the tests
// decides if two of the sheet's characters are equal: don't know wins, then false.
int ResponseIndex(const TSheetDefInfo& info, bool single, char response) noexcept
{
    const char c = responseCharacter(response);
    if (c == kNoResponse || c == kMissingResponse)
        return 0;
    if (c == kMultipleResponse)
        return -1;
    if (single) {
        const auto at = kLetters.find(c);
        // "C" is found at 2 and gives 3, leaving 0 free for "no answer".
        return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
    }
    if (c == info.DontKnowChar)
        return 1;
    if (c == info.FalseChar)
        return 2;
    if (c == info.TrueChar)
        return 3;
    return 0;
}

// Reverses ResponseIndex, but 0 and indexes out of range all become kNoResponse, so an unknown
// character does not come back as itself.
char ResponseLetter(const TSheetDefInfo& info, bool single, int index) noexcept
{
    if (index < 0)
        return kMultipleResponse;
    if (single)
        return index >= 1 && index <= kMaxItemsPerQuestion ? kLetters[static_cast<std::size_t>(index - 1)]
                                                          : kNoResponse;
    switch (index) {
    case 1:
        return info.DontKnowChar;
    case 2:
        return info.FalseChar;
    case 3:
        return info.TrueChar;
    default:
        return kNoResponse;
    }
}

// Compares exactly with the two key constants; every other value counts as don't know, and
// scoring::answerScore then gives DontKnowScore whatever the candidate marked, unless the record
// is an excluded test question.
char TfdLetterForScore(const TSheetDefInfo& info, float key) noexcept
{
    if (key == kKeyTrue)
        return info.TrueChar;
    if (key == kKeyFalse)
        return info.FalseChar;
    return info.DontKnowChar;
}

} // namespace km
