// The reader and serial settings dialogs and the capture options summary
// offscreen, over a real settings file and real pseudo-terminals.
#include "capture/forms/ComConfig.h"
#include "capture/forms/OMRConfig.h"
#include "capture/forms/ScanSummaryForm.h"

#include "foundation/forms/TvdButtons.h"
#include "platform/ini/IniFile.h"
#include "sim/Pty.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"
#include "support/qt/ReadableText.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace km {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// All three paths lie in the temporary root, and only tollomr.ini is written by the fixture. The
// dialogs share source, so what one stores can be read back from the same file.
struct ReaderDialogs : ::testing::Test {
    test::TempRoot root;
    test::ScriptedMessages messages;
    ReaderSettingsSource source{root / "tollomr.ini", root / "machine.ini", root / "user.ini"};

    void writeSettings(const std::string& scanner, const std::string& communications)
    {
        // Replaces the whole file, so a test starts with just the two sections it names. Keys left
        // out are truly absent.
        root.write("tollomr.ini", "[Scanner]\r\n" + scanner + "\r\n[Communications]\r\n" + communications);
    }
    std::string read(const char* section, const char* key) const
    {
        // The default cannot be mistaken for a stored value, so an absent key is told apart from
        // one that is present but empty.
        return ini::IniFile(source.file).readString(section, key, "(missing)");
    }
};

QStringList itemsOf(QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Runs `step` on the first modal dialog that comes up, once it is active:
// a dialog gets its first focus when activated, which on a loaded machine
// can come a moment after it is shown.
void whenModal(QObject& owner, std::function<void(QWidget*)> step)
{
    // The owner is the dialog itself, so the timer goes with it if the step never runs. Call this
    // before exec(), which does not return until the step closes the dialog; whatever the step
    // captures by reference must live until then.
    auto* poll = new QTimer(&owner);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, step] {
        auto* dialog = QApplication::activeModalWidget();
        if (dialog && dialog->isActiveWindow()) {
            // Stopped before the step, because a step that runs events of its own would otherwise
            // be started again by the next tick.
            poll->stop();
            step(dialog);
        }
    });
    poll->start();
}

TEST_F(ReaderDialogs, CommunicationsListsTheMachinesPortsAsTextAndStoresTheChoice)
{
    sim::Pty com1, com2, com10;
    // Port 10 makes the sort order visible, and Parity is set although its panel is hidden, to see
    // whether it survives Ok.
    writeSettings("Type=DRS CD & OMR\r\n", "AutoDetectPort=0\r\nPortNo=10\r\nBaud=9600\r\nParity=2\r\n");
    const serial::PortMap ports({{1, com1.slavePath()}, {2, com2.slavePath()}, {10, com10.slavePath()}}, {});
    TfrmComConfig dialog(messages, source, [&] { return ports; });
    dialog.show();
    const auto item = [](const char* port, const sim::Pty& pty) {
        return QString::fromLatin1(port) + " (" + QString::fromStdString(pty.slavePath().string()) + ")";
    };
    // Ports are sorted as text, so COM10 comes before COM2. The last entry is a free number, one
    // above the highest known port: 10 + 1 = 11.
    EXPECT_EQ(itemsOf(dialog.portComboBox),
              QStringList({item("COM1", com1), item("COM10", com10), item("COM2", com2), "COM11 (no device)"}));
    EXPECT_EQ(itemsOf(dialog.baudComboBox), QStringList({"2400", "4800", "9600", "19200", "38400"}));
    EXPECT_EQ(dialog.portComboBox->currentText(), item("COM10", com10));
    EXPECT_EQ(dialog.deviceComboBox->currentText().toStdString(), com10.slavePath().string());
    EXPECT_EQ(dialog.baudComboBox->currentText(), "9600");
    EXPECT_FALSE(dialog.autoDetectPanel->isVisible()) << "offered only on the options page";
    EXPECT_FALSE(dialog.parityPanel->isVisible());

    // Index 2 is COM2 because of the text order; by number it would have been COM10.
    dialog.portComboBox->setCurrentIndex(2);
    // The panel is hidden, but the box still holds a value, and Ok stores it.
    dialog.autoDetectCheckBox->setChecked(true);
    QTest::mouseClick(dialog.fraButtons->btnOK, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), mrOk);
    EXPECT_EQ(read("Communications", "Port"), "COM2");
    EXPECT_EQ(read("Communications", "PortNo"), "2");
    EXPECT_EQ(read("Communications", "AutoDetectPort"), "1");
    EXPECT_EQ(read("Communications", "Parity"), "2") << "hidden settings keep their values";
    // A line under Ports is written only where the device differs from the one the port already
    // has.
    EXPECT_EQ(read("Ports", "COM2"), "(missing)") << "the port's own device needs no line";

    dialog.show();
    dialog.portComboBox->setCurrentIndex(-1);
    // Calls the handler directly; true means the settings were accepted and stored. Having no port
    // is allowed and is written as number 0.
    ASSERT_TRUE(dialog.btnOKClick());
    EXPECT_EQ(read("Communications", "PortNo"), "0") << "no port chosen";
    EXPECT_EQ(read("Communications", "Port"), "COM0");
}

