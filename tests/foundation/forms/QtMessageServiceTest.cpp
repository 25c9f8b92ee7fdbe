// The on-screen message box: buttons, defaults, results and the Help button.
#include "foundation/forms/QtMessageService.h"

#include "foundation/forms/BaseForm.h"
#include "support/RecordingHelp.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace km {
namespace {

// Checks QtMessageService at two levels. The createBox tests inspect a box that never runs,
// finding its buttons by object name. The show tests run a real modal box, and since show blocks
// until the box closes, each one queues its clicks or keys with whenBoxShows beforehand. The last
// test nests a box inside a dialog and follows the focus back to the window underneath.
QStringList buttonNames(const QMessageBox& box)
{
    QStringList names;
    for (auto* b : box.buttons())
        names << b->objectName();
    // Makes the result independent of the order in which the box lists its buttons, so expected
    // lists must be alphabetical.
    names.sort();
    return names;
}

// Runs `action` on the modal box once it is showing.
void whenBoxShows(std::function<void(QMessageBox&)> action)
{
    // The timer can fire only once an event loop runs, and that is the loop inside show(). Call
    // this before show(), because a later call would come after the box has closed. The action is
    // copied into the lambda, as this function has returned by then.
    QTimer::singleShot(0, [action] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        action(*box);
    });
}

TEST(QtMessageService, ShowsTheClassicButtonsCaptionsAndDefaults)
{
    QtMessageService messages;
    // The text goes in as single bytes: E9 has to come out as U+00E9, and the CR LF pair as one
    // newline.
    auto box = messages.createBox(MessageType::Confirmation, "Delete caf\xE9?\r\nSure?",
                                  {MessageButton::Yes, MessageButton::No, MessageButton::Help}, 100);
    EXPECT_EQ(box->windowTitle(), "Confirm");
    EXPECT_EQ(box->icon(), QMessageBox::Question);
    EXPECT_EQ(box->text(), QString::fromUtf8("Delete caf\u00e9?\nSure?"));
    EXPECT_EQ(buttonNames(*box), (QStringList{"Help", "No", "Yes"}));
    EXPECT_EQ(box->findChild<QPushButton*>("Yes")->text(), "&Yes");
    EXPECT_EQ(box->defaultButton()->objectName(), "Yes");
    // Without a Cancel button, Escape falls to No; the notice below has Cancel, and there Escape
    // goes to it.
    EXPECT_EQ(box->escapeButton()->objectName(), "No");

    auto notice = messages.createBox(MessageType::Error, "x", {MessageButton::OK, MessageButton::Cancel}, 0);
    EXPECT_EQ(notice->windowTitle(), "Error");
    EXPECT_EQ(notice->defaultButton()->objectName(), "OK");
    EXPECT_EQ(notice->escapeButton()->objectName(), "Cancel");

    auto all = messages.createBox(
        MessageType::Warning, "x",
        {MessageButton::Yes, MessageButton::No, MessageButton::YesToAll, MessageButton::NoToAll}, 0);
    EXPECT_EQ(all->findChild<QPushButton*>("YesToAll")->text(), "Yes to &All");
    EXPECT_EQ(all->findChild<QPushButton*>("NoToAll")->text(), "N&o to All");
}

TEST(QtMessageService, HelpOpensTheTopicAndKeepsTheBoxOpen)
{
    test::RecordingHelp help;
    QtMessageService messages(&help);
    // Help is clicked twice to show that it neither closes the box nor stops working after the
    // first use. Only the click on No lets show() return.
    whenBoxShows([&](QMessageBox& box) {
        box.findChild<QPushButton*>("Help")->click();
        EXPECT_TRUE(box.isVisible());
        box.findChild<QPushButton*>("Help")->click();
        box.findChild<QPushButton*>("No")->click();
    });
    EXPECT_EQ(messages.show(MessageType::Confirmation, "Save?",
                            {MessageButton::Yes, MessageButton::No, MessageButton::Help}, 170400),
              mrNo);
    // One entry for each click, both carrying the context given to show().
    EXPECT_EQ(help.shown, (std::vector<HelpContext>{170400, 170400}));
}

TEST(QtMessageService, ReturnsTheClassicResults)
{
    QtMessageService messages;
    struct Case {
        MessageButtons buttons;
        const char* press; // nullptr: Escape
        int result;
    };
    // The Escape rows walk down the fallback: Cancel if the box has it, otherwise No, and a lone
    // OK answers for itself with mrOk.
    const std::vector<Case> cases = {
        {{MessageButton::Yes, MessageButton::No}, "Yes", mrYes},
        {{MessageButton::Yes, MessageButton::No}, nullptr, mrNo},
        {{MessageButton::Yes, MessageButton::No, MessageButton::Cancel}, nullptr, mrCancel},
        {{MessageButton::OK}, nullptr, mrOk},
        {{MessageButton::Abort, MessageButton::Retry, MessageButton::Ignore}, "Retry", mrRetry},
        {{MessageButton::Yes, MessageButton::YesToAll}, "YesToAll", mrYesToAll},
        {{MessageButton::No, MessageButton::NoToAll}, "NoToAll", mrNoToAll},
    };
    for (const auto& c : cases) {
        whenBoxShows([press = c.press](QMessageBox& box) {
            if (press)
                box.findChild<QPushButton*>(press)->click();
            else
                QTest::keyClick(&box, Qt::Key_Escape);
        });
        EXPECT_EQ(messages.show(MessageType::Information, "x", c.buttons, 0), c.result)
            << (c.press ? c.press : "Escape");
    }
}

TEST(QtMessageService, TheFocusComesBackAfterTheBoxAndTheDialogThatAskedClose)
{
    QtMessageService messages;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* other = new QLineEdit(&window);
    auto* edit = new QLineEdit(&window);
    column->addWidget(other);
    column->addWidget(edit);
    window.show();
    window.activateWindow();
    // A widget only gets the keyboard focus in an active window, so the focus checks below depend
    // on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Focus goes to the second field on purpose. If closing the box merely focused the first field
    // of the window, it would land in other and the check would fail.
    edit->setFocus();

    // A box straight over the window.
    whenBoxShows([](QMessageBox& box) { box.findChild<QPushButton*>("No")->click(); });
    EXPECT_EQ(messages.show(MessageType::Confirmation, "Perform another search?",
                            {MessageButton::Yes, MessageButton::No}, 0),
              mrNo);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), edit);

    // A dialog that asks, is answered No, and closes at once (a search that
    // gives up).
    TfrmBase dialog("TfrmQuickSearch", &window);
    auto* search = new QLineEdit(&dialog);
    // Runs inside dialog.exec() and opens a second modal loop within it. Escape ends the inner one
    // with mrNo, then done() ends the outer one with mrCancel, so both close in one go.
    QTimer::singleShot(0, &dialog, [&] {
        search->setFocus();
        whenBoxShows([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
        if (messages.show(MessageType::Confirmation, "Perform another search?",
                          {MessageButton::Yes, MessageButton::No}, 0)
            == mrNo)
            dialog.done(mrCancel);
    });
    EXPECT_EQ(dialog.exec(), mrCancel);
    // Lets activation and focus events still queued after exec() arrive before the focus is
    // checked.
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &window);
    EXPECT_EQ(QApplication::focusWidget(), edit);
}

} // namespace
} // namespace km
