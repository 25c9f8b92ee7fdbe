// The report dialog, the print setup and the preview, offscreen.
#include "reports/ReportTestSupport.h"

#include "reports/forms/PrintOptionsForm.h"
#include "reports/forms/PrintSetupForm.h"
#include "reports/forms/ReportPreview.h"
#include "foundation/services/FilePicker.h"
#include "reports/printed/AuditReport.h"
#include "reports/printed/breakdown/Breakdown.h"
#include "reports/printed/CandidateListing.h"
#include "reports/printed/correctanswers/CorrectAnswersReport.h"
#include "reports/printed/ScoreDistribution.h"
#include "support/HeldKeys.h"
#include "support/TempRoot.h"
#include "support/qt/ReadableText.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km::test {
namespace {

// Answers both pickers as a cancelled dialog does. A test that wants a report file therefore sets
// the path or the device in the setup's Choice and does not go through a picker.
class NoFiles final : public FilePicker {
public:
    std::optional<std::filesystem::path> openFile(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::filesystem::path> saveFile(const FileDialogRequest&) override { return std::nullopt; }
};

// The members depend on their order: input and services are initialised from the scene, keys,
// files, memory and writers declared above them, so those must stay above. The options callback
// captures this, so a scene must stay where it was built. Tests change the scene, input and
// services first and build the dialog afterwards.
struct DialogScene {
    ReportScene scene;
    HeldKeys keys;
    NoFiles files;
    ReportWriters writers;
    ReportOutputMemory memory;
    // Filled by the callback in services, which records the kind and opens nothing, so a click on
    // Options returns at once.
    std::vector<ReportOptionsKind> optionsOpened; // what Options asked for
    PrintReportsInput input{scene.settings, scene.scoring, *scene.root, scene.sheet, scene.rows, "Maths", false,
        "Kestramark - Maths", memory, nullptr, {}};
    // The empty slots at the end leave the setup callback without a target. A test that prints
    // assigns runSetup before it clicks, and showPreview too when it wants to look at the pages.
    PrintReportsServices services{scene.messages, keys, files, scene.shell, scene.progress, scene.clock, writers,
        scene.metrics, scene.metrics.catalog(),
        [this](ReportOptionsKind kind, TReportOptions&, ReportRunContext&) { optionsOpened.push_back(kind); }, [] {},
        [] { return std::vector<print::PrinterInfo>{{"Office", true}}; }, {}, {}};

