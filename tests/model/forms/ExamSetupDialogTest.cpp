// "Edit Exam Definition" over an exam tree in memory: the structural edit,
// the percentage boxes, the exam date, "Define" and the check on closing.
#include "model/forms/ExamSetupDialog.h"

#include "fixtures/ExamFixtures.h"
#include "foundation/services/RegionalSettings.h"
#include "model/exam/ExamInfo.h"
#include "model/forms/Exmselfm.h"
#include "model/settings/KMGlob.h"
#include "support/HeldKeys.h"
#include "support/ScriptedMessages.h"
#include "support/qt/ReadableText.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

// Answers the question chooser without a dialog. It keeps what was offered, then replaces the
// selection with columns 2, 6 and 8 of the first row, which are three questions.
class PickingChooser final : public ExamStyleChoosers {
public:
    std::optional<TGradeScheme> chooseGradeScheme(QWidget*, GradeSchemeUsers*) override { return std::nullopt; }
    bool chooseQuestions(QWidget*, ExamStyleQuestionChoice& choice) override
    {
        // Copied before the cells are changed, so seen holds the choice as the form offered it.
        seen = choice;
        for (auto& row : choice.Cells)
            std::fill(row.begin(), row.end(), false);
        for (const int column : {2, 6, 8})
            choice.Cells[0][static_cast<std::size_t>(column)] = true;
        return true;
    }
    ExamStyleQuestionChoice seen;
};

// Owns the tree, sheet and services that the form works on; the form comes last and so is
// destroyed first. The callback for error lines captures this object's address, so a Dialog must
// stay where it was built.
struct Dialog {
    Dialog(std::unique_ptr<TExamInfo> tree, TSheetDef definition, bool shift = false)
        : root(std::move(tree)), sheet(std::move(definition))
    {
        // Set before the form is built, so that the dialog sees Shift as already held when it
        // opens.
        keys.shift = shift;
        form = std::make_unique<TfrmExamSetup>(
            *root, sheet, settings, 0,
            ExamSetupServices{messages, keys, regional, &chooser,
                              [this](const std::vector<std::string>& lines) { errors = lines; }});
        form->show();
    }

    void select(int topChild)
    {
        // The whole exam is the single top item used here and its papers are the children, counted
        // from 0.
        form->olExams->setCurrentItem(form->olExams->topLevelItem(0)->child(topChild));
    }

    std::unique_ptr<TExamInfo> root;
    TSheetDef sheet;
    TSystemRec settings;
    test::ScriptedMessages messages;
    test::HeldKeys keys;
    FixedRegionalSettings regional;
    PickingChooser chooser;
    std::vector<std::string> errors;
    std::unique_ptr<TfrmExamSetup> form;
};

TEST(TfrmExamSetup, StructuralFieldsOnlyWithShiftAndTheRootsPercentageBoxes)
{
    auto sheet = test::sheetWithPapers({test::paperSpec(1, 5, 20), test::paperSpec(1, 5, 20)});
    {
        // The first dialog opens without Shift, so the structural fields are locked. The block
        // ends its life before the second one is built over a fresh tree.
        Dialog d(test::ExamTreeBuilder("Master", 1, 40).paper("P1", 1, 1, 20).paper("P2", 2, 21, 20).build(), sheet);
        EXPECT_EQ(d.form->windowTitle(), "Edit Exam Definition");
        EXPECT_FALSE(d.form->txResponseCount->isEnabled());
        EXPECT_FALSE(d.form->txPaperNo->isVisible());
        ASSERT_TRUE(d.form->chkMeanPercent->isEnabled());
        // The two percentage boxes exclude each other: ticking the second must clear the first.
        // Mean percentage is stored as style 2, with the weighted high fixed at 100 and its field
        // locked.
        d.form->chkAddPercent->setChecked(true);
        d.form->chkMeanPercent->setChecked(true);
        EXPECT_FALSE(d.form->chkAddPercent->isChecked());
        EXPECT_FALSE(d.form->txWLScore->isEnabled());
        EXPECT_EQ(d.root->PercentStyle, 2);
        EXPECT_EQ(d.root->WeightedHigh, 100);

        d.select(1);
        EXPECT_FALSE(d.form->chkMeanPercent->isEnabled());
        d.form->txExamName->setText("Second paper");
        // setText does not emit editingFinished, the signal a user's Enter or loss of focus would
        // send, so the test emits it to have the text stored.
        emit d.form->txExamName->editingFinished();
        EXPECT_EQ(d.root->Children[1].ExamName, "Second paper");
        d.form->close();
    }
    // With Shift held, the same fields open up, and a changed response count goes straight into
    // the paper's node.
    Dialog d(test::ExamTreeBuilder("Master", 1, 40).paper("P1", 1, 1, 20).paper("P2", 2, 21, 20).build(), sheet, true);
    EXPECT_TRUE(d.form->txResponseCount->isEnabled());
    EXPECT_TRUE(d.form->txPaperNo->isVisible());
    d.select(0);
    d.form->txResponseCount->setText("18");
    emit d.form->txResponseCount->editingFinished();
    EXPECT_EQ(d.root->Children[0].ResponseCount, 18);
    d.form->close();
}

