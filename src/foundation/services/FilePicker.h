// The file dialogs and input boxes as seams: the program's logic asks the
// operator for a file or a line of text through them, tests answer from a
// script.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km {

struct FileDialogRequest {
    std::string title;
    std::string filter;        // classic "Response Files (*.res)|*.RES"
    std::filesystem::path folder;
    std::string defaultExtension;
    std::string fileName = {}; // offered in the folder; empty: none
};

class FilePicker {
public:
    virtual ~FilePicker() = default;
    // An existing file; nullopt when the operator cancels.
    virtual std::optional<std::filesystem::path> openFile(const FileDialogRequest& request) = 0;
    // One or more existing files; empty when the operator cancels. A picker
    // that offers one file at a time answers with that one.
    virtual std::vector<std::filesystem::path> openFiles(const FileDialogRequest& request)
    {
        if (auto file = openFile(request))
            return {std::move(*file)};
        return {};
    }
    // A file to write (the dialog asks before replacing one); nullopt on cancel.
    virtual std::optional<std::filesystem::path> saveFile(const FileDialogRequest& request) = 0;
};

class TextPrompt {
public:
    virtual ~TextPrompt() = default;
    // The classic input box: nullopt when the operator cancels.
    virtual std::optional<std::string> ask(std::string_view caption, std::string_view prompt,
                                           std::string_view initial) = 0;
};

} // namespace km
