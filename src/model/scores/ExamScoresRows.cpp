// Reading a calculation's rows: the walk on the calling thread, held rows
// chosen at once, each record's room in its list's blocks set aside in
// row order and its fields read in, and what a failed read leaves.
#include "model/scores/ExamScoresRows.h"

#include "model/scores/CandReportList.h"
#include "model/scoring/CandidateInfo.h"
#include "model/exam/ExamInfo.h"
#include "model/scores/ExamScoresPlan.h"
#include "model/scores/ExamScoresSteps.h"
#include "model/exam/ExamTree.h"
#include "model/exam/PaperInfo.h"
#include "model/exam/ResponseCodes.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/SheetDef.h"
#include "foundation/services/ParallelRuns.h"
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <algorithm>
#include <optional>

namespace km::examscores {

namespace {

// The entries each record holds: those of every node the run scores, so
// that the one pass finds them made.
std::size_t entriesEach(const RowRead& read)
{
    const auto nodes = read.run.batchNodes.size();
    const auto last = static_cast<std::size_t>(read.firstScoreIndex) + nodes - 1;
    return nodes != 0 && last <= static_cast<std::size_t>(kMaxExamNodes) ? last + 1 : 0;
}

constexpr std::size_t alignUp(std::size_t at, std::size_t alignment) noexcept
{
    return (at + alignment - 1) / alignment * alignment;
}

// How a record's room is laid out in this run.
void planRooms(RowRead& read)
{
    read.firstItem = read.candidates.Count();
    read.fieldsEach = std::min<std::size_t>(read.sheet.Info.Lookups.size(), kMaxLookups);
    read.entriesEach = entriesEach(read);
    constexpr std::size_t line = alignof(TExamScoreEntry);
    read.fieldsAt = alignUp(sizeof(TCandidateInfo), alignof(TUserFieldText));
    read.entriesAt = alignUp(read.fieldsAt + read.fieldsEach * sizeof(TUserFieldText), line);
    const auto detailsFrom =
        alignUp(read.entriesAt + read.entriesEach * sizeof(TExamScoreEntry), alignof(TCertaintyMarkDetail));
    const bool details = read.entriesEach != 0 && read.sheet.Info.CM;
    // Entry 0 is no node's: it needs no room for a detail when the nodes'
    // entries follow it, which saves a line in most rooms.
    read.firstDetail = details && read.firstScoreIndex >= 1 ? 1 : 0;
    read.detailsAt = detailsFrom - read.firstDetail * sizeof(TCertaintyMarkDetail);
    read.roomBytes =
        alignUp(detailsFrom + (details ? (read.entriesEach - read.firstDetail) * sizeof(TCertaintyMarkDetail) : 0),
                line);
    // A chunk's rooms, with what aligning them to lines may take, fit in
    // one of the arena's blocks: a chunk a little larger than a block
    // would get pages of its own from the system in every run.
    read.roomsEach = std::max<std::size_t>(1, (ItemArena::kBlockBytes - ItemArena::kLineAlignment) / read.roomBytes);
}

// How many records ahead making one asks for the lines of another's room.
constexpr std::size_t kRoomsAhead = 2;

std::byte* roomOf(const RowRead& read, std::size_t index) noexcept
{
    return read.chunks[index / read.roomsEach] + index % read.roomsEach * read.roomBytes;
}

// Sets aside, on the calling thread, the room of the next record in the
// list's blocks and lists the record as the current row's. Its address is
// known before it is made.
void setAsideRecord(RowRead& read, std::uint32_t rowId)
{
    auto& list = read.candidates;
    const auto index = read.count++;
    if (index / read.roomsEach == read.chunks.size())
        read.chunks.push_back(
            static_cast<std::byte*>(list.AllotBytes(read.roomsEach * read.roomBytes, alignof(TExamScoreEntry))));
    auto* c = reinterpret_cast<TCandidateInfo*>(roomOf(read, index));
    list.AddRoom(c);
    read.run.candidateOfRow[rowId] = c;
    read.run.candidatesInRowOrder.push_back(c);
}

// setAsideRecord for every held row chosen: the chunks of rooms taken in
// order, then each row's room found and listed on all threads.
void setAsideHeldRecords(RowRead& read)
{
    auto& list = read.candidates;
    auto& run = read.run;
    const auto count = read.heldAt.size();
    const auto first = read.count;
    if (count == 0)
        return;
    const auto chunks = (first + count - 1) / read.roomsEach + 1;
    while (read.chunks.size() < chunks)
        read.chunks.push_back(
            static_cast<std::byte*>(list.AllotBytes(read.roomsEach * read.roomBytes, alignof(TExamScoreEntry))));
    read.count += count;
    // Sized once for the last row.
    run.candidateOfRow[*std::max_element(read.heldAt.begin(), read.heldAt.end())] = nullptr;
    const auto listed = run.candidatesInRowOrder.size();
    run.candidatesInRowOrder.resize(listed + count);
    // Chunk by chunk, the rooms one after another, on one thread: the
    // pass is prepared on the other workers meanwhile (readRowsBeside).
    for (std::size_t index = first; index < read.count;) {
        const auto inChunk = std::min(read.count - index, read.roomsEach - index % read.roomsEach);
        auto* room = roomOf(read, index);
        for (std::size_t k = 0; k < inChunk; ++k, room += read.roomBytes) {
            auto* c = reinterpret_cast<TCandidateInfo*>(room);
            const auto i = index + k - first;
            list.AddRoom(c);
            run.candidateOfRow[read.heldAt[i]] = c;
            run.candidatesInRowOrder[listed + i] = c;
        }
        index += inChunk;
    }
}

// The room of the responses of the record at `index` in row order.
void setAsideResponses(RowRead& read, std::size_t index, std::size_t responseBytes)
{
    if (read.responses.size() <= index)
        read.responses.resize(index + 1, nullptr);
    if (responseBytes != 0)
        read.responses[index] = static_cast<char*>(read.candidates.AllotBytes(responseBytes));
}

// Makes the record at `index` in row order in the room set aside for it,
// its fields still to be read; with `hand` the record and its fields are
// made there instead, the rest of the room where it lies.
TCandidateInfo& makeRecord(RowRead& read, std::size_t index, std::byte* hand = nullptr)
{
    auto* room = roomOf(read, index);
    auto& c = hand ? *::new (static_cast<void*>(hand)) TCandidateInfo
                   : read.candidates.MakeDefaultAt(read.firstItem + index);
    if (read.fieldsEach != 0)
        c.UserFields.placeIn(reinterpret_cast<TUserFieldText*>((hand ? hand : room) + read.fieldsAt),
                             read.fieldsEach);
    if (read.entriesEach != 0) {
        const auto made = read.entriesByFinish ? entriesMadeFirst(read.firstScoreIndex) : read.entriesEach;
        c.Scores.placeIn(reinterpret_cast<TExamScoreEntry*>(room + read.entriesAt), read.entriesEach, made);
        if (read.entriesByFinish)
            read.unwritten[index] = 1;
        if (read.sheet.Info.CM) {
            auto* details = reinterpret_cast<TCertaintyMarkDetail*>(room + read.detailsAt);
            const auto byPass = read.detailsStreamed ? 0
                                : read.detailsByPass ? static_cast<std::size_t>(read.firstScoreIndex)
                                                     : read.entriesEach;
            for (std::size_t k = read.firstDetail; k < made; ++k)
                c.Scores.fill(k).useDetail(k < byPass ? ::new (static_cast<void*>(details + k))
                                                            TCertaintyMarkDetail()
                                                      : details + k);
            // Those of entries left unmade that the pass does not write.
            for (std::size_t k = std::max(made, read.firstDetail); k < byPass; ++k)
                ::new (static_cast<void*>(details + k)) TCertaintyMarkDetail();
        }
    }
    return c;
}

} // namespace

namespace {

// The most bytes of a record and its fields made at hand.
constexpr std::size_t kMostAtHand = 1024;

// A record, with its fields, that the one pass makes at hand on a thread
// and places in its room whole once the pass is done with it, as whole
// lines past the caches: the room's lines are then never read from
// memory before they are written, as a record made where it lies would
// have them read. Until then the run lists the record here. Zero from
// the start, so that no constructor runs on any use.
struct HeadAtHand {
    alignas(64) std::byte bytes[kMostAtHand];
    std::byte* room;
    std::size_t index;
    RowRead* read;
    // Whether a record made here is not placed yet.
    bool pending;

