// "Read Candidate Sheets" from the response window, offscreen: the reader
// settings file maps COM1 to a pseudo-terminal with the NCS simulator on
// it, the capture dialog runs on the Qt pump until Done, and the window
// shows the captured candidates afterwards.
#include "capture/forms/QtPump.h"
#include "capture/forms/ScanForm.h"
#include "capture/forms/ComConfig.h"
#include "capture/forms/OMRConfig.h"
#include "capture/forms/ScanSummaryForm.h"
#include "foundation/forms/TvdButtons.h"
#include "fixtures/ExamFixtures.h"
#include "workspace/intake/CaptureRunSheets.h"
#include "fixtures/ScoringFixtures.h"
#include "foundation/services/KeyState.h"
#include "foundation/services/Progress.h"
#include "foundation/services/RegionalSettings.h"
#include "model/exam/ExamInfo.h"
#include "model/resfile/ResFile.h"
#include "model/settings/KMGlob.h"
#include "model/settings/OmrIniFile.h"
#include "sim/NcsSimulator.h"
#include "support/FakeClock.h"
#include "support/MacroRoot.h"
#include "support/ScriptedMessages.h"
#include "model/resfile/OpenResponseFile.h"
#include "model/resfile/SheetRegistry.h"
#include "workspace/forms/grid/CandidateTableModel.h"
#include "workspace/forms/response/ResponseWindow.h"
#include "workspace/forms/options/OptionsDialog.h"
#include "platform/ini/IniFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTreeWidget>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace km {
namespace {

// Plays a capture run through the real response window, with a simulated reader on the other end
// of a pseudo-terminal. CaptureWindow writes the settings and sheet files, creates a response file
// for five questions and shows its window. The tests load sheets into the reader, queue the
// expected messages and trigger a menu command, which blocks while its dialogs are open; a timer
// works those dialogs from inside. What the timer sees is mostly stored in local variables and
// checked after the command returns. ForgetReaderSettings drops the settings file name around each
// window, so that no test picks up another's.
struct ForgetReaderSettings {
    ForgetReaderSettings() { ForgetOMRIniFileName(); }
    ~ForgetReaderSettings() { ForgetOMRIniFileName(); }
};

// A response window over a new file on the TEST sheet, with the NCS
// simulator on a pseudo-terminal mapped to COM1.
struct CaptureWindow {
    test::MacroRoot root;
    ForgetReaderSettings forget;
    QtPump pump;
    sim::Pty pty;
    // Built on the pump and the pseudo-terminal, so it has to stay declared after both; it is then
    // also destroyed before them.
    sim::NcsSimulator reader{pump, pty, 1};
    TSystemRec sys;
    test::ScriptedMessages messages;
    NullProgress progress;
    test::FakeClock clock;
    NoKeysDown keys;
    FixedRegionalSettings regional;
    std::unique_ptr<TMdiForm> form;

