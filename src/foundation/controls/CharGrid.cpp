// The character grid's cell editor rules.
#include "foundation/controls/CharGrid.h"

namespace km {

// Decides whether a cell editor takes a typed key and which keys leave the cell. The callback can
// veto a key, but its approval does not lift the length limit.
bool CharGridAcceptsKey(const TAcceptKeyEvent& onAcceptKey, char key, int textLength, int selectionLength,
                        int charsPerCell)
{
    bool accept = true;
    if (onAcceptKey)
        onAcceptKey(key, accept);
    if (!accept)
        return false;
    if (static_cast<unsigned char>(key) < 0x20 || charsPerCell <= 0)
        return true;
    // The typed character replaces the selection: with 3 characters and a limit of 3, one selected
    // gives 3 and passes, none selected gives 4 and is refused.
    return textLength - selectionLength + 1 <= charsPerCell;
}

CellMove CharGridEditorMove(GridKey key, int caret, int textLength, int selectionLength)
{
    switch (key) {
    case GridKey::Up:
        return CellMove::Up;
    case GridKey::Down:
        return CellMove::Down;
    case GridKey::PageUp:
        return CellMove::PageUp;
    case GridKey::PageDown:
        return CellMove::PageDown;
    case GridKey::Tab:
        return CellMove::Next;
    case GridKey::BackTab:
        return CellMove::Previous;
    case GridKey::Left:
        // Left leaves the cell only from the very start with nothing selected; otherwise None is
        // returned.
        return caret == 0 && selectionLength == 0 ? CellMove::Left : CellMove::None;
    case GridKey::Right:
        return caret == textLength && selectionLength == 0 ? CellMove::Right : CellMove::None;
    case GridKey::Other:
        break;
    }
    return CellMove::None;
}

} // namespace km
