// Replacing a user's file: the old one survives until commit, modes are
// those of the replaced file or of any new file.
#include "platform/ReplacementFile.h"

#include "platform/Error.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace km {
namespace {

mode_t modeOf(const std::filesystem::path& file)
{
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// Sets the process umask for one test and puts the old one back.
class UmaskGuard {
public:
    explicit UmaskGuard(mode_t mask) : m_old(::umask(mask)) {}
    ~UmaskGuard() { ::umask(m_old); }
    UmaskGuard(const UmaskGuard&) = delete;
    UmaskGuard& operator=(const UmaskGuard&) = delete;

private:
    mode_t m_old;
};

TEST(ReplacementFile, TargetSurvivesAFailedWriteAndIsReplacedOnCommit)
{
    test::TempRoot root;
    const auto target = root.write("data.bin", "old contents");
    {
        ReplacementFile file(target);
        file.sink().write("new");
        // no commit: the temporary goes, the target stays
    }
    EXPECT_EQ(test::readText(target), "old contents");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path()), {}), 1);

    const std::string next = "new contents";
    writeFileBytes(target, std::span(reinterpret_cast<const std::uint8_t*>(next.data()), next.size()));
    EXPECT_EQ(test::readText(target), "new contents");
}

TEST(ReplacementFile, NewFileFollowsTheUmaskAndAReplacedOneKeepsItsMode)
{
    test::TempRoot root;
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        SCOPED_TRACE(mask);
        UmaskGuard guard(mask);
        const auto fresh = root.path() / ("new-" + std::to_string(mask) + ".bin");
        writeFileBytes(fresh, std::vector<std::uint8_t>{'n', 'e', 'w'});
        EXPECT_EQ(modeOf(fresh), 0666 & ~mask);
    }

    UmaskGuard guard(022);
    const auto kept = root.write("kept.bin", "old");
    ASSERT_EQ(::chmod(kept.c_str(), 0604), 0);
    writeFileBytes(kept, std::vector<std::uint8_t>{'n', 'e', 'w'});
    EXPECT_EQ(modeOf(kept), 0604u);
    EXPECT_EQ(test::readText(kept), "new");
}

// Starting the writeback part way is no commit: the target keeps its old
// contents until the commit, which then holds every part.
TEST(ReplacementFile, WritebackStartedPartWayChangesNothingUntilCommit)
{
    test::TempRoot root;
    const auto target = root.write("parts.bin", "old");
    ReplacementFile file(target);
    file.sink().write("first ");
    file.startWriteback();
    EXPECT_EQ(test::readText(target), "old");
    file.sink().write("second");
    file.startWriteback();
    EXPECT_EQ(test::readText(target), "old");
    file.commit();
    EXPECT_EQ(test::readText(target), "first second");
    EXPECT_THROW(file.startWriteback(), std::logic_error);
}

TEST(ReplacementFile, NothingIsWrittenAfterCommit)
{
    test::TempRoot root;
    ReplacementFile file(root.path() / "done.bin");
    file.sink().write("whole");
    file.commit();
    EXPECT_THROW(file.sink(), std::logic_error);
    EXPECT_THROW(file.commit(), std::logic_error);
    EXPECT_EQ(test::readText(root.path() / "done.bin"), "whole");
}

// Parts written in calls of many at once land in their order after what
// the sink wrote, whatever their number (more than one call takes) and
// with empty parts among them; a write that fails part way, the disk's
// room running out, tells and leaves the target as it was.
TEST(ReplacementFile, PartsWrittenTogetherKeepTheirOrder)
{
    test::TempRoot root;
    const auto target = root.write("parts.bin", "old");
    std::vector<std::string> texts;
    for (int i = 0; i < 2 * IOV_MAX + 3; ++i)
        texts.push_back(i % 5 == 0 ? std::string() : std::to_string(i) + std::string(std::size_t(i % 7), 'x') + ";");
    const std::vector<std::string_view> parts(texts.begin(), texts.end());
    std::string expected = "head;";
    for (const auto& text : texts)
        expected += text;
    {
        ReplacementFile file(target);
        file.sink().write("head;");
        file.writeParts(parts);
        file.writeParts({});
        file.commit();
        EXPECT_THROW(file.writeParts(parts), std::logic_error);
    }
    EXPECT_EQ(test::readText(target), expected);

    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 100;
    bool failed = false;
    {
        ReplacementFile file(target);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        try {
            file.writeParts(parts);
        } catch (const FileIoError&) {
            failed = true;
        }
        ::setrlimit(RLIMIT_FSIZE, &before);
    }
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_TRUE(failed);
    EXPECT_EQ(test::readText(target), expected);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path()), {}), 1);
}

// The descriptors of this process open on the file `st` describes.
int openCount(const struct stat& st)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        struct stat other {};
        if (::stat(entry.path().c_str(), &other) == 0 && other.st_ino == st.st_ino && other.st_dev == st.st_dev)
            ++count;
    }
    return count;
}

// The file a commit replaces, small or large (a large one is let go after
// the commit rather than during it), ends unlinked under no other name and
// is not kept open: its room goes back to the disk.
TEST(ReplacementFile, TheReplacedFileIsUnlinkedAndLetGo)
{
    for (const std::size_t size : {std::size_t{12}, std::size_t{3} << 20}) {
        SCOPED_TRACE(size);
        test::TempRoot root;
        const auto target = root.write("big.bin", std::string(size, 'o'));
        UniqueFd watch(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(watch);
        struct stat old {};
        ASSERT_EQ(::fstat(watch.get(), &old), 0);

        writeFileBytes(target, std::vector<std::uint8_t>(5, 'n'));

        EXPECT_EQ(test::readText(target), "nnnnn");
        struct stat after {};
        ASSERT_EQ(::fstat(watch.get(), &after), 0);
        EXPECT_EQ(after.st_nlink, 0u);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path()), {}), 1);
        // Only this test's own descriptor is left on it, at once or soon.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (openCount(old) > 1 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(openCount(old), 1);
    }
}

// A process stopped at any moment of a replacement, in the writing, the
// sync, the rename or the letting go of the old file, leaves the target
// whole: every byte of the old contents or of the new.
TEST(ReplacementFile, AProcessKilledAtAnyMomentLeavesAWholeFile)
{
    test::TempRoot root;
    const std::string first(std::size_t{1} << 20, 'a');
    const std::string second(std::size_t{3} << 19, 'b');
    const auto target = root.write("whole.bin", first);
    // Kills spread over a few rounds of replacing, 0.6 ms apart.
    for (int kill = 0; kill < 32; ++kill) {
        const int delayMicroseconds = kill * 613;
        SCOPED_TRACE(delayMicroseconds);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Replaces the file over and over, in parts, until killed.
            try {
                for (int round = 0;; ++round) {
                    const std::string& next = round % 2 ? first : second;
                    ReplacementFile file(target);
                    file.sink().write(std::string_view(next).substr(0, next.size() / 2));
                    file.startWriteback();
                    file.sink().write(std::string_view(next).substr(next.size() / 2));
                    file.commit();
                }
            } catch (...) {
            }
            ::_exit(1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const std::string now = test::readText(target);
        EXPECT_TRUE(now == first || now == second) << now.size() << " bytes";
    }
}

} // namespace
} // namespace km