    // Only COM1 is mapped to the pseudo-terminal. Any other port number gives settings that name a
    // port with nothing behind it.
    explicit CaptureWindow(int portNo = 1)
    {
        root.write("CommonAppData/Tollvane/Common/tollomr.ini",
                   "[Scanner]\r\nType=Scantron iNSIGHT/NCS OpScan\r\nConfig=1\r\nHeads=1\r\n"
                   "[Communications]\r\nAutoDetectPort=0\r\nPortNo=" + std::to_string(portNo) +
                       "\r\nBaud=9600\r\n[Ports]\r\nCOM1=" + pty.slavePath().string() + "\r\n");
        sys.DatabaseFolder = root / "data/";
        sys.DefinitionsFile = root / "Kestramark.def";
        sys.Upgraded = true;
        sys.StopOnError = false;
        std::filesystem::create_directories(sys.DatabaseFolder);
        root.write("data/TEST.sdn", test::captureRunDefinition().text());
        root.write("data/TEST.dec", test::captureRunDecode());
        // The sheet files above have to exist before this load, and the lookup of TEST.dec in the
        // registry comes after it.
        LoadSheetData(sys, {messages, progress}, 1);
        auto document = CreateResponseFile(sys, {messages, progress, clock, {}}, root / "Maths.res",
                                           test::ExamTreeBuilder("Master", 1, 5).decodeFile("TEST.dec").build(),
                                           FindRegisteredSheet(sys.SheetRegistry, "TEST.dec"));
        EXPECT_NE(document, nullptr);
        // Has to happen before the document is moved into the window below.
        document->scoringList = test::ScoringListBuilder(document->SheetDef->Info).singles(5, 4).build();
        form = std::make_unique<TMdiForm>(std::move(document),
                                          ResponseWindowServices{sys, messages, keys, regional, 1});
        form->show();
    }
    // The body runs before any member is destroyed, so the window closes while the reader,
    // settings and messages it works with are still there. This also holds when a test stops
    // early.
    ~CaptureWindow() { form->close(); }
};

TEST(ResponseWindowCapture, ReadCandidateSheetsFillsTheWindowFromTheReader)
{
    CaptureWindow w;
    auto& reader = w.reader;
    auto& messages = w.messages;
    auto& form = *w.form;
    auto& sys = w.sys;

    // Both sheets are in the hopper before the command starts, so the run finds them waiting.
    reader.feed(test::captureRunSheet("101", "ABCDA"));
    reader.feed(test::captureRunSheet("102", "DCBAD"));
    QTimer watch;
    QStringList summaryLines;
    // Stays -1 if the run never gets as far as Done, which cannot be confused with an empty grid.
    int rowsBeforeDone = -1;
    QString secondRowBeforeDone;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // The capture options are summed up first; OK starts the run and the
        // ticked box keeps the summary away from later runs.
        if (auto* summary = qobject_cast<TfrmScanSummary*>(QApplication::activeModalWidget())) {
            for (int i = 0; i < summary->summaryListWidget->count(); ++i)
                summaryLines << summary->summaryListWidget->item(i)->text();
            summary->dontShowCheckBox->setChecked(true);
            QTest::mouseClick(summary->fraButtons->btnOK, Qt::LeftButton);
            return;
        }
        auto* dialog = qobject_cast<TfrmScanForm*>(QApplication::activeModalWidget());
        // Done is pressed only when both sheets are counted as good, the hopper is empty and the
        // button is enabled. Until then a tick does nothing and the next one looks again.
        if (dialog && dialog->txGoodCount->text() == "2" && reader.hopperEmpty() && dialog->btnCancel->isEnabled()) {
            // Each accepted sheet is in the grid before Done.
            rowsBeforeDone = form.model().rowCount();
            // The second row is read only if it is there; column 1 holds the candidate number.
            if (rowsBeforeDone == 2)
                secondRowBeforeDone = form.model().data(form.model().index(1, 1), Qt::DisplayRole).toString();
            QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
        }
    });
    watch.start(20);
    messages.expect(MessageType::Confirmation, "Would you like to view the Scan Log now?", mrNo);
    form.findChild<QAction*>(QStringLiteral("mnuScanNewForms"))->trigger();
    watch.stop();

    // Each line is a label, a tab and a value, and the fourth is an empty separator. Port 1, 9600
    // baud and No for autodetection come from the settings file written by CaptureWindow.
    EXPECT_EQ(summaryLines.mid(0, 6), QStringList({"COM Port\t1", "Speed (Baud)\t9600", "Autodetect Port\tNo", "",
                                                   "OMR\tScantron iNSIGHT/NCS OpScan", "Minimum Darkness\t6"}));
    EXPECT_TRUE(summaryLines.contains("Stop on errors\tNo"));
    // Ticking the box in the summary has switched it off in the system settings.
    EXPECT_FALSE(sys.ShowScanSummary);
    EXPECT_EQ(rowsBeforeDone, 2);
    EXPECT_EQ(secondRowBeforeDone, "102");
    EXPECT_EQ(form.model().rowCount(), 2);
    EXPECT_EQ(form.document().RecordCount, 2);
    EXPECT_FALSE(form.isFileModified()) << "the run ends with a save";
    // The document remembers that a capture was started on it, and the candidate range can no
    // longer be set.
    EXPECT_TRUE(form.document().fileState.changeFlags & kChangeCaptureStarted);
    EXPECT_FALSE(form.findChild<QAction*>(QStringLiteral("mnuSetCandidateRange"))->isEnabled());
    EXPECT_TRUE(messages.allShown());
}

