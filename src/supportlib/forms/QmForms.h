// The library's base windows and the small bridges between its 8-bit texts,
// its services and Qt.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>
#include <string_view>

namespace km {
class MessageService;
class Shell;
} // namespace km

namespace km::qm {

// Stored 8-bit text to Qt and back.
QString toQ(std::string_view text);
std::string fromQ(const QString& text);

// The host's QApplication; raises when the host has none (a window cannot be made).
void requireApplication();

// The window of a handle the host passed (winId()); null for 0 or unknown.
QWidget* windowOfHandle(std::intptr_t handle);

// The window that stands as the library's main window while an export runs:
// the owner of its dialogs and boxes. Restored by the guard's destructor.
QWidget* applicationWindow();
class ApplicationWindowGuard {
public:
    explicit ApplicationWindowGuard(std::intptr_t owner);
    ~ApplicationWindowGuard();
    ApplicationWindowGuard(const ApplicationWindowGuard&) = delete;
    ApplicationWindowGuard& operator=(const ApplicationWindowGuard&) = delete;

private:
    QWidget* m_previous;
};
void setApplicationWindow(QWidget* window);

// The library's own services (a host's service objects are not ours to use);
// tests put scripted ones in place, nullptr restores the real ones.
MessageService& libraryMessages();
void setLibraryMessages(MessageService* messages);
Shell& libraryShell();
void setLibraryShell(Shell* shell);

// Opens a web address through the shell: only a well-formed http or https
// address, passed as it stands (no environment expansion).
bool ShellOpen(std::string_view target);

// Comes to the front without staying on top.
void BringWindowToFront(QWidget& window);

// A window that comes to the front whenever it is activated.
class TqmOnTopForm : public QDialog {
    Q_OBJECT
public:
    explicit TqmOnTopForm(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

protected:
    bool event(QEvent* event) override;
};

// A dialog: dialog border, centred on the screen, normal state.
class TqmDialog : public TqmOnTopForm {
    Q_OBJECT
public:
    explicit TqmDialog(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace km::qm
