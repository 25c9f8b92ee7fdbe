// The progress channel of long runs: the hint line, the gauge, pumping, cancel.
#pragma once

#include <string_view>

namespace km {

class Progress {
public:
    virtual ~Progress() = default;
    // The hint text, repainted at once.
    virtual void hint(std::string_view text) = 0;
    virtual void gaugeShow(int maximum) = 0;
    virtual void gaugeSet(int position) = 0;
    virtual void gaugeStep(int by = 1) = 0;
    virtual void gaugeHide() = 0;
    // Processes pending window events so the program stays responsive.
    virtual void pump() = 0;
    // True once the operator asked to stop the run.
    virtual bool cancelled() const = 0;
};

// For callers that have nowhere to show progress.
class NullProgress final : public Progress {
public:
    void hint(std::string_view) override {}
    void gaugeShow(int) override {}
    void gaugeSet(int) override {}
    void gaugeStep(int) override {}
    void gaugeHide() override {}
    void pump() override {}
    bool cancelled() const override { return false; }
};

} // namespace km
