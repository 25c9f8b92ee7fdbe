// "Align Overprinting" offscreen: the printers and the test print are
// scripted, the test page is drawn into a real PDF and read back, and the
// alignment goes to a real reader settings file.
#include "capture/forms/OvpAlignDialog.h"

#include "capture/forms/Overprint.h"
#include "capture/forms/OverprintOutput.h"
#include "capture/overprint/PdfReadBack.h"
#include "foundation/forms/TvdButtons.h"
#include "model/sheet/SheetDef.h"
#include "platform/canvas/ReportRunner.h"
#include "platform/dbase/Table.h"
#include "platform/ini/IniFile.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"
#include "support/qt/KeyboardWalk.h"
#include "support/qt/ReadableText.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace km {
namespace {

// Binary mode keeps the CRLF line ends, so two readings compare byte for byte. A file that cannot
// be opened reads as an empty string.
std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Acts on the alignment dialog once its modal run has started; whatever the
// action leaves open is cancelled so no test can hang.
void whenOpen(std::function<void(TfrmOvpAlign&)> act)
{
    // A zero timer fires only once an event loop runs, here the one inside the dialog's modal run.
    // The call therefore has to come before the blocking one; scheduled afterwards, nothing would
    // ever press a button.
    QTimer::singleShot(0, [act = std::move(act)] {
        // The cast gives null both when no modal window is up and when the active one is of
        // another class.
        auto* dialog = qobject_cast<TfrmOvpAlign*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            ADD_FAILURE() << "the alignment dialog did not open";
            return;
        }
        act(*dialog);
        // An action that pressed Ok or Escape has already hidden the dialog. Rejecting only a
        // visible one keeps the result it ended with.
        if (dialog->isVisible())
            dialog->reject();
    });
}

// Member order matters: settings is built from root, and ovp keeps a pointer to sheet, so sheet is
// declared first and destroyed after it. The tests change sheet and ovp directly, before or even
// while a form is open.
struct OvpAlignForm : ::testing::Test {
    test::TempRoot root;
    test::ScriptedMessages messages;
    TOverprintSheet sheet;
    TOverprintPrint ovp;
    std::vector<std::string> installed{"Lab", "Office"};
    std::vector<AlignTestJob> jobs;
    std::filesystem::path settings = root / "tollomr.ini";

    OvpAlignForm()
    {
        // Positions and mark sizes are in hundredths of an inch. With SecondaryAcross set,
        // SecondaryPos runs along the top edge, so the three marks stand at (100, 100), (700, 100)
        // and (700, 1000).
        sheet.UseTracks = false;
        sheet.MarkStyle = TMarkStyle::msLozenge;
        sheet.OMRMarkWidth = 20;
        sheet.OMRMarkHeight = 10;
        sheet.PrimaryLeft = 100;
        sheet.PrimaryTop = 100;
        sheet.SecondaryAcross = true;
        sheet.SecondaryPos = 700;
        sheet.TertiaryAcross = 700;
        sheet.TertiaryDown = 1000;
        sheet.TextAcross = 200;
        sheet.TextDown = 300;
        ovp.OverprintSheet = &sheet;
        ovp.AlignIniFile = settings.string();
        // Scales are stored in thousandths, so 1010 is 101.0 per cent. The Scanner section is
        // there to show that a save leaves other sections alone.
        root.write("tollomr.ini", std::string("[Scanner]\r\nType=None\r\n[Printer Alignment]\r\nPrinter=Office\r\n"
                                              "Left Offset=4\r\nTop Offset=-2\r\nAcross Scale=1010\r\n"
                                              "Down Scale=990\r\n"));
        ovp.LoadAlignment(settings);
    }

    OvpAlignServices services()
    {
        // The three callbacks start empty and are filled below. They capture the fixture, so a
        // test can change the installed printers before it builds the form and read the jobs
        // afterwards.
        OvpAlignServices result{messages, {}, {}, {}};
        result.printers = [this] { return installed; };
        result.trays = [](const std::string& printer) {
            return std::vector<std::string>{printer + " upper tray with a long name", "Manual"};
        };
        // Nothing is printed: the job is copied into the list, and its body can be run later into
        // any sink.
        result.printTestPage = [this](const AlignTestJob& job) { jobs.push_back(job); };
        return result;
    }

