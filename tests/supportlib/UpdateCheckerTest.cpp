/*
 * Tests the update check from the HTTP fetch up to the process-wide check, against a real server
 * on the loopback address. CurlFetcher tests cover replies, limits and refused schemes;
 * CheckerTest runs UpdateChecker directly and reads the date and error count it stores in
 * LastUpdate.ini; CheckTest drives the UpdateCheck singleton, in the foreground or on a background
 * thread. In the last two, a clock fixed at 15 March 2024 makes the stored dates predictable, and
 * a recording sink takes the place of the user interface.
 */
#include "supportlib/CurlFetcher.h"
#include "supportlib/ErrorCodes.h"
#include "supportlib/Library.h"
#include "supportlib/UpdateChecker.h"

#include "platform/ini/IniFile.h"
#include "support/FakeClock.h"
#include "support/TempRoot.h"
#include "supportlib/LoopbackServer.h"
#include "supportlib/TestBundle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace km::qm {
namespace {

using namespace std::chrono_literals;

// Stands in for the receiver of a check's outcome. Messages are collected under a lock because a
// background check can deliver while the test thread reads.
class RecordingSink final : public UpdateSink {
public:
    void requestEnded(const UpdateSnapshot&) override { ++ended; }
    void deliver(const UpdateSnapshot&, const std::string& message, std::int32_t result) override
    {
        std::lock_guard lock(m_lock);
        delivered.emplace_back(result, message);
    }
    std::vector<std::pair<std::int32_t, std::string>> deliveries() const
    {
        // The copy is made under the lock, so the caller's list cannot change while it is
        // compared.
        std::lock_guard lock(m_lock);
        return delivered;
    }
    int ended = 0;

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<std::int32_t, std::string>> delivered;
};

// Quick limits so a silent server ends a test in about a second.
FetchLimits quickLimits()
{
    // The values are tied to the replies in routed(): /slow waits 3000 ms, longer than the 1000 ms
    // receive limit, and /big sends 5000 bytes against a limit of 1000.
    FetchLimits limits;
    limits.connectTimeoutMs = 1000;
    limits.receiveTimeoutMs = 1000;
    limits.totalTimeoutMs = 1500;
    limits.maxBodyBytes = 1000;
    return limits;
}

test::HttpReply routed(const std::string& target)
{
    if (target == "/uptodate")
        return {200, "N You are up to date.", 0, {}};
    if (target == "/new")
        return {200, "Y Version 4.0 is ready: http://u.example/get", 0, {}};
    if (target == "/missing")
        return {404, "oops", 0, {}};
    if (target == "/slow")
        return {200, "N late", 3000, {}};
    if (target == "/big")
        return {200, std::string(5000, 'N'), 0, {}};
    if (target == "/zero")
        return {200, std::string("N before\0after", 14), 0, {}};
    if (target == "/to-file")
        return {302, "", 0, "file:///etc/passwd"};
    // The Location is relative, so the fetcher has to resolve it against the address it asked for.
    if (target == "/to-uptodate")
        return {302, "", 0, "/uptodate"};
    // Other targets, such as /garbage, get a body that starts with neither marker.
    return {200, "<html>garbage</html>", 0, {}};
}

TEST(CurlFetcher, AnswersFromARealServer)
{
    // Declared before the server and fetcher so that the proxy variables stay cleared for as long
    // as those two live.
    test::NoProxy noProxy;
    test::LoopbackServer server(routed);
    CurlFetcher fetcher(quickLimits());
    const std::atomic<bool> stop {false};
    const struct { const char* path; std::optional<std::string> body; } rows[] = {
        {"/uptodate", std::string("N You are up to date.")},
        {"/missing", std::string("oops")},                  // an error status still answers
        {"/to-uptodate", std::string("N You are up to date.")},
        {"/zero", std::string("N before")},                 // the text ends at a zero byte
        {"/to-file", std::nullopt},                         // no scheme but http(s)
        {"/big", std::nullopt},                             // over the size limit
        {"/slow", std::nullopt},                            // nothing within the time-out
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(fetcher.get(server.url(row.path), stop), row.body);
    }
    EXPECT_EQ(server.lastAgent(), "Tollvane");
    // The scheme limit applies to the first address as well as to a redirect such as /to-file.
    EXPECT_EQ(fetcher.get("file:///etc/passwd", stop), std::nullopt);
    EXPECT_EQ(fetcher.get("ftp://127.0.0.1/x", stop), std::nullopt);
}

TEST(CurlFetcher, ABodyThatStallsEndsAtTheReceiveTimeOut)
{
    // The headers and 8 of 100 bytes arrive, then nothing: the time-out
    // counts from the last byte, not from an average over several seconds.
    test::NoProxy noProxy;
    test::LoopbackServer server([](const std::string&) {
        return test::HttpReply{200, std::string(100, 'N'), 0, {}, 20000, 8};
    });
    // The total limit is raised to 30 s and the server stalls for 20 s, so an end within 2.5 s can
    // come only from the 300 ms receive limit.
    FetchLimits limits = quickLimits();
    limits.receiveTimeoutMs = 300;
    limits.totalTimeoutMs = 30000;
    const std::atomic<bool> stop {false};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(CurlFetcher(limits).get(server.url("/stall"), stop), std::nullopt);
    // Checked at least once a second: the time-out plus that interval.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
}

TEST(CurlFetcher, AClosedPortIsNoAnswer)
{
    test::NoProxy noProxy;
    std::string address;
    {
        // The inner scope destroys the server, which leaves an address whose port nobody listens
        // on any more.
        test::LoopbackServer server(routed);
        address = server.url("/uptodate");
    }
    const std::atomic<bool> stop {false};
    EXPECT_EQ(CurlFetcher(quickLimits()).get(address, stop), std::nullopt);
}

class CheckerTest : public ::testing::Test {
protected:
    UpdateSnapshot snapshot(const std::string& path)
    {
        // The markers match the first letters used in routed(). The number of days between checks
        // is left at its default.
        UpdateSnapshot s;
        s.address = server.url(path);
        s.newVersionMarker = "Y";
        s.upToDateMarker = "N";
        s.stateFile = root / "LastUpdate.ini";
        return s;
    }
    std::int32_t run(const std::string& path)
    {
        // The check runs on the calling thread and is not asked to stop, so its result and state
        // file can be examined as soon as it returns.
        const std::atomic<bool> stop {false};
        return checker.RunUpdateCheck(snapshot(path), fetcher, sink, stop);
    }
    void writeState(const std::string& date, int errors)
    {
        ini::IniFile file(root / "LastUpdate.ini");
        file.writeString("AutoUpdate", "Date", date);
        file.writeInteger("AutoUpdate", "Errors", errors);
    }
    // The fallbacks - and -1 are not values a check records, so a missing entry cannot pass for a
    // stored one.
    std::string stateDate() const { return ini::IniFile(root / "LastUpdate.ini").readString("AutoUpdate", "Date", "-"); }
    int stateErrors() const { return ini::IniFile(root / "LastUpdate.ini").readInteger("AutoUpdate", "Errors", -1); }

