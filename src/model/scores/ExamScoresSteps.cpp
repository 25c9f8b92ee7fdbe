// The shared steps of the exam score calculation.
#include "model/scores/ExamScoresSteps.h"

#include "model/scores/CandReportList.h"
#include "model/scoring/CandidateInfo.h"
#include "model/exam/ExamInfo.h"
#include "model/scores/ExamScoresPlan.h"
#include "model/exam/ExamTree.h"
#include "model/exam/PaperInfo.h"
#include "model/exam/ResponseCodes.h"
#include "model/sheet/SheetDef.h"
#include "foundation/services/ParallelRuns.h"
#include "platform/Prefetch.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace km {

// --- The in-memory rows ----------------------------------------------------------

void MemoryCandidateRows::beginWalk()
{
    // first() and next() move m_at, so the row the source stood on is kept here and endWalk puts
    // it back. One place is remembered: a second beginWalk before endWalk would overwrite it.
    m_remembered = m_at;
    m_walking = true;
}

void MemoryCandidateRows::endWalk() noexcept
{
    m_at = m_remembered;
    m_walking = false;
}

bool MemoryCandidateRows::first()
{
    m_at = 0;
    return !m_rows.empty();
}

bool MemoryCandidateRows::next()
{
    // The test before the step stops m_at one past the last row, so further calls keep answering
    // false and m_at never runs on.
    if (m_at < m_rows.size())
        ++m_at;
    return m_at < m_rows.size();
}

// A source that does not override this holds no rows to read by id, so asking is an error of the
// caller's and throws instead of leaving `held` unfilled.
void CandidateRowSource::heldRow(std::uint32_t, std::size_t, HeldRow&) const
{
    throw std::logic_error("the candidate rows are not held in memory");
}

// Reads the choices by walking the source itself, so it moves the current row and leaves it past
// the end; the entries come out in walk order. The response size is the row's own, before any cut
// or padding.
void CandidateRowSource::heldChoices(std::vector<RowChoice>& choices)
{
    choices.clear();
    for (bool more = first(); more; more = next())
        choices.push_back({rowId(), scanned(), selected(), responses().size()});
}

void MemoryCandidateRows::heldChoices(std::vector<RowChoice>& choices)
{
    // A row is hundreds of bytes apart from the next: read on all threads.
    choices.resize(m_rows.size());
    constexpr std::size_t kRowsEach = 1024;
    // The list has its full size before the slices start and each slice writes its own elements
    // alone, so no lock is needed. Row ids count from 1, as heldRow takes them.
    ParallelSlices(m_rows.size(), kRowsEach, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            choices[i] = {static_cast<std::uint32_t>(i + 1), m_rows[i].Scanned, m_rows[i].Selected,
                          m_rows[i].Responses.size()};
    });
}

// `rowId` counts from 1, and at() throws for an id past the rows. User fields beyond those asked
// for are left as `held` had them, so a caller that reuses one must not read further than it
// asked.
void MemoryCandidateRows::heldRow(std::uint32_t rowId, std::size_t userFields, HeldRow& held) const
{
    // Only the user fields asked for: each is a string of the row's own,
    // and the sixteen of them span most of its bytes.
    const auto& row = m_rows.at(rowId - 1);
    // Rows are mostly read in order, each far from the last: the row
    // after next is fetched while this one's candidate is scored, and the
    // texts of the next one that lie outside it (its responses, a long
    // name), whose row came with the read before.
    if (const std::size_t ahead = rowId + 1; ahead < m_rows.size()) {
        // With 10 rows, reading id 8 (index 7) fetches index 9 and the outlying texts of index 8.
        // The last two reads fetch nothing, and the bound on `ahead` keeps m_rows[rowId] in range
        // too.
        const auto& next = m_rows[ahead];
        const auto fields = std::min(userFields, next.User.size());
        // From its numbers and texts to the last user field read.
        const auto* to = fields != 0 ? reinterpret_cast<const char*>(&next.User[fields - 1] + 1)
                                     : reinterpret_cast<const char*>(&next.Responses + 1);
        PrefetchBytes(&next, static_cast<std::size_t>(to - reinterpret_cast<const char*>(&next)));
        // data() reads the string object inside the row, so it is asked of the next row, whose
        // lines are already on their way; asked of the row after next, it would wait for memory.
        __builtin_prefetch(m_rows[rowId].Responses.data());
        __builtin_prefetch(m_rows[rowId].CandName.data());
    }
    held.CandNo = row.CandNo;
    held.CandName = row.CandName;
    held.Scanned = row.Scanned;
    held.Selected = row.Selected;
    held.Responses = row.Responses;
    const auto fields = std::min(userFields, row.User.size());
    for (std::size_t k = 0; k < fields; ++k)
        held.User[k] = row.User[k];
}

