// The candidate response editor window offscreen: tabs, the key filter, grey
// cells, the certainty-column keys, view-only, delete, acceptance, and Edit |
// Responses on a real response file.
#include "workspace/forms/editor/ResponseInfoForm.h"

#include "foundation/services/KeyState.h"
#include "foundation/services/Progress.h"
#include "foundation/services/RegionalSettings.h"
#include "foundation/forms/CharGrid.h"
#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/settings/KMGlob.h"
#include "platform/dbase/Table.h"
#include "support/FakeClock.h"
#include "support/MacroRoot.h"
#include "support/ScriptedMessages.h"
#include "workspace/editor/EditorFixtures.h"
#include "model/resfile/OpenResponseFile.h"
#include "model/resfile/SheetRegistry.h"
#include "workspace/forms/response/ResponseWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace km {
namespace {

using test::EditorBench;

// The candidate table in memory, walked by the navigation buttons.
class MemoryCursor final : public CandidateCursor {
public:
    explicit MemoryCursor(test::MemoryStore& store) : m_store(store) {}
    bool deletable = true;
    bool failing = false;   // the table cannot be read
    int deleted = 0;
    bool atStart() const override { return m_store.current == 0; }
    // Written as current + 1 rather than size() - 1, because the size is unsigned and would wrap
    // round on an empty table.
    bool atEnd() const override { return m_store.current + 1 >= m_store.rows.size(); }
    // Tag 1 goes to the first row, 2 to the previous, 3 to the next and other tags to the last.
    // Previous and next stop at the ends: with two rows, tag 3 from row 1 gives min(2, 1) = 1. A
    // failing table throws before the position changes, so the current row is kept.
    void move(int tag) override
    {
        if (failing)
            throw Error("The candidate table could not be read.");
        const std::size_t last = m_store.rows.size() - 1;
        const std::size_t at = m_store.current;
        m_store.current = tag == 1 ? 0 : tag == 2 ? (at > 0 ? at - 1 : 0) : tag == 3 ? std::min(at + 1, last) : last;
    }
    bool canDelete() const override { return deletable; }
    // Counts the request and leaves the row in the store, so the tests check whether a deletion
    // was asked for, not its effect on the table.
    bool deleteCurrent() override
    {
        ++deleted;
        return true;
    }

private:
    test::MemoryStore& m_store;
};

// Types into a cell and leaves it downwards, which commits it.
void typeInto(TCharGrid& grid, int row, int column, const char* keys)
{
    grid.setFocus();
    grid.setCurrentCell(row, column);
    // The keys go to the viewport, where the grid receives them and opens its in-place editor.
    QTest::keyClicks(grid.viewport(), keys);
    // Editors closed earlier may still be waiting for deletion. Flushing them keeps the lookup
    // below from finding a stale one with the same name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // With no editor open there is nothing to commit, so the Down key is not sent.
    if (auto* editor = grid.findChild<QLineEdit*>(QStringLiteral("InplaceEditor")))
        QTest::keyClick(editor, Qt::Key_Down);
}

// One editor window over a bench and a table in memory.
struct EditorWindow {
    test::MemoryStore store;
    test::ScriptedMessages messages;
    // Built from the store, which therefore has to be declared before it. Moving the cursor
    // changes the store's current row, which the form shares.
    MemoryCursor cursor{store};
    // Handed to the form by pointer, so a test can read back what acceptance does to the automatic
    // number.
    std::int32_t nextCandNo = 9;
    std::unique_ptr<CandidateEditorModel> model;
    // Declared after the model, so the form is destroyed before the model it refers to.
    std::unique_ptr<TfrmResponseInfo> form;

    // Edit mode on a table of one candidate holding `responses`.
    EditorWindow(EditorBench& bench, std::string_view responses, bool viewOnly = false)
    {
        // The row is added before the form opens, so there is a record to load.
        store.rows.push_back({{"CandNo", "000000001"}, {"CandName", "Ann Lee"}, {"Responses", std::string(responses)}});
        model = std::make_unique<CandidateEditorModel>(bench.setup(), EditorMode::Edit);
        model->viewOnly = viewOnly;
        open();
    }
    // Acceptance: the sheet as the run read it.
    explicit EditorWindow(std::unique_ptr<CandidateEditorModel> accepting) : model(std::move(accepting)) { open(); }

