// Enabling control trees and clearing grids.
#include "model/forms/KMGlobControls.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace km;

// Disabling reaches through a plain frame to the controls in it but leaves the frame and labels
// enabled, while a group box is disabled itself.
TEST(KMGlobControls, EnableControlTreeEntersPanelsAndLeavesLabels)
{
    QWidget page;
    auto* label = new QLabel("Folder", &page);
    auto* edit = new QLineEdit(&page);
    auto* panel = new QFrame(&page);
    auto* inner = new QCheckBox("Option", panel);
    auto* group = new QGroupBox("Group", &page);
    EnableControlTree(page, false);
    EXPECT_TRUE(label->isEnabled());
    EXPECT_FALSE(edit->isEnabled());
    // The frame must stay enabled for the next check to mean anything, as Qt reports a child of a
    // disabled parent as disabled too.
    EXPECT_TRUE(panel->isEnabled());
    EXPECT_FALSE(inner->isEnabled());
    EXPECT_FALSE(group->isEnabled());
    EnableControlTree(page, true);
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_TRUE(inner->isEnabled());
}

TEST(KMGlobControls, ClearGridCellsFromARowAndColumnOn)
{
    QTableWidget grid(3, 3);
    // Each cell holds r * 3 + c, so (0, 2) is 2 and (1, 0) is 3. Both lie outside the range
    // cleared from (1, 1) and must survive.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            grid.setItem(r, c, new QTableWidgetItem(QString::number(r * 3 + c)));
    ClearGridCells(grid, 1, 1);
    EXPECT_EQ(grid.item(0, 2)->text(), "2");
    EXPECT_EQ(grid.item(1, 0)->text(), "3");
    EXPECT_EQ(grid.item(1, 1)->text(), "");
    EXPECT_EQ(grid.item(2, 2)->text(), "");
    ClearGrid(grid);
    EXPECT_EQ(grid.item(0, 0)->text(), "");
}