TEST_F(ReaderDialogs, CommunicationsMapsAPortToATypedDeviceAndRefusesWhatIsNoDevice)
{
    sim::Pty reader;
    writeSettings("Type=DRS CD & OMR\r\n", "AutoDetectPort=0\r\nPortNo=1\r\nBaud=9600\r\n");
    // The machine's own devices as the dialog finds them, behind the file's lines.
    TfrmComConfig dialog(messages, source, [&] { return LoadPortMap(source); });
    dialog.show();
    const int free = dialog.portComboBox->count() - 1;
    ASSERT_TRUE(dialog.portComboBox->itemText(free).endsWith("(no device)"));
    const int newPort = dialog.portComboBox->itemData(free).toInt();

    // Not a device: the dialog stays open and writes nothing.
    dialog.portComboBox->setCurrentIndex(free);
    EXPECT_EQ(dialog.deviceComboBox->currentText(), "");
    // The settings file exists but is an ordinary file, so this shows that a path must be a serial
    // device and not merely be there.
    dialog.deviceComboBox->setEditText(QString::fromStdString((root / "tollomr.ini").string()));
    messages.expect(MessageType::Warning, "is not a serial device.");
    QTest::mouseClick(dialog.fraButtons->btnOK, Qt::LeftButton);
    // The same dialog goes on after the refusal, with the port still chosen; only the device needs
    // to be typed again.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(read("Communications", "PortNo"), "1");

    // The pseudo-terminal typed in becomes the port's device.
    dialog.deviceComboBox->setEditText(QString::fromStdString(reader.slavePath().string()));
    QTest::mouseClick(dialog.fraButtons->btnOK, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), mrOk);
    const std::string key = "COM" + std::to_string(newPort);
    // The free port had no device of its own, so here the mapping does need a line under Ports.
    EXPECT_EQ(read("Ports", key.c_str()), reader.slavePath().string());
    EXPECT_EQ(read("Communications", "PortNo"), std::to_string(newPort));
    // The map is loaded afresh from the file, which proves that the stored line alone is enough to
    // find the device.
    EXPECT_EQ(LoadPortMap(source).devicePath(newPort), reader.slavePath());
    EXPECT_TRUE(IsConfiguredPortPresent(source, LoadPortMap(source)));

    // Shown again, the port names its device.
    dialog.show();
    EXPECT_EQ(dialog.portComboBox->currentText().toStdString(),
              key + " (" + reader.slavePath().string() + ")");
    EXPECT_TRUE(messages.allShown());
}

