// Zip extraction: masks, overwrite modes, result codes, escapes, damage and
// the bounds on what an archive may unpack.
#include "foundation/files/FakeXceedZip.h"

#include "support/TempRoot.h"
#include "support/ZipBuilder.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>

namespace km {
namespace {

namespace fs = std::filesystem;

using test::ZipBuilder;

// Bytes that no compressor can shrink, so an entry's packed size is its size.
std::string noise(std::size_t size)
{
    std::string bytes(size, '\0');
    // A xorshift generator needs a seed other than zero, as zero would only ever give zero again.
    // The fixed seed makes the bytes the same on each run.
    std::uint32_t x = 2463534242u;
    for (auto& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

// Makes an archive lie: rewrites the unpacked size that the central directory
// and the local header give for `entry`.
fs::path declareSize(const fs::path& archive, std::string_view entry, std::uint32_t size)
{
    std::string bytes = test::readText(archive);
    // Zip fields are little-endian. Each byte goes through uint8_t because a signed char above 127
    // would spread its sign over the upper bits.
    const auto u16At = [&](std::size_t at) {
        return std::size_t(std::uint8_t(bytes[at])) | std::size_t(std::uint8_t(bytes[at + 1])) << 8;
    };
    const auto putU32At = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + std::size_t(i)] = static_cast<char>(value >> (8 * i));
    };
    constexpr std::size_t kCentralSizeAt = 24, kCentralNameLengthAt = 28, kCentralLocalAt = 42, kCentralNameAt = 46;
    constexpr std::size_t kLocalSizeAt = 22;
    for (auto at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
        // The whole stored name is compared, so an entry whose name merely begins with the wanted
        // one is not taken for it.
        if (bytes.compare(at + kCentralNameAt, u16At(at + kCentralNameLengthAt), entry) != 0)
            continue;
        putU32At(at + kCentralSizeAt, size);
        // The central record gives the local header's position as 32 bits, read here as two
        // halves. Both copies of the size are changed so that they agree with each other and only
        // the data contradicts them.
        const std::size_t local = u16At(at + kCentralLocalAt) | u16At(at + kCentralLocalAt + 2) << 16;
        putU32At(local + kLocalSizeAt, size);
        // The unnamed stream closes at the end of this statement, so the bytes are on disk before
        // the path is returned.
        std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
        return archive;
    }
    // Without this, a misspelt entry name would leave the archive honest and the test would check
    // something else.
    throw std::runtime_error("no entry " + std::string(entry));
}

// Every file and folder below `folder`, hidden ones included.
std::vector<std::string> entriesBelow(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(e.path(), folder).string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

// Caps the size of any file this process writes, so a write past it fails
// as on a full disk (permissions do not stop root).
class FileSizeCap {
public:
    // By default SIGXFSZ ends the process. With the signal ignored, the write fails with an error
    // that the code under test can report.
    explicit FileSizeCap(rlim_t bytes) : m_oldHandler(std::signal(SIGXFSZ, SIG_IGN))
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Only the soft limit is lowered. The hard one stays as it was, because an unprivileged
        // process could not raise it again in the destructor.
        const rlimit small{bytes, m_old.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    FileSizeCap(const FileSizeCap&) = delete;
    FileSizeCap& operator=(const FileSizeCap&) = delete;
    // The limit is lifted before the handler returns, so the default action is never back in force
    // while the cap still holds.
    ~FileSizeCap()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int);
};

// A small file system mounted on `folder`, seen by this test process alone
// (its own mount namespace); mounted() is false where the system allows no
// mount.
class SmallFileSystem {
public:
    SmallFileSystem(const fs::path& folder, const std::string& size)
    {
        // Making the tree private after unshare keeps the later mount from spreading back to the
        // rest of the system. Both calls need privileges; if either fails, m_folder stays empty.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return;
        const std::string options = "size=" + size;
        // The folder is remembered only once the mount has worked, so the destructor never
        // unmounts something it did not mount.
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0)
            m_folder = folder;
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    ~SmallFileSystem()
    {
        // A lazy detach works even while something below is still in use. In a test this object
        // goes before the fixture's temp root, so the root is cleared without the mount in the
        // way.
        if (mounted())
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    bool mounted() const noexcept { return !m_folder.empty(); }

private:
    fs::path m_folder;
};

// Unlike entriesBelow, this leaves out folders and takes a missing folder as empty, so a test can
// ask for "no files" whether or not the target was made.
std::vector<std::string> filesBelow(const fs::path& folder)
{
    std::vector<std::string> names;
    if (!fs::exists(folder))
        return names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (!e.is_directory())
            names.push_back(fs::relative(e.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets its own temp root. Archives are written beside the output folder and not in it,
// so they never appear among the extracted files.
class FakeXceedZipTest : public ::testing::Test {
protected:
    ZipBuilder package()
    {
        ZipBuilder b;
        b.file("item-1.dat", "one").file("item-2.dat", "two").folder("sub/").file("sub/exam.mft", "manifest");
        return b;
    }
    // Sets only the two paths. Masks, overwrite mode and path handling keep their defaults until a
    // test changes them, and the archive need not exist.
    TFakeXceedZip zipFor(const fs::path& archive)
    {
        TFakeXceedZip zip;
        zip.ZipFileName = archive.string();
        zip.ExtractDirectory = m_out.string();
        return zip;
    }

    test::TempRoot m_root;
    // Built from m_root, so it must be declared after it. This only forms a path; a test that
    // needs the folder beforehand creates it.
    fs::path m_out = m_root / "out";
};

TEST_F(FakeXceedZipTest, ExtractsEveryItemWithItsFolders)
{
    auto zip = zipFor(package().write(m_root / "p.zip"));
    EXPECT_EQ(zip.Extract(), xerSuccess);
    EXPECT_EQ(entriesBelow(m_out), (std::vector<std::string>{"item-1.dat", "item-2.dat", "sub", "sub/exam.mft"}));
    EXPECT_EQ(test::readText(m_out / "sub/exam.mft"), "manifest");
    EXPECT_EQ(zip.LastErrorText(), "");

    // The first run's files have to go, or the second run would meet them and keep them instead of
    // extracting cleanly.
    fs::remove_all(m_out);
    auto flat = zipFor(m_root / "p.zip");
    flat.UsePaths = false;
    EXPECT_EQ(flat.Extract(), xerSuccess);
    EXPECT_EQ(filesBelow(m_out), (std::vector<std::string>{"exam.mft", "item-1.dat", "item-2.dat"}));
}

TEST_F(FakeXceedZipTest, RefusesArchivesPastTheLimitsAndLeavesTheFolderAsItWas)
{
    ZipBuilder tooMany;
    // The loop includes the limit itself, so 1001 entries are made for a limit of 1000.
    for (std::uint64_t i = 0; i <= kZipMaxEntries; ++i)
        tooMany.file("answer-" + std::to_string(i) + ".dat", "x");
    const std::string twoFifty = noise(256 * 1024);
    struct Case {
        const char* what;
        std::function<fs::path(const fs::path&)> build;
        // Pieces instead of a whole text, because the ratio message also contains the packed size,
        // which depends on the compressor.
        std::vector<std::string> message;
    };
    const std::vector<Case> cases = {
        {"an entry larger than it declares",
         [](const fs::path& p) {
             // Noise does not shrink, so the ratio limit stays out of play and only the false size
             // of 10 can be the reason. The harmless a.dat comes first and has to vanish again
             // with the rest.
             return declareSize(ZipBuilder().file("a.dat", "one").file("big.dat", noise(65536)).write(p), "big.dat", 10);
         },
         {"the entry big.dat unpacks to more than the 10 bytes it declares"}},
        {"zeros compressed far past the ratio",
         [](const fs::path& p) {
             // Deflate cannot get much past 1000 to 1, while bzip2 goes far beyond it on zeros.
             return ZipBuilder().file("a.dat", "one").file("zeros.dat", std::string(8 << 20, '\0'), ZIP_CM_BZIP2).write(p);
         },
         {"the entry zeros.dat unpacks 8388608 bytes from ", ", past the limit of 1000 to 1"}},
        {"entries declaring more than the total",
         [&](const fs::path& p) {
             ZipBuilder().file("a.dat", twoFifty).file("b.dat", twoFifty).write(p);
             // Each entry claims 157286400 bytes, below the limit on its own; together they claim
             // 314572800 and pass it. The false sizes spare the test from building that much data.
             declareSize(p, "a.dat", 150 << 20);
             return declareSize(p, "b.dat", 150 << 20);
         },
         {"its entries unpack to more than the limit of 268435456 bytes (256 MB)"}},
        {"too many small entries", [&](const fs::path& p) { return tooMany.write(p); },
         {"it holds 1001 entries, more than the limit of 1000"}},
    };
    // A file that was there beforehand shows that a refusal removes only what the extraction
    // itself wrote.
    m_root.write("out/mine.txt", std::string_view("mine"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto archive = c.build(m_root / "p.zip");
        auto zip = zipFor(archive);
        zip.FilesToProcess = {"*.dat"};
        EXPECT_EQ(zip.Extract(), xerError);
        EXPECT_EQ(zip.LastErrorText().rfind("Cannot unpack " + archive.string() + ": ", 0), 0u) << zip.LastErrorText();
        for (const auto& part : c.message)
            EXPECT_NE(zip.LastErrorText().find(part), std::string::npos) << zip.LastErrorText();
        EXPECT_EQ(entriesBelow(m_out), (std::vector<std::string>{"mine.txt"}));
        EXPECT_EQ(test::readText(m_out / "mine.txt"), "mine");
    }
}

TEST_F(FakeXceedZipTest, AFolderWithoutRoomGetsNothing)
{
    // A write that fails part way through (a disk filling up meanwhile).
    const auto archive = ZipBuilder().file("a.dat", "one").file("big.dat", noise(256 * 1024)).write(m_root / "p.zip");
    m_root.write("out/mine.txt", std::string_view("mine"));
    {
        // The archive is written before the cap starts, since it is larger than 64 KB itself.
        // Under the cap a.dat fits and big.dat, at 256 KB, fails, so a finished file has to be
        // taken back too. The block ends the cap before the next archive is written.
        const FileSizeCap cap(64 * 1024);
        auto zip = zipFor(archive);
        EXPECT_EQ(zip.Extract(), xerError);
        EXPECT_NE(zip.LastErrorText().find("big.dat: File too large"), std::string::npos) << zip.LastErrorText();
    }
    EXPECT_EQ(entriesBelow(m_out), (std::vector<std::string>{"mine.txt"}));

    // A file system too small for what the archive declares: refused before
    // the first byte.
    const SmallFileSystem small(m_out, "1m");
    // Only the second half depends on the mount; the checks above have already run when the test
    // is skipped.
    if (!small.mounted())
        GTEST_SKIP() << "no file system can be mounted here";
    // Written again because the new mount hides what the folder held before.
    m_root.write("out/mine.txt", std::string_view("mine"));
    const auto large = ZipBuilder().file("a.dat", "one").file("big.dat", noise(2 << 20)).write(m_root / "large.zip");
    auto zip = zipFor(large);
    EXPECT_EQ(zip.Extract(), xerError);
    // The entries declare 2097152 + 3 bytes against a file system of 1 MB. Only the leading digit
    // of the need is compared.
    EXPECT_NE(zip.LastErrorText().find("Cannot unpack " + large.string() + ": it needs 2"), std::string::npos)
        << zip.LastErrorText();
    EXPECT_NE(zip.LastErrorText().find(m_out.string() + " has only "), std::string::npos) << zip.LastErrorText();
    EXPECT_EQ(entriesBelow(m_out), (std::vector<std::string>{"mine.txt"}));
    // What fits still unpacks there.
    auto fits = zipFor(package().write(m_root / "fits.zip"));
    EXPECT_EQ(fits.Extract(), xerSuccess);
    EXPECT_EQ(entriesBelow(m_out), (std::vector<std::string>{"item-1.dat", "item-2.dat", "mine.txt", "sub", "sub/exam.mft"}));
}

TEST_F(FakeXceedZipTest, MasksThatAddNothingGiveAWarning)
{
    const auto archive = package().write(m_root / "p.zip");
    struct Case {
        std::vector<std::string> masks;
        int result;
        std::vector<std::string> files;
    };
    // A mask counts only if it adds an entry that earlier masks did not pick. The second "*.mft"
    // adds nothing, so the result is a warning although the file is unpacked. Case is ignored, a
    // bare mask also reaches into subfolders, and no match at all has its own result.
    const std::vector<Case> cases = {
        {{"*.xyz", "ITEM-*.DAT"}, xerWarnings, {"item-1.dat", "item-2.dat"}},
        {{"*.mft", "*.mft"}, xerWarnings, {"sub/exam.mft"}},
        {{"*.mft", "item-2.dat"}, xerSuccess, {"item-2.dat", "sub/exam.mft"}},
        {{"sub/*.mft"}, xerSuccess, {"sub/exam.mft"}},
        {{"*.xyz"}, xerNothingToDo, {}},
    };
    for (const auto& c : cases) {
        fs::remove_all(m_out);
        auto zip = zipFor(archive);
        zip.FilesToProcess = c.masks;
        EXPECT_EQ(zip.Extract(), c.result) << c.masks[0];
        EXPECT_EQ(filesBelow(m_out), c.files) << c.masks[0];
        // Extract uses up the masks, so a caller must set them again before each call. The tests
        // below expect the same after errors and exceptions.
        EXPECT_TRUE(zip.FilesToProcess.empty());
    }
}

TEST_F(FakeXceedZipTest, KeepsFilesAlreadyThereUnlessToldToOverwrite)
{
    const auto archive = package().write(m_root / "p.zip");
    struct Case {
        TXcdOverwrite mode;
        int result;
        std::string kept;
    };
    // Asking ends like never overwriting: the existing file stays and the result is a warning. The
    // other entries are unpacked in each mode.
    for (const auto& c : std::vector<Case>{
             {xowAsk, xerWarnings, "mine"}, {xowNever, xerWarnings, "mine"}, {xowAlways, xerSuccess, "one"}}) {
        fs::remove_all(m_out);
        m_root.write("out/item-1.dat", std::string_view("mine"));
        auto zip = zipFor(archive);
        zip.Overwrite = c.mode;
        EXPECT_EQ(zip.Extract(), c.result);
        EXPECT_EQ(test::readText(m_out / "item-1.dat"), c.kept);
        EXPECT_EQ(test::readText(m_out / "item-2.dat"), "two");
    }
}

TEST_F(FakeXceedZipTest, RefusesTheWholeArchiveWhenAnEntryWouldLeaveTheFolder)
{
    // The harmless a.dat comes first in each archive, so it must not be left behind even though
    // the bad entry follows it. The names try parent folders, a backslash, an absolute path and
    // drive letters; the last entry is a link.
    const std::vector<ZipBuilder> escapes = {
        ZipBuilder().file("a.dat", "a").file("../evil.dat", "x"),
        ZipBuilder().file("a.dat", "a").file("sub/../../evil.dat", "x"),
        ZipBuilder().file("a.dat", "a").file("..\\evil.dat", "x"),
        ZipBuilder().file("a.dat", "a").file("/tmp/evil.dat", "x"),
        ZipBuilder().file("a.dat", "a").file("C:/evil.dat", "x"),
        ZipBuilder().file("a.dat", "a").file("C:evil.dat", "x"),
        ZipBuilder().file("a.dat", "a").link("evil.lnk", "/etc/passwd"),
    };
    for (std::size_t i = 0; i < escapes.size(); ++i) {
        fs::remove_all(m_out);
        const auto archive = escapes[i].write(m_root / "bad.zip");
        // Without paths, the bare file name would land inside the folder, yet the archive is
        // refused all the same.
        for (const bool usePaths : {true, false}) {
            auto zip = zipFor(archive);
            zip.UsePaths = usePaths;
            zip.FilesToProcess = {"*.*"};
            EXPECT_EQ(zip.Extract(), xerError) << "case " << i;
            EXPECT_TRUE(filesBelow(m_out).empty()) << "case " << i;
            EXPECT_TRUE(zip.FilesToProcess.empty());
        }
        // Looks at the whole temp root, so a file that slipped out beside the output folder would
        // show up as well.
        EXPECT_EQ(filesBelow(m_root.path()), (std::vector<std::string>{"bad.zip"})) << "case " << i;
    }
}

TEST_F(FakeXceedZipTest, DoesNotWriteThroughALinkInTheTargetFolder)
{
    const auto archive = ZipBuilder().file("sub/x.dat", "x").write(m_root / "p.zip");
    fs::create_directories(m_out);
    fs::create_directory(m_root / "elsewhere");
    // Followed blindly, sub/x.dat would end up in the other folder, although the entry's name
    // itself is harmless.
    fs::create_directory_symlink(m_root / "elsewhere", m_out / "sub");
    auto zip = zipFor(archive);
    EXPECT_EQ(zip.Extract(), xerError);
    EXPECT_TRUE(fs::is_empty(m_root / "elsewhere"));
}

TEST_F(FakeXceedZipTest, DamagedArchivesGiveTheErrorResult)
{
    const auto good = package().write(m_root / "good.zip");
    const std::string bytes = test::readText(good);
    const auto writeBytes = [&](const char* name, const std::string& data) {
        return m_root.write(name, std::string_view(data));
    };
    std::string flipped = bytes;
    // Turns the first letter from 'm' into 'M'. The length stays the same, so the archive's
    // structure is intact and only the checksum can tell.
    flipped[flipped.find("manifest")] ^= 0x20; // the stored data no longer matches its CRC
    struct Case {
        const char* what;
        fs::path archive;
    };
    // The end record is 22 bytes long without a comment, so cutting off 10 leaves it incomplete
    // while the entries before it are whole.
    const std::vector<Case> cases = {
        {"missing", m_root / "missing.zip"},
        {"not a zip", writeBytes("text.zip", "just some text")},
        {"empty", writeBytes("empty.zip", "")},
        {"cut in half", writeBytes("half.zip", bytes.substr(0, bytes.size() / 2))},
        {"cut before its end record", writeBytes("short.zip", bytes.substr(0, bytes.size() - 10))},
        {"data damaged", writeBytes("crc.zip", flipped)},
    };
    for (const auto& c : cases) {
        fs::remove_all(m_out);
        auto zip = zipFor(c.archive);
        // Selects the entry whose data was changed; the other entries in that archive are
        // undamaged.
        zip.FilesToProcess = {"*.mft"};
        EXPECT_EQ(zip.Extract(), xerError) << c.what;
        EXPECT_TRUE(filesBelow(m_out).empty()) << c.what;
    }
    auto tar = zipFor(good);
    // The archive is the good one here, so only the type can cause the error.
    tar.ArchiveType = xatTar;
    EXPECT_EQ(tar.Extract(), xerError);
}

TEST_F(FakeXceedZipTest, TheExtractionFolderIsMadeOneLevelDeepOnly)
{
    const auto archive = package().write(m_root / "p.zip");
    auto zip = zipFor(archive);
    zip.ExtractDirectory = (m_root / "new").string();
    EXPECT_EQ(zip.Extract(), xerSuccess);
    EXPECT_TRUE(fs::exists(m_root / "new/item-1.dat"));

    auto deep = zipFor(archive);
    // Neither "a" nor "b" exists. Only the last level would be created, so this gives its own
    // result code.
    deep.ExtractDirectory = (m_root / "a/b").string();
    deep.FilesToProcess = {"*.dat"};
    EXPECT_EQ(deep.Extract(), xerCreateFolder);
    EXPECT_TRUE(deep.FilesToProcess.empty());

    // An empty folder means the current one.
    const fs::path before = fs::current_path();
    fs::create_directory(m_root / "cwd");
    fs::current_path(m_root / "cwd");
    auto here = zipFor(archive);
    here.ExtractDirectory.clear();
    // The result is kept until the old working folder is back. That folder belongs to the whole
    // process, and later code should not find it changed.
    const int result = here.Extract();
    fs::current_path(before);
    EXPECT_EQ(result, xerSuccess);
    // The empty setting is replaced by the folder actually used, so the caller can read it
    // afterwards.
    EXPECT_EQ(here.ExtractDirectory, (m_root / "cwd").string());
    EXPECT_TRUE(fs::exists(m_root / "cwd/sub/exam.mft"));
}

TEST_F(FakeXceedZipTest, OtherModesAreNotOffered)
{
    auto zip = zipFor(package().write(m_root / "p.zip"));
    zip.FilesToProcess = {"*.dat"};
    // An unsupported mode throws instead of returning a result code; FAIL catches the case where
    // the call simply returns.
    try {
        zip.Extract(xecFreshen);
        FAIL();
    } catch (const EFakeXceedZipNotImplemented& e) {
        EXPECT_STREQ(e.what(), "xecFreshen mode not implemented for Extract method in TFakeXceedZip");
    }
    EXPECT_TRUE(zip.FilesToProcess.empty());
    try {
        zip.Extract(xecUpdate);
        FAIL();
    } catch (const EFakeXceedZipNotImplemented& e) {
        EXPECT_STREQ(e.what(), "xecUpdate mode not implemented for Extract method in TFakeXceedZip");
    }
    // Both calls were refused before the output folder was even created.
    EXPECT_FALSE(fs::exists(m_out));
}

} // namespace
} // namespace km
