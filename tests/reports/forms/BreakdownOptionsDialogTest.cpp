// "Performance Breakdown Options", offscreen: what it shows from the sheet
// and the settings file, the style rules, and what OK stores.
#include "reports/ReportTestSupport.h"

#include "foundation/services/FilePicker.h"
#include "foundation/text/StringUtils.h"
#include "platform/ini/IniFile.h"
#include "reports/printed/StandardReportWriters.h"
#include "reports/forms/BreakdownOptionsDialog.h"
#include "reports/forms/PrintOptionsForm.h"
#include "reports/forms/PrintSetupForm.h"
#include "support/HeldKeys.h"
#include "support/TempRoot.h"
#include "support/qt/ReadableText.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace km::test {
namespace {

// Finds a widget by its object name and type. EXPECT is used because ASSERT cannot be used in a
// function that returns a value; a missing widget is reported by name before the null pointer goes
// back to the caller.
template <typename W>
W* child(QWidget& parent, const char* name)
{
    W* widget = parent.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Answers each file request as if the user had cancelled, so no file window opens during a test.
class NoFiles final : public FilePicker {
public:
    std::optional<std::filesystem::path> openFile(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::filesystem::path> saveFile(const FileDialogRequest&) override { return std::nullopt; }
};

// Holds what the dialog needs, so one scene can serve several dialogs in turn and its settings can
// be read after OK.
struct PerfDialogScene {
    TempRoot temp;
    ini::MemIniFile ini;
    TSheetDef sheet;
    TBreakdownOptions options;
    ScriptedMessages messages;
    NoFiles files;
    bool fromQuestionBank = false;
    bool writable = true;

    PerfDialogScene()
    {
        // Two user fields, neither marked as sortable or for classes. Boxes that need a third or
        // fourth field have nothing to name and must stay hidden.
        sheet.Info.Lookups.resize(2);
        sheet.Info.Lookups[0].Label = "School";
        sheet.Info.Lookups[1].Label = "Form";
    }

    // Built anew from the present values at each call, so writable and fromQuestionBank have to be
    // set before the dialog is made. Maths.txt in the temporary folder is the file that holds the
    // common text.
    PerfOptionsInput input()
    {
        return {ini, writable, sheet, "Candidate Number", "Candidate Name", fromQuestionBank, false,
            temp.path() / "Maths.txt", temp.path()};
    }
};

TEST(BreakdownOptionsDialog, ShowsTheSheetsUserFieldsAndTheStoredOptions)
{
    PerfDialogScene s;
    // Settings go in before the dialog is constructed, as the checks below look at it without any
    // further loading step.
    s.ini.writeInteger("Performance Breakdown", "Order", 3);
    // {NewLine} stands for a line break in the stored text. The last one ends the third line and
    // does not show as an empty fourth line, yet OK writes it back, so the text stays the same
    // after a round trip.
    s.ini.writeString("Performance Breakdown", "SubHeader", "one{NewLine}two{NewLine}three{NewLine}");
    s.ini.writeBool("Performance Breakdown", "User21", true);
    TfrmPerfOptions dialog(s.input(), s.options, s.messages, s.files);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Performance Breakdown Options"));
    EXPECT_TRUE(child<QRadioButton>(dialog, "rbnSort3")->isChecked());
    EXPECT_EQ(child<QRadioButton>(dialog, "rbnSort3")->text(), QStringLiteral("in Order on Screen"));
    // Two user fields: the first three boxes, named after the fields.
    EXPECT_FALSE(child<QCheckBox>(dialog, "chkUser1")->isHidden());
    EXPECT_EQ(child<QCheckBox>(dialog, "chkUser1")->text(), QStringLiteral("Same School"));
    // The digits in a box name are the fields it combines: User21 adds the first field to the
    // second, hence "and Same School".
    EXPECT_EQ(child<QCheckBox>(dialog, "chkUser21")->text(), QStringLiteral("and Same School"));
    EXPECT_TRUE(child<QCheckBox>(dialog, "chkUser21")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(dialog, "chkUser3")->isHidden());
    EXPECT_TRUE(child<QCheckBox>(dialog, "chkUser4321")->isHidden());
    // The subtest style is not offered.
    EXPECT_EQ(child<QListWidget>(dialog, "lstStyle")->count(), 4);
    // No style is stored in this scene, so the tabular one is chosen by default.
    EXPECT_EQ(child<QListWidget>(dialog, "lstStyle")->currentRow(), kBreakdownTabular);
    EXPECT_EQ(child<QPlainTextEdit>(dialog, "memHeader")->toPlainText(), QStringLiteral("one\ntwo\nthree"));
    EXPECT_TRUE(child<QGroupBox>(dialog, "pnlClass")->isHidden()); // no field marked for classes

    child<QPushButton>(dialog, "btnOK")->click();
    EXPECT_EQ(s.ini.readInteger("Performance Breakdown", "Order", -1), 3);
    EXPECT_EQ(s.ini.readString("Performance Breakdown", "SubHeader", ""), "one{NewLine}two{NewLine}three{NewLine}");
}

TEST(BreakdownOptionsDialog, FeedbackStylesNeedAnExamWithFeedbackText)
{
    PerfDialogScene s;
    // Queued before the dialog is made, as the message comes up while the row is being changed
    // below.
    s.messages.expect(MessageType::Information, "This option is not available.\r\nYou do not have any feedback text.");
    TfrmPerfOptions dialog(s.input(), s.options, s.messages, s.files);
    auto* styles = child<QListWidget>(dialog, "lstStyle");
    // Choosing the narrative style without feedback text shows the message and moves the selection
    // on to the bar chart, instead of leaving it on the refused row.
    styles->setCurrentRow(kBreakdownNarrative);
    EXPECT_EQ(styles->currentRow(), kBreakdownBarChart);
    EXPECT_TRUE(child<QPushButton>(dialog, "btnMeanScores")->isEnabled()); // the bar chart draws the groups
    // This box follows the style: off for the bar chart and on again for the tabular style.
    EXPECT_FALSE(child<QCheckBox>(dialog, "chkShowCorrectAnswers")->isEnabled());
    styles->setCurrentRow(kBreakdownTabular);
    EXPECT_TRUE(child<QCheckBox>(dialog, "chkShowCorrectAnswers")->isEnabled());
}

TEST(BreakdownOptionsDialog, OkStoresGradesTrimmedAndTheCommonTextEvenWhenSettingsAreReadOnly)
{
    PerfDialogScene s;
    s.fromQuestionBank = true;
    {
        // This dialog is closed and destroyed at the end of the block, so the second one can only
        // get its values from the settings and the text file.
        TfrmPerfOptions dialog(s.input(), s.options, s.messages, s.files);
        auto* grades = child<QTableWidget>(dialog, "grdGrades");
        ASSERT_EQ(grades->rowCount(), 3); // the default grade texts
        // Cuts off the third default grade, which must then be missing from the stored section as
        // well.
        grades->setRowCount(2);
        // The blank after "Merit" is trimmed on saving. The table takes ownership of each item, so
        // none is deleted here.
        grades->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Merit ")));
        grades->setItem(0, 1, new QTableWidgetItem(QStringLiteral("Well done")));
        // A grade name of blanks only is empty after trimming, and its row is not stored. That
        // leaves "Merit=Well done" as the only entry.
        grades->setItem(1, 0, new QTableWidgetItem(QStringLiteral(" ")));
        child<QPlainTextEdit>(dialog, "memCommonText")->setPlainText(QStringLiteral("Read this\nfirst"));
        child<QPushButton>(dialog, "btnOK")->click();
    }
    EXPECT_EQ(s.ini.readSectionValues("Performance Breakdown Grades"), std::vector<std::string>{"Merit=Well done"});
    EXPECT_EQ(ReadTextFileLines(s.temp.path() / "Maths.txt"), (std::vector<std::string>{"Read this", "first"}));

    s.writable = false;
    // Written straight into the settings, so there is a known value that OK must leave alone when
    // the dialog is told they are read only.
    s.ini.writeInteger("Performance Breakdown", "Report Style", kBreakdownBarChart);
    TfrmPerfOptions dialog(s.input(), s.options, s.messages, s.files);
    EXPECT_EQ(child<QPlainTextEdit>(dialog, "memCommonText")->toPlainText(), QStringLiteral("Read this\nfirst"));
    child<QListWidget>(dialog, "lstStyle")->setCurrentRow(kBreakdownTabular);
    child<QPlainTextEdit>(dialog, "memCommonText")->setPlainText(QStringLiteral("Changed"));
    child<QPushButton>(dialog, "btnOK")->click();
    EXPECT_EQ(s.ini.readInteger("Performance Breakdown", "Report Style", -1), kBreakdownBarChart);
    // The common text lives in its own file and not in the settings, so it is saved even though
    // the style change was not.
    EXPECT_EQ(ReadTextFileLines(s.temp.path() / "Maths.txt"), std::vector<std::string>{"Changed"});
}

// Runs `action` on the first modal window of type T that comes up.
template <typename T>
void onModal(std::function<void(T&)> action)
{
    // A click that opens a modal window does not return until that window closes, so the action
    // has to come from inside the window's own event loop. The timer delivers it there, which is
    // why onModal is called before the click.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        // The cast gives null while no modal window is up or when it is of another type; the timer
        // then simply tries again 10 ms later.
        if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before the action runs, since the action may process events itself and the
            // timer could otherwise fire a second time.
            timer->stop();
            // The timer is still sending its signal at this point, so its deletion is left to the
            // event loop.
            timer->deleteLater();
            action(*window);
        }
    });
    timer->start();
}

