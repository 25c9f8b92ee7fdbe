// Whole-file copies: exact bytes whichever way the kernel takes, and a file
// in the way replaced rather than written through.
#include "platform/FileCopy.h"

#include "platform/Error.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <random>

namespace km {
namespace {

using test::readAll;
using test::TempRoot;

std::vector<std::uint8_t> pattern(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    std::mt19937 random(seed);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

TEST(FileCopy, CopiesEveryByteWithinAndAcrossFileSystems)
{
    TempRoot root;
    // Another file system makes the kernel refuse a shared copy, so the
    // fallback is taken; skipped where there is none.
    const std::filesystem::path shm = "/dev/shm";
    const bool otherFileSystem = std::filesystem::is_directory(shm) && ::access(shm.c_str(), W_OK) == 0;
    const struct {
        const char* what;
        std::size_t size;
        bool fromElsewhere;
    } cases[] = {{"empty", 0, false}, {"large", 3'000'001, false}, {"from another file system", 3'000'001, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fromElsewhere && !otherFileSystem)
            continue;
        const auto bytes = pattern(c.size, 5);
        const auto from = c.fromElsewhere ? shm / ("km-copy-test-" + std::to_string(::getpid())) : root / "from.RST";
        root.write("staged", bytes); // written where the test may, then moved
        std::filesystem::copy_file(root / "staged", from, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(from, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        copyWholeFile(from, root / "to.DBT");
        EXPECT_EQ(readAll(root / "to.DBT"), bytes);
        EXPECT_EQ(std::filesystem::status(root / "to.DBT").permissions(), std::filesystem::status(from).permissions());
        if (c.fromElsewhere)
            std::filesystem::remove(from);
    }
}

TEST(FileCopy, FileInTheWayIsReplacedNotWrittenThrough)
{
    TempRoot root;
    const auto saved = root.write("EXAM1.RST", pattern(5000, 1));
    std::filesystem::create_hard_link(saved, root / "EXAM1.DBT");
    const auto other = root.write("OTHER.RST", pattern(100, 2));
    copyWholeFile(other, root / "EXAM1.DBT");
    EXPECT_EQ(readAll(root / "EXAM1.DBT"), pattern(100, 2));
    EXPECT_EQ(readAll(saved), pattern(5000, 1));

    EXPECT_THROW(copyWholeFile(root / "NONE.RST", root / "NEW.DBT"), FileIoError);
    EXPECT_FALSE(std::filesystem::exists(root / "NEW.DBT"));
}

} // namespace
} // namespace km