    // Runs the whole modal path, from opening to saving, and returns its answer: true only if a
    // changed alignment was saved. An empty title means printer mode, without a tray.
    bool align(std::function<void(TfrmOvpAlign&)> act, const std::string& title = {})
    {
        whenOpen(std::move(act));
        return AlignOverprinting(ovp, title, services(), settings);
    }

    std::vector<std::string> saved() const
    {
        // Opens the file afresh on each call, so what is compared was really written and is not a
        // value still held by ovp.
        return ini::IniFile(settings).readSectionValues("Printer Alignment");
    }
};

TEST_F(OvpAlignForm, OpensOnTheSavedAlignment)
{
    // A text of its own replaces the position name worked out from the geometry; the primary and
    // tertiary marks have none here and show "Top Left" and "Bottom".
    sheet.SecondaryText = "Top Right Corner";
    TfrmOvpAlign form(ovp, {}, services());
    form.show();
    EXPECT_EQ(form.windowTitle(), "Align Overprinting");
    EXPECT_EQ(form.cobPrinters->count(), 2);
    EXPECT_EQ(form.cobPrinters->currentText(), "Office");
    EXPECT_EQ(form.lblLastAlignedPrinter->text(), "Office");
    EXPECT_EQ(form.speXStart->value(), 4);
    EXPECT_EQ(form.speYStart->value(), -2);
    // The fields show per cent, the file thousandths: 1010 / 10 = 101.0 and 990 / 10 = 99.0.
    EXPECT_DOUBLE_EQ(form.speXScale->value(), 101.0);
    EXPECT_DOUBLE_EQ(form.speYScale->value(), 99.0);
    EXPECT_EQ(form.lblPMarkPos->text(), "Top Left");
    EXPECT_EQ(form.lblSMarkPos->text(), "Top Right Corner");
    EXPECT_EQ(form.lblTMarkPos->text(), "Bottom");
    EXPECT_FALSE(form.cobTrays->isVisible());
    EXPECT_EQ(form.pcAdjust->tabText(0), "Visual");
    EXPECT_EQ(form.pcAdjust->tabText(1), "Numeric");
    EXPECT_TRUE(form.bDone->isDefault());
}

TEST_F(OvpAlignForm, PrinterNoLongerInstalledIsNotChosen)
{
    // The file still names Office. Falling back to the first installed printer would align the
    // wrong one, so the list stays without a choice and printing is refused before any job is
    // made.
    installed = {"Lab"};
    TfrmOvpAlign form(ovp, {}, services());
    form.show();
    EXPECT_EQ(form.cobPrinters->currentIndex(), -1);
    EXPECT_EQ(form.lblLastAlignedPrinter->text(), "No printer has yet been aligned");
    messages.expect(MessageType::Error, "Must select printer to align");
    form.bPrint->click();
    EXPECT_TRUE(jobs.empty());
}

TEST_F(OvpAlignForm, OkWithoutChangeSavesNothing)
{
    const std::string before = fileText(settings);
    // Return goes to the form and reaches the default button. Ok with nothing changed counts as
    // not saved, hence false, and the file must not even be rewritten.
    EXPECT_FALSE(align([](TfrmOvpAlign& form) { QTest::keyClick(&form, Qt::Key_Return); }));
    EXPECT_EQ(fileText(settings), before);
}

TEST_F(OvpAlignForm, ResetThenOkSavesTheNeutralAlignment)
{
    EXPECT_TRUE(align([](TfrmOvpAlign& form) {
        form.btnReset->click();
        EXPECT_EQ(form.speXStart->value(), 0);
        form.bDone->click();
    }));
    // Neutral is offset 0 and scale 1000. The printer stays Office because no test page went to
    // another one.
    EXPECT_EQ(saved(), (std::vector<std::string>{"Printer=Office", "Left Offset=0", "Top Offset=0",
                                                 "Across Scale=1000", "Down Scale=1000"}));
    EXPECT_EQ(ini::IniFile(settings).readString("Scanner", "Type", ""), "None"); // the rest of the file stays
}

