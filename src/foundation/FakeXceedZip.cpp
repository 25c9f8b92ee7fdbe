// Zip extraction on libzip.
#include "foundation/FakeXceedZip.h"

#include "platform/ReplacementFile.h"
#include "platform/CaseBlind.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string_view>

namespace fs = std::filesystem;

namespace km {
namespace {

// Extracts chosen entries of a zip archive into a folder. Extract checks the mode and the folder,
// then extractTagged opens the archive, lists its files, tags those the masks select, checks the
// tagged names and only then writes them one by one. Helpers report failure by throwing, and
// Extract turns whatever leaves extractTagged into xerError. The handle types close the archive
// and its open entry on those paths too; the archive is discarded, since it is only read.
struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileClose>;

// FilesToProcess is emptied however Extract leaves.
class ClearOnExit {
public:
    explicit ClearOnExit(std::vector<std::string>& list) : m_list(list) {}
    ClearOnExit(const ClearOnExit&) = delete;
    ClearOnExit& operator=(const ClearOnExit&) = delete;
    ~ClearOnExit() { m_list.clear(); }

private:
    std::vector<std::string>& m_list;
};

// Carries a failure from the helpers up to Extract, whose catch-all returns a number and drops the
// text.
class ExtractFailed : public Error {
public:
    using Error::Error;
};

// One file entry of the archive. The index is kept because the name has its separators changed and
// may no longer equal the stored one, so the entry is opened by index.
struct Item {
    zip_uint64_t index = 0;
    std::string name; // stored name with "/" separators
    zip_uint64_t size = 0;
    time_t mtime = 0;
    bool isLink = false;
    bool tagged = false;
};

std::string normalised(std::string name)
{
    for (auto& c : name)
        if (c == '\\')
            c = '/';
    return name;
}

std::string_view baseName(std::string_view name)
{
    const auto cut = name.rfind('/');
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

// A mask without a separator is compared with the file name alone, so "a.txt" finds "docs/a.txt".
// A mask with one, such as "docs\a.txt", is compared with the whole name after its backslashes
// become "/".
bool matchesMask(const Item& item, std::string_view mask)
{
    const std::string m = normalised(std::string(mask));
    if (m.find('/') == std::string::npos)
        return km::matchesMask(baseName(item.name), m);
    return km::matchesMask(item.name, m);
}

ZipHandle openArchive(const std::string& fileName)
{
    int error = 0;
    zip_t* z = zip_open(fileName.c_str(), ZIP_RDONLY, &error);
    if (!z) {
        // A failed zip_open leaves no handle to ask, only a code. The temporary zip_error_t owns
        // the message, so the text is copied before zip_error_fini releases it.
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        const std::string text = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw ExtractFailed("Cannot open " + fileName + ": " + text);
    }
    return ZipHandle(z);
}

std::vector<Item> listFiles(zip_t* z)
{
    std::vector<Item> items;
    const zip_int64_t count = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            throw ExtractFailed("Cannot read the entry list of the archive");
        Item item;
        item.index = index;
        item.name = normalised(st.name);
        // A missing size counts as 0, so writeItem then rejects the entry if it yields data. A
        // missing time also becomes 0, which writeItem reads as "leave the time alone".
        item.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        item.mtime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0;
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        // Entries made on Unix keep their file mode in the upper 16 bits. For 0xA1FF0000 the shift
        // gives 0xA1FF, and masking with S_IFMT leaves 0xA000, a symbolic link.
        if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX)
            item.isLink = ((attributes >> 16) & S_IFMT) == S_IFLNK;
        if (!item.name.empty() && item.name.back() == '/')
            continue; // folders are made as their files need them
        items.push_back(std::move(item));
    }
    return items;
}

std::size_t taggedCount(const std::vector<Item>& items)
{
    std::size_t n = 0;
    for (const auto& item : items)
        n += item.tagged ? 1 : 0;
    return n;
}

// The entry's place below the extraction folder, or nothing when the stored
// name would reach outside it.
bool isSafeName(const Item& item)
{
    const std::string_view name = item.name;
    if (item.isLink || name.empty() || name.front() == '/')
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false; // a drive letter
    std::size_t start = 0;
    // Whole components are compared, so "a..b" passes while "a/../b" is refused at its second
    // part. Backslashes were already turned into "/" by listFiles, so "a\..\b" is caught as well.
    while (start <= name.size()) {
        const auto end = std::min(name.find('/', start), name.size());
        if (name.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return !baseName(name).empty() && baseName(name) != ".";
}

// Builds the path below the extraction folder: "./a//b.txt" gives "a/b.txt", or just "b.txt" when
// paths are not used. It does not look for "..", so isSafeName must have passed the item first.
fs::path relativeTarget(const Item& item, bool usePaths)
{
    if (!usePaths)
        return fs::path(std::string(baseName(item.name)));
    fs::path relative;
    std::size_t start = 0;
    const std::string_view name = item.name;
    while (start < name.size()) {
        const auto end = std::min(name.find('/', start), name.size());
        const auto part = name.substr(start, end - start);
        if (!part.empty() && part != ".")
            relative /= std::string(part);
        start = end + 1;
    }
    return relative;
}

// Makes the folders below `root` that `relative` needs, refusing to pass
// through a link that an earlier run or another program left there.
void makeFolders(const fs::path& root, const fs::path& relative)
{
    fs::path at = root;
    for (const auto& part : relative.parent_path()) {
        at /= part;
        struct stat st {};
        // lstat describes the link itself, so even a link that points to a folder fails the
        // S_ISDIR test and stops the extraction.
        if (::lstat(at.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                throw ExtractFailed("Cannot create the folder " + at.string());
            continue;
        }
        if (::mkdir(at.c_str(), 0777) != 0)
            throw ExtractFailed("Cannot create the folder " + at.string());
    }
}

void writeItem(zip_t* z, const Item& item, const fs::path& target)
{
    ZipFileHandle file(zip_fopen_index(z, item.index, 0));
    if (!file)
        throw ExtractFailed("Cannot read " + item.name + ": " + zip_strerror(z));
    ReplacementFile out(target);
    std::vector<std::uint8_t> buffer(65536);
    zip_uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
        if (n < 0)
            throw ExtractFailed("Cannot read " + item.name + ": " + zip_file_strerror(file.get()));
        if (n == 0)
            break;
        out.sink().write(std::span(buffer.data(), static_cast<std::size_t>(n)));
        total += static_cast<zip_uint64_t>(n);
    }
    // The byte count is checked before commit, so an entry of the wrong length never replaces the
    // target.
    if (total != item.size)
        throw ExtractFailed("Cannot read " + item.name + ": the entry is shorter than the archive says");
    out.commit();
    // The time is set after commit, when the finished file stands under its final name. The result
    // is ignored: a refused time does not fail the extraction.
    if (item.mtime > 0) {
        const struct timespec times[2] = {{item.mtime, 0}, {item.mtime, 0}};
        ::utimensat(AT_FDCWD, target.c_str(), times, 0);
    }
}

} // namespace

int TFakeXceedZip::Extract(int mode)
{
    // Declared ahead of the mode checks so that the list is emptied even when they throw.
    const ClearOnExit clearMasks(FilesToProcess);
    if (mode == xecFreshen)
        throw EFakeXceedZipNotImplemented("xecFreshen mode not implemented for Extract method in TFakeXceedZip");
    if (mode == xecUpdate)
        throw EFakeXceedZipNotImplemented("xecUpdate mode not implemented for Extract method in TFakeXceedZip");
    std::error_code ec;
    if (ExtractDirectory.empty())
        ExtractDirectory = fs::current_path(ec).string();
    // create_directory makes one level only, so the parent of a missing extraction folder must
    // already exist.
    if (!fs::is_directory(ExtractDirectory, ec) && !fs::create_directory(ExtractDirectory, ec))
        return xerCreateFolder;
    try {
        return extractTagged();
    } catch (...) {
        // Files committed before the failure stay in the folder; nothing is rolled back.
        return xerError;
    }
}

int TFakeXceedZip::extractTagged()
{
    // Only zip archives can be read; a forced other type cannot be opened.
    if (ArchiveType != xatAuto && ArchiveType != xatZip && ArchiveType != xatSpannedZip && ArchiveType != xatSelfExtZip)
        throw ExtractFailed("The archive type is not supported");
    const ZipHandle zip = openArchive(ZipFileName);
    std::vector<Item> items = listFiles(zip.get());

    bool warning = false;
    if (FilesToProcess.empty()) {
        for (auto& item : items)
            item.tagged = true;
    } else {
        for (const auto& mask : FilesToProcess) {
            const std::size_t before = taggedCount(items);
            for (auto& item : items)
                if (matchesMask(item, mask))
                    item.tagged = true;
            // The warning is about new tags, not matches: giving the same mask twice sets it,
            // because the second pass adds nothing.
            if (taggedCount(items) == before)
                warning = true;
        }
    }
    if (taggedCount(items) == 0)
        return xerNothingToDo;
    // A separate pass before the first write, so one refused name stops the extraction with
    // nothing written. Entries that were not tagged are not checked.
    for (const auto& item : items)
        if (item.tagged && !isSafeName(item))
            throw ExtractFailed("The archive entry " + item.name + " lies outside the extraction folder");

    const fs::path root(ExtractDirectory);
    m_declined = false;
    for (const auto& item : items) {
        if (!item.tagged)
            continue;
        const fs::path relative = relativeTarget(item, UsePaths);
        makeFolders(root, relative);
        const fs::path target = root / relative;
        struct stat st {};
        // xowAsk behaves like xowNever here. Without paths, "a/x.txt" and "b/x.txt" share one
        // target, so the second is declined once the first is written, unless Overwrite is
        // xowAlways.
        if (::lstat(target.c_str(), &st) == 0 && Overwrite != xowAlways) {
            m_declined = true;
            continue;
        }
        writeItem(zip.get(), item, target);
    }
    return warning || m_declined ? xerWarnings : xerSuccess;
}

} // namespace km
