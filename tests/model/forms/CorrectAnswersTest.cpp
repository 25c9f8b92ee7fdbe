// The "Correct Answers" window over a response file in memory: first load,
// paper tabs, typing into the grid, the pop-up commands and OK.
#include "model/forms/CorrectAnswers.h"

#include "fixtures/ExamFixtures.h"
#include "model/exam/ExamTree.h"
#include "model/resfile/ResFile.h"
#include "model/scoring/ScoringList.h"
#include "model/settings/KMGlob.h"
#include "platform/ini/IniFile.h"
#include "support/HeldKeys.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"
#include "support/qt/ReadableText.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

// Builds the window over a sheet, exam tree and scoring list held in memory. The form is the last
// member, so it is destroyed first, while the objects it was built on still exist.
struct Window {
    explicit Window(std::vector<TPaperSpec> specs, const char* settingsText = "")
    {
        sheet = test::sheetWithPapers(specs);
        int total = 0;
        for (const auto& spec : specs)
            total += spec.MaxResps;
        test::ExamTreeBuilder tree("Biology", 1, total);
        // Paper nodes are added when there are at least two papers; with a single paper the root
        // exam stands for it. Start positions run on through the exam: papers of 20 and 30
        // responses start at 1 and 21. A paper of sheet style 0 passes its number of parts,
        // another style passes 1.
        if (specs.size() > 1) {
            int first = 1;
            for (std::size_t p = 0; p < specs.size(); ++p) {
                tree.paper("Paper " + std::to_string(p + 1), static_cast<std::int16_t>(p + 1), first,
                           specs[p].MaxResps, static_cast<std::uint8_t>(specs[p].SheetStyle ? 1 : specs[p].Parts));
                first += specs[p].MaxResps;
            }
        }
        root = tree.build();
        PrepareExamTree(*root, &sheet, root->ResponseCount);
        ini::MemIniFile settingsFile(settingsText);
        state.firstQuestionNumber = 1;
        form = std::make_unique<TfrmCorrectAnswers>(
            MakeAnswerKeyContext(temp / "BIO.DBF", *root, sheet, list, state, settings, settingsFile, 1, messages),
            keys);
        // Replaces the random draw with a constant so that the result of Auto Fill can be
        // predicted.
        form->Random = [](int) { return 1; };
    }

    // Row and column count from 1, while the model counts from 0. The text goes to the view's
    // current index after the move, not to the index asked for, so if the form refuses to leave an
    // invalid cell the text lands in that cell instead.
    void type(int row, int column, const char* text)
    {
        auto* view = form->sgScores;
        view->setCurrentIndex(view->model()->index(row - 1, column - 1));
        view->model()->setData(view->currentIndex(), QString(text));
    }

    test::TempRoot temp;
    TSheetDef sheet;
    std::unique_ptr<TExamInfo> root;
    ScoringList list;
    FileState state;
    TSystemRec settings;
    test::ScriptedMessages messages;
    test::HeldKeys keys;
    std::unique_ptr<TfrmCorrectAnswers> form;
};

