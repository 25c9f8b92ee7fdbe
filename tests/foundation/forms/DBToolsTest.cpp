// Control and grid routines on offscreen widgets.
#include "foundation/forms/DBTools.h"
#include "foundation/forms/Tools.h"
#include "support/qt/ReadableText.h"

#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPalette>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

TEST(DBTools, SetControlsEnabledReachesEveryChild)
{
    QWidget form;
    auto* panel = new QWidget(&form);
    auto* edit = new QLineEdit(panel);
    SetControlsEnabled(&form, false);
    EXPECT_FALSE(form.isEnabled());
    EXPECT_FALSE(panel->isEnabled());
    EXPECT_TRUE(edit->testAttribute(Qt::WA_ForceDisabled)); // set on the child itself, not only inherited
    // Enabling has to undo the mark on every child too. A child disabled on its own would stay
    // disabled under an enabled parent.
    SetControlsEnabledProcess(&form, true);
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_FALSE(edit->testAttribute(Qt::WA_ForceDisabled));
}

TEST(DBTools, DigitFilterPassesDigitsAndBackspaceOnly)
{
    QLineEdit edit;
    installDigitKeyFilter(&edit);
    // Of the six keys only 1, 2 and 3 get through. The minus sign, the letter and the full stop
    // are dropped without stopping the keys after them.
    QTest::keyClicks(&edit, "12-a3.");
    EXPECT_EQ(edit.text(), "123");
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "12");
}

TEST(DBTools, ListsKeepTheirItemsWholeAsItemsAreAdded)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* list = new QListWidget(&window);
    list->setObjectName("lstItems");
    list->addItem("Short");
    // Called while the list holds only a short item, so the long one added later has to make the
    // list wider by itself.
    KeepItemsWhole(list);
    column->addWidget(list);
    window.resize(60, 200);
    list->addItem("Score Distribution Histogram, an item wider than the window was");
    EXPECT_THAT(test::unreadableTextsWhenShown(window), ::testing::IsEmpty());
    list->clear(); // a reset of the model is no growth and must not upset the list
    // Adding after the reset shows that the list still follows new items once its model has been
    // emptied.
    list->addItem("x");
}

TEST(DBTools, SelectedColumnIsPaintedAsACheckBox)
{
    QPalette palette;
    palette.setColor(QPalette::Button, QColor(192, 192, 192));
    palette.setColor(QPalette::WindowText, Qt::black);
    const QRect cell(0, 0, 21, 17);
    // The middle of the cell in whole numbers: 21 / 2 - 1 = 9 across and 17 / 2 = 8 down. The
    // pixels checked below are counted from this point.
    const int cx = 0 + 21 / 2 - 1, cy = 17 / 2;
    for (const bool checked : {false, true}) {
        QImage image(21, 17, QImage::Format_RGB32);
        // Red is used nowhere in the box, so a pixel that was not painted cannot pass for black or
        // white.
        image.fill(Qt::red);
        QPainter painter(&image);
        EXPECT_TRUE(DrawSelectedCheckBox(painter, cell, "Selected", checked, palette));
        // The painter has to be finished before the image's pixels are read.
        painter.end();
        // The middle stroke of the tick, and the white inside of the box.
        EXPECT_EQ(image.pixelColor(cx, cy + 1), checked ? QColor(Qt::black) : QColor(Qt::white));
        EXPECT_EQ(image.pixelColor(cx + 3, cy + 2), QColor(Qt::white));
        EXPECT_EQ(image.pixelColor(cx - 5, cy), QColor(Qt::black)); // the sunken inner edge
    }
    QImage untouched(10, 10, QImage::Format_RGB32);
    untouched.fill(Qt::red);
    QPainter painter(&untouched);
    // Any column not called "Selected" is turned down with false and nothing is painted, so the
    // caller can draw the cell in its usual way.
    EXPECT_FALSE(DrawSelectedCheckBox(painter, QRect(0, 0, 10, 10), "NAME", true, palette));
    painter.end();
    EXPECT_EQ(untouched.pixelColor(5, 5), QColor(Qt::red));
}

TEST(DBTools, MenusBelowTheBarAreMeasuredWider)
{
    QMenuBar bar;
    QMenu* file = bar.addMenu("&File");
    file->addAction("&Open...");
    QMenu* recent = file->addMenu("Recent");
    recent->addAction("a.RES");
    // Both widths are taken before the call, since only the difference is known: the normal width
    // depends on the font and style.
    const int before = file->sizeHint().width();
    const int beforeSub = recent->sizeHint().width();
    SetMenuExtraWidth(&bar, 20);
    EXPECT_EQ(file->sizeHint().width(), before + 20);
    // The submenu grows by 20 and not by 40, so the extra width does not add up with depth.
    EXPECT_EQ(recent->sizeHint().width(), beforeSub + 20);
}

// A cell without an item reads as an empty text, so cleared cells compare the same whether their
// item was emptied or removed.
QStringList rowTexts(const QTableWidget& grid, int row)
{
    QStringList texts;
    for (int c = 0; c < grid.columnCount(); ++c)
        texts << (grid.item(row, c) ? grid.item(row, c)->text() : QString());
    return texts;
}

TEST(GridTools, DeleteColumnShiftsTextDataAndWidth)
{
    QTableWidget grid(2, 3);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            // The text is the row digit followed by the column digit, and the data is the same
            // number, so "12" and 12 mark row 1, column 2 wherever they end up.
            auto* item = new QTableWidgetItem(QString("%1%2").arg(r).arg(c));
            item->setData(Qt::UserRole, r * 10 + c);
            grid.setItem(r, c, item);
        }
    grid.setColumnWidth(2, 77);
    // Column 2 moves into the place of column 1 with its text, its data and its width of 77, and
    // the grid loses its last column.
    DeleteGridColumn(grid, 1);
    ASSERT_EQ(grid.columnCount(), 2);
    EXPECT_EQ(rowTexts(grid, 1), (QStringList{"10", "12"}));
    EXPECT_EQ(grid.item(1, 1)->data(Qt::UserRole).toInt(), 12);
    EXPECT_EQ(grid.columnWidth(1), 77);

    DeleteGridColumn(grid, 1); // the last column: cleared and dropped
    EXPECT_EQ(grid.columnCount(), 1);
    DeleteGridColumn(grid, 0); // the only column: cleared, kept
    EXPECT_EQ(grid.columnCount(), 1);
    EXPECT_EQ(rowTexts(grid, 0), QStringList{""});

    QTableWidget answers(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            answers.setItem(r, c, new QTableWidgetItem("x"));
    // Clearing starts at row 1 and column 1 and runs to the end of the grid, so the first row and
    // the first column keep their texts.
    ClearStringGrid(answers, 1, 1);
    EXPECT_EQ(rowTexts(answers, 0), (QStringList{"x", "x", "x"}));
    EXPECT_EQ(rowTexts(answers, 2), (QStringList{"x", "", ""}));
}

} // namespace
} // namespace km
