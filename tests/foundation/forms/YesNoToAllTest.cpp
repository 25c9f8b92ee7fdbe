// The Yes/No/to-all dialog returns the classic answers.
#include "foundation/forms/YesNoToAll.h"

#include "foundation/services/YesNoToAll.h"
#include "support/qt/ReadableText.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

// Checks the Yes/No/to-all dialog as constructed, then run modally for combinations of controls
// and closing button, and last for legible text at two font scales. The result is read from the
// Answer field, since exec() returns mrOk however the dialog is closed.
TEST(TfrmYesNoToAll, StartsWithTheDesignedControls)
{
    TfrmYesNoToAll form;
    EXPECT_EQ(form.lblMessage->text(), "Are you sure?");
    // isHidden is asked because the form is not shown: isVisible would be false for its children
    // whether or not they were hidden themselves.
    EXPECT_TRUE(form.rgpYesNo->isHidden());
    EXPECT_TRUE(form.btnYesToAll->isHidden());
    EXPECT_TRUE(form.btnNoToAll->isHidden());
    EXPECT_FALSE(form.chkDontAsk->isChecked());
    EXPECT_EQ(form.chkDontAsk->text(), "Don't ask this question again");
    EXPECT_TRUE(form.btnYes->isDefault());
    EXPECT_EQ(form.yesNoIndex(), -1);
}

TEST(TfrmYesNoToAll, EveryButtonClosesWithTheAnswerOfTheControls)
{
    struct Case {
        const char* what;
        bool radioVisible;
        int radioIndex;
        bool dontAsk;
        const char* press; // nullptr: Escape
        int answer;
    };
    // Ticking the box turns Yes into yes-to-all and No into no-to-all. With the radio group
    // visible its choice decides even when No is pressed: index 0 gives Yes, and -1 gives no
    // answer.
    const std::vector<Case> cases = {
        {"yes", false, -1, false, "btnYes", kYesNoAnswerYes},
        {"yes, don't ask", false, -1, true, "btnYes", kYesNoAnswerYesToAll},
        {"no, don't ask", false, -1, true, "btnNo", kYesNoAnswerNoToAll},
        {"escape is no", false, -1, false, nullptr, kYesNoAnswerNo},
        {"no with nothing chosen", true, -1, false, "btnNo", kYesNoAnswerNone},
        {"no with Yes chosen", true, 0, false, "btnNo", kYesNoAnswerYes},
        {"no to all", false, -1, false, "btnNoToAll", kYesNoAnswerNoToAll},
        {"yes to all", false, -1, false, "btnYesToAll", kYesNoAnswerYesToAll},
    };
    for (const auto& c : cases) {
        TfrmYesNoToAll form;
        form.Message = "Overwrite X.RES?";
        // A leftover value; the callback expects 0, so opening the dialog must clear it.
        form.Answer = 99;
        form.rgpYesNo->setVisible(c.radioVisible);
        form.setYesNoIndex(c.radioIndex);
        form.chkDontAsk->setChecked(c.dontAsk);
        form.btnYesToAll->show();
        form.btnNoToAll->show();
        // exec() blocks in its own event loop, so the press is queued beforehand and runs once
        // that loop is turning. The checks inside therefore see the dialog already open.
        QTimer::singleShot(0, &form, [&form, &c] {
            EXPECT_EQ(form.lblMessage->text(), "Overwrite X.RES?");
            EXPECT_EQ(form.Answer, 0);
            if (c.press)
                form.findChild<QPushButton*>(c.press)->click();
            else
                QTest::keyClick(&form, Qt::Key_Escape);
        });
        // Escape must give mrOk too, although a plain QDialog would reject.
        EXPECT_EQ(form.exec(), mrOk) << c.what;
        EXPECT_EQ(form.Answer, c.answer) << c.what;
    }
}

TEST(TfrmYesNoToAll, EveryTextIsReadableAtTheDefaultAndALargerFont)
{
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        test::ScaledApplicationFont font(scale);
        TfrmYesNoToAll form;
        EXPECT_THAT(test::unreadableTextsWhenShown(form), ::testing::IsEmpty());
    }
}

} // namespace
} // namespace km