    TCandidateInfo* record() noexcept { return reinterpret_cast<TCandidateInfo*>(bytes); }
};
thread_local constinit HeadAtHand atHand{};

// Whether the one pass makes its held rows' records at hand: where its
// last step for each candidate, keepFound, places them.
bool madeAtHand(const RowRead& read) noexcept
{
    return read.entriesByFinish && read.entriesAt <= kMostAtHand && read.entriesAt % 64 == 0
           && read.fieldsAt >= sizeof(TCandidateInfo);
}

// Puts the record made at hand in its room, as it will stay: nothing
// writes it again in the pass, which goes on reading the record at hand.
void streamAtHand() noexcept
{
    auto& read = *atHand.read;
    auto& c = *atHand.record();
    if (read.fieldsEach != 0)
        c.UserFields.movedTo(reinterpret_cast<TUserFieldText*>(atHand.room + read.fieldsAt));
    streamLines(atHand.room, atHand.bytes, read.entriesAt);
}

// Lists the record put in its room there.
void listAtHand() noexcept
{
    auto& read = *atHand.read;
    read.candidates.CountMadeAt(read.firstItem + atHand.index);
    read.run.candidatesInRowOrder[atHand.index] = reinterpret_cast<TCandidateInfo*>(atHand.room);
    atHand.pending = false;
}

// The first certainty detail of a record that makeRecord left for the
// pass to write.
std::size_t firstPassDetail(const RowRead& read) noexcept
{
    return read.detailsStreamed ? read.firstDetail : static_cast<std::size_t>(read.firstScoreIndex);
}

} // namespace

// Blanks the certainty details makeRecord left for the pass to write.
void blankPassDetails(const RowRead& read, TCandidateInfo& c) noexcept
{
    for (std::size_t k = firstPassDetail(read); k < read.entriesEach; ++k)
        ::new (static_cast<void*>(&c.Scores[k].CMDetail())) TCertaintyMarkDetail();
}


// After a failure: the entries makeRecord left unmade, in every record
// made so, are made blank, with blank certainty details.
void blankUnwritten(const RowRead& read) noexcept
{
    if (!read.unwritten)
        return;
    for (std::size_t i = 0; i < read.count; ++i) {
        if (!read.unwritten[i])
            continue;
        auto* room = roomOf(read, i);
        auto* entries = reinterpret_cast<TExamScoreEntry*>(room + read.entriesAt);
        auto* details = reinterpret_cast<TCertaintyMarkDetail*>(room + read.detailsAt);
        if (read.sheet.Info.CM)
            for (std::size_t k = firstPassDetail(read); k < read.entriesEach; ++k)
                ::new (static_cast<void*>(details + k)) TCertaintyMarkDetail();
        for (std::size_t k = entriesMadeFirst(read.firstScoreIndex); k < read.entriesEach; ++k) {
            auto* e = ::new (static_cast<void*>(entries + k)) TExamScoreEntry();
            if (read.sheet.Info.CM && k >= read.firstDetail)
                e->useDetail(details + k);
        }
        read.unwritten[i] = 0;
    }
}

namespace {

// The bytes the list's blocks take for `bytes` of responses set aside
// alone: none for none, else rounded up as the blocks align each piece.
constexpr std::size_t responseRoomBytes(std::size_t bytes) noexcept
{
    return bytes == 0 ? 0 : alignUp(bytes, ItemArena::kAlignment);
}

// setAsideResponses for every held row chosen, in row order: the rooms
// are cut from pieces of a block each taken from the list's blocks, so
// that they lie as one by one they would, without asking the blocks for
// each row's room.
void setAsideHeldResponses(RowRead& read, const std::vector<std::size_t>& responseBytes)
{
    const auto count = responseBytes.size();
    read.responses.assign(count, nullptr);
    std::size_t left = 0;
    for (const auto bytes : responseBytes)
        left += responseRoomBytes(bytes);
    char* at = nullptr;
    std::size_t inPiece = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto bytes = responseRoomBytes(responseBytes[i]);
        if (bytes == 0)
            continue;
        if (bytes > inPiece) {
            // The last piece takes only what the rows left need.
            inPiece = std::max(bytes, std::min(left, ItemArena::kBlockBytes));
            at = static_cast<char*>(read.candidates.AllotBytes(inPiece));
        }
        read.responses[i] = at;
        at += bytes;
        inPiece -= bytes;
        left -= bytes;
    }
}

} // namespace