TEST(BreakdownOptionsDialog, TheStyleChosenFromTheReportDialogIsTheOnePrinted)
{
    TempRoot temp;
    ReportScene scene(2);
    addStandardReports(scene.settings.Reports);
    ini::MemIniFile ini;
    // The writers read from the same settings object that the options dialog saves to; this is how
    // the chosen style reaches the printed report.
    const ReportWriters writers = StandardReportWriters(ini);
    HeldKeys keys;
    NoFiles files;
    ReportOutputMemory memory;
    PrintReportsInput input{scene.settings, scene.scoring, *scene.root, scene.sheet, scene.rows, "Maths", false,
        "Kestramark - Maths", memory, nullptr, {}};
    PrintReportsServices services{scene.messages, keys, files, scene.shell, scene.progress, scene.clock, writers,
        scene.metrics, scene.metrics.catalog(), {}, [] {},
        [] { return std::vector<print::PrinterInfo>{{"Office", true}}; }, {}, {}};
    // Takes the place of the program's own options call and opens the real dialog, with writable
    // passed as true so that OK stores the style.
    services.showOptions = [&](ReportOptionsKind kind, TReportOptions&, ReportRunContext& context) {
        ASSERT_EQ(kind, ReportOptionsKind::PerformanceBreakdown);
        ShowBreakdownOptionsForRun(ini, true, context, scene.messages, files);
    };
    const auto pdf = temp.path() / "breakdown.pdf";
    // Stands in for the print setup window: it sends the output to a PDF file and returns true to
    // let the printing go ahead.
    services.runSetup = [&](TfrmPrintSetup& setup) {
        setup.Choice.device = OutputDevice::File;
        setup.Choice.file = pdf;
        return true;
    };
    TfrmPrintOptions dialog(input, services);
    auto* list = child<QListWidget>(dialog, "lbReports");
    const auto found = list->findItems(QStringLiteral("Performance Breakdown"), Qt::MatchExactly);
    // An assertion that ends the test, because front() on an empty list is undefined.
    ASSERT_EQ(found.size(), 1);
    list->setCurrentItem(found.front());
    auto* options = child<QPushButton>(dialog, "bOptions");
    ASSERT_TRUE(options->isEnabled());
    // Has to be set up before the click below, which returns only once the options window has
    // closed.
    onModal<TfrmPerfOptions>([](TfrmPerfOptions& perf) {
        child<QListWidget>(perf, "lstStyle")->setCurrentRow(kBreakdownBarChart);
        child<QPushButton>(perf, "btnOK")->click();
    });
    options->click();
    EXPECT_EQ(ini.readInteger("Performance Breakdown", "Report Style", -1), kBreakdownBarChart);
    child<QPushButton>(dialog, "btnPrint")->click();
    // The PDF is read back as text page by page. Two candidates in the scene give two pages, with
    // C2 on the second.
    const auto pages = pdfPages(pdf);
    ASSERT_EQ(pages.size(), 2u); // a page per candidate
    EXPECT_NE(pages[0].find("Candidate Performance Breakdown"), std::string::npos) << pages[0];
    EXPECT_NE(pages[1].find("Candidate No.: C2"), std::string::npos) << pages[1];
}

TEST(BreakdownOptionsDialog, EveryTextIsReadableAtTheDefaultAndALargerFont)
{
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        // Comes before the dialog, so the dialog is built with the scaled font, and is destroyed
        // after it at the end of each pass.
        ScaledApplicationFont font(scale);
        PerfDialogScene s;
        TfrmPerfOptions dialog(s.input(), s.options, s.messages, s.files);
        EXPECT_THAT(unreadableTextsWhenShown(dialog), ::testing::IsEmpty());
    }
}

} // namespace
} // namespace km::test