    explicit DialogScene(int candidates = 4) : scene(candidates)
    {
        addStandardReports(scene.settings.Reports);
        // Walks the report numbers from first to last, so they have to be consecutive. Every
        // report gets the same two-page listing, which is why the preview tests expect two pages.
        for (int number = kCorrectAnswersReport; number <= kCustomerReport; ++number)
            writers.add(number, testListing(2));
    }
};

template <typename W>
W* child(QWidget& parent, const char* name)
{
    // Matches on both type and object name, so a control renamed or changed to another class is
    // not found. The check is an EXPECT because a fatal ASSERT needs a function that returns void;
    // after a failure the caller gets null.
    W* widget = parent.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

TEST(PrintReports, ListFollowsCertaintyMarkingAndCandidates)
{
    DialogScene d(0);
    // With certainty marking off its report drops out of the list, which leaves eight rows.
    d.scene.sheet.Info.CM = false;
    TfrmPrintOptions dialog(d.input, d.services);
    auto* list = child<QListWidget>(dialog, "lbReports");
    ASSERT_EQ(list->count(), 8);
    EXPECT_TRUE(list->findItems(QStringLiteral("Certainty Marking Report"), Qt::MatchExactly).isEmpty());
    EXPECT_EQ(list->item(6)->text(), QStringLiteral("Performance Breakdown"));
    // Without candidates only the Correct Answers Report prints.
    auto* print = child<QPushButton>(dialog, "btnPrint");
    // No row has been chosen yet, so this also shows that the dialog opens on the one report that
    // can print without candidates.
    EXPECT_TRUE(print->isEnabled());
    list->setCurrentRow(3);
    EXPECT_EQ(dialog.currentReportNumber(), kCandidateListingReport);
    EXPECT_FALSE(print->isEnabled());
    list->setCurrentRow(6);
    // A row is a position in the filtered list, while the report number belongs to the report
    // itself. The two have to be checked separately, because rows shift when a report is left out.
    EXPECT_EQ(dialog.currentReportNumber(), kPerformanceBreakdownReport);
}

TEST(PrintReports, OnlyReportsWithAWriterAreOffered)
{
    DialogScene d;
    d.scene.sheet.Info.CM = false;
    d.scene.sheet.CustomReport = true;
    d.scene.sheet.ReportDescription = "Results";
    d.scene.sheet.ReportName = "ZEBRA"; // no customer report of that name
    // The constructor has already given every number a writer, so the set is emptied before it is
    // filled again without the histogram.
    d.writers = ReportWriters();
    for (int number = kCorrectAnswersReport; number <= kCustomerReport; ++number) {
        if (number != kHistogramReport)
            d.writers.add(number, testListing(2));
    }
    {
        // The inner block ends this dialog before the report name changes, so the second half
        // starts with a dialog built from the new name.
        TfrmPrintOptions dialog(d.input, d.services);
        auto* list = child<QListWidget>(dialog, "lbReports");
        // Eight rows without certainty marking, less the histogram, make seven. The custom report
        // adds no row although a writer for kCustomerReport is registered: its name has to be
        // known as well.
        ASSERT_EQ(list->count(), 7);
        EXPECT_TRUE(list->findItems(QStringLiteral("Score Distribution Histogram"), Qt::MatchExactly).isEmpty());
        EXPECT_TRUE(list->findItems(QStringLiteral("Results"), Qt::MatchExactly).isEmpty());
        // The reports after a missing one keep their own numbers and options.
        list->setCurrentRow(4);
        EXPECT_EQ(list->currentItem()->text(), QStringLiteral("Audit Report"));
        EXPECT_EQ(dialog.currentReportNumber(), kAuditReport);
        EXPECT_TRUE(child<QPushButton>(dialog, "bOptions")->isEnabled());
        child<QPushButton>(dialog, "bOptions")->click();
        // The histogram's absence moved the Audit Report up to row 4. Options must still ask for
        // the kind that belongs to the report, not for the kind that used to stand on that row.
        EXPECT_EQ(d.optionsOpened, std::vector<ReportOptionsKind>{ReportOptionsKind::Audit});
        list->setCurrentRow(5);
        EXPECT_EQ(dialog.currentReportNumber(), kPerformanceBreakdownReport);
    }
    // A known name brings the custom report back: seven rows plus one make eight, and the new row
    // comes last under the sheet's ReportDescription.
    d.scene.sheet.ReportName = "MIRLO";
    TfrmPrintOptions dialog(d.input, d.services);
    auto* list = child<QListWidget>(dialog, "lbReports");
    ASSERT_EQ(list->count(), 8);
    list->setCurrentRow(7);
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("Results"));
    EXPECT_EQ(dialog.currentReportNumber(), kCustomerReport);
}

TEST(PrintReports, PreviewShowsTheTwoPagesOfTheReport)
{
    DialogScene d;
    d.scene.sheet.Info.CM = true;
    // Stands in for the operator at the print setup. Returning true means accepted, and since
    // nothing but the device is changed, the other choices stay as the dialog prepared them.
    d.services.runSetup = [](TfrmPrintSetup& setup) {
        setup.Choice.device = OutputDevice::Screen;
        return true;
    };
    // The checks on the preview sit inside a callback and would be skipped silently if it were not
    // called. The count, compared with 1 after the click, proves that they ran. An ASSERT in there
    // leaves the callback, not the test.
    int previews = 0;
    d.services.showPreview = [&](TfrmReportPreview& preview) {
        ++previews;
        preview.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
        EXPECT_EQ(preview.windowTitle(), QStringLiteral("Report Preview"));
        ASSERT_EQ(preview.pageCount(), 2);
        auto* page = child<QLabel>(preview, "lblPage");
        EXPECT_EQ(page->text(), QStringLiteral("Page 1 of 2"));
        const QImage first = preview.pageImage();
        // A4 is 210 by 297 mm, so 210 / 25.4 * 96 = 793.7 and 297 / 25.4 * 96 = 1122.5. The
        // tolerance of 2 allows for rounding.
        EXPECT_NEAR(first.width(), 794, 2); // A4 at 96 dots to the inch
        EXPECT_NEAR(first.height(), 1123, 2);
        QTest::mouseClick(child<QPushButton>(preview, "btnNext"), Qt::LeftButton);
        EXPECT_EQ(page->text(), QStringLiteral("Page 2 of 2"));
        EXPECT_FALSE(child<QPushButton>(preview, "btnNext")->isEnabled());
        // Comparing the pictures shows that the page itself turned and not just the label.
        EXPECT_NE(preview.pageImage(), first);
        QTest::mouseClick(child<QPushButton>(preview, "btnZoomIn"), Qt::LeftButton);
        EXPECT_EQ(preview.zoomPercent(), 150);
        // One step of zoom takes 794 dots to 794 * 1.5 = 1191.
        EXPECT_NEAR(preview.pageImage().width(), 1191, 2);
    };
    TfrmPrintOptions dialog(d.input, d.services);
    child<QListWidget>(dialog, "lbReports")->setCurrentRow(3);
    QTest::mouseClick(child<QPushButton>(dialog, "btnPrint"), Qt::LeftButton);
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(d.memory.device, OutputDevice::Screen);
    EXPECT_EQ(child<QPushButton>(dialog, "bCancel")->text(), QStringLiteral("&Close"));
}

TEST(PrintReports, FileOutputGoesToTheDefaultNameAndIsRemembered)
{
    TempRoot temp;
    DialogScene d;
    d.scene.sheet.Info.CM = true;
    // The folder remembered from an earlier report is where the next file name is offered.
    d.memory.lastReportFolder = temp.path();
    std::filesystem::path offered;
    d.services.runSetup = [&](TfrmPrintSetup& setup) {
        // Read before anything is changed, so this is the name the dialog itself proposes.
        offered = setup.Choice.file;
        setup.Choice.device = OutputDevice::File;
        return true;
    };
    TfrmPrintOptions dialog(d.input, d.services);
    child<QListWidget>(dialog, "lbReports")->setCurrentRow(3);
    QTest::mouseClick(child<QPushButton>(dialog, "btnPrint"), Qt::LeftButton);
    EXPECT_EQ(offered, temp.path() / "Maths candidates.pdf");
    // Printing runs inside the click on btnPrint, so the file must be complete as soon as
    // mouseClick returns.
    EXPECT_TRUE(std::filesystem::exists(offered));
    EXPECT_EQ(d.memory.device, OutputDevice::File);
    EXPECT_EQ(d.memory.lastReportFolder, temp.path());
}

TEST(PrintReports, CancelWhilePrintingAsksThenClosesOnceUnwound)
{
    TempRoot temp;
    DialogScene d(9);
    d.scene.sheet.Info.CM = true;
    d.memory.lastReportFolder = temp.path();
    d.services.runSetup = [](TfrmPrintSetup& setup) {
        setup.Choice.device = OutputDevice::File;
        return true;
    };
    // The listing below is registered before the dialog exists, so it reaches the dialog through
    // this pointer, which is set once the dialog is built and before printing starts.
    TfrmPrintOptions* open = nullptr;
    QString captionWhilePrinting;
    d.writers.add(kCandidateListingReport, testListing(2, [&](int line) {
        if (line != 3)
            return;
        auto* cancel = child<QPushButton>(*open, "bCancel");
        captionWhilePrinting = cancel->text();
        QTest::mouseClick(cancel, Qt::LeftButton); // No: printing goes on
        QTest::mouseClick(cancel, Qt::LeftButton); // Yes: stop
    }));
    // The answers are given in this order: the first click on Cancel gets No and must leave the
    // printing running, the second gets Yes and stops it.
    d.scene.messages.expect(MessageType::Confirmation, "Are you sure you want to cancel printing?", mrNo);
    d.scene.messages.expect(MessageType::Confirmation, "Are you sure you want to cancel printing?", mrYes);
    TfrmPrintOptions dialog(d.input, d.services);
    open = &dialog;
    // Without being shown, the dialog would count as not visible from the start and the later
    // check that it closed would prove nothing.
    dialog.show();
    child<QListWidget>(dialog, "lbReports")->setCurrentRow(3);
    QTest::mouseClick(child<QPushButton>(dialog, "btnPrint"), Qt::LeftButton);
    EXPECT_EQ(captionWhilePrinting, QStringLiteral("&Cancel"));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), mrCancel);
    // A cancelled run must not leave a half-written report behind.
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "Maths candidates.pdf"));
}

