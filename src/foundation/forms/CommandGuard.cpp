#include "foundation/forms/CommandGuard.h"

#include "foundation/services/MessageService.h"
#include "platform/Error.h"

#include <QAction>
#include <QString>
#include <QWidget>

#include <exception>
#include <string>

namespace km {
namespace {

const char* const kNotAvailableProperty = "kmNotAvailable";

} // namespace

void runGuarded(MessageService& messages, const std::function<void()>& command)
{
    try {
        command();
    } catch (const Error& e) {
        messages.show(MessageType::Error, e.what(), {MessageButton::OK}, kNoHelpContext);
    } catch (const std::exception& e) {
        messages.show(MessageType::Error, std::string("Unexpected error: ") + e.what(), {MessageButton::OK},
                      kNoHelpContext);
    }
}

void markNotAvailable(QAction& action)
{
    const auto hint = QStringLiteral("Not available yet");
    action.setProperty(kNotAvailableProperty, true);
    action.setEnabled(false);
    action.setStatusTip(hint);
    action.setToolTip(hint);
}

void markNotAvailable(QWidget& control)
{
    const auto hint = QStringLiteral("Not available yet");
    control.setProperty(kNotAvailableProperty, true);
    control.setEnabled(false);
    control.setStatusTip(hint);
    control.setToolTip(hint);
}

void setCommandEnabled(QAction& action, bool enabled)
{
    action.setEnabled(enabled && !action.property(kNotAvailableProperty).toBool());
}

} // namespace km
