// Whole-file copies: exact bytes whichever way the kernel takes, and a file
// in the way replaced rather than written through.
#include "model/resfile/ResponseFileCopy.h"

#include "fixtures/ContainerBuilder.h"
#include "platform/Error.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace km {
namespace {

using test::readAll;
using test::TempRoot;

TEST(ResponseFileCopy, CopiesEveryByteWithinAndAcrossFileSystems)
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
        const auto bytes = test::tableBlob(c.size, 5);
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

TEST(ResponseFileCopy, FileInTheWayIsReplacedNotWrittenThrough)
{
    TempRoot root;
    const auto saved = root.write("EXAM1.RST", test::tableBlob(5000, 1));
    std::filesystem::create_hard_link(saved, root / "EXAM1.DBT");
    const auto other = root.write("OTHER.RST", test::tableBlob(100, 2));
    copyWholeFile(other, root / "EXAM1.DBT");
    EXPECT_EQ(readAll(root / "EXAM1.DBT"), test::tableBlob(100, 2));
    EXPECT_EQ(readAll(saved), test::tableBlob(5000, 1));

    EXPECT_THROW(copyWholeFile(root / "NONE.RST", root / "NEW.DBT"), FileIoError);
    EXPECT_FALSE(std::filesystem::exists(root / "NEW.DBT"));
}

} // namespace
} // namespace km
