// The response window's commands that add or remove many candidates at once:
// deleting the selected ones and registering a range of numbers.
#pragma once

#include <cstdint>

namespace km {

class MessageService;
class Progress;
class ResponseDocument;
struct TSheetDef;
namespace dbase {
class Table;
}

// Marks every selected candidate deleted and gives how many went. Only rows
// whose Selected is set are touched; when one cannot be marked, the ones
// already marked are made live again and the error goes on, so the table is
// as it was. The current candidate stays current when it was kept, else the
// first one is.
std::int32_t DeleteSelectedCandidates(dbase::Table& table);

// "Delete": nothing without a selection; otherwise asks, deletes the
// selected candidates and counts the file again. True when any went.
bool DeleteSelected(ResponseDocument& document, MessageService& messages);

enum class RangeOutcome {
    Done,      // every number was written or kept as answered
    Refused,   // too many candidates, or the warning declined: nothing written
    Cancelled, // Cancel in an overwrite question: the numbers before it stay
};

struct RangeResult {
    RangeOutcome outcome = RangeOutcome::Done;
    std::int32_t written = 0; // candidates appended or overwritten
};

struct CandidateRangeServices {
    MessageService& messages;
    Progress& progress;
};

// Registers the candidates numbered `first` to `last` (in either order, the
// caller has swapped them), numbers padded with zeros to the sheet's number
// length. A number on file is overwritten only as the operator answers
// (Yes, No, Cancel, All); a written one has no name and Scanned 1 and keeps
// its responses. The hard limit counts the candidates on file with the new
// numbers; `candsWarning` above 0 asks before going past it.
RangeResult SetCandidateRange(dbase::Table& table, const TSheetDef& sheet, std::int64_t first, std::int64_t last,
                               std::int32_t candsWarning, const CandidateRangeServices& services);

// The whole command after the dialog: the run, then the file's change flag
// (whenever anything was written, a cancelled run too) and its counts.
RangeResult SetCandidateRange(ResponseDocument& document, std::int64_t first, std::int64_t last,
                               std::int32_t candsWarning, const CandidateRangeServices& services);

} // namespace km
