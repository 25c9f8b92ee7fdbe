// The rules of the character grid's cell editor: which typed key a cell
// takes and which keys leave the cell for a neighbour.
#pragma once

#include <functional>

namespace km {

// The form's say on a typed key: Accept comes in true; false refuses the key.
using TAcceptKeyEvent = std::function<void(char key, bool& accept)>;

// Whether the cell editor takes a typed character: the form's OnAcceptKey
// first, then, for a printable character, room in the cell: with
// `charsPerCell` above 0 the text after the key replaces the selection may
// hold at most that many characters. Control characters (backspace) only
// need the form's consent.
bool CharGridAcceptsKey(const TAcceptKeyEvent& onAcceptKey, char key, int textLength, int selectionLength,
                        int charsPerCell);

enum class GridKey { Left, Right, Up, Down, PageUp, PageDown, Tab, BackTab, Other };
enum class CellMove { None, Left, Right, Up, Down, PageUp, PageDown, Next, Previous };

// Where a key pressed in the cell editor takes the grid, as a string grid's
// editor does: up, down, the page keys and Tab always leave the cell; Left
// leaves it only with the caret at the start and nothing selected, Right
// only with the caret at the end and nothing selected. Other keys stay.
CellMove CharGridEditorMove(GridKey key, int caret, int textLength, int selectionLength);

} // namespace km
