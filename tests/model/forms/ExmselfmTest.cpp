// The exam style selection dialog, driven offscreen by its control names.
#include "model/forms/Exmselfm.h"

#include "fixtures/ExamFixtures.h"
#include "fixtures/ExamStyleFixtures.h"
#include "foundation/services/RegionalSettings.h"
#include "model/exam/ExamQuestions.h"
#include "model/exam/ExamStyleTables.h"
#include "model/settings/KMGlob.h"
#include "support/FakeClock.h"
#include "support/HeldKeys.h"
#include "support/RecordingProgress.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"
#include "support/qt/ReadableText.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

using test::ScriptedMessages;

// Answers both choosers from values that a test sets before its click. Without a scheme the grade
// chooser returns nothing. The question chooser ticks the given columns in each row and leaves the
// other cells as they were offered.
class FakeChoosers final : public ExamStyleChoosers {
public:
    std::optional<TGradeScheme> chooseGradeScheme(QWidget*, GradeSchemeUsers*) override { return scheme; }
    bool chooseQuestions(QWidget*, ExamStyleQuestionChoice& choice) override
    {
        for (std::size_t r = 0; r < choice.Cells.size(); ++r)
            for (int c : ticks)
                choice.Cells[r][static_cast<std::size_t>(c)] = true;
        return true;
    }
    std::optional<TGradeScheme> scheme;
    std::vector<int> ticks;
};

// Each test gets its own temporary database folder and one registered sheet with papers of 60 and
// 40 responses. The dialog's tables live in that folder, so a second dialog opened in the same
// test finds what the first one saved.
class ExmselfmTest : public ::testing::Test {
protected:
    ExmselfmTest()
    {
        sys.DatabaseFolder = root.path();
        sys.Switches = {"Kestramark"};
        sys.SheetRegistry.Add("TEST", std::make_unique<TSheetsRegistered>(test::registeredSheet(
                                          "TEST", test::sheetWithPapers({test::paperSpec(1, 5, 60), test::paperSpec(1, 5, 40)}))));
    }

