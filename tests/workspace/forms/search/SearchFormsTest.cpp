// The response window's Search menu offscreen: the quick search dialog and
// Repeat Search, the sub-test search and the selection wizard, each through
// its own command on a response file on disk.
#include "workspace/forms/response/ResponseWindow.h"
#include "workspace/forms/search/QuickSearchDialog.h"
#include "workspace/forms/editor/ResponseInfoForm.h"
#include "workspace/forms/search/SearchWizardDialog.h"

#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "foundation/services/KeyState.h"
#include "foundation/services/Progress.h"
#include "foundation/services/RegionalSettings.h"
#include "foundation/forms/TvdButtons.h"
#include "model/exam/ExamInfo.h"
#include "model/forms/ChooseQuestions.h"
#include "model/forms/ExamSetupDialog.h"
#include "model/forms/SearchSubTest.h"
#include "model/settings/KMGlob.h"
#include "platform/dbase/Table.h"
#include "support/FakeClock.h"
#include "support/MacroRoot.h"
#include "support/ScriptedMessages.h"
#include "support/qt/WhenShown.h"
#include "model/resfile/OpenResponseFile.h"
#include "model/resfile/ResponseDocument.h"
#include "model/resfile/SheetRegistry.h"
#include "workspace/forms/grid/CandidateTableModel.h"
#include "support/qt/KeyboardWalk.h"
#include "support/qt/ReadableText.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace km {
namespace {

// One row of the table. The last two fields have defaults, so a test names them only when
// selection or sub-tests matter to it.
struct Candidate {
    const char* number;
    const char* name;
    std::string responses;
    bool selected = false;
    // Stored as it stands in the USER1 field, which the sub-test search reads.
    const char* subTests = "";
};

// A response file whose sheet has six-digit numbers and a sub-test choice,
// over a tree of two papers with two sub-tests each.
struct SearchBench {
    // Declared first and so destroyed last, after the members that use files in this folder.
    test::MacroRoot root;
    TSystemRec sys;
    test::ScriptedMessages messages;
    NullProgress progress;
    test::FakeClock clock;
    NoKeysDown keys;
    FixedRegionalSettings regional;
    std::filesystem::path file;
    TMdiForm* window = nullptr;

