// The overwrite question, the missing-mark thresholds and the run-log viewer,
// offscreen and found by object name.
#include "workspace/forms/options/AdvancedDefaultsDialog.h"
#include "workspace/forms/intake/CandidateExistsDialog.h"
#include "workspace/forms/intake/ScanLogViewer.h"

#include "model/settings/KMGlob.h"
#include "support/qt/ReadableText.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

// The tests build a dialog on the stack, show it, reach its widgets by object name, then click a
// button and read back the result code, the settings record or the displayed text. The child
// helper records a failure naming the widget when the name is not found, so a renamed control
// shows up in the log. TfrmAdvancedDefaults works on the TSystemRec passed to it, which is why the
// threshold test checks that record after the click. The last test shows all three dialogs at two
// font scales and wants no text reported as unreadable.
template <typename T>
T* child(QWidget& form, const char* name)
{
    auto* found = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

TEST(RecordDialogs, OverwriteAnswersReplaceRejectOrView)
{
    const std::vector<std::pair<const char*, int>> cases{
        {"btnReplace", 5}, {"btnReject", 7}, {"btnView", 6}};
    for (const auto& [button, answer] : cases) {
        // A new dialog for each button, so the result code read below comes from a single click.
        TfrmCandExists form("Candidate Number");
        form.setCandNo("000123");
        form.show();
        EXPECT_EQ(form.windowTitle(), "Overwrite?");
        EXPECT_EQ(child<QLabel>(form, "lblCandNo")->text(), "Candidate Number  000123");
        EXPECT_EQ(child<QLabel>(form, "lblReplace")->text(), "Use replace to overwite existing data.");
        EXPECT_TRUE(child<QPushButton>(form, "btnReplace")->isDefault());
        QTest::mouseClick(child<QPushButton>(form, button), Qt::LeftButton);
        EXPECT_EQ(form.result(), answer) << button;
    }
}

TEST(RecordDialogs, MissingMarkThresholdsAreStoredOnlyWhenTicked)
{
    struct Case {
        int first, percent;       // stored before
        bool tickFirst, tickPercent;
        int spinFirst, spinPercent;
        bool ok;
        int expectFirst, expectPercent;
    };
    // In the first row 5 and 10 are stored; the first box is unticked, so its 7 is dropped and 0
    // is saved, while the ticked percentage saves 20. The third row unticks both but cancels, so 5
    // and 10 stay.
    const std::vector<Case> cases{
        {5, 10, false, true, 7, 20, true, 0, 20},
        {0, 0, true, false, 3, 50, true, 3, 0},
        {5, 10, false, false, 0, 0, false, 5, 10},
    };
    for (const auto& c : cases) {
        TSystemRec settings;
        settings.FirstMissing = static_cast<std::uint8_t>(c.first);
        settings.PercentMissing = static_cast<std::uint8_t>(c.percent);
        TfrmAdvancedDefaults form(settings);
        form.show();
        auto* tickFirst = child<QCheckBox>(form, "cbFirstMissing");
        auto* spinFirst = child<QSpinBox>(form, "seFirstMissing");
        // A stored 0 means the threshold is off: the box starts unticked and its spin box
        // disabled.
        EXPECT_EQ(tickFirst->isChecked(), c.first != 0);
        EXPECT_EQ(spinFirst->isEnabled(), c.first != 0);
        EXPECT_EQ(spinFirst->value(), c.first);
        EXPECT_EQ(spinFirst->maximum(), 100);
        tickFirst->setChecked(c.tickFirst);
        child<QCheckBox>(form, "cbPercentMissing")->setChecked(c.tickPercent);
        // setValue also works on a disabled spin box, so a number can be entered for an unticked
        // threshold to show that the tick decides.
        spinFirst->setValue(c.spinFirst);
        child<QSpinBox>(form, "sePercentMissing")->setValue(c.spinPercent);
        EXPECT_EQ(spinFirst->isEnabled(), c.tickFirst);
        QTest::mouseClick(child<QPushButton>(form, c.ok ? "btnOK" : "btnCancel"), Qt::LeftButton);
        EXPECT_EQ(settings.FirstMissing, c.expectFirst);
        EXPECT_EQ(settings.PercentMissing, c.expectPercent);
    }
}

TEST(RecordDialogs, TheLogViewerShowsOneRun)
{
    TfrmLogViewer form;
    form.showRun("View Scan Log", "line 1\r\nline 2\r\n");
    form.show();
    EXPECT_EQ(form.windowTitle(), "View Scan Log");
    auto* log = child<QPlainTextEdit>(form, "mLog");
    EXPECT_TRUE(log->isReadOnly());
    // The editor holds CR LF as one line break and gives it back as LF. Matching the start leaves
    // the break after the last line out of the comparison.
    EXPECT_TRUE(log->toPlainText().startsWith("line 1\nline 2"));
    QTest::mouseClick(child<QPushButton>(form, "btnDone"), Qt::LeftButton);
    EXPECT_EQ(form.result(), 1);
}

TEST(RecordDialogs, EveryTextIsReadableAtTheDefaultAndALargerFont)
{
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        // Made before the dialogs so that they are built under the scaled font, and destroyed
        // after them at the end of the pass.
        test::ScaledApplicationFont font(scale);
        TfrmCandExists overwrite("Candidate Number");
        overwrite.setCandNo("000123");
        EXPECT_THAT(test::unreadableTextsWhenShown(overwrite), ::testing::IsEmpty());
        TSystemRec settings;
        TfrmAdvancedDefaults missing(settings);
        EXPECT_THAT(test::unreadableTextsWhenShown(missing), ::testing::IsEmpty());
        TfrmLogViewer log;
        log.showRun("View Scan Log", "line 1\r\n");
        EXPECT_THAT(test::unreadableTextsWhenShown(log), ::testing::IsEmpty());
    }
}

} // namespace
} // namespace km