// The room each held row's responses take and the version slots the
// candidates use, on all threads. Each row's version fields are read once
// and kept; the slots are gathered per field, as a paper takes the
// version of the last field that gives it and every other paper that of
// a blank record.
void findHeldSlots(RowRead& read)
{
    if (!read.held)
        return;
    const auto& rows = *read.context.Table;
    const auto& plan = read.plan;
    const auto count = read.heldAt.size();
    auto& responseBytes = read.heldResponseBytes;
    responseBytes.assign(count, 0);
    // Of each slice: the slots each version field's values take in the
    // rows of candidates who attended, and whether any did.
    struct Seen {
        std::array<std::uint16_t, kMaxLookups> slots{};
        bool attended = false;
    };
    std::vector<Seen> seen(SliceCount(count, kSliceGrain));
    // Without a version field every candidate has the versions of a blank
    // record, and what the walk read of each row is enough.
    read.versionFields = versionFieldsOf(read.sheet);
    const auto& fields = read.versionFields;
    const auto versionsEach = fields.count;
    const bool byChoices = read.heldChoices.size() == count && versionsEach == 0;
    read.heldVersions.resize(count * versionsEach);
    ParallelSlices(count, kSliceGrain, [&](std::size_t slice, std::size_t begin, std::size_t end) {
        Seen found; // the slice's own, not shared with a neighbour's
        if (byChoices) {
            for (std::size_t i = begin; i < end; ++i) {
                const auto& row = read.heldChoices[i];
                responseBytes[i] = responseRoom(isAttended(row.scanned), row.responses, read.responseBytes);
                found.attended = found.attended || isAttended(row.scanned);
            }
            seen[slice] = found;
            return;
        }
        HeldRow row;
        for (std::size_t i = begin; i < end; ++i) {
            rows.heldRow(read.heldAt[i], fields.reach, row);
            const bool attended = isAttended(row.Scanned);
            responseBytes[i] = responseRoom(attended, row.Responses.size(), read.responseBytes);
            // Kept for every row: an absent candidate's record has its
            // versions too.
            auto* kept = read.heldVersions.data() + i * versionsEach;
            for (std::size_t k = 0; k < versionsEach; ++k)
                kept[k] = versionOf(row.User[fields.field[k]]);
            if (!attended)
                continue;
            found.attended = true;
            for (std::size_t k = 0; k < versionsEach; ++k)
                found.slots[k] = static_cast<std::uint16_t>(found.slots[k] | plan.slotBitOf(kept[k]));
        }
        seen[slice] = found;
    });
    Seen all;
    for (const auto& s : seen) {
        all.attended = all.attended || s.attended;
        for (std::size_t k = 0; k < versionsEach; ++k)
            all.slots[k] = static_cast<std::uint16_t>(all.slots[k] | s.slots[k]);
    }
    if (!all.attended)
        return;
    ExamScorePlan::SlotsInUse used{};
    plan.addSlotsOf(TCandidateInfo(), used);
    for (std::size_t k = 0; k < versionsEach; ++k)
        used[fields.paper[k]] = all.slots[k];
    for (std::size_t p = 0; p < used.size(); ++p)
        read.inUse[p] = static_cast<std::uint16_t>(read.inUse[p] | used[p]);
}

