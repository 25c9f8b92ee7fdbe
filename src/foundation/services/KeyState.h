// Which modifier keys are held down at a moment (start-up repair mode, dialogs).
#pragma once

namespace km {

class KeyState {
public:
    virtual ~KeyState() = default;
    virtual bool ctrlDown() const = 0;
    virtual bool shiftDown() const = 0;
};

// For code without a keyboard (command-line tools, core tests): nothing held.
class NoKeysDown final : public KeyState {
public:
    bool ctrlDown() const override { return false; }
    bool shiftDown() const override { return false; }
};

} // namespace km
