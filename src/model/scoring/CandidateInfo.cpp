// Score entries and response bytes of a candidate's report record.
#include "model/scoring/CandidateInfo.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Turns on the streaming store path. Other processors lack these instructions, so storeRun() uses
// memcpy there and finishStores() does nothing.
#define KM_STREAM_LINES 1
#endif
#include <cassert>
#include <memory>
#include <mutex>
#include <set>
#include <new>
#include <stdexcept>
#include <utility>

namespace km {

namespace {

const TCertaintyMarkDetail kNoDetail{};

// The passes over every candidate's entries read one line per entry.
static_assert(sizeof(TExamScoreEntry) == 64);

} // namespace

// Interns a grade text: equal texts give the same pointer. It stays valid until the program ends,
// because set nodes don't move and none is erased here. Empty text gives nullptr.
const std::string* TGradeText::keep(std::string_view text)
{
    if (text.empty())
        return nullptr;
    static std::mutex lock;
    static std::set<std::string, std::less<>> kept;
    const std::lock_guard guard(lock);
    auto found = kept.find(text);
    if (found == kept.end())
        found = kept.emplace(text).first;
    return &*found;
}

// --- A score entry -----------------------------------------------------------------

TExamScoreEntry::TExamScoreEntry(const TExamScoreEntry& other)
    : Raw(other.Raw), Weighted(other.Weighted), Standard(other.Standard), CMPercent(other.CMPercent),
      Minimum(other.Minimum), Maximum(other.Maximum), Correct(other.Correct), Wrong(other.Wrong),
      NotAnswered(other.NotAnswered), Taken(other.Taken), Grade(other.Grade)
{
    // The copy gets a detail of its own even when the source only points at one held elsewhere, so
    // it doesn't depend on that memory.
    if (other.m_detail) {
        m_ownDetail = std::make_unique<TCertaintyMarkDetail>(*other.m_detail);
        m_detail = m_ownDetail.get();
        OwningWatch::note();
    }
}

// Not noexcept, since taking over a detail the source doesn't own allocates. A std::vector of
// entries therefore copies them when it grows instead of moving them.
TExamScoreEntry::TExamScoreEntry(TExamScoreEntry&& other)
{
    *this = std::move(other);
}

TExamScoreEntry& TExamScoreEntry::operator=(const TExamScoreEntry& other)
{
    if (this == &other)
        return *this;
    // The copy is complete before anything here changes, so a failed allocation leaves this entry
    // as it was.
    TExamScoreEntry copy(other);
    return *this = std::move(copy);
}

TExamScoreEntry& TExamScoreEntry::operator=(TExamScoreEntry&& other)
{
    if (this == &other)
        return *this;
    Raw = other.Raw;
    Weighted = other.Weighted;
    Standard = other.Standard;
    CMPercent = other.CMPercent;
    Minimum = other.Minimum;
    Maximum = other.Maximum;
    Correct = other.Correct;
    Wrong = other.Wrong;
    NotAnswered = other.NotAnswered;
    Taken = other.Taken;
    Grade = other.Grade;
    // A detail the source merely points at is copied, as its memory belongs to someone else; an
    // owned one changes hands. Either way the source ends without a detail but keeps its scores.
    if (other.m_detail && !other.m_ownDetail)
        m_ownDetail = std::make_unique<TCertaintyMarkDetail>(*other.m_detail);
    else
        m_ownDetail = std::move(other.m_ownDetail);
    m_detail = m_ownDetail.get();
    other.m_detail = nullptr;
    other.m_ownDetail.reset();
    if (m_ownDetail)
        OwningWatch::note();
    return *this;
}

const TCertaintyMarkDetail& TExamScoreEntry::CMDetail() const noexcept
{
    return m_detail ? *m_detail : kNoDetail;
}

// Makes an empty detail on first use, so code that only reads should go through the const
// overload. For a detail held elsewhere, the reference returned writes into that shared memory.
TCertaintyMarkDetail& TExamScoreEntry::CMDetail()
{
    if (!m_detail) {
        m_ownDetail = std::make_unique<TCertaintyMarkDetail>();
        m_detail = m_ownDetail.get();
        OwningWatch::note();
    }
    return *m_detail;
}

// --- A record's entries ------------------------------------------------------------

TScoreEntries::TScoreEntries(const TScoreEntries& other) : m_own(other.begin(), other.end())
{
    syncOwn();
    noteOwn();
}

TScoreEntries::TScoreEntries(TScoreEntries&& other)
{
    *this = std::move(other);
}

TScoreEntries& TScoreEntries::operator=(const TScoreEntries& other)
{
    if (this != &other) {
        std::vector<TExamScoreEntry> copy(other.begin(), other.end());
        clear();
        m_own = std::move(copy);
        syncOwn();
        noteOwn();
    }
    return *this;
}

TScoreEntries& TScoreEntries::operator=(TScoreEntries&& other)
{
    if (this == &other)
        return *this;
    // Entries placed in someone else's room can't be handed over as a block, so they are moved out
    // one by one. They are gathered before clear(), so a failed allocation leaves this object's
    // entries intact.
    if (other.m_placed) {
        std::vector<TExamScoreEntry> own;
        own.reserve(other.m_size);
        for (auto& entry : other)
            own.push_back(std::move(entry));
        clear();
        m_own = std::move(own);
    } else {
        clear();
        m_own = std::move(other.m_own);
    }
    syncOwn();
    noteOwn();
    other.clear();
    return *this;
}

// Takes over raw memory that the caller owns and must keep alive while entries lie in it. Only the
// first `made` entries are constructed: with count 5 and made 1, entries 1 to 4 stay raw until
// storeRun() writes them. All must be written before the non-const at() is used, because
// endPlaced() then destroys all `count` of them.
void TScoreEntries::placeIn(TExamScoreEntry* room, std::size_t count, std::size_t made) noexcept
{
    clear();
    m_own.shrink_to_fit();
    std::uninitialized_default_construct_n(room, std::min(made, count));
    m_data = room;
    m_size = count;
    m_placed = true;
    m_mayOwnDetails = false;
}

namespace {

#ifdef KM_STREAM_LINES
// Entries' lines written with 32-byte stores that go past the caches, so
// that no line is read from memory first; entries lie on whole lines.
__attribute__((target("avx2"))) void storeLinesAvx2(void* to, const void* from, std::size_t count) noexcept
{
    auto* line = static_cast<__m256i*>(to);
    const auto* bytes = static_cast<const __m256i*>(from);
    // Two 32-byte stores fill one 64-byte entry, so a count of 3 makes six stores. The target must
    // be 32-byte aligned; the source needn't be.
    for (std::size_t k = 0; k < 2 * count; k += 2) {
        _mm256_stream_si256(line + k, _mm256_loadu_si256(bytes + k));
        _mm256_stream_si256(line + k + 1, _mm256_loadu_si256(bytes + k + 1));
    }
}

void storeLinesSse2(void* to, const void* from, std::size_t count) noexcept
{
    auto* line = static_cast<__m128i*>(to);
    const auto* bytes = static_cast<const __m128i*>(from);
    for (std::size_t k = 0; k < 4 * count; ++k)
        _mm_stream_si128(line + k, _mm_loadu_si128(bytes + k));
}

using StoreLines = void (*)(void*, const void*, std::size_t) noexcept;

StoreLines storeLines() noexcept
{
    // The processor is asked once, on the first call. The AVX2 function is compiled for that
    // instruction set on its own, so it must not run without this check.
    static const StoreLines chosen = __builtin_cpu_supports("avx2") ? storeLinesAvx2 : storeLinesSse2;
    return chosen;
}
#endif

} // namespace

void TScoreEntries::store(std::size_t at, const TExamScoreEntry& whole) noexcept
{
    storeRun(at, &whole, 1);
}

// Overwrites entries byte by byte, running no constructor or destructor. A source must not own a
// detail, or two entries would free it; a target must not own one either, or it would leak. A
// pointer to a detail held elsewhere is copied as it is. Call finishStores() after the last run.
void TScoreEntries::storeRun(std::size_t at, const TExamScoreEntry* wholes, std::size_t count) noexcept
{
    static_assert(alignof(TExamScoreEntry) % 32 == 0);
    assert(at + count <= m_size);
#ifndef NDEBUG
    for (std::size_t k = 0; k < count; ++k)
        assert(!wholes[k].m_ownDetail);
#endif
#ifdef KM_STREAM_LINES
    storeLines()(static_cast<void*>(m_data + at), static_cast<const void*>(wholes), count);
#else
    std::memcpy(static_cast<void*>(m_data + at), static_cast<const void*>(wholes), count * sizeof *wholes);
#endif
}

void TScoreEntries::finishStores() noexcept
{
#ifdef KM_STREAM_LINES
    // Streamed stores are weakly ordered. The fence makes them visible before any later store,
    // such as a flag telling another thread that the entries are ready.
    _mm_sfence();
#endif
}

void TScoreEntries::resize(std::size_t count)
{
    if (count == m_size)
        return;
    // A placed block can't change its size, so the surviving entries move into the vector, even
    // when shrinking: from 5 to 3, the first three move and the room is given up. An unchanged
    // count returned above and stays in place.
    if (m_placed) {
        std::vector<TExamScoreEntry> own;
        own.reserve(count);
        for (std::size_t i = 0; i < std::min(count, m_size); ++i)
            own.push_back(std::move(m_data[i]));
        endPlaced();
        m_own = std::move(own);
    }
    m_own.resize(count);
    syncOwn();
    noteOwn();
}

void TScoreEntries::reserve(std::size_t count)
{
    if (m_placed)
        return; // entries in place grow by moving out, whatever was reserved
    m_own.reserve(count);
    // Reserving may move the vector's memory, so the view of it is brought up to date although no
    // entry was added.
    syncOwn();
    noteOwn();
}

void TScoreEntries::clear() noexcept
{
    endPlaced();
    m_own.clear();
    syncOwn();
}

TExamScoreEntry& TScoreEntries::at(std::size_t at)
{
    if (at >= m_size)
        throw std::out_of_range("no score entry " + std::to_string(at));
    // The caller may create a detail through this reference, so endPlaced() can no longer skip the
    // destructors. The const overload leaves the flag alone.
    m_mayOwnDetails = true;
    return m_data[at];
}

const TExamScoreEntry& TScoreEntries::at(std::size_t at) const
{
    if (at >= m_size)
        throw std::out_of_range("no score entry " + std::to_string(at));
    return m_data[at];
}

// Lets go of the room without freeing it, as its memory belongs to whoever passed it to placeIn().
void TScoreEntries::endPlaced() noexcept
{
    if (!m_placed)
        return;
    // Entries that hold no detail of their own have nothing to end.
    if (m_mayOwnDetails)
        std::destroy_n(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
    m_placed = false;
}

// --- The user fields ---------------------------------------------------------------

namespace {

const TUserFieldText kNoField;

} // namespace

TUserFields::TUserFields(const TUserFields& other)
{
    *this = other;
}

TUserFields::TUserFields(TUserFields&& other)
{
    *this = std::move(other);
}

TUserFields& TUserFields::operator=(const TUserFields& other)
{
    if (this == &other)
        return *this;
    if (other.m_count == 0) {
        endPlaced();
        m_own.reset();
        m_fields = nullptr;
        m_count = 0;
        return *this;
    }
    // An own array has all kMaxLookups slots whatever the source's count: from a source with 3
    // fields, slots 0 to 2 are copied and the rest stay empty. It is filled before the old fields
    // are given up.
    auto own = std::make_unique<TUserFieldText[]>(kMaxLookups);
    for (std::size_t k = 0; k < other.m_count; ++k)
        own[k] = other.m_fields[k];
    endPlaced();
    m_own = std::move(own);
    m_fields = m_own.get();
    m_count = kMaxLookups;
    OwningWatch::note();
    return *this;
}

TUserFields& TUserFields::operator=(TUserFields&& other)
{
    if (this == &other)
        return *this;
    // Placed fields are copied, and the source keeps its own; only an owned array is taken over,
    // leaving the source empty.
    if (other.m_fields && !other.m_own) {
        // Fields in a list's block stay there.
        *this = std::as_const(other);
        return *this;
    }
    endPlaced();
    m_own = std::move(other.m_own);
    m_fields = std::exchange(other.m_fields, nullptr);
    m_count = std::exchange(other.m_count, 0);
    if (m_own)
        OwningWatch::note();
    return *this;
}

// Constructs up to kMaxLookups fields in the caller's memory, which must outlive their use here. A
// count of 0 leaves no fields and doesn't touch the room.
void TUserFields::placeIn(TUserFieldText* room, std::size_t count) noexcept
{
    endPlaced();
    m_own.reset();
    m_count = std::min<std::size_t>(count, kMaxLookups);
    m_fields = m_count == 0 ? nullptr : room;
    m_mayOwnText = false;
    std::uninitialized_default_construct_n(room, m_count);
}

const TUserFieldText& TUserFields::operator[](std::size_t at) const noexcept
{
    assert(at < kMaxLookups);
    // A slot past the placed count reads as an empty field, so reading never forces an own array.
    return at < m_count ? m_fields[at] : kNoField;
}

// Moves the fields into a full-size own array, so that slot `at` exists for writing even when
// fewer fields were placed.
TUserFieldText& TUserFields::ownAll(std::size_t at)
{
    assert(at < kMaxLookups);
    auto own = std::make_unique<TUserFieldText[]>(kMaxLookups);
    for (std::size_t k = 0; k < m_count; ++k)
        own[k] = std::move(m_fields[k]);
    // Must come before m_own is replaced: endPlaced() takes an empty m_own as the sign that the
    // fields are placed.
    endPlaced();
    m_own = std::move(own);
    m_fields = m_own.get();
    m_count = kMaxLookups;
    OwningWatch::note();
    return m_fields[at];
}

bool operator==(const TUserFields& a, const TUserFields& b) noexcept
{
    // Compares slots, not counts: two placed fields equal a full own array with the same two texts
    // and the rest empty.
    for (std::size_t k = 0; k < kMaxLookups; ++k)
        if (a[k] != b[k])
            return false;
    return true;
}

std::ostream& operator<<(std::ostream& out, const TUserFields& fields)
{
    for (std::size_t k = 0; k < kMaxLookups; ++k)
        out << (k == 0 ? "" : "|") << fields[k];
    return out;
}

// Unlike its namesake in TScoreEntries, this leaves m_fields and m_count set, so each caller must
// assign them afterwards.
void TUserFields::endPlaced() noexcept
{
    // Fields that hold no text of their own have nothing to end.
    if (m_fields && !m_own && m_mayOwnText)
        std::destroy_n(m_fields, m_count);
}

// --- The record --------------------------------------------------------------------

void TCandidateInfo::sizeScores(int nodeCount)
{
    assert(nodeCount >= 0 && nodeCount <= kMaxExamNodes);
    // Scores are indexed from 1, so entry 0 is a spare: 4 nodes need 5 entries. The list only
    // grows here; a longer one is kept.
    const auto wanted = static_cast<std::size_t>(nodeCount) + 1;
    if (Scores.size() < wanted)
        Scores.resize(wanted);
}

// Index 0 is caught only by the assert, while one past the end throws std::out_of_range. Use
// findScore() where the entry may be absent.
TExamScoreEntry& TCandidateInfo::score(int scoreIndex)
{
    assert(scoreIndex >= 1);
    return Scores.at(static_cast<std::size_t>(scoreIndex));
}

const TExamScoreEntry& TCandidateInfo::score(int scoreIndex) const
{
    assert(scoreIndex >= 1);
    return Scores.at(static_cast<std::size_t>(scoreIndex));
}

const TExamScoreEntry* TCandidateInfo::findScore(int scoreIndex) const noexcept
{
    if (scoreIndex < 1 || static_cast<std::size_t>(scoreIndex) >= Scores.size())
        return nullptr;
    return &Scores[static_cast<std::size_t>(scoreIndex)];
}

// Positions count from 1, so position 1 reads the first byte. Outside the stored responses the
// result is '\0'.
char TCandidateInfo::responseAt(int position) const noexcept
{
    if (position < 1 || static_cast<std::size_t>(position) > ResponseCodes.size())
        return '\0';
    return ResponseCodes[static_cast<std::size_t>(position - 1)];
}

} // namespace km