TEST(TfrmCorrectAnswers, ShowsPaperOneAndStoresEachPaperItLeaves)
{
    // Paper 1 has 20 questions of five options. Paper 2 has style 0 with three parts, so its 30
    // responses make 10 questions.
    Window w({test::paperSpec(1, 5, 20), test::paperSpec(0, 3, 30)}, "[Scores]\nCorrectScore=2\n");
    int saved = 0;
    w.form->SaveCopy = [&] { ++saved; };
    w.form->show();
    EXPECT_EQ(w.form->txExamName->text(), "Biology");
    EXPECT_EQ(w.form->tabPapers->count(), 2);
    EXPECT_EQ(w.form->fspQtyQuestions->value(), 20);
    EXPECT_EQ(w.form->fspCorrectScore->value(), 2.0);
    EXPECT_TRUE(w.form->bCapture->isEnabled()) << "the file's capture method allows capturing a key";
    EXPECT_EQ(w.form->sgScores->model()->headerData(0, Qt::Horizontal).toString(), "A");

    // Variable scoring gives the five-option paper a sixth column and allows scores other than the
    // fixed ones, such as the 2 typed below.
    w.form->cbVariableScoring->setChecked(true);
    EXPECT_EQ(w.form->sgScores->model()->columnCount(), 6);
    EXPECT_FALSE(w.form->pnlScores->isVisible());
    w.type(1, 1, "0");
    w.type(1, 2, "2");
    // Leaving the tab is what writes paper 1 into the list, before paper 2 is shown.
    w.form->tabPapers->setCurrentIndex(1);
    EXPECT_EQ(w.form->windowTitle(), "Correct Answers - Paper 2");
    EXPECT_TRUE(w.form->rbTFD->isChecked());
    EXPECT_EQ(w.form->sgScores->model()->columnCount(), 3);
    EXPECT_EQ(w.form->fspQtyQuestions->value(), 10);
    // The list holds the questions of both papers, 20 + 10, so question 21 is the first one of
    // paper 2.
    ASSERT_EQ(w.list.questionCount(), 30u);
    EXPECT_FLOAT_EQ(w.list.question(1).Values[1], 2.0f);

    // OK on the visible window asks about the empty parts; All fixes them.
    w.type(1, 1, "T");
    // The answer is queued before the click, because the message appears while the click is being
    // handled. One part of thirty has been typed, and a single All must settle the other 29, since
    // no second message is expected.
    w.messages.expect(MessageType::Error, "The score for Question 1 Part B is not a valid score.", mrAll);
    w.form->bOK->click();
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(w.form->result(), mrOk);
    // The index differs by style. On paper 1 the score of column 2 was found in Values[1], whereas
    // on this true/false paper part A is in Values[1] and part B in Values[2]. A part left empty
    // ends up as "don't know".
    EXPECT_FLOAT_EQ(w.list.question(21).Values[1], kKeyTrue);
    EXPECT_FLOAT_EQ(w.list.question(21).Values[2], kKeyDontKnow);
}

TEST(TfrmCorrectAnswers, CaptureKeepsThePaperShownAndShowsThePaperCaptured)
{
    Window w({test::paperSpec(1, 5, 20), test::paperSpec(0, 3, 30)});
    w.form->show();
    // Fills the whole first row, with the 1 under option B, so there is a key that the capture
    // could lose.
    for (int column = 1; column <= 5; ++column)
        w.type(1, column, column == 2 ? "1" : "0");
    // Stands in for the capture run and works on the editor model alone. SwitchPaper counts from
    // 0, so 1 is paper 2, and the three letters are parts A to C of its first question. The form
    // has to bring its tab, title and grid into line afterwards.
    w.form->CaptureCorrectAnswers = [](AnswerKeyEditorModel& key) {
        // A correct-answers sheet of paper 2.
        key.SwitchPaper(1);
        key.TakeKeyResponses("TFD", 3, true);
    };
    QTest::mouseClick(w.form->bCapture, Qt::LeftButton);
    EXPECT_EQ(w.form->tabPapers->currentIndex(), 1);
    EXPECT_EQ(w.form->windowTitle(), "Correct Answers - Paper 2");
    EXPECT_TRUE(w.form->rbTFD->isChecked());
    const auto* grid = w.form->sgScores->model();
    // Reads with the model's own indexes from 0, unlike type(). The same model serves both papers,
    // so the pointer is still good after the tab changes.
    const auto text = [grid](int row, int column) { return grid->data(grid->index(row, column)).toString(); };
    EXPECT_EQ(text(0, 0) + text(0, 1) + text(0, 2), "TFD");
    w.form->tabPapers->setCurrentIndex(0);
    EXPECT_EQ(text(0, 1), "1") << "the key typed before the capture was kept";
}

