// Block-wise file copier with progress, used to move response files in and
// out of their working copies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace km {

// Copies Source to Destination BlockSize bytes at a time, reporting the share
// copied after each block. The copy goes to a temporary file beside the
// destination that replaces it only once complete: a failure (missing source,
// full disk, a source that shrinks while it is read) leaves the destination
// as it was and throws (FileIoError when the system refused).
class TFileCopier {
public:
    std::filesystem::path Source;
    std::filesystem::path Destination;
    // Percentage of the source copied so far, 0 to 100.
    float Progress = 0.0f;
    int BlockSize = 1024;
    std::function<void(TFileCopier& sender)> OnProgress;

    // Runs the copy; 0 on success (failures throw).
    std::uint16_t Execute();
    std::uint16_t CopyFile(const std::filesystem::path& source, const std::filesystem::path& destination);
};

} // namespace km
