// The custom export's layout dialogs offscreen: "Export Options" over the
// shared layout bar with character widths and decimals, and "Record
// Layout" with its delimiters.
#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "foundation/services/RegionalSettings.h"
#include "reports/ItemStatsScene.h"
#include "reports/forms/CertaintyScoreExportDialog.h"
#include "reports/forms/CustomExportDialog.h"
#include "support/TempRoot.h"
#include "foundation/services/FilePicker.h"
#include "foundation/services/MessageService.h"
#include "foundation/forms/TvdButtons.h"
#include "model/exam/ExamInfo.h"
#include "model/reporting/ReportFields.h"
#include "platform/ini/IniFile.h"
#include "reports/forms/ExportLayoutsDialog.h"
#include "reports/forms/ExportRecordLayoutDialog.h"
#include "support/ScriptedMessages.h"
#include "support/qt/KeyboardWalk.h"
#include "support/qt/ReadableText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QApplication>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <fstream>
#include <iterator>

namespace km::test {
namespace {

// Runs the export dialogs on in-memory settings and a temporary folder, with prepared answers in
// place of the name prompt and the file picker. AnswerPrompt gives the same answer each time it is
// asked, and none until a test sets one; SavePicker hands out a queue of paths and records what it
// was asked. The two scene structs own what the dialogs work on, and the tests click or type, then
// read back settings, files and messages. The table kExportDialogs builds the four dialogs on
// fresh scenes for the readability and keyboard tests at the end.
class AnswerPrompt final : public TextPrompt {
public:
    std::optional<std::string> ask(std::string_view, std::string_view, std::string_view) override { return answer; }
    std::optional<std::string> answer;
};

// The member order matters: the initializer of dialog uses settings, messages, prompt and root, so
// it comes last. It is also destroyed first, while they still exist.
struct ExportOptionsScene {
    ini::MemIniFile settings;
    ScriptedMessages messages;
    AnswerPrompt prompt;
    std::unique_ptr<TExamInfo> root = ExamTreeBuilder("Maths", 1, 10).build();
    // The empty string after the number label is the name label. Leaving it empty is what makes
    // the name field show as not used.
    TfrmSetExprtFields dialog{settings, BuildReportFieldList(*root, nullptr, "Candidate Number", "", true, false),
        nullptr, "Candidate Number", "", false, true, FieldPlacementServices{messages, prompt}};

