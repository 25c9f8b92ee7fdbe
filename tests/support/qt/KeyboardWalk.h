// Walks a window by keyboard: where Tab goes, and whether it goes the way
// the window is laid out.
#pragma once

#include <string>
#include <vector>

class QAbstractButton;
class QWidget;

namespace km::test {

// The controls Tab visits, pressed from the current focus until it comes
// round again (at most a few hundred presses). A control that keeps Tab for
// itself (a grid moving between its cells) is left for the next control in
// the focus chain, as Ctrl+Tab would.
std::vector<QWidget*> tabStops(QWidget& window);

// One line per Tab that goes against the layout: a step from one control
// to another that the layout places before it (an earlier row, or an
// earlier column of the same row, of the innermost layout that holds both;
// by position where that parent has no layout), and a Tab that leaves the
// window. The round is read from the control laid out first, so the step
// from the last control back to it is not counted. Show the window and
// give it the focus first.
std::vector<std::string> tabOrderFaults(QWidget& window);

// Shows `window` and makes it the active window; false when it never
// became active.
bool showActive(QWidget& window);

// Presses `key` at the focused control and says whether `button` was
// clicked (a default button's click comes after its short animation; a
// window that closes without it has answered no).
bool keyClicks(int key, QAbstractButton& button);

} // namespace km::test
