// Window help, the base dialog's results and the button frame.
#include "foundation/forms/BaseForm.h"
#include "foundation/forms/TvdButtons.h"

#include "support/RecordingHelp.h"
#include "support/qt/KeyboardWalk.h"
#include "support/qt/ReadableText.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

// A dialog with pages names the active page as its subject.
class TPagedForm : public TfrmBase {
public:
    // The name handed to the base class is what help topics are built from, so they start with
    // "TOptionsForm" and not with the name of this class.
    TPagedForm() : TfrmBase("TOptionsForm")
    {
        auto* column = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        edit->setObjectName("edtPath");
        column->addWidget(edit);
        buttons = new TfraButtons(this);
        column->addWidget(buttons);
    }
    // Only the edit field has a subject of its own. Every other control gets the base class's
    // answer.
    std::string GetHelpSubject(QWidget* control) const override
    {
        return control == edit ? "tsPaths" : TfrmBase::GetHelpSubject(control);
    }
    QLineEdit* edit;
    TfraButtons* buttons;
};

// Sets the application's help for one test and clears it afterwards. Declare it after the help
// object: it is then destroyed first, and the application never keeps a pointer to an object that
// is gone.
class HelpGuard {
public:
    explicit HelpGuard(Help* help) { setApplicationHelp(help); }
    ~HelpGuard() { setApplicationHelp(nullptr); }
};

TEST(TfrmBase, HelpContextsFollowTheClassNameAndSubject)
{
    TfrmBase form("TfrmViewFile");
    EXPECT_EQ(form.GetHelpContext(nullptr), HelpHash("TfrmViewFile"));
    form.HelpSubject = "Page";
    EXPECT_EQ(form.GetHelpContext(nullptr), HelpHash("TfrmViewFile_Page"));
    // The topic of the form as a whole leaves the subject out, even while one is set.
    EXPECT_EQ(GetFormHelpContext(form), HelpHash("TfrmViewFile"));
}

TEST(TfrmBase, F1ShowsTheFocusedControlsTopicThenFallsBack)
{
    test::RecordingHelp help;
    HelpGuard guard(&help);
    TPagedForm form;
    form.show();
    // The key press relies on the focused control, and focus is only real in an active window, so
    // the test waits for that before it presses F1.
    QApplication::setActiveWindow(&form);
    form.edit->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    QTest::keyClick(form.edit, Qt::Key_F1);
    // The topic name is the form's name, an underscore and the subject of the focused control.
    EXPECT_EQ(help.shown, std::vector<HelpContext>{HelpHash("TOptionsForm_tsPaths")});

    help.shown.clear();
    // Each refused topic leads to the next, so one key press records the whole chain in order.
    help.answer = false; // no topic at all: page, class, then the default topic
    QTest::keyClick(form.edit, Qt::Key_F1);
    EXPECT_EQ(help.shown, (std::vector<HelpContext>{HelpHash("TOptionsForm_tsPaths"), HelpHash("TOptionsForm"), 0}));
}

TEST(TfrmBase, EscapeAndTheCloseBoxGiveCancel)
{
    TfrmBase form("TfrmViewFile");
    // exec does not return until the dialog closes, so the key press is queued first and runs once
    // the dialog's own event loop has started.
    QTimer::singleShot(0, &form, [&] { QTest::keyClick(&form, Qt::Key_Escape); });
    EXPECT_EQ(form.exec(), mrCancel);
    QTimer::singleShot(0, &form, [&] { form.accept(); });
    // The same form is run a second time, so the earlier cancel must not carry over into this
    // result.
    EXPECT_EQ(form.exec(), mrOk);
}

TEST(TfrmBase, APageDialogLeavesEnterAndEscapeToItsHost)
{
    const struct {
        Qt::Key key;
        int result;
    } cases[] = {{Qt::Key_Return, mrOk}, {Qt::Key_Escape, mrCancel}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        TPagedForm host;
        auto* page = new TPagedForm;
        // The page's own buttons are out of the way, so an OK result can only come from the host.
        page->buttons->hide();
        // Passing Qt::Widget takes away the window flags of a dialog, so the page sits inside the
        // host and does not open as a window.
        page->setParent(&host, Qt::Widget);
        host.layout()->addWidget(page);
        QTimer::singleShot(0, &host, [&] {
            page->edit->setFocus();
            QTest::keyClick(page->edit, c.key);
        });
        EXPECT_EQ(host.exec(), c.result);
        // The host has closed by now, so isVisible would be false in any case. isHidden tells
        // whether the page itself was hidden.
        EXPECT_FALSE(page->isHidden()); // Escape did not close the page itself
    }
}

