// The two grade scheme windows offscreen: the library's browse and edit
// modes with the scheme chosen by OK, and the response file's schemes kept
// in the exam tree (new, select, revert, delete).
#include "model/forms/EditResGrades.h"
#include "model/forms/GradeSchemes.h"

#include "fixtures/ExamFixtures.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamStyleTables.h"
#include "model/forms/GradeSchemeEditor.h"
#include "platform/dbase/Table.h"
#include "support/FakeClock.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"
#include "support/qt/ReadableText.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

// Common ground for the window tests: a temporary folder holding the upgraded exam tables,
// scripted answers for message boxes and a fixed clock. Tests declare it before the window they
// open, so it is destroyed after that window, which was given its messages and clock.
struct Folder {
    test::TempRoot root;
    test::ScriptedMessages messages;
    test::FakeClock clock;
    Folder()
    {
        clock.set({2026, 12, 17, 9, 30});
        // Has to run before addScheme, which opens the grade scheme table in this folder and does
        // not create it.
        UpgradeExamTables(root.path());
    }
    // Puts one scheme straight into the library table, past the editor and its checks. The memo
    // holds one level per line, ended by CR LF, with a tab between grade and value:
    // "A\t70\r\nB\t60\r\n" gives A from 70 and B from 60.
    void addScheme(std::int32_t id, const std::string& name, const std::string& memo)
    {
        dbase::Table t = dbase::Table::open(root / kGradeSchemesTable);
        t.append();
        t.setNumber("GSID", id);
        t.setText("GSNAME", name);
        t.setNumber("GSSELECTOR", 1);
        t.setNumber("GSTYPE", 1);
        t.setMemo("GSVALUES", memo);
        t.post();
        t.close();
    }
};

// Overwrites the grid from row 0 down, grade in column 0 and value in column 1. Rows beyond the
// given ones keep their text, and the cells must already have items, since item() gives null for a
// cell that has none.
void typeRows(GradeSchemeEditor& editor, std::initializer_list<std::pair<const char*, const char*>> rows)
{
    int r = 0;
    for (const auto& [grade, value] : rows) {
        editor.sgScheme->item(r, 0)->setText(grade);
        editor.sgScheme->item(r, 1)->setText(value);
        ++r;
    }
}

// Searches the whole widget tree by object name. The name must belong to a QPushButton, because
// the result is dereferenced at once.
QPushButton& button(QWidget& form, const char* name)
{
    return *form.findChild<QPushButton*>(name);
}

TEST(GradeSchemesWindow, MakesASchemeAndHandsTheChosenOneBack)
{
    Folder f;
    f.addScheme(44, "Letters", "A\t70\r\n55\r\n");
    TfrmGradeSchemes form(f.root.path(), f.messages, f.clock);
    form.show();
    auto& list = *form.findChild<QTableWidget*>("dgSchemes");
    auto& editor = *form.findChild<GradeSchemeEditor*>("pnlEditor");
    ASSERT_EQ(list.rowCount(), 1);
    EXPECT_EQ(editor.sgScheme->item(1, 0)->text(), "") << "a line without a tab is a value alone";
    EXPECT_EQ(editor.sgScheme->item(1, 1)->text(), "55");
    // Browsing shows the scheme in the same editor that is later typed into, so it stays disabled
    // until New starts an edit.
    EXPECT_FALSE(editor.isEnabled());

    button(form, "btnNew").click();
    EXPECT_TRUE(form.editing());
    // OK is off during an edit, so a half-typed scheme cannot be handed back.
    EXPECT_FALSE(button(form, "btnOK").isEnabled());
    editor.edSchemeName->setText("Bands");
    // The library wants strictly falling values: 80 followed by 80 is refused, and the message
    // names the second level of the pair. The exam file's window, tested below, accepts equal
    // values.
    typeRows(editor, {{"High", "80"}, {"Low", "80"}});
    // Messages are queued before the click because the box is answered while click() is still
    // running.
    f.messages.expect(MessageType::Error, "The scheme value for level \"Low\" is not in order");
    button(form, "btnSave").click();
    EXPECT_TRUE(form.editing()) << "a refused save keeps the edit open";
    editor.sgScheme->item(1, 1)->setText("40");
    button(form, "btnSave").click();
    EXPECT_FALSE(form.editing());
    ASSERT_EQ(list.rowCount(), 2);
    // The saved scheme becomes the current row, which is what OK returns below. "Bands" lands
    // after "Letters", so the rows are not in name order.
    EXPECT_EQ(list.currentRow(), 1);

    // Qt calls reject() for Escape as well, so this also covers leaving by the keyboard.
    form.reject();
    EXPECT_TRUE(form.isVisible()) << "only OK or Cancel close the window";
    button(form, "btnOK").click();
    EXPECT_EQ(form.result(), mrOk);
    EXPECT_EQ(form.ChosenScheme.SchemeName, "Bands");
    // Saving must have given the new scheme an id of its own, as 0 stands for no scheme in the
    // exam tree.
    EXPECT_NE(form.ChosenScheme.SchemeId, 0);
    EXPECT_EQ(form.ChosenScheme.Grades[1], "Low");
    EXPECT_EQ(form.ChosenScheme.Values[1], "40");
}

