// The block copier: progress, and a destination that survives every failure.
#include "foundation/Copycomp.h"

#include "platform/Error.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace km {
namespace {

namespace fs = std::filesystem;

// The repeating alphabet makes a lost, repeated or swapped block visible. 1024 is not a multiple
// of 26, so the byte at offset 1024 is 'k' (1024 % 26 = 10) and a second block does not look like
// the first.
std::string pattern(std::size_t size)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + i % 26);
    return text;
}

// Counts the direct entries of the folder, subfolders included. The tests compare the count with
// the files they made themselves, so a leftover temporary shows up as one too many.
std::size_t filesIn(const fs::path& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(TFileCopier, CopiesBlockByBlockWithRisingProgress)
{
    test::TempRoot root;
    const auto source = root.write("Exam.dbf", pattern(2500));
    const auto target = root.write("Exam.RES", std::string_view("old"));
    TFileCopier copier;
    // 2500 bytes in blocks of 1024 are copied as 1024, 1024 and 452, which gives the three
    // progress reports checked below. The last, short block must still end at exactly 100.
    copier.BlockSize = 1024;
    std::vector<float> progress;
    copier.OnProgress = [&](TFileCopier& sender) { progress.push_back(sender.Progress); };
    EXPECT_EQ(copier.CopyFile(source, target), 0);
    EXPECT_EQ(test::readText(target), pattern(2500));
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_FLOAT_EQ(progress[0], 1024.0f / 2500 * 100);
    EXPECT_FLOAT_EQ(progress[1], 2048.0f / 2500 * 100);
    EXPECT_FLOAT_EQ(progress[2], 100.0f);
    EXPECT_EQ(filesIn(root.path()), 2u);
}

TEST(TFileCopier, AnEmptySourceGivesAnEmptyCopyWithoutProgress)
{
    test::TempRoot root;
    const auto source = root.write("empty", std::string_view());
    TFileCopier copier;
    int calls = 0;
    copier.OnProgress = [&](TFileCopier&) { ++calls; };
    // The destination must be created even though there is no block to write and so nothing to
    // report.
    EXPECT_EQ(copier.CopyFile(source, root / "copy"), 0);
    EXPECT_EQ(test::readText(root / "copy"), "");
    EXPECT_EQ(calls, 0);
}

TEST(TFileCopier, AFailedCopyLeavesTheDestinationAsItWas)
{
    test::TempRoot root;
    const auto target = root.write("Exam.RES", std::string_view("the user's saved file"));
    const auto source = root.write("Exam.dbf", pattern(4096));
    struct Case {
        const char* what;
        std::function<void(TFileCopier&)> onProgress;
        fs::path source;
    };
    const std::vector<Case> cases = {
        {"missing source", nullptr, root / "missing.dbf"},
        {"source is a folder", nullptr, root.path()},
        {"source shrinks while copied", [&](TFileCopier&) { ::truncate(source.c_str(), 1500); }, source},
        {"source grows while copied",
         [&](TFileCopier& c) {
             // Growing the source only at 100 percent adds the extra bytes after the last expected
             // block was reported. The copier has to notice them before it replaces the
             // destination.
             if (c.Progress >= 100.0f)
                 root.write("Exam.dbf", pattern(5000));
         },
         source},
        {"progress consumer fails", [](TFileCopier&) { throw Error("stop"); }, source},
    };
    for (const auto& c : cases) {
        // Earlier cases shorten or lengthen the source, so each case starts again from 4096 bytes.
        root.write("Exam.dbf", pattern(4096));
        TFileCopier copier;
        copier.OnProgress = c.onProgress;
        EXPECT_THROW(copier.CopyFile(c.source, target), Error) << c.what;
        EXPECT_EQ(test::readText(target), "the user's saved file") << c.what;
        EXPECT_EQ(filesIn(root.path()), 2u) << c.what << ": a temporary was left behind";
    }
}

TEST(TFileCopier, ASourceRemovedMidCopyIsStillCopiedWhole)
{
    // The open source stays readable after its name is gone, so the copy is
    // complete rather than cut short.
    test::TempRoot root;
    const auto source = root.write("Exam.dbf", pattern(4096));
    const auto target = root.write("Exam.RES", std::string_view("old"));
    TFileCopier copier;
    // The callback may run more than once. fs::remove returns false for a name that is already
    // gone instead of throwing, so later calls do not disturb the copy.
    copier.OnProgress = [&](TFileCopier&) { fs::remove(source); };
    EXPECT_EQ(copier.CopyFile(source, target), 0);
    EXPECT_EQ(test::readText(target), pattern(4096));
}

TEST(TFileCopier, TheOpenErrorNamesTheSource)
{
    test::TempRoot root;
    TFileCopier copier;
    try {
        copier.CopyFile(root / "gone.dbf", root / "out");
        FAIL() << "no exception";
    } catch (const FileIoError& e) {
        EXPECT_NE(std::string(e.what()).find("gone.dbf"), std::string::npos) << e.what();
        // The system error number has to reach the caller unchanged, next to the message that
        // holds the file name.
        EXPECT_EQ(e.errorNumber(), ENOENT);
    }
    EXPECT_FALSE(fs::exists(root / "out"));
}

} // namespace
} // namespace km