TEST(TfrmCorrectAnswers, PopUpCommandsAndStyleQuestion)
{
    // Sheet style 2 lets the paper be keyed in either question style.
    Window w({test::paperSpec(2, 4, 10)});
    w.form->show();
    w.type(3, 2, "1");
    // The command works on the row of the current cell, which type() has just left on question 3.
    // The header section for it is 2.
    w.form->mnuTestQuestion->trigger();
    EXPECT_TRUE(w.form->model().testQuestion(3));
    EXPECT_TRUE(w.form->sgScores->model()->headerData(2, Qt::Vertical, Qt::ForegroundRole).isValid());

    w.messages.expect(MessageType::Confirmation, "Clear all score values from this row.", mrYes);
    // Writing an empty text moves the cursor to row 1, the row to be deleted. The rows below then
    // move up, so the test mark and the key of question 3 are looked for at question 2.
    w.type(1, 1, "");
    w.form->mnuDeleteRow->trigger();
    EXPECT_EQ(w.form->fspQtyQuestions->value(), 9);
    EXPECT_TRUE(w.form->model().testQuestion(2));

    // Answering No has to put the radio button back as well as keep the scores, because the click
    // has already moved the selection.
    w.messages.expect(MessageType::Confirmation, "Changing the style will reset all score values.", mrNo);
    w.form->rbTFD->click();
    EXPECT_TRUE(w.form->rbSCA->isChecked());
    EXPECT_EQ(w.form->model().cell(2, 2), "1");

    // Auto Fill with Shift keys one option per row (the random draw is 1).
    w.keys.shift = true;
    // Shift is read from the held-keys object, not from the real keyboard. The draw counts from 0,
    // so 1 picks the second option: cell (5, 2) gets the 1 and the other option checked gets 0.
    w.form->bAutoFill->click();
    EXPECT_EQ(w.form->model().cell(5, 2), "1");
    EXPECT_EQ(w.form->model().cell(5, 1), "0");
}

TEST(TfrmCorrectAnswers, InvalidCellHoldsTheCursorWithTheHint)
{
    Window w({test::paperSpec(1, 5, 10)});
    w.form->show();
    w.type(2, 2, "0.5");
    auto* view = w.form->sgScores;
    // The move is refused, so the current row stays at index 1, which is question 2. Correcting
    // that cell releases the cursor.
    view->setCurrentIndex(view->model()->index(4, 4));
    EXPECT_EQ(view->currentIndex().row(), 1);
    EXPECT_EQ(w.form->hintText(), "1, 0 or 0");
    w.type(2, 2, "1");
    view->setCurrentIndex(view->model()->index(4, 4));
    EXPECT_EQ(view->currentIndex().row(), 4);
    EXPECT_TRUE(w.form->hintText().isEmpty());

    // Leaving the grid with an invalid cell: only Cancel may take the focus.
    QApplication::setActiveWindow(w.form.get());
    // Qt gives a widget keyboard focus only in the active window, so the focus checks below mean
    // nothing until the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.form.get()));
    w.type(5, 5, "7");
    view->setFocus();
    w.form->fspParts->setFocus();
    EXPECT_TRUE(view->hasFocus());
    // Cancel must stay reachable, or a user with an invalid cell could not get out without
    // correcting it.
    w.form->bCancel->setFocus();
    EXPECT_TRUE(w.form->bCancel->hasFocus());
}

TEST(TfrmCorrectAnswers, EveryTextIsReadableAtTheDefaultAndALargerFont)
{
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        // The font is set before the window is built and, being declared first, is restored after
        // the window is gone.
        test::ScaledApplicationFont font(scale);
        Window w({test::paperSpec(1, 5, 20), test::paperSpec(0, 3, 30)});
        EXPECT_THAT(test::unreadableTextsWhenShown(*w.form), ::testing::IsEmpty());
    }
}

} // namespace
} // namespace km
