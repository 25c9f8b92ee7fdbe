// "Exam Versions" offscreen: the grid and tabs by object name, editing a
// cell, the problem list on leaving a paper, Add, Delete with its question,
// Validate and the check on OK.
#include "model/forms/ExamVersions.h"

#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "foundation/forms/TvdButtons.h"
#include "model/exam/ExamTree.h"
#include "model/scoring/ScoringList.h"
#include "support/ScriptedMessages.h"
#include "support/qt/ReadableText.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

using ::testing::HasSubstr;

// Sets up two papers of four and three questions on a sheet with versions switched on. Problem
// lines go to a vector instead of a window, and the form, declared last, is destroyed before the
// data it edits.
struct Window {
    Window()
    {
        sheet = test::sheetWithPapers({test::paperSpec(1, 5, 4), test::paperSpec(1, 5, 3)});
        sheet.Versions = true;
        // Paper 2 starts at response 5, right after the four of paper 1, and the list below has
        // the same seven questions in all.
        root = test::ExamTreeBuilder("Master", 1, 7).paper("Paper 1", 1, 1, 4).paper("Paper 2", 2, 5, 3).build();
        PrepareExamTree(*root, &sheet, root->ResponseCount);
        list = test::ScoringListBuilder(sheet.Info).singles(7).build();
        form = std::make_unique<TExamVersions>(*root, sheet, list, messages);
        form->showProblems = [this](const std::vector<std::string>& lines) { problems = lines; };
        form->show();
    }
    QTableWidget& grid() { return *form->findChild<QTableWidget*>("sgVersions"); }
    QPushButton& button(const char* name) { return *form->findChild<QPushButton*>(name); }
    // Row and column count from 0 here. The cell is made current first, as it would be for a user,
    // and its item must already exist.
    void type(int row, int column, const char* text)
    {
        grid().setCurrentCell(row, column);
        grid().item(row, column)->setText(text);
    }

    TSheetDef sheet;
    std::unique_ptr<TExamInfo> root;
    ScoringList list;
    test::ScriptedMessages messages;
    std::vector<std::string> problems;
    std::unique_ptr<TExamVersions> form;
};

TEST(ExamVersionsWindow, EditsPaperByPaperAndStoresOnOk)
{
    Window w;
    auto& grid = w.grid();
    auto& tabs = *w.form->findChild<QTabBar*>("tcPapers");
    auto& count = *w.form->findChild<QLineEdit*>("edExamVersions");
    ASSERT_EQ(tabs.count(), 2);
    EXPECT_EQ(tabs.tabText(1), "Paper 2");
    EXPECT_EQ(grid.rowCount(), 4);
    // Column 6 is Version 2. It is in the grid from the start and stays hidden until Add brings
    // the version into use, so the tests look at whether it is hidden, not at the column count.
    EXPECT_TRUE(grid.isColumnHidden(6));
    EXPECT_EQ(count.text(), "1");

    w.button("btnAdd").click();
    EXPECT_FALSE(grid.isColumnHidden(6));
    EXPECT_EQ(grid.horizontalHeaderItem(6)->text(), "Version 2");
    EXPECT_EQ(count.text(), "2");
    // Types 4, 3, 2, 1: each question of the paper once, in reverse order.
    for (int r = 0; r < 4; ++r)
        w.type(r, 6, std::to_string(4 - r).c_str());
    // Row 3 held 1; a second 4 now duplicates row 0 and leaves question 1 unused.
    w.type(3, 6, "4");
    EXPECT_EQ(grid.item(3, 6)->background().color(), QColor(255, 0, 0)) << "the second 4 is painted red";

    // The move is asked for and undone: the tab returns to paper 1 and the problem list is filled.
    // Row 3 is reported as question 4.
    tabs.setCurrentIndex(1);
    EXPECT_EQ(tabs.currentIndex(), 0) << "a paper with problems cannot be left";
    ASSERT_EQ(w.problems.size(), 1u);
    EXPECT_EQ(w.problems[0], "Unknown or duplicate question number (4) for question 4 in Paper 1 Version 2");

    w.type(3, 6, "1");
    EXPECT_EQ(grid.item(3, 6)->background().color(), QColor(255, 255, 255));
    tabs.setCurrentIndex(1);
    EXPECT_EQ(tabs.currentIndex(), 1);
    // Index 0 is Version 2, since the first version is not kept in this array. Leaving the paper
    // has stored it.
    EXPECT_EQ(w.list.question(1).VersionQuestion[0], 4);
    ASSERT_EQ(grid.rowCount(), 3);
    // Question numbers run through the whole exam, so paper 2 takes 7, 6, 5 and not 3, 2, 1.
    for (int r = 0; r < 3; ++r)
        w.type(r, 6, std::to_string(7 - r).c_str());

    w.messages.expect(MessageType::Information, "Exam versions are configured correctly.");
    w.button("btnValidate").click();

    w.form->findChild<TfraButtons*>()->btnOK->click();
    EXPECT_EQ(w.form->result(), mrOk);
    // Paper 2 was never left by its tab, so OK itself must have stored the page being shown.
    EXPECT_EQ(w.list.question(5).VersionQuestion[0], 7);
}

TEST(ExamVersionsWindow, DeleteAsksFirstAndOkRefusesAnUnfinishedVersion)
{
    Window w;
    auto& grid = w.grid();
    w.button("btnAdd").click();
    // Delete works on the version of the current column, so a cell of Version 2 is chosen first.
    grid.setCurrentCell(0, 6);
    EXPECT_TRUE(w.button("btnDelete").isEnabled());
    w.messages.expect(MessageType::Confirmation, "Are you sure to delete Version 2?", mrNo);
    w.button("btnDelete").click();
    EXPECT_FALSE(grid.isColumnHidden(6));

    // Nothing was typed into Version 2, so OK is refused and the first problem is about question
    // 1.
    w.form->findChild<TfraButtons*>()->btnOK->click();
    EXPECT_TRUE(w.form->isVisible()) << "empty version cells keep the window open";
    EXPECT_THAT(w.problems.front(), HasSubstr("Empty question number for question 1 in Paper 1 Version 2"));

    w.messages.expect(MessageType::Confirmation, "Are you sure to delete Version 2?", mrYes);
    w.button("btnDelete").click();
    EXPECT_TRUE(grid.isColumnHidden(6));
    // With the unfinished version gone there is nothing left to complain about, and OK closes the
    // window.
    w.form->findChild<TfraButtons*>()->btnOK->click();
    EXPECT_FALSE(w.form->isVisible());
}

TEST(ExamVersionsWindow, EveryTextIsReadableAtTheDefaultAndALargerFont)
{
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        test::ScaledApplicationFont font(scale);
        // Built after the font is set, so the grid, tabs and buttons are laid out with it.
        Window w;
        EXPECT_THAT(test::unreadableTextsWhenShown(*w.form), ::testing::IsEmpty());
    }
}

} // namespace
} // namespace km
