// "Overprint Candidate Sheets" offscreen over a real working table; the pages
// go to a recording in place of the output choice.
#include "capture/forms/Overprint.h"

#include "foundation/forms/TvdButtons.h"
#include "model/sheet/SheetDef.h"
#include "platform/canvas/ReportRunner.h"
#include "platform/dbase/Table.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"
#include "support/qt/KeyboardWalk.h"
#include "support/qt/ReadableText.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

// The working table of three candidates with their region, centre and room.
dbase::Table workTable(const test::TempRoot& root)
{
    // The rows go in as 30, 10, 20, an order that fits neither number nor name, so sorted output
    // cannot come from the table's own order. The table is handed over on its first record, the
    // place the dialog has to return it to.
    const auto path = root / "WORK.DBF";
    dbase::Table::create(path, {dbase::FieldDef::character("CandNo", 32), dbase::FieldDef::character("CandName", 50),
                                dbase::FieldDef::logical("selected"), dbase::FieldDef::character("USER1", 10),
                                dbase::FieldDef::character("USER2", 10), dbase::FieldDef::character("USER3", 10)});
    dbase::Table table = dbase::Table::open(path);
    // Each row holds number, name, selected, region and centre. USER3, the room, is left blank.
    const std::vector<std::vector<std::string>> rows = {
        {"30", "Cy", "T", "N", "7"}, {"10", "Al", "F", "S", "5"}, {"20", "Bo", "T", "N", "5"}};
    for (const auto& row : rows) {
        table.append();
        table.setText("CandNo", row[0]);
        table.setText("CandName", row[1]);
        table.setLogical("selected", row[2] == "T");
        table.setText("USER1", row[3]);
        table.setText("USER2", row[4]);
        table.post();
    }
    table.first();
    return table;
}

// The sheet and table are lent to the dialog and the callbacks hold this fixture, so a form must
// not outlive the test. root comes before table because the table's file is created in it.
struct OverprintForm : ::testing::Test {
    test::TempRoot root;
    test::ScriptedMessages messages;
    TSheetDef sheet;
    dbase::Table table = workTable(root);
    canvas::FixedAdvanceMetrics metrics;
    canvas::RecordingSink sink;
    std::vector<bool> tableStates;

    OverprintForm()
    {
        for (const char* label : {"Region", "Centre", "Room"}) {
            TLookupSpec field;
            field.Label = label;
            // Region cannot be sorted by, so the dialog's first group is Centre and its second is
            // Room.
            field.Sortable = std::string(label) != "Region";
            // Centre is the only number field, which limits what its edit box accepts.
            field.Type = std::string(label) == "Centre" ? kLookupNumber : kLookupText;
            sheet.Info.Lookups.push_back(field);
        }
        // Only the candidate number is set to be overprinted, so by default each page carries one
        // text.
        TOmrGeometry& no = sheet.Info.CandNoGeometry;
        no.Overprint = true;
        no.Left = 100;
        no.Right = 400;
        no.Bottom = 50;
    }

    // Call this after any change to sheet.Info that the form should see; the form's own geometry
    // can be changed afterwards through ovpSheet.
    std::unique_ptr<TfrmOverprint> dialog(bool hasSelected)
    {
        OverprintServices services{messages, {}, {}};
        // Takes the place of the output choice: the body runs at once with fixed character widths
        // and its pages land in sink. The paper size is ignored.
        services.runReport = [this](const OverprintBody& body, TPaperSize) {
            canvas::NullCanvasStatus status;
            canvas::ReportRunner runner(metrics, status);
            runner.onPrint = body;
            runner.run(sink);
        };
        OverprintInput input{sheet, table};
        input.hasSelected = hasSelected;
        input.candNoLabel = "Student No";
        input.candNameLabel = "Student";
        input.alignFile = root / "tollomr.ini";
        // Records each switching of the table, so a test can see that it was turned off for
        // printing and on again afterwards.
        input.enableTable = [this](bool on) { tableStates.push_back(on); };
        auto form = std::make_unique<TfrmOverprint>(std::move(services), std::move(input));
        TOverprintSheet& g = form->ovpSheet;
        // Gives every reader setting a usable value; a zero among them makes the dialog refuse to
        // print.
        g.PrimaryTop = g.PrimaryLeft = g.PrimaryTrack = g.SecondaryPos = g.TertiaryAcross = g.TertiaryDown = 1;
        return form;
    }

    // Collects all texts page by page and passes over other items. They are candidate numbers only
    // as long as no other field prints.
    std::vector<std::string> printedNumbers() const
    {
        std::vector<std::string> numbers;
        for (const auto& page : sink.pages)
            for (const auto& item : page.items)
                if (const auto* run = std::get_if<canvas::TextRun>(&item))
                    numbers.push_back(run->text);
        return numbers;
    }
};

