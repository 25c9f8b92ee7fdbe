// What every window's command handlers share: errors shown instead of
// crossing Qt's event loop, and commands whose windows are not in the
// program yet marked as such.
#pragma once

#include <functional>

class QAction;
class QWidget;

namespace km {

class MessageService;

// Runs a command; a km::Error is shown as it is, any other exception with a
// general text. Nothing escapes into Qt.
void runGuarded(MessageService& messages, const std::function<void()>& command);

// Disables the command for good, with the hint "Not available yet".
void markNotAvailable(QAction& action);
// The same for a button or other control whose target is not there.
void markNotAvailable(QWidget& control);
// Enables or disables a command unless it is marked not available.
void setCommandEnabled(QAction& action, bool enabled);

} // namespace km
