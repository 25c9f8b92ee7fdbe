// The Correct Answers and Audit options dialogs offscreen, and both reports
// reached through the report dialog's Options and Print buttons.
#include "reports/ReportTestSupport.h"

#include "foundation/services/FilePicker.h"
#include "foundation/forms/TvdButtons.h"
#include "platform/ini/IniFile.h"
#include "reports/printed/StandardReportWriters.h"
#include "reports/forms/AuditOptionsDialog.h"
#include "reports/forms/CorrectAnswersOptionsDialog.h"
#include "reports/forms/PrintOptionsForm.h"
#include "reports/forms/PrintSetupForm.h"
#include "reports/forms/ReportOptionDialogs.h"
#include "support/HeldKeys.h"
#include "support/TempRoot.h"
#include "support/qt/ReadableText.h"

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace km::test {
namespace {

// Opens the two options dialogs without a screen, finds their widgets by object name, clicks them
// as a user would, and then reads the ini to see what was stored. DialogScene puts the same
// dialogs behind the report dialog: its writers and its options callback share one ini, so a
// choice confirmed in a dialog reaches the next print. The printed result is read back as text
// from a PDF in a temporary folder. Modal dialogs block the click that opens them, so whenShown
// has to be armed before that click.
template <typename W> W* child(QWidget& parent, const char* name)
{
    W* widget = parent.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

TEST(CorrectAnswersOptionsDialog, VersionsAndFeedbackFollowTheSheetAndTheExam)
{
    ini::MemIniFile ini;
    ScriptedMessages messages;
    CorrectAnswersOptions stored;
    // Stored off so that the unchecked box seen later can be traced to the ini. The test then
    // ticks it, which shows the change travelling back as well.
    stored.ShowHighest = false;
    stored.SaveOptions(ini);
    {
        // With both flags false the versions and feedback boxes are disabled and unchecked,
        // whatever the ini holds.
        TfrmCorrectOptions dialog(ini, false, false, messages);
        auto* versions = child<QCheckBox>(dialog, "showVersionsCheckBox");
        auto* feedback = child<QCheckBox>(dialog, "showFeedbackCheckBox");
        EXPECT_FALSE(versions->isEnabled());
        EXPECT_FALSE(versions->isChecked()) << "stored on, but the sheet has no versions";
        EXPECT_FALSE(feedback->isEnabled());
        EXPECT_FALSE(feedback->isChecked());
        EXPECT_FALSE(child<QCheckBox>(dialog, "showHighestCheckBox")->isChecked());
        child<QCheckBox>(dialog, "showGridCheckBox")->setChecked(false);
        child<QCheckBox>(dialog, "showHighestCheckBox")->setChecked(true);
        QTest::mouseClick(child<QPushButton>(dialog, "bOK"), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    // A fresh object loaded from the ini, so the checks see what was stored and not what the
    // dialog still holds.
    CorrectAnswersOptions saved;
    saved.LoadOptions(ini);
    EXPECT_FALSE(saved.ShowGrid);
    EXPECT_TRUE(saved.ShowHighest);
    // OK writes a disabled box as it stands, so the stored true becomes false. That is why the
    // next dialog, where the box is enabled, still starts unchecked.
    EXPECT_FALSE(saved.ShowVersions) << "stored unchecked after OK";
    EXPECT_FALSE(saved.ShowFeedback);
    EXPECT_TRUE(saved.ShowSubTests && saved.ShowScoring && saved.ShowGrades);

    // Uses the same ini as the dialog above, now with both flags true.
    TfrmCorrectOptions allowed(ini, true, true, messages);
    EXPECT_TRUE(child<QCheckBox>(allowed, "showVersionsCheckBox")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(allowed, "showVersionsCheckBox")->isChecked());
    child<QCheckBox>(allowed, "showVersionsCheckBox")->setChecked(true);
    QTest::mouseClick(child<QPushButton>(allowed, "bCancel"), Qt::LeftButton);
    saved.LoadOptions(ini);
    EXPECT_FALSE(saved.ShowVersions) << "Cancel stores nothing";
}

TEST(CorrectAnswersOptionsDialog, ASettingsFileThatRefusesTheWriteIsReportedAndTheDialogStaysOpen)
{
    TempRoot temp;
    // An ordinary file takes the place of the parent folder, so the ini below it cannot be
    // created. The write fails this way without any change to access rights.
    const auto notAFolder = temp.write("taken", "a file where the folder should be");
    ini::IniFile ini(notAFolder / "Kestramark.ini");
    ScriptedMessages messages;
    // The text given here is matched as a part of the message, so an empty one accepts any wording
    // and the test depends on the message type.
    messages.expect(MessageType::Error, "", mrOk);
    TfrmCorrectOptions dialog(ini, false, false, messages);
    // Without this the dialog would count as invisible from the start, and the last check could
    // not tell staying open from never having been open.
    dialog.show();
    QTest::mouseClick(child<QPushButton>(dialog, "bOK"), Qt::LeftButton);
    EXPECT_TRUE(messages.allShown());
    EXPECT_TRUE(dialog.isVisible());
}

TEST(AuditOptionsDialog, VersionScoresNeedVersionsAndAreStoredOnlyWhenWritable)
{
    ini::MemIniFile ini;
    AuditOptions stored;
    stored.Style = kAuditVersionScores;
    stored.SaveStyle(ini);
    {
        // The first ini is read and the pointer is the one written to. The flag says whether
        // versions are available; without them the stored version style falls back to responses.
        TfrmAuditOptions dialog(ini, &ini, false);
        EXPECT_TRUE(child<QRadioButton>(dialog, "rbResponses")->isChecked());
        EXPECT_FALSE(child<QRadioButton>(dialog, "rbVersions")->isEnabled());
        QTest::mouseClick(dialog.fraButtons->btnOK, Qt::LeftButton);
    }
    // The default of -1 is neither style, so a missing key cannot pass for a stored choice.
    EXPECT_EQ(ini.readInteger("Audit Report", "Style", -1), kAuditResponses);

    // The OK above replaced the stored style, so it is put back for the second half.
    stored.SaveStyle(ini);
    {
        TfrmAuditOptions dialog(ini, &ini, true);
        EXPECT_TRUE(child<QRadioButton>(dialog, "rbVersions")->isChecked());
        // Not confirmed yet: the ini still holds the version style while the read-only dialog
        // opens and closes, and the OK at the end of the block stores this choice.
        child<QRadioButton>(dialog, "rbResponses")->setChecked(true);
        // Not writable: the choice holds for the dialog only.
        TfrmAuditOptions readOnly(ini, nullptr, true);
        child<QRadioButton>(readOnly, "rbResponses")->setChecked(true);
        QTest::mouseClick(readOnly.fraButtons->btnOK, Qt::LeftButton);
        EXPECT_EQ(readOnly.Options.Style, kAuditResponses);
        // The null write pointer kept the choice out of the ini, though Options already carries
        // it.
        EXPECT_EQ(ini.readInteger("Audit Report", "Style", -1), kAuditVersionScores);
        QTest::mouseClick(dialog.fraButtons->btnOK, Qt::LeftButton);
    }
    EXPECT_EQ(ini.readInteger("Audit Report", "Style", -1), kAuditResponses);
}

class NoFiles final : public FilePicker {
public:
    // Both requests are answered as if the user had cancelled, so no file dialog can hold up the
    // run.
    std::optional<std::filesystem::path> openFile(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::filesystem::path> saveFile(const FileDialogRequest&) override { return std::nullopt; }
};

// The report dialog with the program's writers and these options dialogs.
struct DialogScene {
    // Members are built in this order and destroyed in reverse, and later ones use earlier ones:
    // writers takes ini, input takes scene, memory and temp, and services takes writers. Moving
    // one up would use a member before it exists.
    TempRoot temp;
    ReportScene scene;
    ini::MemIniFile ini;
    HeldKeys keys;
    NoFiles files;
    // Built on the ini that the options callback also passes on. With two separate ones a print
    // would not see what the dialog stored.
    ReportWriters writers = StandardReportWriters(ini);
    ReportOutputMemory memory;
    PrintReportsInput input {scene.settings, scene.scoring, *scene.root, scene.sheet, scene.rows, "Maths", true,
        "Kestramark - Maths", memory, nullptr, temp.path() / "Maths.RES"};
    PrintReportsServices services {scene.messages, keys, files, scene.shell, scene.progress, scene.clock, writers,
        scene.metrics, scene.metrics.catalog(),
        [this](ReportOptionsKind kind, TReportOptions&, ReportRunContext& context) {
            ShowAnswersOrAuditOptions(kind, ini, true, context, scene.messages, nullptr);
        },
        [] {},
        [] {
            return std::vector<print::PrinterInfo> {{"Office", true}};
        },
        [this](TfrmPrintSetup& setup) {
            // Takes the place of the print setup dialog: it selects file output under a fixed name
            // and returns true as if confirmed. Successive prints in one test therefore go to the
            // same file.
            setup.Choice.device = OutputDevice::File;
            setup.Choice.file = temp.path() / "report.pdf";
            return true;
        },
        {}};

    DialogScene()
    {
        // Fills the report list from which choose later picks by title.
        addStandardReports(scene.settings.Reports);
        memory.lastReportFolder = temp.path();
        scene.settings.OpenReportFiles = false;
    }

    void choose(TfrmPrintOptions& dialog, const char* report)
    {
        auto* list = child<QListWidget>(dialog, "lbReports");
        const auto found = list->findItems(QString::fromLatin1(report), Qt::MatchExactly);
        // A failed ASSERT leaves choose but not the calling test, and it needs a function that
        // returns void.
        ASSERT_EQ(found.size(), 1);
        list->setCurrentItem(found.front());
    }
};

// Runs `act` on the first modal dialog of type T that comes up.
template <typename T> void whenShown(QObject& owner, std::function<void(T&)> act)
{
    // The timer fires inside the modal dialog's own event loop while the click that opened it is
    // still waiting. As a child of owner it goes away with it, even if the dialog never comes up.
    auto* poll = new QTimer(&owner);
    poll->setInterval(10);
    // Captured by value, because whenShown has returned long before the first tick.
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        // With no modal dialog, or one of another type, the cast gives null and polling goes on.
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before act runs, since act may process events and a further tick would call
            // it a second time.
            poll->stop();
            act(*dialog);
        }
    });
    poll->start();
}

TEST(PrintReports, OptionsButtonOpensEachReportsDialogAndPrintUsesWhatItStored)
{
    DialogScene d;
    TfrmPrintOptions dialog(d.input, d.services);
    d.choose(dialog, "Correct Answers Report");
    bool shown = false;
    whenShown<TfrmCorrectOptions>(dialog, [&shown](TfrmCorrectOptions& options) {
        shown = true;
        options.showGridCheckBox->setChecked(false);
        options.showHighestCheckBox->setChecked(false);
        options.bOK->click();
    });
    QTest::mouseClick(child<QPushButton>(dialog, "bOptions"), Qt::LeftButton);
    EXPECT_TRUE(shown);
    // The default is true, so false can come only from a stored value.
    EXPECT_FALSE(d.ini.readBool("CorrectAnswers", "ShowGrid", true));

    QTest::mouseClick(child<QPushButton>(dialog, "btnPrint"), Qt::LeftButton);
    const auto pages = pdfPages(d.temp.path() / "report.pdf");
    ASSERT_FALSE(pages.empty());
    EXPECT_NE(pages[0].find("Correct Answers Report Maths Question No."), std::string::npos) << pages[0];
    // The grid was switched off in the options dialog, so its heading must be gone from the print.
    EXPECT_EQ(pages[0].find("Score Grid"), std::string::npos) << pages[0];

    d.choose(dialog, "Audit Report");
    // Reset, or the first dialog's true would hide an audit dialog that never opened.
    shown = false;
    whenShown<TfrmAuditOptions>(dialog, [&shown](TfrmAuditOptions& options) {
        shown = true;
        EXPECT_FALSE(options.rbVersions->isEnabled());
        options.fraButtons->btnOK->click();
    });
    QTest::mouseClick(child<QPushButton>(dialog, "bOptions"), Qt::LeftButton);
    EXPECT_TRUE(shown);
    QTest::mouseClick(child<QPushButton>(dialog, "btnPrint"), Qt::LeftButton);
    // The audit print goes to the same path as the first report, so the title check also shows
    // that the file was replaced.
    const auto audit = pdfPages(d.temp.path() / "report.pdf");
    ASSERT_FALSE(audit.empty());
    EXPECT_NE(audit[0].find("Audit Report (all questions) Maths Candidate Number"), std::string::npos) << audit[0];
    EXPECT_NE(audit[0].find("C2 1.00"), std::string::npos) << audit[0];
}

TEST(PrintReports, CorrectAnswersFindsTheFeedbackFileBesideTheResponseFile)
{
    DialogScene d;
    d.scene.root->FromItemVault = true;
    // The feedback file shares folder and stem with the response file named in the input:
    // Maths.RES leads to Maths.obj.
    d.temp.write("Maths.obj", "Remember the units\r\n");
    TfrmPrintOptions dialog(d.input, d.services);
    d.choose(dialog, "Correct Answers Report");
    QTest::mouseClick(child<QPushButton>(dialog, "btnPrint"), Qt::LeftButton);
    // The feedback section may fall on a later page, so the pages are joined before the search.
    // Nothing was stored in the ini, so the section prints under the default options.
    std::string all;
    for (const auto& page : pdfPages(d.temp.path() / "report.pdf"))
        all += page + "\n";
    EXPECT_NE(all.find("Question Feedback Question 1 Remember the units"), std::string::npos) << all;
}

TEST(ReportOptionDialogs, EveryTextIsReadableAtTheDefaultAndALargerFont)
{
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        // Set before the dialogs are built so that they are laid out with the scaled font, and
        // undone at the end of each pass.
        ScaledApplicationFont font(scale);
        ini::MemIniFile ini;
        ScriptedMessages messages;
        TfrmCorrectOptions correct(ini, true, true, messages);
        EXPECT_THAT(unreadableTextsWhenShown(correct), ::testing::IsEmpty());
        TfrmAuditOptions audit(ini, &ini, true);
        EXPECT_THAT(unreadableTextsWhenShown(audit), ::testing::IsEmpty());
    }
}

} // namespace
} // namespace km::test
