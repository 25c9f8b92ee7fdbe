// The library's result codes and their texts.
#pragma once

#include <cstdint>
#include <string>

namespace km::qm {

enum ResultCode : std::int32_t {
    qmNoError = 0,
    qmCancelled = 1,
    qmInternalError = 3,
    qmInvalidKey = 5,
    qmUnhandledException = 6,
    qmResourceLoadFailed = 8,
    qmResourceError = 10,
    qmInvalidArgument = 11,
    qmUpdateAvailable = 32,
    qmUpdateNotAvailable = 33,
    qmUpdateError = 34,
    qmUpdateTooManyErrors = 35,
};

// "No error", "Cancelled", ...; "Unknown error" for a code outside the table.
std::string ErrorCodeToText(std::int32_t code);
// "Error <code>: <text>".
std::string ErrorDescription(std::int32_t code);

} // namespace km::qm