TEST_F(OverprintForm, ShowsTheSortableFieldsAsCentreGroups)
{
    auto form = dialog(true);
    form->show();
    EXPECT_EQ(form->windowTitle(), "Overprint Candidate Sheets");
    EXPECT_TRUE(form->findChild<QRadioButton*>("rbSelectedCandidates")->isChecked());
    EXPECT_EQ(form->findChild<QRadioButton*>("rbOrderFirst")->text(), "Student No");
    EXPECT_EQ(form->findChild<QRadioButton*>("rbOrderSecond")->text(), "Student");
    auto* group1 = form->findChild<QGroupBox*>("grpSort1");
    EXPECT_EQ(group1->title(), "Centre");
    EXPECT_EQ(form->findChild<QRadioButton*>("rbSingleSort1")->text(), "Single Centre");
    EXPECT_EQ(form->findChild<QCheckBox*>("chkBySort2")->text(), "Sort by Room");
    // Selected candidates: no sorting by centre in either group.
    EXPECT_FALSE(form->findChild<QCheckBox*>("chkBySort1")->isEnabled());
    EXPECT_FALSE(form->findChild<QCheckBox*>("chkBySort2")->isEnabled());
    EXPECT_FALSE(form->findChild<QLineEdit*>("edtSort1")->isEnabled());
    // The reader settings' folder can be written: the printer can be aligned.
    EXPECT_TRUE(form->findChild<QPushButton*>("btnAlign")->isEnabled());

    // Sorting by centre makes sense only for all candidates, so this choice enables it.
    form->findChild<QRadioButton*>("rbAllCandidates")->setChecked(true);
    auto* sort1 = form->findChild<QCheckBox*>("chkBySort1");
    EXPECT_TRUE(sort1->isEnabled());
    sort1->setChecked(true);
    EXPECT_FALSE(form->findChild<QCheckBox*>("chkBySort2")->isEnabled());
    // A single centre needs its value typed in and leaves nothing to sort by centre, so the edit
    // box and the check box swap states.
    form->findChild<QRadioButton*>("rbSingleSort1")->setChecked(true);
    EXPECT_TRUE(form->findChild<QLineEdit*>("edtSort1")->isEnabled());
    EXPECT_FALSE(sort1->isEnabled());
}

TEST_F(OverprintForm, OkPrintsTheChosenCandidatesInOrder)
{
    auto form = dialog(false);
    form->show();
    form->findChild<QRadioButton*>("rbSingleSort1")->setChecked(true);
    // Centre is a number field, so the "x" is dropped while it is typed and the filter becomes 5.
    QTest::keyClicks(form->findChild<QLineEdit*>("edtSort1"), "5x");
    EXPECT_EQ(form->findChild<QLineEdit*>("edtSort1")->text(), "5"); // digits only for a number field
    form->findChild<QRadioButton*>("rbOrderSecond")->setChecked(true);
    form->fraButtons->btnOK->click();
    // Centre 5 keeps Al with 10 and Bo with 20 and leaves out Cy, whose centre is 7. By name, Al
    // comes before Bo.
    EXPECT_EQ(printedNumbers(), (std::vector<std::string>{"10", "20"}));
    EXPECT_EQ(sink.pages.size(), 2u);
    // Off once before printing and on once after it, with the table back on its first record.
    EXPECT_EQ(tableStates, (std::vector<bool>{false, true}));
    EXPECT_EQ(table.recordNo(), 1u);
    EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST_F(OverprintForm, FieldOffThePageIsToldOnceAndLeftOut)
{
    // The copy brings the Overprint setting along, so the name would be printed if it lay on the
    // page.
    sheet.Info.CandNameGeometry = sheet.Info.CandNoGeometry;
    sheet.Info.CandNameGeometry.Left = 900; // right of an A4 sheet
    sheet.Info.CandNameGeometry.Right = 1000;
    auto form = dialog(false);
    form->show();
    messages.expect(MessageType::Warning,
                    "The overprint field \"Candidate Name\" lies outside the page; nothing is printed for it.");
    form->fraButtons->btnOK->click();
    EXPECT_EQ(sink.pages.size(), 3u);
    // The numbers still print on all three pages, sorted although the table holds them as 30, 10,
    // 20. No name is among them.
    EXPECT_EQ(printedNumbers(), (std::vector<std::string>{"10", "20", "30"}));
    ASSERT_EQ(messages.shown().size(), 1u); // one box for the three pages
}

TEST_F(OverprintForm, RefusesToPrintWithUnusableGeometry)
{
    auto form = dialog(false);
    // Set after dialog(), which gives every setting the value 1.
    form->ovpSheet.SecondaryPos = 0;
    form->show();
    messages.expect(MessageType::Error, "Secondary position is invalid");
    form->fraButtons->btnOK->click();
    EXPECT_TRUE(sink.pages.empty());
    // The check comes before the table is switched off, so a refusal leaves nothing to restore.
    EXPECT_TRUE(tableStates.empty());
}

TEST_F(OverprintForm, EveryTextIsReadableAtTheDefaultAndALargerFont)
{
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        // Has to exist before the form is built, so that the form is laid out in the scaled font;
        // being declared first, it also outlasts the form.
        test::ScaledApplicationFont font(scale);
        auto form = dialog(true);
        EXPECT_THAT(test::unreadableTextsWhenShown(*form), ::testing::IsEmpty());
    }
}

// Opened on the first choice (not on Align Printer), Tab going as laid out; Enter is OK (it
// prints) and Escape cancels.
TEST_F(OverprintForm, EnterIsOkEscapeCancelsAndTabFollowsTheLayout)
{
    for (const int key : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(key);
        auto form = dialog(true);
        // Qt reports no focus widget while none of the application's windows has the focus, so the
        // form has to be active before the checks below.
        ASSERT_TRUE(test::showActive(*form));
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), form->rbSelectedCandidates);
        EXPECT_THAT(test::tabOrderFaults(*form), ::testing::IsEmpty());
        // True only if the key pressed the OK button: expected for Return, not for Escape. Either
        // key has to close the form.
        EXPECT_EQ(test::keyClicks(key, *form->fraButtons->btnOK), key == Qt::Key_Return);
        EXPECT_FALSE(form->isVisible());
    }
    EXPECT_FALSE(printedNumbers().empty());
}

} // namespace
} // namespace km
