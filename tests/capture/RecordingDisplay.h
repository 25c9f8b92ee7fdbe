// A capture display that keeps every text shown in each panel.
#pragma once

#include "capture/CaptureDisplay.h"

#include <string>
#include <vector>

namespace km::test {

// Implements CaptureDisplay by storing what it is given. Action, scanner and sheet texts are
// appended, so a test can check their order and repeats; of each count only the latest text is
// kept. The strings are copies and outlive the caller's views.
class RecordingDisplay final : public CaptureDisplay {
public:
    void setActionText(std::string_view text) override { actions.emplace_back(text); }
    void setScannerStatus(std::string_view text) override { statuses.emplace_back(text); }
    void setSheetStatus(std::string_view text) override { sheetStatuses.emplace_back(text); }
    void setAcceptedCount(std::string_view text) override { accepted = text; }
    void setRejectedCount(std::string_view text) override { rejected = text; }

    std::vector<std::string> actions;
    std::vector<std::string> statuses;
    std::vector<std::string> sheetStatuses;
    std::string accepted;
    std::string rejected;
};

} // namespace km::test
