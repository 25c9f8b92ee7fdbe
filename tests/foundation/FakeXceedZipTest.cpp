// Zip extraction: masks, overwrite modes, result codes, escapes and damage.
#include "foundation/FakeXceedZip.h"

#include "support/TempRoot.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace km {
namespace {

namespace fs = std::filesystem;

// Builds an archive with libzip: stored (uncompressed) entries, so a test can
// find an entry's bytes in the file and damage them.
class ZipBuilder {
public:
    // The builder calls return the object so that entries can be chained. Nothing reaches the disk
    // before write().
    ZipBuilder& file(std::string name, std::string data)
    {
        m_entries.push_back({std::move(name), std::move(data), Kind::File});
        return *this;
    }
    ZipBuilder& folder(std::string name)
    {
        m_entries.push_back({std::move(name), {}, Kind::Folder});
        return *this;
    }
    // A link is stored as an ordinary entry whose data is the target path. The attributes set in
    // write() are what make it a link.
    ZipBuilder& link(std::string name, std::string target)
    {
        m_entries.push_back({std::move(name), std::move(target), Kind::Link});
        return *this;
    }
    // Leaves the entries untouched, so one builder can be written repeatedly, and ZIP_TRUNCATE
    // replaces an archive already at that path. Returning the path lets the call sit directly
    // inside zipFor().
    fs::path write(const fs::path& path) const
    {
        int error = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!z)
            throw std::runtime_error("zip_open failed");
        for (const auto& e : m_entries) {
            zip_int64_t index = -1;
            if (e.kind == Kind::Folder) {
                index = zip_dir_add(z, e.name.c_str(), 0);
            } else {
                // The final 0 tells libzip not to free the buffer. It reads the bytes only in
                // zip_close(), so the strings in m_entries must stay alive and unchanged until
                // then.
                zip_source_t* source = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
                index = zip_file_add(z, e.name.c_str(), source, 0);
                zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
            }
            if (index < 0)
                throw std::runtime_error("cannot add " + e.name);
            // Zip keeps the Unix mode in the upper 16 bits of the external attributes, hence the
            // shift: S_IFLNK | 0777 is 0xA1FF and is stored as 0xA1FF0000.
            if (e.kind == Kind::Link)
                zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                 static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
        }
        // libzip writes the archive here, not while entries are added, so output errors appear
        // only at this point.
        if (zip_close(z) != 0)
            throw std::runtime_error("zip_close failed");
        return path;
    }

private:
    enum class Kind { File, Folder, Link };
    struct Entry {
        std::string name;
        std::string data;
        Kind kind;
    };
    std::vector<Entry> m_entries;
};

// Lists everything except folders, as paths relative to the given folder. The result is sorted
// because directory iteration has no fixed order. A missing folder gives an empty list, so
// "nothing was written" can be checked whether or not the folder was made.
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

class FakeXceedZipTest : public ::testing::Test {
protected:
    // The expected file lists in the tests rest on these entries: two .dat files at the top and
    // one .mft file inside sub. Adding or renaming an entry means changing those lists too.
    ZipBuilder package()
    {
        ZipBuilder b;
        b.file("item-1.dat", "one").file("item-2.dat", "two").folder("sub/").file("sub/exam.mft", "manifest");
        return b;
    }
    TFakeXceedZip zipFor(const fs::path& archive)
    {
        TFakeXceedZip zip;
        zip.ZipFileName = archive.string();
        zip.ExtractDirectory = m_out.string();
        return zip;
    }

    // Must stay declared before m_out, which is initialized from it. The out folder itself is not
    // created here, so most tests also cover an extraction that has to make it.
    test::TempRoot m_root;
    fs::path m_out = m_root / "out";
};

TEST_F(FakeXceedZipTest, ExtractsEveryItemWithItsFolders)
{
    auto zip = zipFor(package().write(m_root / "p.zip"));
    EXPECT_EQ(zip.Extract(), xerSuccess);
    EXPECT_EQ(filesBelow(m_out), (std::vector<std::string>{"item-1.dat", "item-2.dat", "sub/exam.mft"}));
    EXPECT_EQ(test::readText(m_out / "sub/exam.mft"), "manifest");

    // Clears the first result, so the files found afterwards can come only from the second
    // extraction.
    fs::remove_all(m_out);
    auto flat = zipFor(m_root / "p.zip");
    // Without paths, sub/exam.mft lands directly in the target folder as exam.mft.
    flat.UsePaths = false;
    EXPECT_EQ(flat.Extract(), xerSuccess);
    EXPECT_EQ(filesBelow(m_out), (std::vector<std::string>{"exam.mft", "item-1.dat", "item-2.dat"}));
}

