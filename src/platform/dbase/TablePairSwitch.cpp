// The table-and-memo switch and its recovery after a crash.
#include "platform/dbase/TablePairSwitch.h"

#include "platform/Error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace km::dbase {

namespace fs = std::filesystem;

namespace {

// Every name is made from the table's, so recovery finds them even when the
// memo file itself is aside and its spelling on disk cannot be looked up.
fs::path newTable(const fs::path& table)
{
    return fs::path(table.string() + "-new");
}

fs::path newMemo(const fs::path& table)
{
    return fs::path(table.string() + "-memo-new");
}

fs::path oldMemo(const fs::path& table)
{
    return fs::path(table.string() + "-memo-old");
}

UniqueFd createBeside(const fs::path& staged, const fs::path& original)
{
    UniqueFd fd(::open(staged.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd)
        throw FileIoError(staged, "create", errno);
    // The new file takes the permissions of the one it replaces.
    struct stat st {};
    if (::stat(original.c_str(), &st) != 0 || ::fchmod(fd.get(), st.st_mode & 07777) != 0)
        throw FileIoError(staged, "set the permissions of", errno);
    return fd;
}

void syncFolder(const fs::path& file)
{
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir || ::fsync(dir.get()) != 0)
        throw FileIoError(folder, "write", errno);
}

void renameOrThrow(const fs::path& from, const fs::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw FileIoError(to, "rename " + from.filename().string() + " to", errno);
}

void removeOrThrow(const fs::path& file)
{
    std::error_code ec;
    fs::remove(file, ec);
    if (ec)
        throw FileIoError(file, "remove", ec.value());
}

bool present(const fs::path& file)
{
    std::error_code ec;
    return fs::exists(file, ec);
}

} // namespace

TablePairSwitch::TablePairSwitch(fs::path table, fs::path memo) : m_table(std::move(table)), m_memo(std::move(memo))
{
    m_memoFd = createBeside(newMemo(m_table), m_memo);
    m_tableFd = createBeside(newTable(m_table), m_table);
    m_memoSink = std::make_unique<FileSink>(m_memoFd.get(), m_memo);
    m_tableSink = std::make_unique<FileSink>(m_tableFd.get(), m_table);
}

TablePairSwitch::~TablePairSwitch()
{
    if (m_committed)
        return;
    m_tableFd.reset();
    m_memoFd.reset();
    std::error_code ignored;
    fs::remove(newTable(m_table), ignored);
    fs::remove(newMemo(m_table), ignored);
}

void TablePairSwitch::commit(const SwitchStep& step)
{
    const auto at = [&](std::string_view name) {
        if (step)
            step(name);
    };
    for (UniqueFd* fd : {&m_memoFd, &m_tableFd})
        if (::fsync(fd->get()) != 0)
            throw FileIoError(fd == &m_memoFd ? m_memo : m_table, "write", errno);
    m_tableFd.reset();
    m_memoFd.reset();
    syncFolder(m_table);
    at("staged");
    renameOrThrow(m_memo, oldMemo(m_table));
    try {
        at("memo aside");
        renameOrThrow(newMemo(m_table), m_memo);
        at("memo in");
        renameOrThrow(newTable(m_table), m_table);
    } catch (...) {
        // The old pair back, as recover() would put it.
        ::rename(oldMemo(m_table).c_str(), m_memo.c_str());
        throw;
    }
    m_committed = true;
    at("table in");
    std::error_code ignored;
    fs::remove(oldMemo(m_table), ignored);
    syncFolder(m_table);
}

void TablePairSwitch::recover(const fs::path& table, const fs::path& memo)
{
    const fs::path aside = oldMemo(table);
    if (present(newTable(table))) {
        // The table was never switched: the old pair holds, its memo file
        // perhaps aside.
        if (present(aside))
            renameOrThrow(aside, memo);
        removeOrThrow(newTable(table));
        removeOrThrow(newMemo(table));
        syncFolder(table);
        return;
    }
    // The table was switched (or nothing had begun): the new memo file is in
    // place and what is left aside or half-built goes.
    bool changed = false;
    for (const fs::path& leftover : {aside, newMemo(table)})
        if (present(leftover)) {
            removeOrThrow(leftover);
            changed = true;
        }
    if (changed)
        syncFolder(table);
}

} // namespace km::dbase