    // Works from the sheet outwards: definition on disk, sheet loaded, response file created with
    // its tree and key, rows added, everything saved. The window then opens the saved file as its
    // own document, so a test sees only what survived the disk.
    explicit SearchBench(const std::vector<Candidate>& candidates)
    {
        sys.DatabaseFolder = root / "data/";
        std::filesystem::create_directories(sys.DatabaseFolder);
        sys.SettingsFile = root / "Kestramark.ini";
        // These labels come back in the dialogs, as the caption of the search field and inside the
        // wizard's sentence.
        sys.CandNoLabel = "Candidate Number";
        sys.CandNameLabel = "Candidate Name";
        test::SheetDefinitionBuilder sheet;
        // Six digits is what makes a search for 42 become 000042.
        sheet.set("Decode File", "CandNoLen", 6L);
        sheet.lookup("Sub-tests", 4).set("Lookup1", "Selection", 1L).set("Lookup1", "Length", 4L);
        root.write("data/TEST.sdn", sheet.text());
        clock.set({2026, 12, 17, 9, 30});
        LoadSheetData(sys, {messages, progress}, 1);
        file = root / "Exam1.res";
        // The tree covers questions 1 to 100. Paper 1 takes 1 to 50, divided into P1 A from 1 to
        // 25 and P1 B from 26 to 50, and Paper 2 takes 51 to 100.
        auto document = CreateResponseFile(sys, {messages, progress, clock, {}}, file,
                                           test::ExamTreeBuilder("Master", 1, 100)
                                               .decodeFile("TEST.dec")
                                               .paper("Paper 1", 1, 1, 50)
                                               .subTest("P1 A", 1, 25)
                                               .subTest("P1 B", 26, 25)
                                               .paper("Paper 2", 2, 51, 50)
                                               .build(),
                                           FindRegisteredSheet(sys.SheetRegistry, "TEST.dec"));
        // The key has to be in place before SaveDataFile(), or the window's document, which is
        // read from disk, would come without it.
        document->scoringList = test::ScoringListBuilder(document->SheetDef->Info).singles(100).build();
        auto& table = document->table();
        for (const auto& c : candidates) {
            table.append();
            table.setText("CandNo", c.number);
            table.setText("CandName", c.name);
            table.setMemo("Responses", c.responses);
            table.setLogical("Selected", c.selected);
            table.setText("USER1", c.subTests);
            table.post();
        }
        document->SaveDataFile();
        window = new TMdiForm(OpenResponseFile(sys, {messages, progress, clock, {}}, file, OpenMode::Operator),
                              ResponseWindowServices{sys, messages, keys, regional, 1});
        window->show();
    }
    // Closes the window while the services it was given still exist, then delivers its posted
    // deletion at once, as no event loop is running to do so.
    ~SearchBench()
    {
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QAction* command(const char* name) { return window->findChild<QAction*>(QString::fromLatin1(name)); }
    // The window's live table, not a copy: moving its record here moves it for the window as well.
    dbase::Table& table() { return window->document().table(); }
    std::string current() { return table().text("CandNo"); }
    // The candidate the grid shows as current.
    std::string gridCurrent()
    {
        auto* grid = window->findChild<QTableView*>(QStringLiteral("dbgScannedData"));
        // Goes from the grid's current row to its record and reads the number there. The table is
        // left on that record, so the answer reflects the grid even if the two stood apart before.
        const auto record = window->model().recordOf(grid->currentIndex().row());
        table().goTo(record);
        return current();
    }
    std::vector<std::string> selected()
    {
        std::vector<std::string> out;
        // The walk moves the window's own table, so its place is kept and put back; otherwise
        // asking for the selection would change the current candidate in the middle of a test.
        const auto keep = table().recordNo();
        for (bool on = table().first(); on; on = table().next())
            if (table().logical("Selected"))
                out.push_back(current());
        table().goTo(keep);
        return out;
    }
};

using test::whenShown;

const char* const kNotFound = "could not find the data specified.\r\n\r\nPerform another search?";

// Both 000001 Smith and 000003 SMITHSON match "smi", whatever the case. The dialog finds the
// first, Repeat Search goes on to the third, and the next repeat meets only Brown below it, so the
// question comes up and Yes starts again at 000001.
TEST(SearchMenu, NameSearchFindsFromTheTopAndRepeatSearchGoesOnAndWraps)
{
    SearchBench f({{"000001", "Smith", ""}, {"000002", "Jones", ""}, {"000003", "SMITHSON", ""}, {"000004", "Brown", ""}});
    // Starts on the last candidate, Brown. A search going on from there would have nothing left to
    // look at, so finding 000001 shows that the dialog begins at the top.
    f.table().last();
    // Moving the table alone does not move the grid, so the window is told to follow.
    f.window->ShowCurrentCandidate();
    ASSERT_FALSE(f.command("mnuRepeatSearch")->isEnabled()) << "nothing to repeat yet";
    auto seen = whenShown<TfrmQuickSearch>([](TfrmQuickSearch& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Quick Search");
        EXPECT_TRUE(dialog.pnlTextSearch->isVisible());
        EXPECT_FALSE(dialog.pnlOtherSearch->isVisible());
        EXPECT_EQ(dialog.lblSearchField->text(), "Candidate Name");
        EXPECT_EQ(dialog.txSearchData->maxLength(), 50);
        dialog.txSearchData->setText(QStringLiteral("smi"));
        // Off, as "smi" is only the beginning of the names. The next box is off too, so that no
        // response editor opens on a hit.
        dialog.cbExactMatch->setChecked(false);
        dialog.cbImmediateResponses->setChecked(false);
        dialog.bOK->click();
    });
    f.command("mnuSearchName")->trigger();
    ASSERT_TRUE(*seen);
    EXPECT_EQ(f.gridCurrent(), "000001") << "the dialog searches from the first candidate";
    // The mode and text stay in the system record after the dialog has gone, where they are at
    // hand for a later search.
    EXPECT_EQ(f.sys.QuickSearchMode, kSearchName);
    EXPECT_EQ(f.sys.QuickSearchText, "smi");

    ASSERT_TRUE(f.command("mnuRepeatSearch")->isEnabled());
    f.command("mnuRepeatSearch")->trigger();
    EXPECT_EQ(f.gridCurrent(), "000003");
    // The answer is queued before the command runs, because the question is asked inside
    // trigger().
    f.messages.expect(MessageType::Confirmation, kNotFound, mrYes);
    f.command("mnuRepeatSearch")->trigger();
    EXPECT_EQ(f.gridCurrent(), "000001") << "Yes goes round from the top";
}

// The text 42 is padded to the sheet's six digits and becomes 000042, both in the field and in the
// stored search text. With the responses box ticked, a hit opens the editor on that candidate.
TEST(SearchMenu, NumberSearchPadsTheNumberAndCanOpenTheResponses)
{
    SearchBench f({{"000001", "Ann", "ABCD"}, {"000042", "Bob", "BBBB"}});
    auto seen = whenShown<TfrmQuickSearch>([&f](TfrmQuickSearch& dialog) {
        // A number is always matched in full: the box is ticked and cannot be changed.
        EXPECT_TRUE(dialog.cbExactMatch->isChecked());
        EXPECT_FALSE(dialog.cbExactMatch->isEnabled());
        EXPECT_EQ(dialog.txSearchData->maxLength(), 32);
        dialog.txSearchData->setText(QStringLiteral("42"));
        dialog.cbImmediateResponses->setChecked(true);
        // Armed before OK is clicked, since the editor opens while click() is running. It has to
        // be dismissed here, or the click would not return.
        whenShown<TfrmResponseInfo>([](TfrmResponseInfo& editor) {
            EXPECT_EQ(editor.txCandNo->text(), "000042");
            editor.reject();
        });
        dialog.bOK->click();
        EXPECT_EQ(dialog.txSearchData->text(), "000042");
    });
    f.command("mnuSearchNumber")->trigger();
    ASSERT_TRUE(*seen);
    EXPECT_EQ(f.gridCurrent(), "000042");
    EXPECT_EQ(f.sys.QuickSearchText, "000042");
    EXPECT_TRUE(f.sys.ShowResponsesAfterSearch);
}

// Goes through real key events and not click(), because what matters is where the keyboard ends up
// after two nested dialogs have closed.
TEST(SearchMenu, AGivenUpSearchByKeysLeavesTheKeysWithTheResponseWindow)
{
    SearchBench f({{"000001", "Smith", ""}, {"000002", "Jones", ""}});
    f.window->activateWindow();
    // Focus can only be checked in an active window, so the test waits for that before it gives
    // the grid the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.window));
    auto* grid = f.window->findChild<QTableView*>(QStringLiteral("dbgScannedData"));
    grid->setFocus();
    auto seen = whenShown<TfrmQuickSearch>([&f](TfrmQuickSearch& dialog) {
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        EXPECT_TRUE(dialog.txSearchData->hasFocus());
        // Return typed in the text field presses OK only because OK is the default button.
        EXPECT_TRUE(dialog.bOK->isDefault());
        QTest::keyClicks(dialog.txSearchData, QStringLiteral("Nobody"));
        f.messages.expect(MessageType::Confirmation, kNotFound, mrNo);
        QTest::keyClick(dialog.txSearchData, Qt::Key_Return);
    });
    f.command("mnuSearchName")->trigger();
    ASSERT_TRUE(*seen);
    EXPECT_TRUE(f.messages.allShown());
    // Lets pending activation and focus events arrive before the two checks that follow.
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), f.window->window());
    EXPECT_EQ(QApplication::focusWidget(), grid) << "Ctrl+P and the other keys reach the window again";
}

