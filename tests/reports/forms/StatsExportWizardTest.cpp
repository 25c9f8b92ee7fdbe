// The statistics export wizard offscreen: its pages, the column order, the
// kept options and the file it creates.
#include "reports/ItemStatsScene.h"

#include "foundation/services/FilePicker.h"
#include "foundation/services/RegionalSettings.h"
#include "foundation/forms/TestNum.h"
#include "foundation/forms/TvdButtons.h"
#include "platform/ini/IniFile.h"
#include "reports/forms/StatsExportWizard.h"
#include "support/TempRoot.h"
#include "support/qt/ReadableText.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace km::test {
namespace {

// Walks the export wizard through its pages by clicks and key presses, then compares the created
// file byte for byte and checks which options the ini kept. WizardScene supplies a small exam with
// known answers, a temporary folder and scripted messages, and its wizard method builds the form
// on references to them, so the form must not outlive the scene. The ini is filled before the form
// is built, because the form takes its starting state from there. Two further tests cover the
// question bank type, first with a callback that answers for the subject and then with the real
// modal dialog.
template <typename W> W* child(QWidget& parent, const char* name)
{
    W* widget = parent.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

class PickedFile final : public FilePicker {
public:
    // Stays empty until a test sets it, which counts as a cancelled save dialog.
    std::optional<std::filesystem::path> file;
    FileDialogRequest asked;
    std::optional<std::filesystem::path> openFile(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::filesystem::path> saveFile(const FileDialogRequest& request) override
    {
        // Kept so that a test can check the title and filter the wizard asked for.
        asked = request;
        return file;
    }
};

struct WizardScene {
    TempRoot root;
    ItemScene scene = singleAnswerScene(3);
    ini::MemIniFile ini;
    ScriptedMessages messages;
    PickedFile files;
    // The decimal separator is a point and the list separator a semicolon, whatever the machine
    // uses. The wizard's separator label and the figures in the file depend on them.
    FixedRegionalSettings regional{".", ";"};

    WizardScene()
    {
        // The key is A for the three questions. Of the four candidates three give A to question 1,
        // two to question 2 and one to question 3, hence the facilities 0.750, 0.500 and 0.250 in
        // the exported file.
        for (const char* responses : {"AAA", "AAB", "ABB", "BBB"})
            scene.add(responses);
        scene.settings.ImportFolder = root.path();
        scene.settings.AllowTestQns = false;
    }
    std::unique_ptr<TfrmExportStatsOptions> wizard()
    {
        // The form works on the scene's own objects. Tests declare the scene first, so the form is
        // destroyed before it.
        auto form = std::make_unique<TfrmExportStatsOptions>(
            StatsExportInput{scene.settings, ini, true, scene.scoring, *scene.root, scene.sheet, scene.rows, 0},
            StatsExportServices{messages, files, regional, scene.clock});
        // The name has no extension; the wizard derives its export name from it, such as Maths.csv
        // in the same folder.
        form->SetResponseFileName((root.path() / "Maths").string());
        return form;
    }
};

std::string fileText(const std::filesystem::path& file)
{
    // Binary mode keeps line ends as written. Text mode on Windows would turn CR LF into LF and
    // hide a wrong record delimiter.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(StatsExportWizard, WalksThePagesAndWritesTheColumnsInTheChosenOrder)
{
    WizardScene w;
    auto form = w.wizard();
    form->show();
    auto* pages = child<QStackedWidget>(*form, "nbWizard");
    auto* next = child<QPushButton>(*form, "btnNext");
    EXPECT_EQ(form->ExportFileName(), (w.root.path() / "Maths.csv").string());
    // No true/false paper: no question statistics, whatever is kept.
    EXPECT_FALSE(child<QCheckBox>(*form, "cbQuestionStats")->isEnabled());
    // The label carries the separator from the regional settings, here a semicolon, although the
    // button is named for a comma.
    EXPECT_EQ(child<QRadioButton>(*form, "rbComma")->text(), "Windows List Separator (';')");
    EXPECT_FALSE(child<QPushButton>(*form, "btnBack")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(*form, "btnCreate")->isVisible());

    // Nothing is ticked yet, so Next must warn and stay on the first page.
    w.messages.expect(MessageType::Warning, "You must specify some fields to output");
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(pages->currentIndex(), 0);

    // The two fields enter the order list as Response No. and then Response Facility, so the move
    // below has a visible effect.
    child<QCheckBox>(*form, "cbRespNo")->setChecked(true);
    child<QCheckBox>(*form, "cbRespFacility")->setChecked(true);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(pages->currentWidget()->objectName(), "OutputOrder");
    auto* list = child<QListWidget>(*form, "lbExportfields");
    ASSERT_EQ(list->count(), 2);
    // Moving row 0 down swaps the two entries, and the selection follows the moved entry to row 1,
    // so repeated clicks would keep moving the same field.
    list->setCurrentRow(0);
    QTest::mouseClick(child<QPushButton>(*form, "bMoveDown"), Qt::LeftButton);
    EXPECT_EQ(list->item(0)->text(), "Response Facility");
    EXPECT_EQ(list->currentRow(), 1);
    QTest::mouseClick(next, Qt::LeftButton);
    child<QRadioButton>(*form, "rbTab")->setChecked(true);
    // Chosen along with the tab so that both delimiters show up in the exact text compared below.
    child<QRadioButton>(*form, "rbLFOnly")->setChecked(true);
    child<QCheckBox>(*form, "cbExportFieldNames")->setChecked(true);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(pages->currentWidget()->objectName(), "CreateExport");
    EXPECT_FALSE(next->isVisible());

    // The confirmation names the file.
    w.messages.expect(MessageType::Information,
        "The export file has been created.\r\n\r\n" + (w.root.path() / "Maths.csv").string());
    QTest::mouseClick(child<QPushButton>(*form, "btnCreate"), Qt::LeftButton);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    // A heading line and one line per question, facility first as ordered on the second page. The
    // last line ends with a delimiter too.
    EXPECT_EQ(fileText(w.root.path() / "Maths.csv"),
        "Response Facility\tResponse No.\n0.750\t1\n0.500\t2\n0.250\t3\n");
    // The form is destroyed before the ini is read, so the checks see what a later wizard would
    // load.
    form.reset();
    EXPECT_TRUE(w.messages.allShown());
    // The tab is kept as its character code in hexadecimal, 9, and not as a raw control character.
    EXPECT_EQ(w.ini.readString("ExportStats", "FieldDelim", ""), "$09");
    EXPECT_EQ(w.ini.readString("ExportStats", "RecordDelim", ""), "LFOnly");
    EXPECT_TRUE(w.ini.readBool("ExportStats", "RespNo", false));
}

TEST(StatsExportWizard, EnterWalksForwardAndCreatesOnTheLastPage)
{
    WizardScene w;
    auto form = w.wizard();
    form->show();
    form->activateWindow();
    // Activation arrives through the event loop. Until then focusWidget may return null, and the
    // key presses below would have no target, so the test ends here if the window does not become
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    child<QCheckBox>(*form, "cbRespNo")->setChecked(true);
    auto* pages = child<QStackedWidget>(*form, "nbWizard");
    auto* next = child<QPushButton>(*form, "btnNext");
    // The starting point for the keyboard. From here on the test sends keys to whatever has the
    // focus, so the wizard itself must keep it in a useful place.
    next->setFocus();
    // Page 0 is already showing, so the loop starts at 1 and each Return must advance by exactly
    // one page.
    for (int page = 1; page < pages->count(); ++page) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(pages->currentIndex(), page);
    }
    auto* create = child<QPushButton>(*form, "btnCreate");
    // Next is hidden on the last page, so the focus must have moved to Create for the final Return
    // to work.
    EXPECT_EQ(QApplication::focusWidget(), create);
    EXPECT_TRUE(create->isDefault());
    // A part of the message is enough; the file name that follows it is checked in the test above.
    w.messages.expect(MessageType::Information, "The export file has been created.");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_TRUE(std::filesystem::exists(w.root.path() / "Maths.csv"));
}

TEST(StatsExportWizard, KeptOptionsComeBackAndTheSaveDialogPicksTheFolder)
{
    WizardScene w;
    // Stored before the form is built, because the form loads its options then.
    w.ini.writeString("ExportStats", "FieldDelim", ",");
    w.ini.writeString("ExportStats", "RecordDelim", "CROnly");
    auto form = w.wizard();
    // "," is not the list separator here: it comes back as Other.
    EXPECT_TRUE(child<QRadioButton>(*form, "rbOther")->isChecked());
    EXPECT_EQ(child<QLineEdit>(*form, "txField")->text(), ",");
    EXPECT_TRUE(child<QRadioButton>(*form, "rbCROnly")->isChecked());

    // The next save request returns this path. Its extension differs from the filter's, and the
    // wizard must take the name as picked.
    w.files.file = w.root.path() / "sub" / "Picked.dat";
    std::filesystem::create_directories(w.root.path() / "sub");
    QTest::mouseClick(child<QPushButton>(*form, "btnExportFile"), Qt::LeftButton);
    EXPECT_EQ(w.files.asked.title, "Statistics Export File");
    EXPECT_EQ(w.files.asked.filter, "Export Files (*.csv)|*.csv|All Files (*.*)|*.*");
    EXPECT_EQ(form->ExportFileName(), (w.root.path() / "sub" / "Picked.dat").string());
}

TEST(StatsExportWizard, TheQuestionBankTypeSkipsToCreateAsksTheSubjectAndWritesTheBankFile)
{
    WizardScene w;
    std::filesystem::create_directories(w.root.path() / "bank");
    w.scene.settings.ItemVaultFolder = w.root.path() / "bank";
    // The 12 and the label come back in the request for the subject, as its length and its
    // caption.
    w.scene.sheet.Subject = {12, "", true, "Course"};
    // These two keys together make the bank type the kept choice.
    w.ini.writeBool("ExportStats", "IVLTType", true);
    w.ini.writeBool("ExportStats", "Custom", false);
    std::vector<TestNumberRequest> asked;
    // Built by hand and not through wizard, because this test adds a first question number of 7
    // and a callback that answers for the exam details dialog.
    auto form = std::make_unique<TfrmExportStatsOptions>(
        StatsExportInput{w.scene.settings, w.ini, true, w.scene.scoring, *w.scene.root, w.scene.sheet, w.scene.rows, 0,
            7},
        StatsExportServices{w.messages, w.files, w.regional, w.scene.clock,
            [&](const TestNumberRequest& r) -> std::optional<TestNumberAnswer> {
                // Recorded so that the test can check that the question came exactly once and with
                // which limits.
                asked.push_back(r);
                return TestNumberAnswer{"Physics", {2009, 6, 1}};
            }});
    form->SetResponseFileName((w.root.path() / "Maths").string());
    form->show();
    auto* bank = child<QRadioButton>(*form, "rbIVLTExport");
    EXPECT_TRUE(bank->isEnabled());
    EXPECT_TRUE(bank->isChecked()); // the kept choice
    // The field choices belong to the custom type, so they are disabled here.
    EXPECT_FALSE(child<QCheckBox>(*form, "cbRespStats")->isEnabled());
    // The bank type moves the default to the bank folder and changes the extension to exp.
    EXPECT_EQ(form->ExportFileName(), (w.root.path() / "bank" / "Maths.exp").string());

    auto* pages = child<QStackedWidget>(*form, "nbWizard");
    // The order and format pages do not apply to this type, so Next jumps straight to the last
    // page and Back returns to the first.
    QTest::mouseClick(child<QPushButton>(*form, "btnNext"), Qt::LeftButton);
    EXPECT_EQ(pages->currentWidget()->objectName(), "CreateExport");
    QTest::mouseClick(child<QPushButton>(*form, "btnBack"), Qt::LeftButton);
    EXPECT_EQ(pages->currentIndex(), 0);
    // Space must press the button just as a click does, and going forward again after Back must
    // skip the same pages.
    QTest::keyClick(child<QPushButton>(*form, "btnNext"), Qt::Key_Space);
    EXPECT_EQ(pages->currentWidget()->objectName(), "CreateExport");

    w.messages.expect(MessageType::Information, "The export file has been created.");
    QTest::mouseClick(child<QPushButton>(*form, "btnCreate"), Qt::LeftButton);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].label, "Course");
    EXPECT_EQ(asked[0].length, 12);
    // The answered subject is stored in the exam itself as well as in the file.
    EXPECT_EQ(w.scene.root->Subject, "Physics");
    const std::string bytes = fileText(w.root.path() / "bank" / "Maths.exp");
    // Three single-answer questions of five letters, numbered from 7.
    ASSERT_EQ(bytes.size(), 265u + 540 + 3 * (287 + 294 + 7 * 286));
    EXPECT_EQ(bytes.substr(0, 9), std::string("KMtoIVLT\x01", 9));
    // The date answered as 2009, 6, 1 is written day first.
    EXPECT_EQ(bytes.substr(265 + 5, 10), "01/06/2009");
    EXPECT_EQ(bytes.substr(265 + 284, 7), "Physics");
    // The first question starts at byte 805 and opens with its number.
    EXPECT_EQ(std::uint8_t(bytes[265 + 540]), 7);
    form.reset();
    EXPECT_TRUE(w.messages.allShown());
    EXPECT_TRUE(w.ini.readBool("ExportStats", "IVLTType", false));
}

// Acts on the exam details dialog once it runs modally.
void whenDetailsShown(std::function<void(TfrmTestNo&)> act)
{
    // The timer has no owner, so it deletes itself once it has fired for the dialog. Arm it before
    // the click on Create, which does not return while the dialog is open.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (auto* dialog = qobject_cast<TfrmTestNo*>(QApplication::activeModalWidget())) {
            poll->stop();
            // Deleted later and not at once, because this code runs inside the timer's own signal.
            poll->deleteLater();
            act(*dialog);
        }
    });
    poll->start();
}

