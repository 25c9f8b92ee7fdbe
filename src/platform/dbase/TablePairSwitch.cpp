// Switching a set of files together and recovering a switch a crash stopped.
#include "platform/dbase/TablePairSwitch.h"

#include "platform/Error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace km::dbase {

namespace fs = std::filesystem;

namespace {

fs::path beside(const fs::path& key, std::string_view suffix)
{
    return fs::path(key.string() + std::string(suffix));
}

fs::path stagedOf(const fs::path& key, const SwitchCompanion& companion)
{
    return beside(key, "-" + companion.tag + "-new");
}

fs::path asideOf(const fs::path& key, const SwitchCompanion& companion)
{
    return beside(key, "-" + companion.tag + "-old");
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

// What a staged file takes between two starts of its writeback.
constexpr std::uint64_t kWritebackStep = std::uint64_t(8) << 20;

// Writes a staged file and starts putting each further few megabytes of it
// on the disk as they come, without waiting: the sync of the commit then
// waits only for the last of them rather than for the whole file.
class StagedSink final : public ByteSink {
public:
    StagedSink(int fd, const fs::path& named) : m_file(fd, named), m_fd(fd) {}
    void write(std::span<const std::uint8_t> bytes) override
    {
        m_file.write(bytes);
        m_written += bytes.size();
        if (m_written - m_started >= kWritebackStep) {
            // Only a head start: where it fails, the commit's sync does the
            // whole work and reports the error.
            (void)::sync_file_range(m_fd, static_cast<off_t>(m_started), static_cast<off_t>(m_written - m_started),
                                    SYNC_FILE_RANGE_WRITE);
            m_started = m_written;
        }
    }
    using ByteSink::write;

private:
    FileSink m_file;
    int m_fd;
    std::uint64_t m_written = 0;
    std::uint64_t m_started = 0;
};

void syncFile(const fs::path& file, const fs::path& named)
{
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0)
        throw FileIoError(named, "write", errno);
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

// True when a file was there to remove.
bool removeOrThrow(const fs::path& file)
{
    std::error_code ec;
    const bool removed = fs::remove(file, ec);
    if (ec)
        throw FileIoError(file, "remove", ec.value());
    return removed;
}

bool present(const fs::path& file)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(file, ec));
}

} // namespace

FileSetSwitch::FileSetSwitch(fs::path key, std::string keyTag, std::vector<SwitchCompanion> companions)
    : m_key(std::move(key))
    , m_keyTag(std::move(keyTag))
    , m_companions(std::move(companions))
    , m_aside(m_companions.size(), false)
    , m_in(m_companions.size(), false)
{
}

FileSetSwitch::~FileSetSwitch()
{
    if (!m_committed)
        rollBack();
}

fs::path FileSetSwitch::stagedKey() const
{
    return beside(m_key, "-new");
}

fs::path FileSetSwitch::stagedCompanion(std::size_t index) const
{
    return stagedOf(m_key, m_companions.at(index));
}

void FileSetSwitch::commit(const SwitchStep& step)
{
    const auto at = [&](const std::string& name) {
        if (step)
            step(name);
    };
    for (std::size_t i = 0; i < m_companions.size(); ++i)
        syncFile(stagedCompanion(i), m_companions[i].target);
    syncFile(stagedKey(), m_key);
    syncFolder(m_key);
    at("staged");
    for (std::size_t i = 0; i < m_companions.size(); ++i) {
        const SwitchCompanion& companion = m_companions[i];
        if (present(companion.target)) {
            renameOrThrow(companion.target, asideOf(m_key, companion));
            m_aside[i] = true;
            at(companion.tag + " aside");
        }
        renameOrThrow(stagedCompanion(i), companion.target);
        m_in[i] = true;
        at(companion.tag + " in");
    }
    renameOrThrow(stagedKey(), m_key);
    m_committed = true;
    at(m_keyTag + " in");
    for (const SwitchCompanion& companion : m_companions) {
        std::error_code ignored;
        fs::remove(asideOf(m_key, companion), ignored);
    }
    syncFolder(m_key);
}

// The order recovery relies on: old companions back first, then the staged
// companions go, and the staged key file last, since while it is there the
// switch counts as not done.
void FileSetSwitch::rollBack() noexcept
{
    std::error_code ignored;
    for (std::size_t i = m_companions.size(); i-- > 0;) {
        const SwitchCompanion& companion = m_companions[i];
        if (m_in[i] && !m_aside[i])
            fs::remove(companion.target, ignored); // there was none before
        if (m_aside[i])
            fs::rename(asideOf(m_key, companion), companion.target, ignored);
    }
    for (std::size_t i = 0; i < m_companions.size(); ++i)
        fs::remove(stagedCompanion(i), ignored);
    fs::remove(stagedKey(), ignored);
}

void FileSetSwitch::recover(const fs::path& key, const std::vector<SwitchCompanion>& companions)
{
    bool changed = false;
    if (present(beside(key, "-new"))) {
        // The key file was never switched: the old set holds, companions
        // perhaps aside. A companion that had no old file stays as the new
        // one; nothing that may be the only copy of a file is removed.
        for (const SwitchCompanion& companion : companions)
            if (present(asideOf(key, companion)))
                renameOrThrow(asideOf(key, companion), companion.target);
        for (const SwitchCompanion& companion : companions)
            removeOrThrow(stagedOf(key, companion));
        removeOrThrow(beside(key, "-new"));
        changed = true;
    } else {
        // The key file was switched (or nothing had begun): the new
        // companions are in place and what is left aside or half-built goes.
        for (const SwitchCompanion& companion : companions)
            for (const fs::path& leftover : {asideOf(key, companion), stagedOf(key, companion)})
                changed = removeOrThrow(leftover) || changed;
    }
    if (changed)
        syncFolder(key);
}

TablePairSwitch::TablePairSwitch(fs::path table, fs::path memo)
    : m_table(std::move(table))
    , m_memo(std::move(memo))
    , m_switch(m_table, "table", {{m_memo, "memo"}})
{
    m_memoFd = createBeside(m_switch.stagedCompanion(0), m_memo);
    m_tableFd = createBeside(m_switch.stagedKey(), m_table);
    m_memoSink = std::make_unique<StagedSink>(m_memoFd.get(), m_memo);
    m_tableSink = std::make_unique<StagedSink>(m_tableFd.get(), m_table);
}

void TablePairSwitch::commit(const SwitchStep& step)
{
    // Synced through the descriptors that wrote them, so no write error can
    // slip past; the switch syncs them again by name, which costs nothing.
    for (UniqueFd* fd : {&m_memoFd, &m_tableFd})
        if (::fsync(fd->get()) != 0)
            throw FileIoError(fd == &m_memoFd ? m_memo : m_table, "write", errno);
    m_memoSink.reset();
    m_tableSink.reset();
    for (UniqueFd* fd : {&m_memoFd, &m_tableFd})
        if (::close(fd->release()) != 0)
            throw FileIoError(fd == &m_memoFd ? m_memo : m_table, "write", errno);
    m_switch.commit(step);
}

void TablePairSwitch::recover(const fs::path& table, const fs::path& memo)
{
    FileSetSwitch::recover(table, {{memo, "memo"}});
}

} // namespace km::dbase
