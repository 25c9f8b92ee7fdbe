// The question choice grid and the sub-test list, offscreen and found by
// object name.
#include "model/forms/ChooseQuestions.h"
#include "model/forms/SearchSubTest.h"

#include "fixtures/ExamFixtures.h"
#include "foundation/forms/TvdButtons.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamStyleEditor.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace km {
namespace {

// Reports a missing control by name. It uses EXPECT because ASSERT returns without a value and so
// cannot stand in a function that returns one.
template <typename T>
T* child(QWidget& form, const char* name)
{
    auto* found = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Goes through the viewport, which is where a Qt item view receives its mouse events and whose
// coordinates visualRect uses. The grid must be shown first, so that the cell has a place on
// screen.
void press(QTableView* grid, int row, int column, Qt::KeyboardModifiers modifiers = {})
{
    const auto rect = grid->visualRect(grid->model()->index(row, column));
    QTest::mousePress(grid->viewport(), Qt::LeftButton, modifiers, rect.center());
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, modifiers, rect.center());
}

// Asks the model for the check state, so the answer does not depend on painting.
bool ticked(QTableView* grid, int row, int column)
{
    return grid->model()->index(row, column).data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

// Runs `act` on the first modal dialog of type T once it is up.
template <typename T, typename Act>
void whenShown(Act act)
{
    // On the heap because this function returns before the dialog opens. Call it ahead of the
    // blocking call: the timer then ticks inside the dialog's event loop.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before act runs, so a further tick cannot run it again if act spins an event
            // loop. deleteLater is needed because the timer is still emitting its own signal.
            poll->stop();
            poll->deleteLater();
            act(*dialog);
        }
    });
    poll->start();
}

TEST(ChooseQuestionsForm, PressesTickCellsAndOkHandsTheGridBack)
{
    ExamStyleQuestionChoice choice;
    choice.Title = "Biology";
    // Eight columns from 11 cover questions 11 to 18, so column c is question 11 + c and column 4
    // is question 15.
    choice.Base = 11;
    choice.Columns = 8;
    choice.RowNames = {"Sub A", "Sub B"};
    choice.Cells = {std::vector<bool>(8, false), std::vector<bool>(8, false)};
    choice.Cells[0][4] = true; // question 15 in sub-test A
    whenShown<TfrmChooseQuestions>([](TfrmChooseQuestions& form) {
        EXPECT_EQ(form.windowTitle(), "Choose Questions for the Sub-tests");
        EXPECT_EQ(child<QLabel>(form, "lblExam")->text(), "Biology");
        auto* grid = child<QTableView>(form, "sgdQuestions");
        EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), "11");
        EXPECT_EQ(grid->model()->headerData(1, Qt::Vertical).toString(), "Sub B");
        EXPECT_FALSE(child<QCheckBox>(form, "chkMoreThanOne")->isChecked());
        // With chkMoreThanOne off a question belongs to one sub-test at most, so ticking it in B
        // clears it in A.
        press(grid, 1, 4); // question 15 for sub-test B takes it from A
        EXPECT_FALSE(ticked(grid, 0, 4));
        EXPECT_TRUE(ticked(grid, 1, 4));
        // This plain press is where the Shift press starts from: columns 1 to 3 are ticked
        // together, and with column 4 from before, B ends with columns 1 to 4.
        press(grid, 1, 1);
        press(grid, 1, 3, Qt::ShiftModifier); // 13 and 14 join 12
        child<QPushButton>(form, "btnOK")->click();
    });
    // Blocks until the queued handler presses OK; only then are the dialog's ticks back in choice.
    ASSERT_TRUE(ChooseQuestions(nullptr, choice));
    EXPECT_EQ(choice.Cells[0], std::vector<bool>(8, false));
    EXPECT_EQ(choice.Cells[1], (std::vector<bool>{false, true, true, true, true, false, false, false}));
    EXPECT_FALSE(choice.MoreThanOne);
}

TEST(ChooseQuestionsForm, MoreThanOneKeepsBothAndCancelChangesNothing)
{
    TfrmChooseQuestions form;
    // Question 2 starts ticked in A. With more than one allowed, ticking it in B must leave A
    // alone, the opposite of the test above.
    form.setGrid({"A", "B"}, {"1", "2", "3"}, {{false, true, false}, {false, false, false}});
    form.chkMoreThanOne->setChecked(true);
    form.show();
    auto* grid = form.sgdQuestions;
    press(grid, 1, 1);
    EXPECT_TRUE(ticked(grid, 0, 1));
    EXPECT_TRUE(ticked(grid, 1, 1));
    // A heading press forgets the previous press: Shift then ticks one cell.
    QTest::mousePress(grid->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(grid->horizontalHeader()->sectionViewportPosition(0) + 5, 5));
    press(grid, 1, 2, Qt::ShiftModifier);
    EXPECT_EQ(form.ticks().cells()[1], (std::vector<bool>{false, true, true}));

    ExamStyleQuestionChoice choice;
    choice.Columns = 2;
    choice.RowNames = {"A"};
    choice.Cells = {{true, false}};
    // The press goes to the dialog's own grid. After Cancel the call returns false and the
    // caller's cells are as they were.
    whenShown<TfrmChooseQuestions>([](TfrmChooseQuestions& shown) {
        press(shown.sgdQuestions, 0, 0);
        shown.btnCancel->click();
    });
    EXPECT_FALSE(ChooseQuestions(nullptr, choice));
    EXPECT_EQ(choice.Cells[0], (std::vector<bool>{true, false}));
}

TEST(SearchSubTestForm, ListsTheTreeAndGivesTheChosenPlace)
{
    // Depth first this gives seven rows, 0 for Master to 6 for P2 B. ChosenIndex counts the same
    // way, and the four spaces before P2 B are two levels of indent.
    const auto root = test::ExamTreeBuilder("Master", 1, 40)
                          .paper("Paper 1", 1, 1, 20)
                          .subTest("P1 A", 1, 10)
                          .subTest("P1 B", 11, 10)
                          .paper("Paper 2", 2, 21, 20)
                          .subTest("P2 A", 21, 10)
                          .subTest("P2 B", 31, 10)
                          .build();
    TfrmSearchSubTest form;
    form.SetRootExam(*root);
    whenShown<TfrmSearchSubTest>([](TfrmSearchSubTest& shown) {
        EXPECT_EQ(shown.windowTitle(), "Search for Candidates by Sub-test Taken");
        auto* list = child<QListWidget>(shown, "lbxSubTests");
        ASSERT_EQ(list->count(), 7);
        EXPECT_EQ(list->item(0)->text(), "Master");
        EXPECT_EQ(list->item(6)->text(), "    P2 B");
        list->setCurrentRow(6);
        shown.fraButtons->btnOK->click();
    });
    EXPECT_EQ(form.exec(), mrOk);
    EXPECT_EQ(form.ChosenIndex(), 6);

    // The same form is run again after 6 was chosen. Getting -1 shows that the earlier choice does
    // not carry over to the next showing.
    whenShown<TfrmSearchSubTest>([](TfrmSearchSubTest& shown) { shown.fraButtons->btnOK->click(); });
    EXPECT_EQ(form.exec(), mrOk);
    EXPECT_EQ(form.ChosenIndex(), -1) << "OK without a choice chooses nothing";
}

} // namespace
} // namespace km