std::string MemoryCandidateRows::userField(int number) const
{
    // Field numbers count from 1; one outside the range reads as an empty text, never as memory
    // past the array.
    if (number < 1 || number > kMaxLookups)
        return {};
    return row().User[static_cast<std::size_t>(number - 1)];
}

// Calls `calculate` for each child on a copy of the arguments, told not to read the candidates
// again. Whatever else a child changes in its copy stays out of its siblings' way.
void examscores::calculateChildren(ReportContext& context, TCandReportList& candidates, ExamScoreArgs& args,
                                   void (*calculate)(ReportContext&, TCandReportList&, ExamScoreArgs&))
{
    for (auto& child : args.Exam->Children) {
        ExamScoreArgs childArgs = args;
        childArgs.Exam = &child;
        childArgs.ReadCandidates = false;
        calculate(context, candidates, childArgs);
        // The counter goes back so that score indexes stay unique across the tree. Where
        // `calculate` numbers its node through startNode and then comes here, a parent at 1 has a
        // first child at 2, that child's own child at 3 and the next sibling at 4.
        args.ExamCounter = childArgs.ExamCounter;
        args.GroupField = childArgs.GroupField;
    }
}

ReportContext::ReportContext() = default;
ReportContext::~ReportContext() = default;

TCandidateInfo*& CandidatesByRow::operator[](std::uint32_t rowId)
{
    // Growth at least doubles, so rows arriving in order do not resize each time: with 8 slots, id
    // 8 gives 16 and id 100 gives 101. New slots are null, meaning no candidate. A reference
    // returned earlier must not be used after a call that grows the slots.
    if (rowId >= m_slots.size())
        m_slots.resize(std::max<std::size_t>(std::size_t{rowId} + 1, m_slots.size() * 2), nullptr);
    return m_slots[rowId];
}

ExamScoreRun::DoneNode* ExamScoreRun::done(const TExamInfo& node) noexcept
{
    // A node is matched by address and by its present score index, so an entry recorded under
    // another number is passed over, as is one already reported.
    for (auto& d : doneNodes)
        if (d.exam == &node && !d.reported && d.scoreIndex == node.ScoreIndex)
            return &d;
    return nullptr;
}

ExamScoreRun::ExamScoreRun() = default;
ExamScoreRun::~ExamScoreRun() = default;

bool ExamScoreRun::calculated(const TExamInfo* node) const noexcept
{
    // Compares addresses: a copy of a calculated node does not count as calculated. startNode
    // marks the nodes.
    return std::find(m_calculated.begin(), m_calculated.end(), node) != m_calculated.end();
}

