// Replacing a set of files together, recoverably: a table and its memo file,
// or a saved response file with its index and memo files.
#pragma once

#include "platform/ByteSink.h"
#include "platform/UniqueFd.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace km::dbase {

// Called after each step of a switch ("staged", "<tag> aside", "<tag> in"
// for each companion, "<key tag> in"); tests stop the process there to act
// out a crash, or throw to act out a failing step.
using SwitchStep = std::function<void(std::string_view step)>;

// A file switched together with the key file.
struct SwitchCompanion {
    std::filesystem::path target; // where the file belongs
    std::string tag;              // names its staged and set-aside files and its steps
};

// The new files are written beside the old ones under fixed names made from
// the key file's ("<key>-new", "<key>-<tag>-new"), then put in place: each
// old companion moves aside ("<key>-<tag>-old") and its new one takes its
// name, and the rename of the new key file over the old one is the moment
// the switch happens. Until then the old set is whole (companions perhaps
// aside), after it the new one; recover() finishes or undoes whatever a
// crash left, at the next open. Every name comes from the key file's, so
// recovery finds them even when a companion is aside and its spelling on
// disk cannot be looked up. Without a commit the destructor puts the old
// files back and removes the new ones.
class FileSetSwitch {
public:
    FileSetSwitch(std::filesystem::path key, std::string keyTag, std::vector<SwitchCompanion> companions);
    FileSetSwitch(const FileSetSwitch&) = delete;
    FileSetSwitch& operator=(const FileSetSwitch&) = delete;
    ~FileSetSwitch();

    // Where the caller writes the new files: the whole set is staged before
    // the commit (the new key file last, once the companions are there).
    std::filesystem::path stagedKey() const;
    std::filesystem::path stagedCompanion(std::size_t index) const;

    // Puts every staged file on disk and switches; FileIoError when a step
    // before the key file's rename fails, the old set then back in place.
    // A failure after it (the folder's sync) is raised with the switch done.
    void commit(const SwitchStep& step = {});

    // Puts a set back into one consistent state after a switch stopped part
    // way; does nothing when no switch was under way. A companion's target
    // is where it belongs. The caller keeps other switches of the set out.
    static void recover(const std::filesystem::path& key, const std::vector<SwitchCompanion>& companions);

private:
    void rollBack() noexcept;

    std::filesystem::path m_key;
    std::string m_keyTag;
    std::vector<SwitchCompanion> m_companions;
    std::vector<bool> m_aside; // the old companion is aside
    std::vector<bool> m_in;    // the new companion is in place
    bool m_committed = false;
};

// A table and its memo file, switched as one set whose key is the table.
class TablePairSwitch {
public:
    TablePairSwitch(std::filesystem::path table, std::filesystem::path memo);

    ByteSink& table() { return *m_tableSink; }
    ByteSink& memo() { return *m_memoSink; }

    // Syncs both new files and switches; FileIoError when a step fails, the
    // old pair then back in place.
    void commit(const SwitchStep& step = {});

    // Puts a table and its memo file back into one consistent pair after a
    // switch stopped part way. `memo` is where the memo file belongs. The
    // caller holds the table's lock.
    static void recover(const std::filesystem::path& table, const std::filesystem::path& memo);

private:
    std::filesystem::path m_table;
    std::filesystem::path m_memo;
    FileSetSwitch m_switch; // outlives the descriptors, which close first
    UniqueFd m_tableFd;
    UniqueFd m_memoFd;
    std::unique_ptr<ByteSink> m_tableSink;
    std::unique_ptr<ByteSink> m_memoSink;
};

} // namespace km::dbase