    // Both constructors end here, so editing and acceptance run on the same services and differ in
    // the model they bring and in whether the store already has a row.
    void open()
    {
        form = std::make_unique<TfrmResponseInfo>(
            *model, ResponseInfoServices{messages, store, &cursor, nullptr, nullptr, {}, {}, &nextCandNo, true, {}});
        form->show();
    }
    TCharGrid& grid() const { return *form->sgResponses; }
    void type(int row, int column, const char* keys) const { typeInto(grid(), row, column, keys); }
    QStringList tabs() const
    {
        QStringList texts;
        for (int i = 0; i < form->pcCandidateData->count(); ++i)
            texts << form->pcCandidateData->tabText(i);
        return texts;
    }
};

TEST(ResponseInfoForm, TabsNameThePapersAndATabShowsItsOwnPaper)
{
    EditorBench one;
    EditorWindow single(one, "ABCD");
    EXPECT_EQ(single.tabs(), (QStringList{"&Responses  ", "Additional &Data  "}));
    EXPECT_EQ(single.form->windowTitle(), "Responses");
    EXPECT_EQ(single.form->gbResponses->title(), "Responses");

    EditorBench three;
    three.papers.PaperCount = 3;
    // Indexed by paper number, with entry 0 unused. Paper 2 has no questions and so gets no tab,
    // which makes tab index and paper number differ from the second tab on.
    three.papers.Questions = {0, 10, 0, 10};
    EditorWindow window(three.editor("ABCD", EditorMode::Acceptance));
    EXPECT_EQ(window.tabs(), (QStringList{"Paper &1  ", "Paper &3  ", "Additional &Data  "}));
    window.form->pcCandidateData->setCurrentIndex(1);
    EXPECT_EQ(window.model->currentPaper(), 3) << "the second tab is paper 3, not paper 2";
    EXPECT_EQ(window.form->gbResponses->title(), "Responses - Paper 3");
    // Index 2 is the last tab, after the two papers.
    window.form->pcCandidateData->setCurrentIndex(2);
    EXPECT_FALSE(window.form->pnlScores->isVisible()) << "Additional Data hides the scores";
}

TEST(ResponseInfoForm, ARefusedKeyIsExplainedAndATypedOneIsSavedAsChanged)
{
    EditorBench bench;
    EditorWindow window(bench, "ACD");
    window.messages.expect(MessageType::Information, "Must be one of :\r\n'ABCD<> '");
    window.type(0, 0, "e");
    EXPECT_EQ(window.grid().item(0, 0)->text(), "A") << "nothing stored";
    EXPECT_FALSE(window.model->cell(1, 1).changed());

    window.type(0, 0, "b");
    EXPECT_EQ(window.grid().item(0, 0)->text(), "B");
    // Leaving the cell downwards moved to the next question, so the key was committed and not
    // merely typed.
    EXPECT_EQ(window.grid().currentRow(), 1);
    EXPECT_TRUE(window.model->cell(1, 1).changed());
    EXPECT_EQ(window.grid().item(0, 0)->foreground().color(), QColor(0, 0, 255)) << "the audit colour";

    window.form->btnOk->click();
    EXPECT_EQ(window.form->result(), mrOk);
    const std::string saved = window.store.rows.at(0).at("Responses");
    ASSERT_EQ(saved.size(), 2400u);
    // A response changed by hand is stored with its high bit set: B is 0x42, and 0x42 + 0x80 =
    // 0xC2.
    EXPECT_EQ(static_cast<unsigned char>(saved[0]), 0xC2);
    // C and D were not touched and stay plain characters. The fourth question had no response and
    // is stored as '<'.
    EXPECT_EQ(saved.substr(1, 3), "CD<");
}

TEST(ResponseInfoForm, CellsBeyondAQuestionsItemsAreGreyAndSkipped)
{
    EditorBench bench(test::sheetWithPapers({test::paperSpec(0, 3, 6)}), test::ExamTreeBuilder("Master", 1, 6).build());
    // Question 1 has three items and question 2 has two, but the sheet keeps three places for
    // both. Row 1, column 2 is therefore a place without an item.
    bench.scoring = test::ScoringListBuilder(bench.sheet.Info).trueFalse({1, 0, 1}).trueFalse({1, 0}).build();
    EditorWindow window(bench, "TFTTF");
    auto& grid = window.grid();
    ASSERT_EQ(grid.columnCount(), 3);
    EXPECT_EQ(grid.model()->headerData(2, Qt::Horizontal).toString(), "C");
    EXPECT_FALSE(grid.item(1, 2)->flags() & Qt::ItemIsEnabled);
    EXPECT_TRUE(grid.item(0, 2)->flags() & Qt::ItemIsEnabled);

    const QColor face = grid.palette().color(QPalette::Button);
    // If the two palette colours were equal, the painted check below could not tell a grey cell
    // from a normal one.
    ASSERT_NE(face, grid.palette().color(QPalette::Base));
    const QImage painted = grid.viewport()->grab().toImage();
    const auto centre = [&](int row, int column) {
        // Samples the grabbed image at the middle of the cell, away from its borders.
        return painted.pixelColor(grid.visualRect(grid.model()->index(row, column)).center());
    };
    EXPECT_EQ(centre(1, 2), face) << "a raised grey box";
    EXPECT_NE(centre(0, 2), face);

    grid.setCurrentCell(1, 1);
    EXPECT_EQ(window.form->lblPart->text(), "Part");
    EXPECT_EQ(window.form->lblPartLetter->text(), "B");
    // Row 1, column 1 counts from zero, so the position is 1 * 3 + 1 + 1 = 5.
    EXPECT_EQ(window.form->lblResponseNo->text(), "5") << "three parts a question";
    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_Right);
    // Right from column 1 would land on the grey cell. The Down key below tries to reach the same
    // cell from above.
    EXPECT_NE(grid.currentColumn(), 2) << "the grey cell is never entered";
    grid.setCurrentCell(0, 2);
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_NE(grid.currentIndex(), grid.model()->index(1, 2));
}

