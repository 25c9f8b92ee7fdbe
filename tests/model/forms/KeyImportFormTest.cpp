// The exam-file import from the "Correct Answers" window, and the
// "Sub-Test Selection" dialog it asks with.
#include "model/forms/CorrectAnswers.h"
#include "model/forms/SubTestSelection.h"

#include "fixtures/ExamFileWriter.h"
#include "fixtures/ExamFixtures.h"
#include "foundation/forms/TvdButtons.h"
#include "model/exam/ExamTree.h"
#include "model/resfile/ResFile.h"
#include "model/scoring/ScoringList.h"
#include "model/settings/KMGlob.h"
#include "platform/ini/IniFile.h"
#include "support/HeldKeys.h"
#include "support/OneFilePicker.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace km {
namespace {

// Drives an import from the button click to the grid: the picker names the file, the form reads
// it, and the exam name, question count, scores and wrong-answer score are checked in the
// controls.
TEST(TfrmCorrectAnswers, ImportFillsTheGridFromAnExamFile)
{
    test::TempRoot temp;
    TSheetDef sheet = test::sheetWithPapers({test::paperSpec(1, 4, 6)});
    auto root = test::ExamTreeBuilder("Biology", 1, 6).build();
    ScoringList list;
    FileState state;
    state.firstQuestionNumber = 1;
    TSystemRec settings;
    test::ScriptedMessages messages;
    test::HeldKeys keys;
    ini::MemIniFile settingsFile("");
    TfrmCorrectAnswers form(
        MakeAnswerKeyContext(temp / "BIO.DBF", *root, sheet, list, state, settings, settingsFile, 0, messages), keys);
    // Stands in for the file dialog. It must be set before the click, and its file is filled in
    // once the exam has been written.
    test::OneFilePicker picker;
    form.Files = &picker;
    form.show();

    test::ExamFileWriter exam;
    exam.header(9, "10/10/2026", "Genetics", 6);
    // Odd questions have A as key, even ones B; the key scores 1 and the other options -0.5. The
    // leading 0 is not an option column: question 1 shows 1 under A, and question 2 shows 1 under
    // B.
    for (std::uint16_t q = 1; q <= 6; ++q)
        exam.single(q, {0, q % 2 ? 1.0f : -0.5f, q % 2 ? -0.5f : 1.0f, -0.5f, -0.5f}, q % 2 ? 0 : 1);
    picker.file = exam.write(temp / "genetics.exm");
    ASSERT_TRUE(form.bImportAnswers->isEnabled());
    // Nothing here answers a sub-test dialog: file and exam both hold six questions, and the exam
    // has no sub-tests to choose from.
    QTest::mouseClick(form.bImportAnswers, Qt::LeftButton);

    EXPECT_FALSE(form.model().importCancelled());
    EXPECT_EQ(form.txExamName->text(), "Genetics");
    EXPECT_EQ(form.fspQtyQuestions->value(), 6);
    // Every question gives 1 for the key and -0.5 for a wrong option, so one pair of scores
    // describes them all. Variable scoring stays off and -0.5 appears as the common incorrect
    // score.
    EXPECT_FALSE(form.cbVariableScoring->isChecked());
    auto* grid = form.sgScores->model();
    ASSERT_EQ(grid->rowCount(), 6);
    ASSERT_EQ(grid->columnCount(), 4);
    const auto text = [grid](int row, int column) { return grid->index(row, column).data().toString(); };
    EXPECT_EQ(text(0, 0), "1");
    EXPECT_EQ(text(0, 1), "-0.5");
    EXPECT_EQ(text(1, 1), "1");
    EXPECT_EQ(text(5, 0), "-0.5");
    EXPECT_EQ(form.fspIncorrectScore->value(), -0.5);
}

// The tree is listed depth first, indented two spaces a level: 0 Master, 1 Paper 1, 2 Reading, 3
// Spread. OK follows both the radio button and the row, since a sub-test is usable only if it has
// a response range.
TEST(TfrmSubTestSelection, ListsTheTreeAndOffersOnlyUsableSubTests)
{
    auto root = test::ExamTreeBuilder("Master", 1, 40)
                    .paper("Paper 1", 1, 1, 40)
                    .subTest("Reading", 1, 20)
                    .subTest("Spread", -1, 5)
                    .build();
    TfrmSubTestSelection dialog;
    dialog.SetImportQuestions(20);
    dialog.SetExamQuestions(40);
    dialog.SetRootExam(root.get());
    dialog.show();

    EXPECT_EQ(dialog.windowTitle(), "Sub-Test Selection");
    EXPECT_EQ(dialog.edtQnsInImport->text(), "20");
    EXPECT_EQ(dialog.edtQnsInExam->text(), "40");
    ASSERT_EQ(dialog.lbSubTest->count(), 4);
    EXPECT_EQ(dialog.lbSubTest->item(1)->text(), "  Paper 1");
    EXPECT_EQ(dialog.lbSubTest->item(2)->text(), "    Reading");
    // Updating the exam is the default, and the list stays disabled until the sub-test option is
    // picked.
    EXPECT_TRUE(dialog.rbUpdate->isChecked());
    EXPECT_FALSE(dialog.lbSubTest->isEnabled());
    EXPECT_TRUE(dialog.rbSubTest->isEnabled());

    auto* ok = dialog.fraButtons->btnOK;
    QTest::mouseClick(dialog.rbSubTest, Qt::LeftButton);
    EXPECT_TRUE(dialog.lbSubTest->isEnabled());
    EXPECT_FALSE(ok->isEnabled()); // nothing chosen yet
    dialog.lbSubTest->setCurrentRow(3);
    EXPECT_FALSE(ok->isEnabled()); // a sub-test without a response range
    dialog.lbSubTest->setCurrentRow(2);
    ASSERT_TRUE(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The result points into the tree given to SetRootExam, so it is valid only as long as that
    // tree lives.
    EXPECT_EQ(dialog.SubTest(), &root->Children[0].Children[0]);

    // An exam without children has nothing to choose, so the sub-test option is disabled and OK
    // leaves SubTest() null.
    TfrmSubTestSelection alone;
    auto single = test::ExamTreeBuilder("Master", 1, 40).build();
    alone.SetRootExam(single.get());
    alone.show();
    EXPECT_FALSE(alone.rbSubTest->isEnabled());
    QTest::mouseClick(alone.fraButtons->btnOK, Qt::LeftButton);
    EXPECT_EQ(alone.SubTest(), nullptr);
}

} // namespace
} // namespace km
