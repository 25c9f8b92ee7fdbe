// Validation of the record held by the candidate response editor: multiple
// marks in the name, missing, multiple or invalid responses, marks where no
// answer is required, missing or invalid user fields, and the missing-mark
// counts the capture compares with its thresholds. Also the Next Error walk.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace km {

class CandidateEditorModel;
class TExamInfo;

// Rebuilds the model's error list and counters; the number of errors.
// Blank response cells of questions in use become "<", date fields are marked.
int CheckRecord(CandidateEditorModel& model);

// The 1-based number of the last child of `node` whose questions hold the
// position; -1 when none does.
int SubTestOfPosition(const TExamInfo& node, int position);
bool SubTestContainsPosition(const TExamInfo& child, int position);

// A dd/mm/yy(yy) text with impossible parts marked: "<<" for a month or day
// of 0, ">>" for a month above 12 or a day beyond the month's length.
std::string CheckDateField(std::string text);

// Where the editor stands when Next Error is pressed.
struct ErrorCursor {
    int lastTag = 0;  // Tag of the control entered last
    int tab = 0;      // the grid's current cell
    int row = 1;
    int column = 1;
};

// Checks the record, then the index of the next error after the cursor.
std::optional<std::size_t> NextError(CandidateEditorModel& model, const ErrorCursor& cursor);

// The error line when no error is left.
std::string NoErrorLine(const CandidateEditorModel& model);

} // namespace km
