// A KeyState whose keys the test holds down.
#pragma once

#include "foundation/services/KeyState.h"

namespace km::test {

class HeldKeys final : public KeyState {
public:
    bool ctrlDown() const override { return ctrl; }
    bool shiftDown() const override { return shift; }

    bool ctrl = false;
    bool shift = false;
};

} // namespace km::test
