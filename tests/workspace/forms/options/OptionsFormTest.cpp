// The options dialog offscreen over real settings files: the page tree and
// its start page, the capture method, the certainty marks checked before
// anything is stored, the reader and serial pages, the database folder,
// and the main window's Tools > Options.
#include "workspace/forms/options/OptionsDialog.h"

#include "capture/forms/OMRConfig.h"
#include "foundation/forms/TvdButtons.h"
#include "foundation/services/KeyState.h"
#include "foundation/services/RegionalSettings.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/ini/IniFile.h"
#include "sim/Pty.h"
#include "support/qt/KeyboardWalk.h"
#include "support/qt/ReadableText.h"
#include "support/MacroRoot.h"
#include "support/ScriptedMessages.h"
#include "workspace/startup/WorkspaceDoubles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

using ::testing::ElementsAre;

// Gives the dialog real ini files under a temporary root and two pseudo terminals as serial ports.
// The form is the last member, so it is destroyed before the settings and services it refers to.
struct OptionsDialog : ::testing::Test {
    test::MacroRoot root;
    TSystemRec sys;
    test::ScriptedMessages messages;
    test::ScriptedPicker folders;
    ReaderSettingsSource reader{root / "tollomr.ini", root / "machine.ini", root / "user.ini"};
    sim::Pty com1, com2;
    std::unique_ptr<TOptionsForm> form;