TEST(PrintReports, AFailingReportIsShownAndTheDialogIsUsableAgain)
{
    DialogScene d;
    d.scene.sheet.Info.CM = true;
    d.services.runSetup = [](TfrmPrintSetup& setup) {
        setup.Choice.device = OutputDevice::Screen;
        return true;
    };
    // The exception starts deep in the printing and has to be caught by the dialog. Otherwise it
    // would pass through the mouse click and Qt's event handling, which does not support
    // exceptions.
    d.writers.add(kCandidateListingReport,
        [](canvas::ReportCanvas&, ReportRunContext&, const std::string&, std::uint8_t, TReportOptions&) {
            throw Error("The exam tree of 'Maths' is damaged.");
        });
    d.scene.messages.expect(MessageType::Error, "The exam tree of 'Maths' is damaged.");
    TfrmPrintOptions dialog(d.input, d.services);
    child<QListWidget>(dialog, "lbReports")->setCurrentRow(3);
    QTest::mouseClick(child<QPushButton>(dialog, "btnPrint"), Qt::LeftButton);
    EXPECT_TRUE(child<QPushButton>(dialog, "btnPrint")->isEnabled());
    EXPECT_EQ(child<QPushButton>(dialog, "bCancel")->text(), QStringLiteral("&Close"));
}

