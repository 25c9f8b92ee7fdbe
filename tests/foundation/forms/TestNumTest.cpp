// The exam details dialog driven by keys and clicks, messages scripted.
#include "foundation/forms/TestNum.h"

#include "foundation/controls/BaseForm.h"
#include "foundation/services/RegionalSettings.h"
#include "foundation/forms/TvdButtons.h"
#include "support/FakeClock.h"
#include "support/ScriptedMessages.h"
#include "support/qt/ReadableText.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

using test::ScriptedMessages;

// Runs the exam details dialog against a clock fixed at 12 June 2007 and a scripted message
// service, so nothing depends on the real date or waits for a user. Tests set the options and the
// maximum length on the form first, then show it. Those that need a dialog result queue their
// input with a zero timer before calling exec, which blocks until that input closes the dialog.
struct DialogFixture {
    test::FakeClock clock{{2007, 6, 12, 9, 0, 0, 0}};
    ScriptedMessages messages;
    // Declared last and so destroyed first, while the clock and messages it points to still exist.
    TfrmTestNo form;

    DialogFixture()
    {
        form.clock = &clock;
        form.messages = &messages;
    }
};

TEST(TfrmTestNo, YearShorthandBecomesTwoDigits)
{
    DialogFixture f;
    // Showing the form replaces this with the last two digits of the clock's year, 2007 giving
    // "07". The caret ends up behind them with nothing selected, so typing continues the number
    // instead of overwriting the year.
    f.form.edtTestNo->setText("yy");
    f.form.edtTestNo->setMaxLength(5);
    f.form.show();
    EXPECT_EQ(f.form.windowTitle(), "Enter Examination Details");
    EXPECT_EQ(f.form.edtTestNo->text(), "07");
    EXPECT_EQ(f.form.edtTestNo->cursorPosition(), 2);
    EXPECT_FALSE(f.form.edtTestNo->hasSelectedText());
}

TEST(TfrmTestNo, OkWaitsForAllDigits)
{
    DialogFixture f;
    f.form.TestNoRequired = true;
    f.form.edtTestNo->setMaxLength(5);
    f.form.show();
    QPushButton* ok = f.form.fraButtons->btnOK;
    EXPECT_FALSE(ok->isEnabled());
    // Four digits survive out of a maximum length of 5, so OK stays disabled until the fifth one
    // arrives.
    QTest::keyClicks(f.form.edtTestNo, "12a3-4"); // only digits pass
    EXPECT_EQ(f.form.edtTestNo->text(), "1234");
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClicks(f.form.edtTestNo, "5");
    EXPECT_TRUE(ok->isEnabled());
    QTest::keyClick(f.form.edtTestNo, Qt::Key_Backspace);
    EXPECT_FALSE(ok->isEnabled());
    f.form.dtpExamDate->setDate(QDate(2007, 6, 13)); // a date change rechecks too
    EXPECT_FALSE(ok->isEnabled());
}

TEST(TfrmTestNo, FreeTextTakesAnyCharacters)
{
    DialogFixture f;
    f.form.TestNoRequired = true;
    // With free text, neither the digit filter nor the full length applies: 4 characters out of 10
    // are enough for OK.
    f.form.FreeText = true;
    f.form.edtTestNo->setMaxLength(10);
    f.form.show();
    QTest::keyClicks(f.form.edtTestNo, "A-12");
    EXPECT_EQ(f.form.edtTestNo->text(), "A-12");
    EXPECT_TRUE(f.form.fraButtons->btnOK->isEnabled());
}

TEST(TfrmTestNo, RequiredNumberKeepsTheDialogOpen)
{
    DialogFixture f;
    f.form.TestNoRequired = true;
    f.form.CancelNotAllowed = true;
    f.form.edtTestNo->setMaxLength(5);
    // One message for each refused attempt: the reject() below, then OK with only two digits.
    f.messages.expect(MessageType::Error, "Test Number must be entered", mrRetry);
    f.messages.expect(MessageType::Error, "Test Number must be entered", mrRetry);
    QTimer::singleShot(0, &f.form, [&f] {
        EXPECT_FALSE(f.form.fraButtons->btnCancel->isEnabled());
        f.form.reject(); // Escape
        f.form.edtTestNo->setText("12");
        // Two digits leave OK disabled, and a disabled button ignores click(). Enabling it by hand
        // lets the click reach the check made on closing.
        f.form.fraButtons->btnOK->setEnabled(true);
        f.form.fraButtons->btnOK->click();
        EXPECT_TRUE(f.form.isVisible());
        // A full number passes that check, so this click ends exec() with no third message.
        f.form.edtTestNo->setText("12345");
        f.form.fraButtons->btnOK->click();
    });
    EXPECT_EQ(f.form.exec(), mrOk);
    EXPECT_EQ(f.form.edtTestNo->text(), "12345");
    ASSERT_EQ(f.messages.shown().size(), 2u);
    EXPECT_EQ(f.messages.shown()[0].help, GetClassHelpContext("TfrmTestNo"));
    EXPECT_TRUE(f.messages.shown()[0].buttons.has(MessageButton::Retry));
    EXPECT_TRUE(f.messages.shown()[0].buttons.has(MessageButton::Help));
}