TEST(StatsExportWizard, TheExamDetailsDialogAsksTheSubjectAndItsCancelWritesNothing)
{
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm);
        // A new scene for each pass, so a file or subject from one cannot affect the other.
        WizardScene w;
        w.scene.settings.ItemVaultFolder = w.root.path();
        w.scene.sheet.Subject = {12, "", true, "Course"};
        // Days counted from 30 December 1899: 39814 is 1 January 2009, and 60 days later is 2
        // March.
        w.scene.root->ExamDate = 39874; // 02/03/2009
        w.ini.writeBool("ExportStats", "IVLTType", true);
        w.ini.writeBool("ExportStats", "Custom", false);
        // No callback is given here, so the form has to open the exam details dialog itself.
        auto form = w.wizard();
        form->show();
        QTest::mouseClick(child<QPushButton>(*form, "btnNext"), Qt::LeftButton);
        bool shown = false;
        whenDetailsShown([&](TfrmTestNo& dialog) {
            shown = true;
            EXPECT_EQ(dialog.windowTitle(), "Enter Course");
            EXPECT_EQ(dialog.lblTestNo->text(), "Course");
            EXPECT_EQ(dialog.edtTestNo->maxLength(), 12);
            EXPECT_TRUE(dialog.pnlExam->isVisible());
            // The dialog starts from the date the exam already has.
            EXPECT_EQ(dialog.dtpExamDate->date(), QDate(2009, 3, 2));
            if (!confirm) {
                QTest::mouseClick(dialog.fraButtons->btnCancel, Qt::LeftButton);
                return;
            }
            // Nine characters, within the limit of 12, so the field does not cut the text.
            QTest::keyClicks(dialog.edtTestNo, "Chemistry");
            QTest::mouseClick(dialog.fraButtons->btnOK, Qt::LeftButton);
        });
        if (confirm)
            w.messages.expect(MessageType::Information, "The export file has been created.");
        QTest::mouseClick(child<QPushButton>(*form, "btnCreate"), Qt::LeftButton);
        EXPECT_TRUE(shown);
        const std::filesystem::path file = w.root.path() / "Maths.exp";
        // Cancel must leave no file behind, not even an empty one.
        EXPECT_EQ(std::filesystem::exists(file), confirm);
        if (confirm) {
            // The tenth character checks that the subject ends with a zero byte. The explicit
            // length keeps that zero in the expected string, which would otherwise stop before it.
            EXPECT_EQ(fileText(file).substr(265 + 284, 10), std::string("Chemistry\0", 10));
        }
        // After Cancel the exam keeps its empty subject.
        EXPECT_EQ(w.scene.root->Subject, confirm ? "Chemistry" : "");
        form.reset();
        EXPECT_TRUE(w.messages.allShown());
    }
}

TEST(StatsExportWizard, EveryTextIsReadableAtTheDefaultAndALargerFont)
{
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        // Must exist before the wizard is built, so that the layout is measured with the scaled
        // font.
        ScaledApplicationFont font(scale);
        WizardScene w;
        auto form = w.wizard();
        EXPECT_THAT(unreadableTextsWhenShown(*form), ::testing::IsEmpty());
    }
}

} // namespace
} // namespace km::test
