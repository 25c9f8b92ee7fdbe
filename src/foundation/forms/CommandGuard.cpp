/*
 * Runs a window's command and turns a caught exception into an error box with a single OK button.
 */
#include "foundation/forms/CommandGuard.h"

#include "foundation/services/MessageService.h"
#include "platform/Error.h"

#include <exception>
#include <string>

namespace km {
void runGuarded(MessageService& messages, const std::function<void()>& command)
{
    try {
        command();
    } catch (const Error& e) {
        // Caught first, so the text keeps free of the prefix added below.
        messages.show(MessageType::Error, e.what(), {MessageButton::OK}, kNoHelpContext);
    } catch (const std::exception& e) {
        messages.show(MessageType::Error, std::string("Unexpected error: ") + e.what(), {MessageButton::OK},
                      kNoHelpContext);
    }
}

} // namespace km
