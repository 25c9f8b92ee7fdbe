// A temporary root with the process-wide path macros computed afresh over it.
#pragma once

#include "foundation/files/TvPathFunctions.h"
#include "support/TempRoot.h"

namespace km::test {

// The macro table is built once per process; a test that moves
// KESTRAMARK_ROOT has it rebuilt on the way in and on the way out.
struct MacroRoot : TempRoot {
    MacroRoot() { ResetGlobalPathMacros(); }
    ~MacroRoot() { ResetGlobalPathMacros(); }
};

} // namespace km::test
