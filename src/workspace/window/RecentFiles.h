// The recent-files list of the File menu and the reopening of the files that
// were open at the last exit.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace km {

inline constexpr std::size_t kMaxRecentFiles = 5;

// Cuts the list to its first five entries.
void TrimRecentFiles(std::vector<std::string>& mruList);
// Moves `fileName` to the top (compared without regard to case); an empty
// name is only removed. The list is cut to five.
void AddToRecentFiles(std::vector<std::string>& mruList, const std::string& fileName);
// "&1 name" for the first entry.
std::string RecentFileCaption(std::size_t index, const std::string& fileName);

// How one reopening went.
enum class ReopenOutcome { Opened, Skipped, Failed };

// Walks `openedList` from its last entry to its first (the most recent file
// opens last and ends on top). `reopen` opens one file; a Failed entry (the
// file is gone, the open failed or raised) leaves both lists. True when any
// entry failed, so the caller rebuilds the recent-files menu.
bool ReopenFiles(std::vector<std::string>& openedList, std::vector<std::string>& mruList,
                 const std::function<ReopenOutcome(const std::string&)>& reopen);

} // namespace km
