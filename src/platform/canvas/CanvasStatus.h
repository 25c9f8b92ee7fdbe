// The canvas's small channel to whoever runs a report: page status, problems
// worth telling the operator, and the request to stop. The report layer
// adapts its progress service to it; the canvas sits below that layer.
#pragma once

#include <string_view>

namespace km::canvas {

class CanvasStatus {
public:
    virtual ~CanvasStatus() = default;
    // A status line such as "Preparing Page 3".
    virtual void status(std::string_view text) = 0;
    // Something was left out of the output (a picture that cannot be read).
    virtual void warning(std::string_view text) = 0;
    // True once the operator asked to stop; polled at every new page.
    virtual bool abortRequested() const = 0;
};

class NullCanvasStatus final : public CanvasStatus {
public:
    void status(std::string_view) override {}
    void warning(std::string_view) override {}
    bool abortRequested() const override { return false; }
};

} // namespace km::canvas