TEST_F(ReaderDialogs, AFixedModelLocksTheListOnItAndOkWritesIt)
{
    writeSettings("Type=DRS CD & OMR\r\nMin. Dark=9\r\n", "PortNo=1\r\n");
    TfrmOMRConfig dialog(messages, source);
    dialog.SetEditable(false);
    // The fixed model wins over the stored one, so the list shows it although the file still says
    // DRS CD & OMR.
    dialog.SetFixedScanner("Axiome AXM 900");
    dialog.show();
    EXPECT_EQ(dialog.modelComboBox->currentText(), "Axiome AXM 900");
    EXPECT_FALSE(dialog.modelComboBox->isEnabled());
    EXPECT_FALSE(dialog.minDarkSpinBox->isEnabled());
    EXPECT_EQ(dialog.minDarkSpinBox->value(), 9);
    // Which boxes are shown depends on the model and not on whether the dialog can be edited: the
    // locked dialog hides one and shows the other.
    EXPECT_FALSE(dialog.printerCheckBox->isVisible());
    EXPECT_TRUE(dialog.swapOutputCheckBox->isVisible());
    // Ok writes even when the fields are locked. That is how the fixed model reaches the file,
    // while the darkness of 9 goes back unchanged.
    ASSERT_TRUE(dialog.OkButtonClick());
    EXPECT_EQ(read("Scanner", "Type"), "Axiome AXM 900");
    EXPECT_EQ(read("Scanner", "Min. Dark"), "9");
}

TEST_F(ReaderDialogs, ChangingTheModelAppliesItsRules)
{
    writeSettings("Type=Scantron iNSIGHT/NCS OpScan\r\nHeads=2\r\n", "PortNo=1\r\n");
    TfrmOMRConfig dialog(messages, source);
    dialog.show();
    EXPECT_TRUE(dialog.modelComboBox->isEnabled());
    EXPECT_TRUE(dialog.ncsConfigCheckBox->isVisible());
    EXPECT_EQ(dialog.headsComboBox->currentText(), "2");
    // Setting the index in code applies the model's rules just as a user's choice would. The
    // stored 2 heads drop to 1 at once, without Ok.
    dialog.modelComboBox->setCurrentIndex(kModelXr5);
    EXPECT_EQ(dialog.headsComboBox->currentText(), "1") << "the XR5 reads with one head";
    EXPECT_FALSE(dialog.printerCheckBox->isVisible());
    EXPECT_TRUE(dialog.ncsConfigCheckBox->isVisible()) << "left as the previous model showed it";
    // This model sets the box's visibility itself, whereas the one before left it alone. What is
    // shown can therefore depend on the models passed through on the way.
    dialog.modelComboBox->setCurrentIndex(kModelScantron);
    EXPECT_FALSE(dialog.minDiffSpinBox->isEnabled());
    EXPECT_FALSE(dialog.ncsConfigCheckBox->isVisible());
    // The changes so far touched only the fields, so the file must still hold the first model.
    QTest::mouseClick(dialog.fraButtons->btnCancel, Qt::LeftButton);
    EXPECT_EQ(read("Scanner", "Type"), "Scantron iNSIGHT/NCS OpScan") << "Cancel stores nothing";
}