namespace examscores {

namespace {

bool isTrimmed(char c) noexcept
{
    // Control characters count as blanks along with the space. Without the unsigned cast, bytes
    // from 128 up would be negative where char is signed and would be trimmed as well.
    return static_cast<unsigned char>(c) <= ' ';
}

// A whole-text integer, blanks around it allowed; none otherwise.
std::optional<int> integerOf(std::string_view text) noexcept
{
    std::size_t from = 0;
    std::size_t to = text.size();
    while (from < to && isTrimmed(text[from]))
        ++from;
    while (to > from && isTrimmed(text[to - 1]))
        --to;
    // from_chars takes a minus sign but no plus, so a plus is stepped over first: " +12 " gives
    // 12.
    if (from < to && text[from] == '+')
        ++from;
    int value = 0;
    const auto* first = text.data() + from;
    const auto* last = text.data() + to;
    const auto [end, error] = std::from_chars(first, last, value);
    // Blank text, a lone plus, a number too large for an int and anything left after the digits
    // ("12a") all give none.
    if (from == to || error != std::errc{} || end != last)
        return std::nullopt;
    return value;
}

TExamScoreEntry& entryOf(TCandidateInfo& candidate, int scoreIndex)
{
    // `scoreIndex` must not be negative, as it is used as an unsigned position. A record with too
    // few entries is enlarged first, so an entry can be asked for before anything was scored into
    // it.
    const auto at = static_cast<std::size_t>(scoreIndex);
    if (candidate.Scores.size() <= at)
        candidate.sizeScores(scoreIndex);
    return candidate.Scores[at];
}


} // namespace

bool rowChosen(std::uint8_t choice, std::int32_t scanned, bool selected) noexcept
{
    // A choice other than the three named ones takes every row.
    switch (choice) {
    case kChoiceSelectedAttended: return selected && isAttended(scanned);
    case kChoiceAttended: return isAttended(scanned);
    case kChoiceSelected: return selected;
    default: return true;
    }
}

std::size_t selectionLength(std::string_view selection) noexcept
{
    std::size_t from = 0;
    std::size_t to = selection.size();
    while (from < to && isTrimmed(selection[from]))
        ++from;
    while (to > from && isTrimmed(selection[to - 1]))
        --to;
    return to - from;
}

bool inSelection(const TCandidateInfo& candidate, int index) noexcept
{
    // An index of 0 or less names no sub-test and is always in. So is one past the selection's
    // end, which makes an empty selection count everything: with "101", sub-test 2 is out and
    // sub-test 4 is in.
    if (index <= 0)
        return true;
    const auto at = static_cast<std::size_t>(index);
    if (at > selectionLength(candidate.SubTestSelection))
        return true;
    return candidate.SubTestSelection[at - 1] == '1';
}

std::size_t responseLength(TExamInfo& root, const TSheetDef& sheet, const TPaperInfo& layout)
{
    // With certainty marks on, they follow the answers: answers ending at 40 and 40 responses in
    // the root need 80. The sum is made in long long so that it cannot overflow before it is
    // clamped to the limit.
    const auto range = ExamResponseRange(root, sheet.Info, layout);
    long long last = std::max(range.last, 0);
    if (sheet.Info.CM)
        last += std::max(root.ResponseCount, 0);
    return static_cast<std::size_t>(std::clamp<long long>(last, 0, kMaxResponses));
}

namespace {

// Cuts a row's responses to the limit and pads a short blob: missing
// positions read as unanswered, never as zero bytes that would count as
// answers.
void fitResponses(std::string& codes, std::size_t responseBytes)
{
    // A row longer than `responseBytes` but within the limit keeps its surplus. With 5 bytes
    // wanted, "AB" becomes A, B and three unanswered codes.
    if (codes.size() > static_cast<std::size_t>(kMaxResponses))
        codes.resize(static_cast<std::size_t>(kMaxResponses));
    if (codes.size() < responseBytes)
        codes.resize(responseBytes, kNoResponse);
}

// A held row read through the getters of a table row.
struct HeldGetters {
    // Gives a held row the same getters as a CandidateRowSource, so that readFields serves both
    // and their records are read by the same rules.
    const HeldRow& row;
    std::string_view candNo() const noexcept { return row.CandNo; }
    std::string_view candName() const noexcept { return row.CandName; }
    bool selected() const noexcept { return row.Selected; }
    std::int32_t scanned() const noexcept { return row.Scanned; }
    std::string_view userField(int number) const noexcept
    {
        return number >= 1 && number <= kMaxLookups ? row.User[static_cast<std::size_t>(number - 1)]
                                                    : std::string_view();
    }
};

// The longest numeric selection built on the stack: one per response a
// paper can hold, so that only a layout past the limits takes the heap.
constexpr std::size_t kSelectionRoom = kMaxResponses;

// Whether a lookup field gives the version of a paper there can be.
bool givesVersion(const TLookupSpec& lookup) noexcept
{
    // Papers count from 1. readFields and versionFieldsOf both go by this test, which keeps the
    // versions read ahead in step with the fields they belong to.
    return lookup.VersionPaper >= 1 && lookup.VersionPaper <= kMaxPapers;
}

// Everything of the row but its responses. The papers' versions are taken
// from `versions` when given, one per version field in order, else read
// from the row.
template <class Row>
void readFields(TCandidateInfo& candidate, const Row& row, const TSheetDef& sheet, const TPaperInfo& layout,
                std::string* group, int* groupField, const std::int32_t* versions = nullptr)
{
    candidate.CandNo.assign(row.candNo(), 0, kCandNoLength);
    candidate.CandName.assign(row.candName(), 0, kCandNameLength);
    candidate.Selected = row.selected();
    candidate.Attended = isAttended(row.scanned());

    // The record and the held row have room for kMaxLookups fields; lookups a sheet defines beyond
    // that are ignored.
    const int lookups = std::min<int>(static_cast<int>(sheet.Info.Lookups.size()), kMaxLookups);
    for (int i = 1; i <= lookups; ++i) {
        const auto& lookup = sheet.Info.Lookups[static_cast<std::size_t>(i - 1)];
        // The const reference keeps a text returned by value alive until the end of this turn of
        // the loop, so the views made of it below stay valid.
        const auto& value = row.userField(i); // a text of the row or a view of it
        // A later sortable field overwrites an earlier one, so the last one is the group, as in
        // groupFieldOf. Callers that pass no group skip this.
        if (lookup.Sortable && group) {
            *group = std::string(value);
            *groupField = i;
        }
        if (lookup.VersionPaper != 0) {
            // `versions` moves on for a usable version field alone, the same test and order as in
            // versionFieldsOf. Were the two to differ, later papers would get each other's
            // versions. A field naming a paper out of range is still no selection.
            if (givesVersion(lookup))
                candidate.Versions[static_cast<std::size_t>(lookup.VersionPaper - 1)] =
                    versions ? *versions++ : versionOf(value);
        } else if (lookup.Selection) {
            if (!sheet.NumericSelections) {
                candidate.SubTestSelection = std::string_view(value);
            } else {
                // A sub-test number the paper cannot hold, or a sheet without
                // a selection length, chooses nothing: every sub-test counts.
                const int paper = layout.CurrentPaper;
                // Responses is indexed by the paper number itself, whereas Versions starts with
                // paper 1 at position 0.
                const int responses = paper >= 1 && paper <= kMaxPapers
                                          ? layout.Responses[static_cast<std::size_t>(paper)]
                                          : 0;
                // The number of sub-tests: 40 responses at a selection length of 10 give 4. The
                // value "3" then becomes "0010", while "5" clears the selection and inSelection
                // lets every sub-test count.
                const int length = sheet.SelectionLength > 0 ? responses / sheet.SelectionLength : 0;
                const auto chosen = integerOf(value);
                if (chosen && *chosen >= 1 && *chosen <= length) {
                    // Built on the stack: making the text takes no
                    // allocation per candidate.
                    const auto size = static_cast<std::size_t>(length);
                    if (size <= kSelectionRoom) {
                        std::array<char, kSelectionRoom> text;
                        std::fill_n(text.data(), size, '0');
                        text[static_cast<std::size_t>(*chosen - 1)] = '1';
                        candidate.SubTestSelection = std::string_view(text.data(), size);
                    } else {
                        std::string text(size, '0');
                        text[static_cast<std::size_t>(*chosen - 1)] = '1';
                        candidate.SubTestSelection = text;
                    }
                } else {
                    candidate.SubTestSelection.clear();
                }
            }
        }
        // Version and selection fields are stored as user fields too; groupOf later finds the
        // candidate's group among these.
        candidate.UserFields.set(static_cast<std::size_t>(i - 1), std::string_view(value));
    }
}

} // namespace

std::unique_ptr<TCandidateInfo> readCandidate(const CandidateRowSource& rows, const TSheetDef& sheet,
                                              const TPaperInfo& layout, std::size_t responseBytes,
                                              std::string& group, int& groupField)
{
    auto candidate = std::make_unique<TCandidateInfo>();
    readFields(*candidate, rows, sheet, layout, &group, &groupField);
    // An absent candidate's responses are not even read from the row, so the new record's codes
    // stay as they were made.
    if (candidate->Attended) {
        auto codes = rows.responses();
        fitResponses(codes, responseBytes);
        candidate->ResponseCodes = std::move(codes);
    }
    return candidate;
}

std::size_t responseRoom(bool attended, std::size_t held, std::size_t responseBytes) noexcept
{
    // The size placeResponses fills, so rooms must be set aside by this same rule. With 50 bytes
    // wanted, a row of 30 codes takes 50 and one of 70 takes 70; an absent candidate takes none.
    if (!attended)
        return 0;
    return std::max(std::min(held, static_cast<std::size_t>(kMaxResponses)), responseBytes);
}

namespace {

// As fitResponses fits them, into the room made for them.
void placeResponses(TCandidateInfo& candidate, std::string_view codes, std::size_t responseBytes, char* room)
{
    // For an absent candidate the room is not touched, which fits the size of 0 that responseRoom
    // gives.
    if (!candidate.Attended)
        return;
    const auto kept = std::min(codes.size(), static_cast<std::size_t>(kMaxResponses));
    // `size` is never less than `kept`, so the fill below has a valid range; it is empty when the
    // row already has enough codes.
    const auto size = responseRoom(true, codes.size(), responseBytes);
    std::copy_n(codes.data(), kept, room);
    std::fill(room + kept, room + size, kNoResponse);
    candidate.ResponseCodes.view(room, size);
}

#if defined(__x86_64__)
// The stores of streamBytes 32 bytes at a time: half as many to issue.
__attribute__((target("avx2"))) void streamWithAvx2(char* to, const char* from, std::size_t size) noexcept
{
    // The streaming store faults on a target that is not 32-byte aligned, so a plain copy first
    // reaches the boundary. A target 8 past one with 600 bytes to copy takes a head of 24, then 18
    // stores of 32, and no tail.
    const auto misaligned = reinterpret_cast<std::uintptr_t>(to) % 32;
    const std::size_t head = std::min(size, misaligned == 0 ? std::size_t{0} : 32 - misaligned);
    std::memcpy(to, from, head);
    std::size_t at = head;
    for (; at + 32 <= size; at += 32)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(to + at),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at)));
    std::memcpy(to + at, from + at, size - at);
}