    OptionsDialog()
    {
        sys.DefinitionsFile = root / "Kestramark.def";
        sys.Upgraded = true;
        sys.DatabaseFolder = root / "data/";
        std::filesystem::create_directories(sys.DatabaseFolder);
        // Named but not created, so a test can take the file's existence as proof that something
        // was stored.
        sys.SettingsFile = root / "data/Kestramark.ini";
        sys.ImportFolder = root / "imports/";
        // The reader's starting values. Later checks rely on them: the scanner type, the 9 that
        // must survive a save, and port 1, which Cancel must leave alone.
        root.write("tollomr.ini", "[Scanner]\r\nType=DRS CD & OMR\r\nMin. Dark=9\r\n\r\n[Communications]\r\n"
                                  "AutoDetectPort=0\r\nPortNo=1\r\nBaud=9600\r\n");
    }
    // Shows the dialog without running it modally, so the test goes on at once and drives the
    // controls itself. Opening again destroys the earlier form, and control pointers taken from
    // that form must not be used afterwards.
    TOptionsForm& open(const std::string& startPage = {}, const TSheetDef* sheet = nullptr)
    {
        // A local that the callback captures by value, so the dialog can still ask for the ports
        // after this function has returned.
        const serial::PortMap ports({{1, com1.slavePath()}, {2, com2.slavePath()}}, {});
        form = std::make_unique<TOptionsForm>(
            OptionsServices{sys, messages, folders, sheet, reader, [ports] { return ports; }});
        // Set before show(), so the dialog comes up on the requested page.
        form->StartPage = startPage;
        form->show();
        return *form;
    }
    template <class T>
    T* control(const char* name) const
    {
        // Finds a control by its object name. A missing one is reported with that name but still
        // returned as null, since the fatal ASSERT macros cannot be used in a function that
        // returns a value.
        auto* found = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QTreeWidget* tree() const { return control<QTreeWidget>("pageTreeWidget"); }
    QStringList listedPages() const
    {
        QStringList pages;
        // The pages hang below a single top item, which is not itself counted.
        const auto* top = tree()->topLevelItem(0);
        for (int i = 0; i < top->childCount(); ++i)
            pages << top->child(i)->text(0);
        return pages;
    }
    void choosePage(const char* caption)
    {
        // Recursive because the pages lie below the top item. Exactly one match is required, so an
        // ambiguous or misspelt caption fails here and not on some later page check.
        const auto items = tree()->findItems(QString::fromLatin1(caption), Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(items.size(), 1) << caption;
        tree()->setCurrentItem(items.front());
    }
    QString currentPage() const { return control<QStackedWidget>("pageStack")->currentWidget()->objectName(); }
    // Sends the click synchronously, so the OK handler has finished when this returns and the
    // files can be read straight away.
    void pressOk() { QTest::mouseClick(control<QPushButton>("btnOk"), Qt::LeftButton); }
    std::string readerKey(const char* section, const char* key) const
    {
        // Reads the file afresh on each call. The default text sets a key that is absent apart
        // from one stored empty.
        return ini::IniFile(reader.file).readString(section, key, "(missing)");
    }
};

TEST_F(OptionsDialog, AStartPageShowsAloneAndOkStillStoresEveryPage)
{
    // Name, size and style become "14 pt. Arial Bold" in the edit field, without the semicolon
    // that ends the stored style.
    sys.HeaderFont = {"Arial", 14, "Bold;", 0};
    auto& dialog = open("reporting");
    EXPECT_FALSE(tree()->isVisible());
    EXPECT_EQ(currentPage(), "tsReporting");
    EXPECT_EQ(dialog.GetHelpSubject(nullptr), "tsReporting");
    EXPECT_EQ(control<QLineEdit>("txHeaderFont")->text(), "14 pt. Arial Bold");
    // The box asks the reverse of what is stored: ticking full names turns UseShortNames off,
    // which the file shows as 0.
    control<QCheckBox>("cboShowFullNames")->setChecked(true);
    control<QLineEdit>("txKMReportHeader")->setText("Mid-term results");
    // The calculations page, embedded, is stored by the same OK.
    control<QGroupBox>("rgpStandardDeviation")->findChildren<QRadioButton*>().at(0)->setChecked(true);
    pressOk();
    EXPECT_EQ(dialog.result(), mrOk);
    EXPECT_FALSE(sys.UseShortNames);
    const ini::IniFile settings(sys.SettingsFile);
    EXPECT_EQ(settings.readString("Startup", "UseShortNames", ""), "0");
    EXPECT_EQ(settings.readString("Reporting", "Header", ""), "Mid-term results");
    // The capture page was never shown, yet its device is written, which proves that OK reaches
    // the pages hidden by the start page.
    EXPECT_EQ(readerKey("Capture", "Device"), "1");
    // The button at index 0 is stored as 1.
    EXPECT_EQ(settings.readString("ItemAnalysis", "StandardDeviation", ""), "1");
}

TEST_F(OptionsDialog, TheListOrderNamesTheColumnsAsTheUserCallsThem)
{
    // Set before open(), because the dialog fills its list from these settings. The user's label
    // replaces the text for the number, while the name column keeps its standard caption.
    sys.CandNoLabel = "Student ID";
    sys.CandListOrder = 1;
    open();
    auto* order = control<QComboBox>("cboCandOrder");
    ASSERT_EQ(order->count(), 2);
    EXPECT_EQ(order->itemText(0), "Student ID");
    EXPECT_EQ(order->itemText(1), "Candidate Name");
    EXPECT_EQ(order->currentIndex(), 1);
}

TEST_F(OptionsDialog, EveryPageIsReadableAtTheDefaultAndALargerFont)
{
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        test::ScaledApplicationFont font(scale);
        open();
        EXPECT_THAT(test::unreadableTextsWhenShown(*form), ::testing::IsEmpty());
        // Destroys the dialog while the scaled font is still in force, so the next pass builds a
        // new one under its own scale.
        form.reset();
    }
}

// Opened on the page tree, Tab going as laid out; Escape cancels and
// Enter is OK.
TEST_F(OptionsDialog, EnterIsOkEscapeCancelsAndTabFollowsTheLayout)
{
    for (const int key : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(key);
        open();
        // Focus exists only in an active window, so the checks that follow depend on this.
        ASSERT_TRUE(test::showActive(*form));
        EXPECT_EQ(QApplication::focusWidget(), tree());
        EXPECT_THAT(test::tabOrderFaults(*form), ::testing::IsEmpty());
        // Expects the OK button to be pressed for Return and not for Escape. Either way the dialog
        // must have closed afterwards.
        EXPECT_EQ(test::keyClicks(key, *control<QPushButton>("btnOk")), key == Qt::Key_Return);
        EXPECT_FALSE(form->isVisible());
        form.reset();
    }
}

TEST_F(OptionsDialog, TheCaptureMethodDecidesWhetherTheReaderPagesAreListed)
{
    open();
    EXPECT_TRUE(tree()->isVisible());
    EXPECT_EQ(currentPage(), "tsStartup");
    // Counts the list with the reader pages in it. The same number is expected again once OMR is
    // chosen back.
    EXPECT_EQ(listedPages().size(), 11);
    choosePage("Data Capture Method");
    EXPECT_TRUE(control<QRadioButton>("rbOMR")->isChecked());
    EXPECT_EQ(control<QLineEdit>("edOmrType")->text(), "DRS CD & OMR");
    EXPECT_FALSE(control<QPushButton>("btnOcrBrowse")->isEnabled());
    // Leaving OMR takes Scanner and Communications out of the tree. The rebuilt list must not move
    // the user off the page where the choice was made.
    QTest::mouseClick(control<QRadioButton>("rbOCR"), Qt::LeftButton);
    EXPECT_FALSE(listedPages().contains("Scanner"));
    EXPECT_FALSE(listedPages().contains("Communications"));
    EXPECT_EQ(currentPage(), "tsDataCaptureMethod") << "the page stays chosen";
    // The picker's answer is queued before the click that asks for it. It has no trailing slash,
    // but the stored OCR folder does.
    folders.answers.push_back(root / "ocr files");
    QTest::mouseClick(control<QPushButton>("btnOcrBrowse"), Qt::LeftButton);
    pressOk();
    EXPECT_EQ(readerKey("Capture", "Device"), "2");
    EXPECT_EQ(readerKey("OCR", "Folder"), (root / "ocr files/").string());
    // Equal to the import folder from the constructor, not to the folder just picked.
    EXPECT_EQ(readerKey("Webex", "Folder"), (root / "imports/").string());

    // A second dialog over the same files shows that the stored device 2 is read back as OCR.
    open();
    choosePage("Data Capture Method");
    EXPECT_TRUE(control<QRadioButton>("rbOCR")->isChecked());
    QTest::mouseClick(control<QRadioButton>("rbOMR"), Qt::LeftButton);
    EXPECT_EQ(listedPages().size(), 11);
    // Jumps to the Scanner page, which is listed again now that OMR is selected.
    QTest::mouseClick(control<QPushButton>("btnConfigOmr"), Qt::LeftButton);
    EXPECT_EQ(currentPage(), "tsScanner");
    pressOk();
    EXPECT_EQ(readerKey("Capture", "Device"), "1");
}

TEST_F(OptionsDialog, CertaintyMarksAreCheckedBeforeAnythingIsStored)
{
    open("Certainty Marking");
    // Two levels leave the fields of the third hidden.
    control<QSpinBox>("speLevels")->setValue(2);
    EXPECT_FALSE(control<QLineEdit>("edtCorrect3")->isVisible());
    control<QLineEdit>("edtCorrect1")->setText("1");
    control<QLineEdit>("edtCorrect2")->setText("2");
    // A lone minus sign is accepted as typing but is no integer, so the error does not appear
    // until OK.
    control<QLineEdit>("edtWrong2")->setText("-");
    // A change outside the certainty marks, made to show that the failed check holds back the
    // other settings as well.
    control<QCheckBox>("chkQueryOnExit")->setChecked(true);
    messages.expect(MessageType::Error, "'-' is not a valid integer value.", mrOk);
    pressOk();
    EXPECT_TRUE(form->isVisible()) << "the dialog stays open";
    EXPECT_FALSE(sys.QueryOnExit) << "nothing was stored";
    // The fixture never creates this file, so its absence means that nothing at all was written.
    EXPECT_FALSE(std::filesystem::exists(sys.SettingsFile));

    // Corrects the mark in the same dialog, which must still be usable after the refused OK.
    control<QLineEdit>("edtWrong2")->setText("-1");
    pressOk();
    EXPECT_EQ(form->result(), mrOk);
    const auto& cm = sys.CertaintyMarkSettings;
    EXPECT_EQ(cm.LevelCount, 2);
    EXPECT_EQ(cm.LevelTags, "12");
    // The lists have five places, and those beyond the two levels in use are 0. The first wrong
    // mark was not typed in and comes out as 0 too.
    EXPECT_THAT(cm.CorrectMarks, ElementsAre(1, 2, 0, 0, 0));
    EXPECT_THAT(cm.WrongMarks, ElementsAre(0, -1, 0, 0, 0));
    EXPECT_EQ(ini::IniFile(sys.SettingsFile).readInteger("Certainty Marking", "Count", 0), 2);
    EXPECT_TRUE(messages.allShown());

    // Opened with two levels stored, so the three levels and the -2 can only come from the
    // defaults button.
    open("Certainty Marking");
    QTest::mouseClick(control<QPushButton>("btnDefaults"), Qt::LeftButton);
    EXPECT_EQ(control<QSpinBox>("speLevels")->value(), 3);
    EXPECT_EQ(control<QLineEdit>("edtWrong3")->text(), "-2");
}

TEST_F(OptionsDialog, TheScannerPageIsReadOnlyWithoutAFileAndLockedByTheSheetsModel)
{
    open("Scanner");
    auto* model = control<QComboBox>("modelComboBox");
    EXPECT_EQ(model->currentText(), "DRS CD & OMR");
    for (const char* name : {"modelComboBox", "minDarkSpinBox", "minDiffSpinBox", "minAddSpinBox", "headsComboBox",
                             "tracksComboBox", "clockTrackComboBox"})
        EXPECT_FALSE(control<QWidget>(name)->isEnabled()) << name;
    // The embedded reader page has buttons of its own; they stay hidden because the dialog's OK
    // does the saving.
    EXPECT_FALSE(form->ReaderPage->fraButtons->isVisible());

    TSheetDef sheet;
    // The sheet's model wins over the type in the reader file and also locks the choice.
    sheet.Scanner = "Axiome AXM 900";
    open("Scanner", &sheet);
    EXPECT_EQ(control<QComboBox>("modelComboBox")->currentText(), "Axiome AXM 900");
    EXPECT_FALSE(control<QComboBox>("modelComboBox")->isEnabled());
    pressOk();
    // OK writes the sheet's model into the reader file, while the seeded Min. Dark stays at 9.
    EXPECT_EQ(readerKey("Scanner", "Type"), "Axiome AXM 900");
    EXPECT_EQ(readerKey("Scanner", "Min. Dark"), "9");
}

TEST_F(OptionsDialog, TheCommunicationsPageOffersAutoDetectAndIsSavedByOk)
{
    open("Communications");
    EXPECT_EQ(currentPage(), "tsCommunications");
    EXPECT_TRUE(control<QCheckBox>("autoDetectCheckBox")->isVisible());
    auto* port = control<QComboBox>("portComboBox");
    // Only the start is compared, since the text after the bracket varies between runs with the
    // terminal's path.
    EXPECT_TRUE(port->currentText().startsWith("COM1 (")) << port->currentText().toStdString();
    // Looks the port up by its number and not by its place in the list.
    port->setCurrentIndex(port->findData(2));
    QTest::mouseClick(control<QPushButton>("btnCancel"), Qt::LeftButton);
    EXPECT_EQ(readerKey("Communications", "PortNo"), "1") << "Cancel stores nothing";

    open("Communications");
    // Fetched again because open() has destroyed the earlier dialog along with its combo box.
    port = control<QComboBox>("portComboBox");
    port->setCurrentIndex(port->findData(2));
    pressOk();
    // The choice is saved under Port, by name, whereas the seeded file gave a number under PortNo.
    EXPECT_EQ(readerKey("Communications", "Port"), "COM2");
}

TEST_F(OptionsDialog, ADatabaseFolderChosenWithBrowseMovesTheSettingsFile)
{
    std::filesystem::create_directories(root / "exams");
    open("Folders/Files");
    EXPECT_TRUE(control<QPushButton>("databaseBrowseButton")->isEnabled());
    // Chosen without a trailing slash; the edit field and the stored folder both gain one.
    folders.answers.push_back(root / "exams");
    QTest::mouseClick(control<QPushButton>("databaseBrowseButton"), Qt::LeftButton);
    EXPECT_EQ(control<QLineEdit>("edtDatabaseDir")->text().toStdString(), (root / "exams/").string());
    // An empty answer plays a cancelled picker, which must not disturb the rest of the dialog.
    folders.answers.push_back(std::nullopt);
    QTest::mouseClick(control<QPushButton>("responseBrowseButton"), Qt::LeftButton);
    // Typed in capitals and stored in lower case.
    control<QLineEdit>("txExportExtension")->setText("TXT");
    pressOk();
    EXPECT_EQ(sys.DatabaseFolder, root / "exams/");
    // The settings file moves along with the database folder. parent_path() drops the final
    // separator, so the comparison has no slash.
    EXPECT_EQ(sys.SettingsFile.parent_path(), root / "exams");
    EXPECT_TRUE(std::filesystem::exists(sys.SettingsFile));
    EXPECT_EQ(sys.ExportExtension, "txt");
    // The definitions file keeps the folder with a closing backslash, unlike the path held in
    // memory.
    EXPECT_EQ(ini::IniFile(sys.DefinitionsFile).readString("Folder", "Database", "").back(), '\\');
}

TEST_F(OptionsDialog, ColoursAndFontsComeFromTheirChoosers)
{
    open("Display");
    // Replaces the colour chooser, so no modal dialog opens. It is handed the present error
    // colour, which nothing has changed from 255 so far.
    form->chooseColour = [](std::int32_t current) -> std::optional<std::int32_t> {
        EXPECT_EQ(current, 255);
        return 0x00FF00;
    };
    form->chooseFont = [](const TReportFont&) -> std::optional<TReportFont> {
        return TReportFont{"Liberation Serif", 12, "Bold;", 0};
    };
    QTest::mouseClick(control<QPushButton>("bErrorColour"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>("bReportFont"), Qt::LeftButton);
    EXPECT_EQ(control<QLineEdit>("txBodyFont")->text(), "12 pt. Liberation Serif Bold");
    pressOk();
    EXPECT_EQ(sys.ErrorColour, 0x00FF00);
    EXPECT_EQ(sys.BodyFont.Name, "Liberation Serif");
    // Its chooser was not used, so OK must leave this colour as it was.
    EXPECT_EQ(sys.AuditColour, 16711680);
}

} // namespace
} // namespace km
