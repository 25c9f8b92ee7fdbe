// One candidate's report record: a snapshot of the candidate row with, after
// scoring, one score entry per exam node.
//
// A record made by hand owns everything it holds. A record the calculation
// makes lives in blocks its list owns, and so do the user fields its sheet
// uses, its score entries, their certainty details and its response bytes,
// side by side with every other record's, so that making, filling and
// freeing a list of records takes no allocation per candidate. Either kind
// is read and written alike.
#pragma once

#include "model/scoring/RecordText.h"
#include "model/sheet/ModelLimits.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace km {

// Certainty-marking counts of one candidate on one exam node, filled by the
// scoring core. The five shares become percentages of `Answered` after the
// calculation.
struct TCertaintyMarkDetail {
    float CMRaw = 0;
    std::int32_t Answered = 0;
    std::int32_t CorrectCount = 0;
    std::int32_t BlankCount = 0;
    std::int32_t MultipleCount = 0;
    float CorrectMostSure = 0;
    float WrongMostSure = 0;
    float CorrectOther = 0;
    float WrongOther = 0;
    float NoCertainty = 0;
    // Index 0 without a certainty mark, index k at certainty level k - 1.
    std::array<std::int32_t, 6> CorrectByLevel{};
    std::array<std::int32_t, 6> WrongByLevel{};
};

// Texts of a record: the longest the calculation sets fit inside it.
using TUserFieldText = TShortText<22>; // a USER field is 20 characters wide
using TCandNoText = TShortText<39>; // up to kCandNoLength
using TCandNameText = TShortText<55>; // up to kCandNameLength

// The scores of one candidate on one exam node: one cache line, since the
// calculation runs over every candidate's entries more than once.
struct alignas(64) TExamScoreEntry {
    TExamScoreEntry() noexcept = default;
    TExamScoreEntry(const TExamScoreEntry& other);
    // A moved entry takes a detail of the entry's own along, and copies one
    // its list holds.
    TExamScoreEntry(TExamScoreEntry&& other);
    TExamScoreEntry& operator=(const TExamScoreEntry& other);
    TExamScoreEntry& operator=(TExamScoreEntry&& other);
    // Inline, so that an entry composed on the stack and stored ends
    // without a call.
    ~TExamScoreEntry() = default;

    float Raw = 0;
    float Weighted = 0; // or the percentage when the node's PercentStyle is set
    float Standard = 0;
    float CMPercent = 0; // negative: not available ("n/a")
    float Minimum = 0;
    float Maximum = 0;
    std::int32_t Correct = 0;
    std::int32_t Wrong = 0;
    std::int32_t NotAnswered = 0;
    bool Taken = false;
    TGradeText Grade; // up to 20 characters; "Absent" for an absent candidate

    // The certainty-marking counts; all zero when the entry has none.
    const TCertaintyMarkDetail& CMDetail() const noexcept;
    // The same to fill in: the entry's own, made on first use, unless it
    // uses a detail its list holds.
    TCertaintyMarkDetail& CMDetail();
    // Uses `detail`, which its list owns, from now on.
    void useDetail(TCertaintyMarkDetail* detail) noexcept
    {
        m_ownDetail.reset();
        m_detail = detail;
    }

private:
    friend class TScoreEntries; // stores whole entries
    TCertaintyMarkDetail* m_detail = nullptr; // the own one or the list's
    std::unique_ptr<TCertaintyMarkDetail> m_ownDetail;
};

// The score entries of a record: a vector of its own, or entries made in
// place in a block its list owns (the record ends them, the list frees the
// block). Growing beyond the entries made in place, or moving them to
// another record, moves them into a vector of the record's own.
class TScoreEntries {
public:
    TScoreEntries() noexcept = default;
    TScoreEntries(const TScoreEntries& other);
    TScoreEntries(TScoreEntries&& other);
    TScoreEntries& operator=(const TScoreEntries& other);
    TScoreEntries& operator=(TScoreEntries&& other);
    // Inline, so that a list ending many records whose entries hold
    // nothing to free makes no call for them.
    ~TScoreEntries()
    {
        if (m_placed && m_mayOwnDetails)
            endPlaced();
    }

    // Makes `count` entries in place at `room`, which outlives them; only
    // the first `made` of them when fewer, the rest to be made by store
    // before anything reads them.
    void placeIn(TExamScoreEntry* room, std::size_t count, std::size_t made) noexcept;
    void placeIn(TExamScoreEntry* room, std::size_t count) noexcept { placeIn(room, count, count); }
    // Writes `whole`, which holds no detail of its own, over the entry at
    // `at` as one whole line past the caches, for a pass that writes each
    // entry once and reads none of them soon. The entry there holds no
    // detail of its own either, or was left unmade by placeIn. Other
    // threads see the line once the writer has called finishStores.
    void store(std::size_t at, const TExamScoreEntry& whole) noexcept;
    // The same for the `count` entries at `wholes`, over those from `at` on.
    void storeRun(std::size_t at, const TExamScoreEntry* wholes, std::size_t count) noexcept;
    static void finishStores() noexcept;
    void resize(std::size_t count);
    void reserve(std::size_t count);
    void clear() noexcept;

    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    // Any entry handed out to be changed may take a certainty detail of
    // its own, which ending the entries must then free.
    TExamScoreEntry& operator[](std::size_t at) noexcept
    {
        m_mayOwnDetails = true;
        return m_data[at];
    }
    const TExamScoreEntry& operator[](std::size_t at) const noexcept { return m_data[at]; }
    // The entry at `at` for a writer that never gives it a detail of its
    // own: it writes the entry's fields, or a detail its list holds. The
    // entries made in place then stay known to hold nothing to free, so
    // that a list ending many records does not read every entry again.
    TExamScoreEntry& fill(std::size_t at) noexcept { return m_data[at]; }
    TExamScoreEntry& at(std::size_t at);
    const TExamScoreEntry& at(std::size_t at) const;
    TExamScoreEntry* begin() noexcept
    {
        m_mayOwnDetails = true;
        return m_data;
    }
    TExamScoreEntry* end() noexcept
    {
        m_mayOwnDetails = true;
        return m_data + m_size;
    }
    const TExamScoreEntry* begin() const noexcept { return m_data; }
    const TExamScoreEntry* end() const noexcept { return m_data + m_size; }

private:
    void endPlaced() noexcept;
    void syncOwn() noexcept
    {
        m_placed = false;
        m_data = m_own.data();
        m_size = m_own.size();
    }
    // Notes the vector's room, once it has any, to OwningWatch.
    void noteOwn() noexcept
    {
        if (m_own.capacity() != 0)
            OwningWatch::note();
    }