bool streamsWithAvx2() noexcept
{
    // The processor is asked once and the answer kept. The AVX2 functions may be called only after
    // this says yes, as their instructions would stop the program elsewhere.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

} // namespace

// Copies with stores that pass the caches by where the target is aligned
// for them; the caller orders them (finishHeldResponses) before another
// thread reads them.
void streamBytes(char* to, const char* from, std::size_t size) noexcept
{
    // A short copy is mostly partial lines, whose plain stores beside the
    // streamed ones would empty the write-combining buffers line by line:
    // it goes through the caches.
    constexpr std::size_t kStreamFrom = 512;
    if (size < kStreamFrom) {
        std::memcpy(to, from, size);
        return;
    }
#if defined(__x86_64__)
    if (streamsWithAvx2()) {
        streamWithAvx2(to, from, size);
        return;
    }
#endif
#if defined(__SSE2__)
    // The same split for 16-byte stores, used where AVX2 is absent: a target 4 past a boundary
    // takes a head of 12.
    const auto misaligned = reinterpret_cast<std::uintptr_t>(to) % 16;
    const std::size_t head = std::min(size, misaligned == 0 ? std::size_t{0} : 16 - misaligned);
    std::memcpy(to, from, head);
    std::size_t at = head;
    for (; at + 16 <= size; at += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + at),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)));
    std::memcpy(to + at, from + at, size - at);
