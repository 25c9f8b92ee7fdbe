// The File menu's commands on an open response file: the main window owns
// the File menu and runs these on its active response window.
#pragma once

#include <optional>
#include <string>

class QWidget;

namespace km {

class FilePicker;
class MessageService;
class Progress;
class RegionalSettings;
class TMdiForm;
class TextPrompt;
struct TSystemRec;

class FileCommands {
public:
    explicit FileCommands(TMdiForm& window) : m_window(window) {}

    // "Save": saved while the file stays open; a failure is shown.
    void save();

    struct Renamed {
        std::string oldFile;
        std::string newFile;
        std::string name; // the new name without folder and extension
    };
    // "Save As": asks for a new plain name until one is free, then renames
    // the file's working copies; nullopt when cancelled or the rename
    // failed (shown).
    std::optional<Renamed> saveAs(TextPrompt& prompt);

    // What an export needs beyond the file.
    struct ExportServices {
        const TSystemRec& settings;
        MessageService& messages;
        FilePicker& files;
        Progress& progress; // the main window's hint and gauge
        const RegionalSettings& regional;
    };
    // "Export Responses" and "Export Statistics".
    void exportResponses(const ExportServices& services, QWidget* owner);
    void exportStatistics();

private:
    TMdiForm& m_window;
};

} // namespace km