TEST(PrintSetupDialog, WithoutPrintersThePreviewAndAFileCanBeChosen)
{
    ScriptedMessages messages;
    HeldKeys keys;
    NoFiles files;
    // Queued before the form is built, so the warning is expected whenever the form finds the
    // printer list empty.
    messages.expect(MessageType::Warning, "No printer has been installed.");
    TfrmPrintSetup setup(PrintSetupServices{messages, keys, files, [] { return std::vector<print::PrinterInfo>{}; }});
    setup.prepare();
    EXPECT_TRUE(child<QRadioButton>(setup, "rbScreen")->isEnabled());
    EXPECT_FALSE(child<QRadioButton>(setup, "rbPrinter")->isEnabled());
    // File takes over as the preset choice when there is no printer; the preview can be chosen but
    // is not preselected.
    EXPECT_TRUE(child<QRadioButton>(setup, "rbFile")->isChecked());
    EXPECT_EQ(setup.windowTitle(), QStringLiteral("Print Setup"));
}

TEST(PrintReports, WithoutAPrinterThePreviewLaysOutA4Pages)
{
    DialogScene d;
    d.scene.sheet.Info.CM = true;
    d.services.printers = [] { return std::vector<print::PrinterInfo>{}; };
    d.scene.messages.expect(MessageType::Warning, "No printer has been installed.");
    // Here the real controls are worked instead of filling in Choice. The form is not run modally,
    // but accepting a QDialog sets its result all the same, so result() tells whether OK went
    // through.
    d.services.runSetup = [](TfrmPrintSetup& setup) {
        auto* screen = child<QRadioButton>(setup, "rbScreen");
        EXPECT_TRUE(screen->isEnabled());
        screen->setChecked(true);
        QTest::mouseClick(child<QPushButton>(setup, "btnOK"), Qt::LeftButton);
        return setup.result() == QDialog::Accepted;
    };
    // Stays 0 unless the preview is shown, so the check for 2 pages also proves that the callback
    // ran.
    int pages = 0;
    QSize pageSize;
    d.services.showPreview = [&](TfrmReportPreview& preview) {
        pages = preview.pageCount();
        pageSize = preview.pageImage().size();
    };
    TfrmPrintOptions dialog(d.input, d.services);
    child<QListWidget>(dialog, "lbReports")->setCurrentRow(3);
    QTest::mouseClick(child<QPushButton>(dialog, "btnPrint"), Qt::LeftButton);
    EXPECT_EQ(pages, 2);
    EXPECT_NEAR(pageSize.width(), 794, 2); // A4 at 96 dots to the inch
    EXPECT_NEAR(pageSize.height(), 1123, 2);
    // The printing would look the same without the warning, so the test asks separately whether it
    // was given.
    EXPECT_TRUE(d.scene.messages.allShown());
}

// The working folder of the process for one test.
struct WorkingFolder {
    // Initialised before the constructor body runs, so it holds the folder from before the change.
    // The working folder belongs to the whole process and has to be put back for the tests that
    // follow.
    std::filesystem::path previous = std::filesystem::current_path();
    explicit WorkingFolder(const std::filesystem::path& folder) { std::filesystem::current_path(folder); }
    ~WorkingFolder() { std::filesystem::current_path(previous); }
};

