// The capture dialog's panels as the dialog shows them; a hook sees every
// change, as an operator watching the dialog would.
#pragma once

#include "capture/CaptureDisplay.h"

#include <functional>
#include <string>
#include <vector>

namespace km::test {

struct WatchedDisplay final : CaptureDisplay {
    void setActionText(std::string_view text) override
    {
        if (text != action && !text.empty())
            actions.emplace_back(text);
        changed(action, text);
    }
    void setScannerStatus(std::string_view text) override { changed(status, text); }
    void setSheetStatus(std::string_view text) override { changed(sheetStatus, text); }
    void setAcceptedCount(std::string_view text) override { changed(accepted, text); }
    void setRejectedCount(std::string_view text) override { changed(rejected, text); }

    void changed(std::string& panel, std::string_view text)
    {
        panel = text;
        if (onChange)
            onChange();
    }

    std::string action, status, sheetStatus, accepted, rejected;
    std::vector<std::string> actions; // every new action text, in order
    std::function<void()> onChange;
};

} // namespace km::test
