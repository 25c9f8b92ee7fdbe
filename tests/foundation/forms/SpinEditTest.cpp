// The spin edits and the character grid driven by QTest keys and clicks.
#include "foundation/forms/CharGrid.h"
#include "foundation/forms/FSpin.h"
#include "foundation/forms/RTSpin.h"

#include "foundation/RegionalSettings.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace km {
namespace {

// Exercises the spin edits, their buttons and the character grid through key and mouse events,
// comparing the shown text after each step. The edits share these regional settings, so the
// expected strings can be written with a fixed decimal point. Values pass from text to number and
// back, with clamping when the edit is left. The button tests count signals instead, and the grid
// test follows one cell editor after another.
const FixedRegionalSettings kBritish;

TEST(TRTSpinEdit, TypedValueIsClampedWhenLeaving)
{
    QWidget window;
    auto* edit = new TRTSpinEdit(&window);
    auto* other = new QLineEdit(&window);
    edit->setRegionalSettings(kBritish);
    edit->MinValue = -100;
    edit->MaxValue = 100;
    edit->setDecimalPlaces(1);
    window.show();
    edit->setFocus();
    edit->selectAll();
    // Only 2, 5 and 0 get through. The 250 may stand above MaxValue while typing goes on, as
    // clamping waits until the edit is left.
    QTest::keyClicks(edit, "2x5a0"); // letters refused
    EXPECT_EQ(edit->text(), "250");
    other->setFocus();
    QApplication::processEvents();
    // Sent by hand, so the leaving code runs even if the window never became active. It clamps 250
    // to 100 and formats it with one decimal.
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &leave);
    EXPECT_EQ(edit->text(), "100.0");

    edit->setText("");
    EXPECT_DOUBLE_EQ(edit->Value(), 100.0); // an empty text reads the last one
}

TEST(TRTSpinEdit, ArrowsAndButtonsStepAndReport)
{
    TRTSpinEdit edit;
    edit.setRegionalSettings(kBritish);
    edit.Increment = 2.5;
    edit.setDecimalPlaces(2);
    QSignalSpy clicks(&edit, &TRTSpinEdit::OnButtonClick);
    // The value goes 0, 2.5, 0, -2.5 and back to 0 with the mouse click: four steps and four
    // signals.
    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_EQ(edit.text(), "2.50"); // Min = Max = 0: no clamping
    QTest::keyClick(&edit, Qt::Key_Down);
    QTest::keyClick(&edit, Qt::Key_Down);
    EXPECT_EQ(edit.text(), "-2.50");
    QTest::mouseClick(edit.button()->FUpButton, Qt::LeftButton);
    EXPECT_EQ(edit.text(), "0.00");
    ASSERT_EQ(clicks.size(), 4);
    // The first signal argument tells the direction: false for a step up, true for a step down.
    EXPECT_FALSE(clicks[0][0].toBool());
    EXPECT_TRUE(clicks[1][0].toBool());

    edit.setReadOnly(true);
    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_EQ(edit.text(), "0.00");
    EXPECT_EQ(clicks.size(), 5); // the event still fires

    edit.setReadOnly(false);
    edit.setText("7.456");
    QTest::keyClick(&edit, Qt::Key_Return); // reformats
    EXPECT_EQ(edit.text(), "7.46");
    // The two hooks belong together: one adds the unit after formatting, the other removes it
    // before the text is read as a number. A text without a space passes through whole, since find
    // then returns npos.
    edit.OnSetValue = [](TRTSpinEdit*, std::string& text) { text += " mm"; };
    edit.OnGetValue = [](TRTSpinEdit*, std::string& text) { text = text.substr(0, text.find(' ')); };
    edit.setValue(1);
    EXPECT_EQ(edit.text(), "1.00 mm");
    EXPECT_DOUBLE_EQ(edit.Value(), 1.0);
}

TEST(TRTSpinEdit, EditorDisabledRefusesTypingButSteps)
{
    TRTSpinEdit edit;
    edit.setRegionalSettings(kBritish);
    // Blocks typing and Backspace alike, so the text stays "0", while the arrow key still steps it
    // to "1".
    edit.EditorEnabled = false;
    QTest::keyClicks(&edit, "5");
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "0");
    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_EQ(edit.text(), "1");
}