#else
    std::memcpy(to, from, size);
#endif
}

#if defined(__x86_64__)
namespace {

// Needs a target on a 64-byte boundary and a size in whole lines, both of which streamLines
// checks. The two stores fill one line completely, so it can go to memory without being read
// first.
__attribute__((target("avx2"))) void streamLinesWithAvx2(char* to, const char* from, std::size_t size) noexcept
{
    for (std::size_t at = 0; at < size; at += 64) {
        const auto head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at));
        const auto tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at + 32));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(to + at), head);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(to + at + 32), tail);
    }
}

} // namespace
#endif

void streamLines(void* to, const void* from, std::size_t size) noexcept
{
    auto* target = static_cast<char*>(to);
    const auto* source = static_cast<const char*>(from);
    // Anything but whole, aligned lines is copied through the caches. The streamed stores below
    // are weakly ordered, so as with streamBytes a fence must follow before another thread reads
    // the target.
    if (reinterpret_cast<std::uintptr_t>(target) % 64 != 0 || size % 64 != 0) {
        std::memcpy(target, source, size);
        return;
    }
#if defined(__x86_64__)
    if (streamsWithAvx2()) {
        streamLinesWithAvx2(target, source, size);
        return;
    }
#endif
#if defined(__SSE2__)
    for (std::size_t at = 0; at < size; at += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(target + at),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at)));
#else
    std::memcpy(target, source, size);
#endif
}

void readTableCandidate(TCandidateInfo& candidate, const CandidateRowSource& rows, const TSheetDef& sheet,
                        const TPaperInfo& layout, std::size_t responseBytes, std::string_view codes, char* room)
{
    // No group is taken here; groupFieldOf finds the field from the sheet alone and groupOf reads
    // it from the record. The codes come from the caller, and `room` must hold what responseRoom
    // gives for their size.
    readFields(candidate, rows, sheet, layout, nullptr, nullptr);
    placeResponses(candidate, codes, responseBytes, room);
}

std::int32_t versionOf(std::string_view value) noexcept
{
    // Most version fields hold a few digits and nothing else: their value
    // at once, as integerOf reads it (nine digits never overflow).
    if (!value.empty() && value.size() <= 9) {
        // "12" goes 1, then 12. Nine digits reach 999999999 at most, below the 32-bit limit.
        // Blanks, a sign or a longer text end the loop early or skip it, and integerOf decides;
        // what it cannot read is version 0.
        std::int32_t version = 0;
        std::size_t k = 0;
        for (; k < value.size() && value[k] >= '0' && value[k] <= '9'; ++k)
            version = version * 10 + (value[k] - '0');
        if (k == value.size())
            return version;
    }
    return integerOf(value).value_or(0);
}

VersionFields versionFieldsOf(const TSheetDef& sheet) noexcept
{
    VersionFields fields;
    const auto lookups = std::min<std::size_t>(sheet.Info.Lookups.size(), kMaxLookups);
    // Fields and papers are noted from 0 and in sheet order, the order in which readFields takes
    // versions. `reach` ends one past the last version field: as many user fields must be read to
    // have all the versions.
    for (std::size_t i = 0; i < lookups; ++i)
        if (const auto& lookup = sheet.Info.Lookups[i]; givesVersion(lookup)) {
            fields.field[fields.count] = static_cast<std::uint8_t>(i);
            fields.paper[fields.count] = static_cast<std::uint8_t>(lookup.VersionPaper - 1);
            ++fields.count;
            fields.reach = i + 1;
        }
    return fields;
}

void readHeldCandidate(TCandidateInfo& candidate, const HeldRow& row, const TSheetDef& sheet,
                       const TPaperInfo& layout, std::size_t responseBytes, char* room)
{
    readFields(candidate, HeldGetters{row}, sheet, layout, nullptr, nullptr);
    placeResponses(candidate, row.Responses, responseBytes, room);
}

