/*
 * Runs CheckForUpdates against a local HTTP server and follows the answer to the message box, the
 * opened link or the callback. The fixture points UpdateURL at that server, and a test sets the
 * reply and its delay before it starts a check. A foreground check returns its final result, while
 * a background check returns 0 at once and reports later through the event loop, so those tests
 * have to wait for the outcome.
 */
#include "supportlib/Quillmere.h"

#include "supportlib/Library.h"
#include "supportlib/UpdateChecker.h"
#include "supportlib/forms/ProgressForm.h"

#include "FormsFixture.h"
#include "supportlib/LoopbackServer.h"

#include <QApplication>
#include <QLabel>
#include <QThread>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

namespace km::qm::test {
namespace {

class UpdateUiTest : public FormsFixture {
protected:
    void SetUp() override
    {
        FormsFixture::SetUp();
        // Members are built before SetUp runs, so the server can already give its address.
        useBundle({{"Configuration", "UpdateURL=" + server.url("/check?app=%s&v=%s")
                                         + "\nUpdateResultNewVersionAvailable=Y\nUpdateResultUpToDate=N\n"
                                           "UpdateDescription=Looking for %AppName% updates\n"}});
    }
    // Passes over hidden forms, so null means that none is on the screen, not that none exists.
    TqmProgressForm* progressForm() const
    {
        for (auto* widget : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<TqmProgressForm*>(widget); form && form->isVisible())
                return form;
        return nullptr;
    }

    km::test::NoProxy noProxy;
    std::string reply = "N You are up to date.";
    std::atomic<int> delayMs {0};
    // Declared last, so it is built after the reply and the delay that its handler reads, and
    // destroyed before them.
    km::test::LoopbackServer server {[this](const std::string&) { return km::test::HttpReply {200, reply, delayMs, {}}; }};
};

TEST_F(UpdateUiTest, ASlowForegroundCheckKeepsTheMarqueeMoving)
{
    delayMs = 800;
    messages.expect(MessageType::Information, "You are up to date.");
    int ticksEarly = -1;
    int ticksLate = -1;
    std::string description;
    int nested = -1;
    // Both shots fire inside the CheckForUpdates call below, which handles events while it waits
    // out the 800 ms delay. The -1 values remain if no progress window was found.
    QTimer::singleShot(200, [&] {
        if (auto* form = progressForm()) {
            ticksEarly = form->bar().ticks();
            description = form->findChild<QLabel*>(QStringLiteral("lblDescription"))->text().toStdString();
        }
        nested = CheckForUpdates(0, 0, 0); // the menu again, from inside the check
    });
    QTimer::singleShot(600, [&] {
        if (auto* form = progressForm())
            ticksLate = form->bar().ticks();
    });
    EXPECT_EQ(CheckForUpdates(0, 0, 0), 33);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(description, "Looking for Kestramark updates");
    EXPECT_GE(ticksEarly, 0);
    EXPECT_GT(ticksLate - ticksEarly, 3); // about 13 ticks of 30 ms in 400 ms
    EXPECT_EQ(progressForm(), nullptr);
    // A single request arrived: the nested call was turned away with 1 and sent nothing.
    EXPECT_THAT(server.targets(), ::testing::ElementsAre("/check?app=KM&v=3.0.19.995"));
}

TEST_F(UpdateUiTest, ABackgroundCheckAsksOnTheGuiThreadAndOpensTheLink)
{
    reply = "Y Version 4.0 is ready to download: http://u.example/get";
    // The Y marker and the link are cut off, so the box shows only the text between them. The link
    // opens after mrYes.
    messages.expect(MessageType::Custom, "Version 4.0 is ready to download: ", mrYes);
    EXPECT_EQ(CheckForUpdates(0, 0, 4), 0);
    EXPECT_TRUE(waitUntil([&] { return !shell.opened.empty(); }));
    EXPECT_THAT(shell.opened, ::testing::ElementsAre("http://u.example/get"));
}

TEST_F(UpdateUiTest, ALinkRightAfterTheMarkerOpensWithoutAsking)
{
    // No text stands between the marker and the link, so there is nothing to ask and no box is
    // scripted.
    reply = "Yhttp://u.example/get";
    EXPECT_EQ(CheckForUpdates(0, 0, 1), 32);
    EXPECT_THAT(shell.opened, ::testing::ElementsAre("http://u.example/get"));
}

TEST_F(UpdateUiTest, AnErrorPageIsShownAndNothingOpens)
{
    // The reply begins with neither of the configured markers, Y and N, so it is shown whole and
    // gives a result of its own, 34.
    reply = "<html>Service unavailable</html>";
    messages.expect(MessageType::Information, "<html>Service unavailable</html>");
    EXPECT_EQ(CheckForUpdates(0, 0, 0), 34);
    EXPECT_TRUE(shell.opened.empty());
}

// The callback is a plain function pointer and cannot carry captures, so it leaves the outcome in
// these globals. Nothing resets them, so another test that waits on g_calls must set it back to 0
// first.
std::atomic<int> g_calls {0};
std::string g_message;
std::int32_t g_userData = 0;
std::int32_t g_result = 0;
bool g_onGuiThread = false;

void recordOutcome(std::int32_t userData, std::int32_t, const char* message, std::int32_t result)
{
    g_userData = userData;
    g_message = message;
    g_result = result;
    g_onGuiThread = QThread::currentThread() == qApp->thread();
    // Counted last, so a waiter that sees the count above 0 finds the other values already
    // written.
    ++g_calls;
}

TEST_F(UpdateUiTest, TheCallbackReplacesEveryReport)
{
    SetUpdateCallback(&recordOutcome);
    // 7 contains the 4 of a background check, so 0 means only that it started. The result 33
    // arrives through the callback.
    EXPECT_EQ(CheckForUpdates(42, 0, 7), 0);
    EXPECT_TRUE(waitUntil([] { return g_calls > 0; }));
    EXPECT_EQ(g_userData, 42);
    EXPECT_EQ(g_result, 33);
    EXPECT_EQ(g_message, "You are up to date.");
    EXPECT_TRUE(g_onGuiThread);
    EXPECT_EQ(CheckForUpdates(42, 0, 7), 1); // done today: not due
}

} // namespace
} // namespace km::qm::test