TEST(TfrmTestNo, OptionalNumberLetsOkAndCancelThrough)
{
    DialogFixture f;
    f.form.edtTestNo->setMaxLength(5);
    QTimer::singleShot(0, &f.form, [&f] {
        // With TestNoRequired left unset, even an empty number leaves OK enabled.
        EXPECT_TRUE(f.form.fraButtons->btnOK->isEnabled());
        EXPECT_TRUE(f.form.fraButtons->btnCancel->isEnabled());
        f.form.fraButtons->btnCancel->click();
    });
    EXPECT_EQ(f.form.exec(), mrCancel);
}

TEST(TfrmTestNo, DigitOnlyNumberStillAnswersDialogKeys)
{
    const struct {
        Qt::Key key;
        int result;
    } cases[] = {{Qt::Key_Return, mrOk}, {Qt::Key_Enter, mrOk}, {Qt::Key_Escape, mrCancel}};
    // Each key gets a fresh dialog, since the key under test closes it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        DialogFixture f;
        f.form.edtTestNo->setMaxLength(5);
        QTimer::singleShot(0, &f.form, [&f, key = c.key] {
            QLineEdit* edit = f.form.edtTestNo;
            // The focus checks below only hold in an active window.
            EXPECT_TRUE(QTest::qWaitForWindowActive(&f.form));
            EXPECT_TRUE(edit->hasFocus());
            QTest::keyClicks(edit, "123");
            // Home and Delete turn "123" into "23", which shows that editing keys pass the digit
            // filter.
            QTest::keyClick(edit, Qt::Key_Home);
            QTest::keyClick(edit, Qt::Key_Delete);
            EXPECT_EQ(edit->text(), "23");
            QTest::keyClick(edit, Qt::Key_Tab);
            EXPECT_FALSE(edit->hasFocus());
            QWidget* next = f.form.focusWidget();
            // The focus may sit on the date edit itself or on a child inside it; either counts as
            // having reached the date.
            EXPECT_TRUE(next == f.form.dtpExamDate || f.form.dtpExamDate->isAncestorOf(next));
            QTest::keyClick(next, Qt::Key_Backtab);
            EXPECT_TRUE(edit->hasFocus());
            // Has to come last, as it closes the dialog and lets exec() return.
            QTest::keyClick(edit, key);
        });
        EXPECT_EQ(f.form.exec(), c.result);
        EXPECT_EQ(f.form.edtTestNo->text(), "23");
    }
}

TEST(TfrmTestNo, TheDateShowsInTheRegionalShortDateFormat)
{
    const struct {
        const char* pattern;
        const char* shown;
    } cases[] = {{"dd/mm/yyyy", "17/12/2026"}, {"mm/dd/yy", "12/17/26"}, {"d.m.yyyy", "17.12.2026"},
                 {"yyyy-mm-dd", "2026-12-17"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        DialogFixture f;
        const FixedRegionalSettings regional(".", ",", c.pattern);
        f.form.regional = &regional;
        // Day, month and year all differ, so a swapped order would show in the text.
        f.form.dtpExamDate->setDate(QDate(2026, 12, 17));
        f.form.show();
        EXPECT_EQ(f.form.dtpExamDate->text().toStdString(), c.shown);
        // The same rule as every other date the program shows.
        EXPECT_EQ(f.form.dtpExamDate->text().toStdString(), formatDate(c.pattern, 2026, 12, 17));
    }
}

TEST(TfrmTestNo, EveryTextIsReadableAtTheDefaultAndALargerFont)
{
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        // Set before the fixture is built, so the dialog is created with the scaled font, and kept
        // until the dialog is gone.
        test::ScaledApplicationFont font(scale);
        DialogFixture f;
        EXPECT_THAT(test::unreadableTextsWhenShown(f.form), ::testing::IsEmpty());
    }
}

} // namespace
} // namespace km
