// Replacing a user's file: the old one survives until commit, modes are
// those of the replaced file or of any new file.
#include "platform/ReplacementFile.h"

#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <stdexcept>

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

} // namespace
} // namespace km
