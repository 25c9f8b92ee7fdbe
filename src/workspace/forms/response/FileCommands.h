// The File menu's commands on an open response file: the main window owns
// the File menu and runs these on its active response window.
#pragma once

#include <optional>
#include <string>

class QWidget;

namespace km {

class MessageService;
class TMdiForm;
class TextPrompt;

class FileCommands {
public:
    explicit FileCommands(TMdiForm& window) : m_window(window) {}

    // "Save": saved while the file stays open; a failure is shown.
    // true when the file was saved.
    bool save();

    struct Renamed {
        std::string oldFile;
        std::string newFile;
        std::string name; // the new name without folder and extension
    };
    // "Save As": asks for a new plain name until one is free, then renames
    // the file's working copies; nullopt when cancelled or the rename
    // failed (shown).
    std::optional<Renamed> saveAs(TextPrompt& prompt);

    // "Export Statistics".
    void exportStatistics();

private:
    TMdiForm& m_window;
};

} // namespace km