TEST(TfrmExamSetup, ExamDateAndNumber)
{
    Dialog d(test::ExamTreeBuilder("Master", 1, 20).build(), test::sheetWithPapers({test::paperSpec(1, 5, 20)}));
    // The order is day, month, year, and the two-digit year 40 becomes 2040. The serial is built
    // from year, month and day, so the expected date is 1 February.
    d.form->edtExamDate->setText("01/02/40");
    emit d.form->edtExamDate->editingFinished();
    EXPECT_EQ(d.form->edtExamDate->text(), "01/02/2040");
    EXPECT_EQ(d.root->ExamDate, ExamDateSerial(2040, 2, 1));

    d.messages.expect(MessageType::Error, "Invalid Date.\r\nMust be dd/mm/yyyy.");
    // There is no 31 February. The message is shown and the date stored earlier stays as it was.
    d.form->edtExamDate->setText("31/02/2020");
    emit d.form->edtExamDate->editingFinished();
    EXPECT_EQ(d.root->ExamDate, ExamDateSerial(2040, 2, 1));
    d.form->edtExamDate->setText("");

    d.form->edtExamNumber->setText("");
    emit d.form->edtExamNumber->editingFinished();
    // An empty number is stored as -1, the mark for no number.
    EXPECT_EQ(d.root->ExamNumber, -1);
    // Run again by hand so that the form sets up its fields from the stored values; with the
    // number at -1, both the number and the date fields are disabled.
    d.form->FormShow();
    EXPECT_FALSE(d.form->edtExamNumber->isEnabled());
    EXPECT_FALSE(d.form->edtExamDate->isEnabled());
    d.form->close();
}

TEST(TfrmExamSetup, DefineChoosesQuestionsAndClosingReportsTheTreesErrors)
{
    // Style 0 with four parts: 80 responses are 20 questions, the number of columns the chooser
    // must be offered.
    auto sheet = test::sheetWithPapers({test::paperSpec(0, 4, 80)});
    // Sub-test A takes responses 1 to 40 and B takes 21 to 60, so they overlap. The paper's
    // question range is filled in separately below.
    auto tree = test::ExamTreeBuilder("Master", 1, 80)
                    .paper("Paper 1", 1, 1, 80, 4)
                    .subTest("A", 1, 40)
                    .subTest("B", 21, 40)
                    .build();
    tree->Children[0].FirstQuestion = 1;
    tree->Children[0].QuestionCount = 20;
    Dialog d(std::move(tree), sheet);
    // Goes two levels down, from exam to Paper 1 to sub-test A.
    d.form->olExams->setCurrentItem(d.form->olExams->topLevelItem(0)->child(0)->child(0));
    d.form->bDefineQuestions->click();
    const auto& sub = d.root->Children[0].Children[0];
    EXPECT_EQ(d.chooser.seen.Columns, 20);
    // Three questions of four parts give 12 responses. They are not one run, so there is no first
    // response to store and -1 takes its place; the label changes to match.
    EXPECT_EQ(sub.ResponseCount, 12);
    EXPECT_EQ(sub.FirstResponse, -1);
    EXPECT_EQ(d.form->lblFirstResponse->text(), "Non-contiguous Questions");

    // B still overlaps the rest of the paper's range in the wrong way: the
    // closing check reports and the dialog closes anyway.
    d.root->Children[0].Children[1].FirstResponse = 61;
    // Yes is the reply to the question about errors, after which the lines must have reached the
    // callback.
    d.messages.expect(MessageType::Confirmation, "Errors found in exam definition.", mrYes);
    d.form->bClose->click();
    EXPECT_FALSE(d.errors.empty());
    EXPECT_FALSE(d.form->isVisible());

    Dialog lone(test::ExamTreeBuilder("Master", 1, 20).build(), test::sheetWithPapers({test::paperSpec(1, 5, 20)}));
    lone.messages.expect(MessageType::Information, "No sub-tests defined.");
    // Calls the handler directly, so the check does not depend on whether the button is enabled
    // for an exam without sub-tests.
    lone.form->bDefineQuestionsClick();
    lone.form->close();
}

TEST(TfrmExamSetup, EveryTextIsReadableAtTheDefaultAndALargerFont)
{
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        // Set before the dialog is built and restored after it is destroyed, so one scale does not
        // leak into the next.
        test::ScaledApplicationFont font(scale);
        Dialog d(test::ExamTreeBuilder("Master", 1, 40).paper("Paper 1", 1, 1, 20).paper("Paper 2", 2, 21, 20).build(),
                 test::sheetWithPapers({test::paperSpec(1, 5, 20), test::paperSpec(1, 5, 20)}));
        EXPECT_THAT(test::unreadableTextsWhenShown(*d.form), ::testing::IsEmpty());
    }
}

} // namespace
} // namespace km