// Sets aside the records of the held rows chosen, each record's room in
// row order and after all of them the responses'. The passes after
// scoring, which read the records and not their responses, then run
// through them side by side.
void setAsideHeldRows(RowRead& read)
{
    if (!read.held)
        return;
    setAsideHeldRecords(read);
    setAsideHeldResponses(read, read.heldResponseBytes);
    read.heldResponseBytes = {};
}

// Makes the record of the held row at `index` in row order. Responses
// that go in unchanged are returned instead, to be scored where they lie
// and then placed in the record.
std::string_view makeHeldRecord(RowRead& read, std::size_t index)
{
    // One held row per thread, reused: reading a row then writes only the
    // fields the sheet uses, never a whole blank row first.
    thread_local HeldRow row;
    const bool hand = madeAtHand(read);
    // The lines of a room a few records on are asked for ahead, to be
    // written: its record, fields and first entry (unless writeEntries
    // writes it, or the record is made at hand), and the certainty
    // details when the pass writes them (stores into lines not at hand
    // would each wait for the line to come from memory).
    if (const auto ahead = index + kRoomsAhead; ahead < read.count) {
        const auto* room = roomOf(read, ahead);
        const bool firstMade = !read.entriesByFinish || entriesMadeFirst(read.firstScoreIndex) != 0;
        const auto end = read.entriesAt + (firstMade ? sizeof(TExamScoreEntry) : 0);
        for (std::size_t at = hand ? read.entriesAt : 0; at < end; at += 64)
            __builtin_prefetch(room + at, 1);
        if (read.detailsByPass && !read.detailsStreamed)
            for (std::size_t at = read.detailsAt + read.firstDetail * sizeof(TCertaintyMarkDetail);
                 at < read.roomBytes; at += 64)
                __builtin_prefetch(room + at, 1);
    }
    // A record left at hand by a pass that failed is no part of its list,
    // which has dropped it: it is made anew.
    auto& c = makeRecord(read, index, hand ? atHand.bytes : nullptr);
    if (hand) {
        atHand.room = roomOf(read, index);
        atHand.index = index;
        atHand.read = &read;
        atHand.pending = true;
        read.run.candidatesInRowOrder[index] = &c;
    }
    std::string_view pending;
    try {
        read.context.Table->heldRow(read.heldAt[index], read.fieldsEach, row);
        const auto each = read.versionFields.count;
        const auto* versions = each != 0 && read.heldVersions.size() == read.heldAt.size() * each
                                   ? read.heldVersions.data() + index * each
                                   : nullptr;
        pending = readHeldCandidateFirst(c, row, read.sheet, *read.context.Papers, read.responseBytes,
                                         read.responses[index], versions);
    } catch (...) {
        // A row that cannot be read leaves its record where it lies.
        if (hand) {
            streamAtHand();
            listAtHand();
        }
        throw;
    }
    if (hand) {
        // The record is whole once it views its responses, which the pass
        // places where it views them (placeHeldResponses); it goes to its
        // room now, its stores spread apart from the pass's others.
        if (!pending.empty())
            c.ResponseCodes.view(read.responses[index], pending.size());
        streamAtHand();
    }
    return pending;
}

