// Replacing a table and its memo file together, recoverably.
#pragma once

#include "platform/ByteSink.h"
#include "platform/UniqueFd.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace km::dbase {

// Called at each step of a switch ("staged", "memo aside", "memo in",
// "table in"); tests stop the process there to act out a crash.
using SwitchStep = std::function<void(std::string_view step)>;

// The new table and memo file are written beside the old pair under fixed
// names made from the table's ("<table>-new", "<table>-memo-new"), synced,
// then put in place: the old memo file moves aside ("<table>-memo-old"), the
// new memo file takes its name, and the rename of
// the new table over the old one is the moment the switch happens. Until
// then the old pair is whole (its memo file perhaps aside), after it the new
// one; recover() finishes or undoes whatever a crash left, at the next open.
// Without a commit the destructor removes the new files.
class TablePairSwitch {
public:
    TablePairSwitch(std::filesystem::path table, std::filesystem::path memo);
    TablePairSwitch(const TablePairSwitch&) = delete;
    TablePairSwitch& operator=(const TablePairSwitch&) = delete;
    ~TablePairSwitch();

    ByteSink& table() { return *m_tableSink; }
    ByteSink& memo() { return *m_memoSink; }

    // Syncs both new files and switches; FileIoError when a step fails, the
    // old pair then back in place.
    void commit(const SwitchStep& step = {});

    // Puts a table and its memo file back into one consistent pair after a
    // switch stopped part way; does nothing when no switch was under way.
    // `memo` is where the memo file belongs. The caller holds the table's lock.
    static void recover(const std::filesystem::path& table, const std::filesystem::path& memo);

private:
    std::filesystem::path m_table;
    std::filesystem::path m_memo;
    UniqueFd m_tableFd;
    UniqueFd m_memoFd;
    std::unique_ptr<FileSink> m_tableSink;
    std::unique_ptr<FileSink> m_memoSink;
    bool m_committed = false;
};

} // namespace km::dbase
