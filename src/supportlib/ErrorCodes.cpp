// The result codes' texts.
#include "supportlib/ErrorCodes.h"

namespace km::qm {

// Turns result codes into fixed English texts, which ErrorDescription puts behind the code's
// number.
std::string ErrorCodeToText(std::int32_t code)
{
    switch (code) {
    case qmNoError: return "No error";
    case qmCancelled: return "Cancelled";
    case qmInternalError: return "Internal error";
    case qmInvalidKey: return "Invalid key";
    case qmUnhandledException: return "Unhandled exception";
    case qmResourceLoadFailed: return "Failed to load resources";
    case qmResourceError: return "Resource error";
    case qmInvalidArgument: return "Invalid argument";
    case qmUpdateAvailable: return "Update available";
    case qmUpdateNotAvailable: return "Update not available";
    case qmUpdateError: return "Update error";
    case qmUpdateTooManyErrors: return "Too many consequent errors while checking for updates";
    // Also covers the gaps between the listed values, such as 2 or 4.
    default: return "Unknown error";
    }
}

std::string ErrorDescription(std::int32_t code)
{
    // Code 5 gives "Error 5: Invalid key"; an unlisted code keeps its number, so it can still be
    // told apart.
    return "Error " + std::to_string(code) + ": " + ErrorCodeToText(code);
}

} // namespace km::qm
