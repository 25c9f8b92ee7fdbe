// The capture dialog offscreen on the Qt pump, with the NCS simulator on a
// real pseudo-terminal: the run starts once shown, the panels follow it,
// and the dialog closes only by "Done".
#include "capture/Sheet.h"
#include "capture/forms/BufferPreviewForm.h"
#include "capture/forms/QtPump.h"
#include "capture/forms/ScanForm.h"
#include "capture/readers/CreateScanner.h"

#include "../DecodeLines.h"
#include "sim/NcsSimulator.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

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
        root.write("tollomr.ini", "[Scanner]\r\nType=Scantron iNSIGHT/NCS OpScan\r\nConfig=1\r\n"
                                  "[Communications]\r\nAutoDetectPort=0\r\nPortNo=1\r\nBaud=38400\r\n");
        sheet.OpenOutput(output, kOutputCreate);
    }
    std::filesystem::path writeDecode()
    {
        return root.write("SHEET.DEC", test::headerLine(2) + "\r\n" + test::sheetLine(1, 60, 0, 1, 2) + "\r\n" +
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

TEST_F(ScanDialog, RunsTheCaptureWhenShownAndClosesOnlyByDone)
{
    sim::NcsSimulator reader(pump, pty, 1);
    reader.feed(sheetOf(60, 1, 'B'));
    reader.feed(sheetOf(60, 1, 'C'));
    auto form = dialog(serial::PortMap({{1, pty.slavePath()}}, {}));
    EXPECT_EQ(form->pnlUserAction->text(), "Please Wait .");
    EXPECT_EQ(form->txLastSheetStatus->text(), "Initialising Scanner.");
    bool visibleBeforeDone = false;
    bool clicked = false;
    watch(form.get(), [&] {
        if (!clicked && form->txGoodCount->text() == "2" && reader.hopperEmpty()) {
            clicked = true;
            QTest::qWait(100); // the reader has nothing more: the dialog waits
            visibleBeforeDone = form->isVisible();
            form->close(); // refused while the run goes on
            visibleBeforeDone = visibleBeforeDone && form->isVisible();
            QTest::mouseClick(form->btnCancel, Qt::LeftButton);
        }
    });
    EXPECT_EQ(form->Execute(), kScanNormal);
    EXPECT_TRUE(visibleBeforeDone);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->txBadCount->text(), "0");
    EXPECT_EQ(form->txLastSheetStatus->text(), "Sheet Accepted");
    EXPECT_EQ(test::readText(output), "B \n\rC \n\r");
}

TEST_F(ScanDialog, FailedStartStaysOpenUntilDone)
{
    auto form = dialog(serial::PortMap({{1, root / "no-such-device"}}, {}));
    messages.expect(MessageType::Error, "A problem occurred when attempting to initialise the scanner.");
    bool openAfterFailure = false;
    watch(form.get(), [&] {
        if (form->Session().Started() && !form->Session().Running() && form->isVisible()) {
            openAfterFailure = true;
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

} // namespace
} // namespace km
