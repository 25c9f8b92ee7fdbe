// Safe replacement of a user's file: write a temporary beside it, rename on commit.
#pragma once

#include "platform/ByteSink.h"
#include "platform/FileIo.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

namespace km {

// A new target gets the mode of any new file (0666 less the umask); a
// replaced one keeps its mode, and a mode that cannot be kept is an error.
// The target stays as it was until commit() has flushed, synced and renamed
// the temporary over it. Without a commit the destructor removes the
// temporary. The temporary may also be written by path (temporaryPath()),
// for code that writes files by name.
class ReplacementFile {
public:
    explicit ReplacementFile(std::filesystem::path target);
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    // Where the new contents go; refused (std::logic_error) after commit().
    ByteSink& sink();
    const std::filesystem::path& target() const noexcept { return m_target; }
    const std::filesystem::path& temporaryPath() const noexcept { return m_temporary; }

    // Writes `parts` one after the other with as few calls as they take: a
    // file grows faster by large writes than by many small ones. Throws
    // FileIoError naming the target; refused (std::logic_error) after
    // commit().
    void writeParts(std::span<const std::string_view> parts);

    // Starts putting what was written so far on the disk without waiting
    // for it, so that a long file written in parts leaves commit() little
    // to wait for. Changes nothing the target shows; refused after commit().
    void startWriteback();

    // Flush, fsync, rename over the target and sync the folder. Throws
    // FileIoError naming the target on failure; the target is then unchanged.
    // A large file replaced on a local disk is freed on a thread of its own
    // once the new one is in place, so the commit does not wait for it.
    void commit();

private:
    // Refuses (std::logic_error) anything more once committed.
    void requireUncommitted() const;
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    UniqueFd m_fd;
    std::unique_ptr<FileSink> m_sink;
    bool m_committed = false;
};

// A large file that a rename is about to replace, held open on a local file
// system, so that the rename only unlinks it: freeing its blocks (a
// millisecond or more for a few megabytes) then waits for releaseReplaced()
// instead of holding up the caller. None for a small file, a missing one or
// a file system that may free it otherwise.
UniqueFd holdReplaced(const std::filesystem::path& target) noexcept;
// Lets a held file go on a thread of its own.
void releaseReplaced(UniqueFd replaced) noexcept;

// Replaces a file with these bytes through a ReplacementFile.
void writeFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

} // namespace km