    // Members are built in this order and destroyed in reverse: the proxy variables are cleared
    // before the server starts, and the clock and regional settings exist before the checker that
    // is given them.
    test::NoProxy noProxy;
    test::TempRoot root;
    test::LoopbackServer server {routed};
    test::FakeClock clock {{2024, 3, 15, 10, 30, 0, 0}};
    FixedRegionalSettings regional;
    CurlFetcher fetcher {quickLimits()};
    RecordingSink sink;
    UpdateChecker checker {clock, regional};
};

TEST_F(CheckerTest, ASuccessRecordsTodayAndNoErrors)
{
    // Starting from an old date and four errors shows that a success replaces both.
    writeState("01/01/2024", 4);
    EXPECT_EQ(run("/uptodate"), qmUpdateNotAvailable);
    EXPECT_EQ(stateDate(), "15/03/2024");
    EXPECT_EQ(stateErrors(), 0);
    EXPECT_THAT(sink.deliveries(), ::testing::ElementsAre(std::pair(qmUpdateNotAvailable, std::string("You are up to date."))));
    EXPECT_EQ(sink.ended, 1);
}

TEST_F(CheckerTest, AFailedFirstCheckKeepsTheStoredDate)
{
    // A failure raises the count from 2 to 3 but leaves the date, so the failed attempt does not
    // pass for a completed check.
    writeState("01/03/2024", 2);
    EXPECT_EQ(run("/garbage"), qmUpdateError);
    EXPECT_EQ(stateDate(), "01/03/2024");
    EXPECT_EQ(stateErrors(), 3);
    EXPECT_THAT(sink.deliveries(), ::testing::ElementsAre(std::pair(qmUpdateError, std::string("<html>garbage</html>"))));
}

TEST_F(CheckerTest, TheTenthFailureInARowIsPersistent)
{
    // Nine failures are reported as plain errors. The tenth gives qmUpdateTooManyErrors and clears
    // the count, so the eleventh is a plain error again and is stored as 1.
    for (int i = 1; i <= 9; ++i)
        ASSERT_EQ(run("/missing"), qmUpdateError);
    EXPECT_EQ(stateErrors(), 9);
    EXPECT_EQ(run("/missing"), qmUpdateTooManyErrors);
    EXPECT_EQ(stateErrors(), 0);
    EXPECT_EQ(run("/missing"), qmUpdateError);
    EXPECT_EQ(stateErrors(), 1);
}

TEST_F(CheckerTest, DueAfterTheConfiguredDaysOrWhenTheStateIsUnreadable)
{
    auto s = snapshot("/uptodate");
    EXPECT_TRUE(checker.IsUpdateCheckDue(s)); // no file
    // The default interval is 30 days. With today at 15 March 2024 in a leap year, 15 February is
    // 29 days back and not due, while 14 February is 30 days back and due. A date in another known
    // format is still read; an unreadable one makes the check due.
    const struct { const char* date; bool due; } rows[] = {
        {"05/03/2024", false}, {"15/02/2024", false}, {"14/02/2024", true}, {"2024-03-10", false}, {"garbled", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.date);
        writeState(row.date, 0);
        EXPECT_EQ(checker.IsUpdateCheckDue(s), row.due);
    }
    // Deciding whether a check is due reads the state file and does not contact the server.
    EXPECT_EQ(server.requests(), 0);
}

// The process-wide check with a test environment: real server, fixed clock.
class TestEnvironment final : public UpdateEnvironment {
public:
    bool onGuiThread() const override { return true; }
    // A new fetcher is made per call, with the short test limits in place of those for real use.
    std::unique_ptr<HttpFetcher> fetcher(bool) override { return std::make_unique<CurlFetcher>(quickLimits()); }
    UpdateSink& sink() override { return recorded; }
    void showProgress(const UpdateSnapshot&) override { ++progressShown; }
    void setOwner(std::intptr_t owner) override { m_owner = owner; }
    std::intptr_t owner() const override { return m_owner; }
    const Clock& clock() const override { return fixedClock; }
    const RegionalSettings& regional() const override { return fixedRegional; }

