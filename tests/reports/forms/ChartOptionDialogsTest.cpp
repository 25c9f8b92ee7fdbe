// "Score Distribution Options" and "Certainty Marking Report Options",
// offscreen: what they show from the settings file, what OK stores, a
// settings file that cannot be written, a bonus that is no number; and the
// histogram's options set through the report dialog and printed.
#include "reports/ReportTestSupport.h"

#include "foundation/services/FilePicker.h"
#include "foundation/services/RegionalSettings.h"
#include "platform/ini/IniFile.h"
#include "reports/Histogram.h"
#include "reports/printed/StandardReportWriters.h"
#include "reports/forms/HistogramOptionsDialog.h"
#include "reports/forms/PrintOptionsForm.h"
#include "reports/forms/PrintSetupForm.h"
#include "reports/forms/CertaintyMarkingOptionsDialog.h"
#include "reports/forms/SampleSquares.h"
#include "support/HeldKeys.h"
#include "support/TempRoot.h"
#include "support/qt/ReadableText.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km::test {
namespace {

// Drives the histogram and certainty marking option dialogs through their widgets, found by object
// name, and checks what reaches the in-memory settings file and the TReportOptions. Each test
// fills a scene, builds a dialog on it, changes widgets and clicks a button; a later dialog on the
// same scene sees what an earlier one stored. One test goes further, from the report dialog
// through the histogram options to the text of a printed PDF. The scene owns what the dialog works
// on, so it is declared first and outlives it.
template <typename W>
W* child(QWidget& parent, const char* name)
{
    W* widget = parent.findChild<W*>(QString::fromLatin1(name));
    // ASSERT_NE cannot be used in a function that returns a value, so a wrong name is reported
    // here and null is returned. Callers use the pointer at once, so the printed name tells which
    // lookup came just before a crash.
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

struct HistDialogScene {
    ini::MemIniFile ini;
    TReportOptions options;
    ScriptedMessages messages;
};

TEST(HistOptionsDialog, ShowsTheStoredOptionsAndOkStoresTheSevenKeys)
{
    HistDialogScene s;
    s.ini.writeString("DistHistogram", "HistXTitle", "Marks");
    s.ini.writeInteger("DistHistogram", "Bands", 10);
    s.ini.writeInteger("DistHistogram", "LabelsEvery", 3); // not offered
    s.ini.writeInteger("DistHistogram", "HistBarColour", 12);
    s.ini.writeInteger("DistHistogram", "HistBarStyle", 4);
    s.ini.writeString("DistHistogram", "HistDescText", "Spring term");
    TfrmHistOptions dialog(s.ini, true, s.options, s.messages);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Score Distribution Options"));
    EXPECT_EQ(child<QLineEdit>(dialog, "edtXTitle")->text(), QStringLiteral("Marks"));
    // No HistYTitle was written above, so this is the default. OK stores it like a typed title, as
    // the read near the end of the test shows.
    EXPECT_EQ(child<QLineEdit>(dialog, "edtYTitle")->text(), QStringLiteral("No. of Candidates"));
    EXPECT_EQ(child<QSpinBox>(dialog, "speBands")->value(), 10);
    EXPECT_EQ(child<QComboBox>(dialog, "cboLabels")->currentText(), QStringLiteral("1"));
    auto* colour = child<QComboBox>(dialog, "cboColour");
    auto* style = child<QComboBox>(dialog, "cboStyle");
    EXPECT_EQ(colour->count(), 16);
    EXPECT_EQ(colour->currentText(), QStringLiteral("Blue"));
    EXPECT_EQ(style->currentText(), QStringLiteral("Backward Diagonal"));
    // The sample shows the fill the bars get.
    EXPECT_EQ(style->itemIcon(4).pixmap(16, 16).toImage(),
        styleSample(canvas::BrushStyle::BDiagonal).pixmap(16, 16).toImage());
    // Equality alone would also pass if both diagonals had the same sample, so the opposite
    // diagonal has to differ.
    EXPECT_NE(style->itemIcon(4).pixmap(16, 16).toImage(),
        styleSample(canvas::BrushStyle::FDiagonal).pixmap(16, 16).toImage());
    EXPECT_EQ(child<QPlainTextEdit>(dialog, "memDescription")->toPlainText(), QStringLiteral("Spring term"));

    child<QSpinBox>(dialog, "speBands")->setValue(25);
    child<QComboBox>(dialog, "cboLabels")->setCurrentText(QStringLiteral("5"));
    // The stored style number is the index in the list: 4 selected the entry at index 4 above, and
    // index 6 is read back as 6.
    style->setCurrentIndex(6);
    // The text is 50 characters longer than what is kept: 250 go in and the settings file gets
    // 200.
    child<QPlainTextEdit>(dialog, "memDescription")->setPlainText(QString(250, QLatin1Char('x')));
    // click() runs the handler before it returns and needs no visible window, so the result can be
    // read on the next line.
    child<QPushButton>(dialog, "btnOK")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // OK fills two targets: the options object in memory and the settings file.
    EXPECT_EQ(s.options.Bands, 25);
    EXPECT_EQ(s.ini.readInteger("DistHistogram", "Bands", 0), 25);
    EXPECT_EQ(s.ini.readInteger("DistHistogram", "LabelsEvery", 0), 5);
    EXPECT_EQ(s.ini.readInteger("DistHistogram", "HistBarStyle", 0), 6);
    EXPECT_EQ(s.ini.readString("DistHistogram", "HistYTitle", ""), "No. of Candidates");
    EXPECT_EQ(s.ini.readString("DistHistogram", "HistDescText", "").size(), 200u);
    EXPECT_TRUE(s.messages.allShown());
}

TEST(HistOptionsDialog, AStoredSpacingNotOfferedIsSavedAsOneAndAReadOnlyFileKeepsItsValues)
{
    HistDialogScene s;
    s.ini.writeInteger("DistHistogram", "LabelsEvery", 3);
    {
        // Nothing is changed before OK: accepting alone replaces the stored 3 with the 1 that the
        // list falls back to.
        TfrmHistOptions dialog(s.ini, true, s.options, s.messages);
        child<QPushButton>(dialog, "btnOK")->click();
    }
    EXPECT_EQ(s.ini.readInteger("DistHistogram", "LabelsEvery", 0), 1);
    {
        // The false marks the settings file as not writable. OK then changes the options object
        // but leaves the file alone.
        TfrmHistOptions dialog(s.ini, false, s.options, s.messages);
        child<QSpinBox>(dialog, "speBands")->setValue(40);
        child<QPushButton>(dialog, "btnOK")->click();
    }
    EXPECT_EQ(s.options.Bands, 40); // for this report dialog
    // The 20 was stored by the first dialog's OK, which wrote the default band count along with
    // the spacing. A missing key would read as 0.
    EXPECT_EQ(s.ini.readInteger("DistHistogram", "Bands", 0), 20);
    {
        // Writable again, so that Cancel alone is what keeps 50 out of the file.
        TfrmHistOptions dialog(s.ini, true, s.options, s.messages);
        child<QSpinBox>(dialog, "speBands")->setValue(50);
        child<QPushButton>(dialog, "btnCancel")->click();
    }
    EXPECT_EQ(s.ini.readInteger("DistHistogram", "Bands", 0), 20);
}

// Holds what the dialog works on. Dialogs opened one after another share the same ini, so a test
// can check what an earlier one left for the next.
struct CMDialogScene {
    ini::MemIniFile ini;
    TReportOptions options;
    ScriptedMessages messages;
    FixedRegionalSettings regional{","};
    // Counts the calls of the last service below, which btnScores runs.
    int scoreOptions = 0;

    // A false bonus hides the bonus group and an empty nameLabel leaves out the name button; the
    // defaults give the full dialog.
    CertaintyMarkingOptionsInput input(bool writable = true, bool bonus = true, std::string nameLabel = "Name")
    {
        return {ini, writable, options, "Number", std::move(nameLabel), bonus};
    }
    // The callback captures this, so the scene must stay in place for as long as a dialog made
    // with these services can call it.
    CertaintyMarkingOptionsServices services()
    {
        return {messages, regional, [this] { ++scoreOptions; }};
    }
};

TEST(CertaintyMarkingOptionsDialog, WithoutStoredOptionsItSortsByNumberWithABonusOfThree)
{
    CMDialogScene s;
    TfrmSACATOpts dialog(s.input(), s.services());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Certainty Marking Report Options"));
    EXPECT_TRUE(child<QRadioButton>(dialog, "rbCandNo")->isChecked());
    EXPECT_EQ(child<QRadioButton>(dialog, "rbCandName")->text(), QStringLiteral("Name"));
    EXPECT_EQ(child<QLineEdit>(dialog, "edtBonus")->text(), QStringLiteral("3"));
    EXPECT_FALSE(child<QGroupBox>(dialog, "gbBonus")->isHidden());
    child<QPushButton>(dialog, "btnScores")->click();
    EXPECT_EQ(s.scoreOptions, 1);
    EXPECT_FALSE(dialog.isVisible());

    // Either decimal point is read: a comma here, a point typed anyway.
    for (const char* typed : {"2,5", "2.5"}) {
        // Each text gets a new dialog, since OK closes it.
        TfrmSACATOpts again(s.input(), s.services());
        child<QRadioButton>(again, "rbScreen")->click();
        child<QLineEdit>(again, "edtBonus")->setText(QString::fromLatin1(typed));
        child<QPushButton>(again, "btnOK")->click();
        EXPECT_EQ(again.result(), QDialog::Accepted) << typed;
        // The bonus is stored in hundredths of a point: 2.5 becomes 250, and a stored 150 is shown
        // as 1,5.
        EXPECT_EQ(s.ini.readInteger("CM", "Bonus", 0), 250) << typed;
        EXPECT_EQ(s.ini.readInteger("CM", "Order", 0), 3) << typed;
        // Without this the second pass would load the 250 of the first and could succeed without
        // its own text being read.
        s.ini.deleteKey("CM", "Bonus");
    }
}

TEST(CertaintyMarkingOptionsDialog, ABonusThatIsNoNumberIsRefusedAndTheDialogStaysOpen)
{
    CMDialogScene s;
    TfrmSACATOpts dialog(s.input(), s.services());
    // A dialog that was never shown is not visible either way, so the visibility check after OK
    // needs this call to prove anything.
    dialog.show();
    // Holds both separators. Each is accepted alone, so it is the pair that makes the text
    // invalid.
    child<QLineEdit>(dialog, "edtBonus")->setText(QStringLiteral("1,2.5"));
    // Scripted before the click, because the message comes up while OK is being handled.
    s.messages.expect(MessageType::Error, "'1,2.5' is not a valid number of bonus points.");
    child<QPushButton>(dialog, "btnOK")->click();
    EXPECT_TRUE(s.messages.allShown());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(s.ini.valueExists("CM", "Bonus"));
    dialog.close();
}

TEST(CertaintyMarkingOptionsDialog, HiddenBonusReadOnlyFileAndNoNameLabel)
{
    CMDialogScene s;
    s.ini.writeInteger("CM", "Bonus", 150);
    {
        // No bonus on the sheet: the group is hidden but OK stores the loaded value.
        TfrmSACATOpts dialog(s.input(true, false, ""), s.services());
        EXPECT_TRUE(child<QGroupBox>(dialog, "gbBonus")->isHidden());
        // findChild is called directly because child() reports a missing widget as a failure, and
        // here null is the expected answer.
        EXPECT_EQ(dialog.findChild<QRadioButton*>(QStringLiteral("rbCandName")), nullptr);
        EXPECT_TRUE(child<QPushButton>(dialog, "btnScores")->isEnabled());
        EXPECT_EQ(child<QLineEdit>(dialog, "edtBonus")->text(), QStringLiteral("1,5"));
        child<QRadioButton>(dialog, "rbScreen")->click();
        child<QPushButton>(dialog, "btnOK")->click();
    }
    EXPECT_EQ(s.ini.readInteger("CM", "Bonus", 0), 150);
    EXPECT_EQ(s.ini.readInteger("CM", "Order", 0), 3);
    {
        // With a file that is not writable OK still closes with Accepted, but the new order and
        // the bonus of 7 do not reach the file.
        TfrmSACATOpts dialog(s.input(false), s.services());
        child<QRadioButton>(dialog, "rbCandNo")->click();
        child<QLineEdit>(dialog, "edtBonus")->setText(QStringLiteral("7"));
        child<QPushButton>(dialog, "btnOK")->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(s.ini.readInteger("CM", "Order", 0), 3);
    EXPECT_EQ(s.ini.readInteger("CM", "Bonus", 0), 150);
    // The options hold kKeepTableOrder after the second OK, although rbCandNo was the last button
    // chosen.
    EXPECT_EQ(s.options.CandSortOrder, kKeepTableOrder);
}

// Answers both requests as a cancelled file dialog would. The path of the printed file comes from
// runSetup in the test instead.
class NoFiles final : public FilePicker {
public:
    std::optional<std::filesystem::path> openFile(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::filesystem::path> saveFile(const FileDialogRequest&) override { return std::nullopt; }
};

// Runs `action` on the first modal window of type T that comes up.
template <typename T>
void onModal(std::function<void(T&)> action)
{
    // On the heap because it has to go on after onModal returns. It is deleted once a matching
    // window has been found.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        // The cast gives null both when no modal window is open and when the open one has another
        // type; the timer then tries again after 10 ms.
        if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before the action, so that events run by the action cannot start it a second
            // time. The timer is still emitting its signal here, hence deleteLater instead of
            // delete.
            timer->stop();
            timer->deleteLater();
            action(*window);
        }
    });
    timer->start();
}

TEST(HistOptionsDialog, OptionsSetFromTheReportDialogShapeThePrintedHistogram)
{
    TempRoot temp;
    ReportScene scene(6);
    addStandardReports(scene.settings.Reports);
    ini::MemIniFile ini;
    const ReportWriters writers = StandardReportWriters(ini);
    HeldKeys keys;
    NoFiles files;
    ReportOutputMemory memory;
    PrintReportsInput input{scene.settings, scene.scoring, *scene.root, scene.sheet, scene.rows, "Maths", false,
        "Kestramark - Maths", memory, nullptr, {}};
    PrintReportsServices services{scene.messages, keys, files, scene.shell, scene.progress, scene.clock, writers,
        scene.metrics, scene.metrics.catalog(), {}, [] {},
        [] { return std::vector<print::PrinterInfo>{{"Office", true}}; }, {}, {}};
    // ASSERT_EQ leaves only this callback. With another kind no options dialog would open, and the
    // Bands check below would fail.
    services.showOptions = [&](ReportOptionsKind kind, TReportOptions& options, ReportRunContext&) {
        ASSERT_EQ(kind, ReportOptionsKind::Histogram);
        ShowHistogramOptions(ini, true, options, scene.messages);
    };
    const auto pdf = temp.path() / "distribution.pdf";
    // Takes the place of the print setup dialog: it chooses a file as the output and returns true
    // to let printing go on.
    services.runSetup = [&](TfrmPrintSetup& setup) {
        setup.Choice.device = OutputDevice::File;
        setup.Choice.file = pdf;
        return true;
    };
    TfrmPrintOptions dialog(input, services);
    auto* list = child<QListWidget>(dialog, "lbReports");
    const auto found = list->findItems(QStringLiteral("Score Distribution Histogram"), Qt::MatchExactly);
    // front() on an empty list is undefined, so the test has to stop here if the report is not
    // listed.
    ASSERT_EQ(found.size(), 1);
    list->setCurrentItem(found.front());
    auto* options = child<QPushButton>(dialog, "bOptions");
    ASSERT_TRUE(options->isEnabled());
    // Armed before the click, because click() returns only after the modal options dialog has
    // closed; the timer fires inside that dialog's event loop.
    onModal<TfrmHistOptions>([](TfrmHistOptions& hist) {
        // Four bands from 0 to 100 are 25 wide, with edges at 0, 25, 50, 75 and 100. The page text
        // checked below lists them row by row: 0, 50, 100, then 25, 75.
        child<QSpinBox>(hist, "speBands")->setValue(4);
        child<QLineEdit>(hist, "edtXTitle")->setText(QStringLiteral("Score band"));
        child<QPushButton>(hist, "btnOK")->click();
    });
    options->click();
    EXPECT_EQ(ini.readInteger("DistHistogram", "Bands", 0), 4);
    child<QPushButton>(dialog, "btnPrint")->click();
    const auto pages = pdfPages(pdf);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].find("Score Distribution Histogram"), std::string::npos) << pages[0];
    EXPECT_NE(pages[0].find("Candidates: 6"), std::string::npos) << pages[0];
    // Four bands, their labels in two staggered rows.
    EXPECT_NE(pages[0].find("0.0 50.0 100.0 25.0 75.0"), std::string::npos) << pages[0];
    EXPECT_NE(pages[0].find("Score band"), std::string::npos) << pages[0];
}

TEST(ChartOptionDialogs, EveryTextIsReadableAtTheDefaultAndALargerFont)
{
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        // Set before the dialogs are built, so that they are laid out with the scaled font.
        ScaledApplicationFont font(scale);
        HistDialogScene h;
        TfrmHistOptions histogram(h.ini, true, h.options, h.messages);
        EXPECT_THAT(unreadableTextsWhenShown(histogram), ::testing::IsEmpty());
        CMDialogScene c;
        TfrmSACATOpts certainty(c.input(), c.services());
        EXPECT_THAT(unreadableTextsWhenShown(certainty), ::testing::IsEmpty());
    }
}

} // namespace
} // namespace km::test