TEST(ResponseInfoForm, LeftAndRightJumpBetweenTheAnswerAndItsCertainty)
{
    EditorBench bench(EditorBench::Certainty{});
    // The first five characters are the answers and the last five, 23331, are their certainty
    // marks. Row 2 thus shows answer C with mark 3.
    EditorWindow window(bench, "ABCDA23331");
    auto& grid = window.grid();
    ASSERT_EQ(grid.columnCount(), 3) << "answer, spacer, certainty";
    EXPECT_EQ(grid.model()->headerData(2, Qt::Horizontal).toString(), "CM");
    EXPECT_FALSE(grid.item(0, 1)->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(window.form->lblSAScore->text(), "CM %");
    // Asks whether the field would show inside the form, whatever the state of the form itself.
    EXPECT_TRUE(window.form->txSAScore->isVisibleTo(window.form.get()));
    EXPECT_FALSE(window.form->txSAScore->toolTip().isEmpty());

    grid.setFocus();
    grid.setCurrentCell(2, 2);
    // The spacer in column 1 is disabled, so one key press has to cross two columns and stay on
    // the same row.
    QTest::keyClick(&grid, Qt::Key_Left);
    EXPECT_EQ(grid.currentColumn(), 0);
    EXPECT_EQ(grid.currentRow(), 2);
    QTest::keyClick(&grid, Qt::Key_Right);
    EXPECT_EQ(grid.currentColumn(), 2);

    // From the open cell editor too, the typed mark committed on the way.
    QTest::keyClicks(grid.viewport(), "1");
    // Clears editors that were closed earlier, so the one found next is the one just opened by
    // typing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* editor = grid.findChild<QLineEdit*>(QStringLiteral("InplaceEditor"));
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Left);
    EXPECT_EQ(grid.currentColumn(), 0);
    // Model cells count from 1, so grid row 2, column 2 is cell(3, 3). Its mark was 3 and the
    // typed 1 has replaced it.
    EXPECT_EQ(window.model->cell(3, 3).ch(), '1');
    EXPECT_EQ(window.form->lblResponse->text(), "Response");
}