TEST(ResponseWindowCapture, AMissingPortOpensTheCommunicationsOptionsUntilOneIsChosen)
{
    // Port 5 has no entry under [Ports], so the run has to stop and ask before it can reach the
    // reader.
    CaptureWindow w(5);
    bool optionsShown = false;
    bool summaryShown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* modal = QApplication::activeModalWidget();
        if (auto* options = qobject_cast<TOptionsForm*>(modal)) {
            optionsShown = true;
            // The page list is hidden, which keeps the user on the communications page.
            EXPECT_FALSE(options->findChild<QTreeWidget*>(QStringLiteral("pageTreeWidget"))->isVisible());
            auto* port = options->findChild<QComboBox*>(QStringLiteral("portComboBox"));
            // The entries are found by the port number stored with them, as their text has more in
            // it than the name, such as "COM1 (" and a description.
            port->setCurrentIndex(port->findData(1));
            options->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
        } else if (auto* summary = qobject_cast<TfrmScanSummary*>(modal)) {
            summaryShown = true;
            summary->fraButtons->btnCancel->click();
        }
    });
    watch.start(20);
    w.messages.expect(MessageType::Confirmation,
                      "Communications settings are incorrect. Do you want to configure communications now?", mrYes);
    w.form->findChild<QAction*>(QStringLiteral("mnuScanNewForms"))->trigger();
    watch.stop();
    EXPECT_TRUE(optionsShown);
    EXPECT_TRUE(summaryShown) << "the port is there now, so the run went on to the summary";
    EXPECT_EQ(w.form->document().RecordCount, 0) << "Cancel on the summary abandons the run";
    // Cancel without ticking the box leaves the summary switched on for the next run.
    EXPECT_TRUE(w.sys.ShowScanSummary);
    // The chosen port has been written back to the settings file in place of 5. The default of 0
    // would show up if the entry were missing.
    EXPECT_EQ(ini::IniFile(GetOMRIniFileName()).readInteger("Communications", "PortNo", 0), 1);
    EXPECT_TRUE(w.messages.allShown());
}

// Shows `command`'s dialog of type T, hands it to `check` and closes it.
template <class T>
bool showsDialog(QAction* command, const std::function<void(T&)>& check)
{
    // Triggering the command blocks until the dialog closes, so the timer finds, checks and
    // rejects it from inside. The result stays false if the command returns without having shown a
    // dialog of type T.
    bool shown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            shown = true;
            // Stopped before the check, so the dialog is handed over only once even if the check
            // runs the event loop.
            poll.stop();
            check(*dialog);
            dialog->reject();
        }
    });
    poll.start(10);
    command->trigger();
    return shown;
}

TEST(ResponseWindowCapture, TheHiddenReaderCommandsOpenTheReaderDialogs)
{
    CaptureWindow w;
    auto* scanner = w.form->findChild<QAction*>(QStringLiteral("mnuSelectScanner"));
    // The command is hidden from the menu but can still be triggered, which the next check relies
    // on.
    EXPECT_FALSE(scanner->isVisible());
    EXPECT_TRUE(showsDialog<TfrmOMRConfig>(scanner, [](TfrmOMRConfig& dialog) {
        EXPECT_EQ(dialog.modelComboBox->currentText(), "Scantron iNSIGHT/NCS OpScan");
        EXPECT_TRUE(dialog.modelComboBox->isEnabled()) << "the sheet names no reader model";
    }));
    // Only the start of the text is compared, because a description of the port follows the
    // bracket.
    EXPECT_TRUE(showsDialog<TfrmComConfig>(
        w.form->findChild<QAction*>(QStringLiteral("mnuConfigureCommunications")),
        [](TfrmComConfig& dialog) { EXPECT_TRUE(dialog.portComboBox->currentText().startsWith("COM1 (")); }));
}

} // namespace
} // namespace km
