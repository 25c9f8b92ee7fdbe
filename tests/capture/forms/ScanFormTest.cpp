// The capture dialog offscreen on the Qt pump, with a simulated reader of
// each model on a real pseudo-terminal: the run starts once shown, a
// two-sheet batch ends in the captured-data file, the panels follow the run,
// and the dialog closes only by "Done".
#include "capture/Sheet.h"
#include "capture/forms/BufferPreviewForm.h"
#include "capture/forms/QtPump.h"
#include "capture/forms/ScanForm.h"
#include "capture/readers/CreateScanner.h"

#include "../DecodeLines.h"
#include "sim/AxiomeSimulator.h"
#include "sim/DrsSimulator.h"
#include "sim/NcsSimulator.h"
#include "sim/ScantronSimulator.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"
#include "support/qt/KeyboardWalk.h"
#include "support/qt/ReadableText.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace km {
namespace {

sim::SimSheet sheetOf(int rows, int fieldRow, char choice)
{
    sim::SimSheet sheet;
    sheet.front = sim::SimSheet::blankRows(rows);
    sim::SimSheet::mark(sheet.front, rows - fieldRow + 1, 10 - (choice - 'A'), 'E');
    return sheet;
}

struct ScanDialog : ::testing::Test {
    test::TempRoot root;
    QtPump pump;
    sim::Pty pty;
    test::ScriptedMessages messages;
    CaptureContext context{messages, &pump};
    ReaderSettingsSource settings{root / "tollomr.ini", root / "machine.ini", root / "user.ini"};
    std::filesystem::path output = root / "captured.dat";
    TSheet sheet;

    ScanDialog() : sheet(writeDecode(), context)
    {
        writeSettings("Type=Scantron iNSIGHT/NCS OpScan\r\nConfig=1\r\n");
        sheet.OpenOutput(output, kOutputCreate);
    }
    // The reader model and its settings: the [Scanner] section's lines.
    void writeSettings(const std::string& scanner)
    {
        root.write("tollomr.ini", "[Scanner]\r\n" + scanner +
                                      "[Communications]\r\nAutoDetectPort=0\r\nPortNo=1\r\nBaud=38400\r\n");
    }
    // One sheet with one answer field in record column 1 of two. The header
    // gives no test zones and no record length of its own, so every reader's
    // conversion reads column 1 as an ordinary answer field.
    std::filesystem::path writeDecode()
    {
        return root.write("SHEET.DEC", test::headerLine(0) + "\r\n" + test::sheetLine(1, 60, 0, 1, 2) + "\r\n" +
                                           test::markLine('H', "   1", 1, 10, "ABCD") + "\r\n");
    }
    std::unique_ptr<TfrmScanForm> dialog(serial::PortMap ports)
    {
        auto form = std::make_unique<TfrmScanForm>(context, std::move(ports), CreateScanner, settings);
        form->SetSheet(&sheet);
        return form;
    }
    // Calls `step` every 20 ms while the dialog runs (inside its loops too).
    static void watch(QObject* owner, std::function<void()> step)
    {
        auto* timer = new QTimer(owner);
        QObject::connect(timer, &QTimer::timeout, owner, step);
        timer->start(20);
    }
};

// A reader of one model holding a two-sheet batch whose answers are "B"
// and then "C"; the readers that decode the sheet themselves hold records.
struct ReaderModel {
    const char* name;
    std::string scanner; // the [Scanner] section's lines
    std::function<std::shared_ptr<void>(serial::EventPump&, sim::Pty&)> load;
};

void PrintTo(const ReaderModel& model, std::ostream* out)
{
    *out << model.name;
}

std::string recordOf(char choice)
{
    return {choice, ' '};
}

// A reader made from `args` on the pty, fed the sheets answering "B" and "C".
template <typename Reader, typename Sheet, typename... Args>
std::function<std::shared_ptr<void>(serial::EventPump&, sim::Pty&)> holding(Sheet sheet, Args... args)
{
    return [=](serial::EventPump& pump, sim::Pty& pty) {
        auto reader = std::make_shared<Reader>(pump, pty, args...);
        for (char choice : {'B', 'C'})
            reader->feed(sheet(choice));
        return std::shared_ptr<void>(reader);
    };
}

const ReaderModel kReaderModels[] = {
    {"Ncs", "Type=Scantron iNSIGHT/NCS OpScan\r\nConfig=1\r\n",
     holding<sim::NcsSimulator>([](char choice) { return sheetOf(60, 1, choice); }, 1)},
    {"Drs", "Type=DRS CD & OMR\r\n",
     holding<sim::DrsSimulator>([](char choice) { return sim::DrsSheet{60, 0, recordOf(choice)}; })},
    {"Scantron", "Type=Datascan/Scantron 8X00\r\n", holding<sim::ScantronSimulator>(&recordOf, 8000)},
    {"Scanmark", "Type=Scantron Scanmark 2000\r\n", holding<sim::ScantronSimulator>(&recordOf, 2000)},
    {"Axiome", "Type=Axiome AXM 900\r\n",
     holding<sim::AxiomeSimulator>([](char choice) { return sim::AxiomeSheet{60, 0, recordOf(choice)}; })},
};

struct ScanDialogModels : ScanDialog, ::testing::WithParamInterface<ReaderModel> {};

TEST_P(ScanDialogModels, CapturesATwoSheetBatchIntoTheFileAndClosesOnlyByDone)
{
    writeSettings(GetParam().scanner);
    const auto reader = GetParam().load(pump, pty);
    auto form = dialog(serial::PortMap({{1, pty.slavePath()}}, {}));
    EXPECT_EQ(form->pnlUserAction->text(), "Please Wait .");
    EXPECT_EQ(form->txLastSheetStatus->text(), "Initialising Scanner.");
    bool visibleBeforeDone = false;
    bool clicked = false;
    QElapsedTimer elapsed;
    elapsed.start();
    watch(form.get(), [&] {
        if (clicked)
            return;
        if (form->txGoodCount->text() == "2") {
            clicked = true;
            QTest::qWait(100); // the reader has nothing more: the dialog waits
            visibleBeforeDone = form->isVisible();
            form->close(); // refused while the run goes on
            visibleBeforeDone = visibleBeforeDone && form->isVisible();
            QTest::mouseClick(form->btnCancel, Qt::LeftButton);
        } else if (elapsed.elapsed() > 30000) {
            clicked = true; // a run that never gets there fails below, not by hanging
            QTest::mouseClick(form->btnCancel, Qt::LeftButton);
        }
    });
    EXPECT_EQ(form->Execute(), kScanNormal);
    EXPECT_TRUE(visibleBeforeDone);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->txGoodCount->text(), "2");
    EXPECT_EQ(form->txBadCount->text(), "0");
    EXPECT_EQ(test::readText(output), "B \n\rC \n\r");
}