    template <typename W>
    W* child(const char* name)
    {
        W* widget = dialog.findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Gives one "title=width" text per column, with the width taken from row 0. A column without a
    // header or cell yields an empty part, so a gap shows up in the comparison instead of crashing
    // the test.
    QStringList barTexts()
    {
        auto* bar = child<QTableWidget>("sgFieldsIncluded");
        QStringList texts;
        for (int c = 0; c < bar->columnCount(); ++c) {
            const auto* title = bar->horizontalHeaderItem(c);
            const auto* width = bar->item(0, c);
            texts << (title ? title->text() : QString()) + "=" + (width ? width->text() : QString());
        }
        return texts;
    }
};

TEST(ExportOptionsDialog, TheBarShowsCharacterWidthsAndOkKeepsTheLayoutAsLastUsed)
{
    ExportOptionsScene s;
    EXPECT_EQ(s.dialog.windowTitle(), QStringLiteral("Export Options"));
    // No name label: the name field is "not used" and cannot be placed.
    EXPECT_EQ(s.barTexts(), (QStringList{"Candidate Number=12", "Candidate Name (not used)=50", "Maths Raw Score=8"}));
    EXPECT_FALSE(s.child<QRadioButton>("rbCandName")->isVisible());
    EXPECT_EQ(s.child<QSpinBox>("speDecimals")->value(), 2);

    auto* fields = s.child<QListWidget>("lbFields");
    fields->setCurrentRow(5); // the grade: every fourth field from 6 is 30 wide
    s.child<QPushButton>("bAdd")->click();
    // Row 1 is the unused name field. Adding it must change nothing: the bar stays at four columns
    // with the grade last.
    fields->setCurrentRow(1);
    s.child<QPushButton>("bAdd")->click();
    EXPECT_EQ(s.barTexts().size(), 4);
    EXPECT_EQ(s.barTexts().back(), QStringLiteral("Maths Grade=30"));

    // Set before the click, because btnNew asks for the name while the click is being handled.
    s.prompt.answer = "Grades";
    s.child<QPushButton>("btnNew")->click();
    EXPECT_EQ(s.child<QComboBox>("cbxLayouts")->currentText(), QStringLiteral("Grades"));
    // Changed after the layout was created, so the values read below must have been stored by OK.
    s.child<QSpinBox>("speDecimals")->setValue(0);
    s.child<QRadioButton>("rbRawScore")->click();
    // Space presses a button in Qt, so OK is run from the keyboard here.
    QTest::keyClick(s.child<QPushButton>("bOK"), Qt::Key_Space);

    EXPECT_EQ(s.dialog.result(), QDialog::Accepted);
    // Both sections must hold the same values, since OK keeps the layout under its own number and
    // as the one last used.
    for (const char* section : {"Export1", "Export0"}) {
        SCOPED_TRACE(section);
        EXPECT_EQ(s.settings.readInteger(section, "FieldCount", 0), 4);
        // Places count from 0 and field numbers from 1: the grade came from list row 5 and sits in
        // the fourth column, so FieldNo3 is 6.
        EXPECT_EQ(s.settings.readInteger(section, "FieldNo3", 0), 6);
        // The fallback is 9 because 0 is the expected value; a missing key would otherwise go
        // unnoticed.
        EXPECT_EQ(s.settings.readInteger(section, "Decimals", 9), 0);
        EXPECT_EQ(s.settings.readInteger(section, "SortOrder", 0), 2);
    }
    // The name is listed under key 2, which matches neither of the section numbers read above.
    EXPECT_EQ(s.settings.readString("Exports", "2", ""), "Grades");
}

TEST(ExportOptionsDialog, AnEmptyBarDisablesOkAndTheLayoutButtons)
{
    ExportOptionsScene s;
    auto* bar = s.child<QTableWidget>("sgFieldsIncluded");
    // The bar starts with three columns. Those that remain move left after each delete, so column
    // 0 is selected again each time until none is left.
    for (int i = 0; i < 3; ++i) {
        bar->setCurrentCell(0, 0);
        s.child<QPushButton>("bDelete")->click();
    }
    EXPECT_FALSE(s.child<QPushButton>("bOK")->isEnabled());
    EXPECT_FALSE(s.child<QPushButton>("btnDelete")->isEnabled());
    EXPECT_FALSE(s.child<QPushButton>("btnSave")->isEnabled());
}

TEST(ExportOptionsDialog, ColumnSizingCanBeForbidden)
{
    ExportOptionsScene s;
    s.dialog.SetColumnSizing(false);
    // In the Fixed mode the user cannot drag the column border.
    EXPECT_EQ(s.child<QTableWidget>("sgFieldsIncluded")->horizontalHeader()->sectionResizeMode(0),
        QHeaderView::Fixed);
}

TEST(RecordLayoutDialog, AnOtherDelimiterNeedsItsCharacterAndOkWritesTheLayout)
{
    // The second pass has settings that are not writable: the dialog behaves the same up to OK,
    // but nothing is stored.
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable);
        ini::MemIniFile settings;
        // The last argument is the list separator. The button named rbComma offers this character,
        // whatever it is, so its text shows a semicolon here.
        TfrmExportRecord dialog(settings, writable, ";");
        auto* first = dialog.findChild<QRadioButton*>(QStringLiteral("rbComma"));
        EXPECT_EQ(first->text(), QStringLiteral("Windows List Separator (';')"));
        EXPECT_TRUE(first->isChecked());
        EXPECT_TRUE(dialog.findChild<QRadioButton*>(QStringLiteral("rbDouble"))->isChecked());
        auto* ok = dialog.findChild<TfraButtons*>(QStringLiteral("fraButtons"))->btnOK;

        // Choosing the other delimiter with an empty edit blocks OK; one typed character releases
        // it.
        dialog.findChild<QRadioButton*>(QStringLiteral("rbFieldOther"))->click();
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("edtField"));
        EXPECT_TRUE(edit->isEnabled());
        EXPECT_FALSE(ok->isEnabled());
        QTest::keyClicks(edit, "|");
        EXPECT_TRUE(ok->isEnabled());
        // Fixed width has no use for a delimiter and disables the edit. Going back to variable
        // must bring back both the choice and the typed character, which OK then stores.
        dialog.findChild<QRadioButton*>(QStringLiteral("rbFixed"))->click();
        EXPECT_FALSE(edit->isEnabled());
        dialog.findChild<QRadioButton*>(QStringLiteral("rbVariable"))->click();
        ok->click();

        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(settings.readString("Export Record", "Sep Char", ""), writable ? "|" : "");
        // Reads the layout back as an export would. With nothing stored the delimiter falls back
        // to the list separator passed in.
        EXPECT_EQ(LoadRecordLayout(settings).fieldDelimiter(";"), writable ? "|" : ";");
    }
}