    std::vector<TExamScoreEntry> m_own;
    TExamScoreEntry* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_placed = false;
    // Whether an entry made in place may hold a detail of its own.
    bool m_mayOwnDetails = false;
};

// USER1 to USER16 of a record. A record made by hand has all sixteen of
// its own, made on first write; a record the calculation made has the
// fields its sheet uses, made in place in a block its list owns, and the
// rest read empty (writing one, or moving them to another record, moves
// them all into fields of its own).
class TUserFields {
public:
    TUserFields() noexcept = default;
    TUserFields(const TUserFields& other);
    TUserFields(TUserFields&& other);
    TUserFields& operator=(const TUserFields& other);
    TUserFields& operator=(TUserFields&& other);
    // Inline, as the entries' ending is.
    ~TUserFields()
    {
        if (m_mayOwnText)
            endPlaced();
    }

    // Makes the first `count` fields in place at `room`, which outlives them.
    void placeIn(TUserFieldText* room, std::size_t count) noexcept;
    // The fields made by placeIn now lie at `room`, their bytes put there
    // whole with the record's; they are read there from now on.
    void movedTo(TUserFieldText* room) noexcept
    {
        if (m_fields && !m_own)
            m_fields = room;
    }

    static constexpr std::size_t size() noexcept { return kMaxLookups; }
    const TUserFieldText& operator[](std::size_t at) const noexcept;
    // A field handed out to be changed may take a text too long to keep
    // inside it, which ending the fields must then free.
    TUserFieldText& operator[](std::size_t at)
    {
        if (at >= m_count)
            return ownAll(at);
        m_mayOwnText = true;
        return m_fields[at];
    }
    // Sets field `at`. Fields made in place and only ever set here to texts
    // that fit inside them stay known to hold nothing to free, so that a
    // list ending many records does not read every record's fields again.
    // Inline, since the calculation sets every field a record has.
    void set(std::size_t at, std::string_view text)
    {
        if (at >= m_count) {
            ownAll(at) = text;
            return;
        }
        m_fields[at] = text;
        m_mayOwnText = m_mayOwnText || text.size() > TUserFieldText::kRoom;
    }

    friend bool operator==(const TUserFields& a, const TUserFields& b) noexcept;
    friend std::ostream& operator<<(std::ostream& out, const TUserFields& fields);

private:
    void endPlaced() noexcept;
    // Makes all sixteen fields the record's own, for writing field `at`.
    TUserFieldText& ownAll(std::size_t at);

    TUserFieldText* m_fields = nullptr;
    std::unique_ptr<TUserFieldText[]> m_own; // all sixteen, when the record's own
    std::size_t m_count = 0;
    // Whether a field made in place may hold a text of its own on the heap.
    bool m_mayOwnText = false;
};

inline constexpr std::size_t kCandNoLength = 32;
inline constexpr std::size_t kCandNameLength = 50;

struct TCandidateInfo {
    // Whatever a member comes to own (a long text, response bytes, entries
    // or fields of the record's own, a certainty detail of an entry's own)
    // is noted to OwningWatch, so that a list's records that own nothing
    // are given up with their room without being ended one by one.
    static constexpr bool kNotesWhatItOwns = true;

    TCandNoText CandNo; // up to 32 characters
    TCandNameText CandName; // up to 50 characters
    // The response codes, one byte per position (at most 2400); empty for a
    // candidate who did not attend.
    TRecordBytes ResponseCodes;
    // Exam version per paper, -1 = none.
    std::array<std::int32_t, kMaxPapers> Versions = noVersions();
    TUserFieldText SubTestSelection;
    // Scores[k] belongs to the exam node whose ScoreIndex is k (the root's is
    // 1); slot 0 is unused. Sized to the scored tree by sizeScores, so a
    // large file does not carry a hundred entries per candidate.
    TScoreEntries Scores;
    TUserFields UserFields; // USER1 to USER16
    bool Selected = false;
    bool Attended = false;

    // Makes room for the entries of a tree of `nodeCount` nodes (indexes 1 to
    // nodeCount); existing entries are kept.
    void sizeScores(int nodeCount);
    // Entry `scoreIndex`; the entries must have been sized to hold it.
    TExamScoreEntry& score(int scoreIndex);
    const TExamScoreEntry& score(int scoreIndex) const;
    // Entry `scoreIndex`, or nullptr when the record holds no such entry.
    const TExamScoreEntry* findScore(int scoreIndex) const noexcept;
    // The response byte at a 1-based position; 0 past the codes held (the
    // classic buffer was zero-filled).
    char responseAt(int position) const noexcept;

private:
    static std::array<std::int32_t, kMaxPapers> noVersions() noexcept
    {
        std::array<std::int32_t, kMaxPapers> v{};
        v.fill(-1);
        return v;
    }
};

} // namespace km
