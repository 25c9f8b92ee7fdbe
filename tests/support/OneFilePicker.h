// A file dialog that answers every open with one file (none: cancelled)
// and keeps the last request.
#pragma once

#include "foundation/services/FilePicker.h"

namespace km::test {

class OneFilePicker final : public FilePicker {
public:
    std::optional<std::filesystem::path> file;
    FileDialogRequest asked;

    std::optional<std::filesystem::path> openFile(const FileDialogRequest& request) override
    {
        asked = request;
        return file;
    }
    std::optional<std::filesystem::path> saveFile(const FileDialogRequest& request) override
    {
        asked = request;
        return std::nullopt;
    }
};

} // namespace km::test
