// The main window's small rules, kept apart from the widgets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace km {

// The record-count panel: empty with no file open, else "1 Record" or "n Records".
std::string RecordCountText(std::optional<std::int64_t> recordCount);

// The File menu's merge item: "Merge Files" with no response window open.
std::string MergeCaption(bool anyResponseWindow);

// A Save As name typed by the operator, or nullopt when it is no plain file
// name (empty, ".", "..", a folder separator or a control character), so it
// can never reach outside the response file's folder.
std::optional<std::string> CheckResponseFileName(std::string_view name);

// Why a Save As name cannot be used, as the warning the operator reads;
// nullopt when CheckResponseFileName accepts it.
std::optional<std::string> ResponseFileNameProblem(std::string_view name);

// The response window's command that the Scores tool button runs: a sheet
// that hides its correct answers takes them from a file, since its key
// cannot be typed in.
const char* ScoresButtonCommand(bool hideCorrectAnswers);

} // namespace km
