// What every window's command handlers share: errors shown instead of
// crossing Qt's event loop.
#pragma once

#include <functional>

namespace km {

class MessageService;

// Runs a command; a km::Error is shown as it is, any other exception with a
// general text. Nothing escapes into Qt.
void runGuarded(MessageService& messages, const std::function<void()>& command);

} // namespace km
