// Failures and crashes around a response file: a failure at any step of
// open, Save, Save As and close leaves the files as they were and tells the
// operator; a crash between any two renames of a save is settled at the next
// open with no candidate lost; working files a crash left behind are offered
// back before anything overwrites them.
#include "model/resfile/ResponseFileWorkspace.h"
#include "model/resfile/FailingSaveOps.h"
#include "model/resfile/ResponseFileTestSupport.h"
#include "model/resfile/ResponseDocument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace km {
namespace {

using test::addCandidate;
using test::folderFiles;
using test::readAll;
using test::rowsOf;
using test::Workspace;
using Rows = std::vector<std::pair<std::string, std::string>>;

const Rows kSaved{{"000000001", "ABCD"}, {"000000002", std::string("\x81\xC2 E", 4)}};
const Rows kAfterSave{{"000000001", "ZZZZ"}, {"000000002", std::string("\x81\xC2 E", 4)}, {"000000003", "EEEE"}};

// Exam1.res saved and closed with the two candidates of kSaved.
void saveTwoCandidates(Workspace& w)
{
    auto document = w.create();
    ASSERT_NE(document, nullptr);
    for (const auto& [number, responses] : kSaved)
        addCandidate(*document, number, responses);
    document->SaveDataFile();
}

// Work after the save: the first candidate's responses changed in place (so
// an old table read with a newer memo file would show them) and a third
// candidate captured.
void workAfterSave(ResponseDocument& document)
{
    auto& table = document.table();
    ASSERT_TRUE(table.first());
    table.edit();
    table.setMemo("Responses", "ZZZZ");
    table.post();
    addCandidate(document, "000000003", "EEEE");
}

// Runs `work` in a child process that must end itself with _exit(0) (a crash
// at a chosen step: no destructor, no clean-up); gives whether it did.
bool inChild(const std::function<void()>& work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            work();
        } catch (...) {
        }
        ::_exit(1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The names of the files that came, went or changed. While the file is open
// its working table is in use (the index reaches the disk when the table
// closes), so its bytes are not compared then: the candidates it holds are.
std::vector<std::string> changedFiles(const std::map<std::string, std::vector<std::uint8_t>>& before,
                                      const std::map<std::string, std::vector<std::uint8_t>>& after, bool inUse)
{
    std::vector<std::string> changed;
    for (const auto& [name, bytes] : after) {
        const auto was = before.find(name);
        const bool working = name.ends_with(".DBF") || name.ends_with(".MDX") || name.ends_with(".DBT");
        if (was == before.end() || (was->second != bytes && !(inUse && working)))
            changed.push_back(name);
    }
    for (const auto& [name, bytes] : before)
        if (!after.contains(name))
            changed.push_back(name);
    return changed;
}

TEST(ResponseFileFailures, OpenFailingAtAnyStepLeavesTheFolderAsItWasAndSaysWhy)
{
    const struct {
        const char* step;
        const char* told;
    } steps[] = {
        {"recover", "Could not open"},
        {"copy table", "Could not open"},
        {"unpack", "An Error occurred whilst loading the file"},
        {"copy index", "not found or cannot be saved."},
        {"copy memo", "not found or cannot be saved."},
        {"place table", "Could not open"},
        {"open", "File Exam1.DBF is of the wrong type."},
        {"pack", "File Exam1.DBF is of the wrong type."},
        {"order", "File Exam1.DBF is of the wrong type."},
    };
    for (const auto& [failing, told] : steps) {
        SCOPED_TRACE(failing);
        Workspace w;
        saveTwoCandidates(w);
        const auto before = folderFiles(w.root.path());
        int reached = 0;
        w.step = [&, failing = std::string_view(failing)](std::string_view step) {
            if (step == failing && ++reached)
                throw FileIoError(w.root / "Exam1.DBF", "write", ENOSPC);
        };
        w.messages.expect(MessageType::Error, told);
        EXPECT_EQ(w.open(), nullptr);
        EXPECT_EQ(reached, 1);
        EXPECT_EQ(changedFiles(before, folderFiles(w.root.path()), false), std::vector<std::string>{})
            << "no working file stays behind";

        w.step = {};
        auto document = w.open();
        ASSERT_NE(document, nullptr) << "the file opens once the step works";
        EXPECT_EQ(rowsOf(*document), kSaved);
    }
}

// An open that dies after copying its table, before the companions are
// in place, leaves no working table: the next open is not asked about
// leftovers (which could only be a part copy) and reads the saved file.
TEST(ResponseFileFailures, AnOpenKilledHalfWayLeavesNothingToOfferBack)
{
    for (const char* dying : {"unpack", "copy index", "copy memo"}) {
        SCOPED_TRACE(dying);
        Workspace w;
        saveTwoCandidates(w);
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            w.step = [dying](std::string_view step) {
                if (step == dying)
                    ::_exit(0);
            };
            w.open();
            ::_exit(1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_EQ(WEXITSTATUS(status), 0) << "the child died at the step";
        auto document = w.open();
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(rowsOf(*document), kSaved);
        EXPECT_TRUE(w.messages.shown().empty()) << "no question about working files";
    }
}

// Save, Save As and close, each failing at every one of its steps in turn
// until it gets through.
TEST(ResponseFileFailures, SaveSaveAsAndCloseFailingAtAnyStepLeaveTheFilesAsTheyWereAndSayWhy)
{
    const struct {
        const char* name;
        std::function<bool(ResponseDocument&, MessageService&)> run;
        const char* told;
    } operations[] = {
        {"save", [](ResponseDocument& d, MessageService& m) { return d.SaveCopy(m); },
         "could not be saved.\r\nThe copy saved before is unchanged."},
        {"save as", [](ResponseDocument& d, MessageService& m) { return d.RenameResponseFile("Exam2", m); },
         "The response file could not be saved as \"Exam2\"."},
        {"close", [](ResponseDocument& d, MessageService& m) { return d.SaveAtClose(m); },
         "The working files of the response file were kept."},
    };
    for (const auto& operation : operations) {
        for (int failAt = 1;; ++failAt) {
            SCOPED_TRACE(testing::Message() << operation.name << ", step " << failAt);
            Workspace w;
            saveTwoCandidates(w);
            auto document = w.open();
            ASSERT_NE(document, nullptr);
            workAfterSave(*document);
            const auto before = folderFiles(w.root.path());
            test::FailingOps ops(failAt);
            document->setFileOps(ops);
            test::AnsweringMessages told(mrOk);
            if (operation.run(*document, told)) {
                EXPECT_FALSE(ops.failed);
                EXPECT_TRUE(told.texts.empty());
                EXPECT_GT(failAt, 1) << "every step was tried before it got through";
                break;
            }
            EXPECT_TRUE(ops.failed);
            ASSERT_EQ(told.texts.size(), 1u);
            EXPECT_THAT(told.texts[0], testing::HasSubstr(operation.told));
            EXPECT_EQ(changedFiles(before, folderFiles(w.root.path()), true),
                      std::vector<std::string>{});
            if (operation.name != std::string("close")) {
                EXPECT_EQ(document->paths().res, w.root / "Exam1.res");
                EXPECT_EQ(rowsOf(*document), kAfterSave) << "the file stays open";
            }
            document.reset();
            // Whatever failed, the next open finds every candidate.
            w.messages.expect(MessageType::Warning, "already exist", mrNo);
            auto reopened = w.open();
            ASSERT_NE(reopened, nullptr);
            EXPECT_EQ(rowsOf(*reopened), kAfterSave);
        }
    }
}

// Stops the process after the named step of a save, as a power cut would.
class CrashingOps final : public SaveFileOps {
public:
    explicit CrashingOps(std::string at) : m_at(std::move(at)) {}
    void step(std::string_view name) override
    {
        if (name == m_at)
            ::_exit(0);
    }

private:
    std::string m_at;
};

TEST(ResponseFileCrashes, ACrashBetweenAnyTwoRenamesOfASaveIsSettledAtTheNextOpenWithNoCandidateLost)
{
    for (const bool atClose : {false, true})
    for (const std::string stop : {"staged", "rst aside", "rst in", "rsx aside", "rsx in", "res in"})
    for (const int answer : {mrYes, mrNo}) {
        SCOPED_TRACE(testing::Message() << (atClose ? "close" : "save") << ", " << stop << ", "
                                        << (answer == mrYes ? "saved file" : "working files"));
        Workspace w;
        saveTwoCandidates(w);
        const auto savedRes = readAll(w.root / "Exam1.res");
        ASSERT_TRUE(inChild([&] {
            auto document = w.open();
            if (!document)
                return;
            workAfterSave(*document);
            CrashingOps ops(stop);
            document->setFileOps(ops);
            if (atClose)
                document->SaveAtClose(w.messages);
            else
                document->SaveCopy(w.messages);
        })) << "the child stopped at the step";

        // The working files are still there, so the operator is asked first.
        w.messages.expect(MessageType::Warning, "already exist", answer);
        auto document = w.open();
        ASSERT_NE(document, nullptr);
        const bool saved = stop == "res in";
        EXPECT_EQ(rowsOf(*document), answer == mrNo || saved ? kAfterSave : kSaved);
        if (!saved) {
            EXPECT_EQ(readAll(w.root / "Exam1.res"), savedRes) << "the save was undone";
        }
        for (const auto& [name, bytes] : folderFiles(w.root.path()))
            EXPECT_THAT(name, testing::Not(testing::AnyOf(testing::EndsWith("-new"), testing::EndsWith("-old"))));

        // Work on kept files never writes into the saved ones, even when a
        // save at close had handed them over as second names.
        const auto savedMemo = readAll(w.root / "Exam1.RST");
        addCandidate(*document, "000000004", std::string(600, 'F'));
        EXPECT_EQ(readAll(w.root / "Exam1.RST"), savedMemo);
    }
}

TEST(ResponseFileCrashes, WorkingFilesLeftByACrashAreOfferedBackBeforeAnythingIsOverwritten)
{
    Workspace w;
    saveTwoCandidates(w);
    ASSERT_TRUE(inChild([&] {
        auto document = w.open();
        if (!document)
            return;
        workAfterSave(*document);
        ::_exit(0); // captured, never saved
    }));
    const auto left = folderFiles(w.root.path());

    w.messages.expect(MessageType::Warning, "They may hold candidates captured after the file was last saved.",
                      mrCancel);
    EXPECT_EQ(w.open(), nullptr);
    EXPECT_EQ(folderFiles(w.root.path()), left);

    w.messages.expect(MessageType::Warning, "No opens them as they were left.", mrNo);
    auto document = w.open();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(rowsOf(*document), kAfterSave);
    EXPECT_EQ(document->RecordCount, 3);
    ASSERT_TRUE(document->SaveAtClose(w.messages));
    document.reset();

    auto reopened = w.open();
    ASSERT_NE(reopened, nullptr) << "no question once the file was saved";
    EXPECT_EQ(rowsOf(*reopened), kAfterSave);
}

} // namespace
} // namespace km
