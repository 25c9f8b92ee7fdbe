// The run log: where it lives, that runs append, and that the view offered
// at the end of a run shows only that run.
#include "workspace/intake/ScanLog.h"

#include "foundation/files/TvPathFunctions.h"
#include "platform/Error.h"
#include "support/MacroRoot.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>

namespace km {
namespace {

// Returns the whole file as raw bytes. A file that cannot be opened gives an empty string, not an
// error.
std::string readAll(const std::filesystem::path& path)
{
    // Binary mode keeps "\r\n" as two bytes on each platform, so sizes and offsets taken from the
    // result match the file on disk.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Writes one complete run of one accepted sheet and leaves the log open, so the caller decides who
// closes it. The footer is stamped minute + 1, so minute has to stay below 59.
void run(ScanLog& log, const std::string& sheet, int minute)
{
    log.open();
    log.writeRunHeader(true, {2026, 12, 17, 9, minute});
    log.writeLine(LogTime({2026, 12, 17, 9, minute, 5}) + " " + sheet);
    log.writeRunFooter(true, 1, 0, {2026, 12, 17, 9, minute + 1});
}

TEST(ScanLog, TheLogLivesInTheVersionFolderUnderTheBaseName)
{
    test::MacroRoot root;
    const auto path = ScanLogPath("Maths.Y10");
    EXPECT_EQ(path.filename(), "Maths.log");
    EXPECT_EQ(path.parent_path().filename(), TextDecode("%ProductVersion%"));
    EXPECT_TRUE(std::filesystem::is_directory(path.parent_path()));
    EXPECT_EQ(ScanLogPath("/x", "Exam"), std::filesystem::path("/x/Exam.log"));
}

TEST(ScanLog, RunsAppendAndTheViewShowsOnlyTheLastRun)
{
    test::TempRoot root;
    // This text is there before the log is first opened, so it would vanish if open() truncated.
    root.write("logs/Exam.log", "old line\r\n");
    ScanLog log(ScanLogPath(root / "logs", "Exam.res"));
    run(log, "first sheet", 1);
    // Closing here makes the second run reopen the file. That second run is left open on purpose:
    // OfferLogView has to close it.
    log.close();
    run(log, "second sheet", 3);

    test::ScriptedMessages messages;
    messages.expect(MessageType::Confirmation, "Would you like to view the Scan Log now?", mrYes);
    std::string caption, shown;
    OfferLogView(log, messages, "Scan Log", [&](const std::string& c, const std::string& t) {
        caption = c;
        shown = t;
    });
    EXPECT_FALSE(log.isOpen());
    EXPECT_EQ(caption, "View Scan Log");
    EXPECT_EQ(shown, "Batch Scan Run started - 17/12/2026 09:03\r\n\r\n"
                     "09:03:05 second sheet\r\n\r\n1 Sheets accepted\r\n0 Sheets rejected\r\n"
                     "Batch Scan Run complete - 17/12/2026 09:04\r\n"
                         + std::string(80, '-') + "\r\n\r\n");
    const auto all = readAll(log.path());
    // rfind with position 0 can match at the start alone, so this is a "begins with" test.
    EXPECT_EQ(all.rfind("old line\r\n", 0), 0u) << "nothing is truncated";
    EXPECT_NE(all.find("first sheet"), std::string::npos);
    // runStart() is the byte offset where the last run begins, so that offset plus the length of
    // the view must come to the file size.
    EXPECT_EQ(all.size(), log.runStart() + shown.size());
}

TEST(ScanLog, NoToTheOfferLeavesTheLogClosedAndComplete)
{
    test::TempRoot root;
    // Neither folder level exists yet, so both have to be created before the first line can be
    // written.
    ScanLog log(ScanLogPath(root / "new/folder", "Exam"));
    run(log, "sheet", 1);
    test::ScriptedMessages messages;
    messages.expect(MessageType::Confirmation, "Import Log", mrNo);
    bool viewed = false;
    OfferLogView(log, messages, "Import Log", [&](const std::string&, const std::string&) { viewed = true; });
    EXPECT_FALSE(viewed);
    EXPECT_FALSE(log.isOpen());
    EXPECT_EQ(messages.shown().at(0).help, 22222);
    const auto text = readAll(log.path());
    EXPECT_NE(text.find("1 Sheets accepted\r\n"), std::string::npos);
    // 84 is the 80 dashes plus two CR LF pairs, the end of a finished footer.
    EXPECT_EQ(text.substr(text.size() - 84), std::string(80, '-') + "\r\n\r\n");
    log.close();
}

TEST(ScanLog, ALogThatCannotBeMadeRaisesFromOpen)
{
    test::TempRoot root;
    // A plain file holds the name the log needs for its folder, so the folder cannot be made.
    root.write("taken", "a file where the folder should be");
    ScanLog log(ScanLogPath(root / "taken", "Exam"));
    EXPECT_THROW(log.open(), FileIoError);
    EXPECT_FALSE(log.isOpen());
    // Writing to a log that never opened has to raise as well; the line may not be dropped
    // silently.
    EXPECT_THROW(log.writeLine("x"), FileIoError);
    log.close();
}

} // namespace
} // namespace km