// Neither candidate is selected, so the first search, limited to the selected, finds nothing. Yes
// keeps the dialog open, and the second search over all stops at 000002: with StopOnMissing off,
// the "<" of 000001 is passed over while the ">" of 000002 counts as an error.
TEST(SearchMenu, ErrorSearchAsksAgainAndKeepsTheDialogOpen)
{
    SearchBench f({{"000001", "Ann", "AB<D"}, {"000002", "Bob", "AB>D", false}});
    f.sys.StopOnMissing = false;
    // Set before the dialog opens, as it takes its first radio button from here.
    f.sys.QuickSearchSelected = true; // only the selected: Bob is not
    auto seen = whenShown<TfrmQuickSearch>([&f](TfrmQuickSearch& dialog) {
        EXPECT_TRUE(dialog.pnlOtherSearch->isVisible());
        EXPECT_EQ(dialog.lblSearchFor->text(), "Error");
        EXPECT_TRUE(dialog.rbSelected->isChecked());
        dialog.cbImmediateResponses->setChecked(false);
        f.messages.expect(MessageType::Confirmation, kNotFound, mrYes);
        dialog.bOK->click();
        EXPECT_TRUE(dialog.isVisible()) << "Yes from the dialog: search again";
        dialog.rbAll->setChecked(true);
        dialog.bOK->click();
    });
    f.command("mnuSearchError")->trigger();
    ASSERT_TRUE(*seen);
    EXPECT_EQ(f.gridCurrent(), "000002");
    EXPECT_FALSE(f.sys.QuickSearchSelected) << "the options are kept at close";
}