TEST_F(OvpAlignForm, TypedScaleIsStoredInThousandths)
{
    EXPECT_TRUE(align([](TfrmOvpAlign& form) {
        form.pcAdjust->setCurrentIndex(1);
        form.speXScale->setFocus();
        // The field holds 101.0 at first; without the selection the typed digits would be added to
        // that text instead of replacing it.
        form.speXScale->selectAll();
        QTest::keyClicks(form.speXScale, "100.5");
        QTest::keyClick(form.speXScale, Qt::Key_Return); // the default button: Ok
    }));
    // 100.5 per cent times 10 gives 1005 thousandths. The component and the file are both checked,
    // since the next print uses the one and the next start the other.
    EXPECT_EQ(ovp.AcrossScale, 1005);
    EXPECT_EQ(ini::IniFile(settings).readInteger("Printer Alignment", "Across Scale", 0), 1005);
}

TEST_F(OvpAlignForm, ScaleFieldsRefuseZero)
{
    TfrmOvpAlign form(ovp, {}, services());
    form.show();
    // The scale multiplies positions on the page, so zero would draw everything onto one line. The
    // field holds the value at its minimum, and the component must follow the field.
    form.speYScale->setValue(0);
    EXPECT_GT(form.speYScale->value(), 0);
    EXPECT_GT(ovp.DownScale, 0);
}

TEST_F(OvpAlignForm, ClickInTheOffsetPictureSetsTheOffsets)
{
    sheet.OMRMarkWidth = 16;
    TfrmOvpAlign form(ovp, {}, services());
    form.show();
    const PixelRect mark = form.pbOffset->unmovedMark();
    EXPECT_EQ(mark.width, 50);
    EXPECT_EQ(mark.height, 25);
    // The click is in the picture's own pixels. Ten pixels left of a mark 50 wide that stands for
    // 16 hundredths is 10 * 16 / 50 = 3.2, kept as 3; five above a mark 25 high for 10 hundredths
    // is 5 * 10 / 25 = 2. The result replaces the loaded 4 and -2 and is not added to them.
    QTest::mouseClick(form.pbOffset, Qt::LeftButton, {}, QPoint(mark.left - 10, mark.top - 5));
    EXPECT_EQ(ovp.LeftOffset, 3);
    EXPECT_EQ(ovp.TopOffset, 2);
    EXPECT_EQ(form.speXStart->value(), 3);
    EXPECT_EQ(form.speYStart->value(), 2);
    // A right click counts as well; the scale picture sets the scales.
    QTest::mouseClick(form.pbScale, Qt::RightButton, {}, QPoint(mark.left - 20, mark.top + 30));
    EXPECT_EQ(ovp.AcrossScale, 1004);
    EXPECT_EQ(ovp.DownScale, 990);
}

TEST_F(OvpAlignForm, EscapeCancelsAndKeepsTheFile)
{
    const std::string before = fileText(settings);
    EXPECT_FALSE(align([](TfrmOvpAlign& form) {
        // The reset makes a real change first, so this shows that Escape drops it, where the same
        // change followed by Ok would be saved.
        form.btnReset->click();
        QTest::keyClick(&form, Qt::Key_Escape);
    }));
    EXPECT_EQ(fileText(settings), before);
}

TEST_F(OvpAlignForm, FailedSaveGivesFalse)
{
    // The folder "gone" is never created, so writing fails. Only the component's own path is
    // redirected; the settings argument still names the good file, which shows where the save
    // goes.
    ovp.AlignIniFile = (root / "gone/tollomr.ini").string();
    messages.expect(MessageType::Error, "Insufficient privileges to save new parameters");
    EXPECT_FALSE(align([](TfrmOvpAlign& form) {
        form.btnReset->click();
        form.bDone->click();
    }));
}

TEST_F(OvpAlignForm, UnusableGeometryOpensNothing)
{
    sheet.TertiaryDown = 0;
    messages.expect(MessageType::Error, "Invalid overprint settings\n\nTertiary position is invalid");
    // No action is scheduled with whenOpen, because the call must return before any dialog opens.
    // Unusable geometry is reported to the user and gives false, while a component without a sheet
    // is a programming error and throws.
    EXPECT_FALSE(AlignOverprinting(ovp, {}, services(), settings));
    TOverprintPrint bare;
    EXPECT_THROW(AlignOverprinting(bare, {}, services(), settings), EOvpErr);
}