TEST(TfrmBase, TheFocusGoesBackToTheOpenerWhenADialogCloses)
{
    QWidget opener;
    auto* column = new QVBoxLayout(&opener);
    auto* first = new QLineEdit(&opener);
    auto* second = new QLineEdit(&opener);
    column->addWidget(first);
    column->addWidget(second);
    opener.show();
    opener.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&opener));
    // The second field is chosen on purpose: a window that merely focuses its first control again
    // would fail the check at the end.
    second->setFocus();

    TPagedForm dialog;
    // The flags are passed again because setParent with a parent alone would turn the dialog into
    // a child widget inside the opener.
    dialog.setParent(&opener, dialog.windowFlags());
    QTimer::singleShot(0, &dialog, [&] {
        dialog.edit->setFocus();
        QTest::keyClick(dialog.edit, Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.exec(), mrCancel);
    // Lets queued activation and focus events arrive before the state is checked.
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &opener);
    EXPECT_EQ(QApplication::focusWidget(), second);
}

TEST(TfrmBase, OpensLargeEnoughForItsLayoutsTexts)
{
    // A size set by hand may be a minimum or a fixed size. In both cases the form has to open
    // larger than 120 by 40 when its texts need the room.
    for (const bool fixed : {false, true}) {
        SCOPED_TRACE(fixed);
        TfrmBase form("TfrmViewFile");
        auto* column = new QVBoxLayout(&form);
        auto* label = new QLabel("A caption long enough to need more room than the size given by hand", &form);
        column->addWidget(label);
        if (fixed)
            form.setFixedSize(120, 40);
        else
            form.setMinimumSize(120, 40);
        EXPECT_THAT(test::unreadableTextsWhenShown(form), ::testing::IsEmpty());
        // This caption is added after the form has been shown once, so the size has to be worked
        // out again at the next showing.
        auto* more = new QLabel("Another caption, set later, that is longer still than the first one", &form);
        column->addWidget(more);
        EXPECT_THAT(test::unreadableTextsWhenShown(form), ::testing::IsEmpty());
    }
}

// Space on the first option would change a choice the user never looked
// at: the window opens on the option chosen.
TEST(TfrmBase, OpensOnTheChosenOptionOfAFirstSetOfChoices)
{
    // Option 0 would get the focus by tab order anyway. Option 2 shows that the checked button is
    // looked for.
    for (const int chosen : {0, 2}) {
        SCOPED_TRACE(chosen);
        TfrmBase form("TfrmViewFile");
        auto* column = new QVBoxLayout(&form);
        QRadioButton* options[3];
        for (auto*& option : options) {
            option = new QRadioButton("An option", &form);
            column->addWidget(option);
        }
        column->addWidget(new QLineEdit(&form));
        options[chosen]->setChecked(true);
        ASSERT_TRUE(test::showActive(form));
        EXPECT_EQ(QApplication::focusWidget(), options[chosen]);
    }
}

TEST(KeyboardWalk, FindsATabThatGoesAgainstTheLayout)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* row = new QHBoxLayout;
    // Qt takes the tab order from the order of creation, so making the right field before the left
    // one builds the fault this test needs.
    auto* right = new QLineEdit(&window);
    auto* left = new QLineEdit(&window);
    auto* below = new QLineEdit(&window);
    right->setObjectName("edtRight");
    left->setObjectName("edtLeft");
    below->setObjectName("edtBelow");
    row->addWidget(left);
    row->addWidget(right);
    column->addLayout(row);
    column->addWidget(below);
    ASSERT_TRUE(test::showActive(window));
    left->setFocus();
    // Made right before left: from left Tab goes below, then round to right.
    EXPECT_THAT(test::tabOrderFaults(window), ::testing::ElementsAre("Tab goes back from edtBelow to edtRight"));
    // The two calls form a chain from left to right to below, so the second has to start where the
    // first ended.
    QWidget::setTabOrder(left, right);
    QWidget::setTabOrder(right, below);
    left->setFocus();
    EXPECT_THAT(test::tabOrderFaults(window), ::testing::IsEmpty());
}