    // Switches and held keys have to be set before this call when a test wants them in force at
    // opening. Waiting for the window to be exposed lets the later focus and mouse steps act on a
    // window that is really shown.
    std::unique_ptr<TfrmSelectExamStyle> open()
    {
        auto form = std::make_unique<TfrmSelectExamStyle>(
            sys, 1, SelectExamStyleServices{messages, keys, progress, clock, regional, &choosers});
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    // The outline item with this text.
    static QTreeWidgetItem* item(TfrmSelectExamStyle& form, const QString& text)
    {
        // Searches all levels for the whole text. If several items share it, the first is
        // returned; with no match the result is null.
        const auto found = form.olExams->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.front();
    }

    static void select(TfrmSelectExamStyle& form, const QString& text)
    {
        QTreeWidgetItem* it = item(form, text);
        // A fatal assertion in a helper ends the helper, not the test that called it, so the test
        // goes on with the old selection after a failure.
        ASSERT_TRUE(it) << text.toStdString();
        form.olExams->setCurrentItem(it);
    }

    // A master exam made with New under the sheet and Save.
    void newMaster(TfrmSelectExamStyle& form, const char* name, const char* responses = nullptr)
    {
        // New creates its exam below the current item, so the sheet has to be selected for a
        // master exam. Without a response count, the number offered by the form is kept.
        select(form, "TEST sheet");
        form.bNew->click();
        form.txExamName->setText(name);
        if (responses)
            form.txQtyResp->setText(responses);
        form.bSaveExam->click();
    }

    // Declared first and so destroyed last, after the other members of the fixture.
    test::TempRoot root;
    TSystemRec sys;
    ScriptedMessages messages;
    test::HeldKeys keys;
    test::RecordingProgress progress;
    test::FakeClock clock;
    FixedRegionalSettings regional;
    FakeChoosers choosers;
};

TEST_F(ExmselfmTest, ShowsTheSheetsFactsAndCreatesTheTables)
{
    auto form = open();
    EXPECT_EQ(form->windowTitle(), "Select Sheet/Master Exam");
    // The folder started empty; opening the dialog is enough to create both tables.
    EXPECT_TRUE(std::filesystem::exists(root / "EXAMS.DBF"));
    EXPECT_TRUE(std::filesystem::exists(root / "GRADSCHM.DBF"));
    ASSERT_EQ(form->olExams->topLevelItemCount(), 1);
    EXPECT_EQ(form->olExams->currentItem()->text(0), "TEST sheet");
    EXPECT_EQ(form->txSheetName->text(), "TEST.dec");
    EXPECT_EQ(form->lblSheetRespsPaper[0]->text(), "Responses on Paper 1");
    EXPECT_EQ(form->txSheetRespsPaper[0]->text(), "60");
    EXPECT_EQ(form->txSheetRespsPaper[1]->text(), "40");
    // The arrays are indexed by paper from 0. The sheet has two papers, so the third field stays
    // hidden, and 60 + 40 makes the total of 100.
    EXPECT_FALSE(form->txSheetRespsPaper[2]->isVisible());
    EXPECT_EQ(form->SheetResponses, 100);
    EXPECT_FALSE(form->chkOMRSheet->isVisible()) << "captured with the OMR reader";
    EXPECT_FALSE(form->bOK->isEnabled());
    EXPECT_TRUE(form->bNew->isEnabled());
    EXPECT_FALSE(form->bEdit->isEnabled());
}

TEST_F(ExmselfmTest, ANewMasterExamGetsItsPapersAndIsChosenWithOK)
{
    auto form = open();
    select(*form, "TEST sheet");
    form->bNew->click();
    EXPECT_TRUE(form->editing());
    EXPECT_EQ(form->txQtyResp->text(), "100");
    EXPECT_FALSE(form->olExams->isEnabled());
    EXPECT_FALSE(form->bOK->isEnabled());
    EXPECT_FALSE(form->txFirstResp->isEnabled()) << "a master exam starts at 1 unless asked otherwise";
    form->txExamName->setText("Biology");
    // The heading is passed through without typing anything, so it still counts as untouched and
    // takes over the name when editing of the name ends.
    QTest::keyClick(form->txColumnHeading, Qt::Key_Tab);
    form->txExamName->setFocus();
    emit form->txExamName->editingFinished();
    EXPECT_EQ(form->txColumnHeading->text(), "Biology") << "the heading follows the name of a new row";
    form->bSaveExam->click();

    EXPECT_FALSE(form->editing());
    ASSERT_TRUE(item(*form, "Biology - Paper 1"));
    ASSERT_TRUE(item(*form, "Biology - Paper 2"));
    select(*form, "Biology - Paper 2");
    // Saving the master has also created its papers. Paper 2 begins after the 60 responses of
    // paper 1, at 61.
    EXPECT_EQ(form->txFirstResp->text(), "61");
    EXPECT_EQ(form->txQtyResp->text(), "40");
    EXPECT_FALSE(form->bOK->isEnabled()) << "only a master exam is chosen";
    EXPECT_FALSE(form->bDelete->isEnabled()) << "papers are deleted only with Shift at opening";

    select(*form, "Biology");
    EXPECT_TRUE(form->bOK->isEnabled());
    form->bOK->click();
    EXPECT_EQ(form->result(), mrOk);
    ASSERT_TRUE(form->SelectedExam);
    EXPECT_EQ(form->SelectedExam->ExamName, "Biology");
    EXPECT_EQ(form->SelectedExam->Children.size(), 2u);
    // The form object is still alive here, so the table must be released by the closing itself,
    // not by the destructor.
    EXPECT_NO_THROW(ExamStyleLibrary(root.path()).open()) << "the table is released when the dialog closes";
}

TEST_F(ExmselfmTest, EnterAndADoubleClickChooseAMasterExamAndAHintLeadsToNew)
{
    auto form = open();
    EXPECT_TRUE(form->bOK->isDefault());
    // The dialog opens on the sheet, which cannot be chosen, so the hint is there from the start.
    EXPECT_TRUE(form->lblHint->isVisible());
    EXPECT_THAT(form->lblHint->text().toStdString(), ::testing::HasSubstr("New"));
    newMaster(*form, "Biology");
    newMaster(*form, "Chemistry");
    select(*form, "Biology - Paper 1");
    EXPECT_TRUE(form->lblHint->isVisible()) << "a paper is not chosen: the hint says so";

    // Enter in the tree reaches the default button.
    select(*form, "Chemistry");
    EXPECT_FALSE(form->lblHint->isVisible());
    form->olExams->setFocus();
    QTest::keyClick(form->olExams, Qt::Key_Return);
    EXPECT_EQ(form->result(), mrOk);
    ASSERT_TRUE(form->SelectedExam);
    EXPECT_EQ(form->SelectedExam->ExamName, "Chemistry");

    // A new dialog over the same folder reads back the two exams saved above.
    auto again = open();
    QTreeWidgetItem* biology = item(*again, "Biology");
    ASSERT_TRUE(biology);
    again->olExams->setCurrentItem(biology);
    // The rectangle is in viewport coordinates, so the clicks below go to the viewport and not to
    // the tree widget. The single click first proves that the point really hits the item.
    const QRect cell = again->olExams->visualItemRect(biology);
    EXPECT_TRUE(again->bOK->isEnabled());
    QTest::mouseClick(again->olExams->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(again->olExams->currentItem(), biology) << cell.x() << "," << cell.y();
    QTest::mouseDClick(again->olExams->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(again->result(), mrOk);
    ASSERT_TRUE(again->SelectedExam);
    EXPECT_EQ(again->SelectedExam->ExamName, "Biology");
}

TEST_F(ExmselfmTest, SavedNamesStayWholeInTheTree)
{
    auto form = open();
    newMaster(*form, "Biology and Chemistry for the Upper Form");
    QTreeWidgetItem* master = item(*form, "Biology and Chemistry for the Upper Form");
    ASSERT_TRUE(master);
    ASSERT_EQ(master->childCount(), 2);
    // A paper sits one level deeper than its master and has a longer name, so it is the tighter
    // case.
    QTreeWidgetItem* paper = master->child(1);
    const QFontMetrics metrics(form->olExams->font());
    // The indent uses up part of the column, so the room for the text is the column width less the
    // left edge of the item.
    EXPECT_GE(form->olExams->columnWidth(0) - form->olExams->visualItemRect(paper).left(),
              metrics.horizontalAdvance(paper->text(0)));
}

TEST_F(ExmselfmTest, EveryTextIsReadableAtTheDefaultAndALargerFont)
{
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        test::ScaledApplicationFont font(scale);
        // Both rounds share one folder. In the second the tree already holds the exam saved in the
        // first, and a further one of the same name is added.
        auto form = open();
        EXPECT_THAT(test::unreadableTextsWhenShown(*form), ::testing::IsEmpty());
        newMaster(*form, "Biology and Chemistry for the Upper Form");
        select(*form, "Biology and Chemistry for the Upper Form");
        EXPECT_THAT(test::unreadableTextsWhenShown(*form), ::testing::IsEmpty());
        // The dialog closes through its own buttons, so Cancel is used here before the next round
        // opens another.
        form->bCancel->click();
    }
}

TEST_F(ExmselfmTest, ARefusedSaveKeepsTheEditOpen)
{
    auto form = open();
    newMaster(*form, "Biology");
    select(*form, "Biology - Paper 1");
    form->bNew->click();
    // A sub-test below a paper is first offered the paper's whole range.
    EXPECT_EQ(form->txFirstResp->text(), "1");
    EXPECT_EQ(form->txQtyResp->text(), "60");
    form->txExamName->setText("Late");
    // Sixteen responses from 55 end at 70, past the paper's 60. The message has to be queued
    // before Save is clicked.
    form->txFirstResp->setText("55");
    form->txQtyResp->setText("16");
    messages.expect(MessageType::Error, "There are too many responses. (max. 60)\r\n\r\nPlease correct and retry.");
    form->bSaveExam->click();
    EXPECT_TRUE(form->editing());
    EXPECT_TRUE(form->bSaveExam->isEnabled());
    EXPECT_FALSE(form->olExams->isEnabled());
    EXPECT_EQ(messages.shown().back().help, GetClassHelpContext("TfrmSelectExamStyle"));

    // Abandon drops the new row and goes back to the item that was current before New.
    form->bAbandon->click();
    EXPECT_FALSE(form->editing());
    EXPECT_FALSE(item(*form, "Late"));
    EXPECT_EQ(form->olExams->currentItem()->text(0), "Biology - Paper 1");
}

TEST_F(ExmselfmTest, TheNoValidationSwitchLetsOverlappingRangesThrough)
{
    // The switch is added before the dialog is opened.
    sys.Switches.push_back("NoValidation");
    auto form = open();
    newMaster(*form, "Biology");
    // Cells covers responses 10 to 30 and Genes 25 to 40, so 25 to 30 belong to both. No message
    // is queued, since none should come.
    for (const auto& [name, first, count] : {std::tuple{"Cells", "10", "21"}, std::tuple{"Genes", "25", "16"}}) {
        // New works below the current item, so the paper is selected again for the second
        // sub-test.
        select(*form, "Biology - Paper 1");
        form->bNew->click();
        form->txExamName->setText(name);
        form->txFirstResp->setText(first);
        form->txQtyResp->setText(count);
        form->bSaveExam->click();
        EXPECT_FALSE(form->editing()) << name;
    }
    EXPECT_TRUE(item(*form, "Genes"));
}

TEST_F(ExmselfmTest, PapersAreDeletedOnlyWhenShiftWasHeldAtOpening)
{
    {
        auto form = open();
        newMaster(*form, "Biology");
    }
    keys.shift = true;
    auto form = open();
    EXPECT_TRUE(form->StructureMode);
    select(*form, "Biology - Paper 2");
    EXPECT_TRUE(form->edFirstQn->isVisible()) << "question fields show in structure mode";
    ASSERT_TRUE(form->bDelete->isEnabled());
    messages.expect(MessageType::Confirmation, "Are you sure you wish to delete the exam\r\nBiology - Paper 2", mrYes);
    form->bDelete->click();
    EXPECT_FALSE(item(*form, "Biology - Paper 2"));
    // The selection moves up to the master, so no deleted item stays current.
    EXPECT_EQ(form->olExams->currentItem()->text(0), "Biology");
}

TEST_F(ExmselfmTest, ClosesOnlyThroughOKOrCancel)
{
    auto form = open();
    form->close();
    EXPECT_TRUE(form->isVisible()) << "the frame does not close it";
    // A QDialog closes on Escape by default, so the form has to suppress this itself.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_TRUE(form->isVisible()) << "nor does Escape";
    form->bCancel->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), mrCancel);
    EXPECT_EQ(form->SelectedExam, nullptr);
}

