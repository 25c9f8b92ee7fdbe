// What the capture steps share in place of process-wide values: the code of
// the last capture error and the services that reach the operator.
#pragma once

#include "foundation/services/MessageService.h"
#include "platform/Error.h"

namespace km {

namespace serial {
class EventPump;
}

// Module error codes of a capture run.
inline constexpr int kCaptureOk = 0;
inline constexpr int kNoResponse = -100;
inline constexpr int kBadRunCount = -101;
inline constexpr int kSheetTooLong = -102;
inline constexpr int kFieldDecodeError = -103;
inline constexpr int kDecodeInvalid = 9001;
inline constexpr int kLengthError = 9002;
inline constexpr int kDocumentCodeError = 9003;
inline constexpr int kSkewError = 9004;
inline constexpr int kBlackWhiteError = 9005;
inline constexpr int kSequenceError = 9006;

struct CaptureContext {
    MessageService& messages;
    // Pumped while long steps run (decode loading); may be null.
    serial::EventPump* pump = nullptr;
    int errorCode = kCaptureOk;
};

// A decode that cannot be used; the message names the file and the line.
class DecodeError : public Error {
public:
    using Error::Error;
};

} // namespace km