TEST(ResponseInfoForm, ViewOnlyShowsTheRecordAndChangesNothing)
{
    EditorBench bench;
    EditorWindow window(bench, "ABCD", true);
    auto& form = *window.form;
    EXPECT_FALSE(form.btnOk->isEnabled());
    EXPECT_FALSE(form.pnlTop->isEnabled());
    EXPECT_FALSE(form.pnlNav->isEnabled());
    EXPECT_FALSE(form.gbAdditional->isEnabled());
    EXPECT_FALSE(form.mnuDelete->isEnabled());
    EXPECT_EQ(form.txCandNo->text(), "000000001");
    // The grid itself is still there to type into, so the refusal is tested with a real key press
    // and not just by the disabled controls.
    window.type(0, 0, "b");
    EXPECT_EQ(window.model->cell(1, 1).ch(), 'A');
    form.btnCancel->click();   // no question
    EXPECT_EQ(form.result(), mrCancel);
    EXPECT_EQ(window.store.posts, 0);
}

TEST(ResponseInfoForm, DeleteActsOnlyOnTheRecordBeingEdited)
{
    EditorBench bench;
    EditorWindow editing(bench, "ABCD");
    EXPECT_TRUE(editing.form->mnuDelete->isEnabled());
    editing.form->mnuDelete->trigger();
    EXPECT_EQ(editing.cursor.deleted, 1);

    EditorWindow accepting(bench.editor("ABCD", EditorMode::Acceptance));
    EXPECT_FALSE(accepting.form->mnuDelete->isEnabled()) << "the sheet is not the table's current row";
    // A disabled QAction ignores trigger(), so the request never reaches the cursor.
    accepting.form->mnuDelete->trigger();
    EXPECT_EQ(accepting.cursor.deleted, 0);
    for (auto* button : accepting.form->navButtons)
        EXPECT_FALSE(button->isEnabled());
}

TEST(ResponseInfoForm, EditsSurviveATabChangeAndCancelAsksToAbandonThem)
{
    EditorBench bench(EditorBench::TwoPapers{});
    EditorWindow window(bench, "ABCDABCDAB");
    // Changes position 1 from A to D. The grid then shows paper 2 in the same cells, so the edit
    // has to be held by the model to come back.
    window.type(0, 0, "d");
    window.form->pcCandidateData->setCurrentIndex(1);
    // In ABCDABCDAB the sixth character is B, while the first is A, so the cell shows which paper
    // is loaded.
    EXPECT_EQ(window.grid().item(0, 0)->text(), "B") << "paper 2 starts at position 6";
    window.form->pcCandidateData->setCurrentIndex(0);
    EXPECT_EQ(window.grid().item(0, 0)->text(), "D");

    // Answering No keeps the window and the edit, which is why the second attempt has to ask
    // again.
    window.messages.expect(MessageType::Confirmation, "Abandon any changes to this record?", mrNo);
    window.form->btnCancel->click();
    EXPECT_TRUE(window.form->isVisible());
    window.messages.expect(MessageType::Confirmation, "Abandon any changes to this record?", mrYes);
    // Escape takes the same route as the Cancel button, question included.
    QTest::keyClick(window.form.get(), Qt::Key_Escape);
    EXPECT_FALSE(window.form->isVisible());
    EXPECT_EQ(window.store.posts, 0);
}

TEST(ResponseInfoForm, NavigationSavesOnlyAChangedRecord)
{
    EditorBench bench;
    EditorWindow window(bench, "ABCD");
    window.store.rows.push_back({{"CandNo", "000000002"}, {"Responses", "DDDD"}});
    // The second row was added after the form opened, so the navigation buttons have to be worked
    // out again before Next is enabled.
    window.form->FormActivate();
    // The buttons are in the order first, previous, next, last. On the first of two rows, next is
    // enabled and first is not.
    ASSERT_TRUE(window.form->navButtons[2]->isEnabled());
    EXPECT_FALSE(window.form->navButtons[0]->isEnabled());
    window.form->navButtons[2]->click();
    EXPECT_EQ(window.store.posts, 0) << "nothing changed";
    EXPECT_EQ(window.form->txCandNo->text(), "000000002");
    EXPECT_EQ(window.grid().item(0, 0)->text(), "D");
    EXPECT_FALSE(window.form->navButtons[3]->isEnabled());

    window.type(1, 0, "a");
    // The edit has to be saved before the cursor moves, or it would be written to the row being
    // moved to.
    window.form->navButtons[0]->click();
    EXPECT_EQ(window.store.posts, 1);
    // The second answer went from D to A by hand: 0x41 + 0x80 = 0xC1. It is in row 1 of the store,
    // the row that was left.
    EXPECT_EQ(static_cast<unsigned char>(window.store.rows.at(1).at("Responses")[1]), 0xC1);
    EXPECT_EQ(window.form->txCandNo->text(), "000000001");
}