TEST_F(ExmselfmTest, ADamagedLibraryTableIsNamedAndTheDialogClosesLeavingItAlone)
{
    // Creates proper tables first, so that there is a file to damage and its bytes can be compared
    // afterwards.
    UpgradeExamTables(root.path());
    auto bytes = test::readAll(root / "EXAMS.DBF");
    // The first byte of a DBF file gives its type, so a zero there makes the header invalid.
    bytes[0] = 0;
    root.write("EXAMS.DBF", bytes);
    messages.expect(MessageType::Error, "EXAMS.DBF");
    // Built directly rather than with open(), which expects the window to appear. No click is
    // queued either: exec() must return by itself.
    TfrmSelectExamStyle form(sys, 1, SelectExamStyleServices{messages, keys, progress, clock, regional, &choosers});
    EXPECT_EQ(form.exec(), mrCancel);
    EXPECT_EQ(test::readAll(root / "EXAMS.DBF"), bytes);
}

TEST_F(ExmselfmTest, TheGradeSchemeIsChosenThroughTheLibraryAndClearedWithItsBox)
{
    auto form = open();
    newMaster(*form, "Biology");
    select(*form, "Biology");
    form->bEdit->click();
    EXPECT_FALSE(form->bSelectGradeScheme->isEnabled());
    // click() acts as a user would and sends the clicked signal; setChecked would not. The select
    // button is enabled by this box.
    form->cbGradeScheme->click();
    ASSERT_TRUE(form->bSelectGradeScheme->isEnabled());
    // Set before the button is clicked, because the chooser returns it at once.
    choosers.scheme = TGradeScheme{};
    choosers.scheme->SchemeId = 44;
    choosers.scheme->SchemeName = "Letters";
    form->bSelectGradeScheme->click();
    EXPECT_EQ(form->txGradeSchemeName->text(), "Letters");
    form->bSaveExam->click();
    select(*form, "Biology");
    EXPECT_TRUE(form->cbGradeScheme->isChecked());
    form->bEdit->click();
    // Clearing the box empties the scheme name right away, but the exam keeps the change only once
    // it is saved; selecting it again shows the stored state.
    form->cbGradeScheme->click();
    EXPECT_EQ(form->txGradeSchemeName->text(), "");
    form->bSaveExam->click();
    select(*form, "Biology");
    EXPECT_FALSE(form->cbGradeScheme->isChecked());
}