std::string_view readHeldCandidateFirst(TCandidateInfo& candidate, const HeldRow& row, const TSheetDef& sheet,
                                        const TPaperInfo& layout, std::size_t responseBytes, char* room,
                                        const std::int32_t* versions)
{
    readFields(candidate, HeldGetters{row}, sheet, layout, nullptr, nullptr, versions);
    const auto& codes = row.Responses;
    // Codes go back unplaced if they need neither cutting nor padding: with 50 bytes wanted, 60
    // codes are returned, while 40 are padded into the room at once. An empty result means nothing
    // is left to place, which is why empty codes never take this way.
    if (candidate.Attended && !codes.empty() && codes.size() == responseRoom(true, codes.size(), responseBytes))
        return codes;
    placeResponses(candidate, codes, responseBytes, room);
    return {};
}

void finishHeldResponses() noexcept
{
#if defined(__SSE2__)
    // Streamed stores are not ordered with later ones by themselves. The thread that made them
    // must run this before it tells another thread that the data is ready; a fence on the reading
    // side would not do.
    _mm_sfence();
#endif
}

void placeHeldResponses(TCandidateInfo& candidate, std::string_view codes, char* room) noexcept
{
    // `codes` must be a non-empty result of readHeldCandidateFirst: they are neither cut nor
    // padded here, and the record gets exactly their size. finishHeldResponses has to follow
    // before other threads read them.
    streamBytes(room, codes.data(), codes.size());
    candidate.ResponseCodes.view(room, codes.size());
}

std::optional<int> groupFieldOf(const TSheetDef& sheet) noexcept
{
    // The last sortable field wins, as it does where readFields takes the group from a row; none
    // when the sheet has no sortable field.
    std::optional<int> field;
    const int lookups = std::min<int>(static_cast<int>(sheet.Info.Lookups.size()), kMaxLookups);
    for (int i = 1; i <= lookups; ++i)
        if (sheet.Info.Lookups[static_cast<std::size_t>(i - 1)].Sortable)
            field = i;
    return field;
}

WeightedScale::WeightedScale(const ScoreRange& range, const TExamInfo& exam, bool allowNegativePercent) noexcept
{
    const double maximum = range.maximum;
    const double minimum = range.minimum;
    // A range without width cannot be scaled, since its span would be a divisor of about zero; the
    // scale then returns before it is marked usable.
    if (std::fabs(maximum - minimum) <= 0.001)
        return;
    // For scores from -2 to 10 the scale starts at 0 with a span of 10 when negative percentages
    // are allowed, otherwise at -2 with a span of 12.
    const double low = allowNegativePercent ? 0.0 : minimum;
    // With negative percentages allowed the scale runs from 0, which may be
    // the top of a range that only holds negative scores.
    if (std::fabs(maximum - low) <= 0.001)
        return;
    m_low = low;
    m_span = maximum - low;
    const double wl = exam.WeightedLow;
    const double wh = exam.WeightedHigh;
    m_weightedLow = wl;
    m_weightedSpan = wh - wl;
    m_usable = true;
}

std::optional<float> weightedScore(float raw, const ScoreRange& range, const TExamInfo& exam,
                                   bool allowNegativePercent) noexcept
{
    // Builds the scale anew for one score; a loop over candidates of one node can keep a
    // WeightedScale instead.
    return WeightedScale(range, exam, allowNegativePercent).of(raw);
}

TExamStatistics StatSums::finish(bool populationSD) const noexcept
{
    TExamStatistics stats;
    // No scores leave the statistics at their defaults, and a single one gives means but no
    // variance, as n - 1 would be 0.
    if (m_n > 0) {
        stats.MeanRaw = static_cast<float>(m_raw / m_n);
        stats.MeanCorrect = static_cast<float>(m_correct / m_n);
    }
    if (m_n > 1) {
        const long double d = populationSD ? m_n : m_n - 1;
        // Sum of squares less the squared sum over n: for 1, 2 and 3 that is 14 - 36 / 3 = 2,
        // giving 2/3 with the population divisor and 1 with n - 1. Long double limits what is lost
        // when two large sums nearly cancel.
        const long double varianceRaw = (m_rawSquared - m_raw * m_raw / m_n) / d;
        const long double varianceCorrect = (m_correctSquared - m_correct * m_correct / m_n) / d;
        stats.VarianceRaw = static_cast<float>(varianceRaw);
        stats.VarianceCorrect = static_cast<float>(varianceCorrect);
        // Rounding can leave a hair below zero where every score is equal.
        stats.SDRaw = static_cast<float>(std::sqrt(std::max<long double>(varianceRaw, 0)));
        stats.SDCorrect = static_cast<float>(std::sqrt(std::max<long double>(varianceCorrect, 0)));
    }
    return stats;
}

StatSums WholeStatSums::sums() const noexcept
{
    // Scaling by powers of two and converting whole numbers below 2^63 are
    // exact in long double.
    constexpr long double unit = 1.0L / kUnitsPerMark;
    StatSums sums;
    // The raw sum is read back as a signed number, so that a total below zero comes out negative.
    sums.m_raw = static_cast<long double>(static_cast<std::int64_t>(m_raw)) * unit;
    // Raw marks are summed in units, so their squares are in units squared and the factor applies
    // twice. The correct counts are whole already and need none.
    sums.m_rawSquared = static_cast<long double>(m_rawSquared) * unit * unit;
    sums.m_correct = static_cast<long double>(m_correct);
    sums.m_correctSquared = static_cast<long double>(m_correctSquared);
    sums.m_n = static_cast<int>(m_n);
    return sums;
}

