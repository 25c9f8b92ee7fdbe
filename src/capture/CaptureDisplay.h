// The five status controls of the capture dialog as the drivers see them.
#pragma once

#include <string_view>

namespace km {

class CaptureDisplay {
public:
    virtual ~CaptureDisplay() = default;
    virtual void setActionText(std::string_view text) = 0;
    virtual void setScannerStatus(std::string_view text) = 0;
    virtual void setSheetStatus(std::string_view text) = 0;
    virtual void setAcceptedCount(std::string_view text) = 0;
    virtual void setRejectedCount(std::string_view text) = 0;
};

} // namespace km