TEST(TFSpinEdit, ShowsSevenDigitsAndRefusesEnter)
{
    TFSpinEdit edit;
    edit.setRegionalSettings(kBritish);
    edit.Precision = 4;
    // 0.125 and 0.25 are exact in binary, so their sum shows as 0.375 with no rounding noise from
    // float.
    edit.setValue(0.125f);
    EXPECT_EQ(edit.text(), "0.125");
    edit.Increment = 0.25f;
    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_EQ(edit.text(), "0.375");
    EXPECT_EQ(edit.TextNumber(), "0.375");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(edit.text(), "0.375");
    edit.MinValue = 1;
    edit.MaxValue = 5;
    edit.setText("9");
    // Leaving the edit clamps the 9 to MaxValue.
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&edit, &leave);
    EXPECT_EQ(edit.text(), "5");
}

TEST(TTimerSpeedButton, HeldButtonRepeatsAfter400ThenEvery100)
{
    TRTSpinButton spin;
    spin.resize(15, 34);
    spin.show();
    TTimerSpeedButton* up = spin.FUpButton;
    QSignalSpy steps(&spin, &TRTSpinButton::OnUpClick);

    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(steps.size(), 1); // a short click steps once, on release

    QTest::mousePress(up, Qt::LeftButton);
    EXPECT_EQ(steps.size(), 1);
    ASSERT_NE(up->repeatTimer(), nullptr);
    EXPECT_TRUE(up->repeatTimer()->isActive());
    EXPECT_EQ(up->repeatTimer()->interval(), 400);
    // Calls the tick directly instead of waiting for it. The first tick shortens the interval from
    // 400 to 100, and each tick steps once: one earlier click plus two ticks makes 3.
    up->timerExpired();
    EXPECT_EQ(up->repeatTimer()->interval(), 100);
    up->timerExpired();
    EXPECT_EQ(steps.size(), 3);
    QTest::mouseRelease(up, Qt::LeftButton);
    EXPECT_EQ(steps.size(), 4); // and once more on release
    EXPECT_FALSE(up->repeatTimer()->isActive());
    up->timerExpired(); // a late tick after release does nothing
    EXPECT_EQ(steps.size(), 4);
}

TEST(TRTSpinButton, KeysClickTheButtonOfTheirDirection)
{
    TRTSpinButton spin;
    spin.setFocusPolicy(Qt::StrongFocus);
    QSignalSpy up(&spin, &TRTSpinButton::OnUpClick);
    QSignalSpy down(&spin, &TRTSpinButton::OnDownClick);
    // An arrow key both steps and moves the focus to its button, and Space then repeats that
    // direction. That gives two clicks each way.
    QTest::keyClick(&spin, Qt::Key_Down);
    EXPECT_EQ(spin.focusedButton(), spin.FDownButton);
    QTest::keyClick(&spin, Qt::Key_Space); // the focused one
    QTest::keyClick(&spin, Qt::Key_Up);
    QTest::keyClick(&spin, Qt::Key_Space);
    EXPECT_EQ(down.size(), 2);
    EXPECT_EQ(up.size(), 2);
}

// The open cell editor; closed ones are deleted first.
QLineEdit* cellEditor(TCharGrid& grid)
{
    // Without this, findChild could return an editor that is closed but still waiting for its
    // deferred deletion under the same name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return grid.findChild<QLineEdit*>("InplaceEditor");
}

TEST(TCharGrid, CellsTakeAtMostCharsPerCellAndTheFormFilters)
{
    TCharGrid grid;
    grid.setRowCount(3);
    grid.setColumnCount(3);
    grid.setCharsPerCell(1);
    grid.OnAcceptKey = [](char key, bool& accept) { accept = key != 'X'; };
    grid.resize(300, 200);
    grid.show();
    grid.setFocus();
    grid.setCurrentCell(0, 0);
    // The first key opens the editor and lands in it; B is refused because the cell already holds
    // its one character.
    QTest::keyClicks(grid.viewport(), "AB");
    QLineEdit* editor = cellEditor(grid);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "A");
    QTest::keyClick(editor, Qt::Key_Left); // caret at the end: stays in the cell
    EXPECT_EQ(grid.currentColumn(), 0);
    // Left has moved the caret in front of the A, so it must go back to the end before Right can
    // leave the cell.
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClick(editor, Qt::Key_Right); // the caret at the end: next cell
    EXPECT_EQ(grid.item(0, 0)->text(), "A");
    EXPECT_EQ(grid.currentColumn(), 1);

    // A refused key still opens the editor, only with nothing in it.
    QTest::keyClicks(grid.viewport(), "X"); // the form refuses X
    editor = cellEditor(grid);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "");
    QTest::keyClicks(editor, "c");
    EXPECT_EQ(editor->text(), "c");
    // Down stores the text and moves one row down in the same column.
    QTest::keyClick(editor, Qt::Key_Down);
    EXPECT_EQ(grid.item(0, 1)->text(), "c");
    EXPECT_EQ(grid.currentRow(), 1);
}

} // namespace
} // namespace km