TEST_F(ExmselfmTest, DefineStoresTheQuestionsOfTheNonContiguousSubTests)
{
    auto form = open();
    newMaster(*form, "Biology");
    select(*form, "Biology - Paper 2");
    form->bNew->click();
    EXPECT_TRUE(form->pnlNonContiguous->isVisible());
    form->txExamName->setText("Chosen");
    form->chkSelected->click();
    EXPECT_EQ(form->lblFirstResp->text(), "Non-contiguous Questions");
    // The sub-test is saved before any question has been picked. Define is used in a second edit.
    form->bSaveExam->click();
    ASSERT_FALSE(form->editing());

    select(*form, "Chosen");
    EXPECT_TRUE(form->chkSelected->isChecked());
    EXPECT_FALSE(form->bNew->isEnabled()) << "nothing goes below a non-contiguous sub-test";
    form->bEdit->click();
    ASSERT_TRUE(form->bDefineQuestions->isEnabled());
    // Columns count from 0 within the paper. Paper 2 starts at 61 with one response per question,
    // so 0 and 3 stand for responses 61 and 64, and the count becomes 2.
    choosers.ticks = {0, 3};
    form->bDefineQuestions->click();
    EXPECT_EQ(form->txQtyResp->text(), "2");
    form->bSaveExam->click();
    // The loops keep the last sub-test found, which is the right one because the test has made
    // just one. The pointer refers into the editor's own tree and holds while that tree is
    // unchanged.
    const TExamInfo* chosen = nullptr;
    for (const auto& master : form->editor().sheets()[0].Masters)
        for (const TExamInfo& paper : master->Children)
            for (const TExamInfo& sub : paper.Children)
                chosen = &sub;
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(chosen->isSelected(61));
    EXPECT_TRUE(chosen->isSelected(64));
    EXPECT_EQ(chosen->ResponseCount, 2);
}

} // namespace
} // namespace km