TEST(ResponseInfoForm, UserFieldsSitOnAdditionalDataAndNextErrorReachesThem)
{
    EditorBench bench;
    auto& lookups = bench.sheet.Info.Lookups;
    // The field definitions are set before the window is built, because the controls found below
    // are made from them.
    lookups.resize(2);
    lookups[0].Label = "Class";
    lookups[0].Type = kLookupNumber;
    lookups[0].Editable = true;
    lookups[0].MaxValue = 50;
    lookups[1].Label = "Colour";
    lookups[1].Type = kLookupCoded;
    lookups[1].Editable = true;
    lookups[1].Required = true;
    // The first two entries are the marks for a missing and a multiple value, so real choices
    // start at index 2.
    lookups[1].ValueTexts = {"<", ">", "Red", "Blue"};
    EditorWindow window(bench, "ABCD");
    auto& row = window.store.rows[0];
    row["USER1"] = "12";
    // A required field holding the missing mark is the one error that Next Error should find.
    row["USER2"] = "<";
    // The form had already loaded the row without these values, so it is loaded again.
    window.form->LoadRecord();

    auto* number = window.form->findChild<QLineEdit*>(QStringLiteral("UserField1"));
    auto* colour = window.form->findChild<QComboBox*>(QStringLiteral("UserField2"));
    ASSERT_TRUE(number && colour);
    EXPECT_EQ(number->text(), "12");
    EXPECT_EQ(number->geometry().topLeft(), QPoint(150, 40));
    // The second field sits 50 below the first: 40 + 50 = 90.
    EXPECT_EQ(colour->geometry().topLeft(), QPoint(150, 90));
    EXPECT_EQ(window.form->findChild<QLabel*>(QStringLiteral("lblUserField2"))->text(), "Colour");
    number->clear();
    QTest::keyClicks(number, "x7");
    EXPECT_EQ(number->text(), "7") << "digits only";
    QTest::keyClicks(number, "7");
    // Going over the maximum clears the whole field, not just the last digit.
    EXPECT_EQ(number->text(), "") << "77 is above the field's 50";

    window.form->btnNextError->click();
    EXPECT_EQ(window.form->pnlErrors->text(), "Multi-mark or Missing Value in user data");
    EXPECT_EQ(window.form->pcCandidateData->currentIndex(), 1) << "Additional Data";
    // There is no second error, so the search reports that and disables its button.
    window.form->btnNextError->click();
    EXPECT_EQ(window.form->pnlErrors->text(), "No errors found");
    EXPECT_FALSE(window.form->btnNextError->isEnabled());

    colour->setCurrentIndex(2);
    window.form->btnOk->click();
    // The row stores the text of the choice, not its index.
    EXPECT_EQ(window.store.rows[0].at("USER2"), "Red");
}

// Acts on the editor once it is shown modally.
void whenEditorShown(std::function<void(TfrmResponseInfo&)> act)
{
    // Allocated on the heap because it has to outlive this function: callers arm it first and then
    // open the modal window.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (auto* form = qobject_cast<TfrmResponseInfo*>(QApplication::activeModalWidget())) {
            // Stopped before act runs, since act may process events and a running timer would call
            // it a second time.
            poll->stop();
            // Deleted later because this code is still running inside the timer's own signal, and
            // the lambda holding act belongs to that connection.
            poll->deleteLater();
            act(*form);
        }
    });
    poll->start();
}

