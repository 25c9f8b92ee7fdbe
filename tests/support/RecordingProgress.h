// A Progress that records hints and gauge moves and can cancel after N pumps.
#pragma once

#include "foundation/services/Progress.h"

#include <string>
#include <vector>

namespace km::test {

class RecordingProgress final : public Progress {
public:
    void hint(std::string_view text) override { hints.emplace_back(text); }
    void gaugeShow(int maximum) override
    {
        gaugeVisible = true;
        gaugeMaximum = maximum;
        gaugePosition = 0;
    }
    void gaugeSet(int position) override { gaugePosition = position; }
    void gaugeStep(int by) override { gaugePosition += by; }
    void gaugeHide() override { gaugeVisible = false; }
    void pump() override;
    bool cancelled() const override { return cancelRequested; }

    // Request a cancel once pump() has been called this many times (0: never).
    void cancelAfterPumps(int pumpCount) { m_cancelAt = pumpCount; }

    std::vector<std::string> hints;
    bool gaugeVisible = false;
    int gaugeMaximum = 0;
    int gaugePosition = 0;
    int pumps = 0;
    bool cancelRequested = false;

private:
    int m_cancelAt = 0;
};

} // namespace km::test