TEST_F(OvpAlignForm, TestPageCarriesTheMarksWhereTheAlignmentPutsThem)
{
    TfrmOvpAlign form(ovp, {}, services());
    form.show();
    form.cobPrinters->setCurrentIndex(0);
    form.speXStart->setValue(10);
    form.speYStart->setValue(5);
    // With both scales at 100 per cent the expected positions are plain sums of offset and
    // position.
    form.speXScale->setValue(100.0);
    form.speYScale->setValue(100.0);
    form.bPrint->click();
    // Stops the test here if nothing was printed, since the lines below index into jobs.
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].printer, "Lab");
    EXPECT_EQ(jobs[0].paper, TPaperSize::psA4);
    // The label follows the printer of the test page at once, before Ok saves anything.
    EXPECT_EQ(form.lblLastAlignedPrinter->text(), "Lab");
    EXPECT_TRUE(form.bPrint->isEnabled());
    EXPECT_TRUE(form.lblProgress->text().isEmpty());

    // The page as it goes to the printer, drawn into a PDF.
    const auto pdf = root / "test-page.pdf";
    {
        // The block ends the sink's life before the PDF is read back.
        canvas::PangoFontMetrics metrics;
        canvas::PdfSink sink(pdf, metrics.catalog());
        canvas::RunSettings run;
        run.title = std::string(kAlignTestTitle);
        RunSheetPages(sink, metrics, jobs[0].body, jobs[0].paper, run);
    }
    // Marks 0.2 x 0.1 inch, centred on (offset + position) hundredths.
    const struct {
        double x, y;
    } centres[] = {{1.1, 1.05}, {7.1, 1.05}, {7.1, 10.05}};
    // With offsets 10 and 5 the primary mark is centred at (10 + 100) / 100 = 1.1 and (5 + 100) /
    // 100 = 1.05 inches. The search window reaches 0.3 inch each way: wider than the mark, so a
    // misplaced edge still shows, yet clear of the other marks.
    for (const auto& c : centres) {
        SCOPED_TRACE(c.x * 100 + c.y);
        const auto ink = test::inkBox(pdf, {0, 0, 0}, 100, test::InkBox{c.x - 0.3, c.y - 0.3, c.x + 0.3, c.y + 0.3});
        ASSERT_TRUE(ink);
        EXPECT_NEAR(ink->left, c.x - 0.1, 0.02);
        EXPECT_NEAR(ink->right, c.x + 0.1, 0.02);
        EXPECT_NEAR(ink->top, c.y - 0.05, 0.02);
        EXPECT_NEAR(ink->bottom, c.y + 0.05, 0.02);
    }
    const auto words = test::pdfWords(pdf);
    const auto first = test::findWord(words, "Overprinting");
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->left, 2.1, 0.02); // the text starts at (10 + 200) hundredths
    EXPECT_TRUE(test::findWord(words, "Alignment"));

    // An A5 sheet is tested on A5 paper.
    sheet.SetPaperSize(TPaperSize::psA5);
    // The form is still the one built for A4, so the paper size has to be read from the sheet at
    // each print and not kept from the start.
    form.bPrint->click();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[1].paper, TPaperSize::psA5);
}

TEST_F(OvpAlignForm, TrayModeAsksForATray)
{
    TfrmOvpAlign form(ovp, "Tray 2", services());
    form.show();
    EXPECT_EQ(form.windowTitle(), "Align Overprinting (Tray 2)");
    EXPECT_TRUE(form.cobTrays->isVisible());
    ASSERT_EQ(form.cobTrays->count(), 2);
    EXPECT_EQ(form.cobTrays->itemText(0), "Office upper tray with a"); // 24 characters
    // No tray is chosen beforehand. The refused click leaves no job behind, which is why exactly
    // one is counted after the second click.
    messages.expect(MessageType::Error, "Must select tray to align");
    form.bPrint->click();
    form.cobTrays->setCurrentIndex(1);
    form.bPrint->click();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].tray, "Manual");
}