    RecordingSink recorded;
    int progressShown = 0;
    test::FakeClock fixedClock {{2024, 3, 15, 10, 30, 0, 0}};
    FixedRegionalSettings fixedRegional;

private:
    std::intptr_t m_owner = 0;
};

// Sets up the singleton check with a bundle that points at the loopback server. The tests differ
// in the flags they pass, in the stored state and in the server's delay.
class CheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A check left running must end before the library it works with is reset.
        UpdateCheck::instance().shutdown();
        auto& library = Library::instance();
        library.reset();
        library.resources().load(test::writeBundle(root / "bundle.zip", {{"Configuration",
            "UpdateURL=" + server.url("/%s/%s") + "\nUpdateResultNewVersionAvailable=Y\nUpdateResultUpToDate=N\n"}}));
        auto& configuration = library.configuration();
        configuration.AppName = "Kestramark";
        configuration.AppVersion = "3.0";
        configuration.UpdateAppCode = "KM";
        configuration.UpdateVersion = "3.0.19";
    }
    void TearDown() override
    {
        // TearDown runs before the members are destroyed, so a background check is ended while the
        // server and environment it uses still exist.
        UpdateCheck::instance().shutdown();
        Library::instance().reset();
    }
    // The folder is named after AppVersion, 3.0, not after the longer UpdateVersion, 3.0.19.
    std::filesystem::path stateFile() const { return root / "CommonAppData" / "Tollvane" / "Kestramark" / "3.0" / "LastUpdate.ini"; }
    void waitForBackground()
    {
        // Polls for at most about 5 seconds (500 times 10 ms), so a check that hangs fails the
        // test instead of blocking it.
        for (int i = 0; i < 500 && UpdateCheck::instance().running(); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_FALSE(UpdateCheck::instance().running());
    }
    // With 4 among the flags the check runs in the background and the call returns qmNoError once
    // it has started; with 0 the call waits and returns the outcome itself.
    std::int32_t check(std::int32_t flags) { return UpdateCheck::instance().Check(Library::instance(), environment, 5, 0, flags); }

    test::NoProxy noProxy;
    test::TempRoot root;
    int delayMs = 0;
    // The handler reads delayMs at each request, so a test can slow the server after set-up.
    test::LoopbackServer server {[this](const std::string&) { return test::HttpReply {200, "N Up to date", delayMs, {}}; }};
    TestEnvironment environment;
};