// The exam file's window over a master with two papers. Deriving from Folder gets the tables built
// before the window opens on them. Members are destroyed in reverse order, so the form goes before
// the tree it refers to.
struct ResGrades : Folder {
    std::unique_ptr<TExamInfo> tree =
        test::ExamTreeBuilder("Master", 1, 40).paper("Paper 1", 1, 1, 20).paper("Paper 2", 2, 21, 20).build();
    std::unique_ptr<TfrmEditResGrades> form;
    std::optional<TGradeScheme> offered;
    ResGrades()
    {
        form = std::make_unique<TfrmEditResGrades>(*tree, root.path(), messages, clock);
        // Replaces the modal library window, so a click on btnSelect returns at once with whatever
        // the test has put in offered.
        form->chooseScheme = [this](QWidget*) { return offered; };
        form->show();
    }
    GradeSchemeEditor& editor() { return *form->findChild<GradeSchemeEditor*>("pnlEditor"); }
    // The outline's single top item is the master, so child 0 is Paper 1 and child 1 is Paper 2,
    // in the order of tree->Children.
    void select(int child)
    {
        auto& outline = *form->findChild<QTreeWidget*>("oExams");
        outline.setCurrentItem(outline.topLevelItem(0)->child(child));
    }
};

TEST(EditResGradesWindow, NewSchemesBelongToTheFileAndAcceptEqualValues)
{
    ResGrades w;
    EXPECT_EQ(w.form->findChild<QTreeWidget*>("oExams")->topLevelItem(0)->childCount(), 2);
    w.select(1);
    EXPECT_TRUE(button(*w.form, "btnNew").isEnabled());
    EXPECT_FALSE(button(*w.form, "btnEdit").isEnabled());
    button(*w.form, "btnNew").click();
    EXPECT_EQ(w.editor().edSchemeName->text(), "Grade");
    // Rising values, 70 then 80, are refused here too, but with a general message that names no
    // level.
    typeRows(w.editor(), {{"A", "70"}, {"B", "80"}});
    w.messages.expect(MessageType::Error,
                      "An invalid value was entered for this scheme\r\n\r\nPlease re-enter (in descending order)");
    button(*w.form, "btnSave").click();
    EXPECT_TRUE(w.form->editing());
    // Now 70 and 70: equal neighbours pass in this window, though the library refuses them.
    w.editor().sgScheme->item(1, 1)->setText("70");
    button(*w.form, "btnSave").click();
    EXPECT_FALSE(w.form->editing());
    const auto& scheme = w.tree->Children[1].GradeScheme;
    // Ids tell where a scheme comes from: -1 is one made in this file, 0 is none, and a library
    // scheme keeps its table id. Revert needs a library row to go back to, so it stays disabled
    // for -1.
    EXPECT_EQ(scheme.SchemeId, -1);
    EXPECT_EQ(scheme.SchemeName, "Grade");
    EXPECT_EQ(scheme.Values[1], "70");
    EXPECT_FALSE(button(*w.form, "btnRevert").isEnabled()) << "not in the library";
    EXPECT_TRUE(button(*w.form, "btnEdit").isEnabled());
    // The save touched the selected Paper 2 alone; Paper 1 is still without a scheme.
    EXPECT_EQ(w.tree->Children[0].GradeScheme.SchemeId, 0);
}