INSTANTIATE_TEST_SUITE_P(Readers, ScanDialogModels, ::testing::ValuesIn(kReaderModels),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ScanDialog, FailedStartStaysOpenUntilDone)
{
    auto form = dialog(serial::PortMap({{1, root / "no-such-device"}}, {}));
    messages.expect(MessageType::Error, "A problem occurred when attempting to initialise the scanner.");
    bool openAfterFailure = false;
    watch(form.get(), [&] {
        if (form->Session().Started() && !form->Session().Running() && form->isVisible()) {
            openAfterFailure = true;
            // Not left waiting: the panels say the run is over.
            EXPECT_EQ(form->pnlScannerStatus->text(), "Stopped");
            EXPECT_EQ(form->pnlUserAction->text(), "The reader could not be used. Press Done to close.");
            QTest::mouseClick(form->btnCancel, Qt::LeftButton);
        }
    });
    EXPECT_EQ(form->Execute(), kScanFailed);
    EXPECT_TRUE(openAfterFailure);
    EXPECT_FALSE(sheet.OutputOpen());
}

TEST_F(ScanDialog, DoneBeforeTheStartClosesTheOutputAndNeverTalksToTheReader)
{
    sim::NcsSimulator reader(pump, pty, 1);
    auto form = dialog(serial::PortMap({{1, pty.slavePath()}}, {}));
    QTimer::singleShot(0, form.get(), [&] { QTest::keyClick(form.get(), Qt::Key_Escape); });
    EXPECT_EQ(form->Execute(), kScanNormal);
    EXPECT_FALSE(form->Session().Running());
    EXPECT_FALSE(sheet.OutputOpen());
    QTest::qWait(50);
    EXPECT_EQ(reader.transcript(), "");
}

TEST(BufferPreviewForm, ShowsThePreviewTextInItsMemo)
{
    TBufferPreviewForm form("Decoded buffer: \r\n1        41 A\r\n");
    EXPECT_EQ(form.windowTitle(), "Buffer Preview");
    EXPECT_EQ(form.mContents->toPlainText(), "Decoded buffer: \n1        41 A\n");
}

TEST_F(ScanDialog, EveryTextIsReadableAtTheDefaultAndALargerFont)
{
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        test::ScaledApplicationFont font(scale);
        auto form = dialog(serial::PortMap({{1, pty.slavePath()}}, {}));
        EXPECT_THAT(test::unreadableTextsWhenShown(*form), ::testing::IsEmpty());
    }
}

// The counts and messages are shown, not filled in: the focus is on Done.
TEST_F(ScanDialog, OpensOnDoneWithTabAsLaidOut)
{
    auto form = dialog(serial::PortMap({{1, pty.slavePath()}}, {}));
    ASSERT_TRUE(test::showActive(*form));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), form->btnCancel);
    EXPECT_THAT(test::tabOrderFaults(*form), ::testing::IsEmpty());
}

} // namespace
} // namespace km