TEST_F(CheckTest, ABackgroundCheckWhenDueRecordsTheOutcome)
{
    // There is no state file yet, which counts as due.
    EXPECT_EQ(check(7), qmNoError);
    waitForBackground();
    EXPECT_THAT(server.targets(), ::testing::ElementsAre("/KM/3.0.19"));
    const ini::IniFile state(stateFile());
    EXPECT_EQ(state.readString("AutoUpdate", "Date", ""), "15/03/2024");
    EXPECT_EQ(state.readInteger("AutoUpdate", "Errors", -1), 0);
    EXPECT_THAT(environment.recorded.deliveries(), ::testing::ElementsAre(std::pair(qmUpdateNotAvailable, std::string("Up to date"))));
    EXPECT_EQ(environment.progressShown, 0);
}

TEST_F(CheckTest, NotDueMeansNoRequest)
{
    // 5 March is 10 days before the fixed date, short of the 30-day interval. The path is made
    // relative because root.write places files below the root.
    root.write(stateFile().lexically_relative(root.path()), std::string_view("[AutoUpdate]\nDate=05/03/2024\nErrors=0\n"));
    EXPECT_EQ(check(7), qmCancelled);
    EXPECT_EQ(server.requests(), 0);
}

TEST_F(CheckTest, MissingVersionMeansNoRequest)
{
    // An incomplete configuration is refused before anything is sent or stored, so it does not
    // count as a failed check.
    Library::instance().configuration().UpdateVersion.clear();
    EXPECT_EQ(check(0), qmInvalidArgument);
    EXPECT_EQ(server.requests(), 0);
    EXPECT_FALSE(std::filesystem::exists(stateFile()));
}

TEST_F(CheckTest, ASecondCheckWhileOneRunsIsCancelledAndTheStateStaysWhole)
{
    // The delay keeps the first check busy while the next two calls arrive; both foreground and
    // background calls are then turned away.
    delayMs = 400;
    EXPECT_EQ(check(4), qmNoError);
    EXPECT_EQ(check(0), qmCancelled);
    EXPECT_EQ(check(4), qmCancelled);
    waitForBackground();
    EXPECT_EQ(server.requests(), 1);
    const ini::IniFile state(stateFile());
    // One request and one section with just these two keys show that the refused calls wrote
    // nothing of their own.
    EXPECT_EQ(state.readSection("AutoUpdate"), (std::vector<std::string> {"Date", "Errors"}));
    EXPECT_EQ(state.readInteger("AutoUpdate", "Errors", -1), 0);
    // Once it has ended, a foreground check runs and shows its progress.
    delayMs = 0;
    EXPECT_EQ(check(0), qmUpdateNotAvailable);
    EXPECT_EQ(environment.progressShown, 1);
}

TEST_F(CheckTest, ShutdownEndsASlowBackgroundCheckQuietly)
{
    delayMs = 3000;
    EXPECT_EQ(check(4), qmNoError);
    // Gives the background thread time to send its request, so that shutdown meets a check waiting
    // for a reply.
    std::this_thread::sleep_for(100ms);
    const auto started = std::chrono::steady_clock::now();
    UpdateCheck::instance().shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
    EXPECT_FALSE(UpdateCheck::instance().running());
    // A check ended by shutdown is not a failure: it delivers no message and creates no state
    // file, so the error count is not raised.
    EXPECT_TRUE(environment.recorded.deliveries().empty());
    EXPECT_FALSE(std::filesystem::exists(stateFile()));
}

} // namespace
} // namespace km::qm