TEST_F(ReaderDialogs, TheSummaryListsTheSettingsAndOkMayTurnItOff)
{
    writeSettings("Type=Datascan/Scantron 8X00\r\nMin. Dark=8\r\n",
                  "AutoDetectPort=1\r\nPortNo=2\r\nBaud=19200\r\n");
    TfrmScanSummary summary(messages, source);
    summary.AddOption("Stop on errors", true);
    summary.AddOption("Stop if 30% or more responses are blank", true);
    QStringList lines;
    // Queued before exec() blocks. The lines are copied while the dialog is up and compared after
    // it has closed.
    whenModal(summary, [&](QWidget*) {
        for (int i = 0; i < summary.summaryListWidget->count(); ++i)
            lines << summary.summaryListWidget->item(i)->text();
        EXPECT_FALSE(summary.dontShowCheckBox->isChecked());
        summary.dontShowCheckBox->setChecked(true);
        QTest::mouseClick(summary.fraButtons->btnOK, Qt::LeftButton);
    });
    EXPECT_EQ(summary.exec(), mrOk);
    // Each line is a name, a tab and a value, and an empty line parts the groups. The added
    // options come last, in the order they were added, with true shown as Yes.
    EXPECT_EQ(lines, QStringList({"COM Port\t2", "Speed (Baud)\t19200", "Autodetect Port\tYes", "",
                                  "OMR\tDatascan/Scantron 8X00", "Minimum Darkness\t8", "", "Stop on errors\tYes",
                                  "Stop if 30% or more responses are blank\tYes"}));
    EXPECT_FALSE(summary.ShowSummary);
}

TEST_F(ReaderDialogs, CancellingTheSummaryAbandonsTheRunAndKeepsTheOption)
{
    writeSettings("Type=DRS CD & OMR\r\n", "PortNo=1\r\n");
    TfrmScanSummary summary(messages, source);
    // Set explicitly so that the last check shows Cancel leaving it alone. The box is ticked
    // first, since a tick must count only together with Ok.
    summary.ShowSummary = true;
    whenModal(summary, [&](QWidget*) {
        summary.dontShowCheckBox->setChecked(true);
        QTest::mouseClick(summary.fraButtons->btnCancel, Qt::LeftButton);
    });
    EXPECT_NE(summary.exec(), mrOk);
    EXPECT_TRUE(summary.ShowSummary);
}

TEST_F(ReaderDialogs, TheSummaryAnswersEnterAndEscapeAtOnce)
{
    writeSettings("Type=Datascan/Scantron 8X00\r\n", "PortNo=1\r\n");
    const struct {
        Qt::Key key;
        int result;
    } cases[] = {{Qt::Key_Return, mrOk}, {Qt::Key_Escape, mrCancel}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // A new dialog for each key, so the second case also starts with its first focus.
        TfrmScanSummary summary(messages, source);
        whenModal(summary, [&](QWidget*) {
            QWidget* focused = QApplication::focusWidget();
            // The focus must start on Ok and not in the embedded reader settings, or the first key
            // press would go to one of their fields.
            EXPECT_EQ(focused, summary.fraButtons->btnOK);
            EXPECT_FALSE(summary.reader->isAncestorOf(focused));
            // The key goes to the focused widget, as it would from a keyboard; with no focus it
            // goes to the dialog, so that the modal run can still end.
            QTest::keyClick(focused ? focused : &summary, c.key);
        });
        EXPECT_EQ(summary.exec(), c.result);
    }
}

TEST_F(ReaderDialogs, EveryTextIsReadableAtTheDefaultAndALargerFont)
{
    sim::Pty com1;
    writeSettings("Type=DRS CD & OMR\r\n", "PortNo=1\r\n");
    const serial::PortMap ports({{1, com1.slavePath()}}, {});
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        // Made before the three dialogs, which take the application font as they are built, and
        // undone at the end of each pass.
        test::ScaledApplicationFont font(scale);
        TfrmComConfig communications(messages, source, [&] { return ports; });
        EXPECT_THAT(test::unreadableTextsWhenShown(communications), ::testing::IsEmpty());
        TfrmOMRConfig reader(messages, source);
        EXPECT_THAT(test::unreadableTextsWhenShown(reader), ::testing::IsEmpty());
        TfrmScanSummary summary(messages, source);
        // A long option text, to test the width of the summary list.
        summary.AddOption("Stop if 30% or more responses are blank", true);
        EXPECT_THAT(test::unreadableTextsWhenShown(summary), ::testing::IsEmpty());
    }
}

} // namespace
} // namespace km