// Each save request takes the next path from answers. With the queue empty the request ends as if
// the user had cancelled.
class SavePicker final : public FilePicker {
public:
    std::deque<std::filesystem::path> answers;
    std::vector<FileDialogRequest> asked;
    std::optional<std::filesystem::path> openFile(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::filesystem::path> saveFile(const FileDialogRequest& request) override
    {
        // Recorded before the queue is looked at, so that cancelled requests are counted too; the
        // Enter test relies on this.
        asked.push_back(request);
        if (answers.empty())
            return std::nullopt;
        // Copied out first, because pop_front destroys the element.
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

std::string fileText(const std::filesystem::path& file)
{
    // Binary mode keeps the \r\n line ends, which the tests compare. A file that cannot be opened
    // gives an empty string.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A response file of three questions keyed A, with a sortable centre field.
struct ExportFileScene {
    TempRoot temp;
    ItemScene scene = singleAnswerScene(3);
    ini::MemIniFile settingsFile;
    ScriptedMessages messages;
    SavePicker files;
    AnswerPrompt prompt;
    FixedRegionalSettings regional;

    ExportFileScene()
    {
        scene.sheet.Info.Lookups.push_back({});
        scene.sheet.Info.Lookups.back().Label = "School";
        scene.sheet.Info.Lookups.back().Sortable = true;
        // The first candidate has three of three right and belongs to North; the second has one
        // right and no centre. Their scores are exported as 3.00 and 1.00.
        for (const auto& [answers, centre] : {std::pair{"AAA", "North"}, std::pair{"ABB", ""}}) {
            scene.add(answers);
            scene.rows.rows().back().User[0] = centre;
        }
        scene.settings.ImportFolder = temp.path();
        scene.settings.ExportExtension = "txt";
        // Together with the extension above this makes the export refuse a file that does not end
        // in .txt.
        scene.settings.ForceExpExt = true;
    }
    // hasSelected tells the dialog whether some candidates are selected; with true the certainty
    // export starts on the selected ones.
    ExportDialogInput input(bool hasSelected = false)
    {
        return {scene.settings, settingsFile, true, scene.scoring, *scene.root, scene.sheet, scene.rows, "Maths",
            hasSelected};
    }
    ExportDialogServices services() { return {messages, files, prompt, regional, scene.clock}; }
};

TEST(ExportFileDialog, AWrongExtensionIsRefusedAndFilesByCentreAreWritten)
{
    ExportFileScene s;
    const auto wrong = s.temp.path() / "Res.dat";
    // The upper-case extension passes the check against "txt", so case is ignored, and the file
    // made for the centre takes it over as typed.
    const auto chosen = s.temp.path() / "Res.TXT";
    // One path for each of the two dialogs below, in this order.
    s.files.answers = {wrong, chosen};

    TfrmExportFile refused(s.input(), s.services());
    s.messages.expect(MessageType::Error, "Export File must have a valid extension: '.txt'");
    refused.findChild<TfraButtons*>(QStringLiteral("fraButtons"))->btnOK->click();
    // The refusal also closes the dialog with Accepted, so the result alone does not tell whether
    // a file was written. The next line checks the disk for that reason, and the second try needs
    // a new dialog.
    EXPECT_EQ(refused.result(), QDialog::Accepted);
    EXPECT_FALSE(std::filesystem::exists(wrong));
    ASSERT_EQ(s.files.asked.size(), 1u);
    EXPECT_EQ(s.files.asked[0].title, "Export Destination");
    EXPECT_EQ(s.files.asked[0].filter, "User Files (*.txt)|*.txt");
    // Despite its name, folder carries the full proposed path with the file name.
    EXPECT_EQ(s.files.asked[0].folder, s.temp.path() / "Maths.txt");

    TfrmExportFile dialog(s.input(), s.services());
    auto* byCentre = dialog.findChild<QCheckBox*>(QStringLiteral("chkSortByCentre"));
    EXPECT_EQ(byCentre->text(), QStringLiteral("Create Files by School"));
    // The dialog is never shown here, so isVisible would be false; isVisibleTo tells whether the
    // box would appear along with it.
    EXPECT_TRUE(byCentre->isVisibleTo(&dialog));
    EXPECT_TRUE(dialog.findChild<QRadioButton*>(QStringLiteral("rbSelect1"))->isChecked());
    byCentre->click();
    s.messages.expect(MessageType::Information,
        "Export Complete.\r\n\r\n" + chosen.string() + "\r\n" + (s.temp.path() / "Res North.TXT").string());
    dialog.findChild<TfraButtons*>(QStringLiteral("fraButtons"))->btnOK->click();
    // The candidate without a centre stays in the chosen file. The one from North goes to a file
    // named after the chosen one, with a space and the centre before the extension.
    EXPECT_EQ(fileText(chosen), "C2,Candidate 2,1.00\r\n");
    EXPECT_EQ(fileText(s.temp.path() / "Res North.TXT"), "C1,Candidate 1,3.00\r\n");
    EXPECT_TRUE(s.messages.allShown());
}

TEST(ExportFileDialog, EscapeCancelsAndEnterExports)
{
    ExportFileScene s;
    {
        TfrmExportFile dialog(s.input(), s.services());
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_EQ(dialog.result(), mrCancel);
        EXPECT_TRUE(s.files.asked.empty());
    }
    TfrmExportFile dialog(s.input(), s.services());
    dialog.show();
    // Enter runs the default button, OK: the destination is asked for and
    // its dialog's Cancel ends the export with nothing written.
    QTest::keyClick(&dialog, Qt::Key_Return);
    // The picker's queue is empty, so this one request is answered as cancelled. The dialog still
    // ends with Accepted.
    EXPECT_EQ(s.files.asked.size(), 1u);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(std::filesystem::is_empty(s.temp.path()));
}

TEST(CertaintyExportDialog, TheChoiceNamesTheFileAndOkWritesItAndTheChoices)
{
    ExportFileScene s;
    s.scene.sheet.Info.CM = true;
    s.scene.sheet.Info.CMLevels = 2;
    s.scene.sheet.Info.CMTags = "12";
    // Selected candidates exist, so the dialog starts on the first choice and proposes "Maths
    // Selected.csv". The second choice changes the proposed name to "Maths All.csv".
    TfrmExportSA dialog(s.input(true), s.services());
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("edtFileName"));
    EXPECT_TRUE(dialog.findChild<QRadioButton*>(QStringLiteral("rbSASelect1"))->isChecked());
    EXPECT_EQ(name->text().toStdString(), (s.temp.path() / "Maths Selected.csv").string());
    dialog.findChild<QRadioButton*>(QStringLiteral("rbSASelect2"))->click();
    const auto file = s.temp.path() / "Maths All.csv";
    EXPECT_EQ(name->text().toStdString(), file.string());
    // Each click switches a column off. Of the optional columns the heading row checked below
    // still has the percentage, blank and multi.
    for (const char* box : {"chkName", "chkCorrect", "chkSA", "chkSARaw"})
        dialog.findChild<QCheckBox*>(QString::fromLatin1(box))->click();

    s.messages.expect(MessageType::Information, "Export Complete.\r\n\r\n" + file.string());
    dialog.findChild<TfraButtons*>(QStringLiteral("fraButtons"))->btnOK->click();

    // The last two figures in each row count the blank and multiple answers: all three questions
    // blank, none multiple.
    EXPECT_EQ(fileText(file), "Candidate Number,Percentage,Blank,Multi\r\nC1,0.00,3,0\r\nC2,0.00,3,0\r\n");
    // Both fallbacks are the opposite of the expected value, so a key that was not stored fails
    // the check.
    EXPECT_FALSE(s.settingsFile.readBool("CM Export", "Name", true));
    EXPECT_TRUE(s.settingsFile.readBool("CM Export", "Percent", false));
    EXPECT_TRUE(s.messages.allShown());
}

// The dialogs of File > Export, each as the user first sees it.
struct ExportDialogCase {
    const char* title;
    const char* ok;         // the default button
    std::string firstFocus; // the control the dialog opens on
    const char* enterTells; // what OK tells, if anything
    // Takes both scenes so that the four entries share one signature; each uses only one of them.
    // The dialog works on that scene's objects, so the scene has to outlive it.
    std::function<std::unique_ptr<QDialog>(ExportFileScene&, ExportOptionsScene&)> open;
};

// The entries hold functions and not dialogs, because this table is set up before main and a
// widget needs a running QApplication.
const ExportDialogCase kExportDialogs[] = {
    {"Export Options", "bOK", "rbCandNo", nullptr,
        [](ExportFileScene&, ExportOptionsScene& o) {
            // This is a second dialog on the scene's settings, as the table has to hand over
            // ownership. The scene's own dialog stays hidden.
            return std::make_unique<TfrmSetExprtFields>(o.settings,
                BuildReportFieldList(*o.root, nullptr, "Candidate Number", "", true, false), nullptr,
                "Candidate Number", "", false, true, FieldPlacementServices{o.messages, o.prompt});
        }},
    {"Record Layout", "btnOK", "rbVariable", nullptr,
        [](ExportFileScene& s, ExportOptionsScene&) {
            return std::make_unique<TfrmExportRecord>(s.settingsFile, true, ";");
        }},
    {"Export File", "btnOK", "rbSelect1", nullptr,
        [](ExportFileScene& s, ExportOptionsScene&) { return std::make_unique<TfrmExportFile>(s.input(), s.services()); }},
    {"Certainty Score Export", "btnOK", "chkHeadings", "Export Complete.",
        [](ExportFileScene& s, ExportOptionsScene&) {
            // Changes just the scene it is given; the tests build new ones for each pass, so the
            // other entries are not affected.
            s.scene.sheet.Info.CM = true;
            s.scene.sheet.Info.CMLevels = 2;
            s.scene.sheet.Info.CMTags = "12";
            return std::make_unique<TfrmExportSA>(s.input(true), s.services());
        }},
};

TEST(ExportDialogs, EveryTextIsReadableAtTheDefaultAndALargerFont)
{
    for (const auto& c : kExportDialogs) {
        for (const double scale : {1.0, 1.25}) {
            SCOPED_TRACE(std::string(c.title) + " at " + std::to_string(scale));
            // Comes before the scenes, since ExportOptionsScene already builds a dialog as a
            // member.
            ScaledApplicationFont font(scale);
            ExportFileScene s;
            ExportOptionsScene o;
            auto dialog = c.open(s, o);
            EXPECT_THAT(unreadableTextsWhenShown(*dialog), ::testing::IsEmpty());
        }
    }
}

// Each dialog opens with the focus on its first field and Tab going the
// way it is laid out; Enter is OK wherever the focus starts and Escape
// cancels with nothing asked.
TEST(ExportDialogs, EnterIsOkEscapeCancelsAndTabFollowsTheLayout)
{
    for (const auto& c : kExportDialogs) {
        SCOPED_TRACE(c.title);
        // Both keys close the dialog, so each gets its own dialog and scenes.
        for (const int key : {Qt::Key_Escape, Qt::Key_Return}) {
            ExportFileScene s;
            ExportOptionsScene o;
            auto dialog = c.open(s, o);
            // Qt reports a focus widget only for an active window, so the test cannot go on if
            // this fails.
            ASSERT_TRUE(showActive(*dialog));
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            EXPECT_EQ(focused->objectName().toStdString(), c.firstFocus);
            auto* ok = dialog->findChild<QPushButton*>(QString::fromLatin1(c.ok));
            ASSERT_NE(ok, nullptr);
            if (key == Qt::Key_Escape) {
                EXPECT_THAT(tabOrderFaults(*dialog), ::testing::IsEmpty());
                // The tab order check can move the focus, so it is put back where the dialog
                // opened before Escape is pressed.
                focused->setFocus();
                // keyClicks tells whether the key clicked OK: Escape must not, Return must.
                EXPECT_FALSE(keyClicks(key, *ok));
                EXPECT_EQ(dialog->result(), mrCancel);
                EXPECT_FALSE(dialog->isVisible());
                EXPECT_TRUE(s.files.asked.empty());
            } else {
                // Only the certainty export finishes with a message, as its file name is already
                // filled in. The plain file export asks the picker, gets no path and ends
                // silently.
                if (c.enterTells)
                    s.messages.expect(MessageType::Information, c.enterTells);
                EXPECT_TRUE(keyClicks(key, *ok));
                EXPECT_TRUE(s.messages.allShown());
            }
        }
    }
}

} // namespace
} // namespace km::test
