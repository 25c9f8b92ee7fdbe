// Puts saved window placements onto Qt windows and takes them from them.
#pragma once

#include "foundation/controls/FormSettings.h"

#include <string>

class QWidget;

namespace km {

// A top-level Qt window seen as a placed window. Bounds are the outer frame
// (position and size including the window decoration); the state is applied
// after the normal bounds, so a maximised window comes back maximised and
// returns to its stored bounds when restored down.
class FormPlacement final : public PlacedWindow {
public:
    // `name` is the window's classic class name; when empty, the Qt class
    // name without its namespace is used.
    explicit FormPlacement(QWidget& window, std::string name = {});

    std::string placementName() const override;
    WindowBounds bounds() const override;
    std::int32_t windowState() const override;
    void setWindowState(std::int32_t state) override;
    void setBounds(const WindowBounds& bounds) override;
    std::vector<WindowBounds> screens() const override;

private:
    void applyState();
    QWidget& m_window;
    std::string m_name;
    std::int32_t m_pendingState = -1;
};

} // namespace km