TEST(ResponseInfoForm, AFailingTableIsReportedAndTheEditorStays)
{
    EditorBench bench;
    EditorWindow window(bench, "ABCD");
    window.store.rows.push_back({{"CandNo", "000000002"}, {"Responses", "DDDD"}});
    window.form->FormActivate();
    // Switched on after the activation, so the failure comes from the button click alone.
    window.cursor.failing = true;
    window.messages.expect(MessageType::Error, "The candidate table could not be read.");
    window.form->navButtons[2]->click();
    EXPECT_TRUE(window.form->isVisible());
    // The move threw before changing the row, so the editor still shows the candidate it had.
    EXPECT_EQ(window.form->txCandNo->text(), "000000001");
}

// Acceptance as a capture run drives it: a sheet read into the run's model,
// the window shown modally, the operator's decision returned.
TEST(ResponseInfoForm, AcceptanceShowsTheSheetAndReturnsTheDecision)
{
    EditorBench bench;
    auto sheet = bench.editor("ABCD", EditorMode::Acceptance);
    sheet->candNo = "000000007";
    EditorWindow window(std::move(sheet));
    // The constructor has already shown the form, while ShowAcceptance shows it modally by itself.
    window.form->hide();

    // Armed beforehand, because ShowAcceptance does not return until the operator's decision is
    // made.
    whenEditorShown([](TfrmResponseInfo& form) { form.btnOk->click(); });
    EXPECT_EQ(window.form->ShowAcceptance(), mrOk);
    ASSERT_EQ(window.store.rows.size(), 1u) << "appended";
    EXPECT_EQ(window.store.rows[0].at("CandNo"), "000000007");
    EXPECT_EQ(window.store.rows[0].at("Responses").substr(0, 5), "ABCD<");

    // The next sheet of the run, numbered automatically, holds a multiple mark.
    window.model->candNo = "000000008";
    window.model->paperStrings.at(0) = ">BCD";
    // Called after the new string is set, so the cells are taken from it and not from the previous
    // sheet.
    window.model->showPaper(1);
    whenEditorShown([&window](TfrmResponseInfo& form) {
        EXPECT_EQ(form.pnlErrors->text(), "Multi-mark, Missing or Invalid Value in response");
        // No to the question about errors means the sheet is not stored, and ShowAcceptance
        // returns mrCancel.
        window.messages.expect(MessageType::Confirmation, "The record still has some errors.", mrNo);
        form.btnOk->click();
    });
    EXPECT_EQ(window.form->ShowAcceptance(), mrCancel);
    EXPECT_EQ(window.store.rows.size(), 1u);
    // The number started at 9 and goes down by one, so the rejected sheet's 000000008 can be used
    // again.
    EXPECT_EQ(window.nextCandNo, 8) << "the automatic number is given back";
    EXPECT_EQ(window.model->operatorAnswer, mrCancel);

    // Cancel asks before a scanned sheet is rejected.
    whenEditorShown([&window](TfrmResponseInfo& form) {
        window.messages.expect(MessageType::Confirmation, "Reject this scanned record?", mrNo);
        form.btnCancel->click();
        EXPECT_TRUE(form.isVisible());
        // The No above left the window open, so a second click asks again. Yes then closes it with
        // nothing appended.
        window.messages.expect(MessageType::Confirmation, "Reject this scanned record?", mrYes);
        form.btnCancel->click();
    });
    EXPECT_EQ(window.form->ShowAcceptance(), mrCancel);
    EXPECT_EQ(window.messages.shown().back().help, 22222);
    EXPECT_EQ(window.store.rows.size(), 1u);
}

// A response file on disk opened in its window, as the operator has it.
struct ResponseFileBench {
    test::MacroRoot root;
    TSystemRec sys;
    test::ScriptedMessages messages;
    NullProgress progress;
    test::FakeClock clock;
    NoKeysDown keys;
    FixedRegionalSettings regional;
    std::filesystem::path file;

