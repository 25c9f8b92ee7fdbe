// Names of message types.
#include "foundation/services/MessageService.h"

namespace km {

// Gives the fixed English name of a message type; a value outside the enumeration falls past the
// switch and gets "Unknown".
std::string_view messageTypeName(MessageType type) noexcept
{
    switch (type) {
    case MessageType::Warning: return "Warning";
    case MessageType::Error: return "Error";
    case MessageType::Information: return "Information";
    case MessageType::Confirmation: return "Confirmation";
    case MessageType::Custom: return "Custom";
    }
    return "Unknown";
}

} // namespace km