NodeGrades::NodeGrades(const TExamInfo& exam) : m_thresholds(exam), m_absent(kAbsentGrade)
{
    // The grade texts are cut to length once per node here, not again for each candidate graded.
    for (std::size_t row = 0; row < m_texts.size(); ++row) {
        const std::string_view text = exam.GradeScheme.Grades[row];
        m_texts[row] = text.substr(0, kGradeTextLength);
    }
}

void gradeCandidate(TCandidateInfo& candidate, const TExamInfo& exam, const NodeGrades& grades, int selectionIndex,
                    const TExamStatistics& stats)
{
    gradeEntry(entryToFill(candidate, exam.ScoreIndex), candidate.Attended, inSelection(candidate, selectionIndex),
               grades, stats);
}

void finishNode(TCandReportList& candidates, TExamInfo& exam, int selectionIndex, const TExamStatistics& stats,
                int scored, Progress& progress)
{
    const NodeGrades grades(exam);
    // The pass does not stop on cancel, so no node is left with some candidates graded and others
    // not. The threads share `grades` for reading, and each writes its own candidates alone.
    ParallelPass(candidates.Count(), progress, false, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            gradeCandidate(candidates[i], exam, grades, selectionIndex, stats);
    });
    exam.MeanScore = stats.MeanRaw;
    exam.CandidatesScored = scored;
}

std::vector<int> percentPapers(const TExamInfo& exam, const ExamScoreRun& run)
{
    std::vector<int> papers;
    // Other styles combine nothing, and the empty list tells the caller so.
    if (exam.PercentStyle != 1 && exam.PercentStyle != 2)
        return papers;
    for (const auto& child : exam.Children)
        if (child.PaperNo != 0 && run.calculated(&child))
            papers.push_back(child.ScoreIndex);
    return papers;
}

void combineCandidatePercentages(TCandidateInfo& candidate, const TExamInfo& exam, const std::vector<int>& papers,
                                 const NodeGrades& grades, int selectionIndex)
{
    // The papers' weighted scores must be final by now, as they are simply added up; the master
    // node's own entry is overwritten from the sum.
    double sum = 0;
    for (const int index : papers)
        sum += entryToFill(candidate, index).Weighted;
    combineEntryPercentages(entryToFill(candidate, exam.ScoreIndex), sum, papers.size(), exam, grades,
                            candidate.Attended && inSelection(candidate, selectionIndex));
}

void combineEntryPercentages(TExamScoreEntry& e, double sum, std::size_t papers, const TExamInfo& exam,
                             const NodeGrades& grades, bool graded) noexcept
{
    // Papers at 60 and 80 give 140 in style 1 and 70 in style 2. `papers` must not be 0, or the
    // average would divide by zero; combinePaperPercentages returns early for an empty list.
    e.Weighted = static_cast<float>(exam.PercentStyle == 1 ? sum : sum / static_cast<double>(papers));
    // The node's grade was given on its own weighted score, which a
    // percentage master does not have; grade the combined one.
    if (exam.GradeScheme.Selector == kGradeWeightedScore && graded)
        e.Grade = grades.grade(e.Raw, e.Weighted, e.Standard);
}

void combinePaperPercentages(TCandReportList& candidates, const TExamInfo& exam, int selectionIndex,
                             const ExamScoreRun& run)
{
    const auto papers = percentPapers(exam, run);
    if (papers.empty())
        return;
    const NodeGrades grades(exam);
    // This pass follows scoring that has shown its own progress, so it runs without a gauge.
    NullProgress quiet;
    ParallelPass(candidates.Count(), quiet, false, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            combineCandidatePercentages(candidates[i], exam, papers, grades, selectionIndex);
    });
}

bool ParallelPass(std::size_t count, Progress& progress, bool stopOnCancel,
                  const std::function<void(std::size_t begin, std::size_t end)>& work)
{
    // The work goes out in chunks so that the calling thread can pump and look for a cancel
    // between them. On a stop, finished chunks stay done and the result is true; a count of 0 does
    // nothing and gives false.
    for (std::size_t start = 0; start < count; start += kPassChunk) {
        progress.pump();
        if (stopOnCancel && progress.cancelled())
            return true;
        const std::size_t chunk = std::min(kPassChunk, count - start);
        ParallelSlices(chunk, kSliceGrain, [&](std::size_t, std::size_t begin, std::size_t end) {
            // Slices are counted from the start of their chunk, so `start` is added to give
            // positions in the whole list. `work` runs on several threads and must write nothing
            // outside its range without a lock.
            work(start + begin, start + end);
        });
    }
    return false;
}