    ResponseFileBench()
    {
        sys.DatabaseFolder = root / "data/";
        std::filesystem::create_directories(sys.DatabaseFolder);
        sys.SettingsFile = root / "Kestramark.ini";
        root.write("data/TEST.sdn", test::SheetDefinitionBuilder().text());
        clock.set({2026, 12, 17, 9, 30});
        // The definition has to be on disk by now, because the sheet is looked up in the registry
        // right after this.
        LoadSheetData(sys, {messages, progress}, 1);
        file = root / "Exam1.res";
        auto document = CreateResponseFile(sys, {messages, progress, clock, {}}, file,
                                           test::ExamTreeBuilder("Master", 1, 100).decodeFile("TEST.dec").build(),
                                           FindRegisteredSheet(sys.SheetRegistry, "TEST.dec"));
        // A complete key, so Responses and Reports need not ask for one.
        document->scoringList = test::ScoringListBuilder(document->SheetDef->Info).singles(100).build();
        // The two rows hold different responses, so an edit saved to the wrong candidate would
        // show.
        for (const auto& [number, responses] : {std::pair{"000000001", "ABCD"}, std::pair{"000000002", "BBBB"}}) {
            auto& table = document->table();
            table.append();
            table.setText("CandNo", number);
            table.setMemo("Responses", responses);
            table.post();
        }
        document->SaveDataFile();
    }
    // Reads the file from disk again. It supplies the window's document and, once that window is
    // gone, a fresh view of what was saved.
    std::unique_ptr<ResponseDocument> reopen()
    {
        return OpenResponseFile(sys, {messages, progress, clock, {}}, file, OpenMode::Operator);
    }
    // The window deletes itself when closed.
    TMdiForm* window() { return new TMdiForm(reopen(), ResponseWindowServices{sys, messages, keys, regional, 1}); }
};

// Walks the table from its first row and returns an empty string when the number is not found. The
// table's current row is moved by the search.
std::string storedResponses(ResponseDocument& document, const std::string& number)
{
    auto& table = document.table();
    for (bool more = table.first(); more; more = table.next())
        if (table.text("CandNo") == number)
            return table.memo("Responses");
    return {};
}

TEST(ResponseInfoForm, EditResponsesSavesIntoTheResponseFile)
{
    ResponseFileBench f;
    auto* window = f.window();
    window->show();
    auto* command = window->findChild<QAction*>(QStringLiteral("mnuEditResponses"));
    ASSERT_TRUE(command->isEnabled());
    // The checks inside the callback are skipped silently if the editor never opens, so the test
    // requires this flag as well.
    bool shown = false;
    whenEditorShown([&shown](TfrmResponseInfo& form) {
        shown = true;
        EXPECT_EQ(form.txCandNo->text(), "000000001");
        // Row 1 is the second question, so B becomes C for the first candidate.
        typeInto(*form.sgResponses, 1, 0, "c");
        form.btnOk->click();
    });
    command->trigger();
    ASSERT_TRUE(shown);
    window->close();
    // Closing merely schedules the window's deletion. Flushing it here destroys the window and its
    // document before the file is opened again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    auto document = f.reopen();
    ASSERT_NE(document, nullptr);
    const std::string responses = storedResponses(*document, "000000001");
    ASSERT_GE(responses.size(), 4u);
    EXPECT_EQ(responses[0], 'A');
    // C is 0x43, and 0x43 + 0x80 = 0xC3.
    EXPECT_EQ(static_cast<unsigned char>(responses[1]), 0xC3) << "C, changed by hand";
    EXPECT_EQ(storedResponses(*document, "000000002").substr(0, 4), "BBBB");
}

TEST(ResponseInfoForm, CancelLeavesTheRowUntouched)
{
    ResponseFileBench f;
    auto* window = f.window();
    window->show();
    const auto paths = window->document().paths();
    // The raw bytes are taken with the window already open, so changes made by opening the file
    // are not counted against the editor.
    const auto table = test::readAll(paths.dbf);
    const auto memo = test::readAll(paths.dbt);
    bool shown = false;
    whenEditorShown([&](TfrmResponseInfo& form) {
        shown = true;
        // A real edit is needed, since Cancel asks its question when there are changes to abandon.
        typeInto(*form.sgResponses, 0, 0, "d");
        f.messages.expect(MessageType::Confirmation, "Abandon any changes to this record?", mrYes);
        form.btnCancel->click();
    });
    window->findChild<QAction*>(QStringLiteral("mnuEditResponses"))->trigger();
    ASSERT_TRUE(shown);
    // Compared before the window is closed, so the result covers what the editor did and not what
    // closing may write.
    EXPECT_EQ(test::readAll(paths.dbf), table);
    EXPECT_EQ(test::readAll(paths.dbt), memo);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace km
