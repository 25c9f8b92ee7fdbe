// Reading a calculation's rows into records made in its candidate list's
// blocks: the walk on the calling thread, the room each record takes, and
// what a failure leaves. Shared by the calculation's own files only.
#pragma once

#include "model/scores/CandReportList.h"
#include "model/scores/ExamScores.h"
#include "model/scores/ExamScoresPlan.h"
#include "model/scores/ExamScoresSteps.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace km::examscores {

// What reading the rows needs to know.
struct RowRead {
    ReportContext& context;
    ExamScoreRun& run;
    ExamScorePlan& plan;
    TCandReportList& candidates;
    const TSheetDef& sheet;
    std::uint8_t choice;
    const std::string& groupValue;
    int& groupField;
    int firstScoreIndex;
    std::size_t responseBytes = 0;

    // Found by the walk: whether the rows are held in memory, the row of
    // each candidate then, and the version slots the candidates use.
    bool held = false;
    std::vector<std::uint32_t> heldAt;
    ExamScorePlan::SlotsInUse inUse{};

    // The records read in this run lie in the list's blocks in row order,
    // each in a room of `roomBytes` (the record, then the user fields the
    // sheet uses, its entries and their certainty details) carved out of
    // chunks of `roomsEach` rooms; their responses lie after them.
    std::size_t firstItem = 0;
    std::size_t count = 0;
    std::size_t fieldsEach = 0;
    std::size_t entriesEach = 0;
    std::size_t fieldsAt = 0;
    std::size_t entriesAt = 0;
    // Certainty detail k lies at detailsAt + k details; the room holds
    // them from detail `firstDetail` on (entry 0, no node's, needs none).
    std::size_t detailsAt = 0;
    std::size_t firstDetail = 0;
    std::size_t roomBytes = 0;
    std::size_t roomsEach = 0;
    std::vector<std::byte*> chunks;
    std::vector<char*> responses;
    // Whether the records made in the one pass leave the certainty details
    // of its nodes' entries for the pass to write.
    bool detailsByPass = false;
    // Whether the pass then writes all of a record's certainty details,
    // those of the nodes before its own blank, as whole lines at once:
    // making the record leaves them unwritten.
    bool detailsStreamed = false;
    // What choosing read of each held row chosen, when the walk read it
    // as a list; else none.
    std::vector<CandidateRowSource::RowChoice> heldChoices{};
    // Whether the records made in the one pass leave the entries of its
    // nodes unmade, for the pass that grades them to write whole; then
    // which records (in row order) were made so.
    bool entriesByFinish = false;
    std::unique_ptr<std::uint8_t[]> unwritten{};
    // The sheet's version fields, and each held row's versions as setting
    // its room aside read them, `versionFields.count` a row in row order:
    // making its record then parses none again.
    VersionFields versionFields{};
    std::vector<std::int32_t> heldVersions{};
    // The bytes each held row's responses take in its record, in row
    // order (findHeldSlots).
    std::vector<std::size_t> heldResponseBytes{};
};

// The entries before the nodes' that a record made in the one pass makes
// itself when the pass's nodes' entries are left for writeEntries: those
// a node's parent may have, but none where the nodes start at entry 1,
// as entry 0 is no node's and writeEntries writes it blank with theirs
// (so that no line of the entries is written twice, or read first).
constexpr std::size_t entriesMadeFirst(int firstScoreIndex) noexcept
{
    return firstScoreIndex == 1 ? 0 : static_cast<std::size_t>(firstScoreIndex);
}

// Blanks the certainty details a record made in the one pass left for
// the pass to write.
void blankPassDetails(const RowRead& read, TCandidateInfo& c) noexcept;
// After a failure: the entries left unmade, in every record made so, are
// made blank, with blank certainty details.
void blankUnwritten(const RowRead& read) noexcept;
// Makes the record of the held row at `index` in row order; responses
// that go in unchanged are returned, to be scored where they lie and then
// placed in the record. Where the pass's last step for each candidate is
// keepFound, the record and its fields are made at hand on the calling
// thread and put in their room whole, past the caches, so that the room's
// lines are never read first; the pass reads the record at hand, which
// the run lists until placeHeldRecord lists the room's. Nothing may write
// the record in the pass but placeHeldResponses, which writes what
// makeHeldRecord wrote there already.
std::string_view makeHeldRecord(RowRead& read, std::size_t index);
// Where the record of the candidate lies in its room, though the pass may
// read it at hand on the calling thread.
std::byte* recordRoom(TCandidateInfo& c) noexcept;
// Lists a record that makeHeldRecord made at hand on the calling thread
// where it lies in its room; nothing for any other record.
void placeHeldRecord(TCandidateInfo& c) noexcept;
// After a failure: records set aside but not made are no part of the
// list, and the run's own lists of what it read go.
void forgetUnmade(RowRead& read) noexcept;
// Walks the table on the calling thread and lists the chosen candidates
// in row order, their records set aside in the list's blocks; held rows
// are only listed (setAsideHeldRows sets theirs aside, and the one pass
// makes them on all threads as it scores them). True when the operator
// stopped the walk.
bool readRows(RowRead& read, TableWalk& walk);
// Reads, on all threads, what the held rows readRows listed need of room
// and the version slots their candidates use; nothing when the rows are
// not held.
void findHeldSlots(RowRead& read);
// Then sets aside their records and their responses' rooms in row order,
// on the calling thread; nothing when the rows are not held.
void setAsideHeldRows(RowRead& read);

} // namespace km::examscores
