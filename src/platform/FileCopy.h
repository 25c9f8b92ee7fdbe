// Whole-file copies done in the kernel (the response-file trio is copied
// this way on every open and save).
#pragma once

#include <filesystem>

namespace km {

// Copies `from` to `to` with the permissions of `from`. A file already at
// `to` is removed first, never written through: it may be a second name of
// another file (a save at close hands its working files over that way).
// The copy shares the blocks where the file system can (copy_file_range on
// btrfs or XFS) and otherwise copies inside the kernel; plain reads and
// writes are the last resort. Throws FileIoError naming the file that failed.
void copyWholeFile(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace km