// Aligned from "Overprint Candidate Sheets", the saved alignment is what the
// next run prints with.
TEST_F(OvpAlignForm, CandidateSheetsPrintWithTheSavedAlignment)
{
    const auto path = root / "WORK.DBF";
    dbase::Table::create(path, {dbase::FieldDef::character("CandNo", 32), dbase::FieldDef::character("CandName", 50),
                                dbase::FieldDef::logical("selected")});
    dbase::Table table = dbase::Table::open(path);
    table.append();
    table.setText("CandNo", "1234");
    table.post();
    // Goes back to the only record, so that the run starts on it.
    table.first();
    TSheetDef definition;
    TOmrGeometry& no = definition.Info.CandNoGeometry;
    no.Overprint = true;
    no.Left = 100;
    no.Right = 400;
    no.Bottom = 50;

    canvas::FixedAdvanceMetrics metrics;
    canvas::RecordingSink sink;
    OverprintServices overprint{messages, {}, {}};
    // The report is drawn into a recording sink with fixed character widths, so the position
    // checked at the end does not depend on installed fonts.
    overprint.runReport = [&](const OverprintBody& body, TPaperSize paper) {
        RunSheetPages(sink, metrics, body, paper, {});
    };
    overprint.alignPrinter = [this](TOverprintPrint& component) {
        // The action is queued just before the blocking call below; the dialog's modal run, nested
        // in the click on btnAlign, picks it up.
        whenOpen([](TfrmOvpAlign& form) {
            form.speXStart->setValue(25);
            form.bDone->click();
        });
        EXPECT_EQ(component.LeftOffset, 4); // loaded from the file before the dialog
        EXPECT_TRUE(AlignOverprinting(component, {}, services(), settings));
    };
    OverprintInput input{definition, table};
    input.alignFile = settings;
    TfrmOverprint form(std::move(overprint), std::move(input));
    // The alignment dialog refuses a sheet with unusable geometry, so the form gets the fixture's
    // valid one before btnAlign is clicked.
    form.ovpSheet = sheet;
    form.show();
    form.btnAlign->click();
    EXPECT_EQ(ini::IniFile(settings).readInteger("Printer Alignment", "Left Offset", 0), 25);
    form.fraButtons->btnOK->click();
    ASSERT_EQ(sink.pages.size(), 1u);
    const auto& run = std::get<canvas::TextRun>(sink.pages[0].items.at(0));
    EXPECT_EQ(run.text, "1234");
    // The offset is added before scaling: (25 + 100) / 100 * 1.010 = 1.2625 inches. Scaling first
    // would give 1.26, which the tight tolerance tells apart. The scale is still the 1010 from the
    // file, as only the offset was changed.
    EXPECT_NEAR(run.x, (25 + 100) / 100.0 * 1.010, 1e-9); // the saved offset and across scale
}

TEST_F(OvpAlignForm, EveryTextIsReadableAtTheDefaultAndALargerFont)
{
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        // Has to exist before the form is built, so that the form is laid out with the larger
        // font; it ends with each pass. Tray mode is used because it shows the tray list as well.
        test::ScaledApplicationFont font(scale);
        TfrmOvpAlign form(ovp, "Tray 2", services());
        EXPECT_THAT(test::unreadableTextsWhenShown(form), ::testing::IsEmpty());
    }
}

// Opened on the printer, Tab going as laid out on both pages; Escape
// cancels and Enter is Ok.
TEST_F(OvpAlignForm, EnterIsOkEscapeCancelsAndTabFollowsTheLayout)
{
    {
        TfrmOvpAlign form(ovp, "Tray 2", services());
        // Focus is only meaningful in an active window, so the test stops here if the form does
        // not become active.
        ASSERT_TRUE(test::showActive(form));
        EXPECT_EQ(QApplication::focusWidget(), form.cobPrinters);
        EXPECT_THAT(test::tabOrderFaults(form), ::testing::IsEmpty());
        // The second page brings its own fields into the tab order, so the walk is repeated there.
        form.pcAdjust->setCurrentIndex(1);
        EXPECT_THAT(test::tabOrderFaults(form), ::testing::IsEmpty());
        EXPECT_FALSE(test::keyClicks(Qt::Key_Escape, *form.bDone));
        EXPECT_EQ(form.result(), mrCancel);
    }
    TfrmOvpAlign form(ovp, "Tray 2", services());
    ASSERT_TRUE(test::showActive(form));
    form.speXStart->setValue(25); // a change, else Ok has nothing to save
    EXPECT_TRUE(test::keyClicks(Qt::Key_Return, *form.bDone));
    EXPECT_EQ(form.result(), mrOk);
}

} // namespace
} // namespace km
