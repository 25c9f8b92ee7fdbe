// The Qt side of the services the program's logic uses: held keys, the folder
// picker, the hint line and gauge, and the stored-text conversions at the
// window's edge.
#pragma once

#include "foundation/services/FilePicker.h"
#include "foundation/services/FolderPicker.h"
#include "foundation/services/KeyState.h"
#include "foundation/services/Progress.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

class QLabel;
class QProgressBar;
class QWidget;

namespace km {

// Stored 8-bit text to a window's text and back.
QString toQString(std::string_view stored);
std::string toStored(const QString& text);
// A colour of the settings (0x00BBGGRR) as a window's colour.
QColor colourOf(std::int32_t classic);

class QtKeyState final : public KeyState {
public:
    bool ctrlDown() const override;
    bool shiftDown() const override;
};

class QtFolderPicker final : public FolderPicker {
public:
    explicit QtFolderPicker(QWidget* parent = nullptr) : m_parent(parent) {}
    std::optional<std::filesystem::path> selectDirectory(std::string_view caption,
                                                         const std::filesystem::path& start) override;

private:
    QWidget* m_parent;
};

class QtFilePicker final : public FilePicker {
public:
    explicit QtFilePicker(QWidget* parent = nullptr) : m_parent(parent) {}
    std::optional<std::filesystem::path> openFile(const FileDialogRequest& request) override;
    std::vector<std::filesystem::path> openFiles(const FileDialogRequest& request) override;
    std::optional<std::filesystem::path> saveFile(const FileDialogRequest& request) override;

private:
    QWidget* m_parent;
};

class QtTextPrompt final : public TextPrompt {
public:
    explicit QtTextPrompt(QWidget* parent = nullptr) : m_parent(parent) {}
    std::optional<std::string> ask(std::string_view caption, std::string_view prompt,
                                   std::string_view initial) override;

private:
    QWidget* m_parent;
};

// A short date pattern in the classic letters ("dd/mm/yy", as RegionalSettings
// gives it) as a Qt date format ("dd/MM/yy"), for date edits that show
// dates as the rest of the program does.
QString qtDatePattern(std::string_view classicPattern);

// A classic filter ("Response Files (*.res)|*.RES") as a Qt name filter
// ("Response Files (*.res *.RES)"): masks match in either case.
QString qtNameFilter(std::string_view classicFilter);

// The hint line and gauge of a window's status bar. While a long run pumps
// events, `busyWidget` (the window's commands) is disabled, so the operator
// cannot start a second run inside the first.
class QtProgress final : public Progress {
public:
    QtProgress(QLabel& hintLabel, QProgressBar& gauge, QWidget* busyWidget = nullptr);

    void hint(std::string_view text) override;
    void gaugeShow(int maximum) override;
    void gaugeSet(int position) override;
    void gaugeStep(int by = 1) override;
    void gaugeHide() override;
    void pump() override;
    bool cancelled() const override { return false; }

private:
    QLabel& m_hint;
    QProgressBar& m_gauge;
    QWidget* m_busyWidget;
};

} // namespace km
