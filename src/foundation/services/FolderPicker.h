// The folder picker seam: the program's logic asks the operator for a folder
// through it, tests answer from a script.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace km {

class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // Shows the platform's folder picker with a caption, starting at `start`;
    // nullopt when the operator cancels.
    virtual std::optional<std::filesystem::path> selectDirectory(std::string_view caption,
                                                                 const std::filesystem::path& start) = 0;
};

} // namespace km