ExamScoreRun& runOf(ReportContext& context)
{
    // Makes the run on first use. The reference holds until startNode begins a new calculation and
    // replaces the run.
    if (!context.run)
        context.run = std::make_unique<ExamScoreRun>();
    return *context.run;
}

Progress& progressOf(ReportContext& context)
{
    // One silent object serves all contexts without progress, so callers need no null check.
    static NullProgress none;
    return context.progress ? *context.progress : none;
}

void startNode(ReportContext& context, bool readCandidates, TExamInfo& root, TExamInfo& exam, int& examCounter)
{
    assert(context.Scoring && context.Table && context.Papers);
    // A counter of 0 marks the first node of a calculation: the old run goes, with its candidates
    // by row and calculated nodes. This must come before markCalculated, or the mark would be lost
    // with it.
    if (examCounter == 0)
        context.run = std::make_unique<ExamScoreRun>();
    if (readCandidates) {
        // Certainty marks lie after all of the root's answers, whichever node
        // a report starts from.
        exam.CMOffset = root.ResponseCount;
        const TExamInfo& top = context.Root ? *context.Root : root;
        // A top node without a paper number falls back to paper 1, as readFields finds no
        // responses for paper 0.
        context.Papers->CurrentPaper = static_cast<std::uint16_t>(top.PaperNo != 0 ? top.PaperNo : 1);
    }
    // Counting up first makes the first node's index 1, which leaves entry 0 to no node and lets
    // an index of 0 mean not numbered.
    ++examCounter;
    exam.ScoreIndex = examCounter;
    runOf(context).markCalculated(&exam);
}

TCandidateInfo* candidateOfRow(const ExamScoreRun& run, const CandidateRowSource& rows, TCandReportList& candidates,
                               std::size_t r, bool grouping)
{
    // Once the rows have been read, the row id alone finds the candidate, whatever the order of
    // the list.
    if (run.rowsRead) {
        return run.candidateOfRow.find(rows.rowId());
    }
    // Without grouping, list and rows are taken to be in the same order, so row r is candidate r;
    // rows past the list have none.
    if (!grouping)
        return r < candidates.Count() ? &candidates[r] : nullptr;
    const auto number = rows.candNo();
    TCandidateInfo* found = nullptr;
    // Grouping may have reordered the list, so the candidate is sought by number through all of
    // it. Where a number occurs twice, the last one is taken.
    for (std::size_t i = 0; i < candidates.Count(); ++i)
        if (candidates[i].CandNo == number)
            found = &candidates[i];
    return found;
}

std::string_view groupOf(const TCandidateInfo& candidate, int groupField)
{
    // Group fields count from 1; 0 or any other number out of range means no grouping and gives an
    // empty group.
    if (groupField < 1 || groupField > kMaxLookups)
        return {};
    return candidate.UserFields[static_cast<std::size_t>(groupField - 1)];
}

TExamScoreEntry& entry(TCandidateInfo& candidate, int scoreIndex)
{
    return entryOf(candidate, scoreIndex);
}

bool parentTaken(const ExamScoreRun& run, const TExamInfo& exam, const TCandidateInfo& candidate) noexcept
{
    const TExamInfo* parent = exam.Parent;
    // A parent may still carry a score index from an earlier calculation, so it must also be
    // marked calculated in this run before its entry is looked up.
    if (!parent || parent->ScoreIndex <= 0 || !run.calculated(parent))
        return false;
    const auto* e = candidate.findScore(parent->ScoreIndex);
    return e && e->Taken;
}

TableWalk::TableWalk(CandidateRowSource& rows, Progress& progress) : m_rows(rows), m_progress(progress)
{
    // The walk is bound to this object's life: the destructor puts the source back on its row and
    // hides the gauge, also when an exception leaves the walk.
    m_rows.beginWalk();
    m_progress.hint(kCalculatingHint);
    // The cap lets the row count fit the gauge's int; stopRequested caps its position the same
    // way, so it cannot pass the end.
    m_progress.gaugeShow(static_cast<int>(std::min<std::size_t>(m_rows.rowCount(), kMaxCandidates * 2)));
    m_progress.gaugeSet(0);
}

TableWalk::~TableWalk()
{
    m_rows.endWalk();
    m_progress.gaugeHide();
}

bool TableWalk::stopRequested(std::size_t rowsDone)
{
    // The gauge and the message pump are served once in kPumpEvery rows, starting with row 0, as
    // they cost far more than a row's check. The cancel flag is asked on each call.
    if (rowsDone % kPumpEvery == 0) {
        m_progress.gaugeSet(static_cast<int>(std::min<std::size_t>(rowsDone, kMaxCandidates * 2)));
        m_progress.pump();
    }
    return m_progress.cancelled();
}

} // namespace examscores
} // namespace km
