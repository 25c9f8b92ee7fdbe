// File names in these lists compare without regard to case, as the lists
// were always kept.
#include "workspace/window/RecentFiles.h"

#include "platform/CaseBlind.h"

#include <algorithm>

namespace km {
namespace {

void removeName(std::vector<std::string>& list, const std::string& name)
{
    // Erases every entry that matches, so duplicates differing only in case go together.
    std::erase_if(list, [&](const std::string& entry) { return sameNameCaseBlind(entry, name); });
}

} // namespace

void TrimRecentFiles(std::vector<std::string>& mruList)
{
    if (mruList.size() > kMaxRecentFiles)
        mruList.resize(kMaxRecentFiles);
}

void AddToRecentFiles(std::vector<std::string>& mruList, const std::string& fileName)
{
    // Removing before inserting keeps a name from appearing twice, and a full list then loses its
    // oldest entry only when the name is new.
    removeName(mruList, fileName);
    if (!fileName.empty())
        mruList.insert(mruList.begin(), fileName);
    TrimRecentFiles(mruList);
}

std::string RecentFileCaption(std::size_t index, const std::string& fileName)
{
    // The index counts from 0, the caption from 1; "&" marks the digit as the menu's access key.
    return "&" + std::to_string(index + 1) + " " + fileName;
}

bool ReopenFiles(std::vector<std::string>& openedList, std::vector<std::string>& mruList,
                 const std::function<ReopenOutcome(const std::string&)>& reopen)
{
    bool anyFailed = false;
    // Walks a copy, because removing a failed name from `openedList` would invalidate the
    // iterators.
    const auto names = openedList;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        ReopenOutcome outcome;
        try {
            outcome = reopen(*it);
        } catch (const std::exception&) {
            // An exception counts as a failure of this one file, and the remaining files still get
            // their turn.
            outcome = ReopenOutcome::Failed;
        }
        // Skipped is treated like Opened here: the name stays in both lists.
        if (outcome != ReopenOutcome::Failed)
            continue;
        anyFailed = true;
        removeName(mruList, *it);
        removeName(openedList, *it);
    }
    return anyFailed;
}

} // namespace km