TEST(PrintReports, AReportFileLandsBesideTheResponseFileWhateverTheWorkingFolder)
{
    TempRoot temp;
    std::filesystem::create_directories(temp.path() / "data");
    std::filesystem::create_directories(temp.path() / "elsewhere");
    // Declared after temp and so destroyed first: the process has left the folder before temp
    // goes.
    const WorkingFolder cwd(temp.path() / "elsewhere");
    const struct {
        const char* name;
        std::filesystem::path typed; // empty: the name offered
        std::filesystem::path expected;
    } cases[] = {
        {"the name offered", {}, temp.path() / "data" / "Maths candidates.pdf"},
        {"a bare name typed", "typed.pdf", temp.path() / "data" / "typed.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DialogScene d;
        d.scene.sheet.Info.CM = true;
        // No remembered folder is set in this scene, so the folder offered has to come from the
        // response file.
        d.input.responseFile = temp.path() / "data" / "Maths.RES";
        std::filesystem::path offered;
        d.services.runSetup = [&](TfrmPrintSetup& setup) {
            offered = setup.Choice.file;
            setup.Choice.device = OutputDevice::File;
            // The bare name replaces the full path offered. It must be resolved against the folder
            // of the response file, so typed.pdf ends up in data and not in elsewhere.
            if (!c.typed.empty())
                setup.Choice.file = c.typed;
            return true;
        };
        TfrmPrintOptions dialog(d.input, d.services);
        child<QListWidget>(dialog, "lbReports")->setCurrentRow(3);
        QTest::mouseClick(child<QPushButton>(dialog, "btnPrint"), Qt::LeftButton);
        EXPECT_TRUE(offered.is_absolute()) << offered;
        EXPECT_EQ(offered, temp.path() / "data" / "Maths candidates.pdf");
        EXPECT_TRUE(std::filesystem::exists(c.expected));
        // An empty working folder rules out a second copy or a stray file from a relative path.
        EXPECT_TRUE(std::filesystem::is_empty(temp.path() / "elsewhere"));
        EXPECT_EQ(d.memory.lastReportFolder, temp.path() / "data");
        // back() on an empty vector is undefined, so the test stops here if no hint was given.
        ASSERT_FALSE(d.scene.progress.hints.empty());
        EXPECT_EQ(d.scene.progress.hints.back(), "Report written to " + c.expected.string());
    }
}

TEST(PrintSetupDialog, PageRangeStaysLinkedAndShiftIsTaken)
{
    ScriptedMessages messages;
    HeldKeys keys;
    // The form asks this object about the Shift key, so no key event has to be sent before OK is
    // clicked.
    keys.shift = true;
    NoFiles files;
    TfrmPrintSetup setup(
        PrintSetupServices{messages, keys, files, [] { return std::vector<print::PrinterInfo>{{"Office", true}}; }});
    setup.prepare();
    child<QRadioButton>(setup, "rbPages")->setChecked(true);
    auto* from = child<QSpinBox>(setup, "speFromPage");
    auto* to = child<QSpinBox>(setup, "speToPage");
    from->setValue(5);
    // A range from 5 to 2 would run backwards. The lower box may not fall below the first page, so
    // it reads 5 again.
    to->setValue(2);
    EXPECT_EQ(to->value(), 5);
    QTest::mouseClick(child<QPushButton>(setup, "btnOK"), Qt::LeftButton);
    EXPECT_EQ(setup.Choice.device, OutputDevice::Printer);
    EXPECT_EQ(setup.Choice.printer, "Office");
    EXPECT_FALSE(setup.Choice.allPages);
    EXPECT_EQ(setup.Choice.firstPage, 5);
    EXPECT_TRUE(setup.ShiftHeld);
}

TEST(ReportPreview, PageKeysTurnThePagesWhereverTheFocusIs)
{
    std::vector<canvas::Page> pages(4);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        pages[i].number = int(i) + 1;
        pages[i].width = pages[i].height = 1; // small pages render fast
    }
    TfrmReportPreview preview(std::move(pages), nullptr);
    preview.show();
    // Without an active window QApplication::focusWidget() returns null and the key clicks below
    // would have no target.
    preview.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&preview));
    // The focus starts on an inner widget, so the keys have to reach the preview from there and
    // not just from the window itself.
    preview.findChild<QWidget*>("scrPage")->setFocus();
    // The steps run on one preview, each from the page the last one left: 1, 2, 3, 2, then 4 by
    // Ctrl+End. Page Down on page 4 and Page Up on page 1 stay where they are and do not wrap
    // round.
    const struct {
        QKeyCombination key;
        int page;
    } steps[] = {{Qt::Key_PageDown, 2}, {Qt::Key_PageDown, 3}, {Qt::Key_PageUp, 2},
                 {Qt::CTRL | Qt::Key_End, 4}, {Qt::Key_PageDown, 4}, {Qt::CTRL | Qt::Key_Home, 1},
                 {Qt::Key_PageUp, 1}};
    for (const auto& step : steps) {
        QTest::keyClick(QApplication::focusWidget(), step.key.key(), step.key.keyboardModifiers());
        EXPECT_EQ(preview.currentPage(), step.page);
    }
}

TEST(PrintReports, EveryTextIsReadableAtTheDefaultAndALargerFont)
{
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        // Built before the dialog, so its controls are made and laid out with the scaled font.
        ScaledApplicationFont font(scale);
        DialogScene d(0);
        TfrmPrintOptions dialog(d.input, d.services);
        EXPECT_THAT(unreadableTextsWhenShown(dialog), ::testing::IsEmpty());
    }
}

} // namespace
} // namespace km::test
