// The response window's Delete and Set Candidate Number Range offscreen,
// through their menu commands on a response file on disk, and the ticks
// the grid shows for the selected candidates.
#include "workspace/forms/response/CandidateRangeDialog.h"
#include "workspace/forms/response/ResponseWindow.h"

#include "fixtures/ExamFixtures.h"
#include "foundation/services/KeyState.h"
#include "foundation/services/Progress.h"
#include "foundation/services/RegionalSettings.h"
#include "foundation/forms/ThemedDBGrid.h"
#include "foundation/forms/TvdButtons.h"
#include "model/resfile/ResFile.h"
#include "model/settings/KMGlob.h"
#include "platform/dbase/Table.h"
#include "support/FakeClock.h"
#include "support/ScriptedMessages.h"
#include "support/qt/WhenShown.h"
#include "support/TempRoot.h"
#include "model/resfile/OpenResponseFile.h"
#include "model/resfile/ResponseDocument.h"
#include "model/resfile/SheetRegistry.h"
#include "workspace/forms/grid/CandidateTableModel.h"

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <set>

namespace km {
namespace {

// A response file of five-digit candidate numbers, some of them selected.
struct RangeBench {
    // The folder is declared first and so destroyed last, after everything that works on files
    // inside it.
    test::TempRoot root;
    TSystemRec sys;
    test::ScriptedMessages messages;
    NullProgress progress;
    test::FakeClock clock;
    NoKeysDown keys;
    FixedRegionalSettings regional;
    std::filesystem::path file;
    // Never deleted here: the window is expected to delete itself once closed. Null means that no
    // window is open, which lets close() be called twice.
    TMdiForm* window = nullptr;