TEST(ReadableText, FindsClippedTextsAndLiteralAmpersands)
{
    QWidget window;
    auto* clipped = new QLabel("Score Distribution", &window);
    clipped->setObjectName("lblClipped");
    clipped->setGeometry(0, 0, 20, 20);
    // QLabel treats an ampersand as a shortcut mark only when it has a buddy. This one has none,
    // so the sign shows on screen.
    auto* literal = new QLabel("&Scores", &window);
    literal->setObjectName("lblLiteral");
    literal->setGeometry(0, 30, 200, 20);
    // With a buddy the single ampersand marks the shortcut key and the double one shows as one
    // sign, so this label must not be reported.
    auto* buddied = new QLabel("Q&uestions && more", &window);
    buddied->setBuddy(literal);
    buddied->setGeometry(0, 60, 200, 20);
    auto* box = new QCheckBox("Don't Know", &window);
    box->setObjectName("chkClipped");
    box->setGeometry(0, 90, 30, 20);
    window.resize(300, 200);
    const auto faults = test::unreadableTextsWhenShown(window);
    // One fault each for the clipped label, the literal ampersand and the clipped check box. The
    // exact count shows that the label with a buddy is not among them.
    ASSERT_EQ(faults.size(), 3u) << ::testing::PrintToString(faults);
    EXPECT_THAT(faults, ::testing::Contains(::testing::HasSubstr("lblClipped")));
    EXPECT_THAT(faults, ::testing::Contains(::testing::HasSubstr("lblLiteral: shows a literal '&'")));
    EXPECT_THAT(faults, ::testing::Contains(::testing::HasSubstr("chkClipped")));
}

TEST(TfraButtons, OkAndCancelCloseTheDialogAndHelpOpensItsTopic)
{
    test::RecordingHelp help;
    HelpGuard guard(&help);
    TPagedForm form;
    ASSERT_EQ(form.findChild<QPushButton*>("btnOK"), form.buttons->btnOK);
    EXPECT_TRUE(form.buttons->btnOK->isDefault());
    EXPECT_EQ(form.buttons->btnHelp->text(), "&Help");

    QTimer::singleShot(0, &form, [&] { form.buttons->btnOK->click(); });
    EXPECT_EQ(form.exec(), mrOk);
    QTimer::singleShot(0, &form, [&] { form.buttons->btnCancel->click(); });
    EXPECT_EQ(form.exec(), mrCancel);

    // Help opens the window's own topic and leaves the dialog open.
    QTimer::singleShot(0, &form, [&] {
        // The button is pressed while exec is running, so the window still being visible shows
        // that Help gave the dialog no result.
        form.buttons->btnHelp->click();
        EXPECT_TRUE(form.isVisible());
        // Something has to close the dialog here, or exec would never return.
        form.buttons->btnCancel->click();
    });
    form.exec();
    EXPECT_EQ(help.shown, std::vector<HelpContext>{HelpHash("TOptionsForm")});

    // A dialog that checks its input first takes OK over.
    form.buttons->btnOK->setProperty("modalResult", 0);
    QTimer::singleShot(0, &form, [&] {
        // With modalResult at 0 the click closes nothing, so the dialog stays open until done is
        // called, and exec gives back the value passed to it.
        form.buttons->btnOK->click();
        EXPECT_TRUE(form.isVisible());
        form.done(42);
    });
    EXPECT_EQ(form.exec(), 42);
}

TEST(TfraButtons, HelpOutsideABaseFormDoesNothing)
{
    test::RecordingHelp help;
    HelpGuard guard(&help);
    // A plain widget is no base form and has no topic to offer, so the click shows nothing
    // although a help object is installed.
    QWidget plain;
    auto* buttons = new TfraButtons(&plain);
    buttons->btnHelp->click();
    EXPECT_TRUE(help.shown.empty());
}

} // namespace
} // namespace km
