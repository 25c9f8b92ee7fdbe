// Whether a table's memo file already lies as a pack would write it.
#pragma once

#include "platform/dbase/TableState.h"

namespace km::dbase {

// Whether a pack that keeps every row of `table` would write its memo file
// and its rows' memo fields byte for byte as they are: the memos in row
// order, back to back from block 1 in 512-byte blocks, each framed and padded
// with zeros as a pack frames it, the header block as a pack makes it. The
// file is read front to back through one window, and memo bytes are not
// looked at (the pack would copy each from where it lies). Anything else,
// a damaged memo included, answers false: the pack that follows rewrites
// the pair or reports the damage. A memo field that cannot be read throws as
// the pack would.
bool memosLieAsPacked(const Table::State& table);

} // namespace km::dbase