TEST(EditResGradesWindow, SelectRevertAndDeleteWorkOnTheSelectedNode)
{
    ResGrades w;
    // Added after the window was built, yet revert finds it below, so the table is read later than
    // the constructor.
    w.addScheme(44, "Letters", "A\t70\r\nB\t60\r\n");
    w.offered = TGradeScheme{};
    w.offered->SchemeId = 44;
    w.offered->SchemeName = "Letters";
    // Only level A is offered although the library row also has B. That difference shows later
    // whether revert reads the table or merely restores what was selected.
    w.offered->Grades[0] = "A";
    w.offered->Values[0] = "70";
    w.select(0);
    button(*w.form, "btnSelect").click();
    // A reference into the tree, so the checks after edit, revert and delete see the node itself
    // and not a copy.
    auto& scheme = w.tree->Children[0].GradeScheme;
    EXPECT_EQ(scheme.SchemeId, 44);
    EXPECT_EQ(w.editor().edSchemeName->text(), "Letters");
    EXPECT_TRUE(button(*w.form, "btnRevert").isEnabled());

    button(*w.form, "btnEdit").click();
    w.editor().edSchemeName->setText("Mine");
    button(*w.form, "btnSave").click();
    EXPECT_EQ(scheme.SchemeName, "Mine");
    EXPECT_EQ(scheme.SchemeId, 44) << "an edited library scheme keeps its id";

    // The question names "Letters" while the node now says "Mine": the name comes from the library
    // row with id 44.
    w.messages.expect(MessageType::Confirmation, "Are you sure you want to revert exam grading scheme to Letters?",
                      mrYes);
    button(*w.form, "btnRevert").click();
    EXPECT_EQ(scheme.SchemeName, "Letters");
    // B was never in the offered scheme, so it can only have come from the table's memo.
    EXPECT_EQ(scheme.Grades[1], "B");
    EXPECT_EQ(scheme.Selector, 1);

    // This question is answered with mrOk, the revert question with mrYes.
    w.messages.expect(MessageType::Confirmation,
                      "Delete the grade scheme Letters from this exam.\r\n\r\nAre you sure?", mrOk);
    button(*w.form, "btnDelete").click();
    // Deleting returns the node to the empty state: id 0, a blank editor and New enabled again.
    EXPECT_EQ(scheme.SchemeId, 0);
    EXPECT_TRUE(button(*w.form, "btnNew").isEnabled());
    EXPECT_EQ(w.editor().edSchemeName->text(), "");
}

TEST(EditResGradesWindow, SelectShowsTheLibraryAndCopiesTheSchemeChosenThere)
{
    Folder f;
    f.addScheme(44, "Letters", "A\t70\r\nB\t60\r\n");
    auto tree = test::ExamTreeBuilder("Master", 1, 40).build();
    // chooseScheme is left alone here, so btnSelect opens the real library window. No node is
    // selected either, and the scheme ends up on the master.
    TfrmEditResGrades form(*tree, f.root.path(), f.messages, f.clock);
    form.show();
    bool shown = false;
    QTimer poll;
    poll.setInterval(10);
    // The click on btnSelect blocks in the library's own event loop, so the timer has to be
    // running first. It fires inside that loop, finds the modal window and presses OK. No row is
    // picked, so the library's only scheme must already be current.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* library = qobject_cast<TfrmGradeSchemes*>(QApplication::activeModalWidget())) {
            shown = true;
            poll.stop();
            button(*library, "btnOK").click();
        }
    });
    poll.start();
    button(form, "btnSelect").click();
    EXPECT_TRUE(shown);
    EXPECT_EQ(tree->GradeScheme.SchemeId, 44);
    EXPECT_EQ(tree->GradeScheme.Grades[1], "B");
    EXPECT_TRUE(button(form, "btnRevert").isEnabled());
}

TEST(GradeSchemeWindows, EveryTextIsReadableAtTheDefaultAndALargerFont)
{
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        // Created before the windows so that they are laid out with the scaled font, and destroyed
        // after them at the end of each pass.
        test::ScaledApplicationFont font(scale);
        Folder f;
        TfrmGradeSchemes schemes(f.root.path(), f.messages, f.clock);
        EXPECT_THAT(test::unreadableTextsWhenShown(schemes), ::testing::IsEmpty());
        ResGrades r;
        EXPECT_THAT(test::unreadableTextsWhenShown(*r.form), ::testing::IsEmpty());
    }
}

} // namespace
} // namespace km