// Choosing P1 A finds "01" and "1" but not "10", so the field is compared as a number and not as a
// piece of text. 000001 has no sub-test on file but was selected from the start, and it is still
// selected afterwards, which makes 3.
TEST(SearchMenu, SubTestSearchSelectsWhoTookTheChosenSubTest)
{
    SearchBench f({{"000001", "A", "", true, ""},
                   {"000002", "B", "", false, "10"},
                   {"000003", "C", "", false, "01"},
                   {"000004", "D", "", false, "1"}});
    ASSERT_TRUE(f.command("mnuSearchSubTest")->isVisible());
    auto seen = whenShown<TfrmSearchSubTest>([](TfrmSearchSubTest& dialog) {
        ASSERT_EQ(dialog.lbxSubTests->count(), 5);
        // Row 2 of the five is P1 A, so the rows before it belong to other entries of the list. A
        // change to the tree in the bench moves this number.
        dialog.lbxSubTests->setCurrentRow(2); // P1 A
        dialog.fraButtons->btnOK->click();
    });
    f.command("mnuSearchSubTest")->trigger();
    ASSERT_TRUE(*seen);
    EXPECT_EQ(f.selected(), (std::vector<std::string>{"000001", "000003", "000004"}));
    EXPECT_EQ(f.window->document().SelectedCount, 3);
    EXPECT_TRUE(f.command("mnuDeselectAll")->isEnabled());
}