    // Builds the file in the order its parts depend on each other: the sheet definition is
    // written, LoadSheetData registers it, and only then can FindRegisteredSheet supply it for the
    // new response file. The rows go in through that first document, and the window gets a second
    // one read from disk.
    RangeBench(const std::vector<std::string>& numbers, const std::set<std::string>& selected)
    {
        sys.DatabaseFolder = root / "data/";
        std::filesystem::create_directories(sys.DatabaseFolder);
        sys.SettingsFile = root / "Kestramark.ini";
        test::SheetDefinitionBuilder sheet;
        sheet.set("Decode File", "CandNoLen", 5L);
        root.write("data/TEST.sdn", sheet.text());
        clock.set({2026, 12, 17, 9, 30});
        LoadSheetData(sys, {messages, progress}, 1);
        file = root / "Exam1.res";
        auto document = CreateResponseFile(sys, {messages, progress, clock, {}}, file,
                                           test::ExamTreeBuilder("Master", 1, 100).decodeFile("TEST.dec").build(),
                                           FindRegisteredSheet(sys.SheetRegistry, "TEST.dec"));
        auto& table = document->table();
        for (const auto& number : numbers) {
            table.append();
            table.setText("CandNo", number);
            table.setText("CandName", "Name " + number);
            table.setMemo("Responses", "AB" + number);
            // Candidates made here carry 0, those added by the range command carry 1, so the last
            // field of savedRows() tells the two apart.
            table.setInteger("Scanned", 0);
            table.setLogical("Selected", selected.count(number) > 0);
            table.post();
        }
        // Has to come before open(), which reads the file from disk.
        document->SaveDataFile();
        window = new TMdiForm(open(), ResponseWindowServices{sys, messages, keys, regional, 1});
        window->show();
    }
    ~RangeBench() { close(); }
    std::unique_ptr<ResponseDocument> open()
    {
        return OpenResponseFile(sys, {messages, progress, clock, {}}, file, OpenMode::Operator);
    }
    // Closing may only post the window's deletion. The test has no event loop running at this
    // point, so the posted deletion is delivered by hand; otherwise the window and its document
    // could still hold the file when it is opened again.
    void close()
    {
        if (!window)
            return;
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window = nullptr;
    }
    // Gives null when the window has no action of that name, so a misspelt name shows up as a
    // crash at the first use and not as a failed check.
    QAction* command(const char* name) { return window->findChild<QAction*>(QString::fromLatin1(name)); }
    // Number, name and responses of every candidate of the saved file.
    std::vector<std::string> savedRows()
    {
        // The window goes first, so that the rows come from what reached the disk and not from its
        // live document. After this call window is null, and a test can no longer ask it anything.
        close();
        auto document = open();
        std::vector<std::string> rows;
        auto& table = document->table();
        // first() and next() answer whether there is a record to stand on, so an empty table gives
        // an empty list.
        for (bool on = table.first(); on; on = table.next())
            rows.push_back(table.text("CandNo") + "|" + table.text("CandName") + "|" + table.memo("Responses") + "|"
                           + std::to_string(table.integer("Scanned")));
        return rows;
    }
};

using test::whenShown;

// Asks twice with the same three candidates selected. No must leave all 10 rows, and Yes must
// leave 10 - 3 = 7 with the selection count back at 0. The third trigger has no message queued,
// since with nothing selected there is no question to answer.
TEST(CandidateCommands, DeleteRemovesTheSelectedCandidatesOnly)
{
    RangeBench f({"00001", "00002", "00003", "00004", "00005", "00006", "00007", "00008", "00009", "00010"},
                 {"00002", "00003", "00007"});
    auto* remove = f.command("mnuDeleteCand");
    ASSERT_TRUE(remove->isEnabled());
    f.messages.expect(MessageType::Warning, "Delete selected 3 candidates ?", mrNo);
    remove->trigger();
    EXPECT_EQ(f.window->model().rowCount(), 10);

    f.messages.expect(MessageType::Warning, "Delete selected 3 candidates ?", mrYes);
    remove->trigger();
    EXPECT_EQ(f.window->model().rowCount(), 7);
    EXPECT_EQ(f.window->document().RecordCount, 7);
    EXPECT_EQ(f.window->document().SelectedCount, 0);
    EXPECT_FALSE(f.command("mnuDeselectAll")->isEnabled());

    // Nothing selected: nothing asked, nothing gone.
    remove->trigger();
    EXPECT_EQ(f.window->model().rowCount(), 7);

    // Name and responses are compared along with the number, so a deletion that leaves a memo
    // attached to the wrong candidate fails here.
    const std::vector<std::string> kept{"00001|Name 00001|AB00001|0", "00004|Name 00004|AB00004|0",
                                        "00005|Name 00005|AB00005|0", "00006|Name 00006|AB00006|0",
                                        "00008|Name 00008|AB00008|0", "00009|Name 00009|AB00009|0",
                                        "00010|Name 00010|AB00010|0"};
    EXPECT_EQ(f.savedRows(), kept);
}

// A saved index can fall behind its table (an older copy put back, another
// program's change): the window still lists every candidate in number order.
TEST(CandidateCommands, TheListKeepsNumberOrderWhenTheSavedIndexIsBehindTheTable)
{
    // The numbers are out of order on purpose: file order would show 00003 first, so only a list
    // sorted by number can pass.
    RangeBench f({"00003", "00001", "00002"}, {});
    f.close();
    const auto paths = ResponseFilePaths::of(f.file);
    // The index as it stands for three records, kept in memory to be put back after the table has
    // moved on.
    const auto behind = test::readAll(paths.rsx);
    {
        // Changes the table in the two ways an old index misses: 00000 is a record it has no entry
        // for, and 00002 becomes 00009, so its entry carries the wrong key. The block ends the
        // document before its index file is overwritten below.
        auto document = f.open();
        auto& table = document->table();
        table.append();
        table.setText("CandNo", "00000");
        table.post();
        // The tag has to be chosen before the seek, which looks the number up in the current
        // order.
        table.setTag("CandNo");
        ASSERT_TRUE(table.seek("00002"));
        table.edit();
        table.setText("CandNo", "00009");
        table.post();
        document->SaveDataFile();
    }
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // the window opens the file.
    std::ofstream(paths.rsx, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(behind.data()), static_cast<std::streamsize>(behind.size()));

    // close() left window null, so a new one is stored in the same field for the destructor to
    // close.
    f.window = new TMdiForm(f.open(), ResponseWindowServices{f.sys, f.messages, f.keys, f.regional, 1});
    f.window->show();
    const auto& model = f.window->model();
    std::vector<std::string> shown;
    // A row is a place in the list and recordOf() turns it into a record of the table. Reading
    // through it checks the order that the user sees.
    for (int row = 0; row < model.rowCount(); ++row)
        shown.push_back(f.window->document().candidateText(model.recordOf(row), "CandNo"));
    EXPECT_EQ(shown, (std::vector<std::string>{"00000", "00001", "00003", "00009"}));
}

// Nothing is selected at first, so the 3 in the question comes from Select All alone. With the
// last candidate gone, Delete itself must be disabled and the saved file must hold no rows.
TEST(CandidateCommands, SelectAllThenDeleteAsksForEveryCandidate)
{
    RangeBench f({"00001", "00002", "00003"}, {});
    f.command("mnuSelectAll")->trigger();
    EXPECT_FALSE(f.command("mnuSelectAll")->isEnabled());
    f.messages.expect(MessageType::Warning, "Delete selected 3 candidates ?", mrYes);
    f.command("mnuDeleteCand")->trigger();
    EXPECT_EQ(f.window->model().rowCount(), 0);
    EXPECT_FALSE(f.command("mnuDeleteCand")->isEnabled());
    EXPECT_TRUE(f.savedRows().empty());
}

// The tick column's box is the one the style draws on the cell's ground,
// for a ticked and an unticked row alike, and follows a tick at once.
TEST(CandidateCommands, TheTickColumnShowsEachRowsBoxAsTheStyleDrawsIt)
{
    RangeBench f({"00001", "00002", "00003"}, {"00002"});
    auto* grid = f.window->findChild<TThemedDBGrid*>(QStringLiteral("dbgScannedData"));
    ASSERT_NE(grid, nullptr);
    const auto& model = f.window->model();
    ASSERT_EQ(model.rowCount(), 3);
    const QStyle* style = grid->style();
    const QSize size(style->pixelMetric(QStyle::PM_IndicatorWidth), style->pixelMetric(QStyle::PM_IndicatorHeight));
    // Rows 1 and 2, below the current row, show the grid's own ground.
    const auto shownBox = [&](int row) {
        const QRect cell = grid->visualRect(model.index(row, 0));
        // Works out where the box should be: the cell less one pixel on each side, with a box of
        // the style's indicator size centred in it.
        const QRect box =
            QStyle::alignedRect(grid->layoutDirection(), Qt::AlignCenter, size, cell.adjusted(1, 1, -1, -1));
        // grab() paints the viewport at the time of the call, so a tick set just before is seen
        // without waiting for a repaint. Both pictures are brought to the same format before they
        // are compared.
        return grid->viewport()->grab().toImage().copy(box).convertToFormat(QImage::Format_ARGB32);
    };
    const auto drawnBox = [&](bool ticked) {
        QImage image(size, QImage::Format_ARGB32);
        // The ground is filled first because a style may leave parts of the box transparent, and
        // those parts would otherwise be undefined pixels.
        image.fill(grid->palette().color(QPalette::Base));
        QStyleOptionButton box;
        box.state = QStyle::State_Enabled | (ticked ? QStyle::State_On : QStyle::State_Off);
        box.rect = QRect(QPoint(0, 0), size);
        QPainter painter(&image);
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &painter, grid);
        return image;
    };
    // If the style drew both states alike, the comparisons that follow would pass whatever the
    // grid shows.
    EXPECT_NE(drawnBox(true), drawnBox(false));
    EXPECT_EQ(shownBox(1), drawnBox(true));
    EXPECT_EQ(shownBox(2), drawnBox(false));