// Where the record of the candidate lies in its room.
std::byte* recordRoom(TCandidateInfo& c) noexcept
{
    return atHand.pending && &c == atHand.record() ? atHand.room : reinterpret_cast<std::byte*>(&c);
}

// Lists a record the pass made at hand in its room; nothing for any
// other.
void placeHeldRecord(TCandidateInfo& c) noexcept
{
    if (atHand.pending && &c == atHand.record())
        listAtHand();
}


// After a failure: records set aside but not made are no part of the
// list, and the run's own lists of what it read go.
void forgetUnmade(RowRead& read) noexcept
{
    read.candidates.DropUnmade();
    read.run.rowsRead = false;
    read.run.candidateOfRow.clear();
    read.run.candidatesInRowOrder.clear();
}

namespace {

// The walk of held rows when no group is chosen: what choosing reads of
// every row is read at once, then walked as a list. True when the operator
// stopped the walk.
bool walkHeldChoices(RowRead& read, TableWalk& walk, std::optional<int> sortable)
{
    std::vector<CandidateRowSource::RowChoice> choices;
    read.context.Table->heldChoices(choices);
    // The rows chosen are kept in the list itself, each moved up over
    // those left out: where every row is chosen nothing is copied.
    std::size_t chosen = 0;
    const auto keepChosen = [&] {
        choices.resize(chosen);
        read.heldChoices = std::move(choices);
    };
    for (std::size_t visited = 0; visited < choices.size(); ++visited) {
        if (walk.stopRequested(visited)) {
            keepChosen();
            return true;
        }
        const auto& row = choices[visited];
        if (!rowChosen(read.choice, row.scanned, row.selected))
            continue;
        if (sortable)
            read.groupField = *sortable;
        read.heldAt.push_back(row.rowId);
        if (chosen != visited)
            choices[chosen] = row;
        ++chosen;
    }
    keepChosen();
    return false;
}

// The walk row by row through the table's getters. True when the operator
// stopped it.
bool walkRows(RowRead& read, TableWalk& walk, std::optional<int> sortable, bool grouping)
{
    auto& rows = *read.context.Table;
    auto& run = read.run;
    std::size_t visited = 0;
    for (bool more = rows.first(); more; more = rows.next(), ++visited) {
        if (walk.stopRequested(visited))
            return true;
        if (!rowChosen(read.choice, rows.scanned(), rows.selected()))
            continue;
        if (sortable)
            read.groupField = *sortable;
        if (grouping && (sortable ? rows.userField(*sortable) : std::string()) != read.groupValue)
            continue;
        if (read.held) {
            read.heldAt.push_back(rows.rowId());
            continue;
        }
        const bool attended = isAttended(rows.scanned());
        const auto codes = attended ? rows.responses() : std::string();
        const auto index = read.count;
        setAsideRecord(read, rows.rowId());
        setAsideResponses(read, index, responseRoom(attended, codes.size(), read.responseBytes));
        auto& c = makeRecord(read, index);
        try {
            readTableCandidate(c, rows, read.sheet, *read.context.Papers, read.responseBytes, codes,
                               read.responses[index]);
        } catch (...) {
            // A row that cannot be read leaves no record, as before it.
            read.candidates.Delete(read.firstItem + index);
            --read.count;
            read.responses.pop_back();
            run.candidateOfRow[rows.rowId()] = nullptr;
            run.candidatesInRowOrder.pop_back();
            throw;
        }
        if (c.Attended)
            read.plan.addSlotsOf(c, read.inUse);
    }
    return false;
}

} // namespace

// Walks the table on the calling thread and lists the chosen candidates in
// row order. Held rows are only listed there; setAsideHeldRows then sets
// their records aside, and the one pass makes them on all threads as it
// scores them. Rows that can only be walked are read into their records
// as the walk goes. Every record is made in the list's blocks. True when
// the operator stopped the walk.
bool readRows(RowRead& read, TableWalk& walk)
{
    auto& rows = *read.context.Table;
    auto& run = read.run;
    read.held = rows.holdsRows();
    const bool grouping = !read.groupValue.empty();
    const auto sortable = groupFieldOf(read.sheet);
    planRooms(read);
    if (read.held)
        read.heldAt.reserve(rows.rowCount());
    else
        read.responses.reserve(rows.rowCount());
    run.rowsRead = true;
    run.choice = read.choice;
    run.candidateOfRow.clear();
    run.candidatesInRowOrder.clear();
    read.candidates.Reserve(read.candidates.Count() + rows.rowCount());
    run.candidatesInRowOrder.reserve(rows.rowCount());

    // Held rows are chosen from a list of what choosing reads, unless a
    // group must be read from each.
    return read.held && !grouping ? walkHeldChoices(read, walk, sortable) : walkRows(read, walk, sortable, grouping);
}


} // namespace km::examscores