// Follows one search through all four steps. The two O'Brien rows pass the filter and are both
// selected, the second is deselected, and the inversion swaps them, leaving 000004 alone.
// Finishing removes the filter but keeps that selection.
TEST(SearchMenu, TheWizardFiltersBothGridsSelectsAndFinishesUnfiltered)
{
    SearchBench f({{"000001", "Smith", "", true},
                   {"000002", "O'Brien", ""},
                   {"000003", "Adams", ""},
                   {"000004", "O'Brien", ""}});
    auto seen = whenShown<TfrmSearchWizard>([&f](TfrmSearchWizard& wizard) {
        EXPECT_EQ(wizard.windowTitle(), "Candidate Selection Wizard Step 1 - Current Selections");
        EXPECT_TRUE(wizard.cbDeselectBeforeStart->isChecked()) << "something is selected";
        EXPECT_FALSE(wizard.bBack->isVisible());
        wizard.bNext->click();
        // The selections are cleared on leaving the first step, not at the end, so 000001 is gone
        // from the list already.
        EXPECT_TRUE(f.selected().empty()) << "cleared before the search";
        EXPECT_EQ(wizard.windowTitle(), "Candidate Selection Wizard Step 2 - Defining the criteria");
        // Field 1 is the candidate's name; field 0, the default, is the number.
        wizard.cboSearchFields->setCurrentIndex(1);
        // Between needs a second value, so its panel appears, and going back to Equal hides it
        // again.
        wizard.cboExpression->setCurrentIndex(static_cast<int>(Comparison::Between));
        EXPECT_TRUE(wizard.pnlAndBits->isVisible());
        wizard.cboExpression->setCurrentIndex(static_cast<int>(Comparison::Equal));
        EXPECT_FALSE(wizard.pnlAndBits->isVisible());
        // The apostrophe is deliberate: it is also the mark put round values in the sentence
        // below, and the filter must still find the name.
        wizard.txSearchValue1->setText(QStringLiteral("O'Brien"));
        wizard.bNext->click();
        EXPECT_EQ(wizard.lblSearchCriteria->text(), "Find all records where 'Candidate Name' is equal to 'O'Brien'");
        wizard.bNext->click();
        EXPECT_EQ(wizard.step(), 3);
        EXPECT_EQ(wizard.dbgSearchData->model()->rowCount(), 2);
        EXPECT_EQ(f.window->model().rowCount(), 2) << "the window's grid shows the same rows";
        wizard.bSelectAll->click();
        EXPECT_EQ(f.selected(), (std::vector<std::string>{"000002", "000004"}));
        // Rows count from 0 within the filtered list, so row 1 is 000004 and not the second
        // candidate of the file.
        wizard.dbgSearchData->setCurrentIndex(wizard.dbgSearchData->model()->index(1, 1));
        wizard.bDeselect->click();
        wizard.bInvert->click();
        EXPECT_EQ(f.selected(), (std::vector<std::string>{"000004"}));
        wizard.bFinish->click();
    });
    f.command("mnuSearchSearchWizard")->trigger();
    ASSERT_TRUE(*seen);
    EXPECT_EQ(f.window->model().rowCount(), 4) << "finished: every candidate shows again";
    // Counted after the filter is gone: the inversion changed only the rows found and did not
    // select 000001 or 000003.
    EXPECT_EQ(f.window->document().SelectedCount, 1);
}

// The box is unticked so that both selections survive the first step. That leaves Cancel itself as
// the one that clears them, and it must also take the filter off again, going from 1 row back to
// 2.
TEST(SearchMenu, CancellingTheWizardClearsEverySelection)
{
    SearchBench f({{"000001", "Smith", "", true}, {"000002", "Jones", "", true}});
    auto seen = whenShown<TfrmSearchWizard>([](TfrmSearchWizard& wizard) {
        wizard.cbDeselectBeforeStart->setChecked(false);
        wizard.bNext->click();
        // The two lists are left as they open, which gives the candidate number and "is equal to",
        // as FilterText shows.
        wizard.txSearchValue1->setText(QStringLiteral("000001"));
        wizard.bNext->click();
        wizard.bNext->click();
        EXPECT_EQ(wizard.FilterText, "Find all records where 'Candidate Number' is equal to '000001'");
        wizard.bBack->click();
        // Step 2 only shows the sentence, so going back from 3 passes over it and lands on 1.
        EXPECT_EQ(wizard.step(), 1) << "back from the selections goes to the criteria";
        wizard.bCancel->click();
    });
    f.command("mnuSearchSearchWizard")->trigger();
    ASSERT_TRUE(*seen);
    EXPECT_TRUE(f.selected().empty());
    EXPECT_EQ(f.window->document().SelectedCount, 0);
    EXPECT_EQ(f.window->model().rowCount(), 2);
}

} // namespace
} // namespace km