    // Row 2 has to be current for Select One to tick it. The current row then goes back to 0, so
    // that row 2 is painted on the plain ground again and can match drawnBox().
    grid->setCurrentIndex(model.index(2, 1));
    f.command("mnuSelectOne")->trigger();
    grid->setCurrentIndex(model.index(0, 1));
    EXPECT_EQ(shownBox(2), drawnBox(true));
    EXPECT_EQ(shownBox(1), drawnBox(true));
}

// With 5 as start and 1 as end, No to the first warning leaves the dialog open. The second OK
// swaps them to 1 to 5 and meets 00003, which is on file already. No to that keeps the old record,
// so 4 new candidates and 1 old one make 5.
TEST(CandidateCommands, RangeSwapsReversedValuesAndRegistersTheNumbers)
{
    RangeBench f({"00003"}, {});
    auto* range = f.command("mnuSetCandidateRange");
    ASSERT_TRUE(range->isEnabled());
    // Must be armed before the command is triggered, because trigger() does not return until the
    // dialog is closed. The expectations inside run only if the dialog shows, which is why *seen
    // is asserted afterwards.
    auto seen = whenShown<TfrmCandidateRange>([&f](TfrmCandidateRange& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Candidate Range");
        EXPECT_EQ(dialog.spStart->maximum(), 999999999);
        dialog.spStart->setValue(5);
        dialog.spEnd->setValue(1);
        f.messages.expect(MessageType::Warning, "The start values should be less than the end value, \r\n", mrNo);
        dialog.fraButtons->btnOK->click();
        EXPECT_TRUE(dialog.isVisible()) << "No leaves the dialog open";
        // Both answers are queued before the click, as the boxes come up while click() is still
        // running.
        f.messages.expect(MessageType::Warning, "Would you like to swap these values and continue?", mrYes);
        f.messages.expect(MessageType::Warning, "The candidate number 00003 already exists.", mrNo);
        dialog.fraButtons->btnOK->click();
    });
    range->trigger();
    ASSERT_TRUE(*seen);
    EXPECT_EQ(f.window->model().rowCount(), 5);
    EXPECT_EQ(f.window->document().RecordCount, 5);
    EXPECT_TRUE(f.window->document().fileState.changeFlags & kChangeImportedOrRange);
    const auto saved = f.savedRows();
    ASSERT_EQ(saved.size(), 5u);
    // A new candidate has no name and a Scanned value of 1, so 00001 starts with "00001||" and
    // ends with "|1"; the responses in between are not compared. Prefixing "0000" gives five
    // digits only while i + 1 is below 10.
    for (std::size_t i = 0; i < saved.size(); ++i) {
        const std::string number = "0000" + std::to_string(i + 1);
        if (number == "00003")
            EXPECT_EQ(saved[i], "00003|Name 00003|AB00003|0") << "No keeps the candidate on file";
        else
            EXPECT_TRUE(saved[i].starts_with(number + "||") && saved[i].ends_with("|1")) << saved[i];
    }
}

// The end value is set to 9 before Cancel, so a dialog that stored its range anyway would add rows
// to the single candidate on file.
TEST(CandidateCommands, CancelledRangeWritesNothing)
{
    RangeBench f({"00003"}, {});
    auto seen = whenShown<TfrmCandidateRange>([](TfrmCandidateRange& dialog) {
        dialog.spEnd->setValue(9);
        dialog.fraButtons->btnCancel->click();
    });
    f.command("mnuSetCandidateRange")->trigger();
    ASSERT_TRUE(*seen);
    EXPECT_EQ(f.window->model().rowCount(), 1);
}

} // namespace
} // namespace km