TEST_F(FakeXceedZipTest, MasksThatAddNothingGiveAWarning)
{
    const auto archive = package().write(m_root / "p.zip");
    struct Case {
        std::vector<std::string> masks;
        int result;
        std::vector<std::string> files;
    };
    // One mask that adds no new file is enough for a warning, whether it matches nothing (*.xyz)
    // or repeats an earlier mask. Only when no file is selected at all is the result
    // xerNothingToDo. The rows also show that masks ignore case and that *.mft finds a file inside
    // sub.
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
        // Extract() empties the mask list, so a caller must set the masks again before each run.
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
    for (const auto& c : std::vector<Case>{
             {xowAsk, xerWarnings, "mine"}, {xowNever, xerWarnings, "mine"}, {xowAlways, xerSuccess, "one"}}) {
        fs::remove_all(m_out);
        // Only item-1.dat exists beforehand. item-2.dat must be extracted in every mode, so a kept
        // file does not stop the rest.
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
    // Each archive starts with a harmless a.dat, so an empty target folder proves that the names
    // are checked before the first write. In sub/../../evil.dat one step down and two up end one
    // level above the target. The other rows cover backslashes, an absolute path, drive letters
    // with and without a slash, and a symbolic link.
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
        // Dropping the folders would turn ../evil.dat into a plain evil.dat, yet the archive must
        // be refused in that mode as well.
        for (const bool usePaths : {true, false}) {
            auto zip = zipFor(archive);
            zip.UsePaths = usePaths;
            zip.FilesToProcess = {"*.*"};
            EXPECT_EQ(zip.Extract(), xerError) << "case " << i;
            EXPECT_TRUE(filesBelow(m_out).empty()) << "case " << i;
            EXPECT_TRUE(zip.FilesToProcess.empty());
        }
        // Looks at the whole temporary root, because ../evil.dat would land beside the out folder
        // and not in it.
        EXPECT_EQ(filesBelow(m_root.path()), (std::vector<std::string>{"bad.zip"})) << "case " << i;
    }
}

TEST_F(FakeXceedZipTest, DoesNotWriteThroughALinkInTheTargetFolder)
{
    const auto archive = ZipBuilder().file("sub/x.dat", "x").write(m_root / "p.zip");
    fs::create_directories(m_out);
    fs::create_directory(m_root / "elsewhere");
    // With this link in place, out/sub/x.dat would really be written to elsewhere/x.dat, although
    // the entry name itself is harmless.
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
    // Flipping bit 0x20 turns the 'm' into 'M' and leaves the length and all headers intact, so
    // only the checksum can reveal the damage.
    flipped[flipped.find("manifest")] ^= 0x20; // the stored data no longer matches its CRC
    struct Case {
        const char* what;
        fs::path archive;
    };
    // The end record of a zip without a comment is 22 bytes long, so removing 10 bytes cuts into
    // it while leaving the entries whole.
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
        // This mask selects the entry whose data was damaged, so the checksum case has to read it.
        zip.FilesToProcess = {"*.mft"};
        EXPECT_EQ(zip.Extract(), xerError) << c.what;
        EXPECT_TRUE(filesBelow(m_out).empty()) << c.what;
    }
    // The archive is intact here, so the error can come only from the archive type.
    auto tar = zipFor(good);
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
    // Neither a nor a/b exists, so two levels would be needed. The folder new above needed only
    // one, because its parent was already there.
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
    const int result = here.Extract();
    // The current folder belongs to the whole process, so it is put back before the results are
    // checked.
    fs::current_path(before);
    EXPECT_EQ(result, xerSuccess);
    // Extract() replaces the empty folder name with the one it actually used.
    EXPECT_EQ(here.ExtractDirectory, (m_root / "cwd").string());
    EXPECT_TRUE(fs::exists(m_root / "cwd/sub/exam.mft"));
}

TEST_F(FakeXceedZipTest, OtherModesAreNotOffered)
{
    auto zip = zipFor(package().write(m_root / "p.zip"));
    zip.FilesToProcess = {"*.dat"};
    try {
        zip.Extract(xecFreshen);
        FAIL();
    } catch (const EFakeXceedZipNotImplemented& e) {
        EXPECT_STREQ(e.what(), "xecFreshen mode not implemented for Extract method in TFakeXceedZip");
    }
    // The masks are emptied even when the call ends in an exception.
    EXPECT_TRUE(zip.FilesToProcess.empty());
    try {
        zip.Extract(xecUpdate);
        FAIL();
    } catch (const EFakeXceedZipNotImplemented& e) {
        EXPECT_STREQ(e.what(), "xecUpdate mode not implemented for Extract method in TFakeXceedZip");
    }
    EXPECT_FALSE(fs::exists(m_out));
}

} // namespace
} // namespace km