namespace km {
namespace {

TEST(SearchMenu, ExamDefinitionDefineOpensTheQuestionGrid)
{
    SearchBench f({{"000001", "Ann", ""}});
    // Shared between the two callbacks by value, so the inner one can set it while the test still
    // holds it. It proves that the second dialog really opened.
    auto grid = std::make_shared<bool>(false);
    auto seen = whenShown<TfrmExamSetup>([grid](TfrmExamSetup& setup) {
        // The entry has to be current before the definition is asked for; this takes the first one
        // two levels below the top.
        setup.olExams->setCurrentItem(setup.olExams->topLevelItem(0)->child(0)->child(0));
        whenShown<TfrmChooseQuestions>([grid](TfrmChooseQuestions& choose) {
            *grid = true;
            EXPECT_EQ(choose.sgdQuestions->model()->rowCount(), 2) << "the paper's two sub-tests";
            choose.btnCancel->click();
        });
        // Called directly, and it returns only when the question grid has been closed. The setup
        // dialog is then ended by hand, so that the menu command can return.
        setup.bDefineQuestionsClick();
        setup.done(mrClose);
    });
    f.command("mnuEditExamTitles")->trigger();
    ASSERT_TRUE(*seen);
    EXPECT_TRUE(*grid);
}

TEST(SearchMenu, EveryWizardStepIsReadableAtTheDefaultAndALargerFont)
{
    SearchBench f({{"000001", "Smith", "", true}});
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        // Made before the wizard, so the wizard is laid out with this font. It lasts for one pass
        // of the loop.
        test::ScaledApplicationFont font(scale);
        auto seen = whenShown<TfrmSearchWizard>([](TfrmSearchWizard& wizard) {
            EXPECT_THAT(test::unreadableTextsWhenShown(wizard), ::testing::IsEmpty());
            // Ends the wizard so that trigger() returns. Cancelling clears the selection as well,
            // so the second pass opens with nothing selected.
            wizard.bCancel->click();
        });
        f.command("mnuSearchSearchWizard")->trigger();
        ASSERT_TRUE(*seen);
    }
}

// Each step opens on its first control (Next where the step only explains,
// the candidates found on the last) with Tab going as laid out; Enter is
// Next and Escape cancels the wizard.
TEST(SearchMenu, TheWizardAnswersEnterAndEscapeAndTabsAsLaidOut)
{
    SearchBench f({{"000001", "Smith", "", true}, {"000002", "Jones", ""}});
    // The object names by step number, 0 to 3, so a control renamed or moved in the wizard must be
    // changed here too.
    const std::vector<std::string> firstFocus{"cbDeselectBeforeStart", "cboSearchFields", "bNext", "dbgSearchData"};
    auto seen = whenShown<TfrmSearchWizard>([&](TfrmSearchWizard& wizard) {
        // Without an active window there is no focus widget, and every check in the loop would
        // fail for the wrong reason.
        ASSERT_TRUE(test::showActive(wizard));
        for (int step = 0; step < 4; ++step) {
            SCOPED_TRACE(step);
            ASSERT_EQ(wizard.step(), step);
            // An ASSERT, since the widget is used on the next line.
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), firstFocus[step])
                << QApplication::focusWidget()->metaObject()->className();
            EXPECT_THAT(test::tabOrderFaults(wizard), ::testing::IsEmpty());
            // Return moves from step 0 to 1, 1 to 2 and 2 to 3. The last step is left out because
            // it is ended by Finish.
            if (step < 3) {
                EXPECT_TRUE(test::keyClicks(Qt::Key_Return, *wizard.bNext));
            }
        }
        // Escape on the last step must not act as Finish, which would keep the selections and not
        // cancel.
        EXPECT_FALSE(test::keyClicks(Qt::Key_Escape, *wizard.bFinish));
    });
    f.command("mnuSearchSearchWizard")->trigger();
    ASSERT_TRUE(*seen);
    EXPECT_TRUE(f.selected().empty()) << "cancelled: every selection cleared";
}

} // namespace
} // namespace km
