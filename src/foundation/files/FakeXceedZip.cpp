// Zip extraction on libzip.
#include "foundation/files/FakeXceedZip.h"

#include "foundation/files/ZipHandles.h"
#include "platform/ReplacementFile.h"
#include "platform/CaseBlind.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string_view>

namespace fs = std::filesystem;

namespace km {
namespace {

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

class ExtractFailed : public Error {
public:
    using Error::Error;
};

struct Item {
    zip_uint64_t index = 0;
    std::string name; // stored name with "/" separators
    zip_uint64_t size = 0;       // declared unpacked size
    zip_uint64_t packedSize = 0; // bytes in the archive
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
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        const std::string text = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw ExtractFailed(text);
    }
    return ZipHandle(z);
}

std::vector<Item> listFiles(zip_t* z)
{
    std::vector<Item> items;
    const zip_int64_t count = zip_get_num_entries(z, 0);
    if (count > 0 && static_cast<std::uint64_t>(count) > kZipMaxEntries)
        throw ExtractFailed("it holds " + std::to_string(count) + " entries, more than the limit of "
                            + std::to_string(kZipMaxEntries));
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            throw ExtractFailed("its entry list cannot be read");
        Item item;
        item.index = index;
        item.name = normalised(st.name);
        item.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        item.packedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
        item.mtime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0;
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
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
    while (start <= name.size()) {
        const auto end = std::min(name.find('/', start), name.size());
        if (name.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return !baseName(name).empty() && baseName(name) != ".";
}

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

// Walks the folders below `root` that `relative` needs, refusing to pass
// through a link or a file that an earlier run or another program left there;
// with `create` the missing ones are made.
void makeFolders(const fs::path& root, const fs::path& relative, bool create)
{
    fs::path at = root;
    for (const auto& part : relative.parent_path()) {
        at /= part;
        struct stat st {};
        if (::lstat(at.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                throw ExtractFailed("cannot create the folder " + at.string());
            continue;
        }
        if (!create)
            return; // the rest is made when the files move into place
        if (::mkdir(at.c_str(), 0777) != 0)
            throw ExtractFailed("cannot create the folder " + at.string());
    }
}

std::string megabytes(std::uint64_t bytes)
{
    return std::to_string(bytes) + " bytes (" + std::to_string(bytes / (1024 * 1024)) + " MB)";
}

// Refuses an archive whose declared sizes pass the limits, before anything
// is written.
void checkDeclaredSizes(const std::vector<Item>& items)
{
    std::uint64_t total = 0;
    for (const auto& item : items) {
        if (!item.tagged)
            continue;
        constexpr auto kMost = std::numeric_limits<std::uint64_t>::max();
        if (item.packedSize <= kMost / kZipMaxCompressionRatio && item.size > item.packedSize * kZipMaxCompressionRatio)
            throw ExtractFailed("the entry " + item.name + " unpacks " + std::to_string(item.size) + " bytes from "
                                + std::to_string(item.packedSize) + ", past the limit of "
                                + std::to_string(kZipMaxCompressionRatio) + " to 1");
        if (item.size > kZipMaxUnpackedBytes - total)
            throw ExtractFailed("its entries unpack to more than the limit of " + megabytes(kZipMaxUnpackedBytes));
        total += item.size;
    }
}

// Counts the bytes actually unpacked, since declared sizes can lie.
class UnpackCounter {
public:
    void add(const Item& item, std::uint64_t& entryBytes, std::uint64_t n)
    {
        entryBytes += n;
        if (entryBytes > item.size)
            throw ExtractFailed("the entry " + item.name + " unpacks to more than the " + std::to_string(item.size)
                                + " bytes it declares");
        m_total += n;
        if (m_total > kZipMaxUnpackedBytes)
            throw ExtractFailed("its entries unpack to more than the limit of " + megabytes(kZipMaxUnpackedBytes));
    }

private:
    std::uint64_t m_total = 0;
};

void writeItem(zip_t* z, const Item& item, const fs::path& target, UnpackCounter& counter)
{
    ZipFileHandle file(zip_fopen_index(z, item.index, 0));
    if (!file)
        throw ExtractFailed("cannot read " + item.name + ": " + zip_strerror(z));
    ReplacementFile out(target);
    std::vector<std::uint8_t> buffer(65536);
    std::uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
        if (n < 0)
            throw ExtractFailed("cannot read " + item.name + ": " + zip_file_strerror(file.get()));
        if (n == 0)
            break;
        counter.add(item, total, static_cast<std::uint64_t>(n));
        out.sink().write(std::span(buffer.data(), static_cast<std::size_t>(n)));
    }
    if (total != item.size)
        throw ExtractFailed("cannot read " + item.name + ": the entry is shorter than the archive says");
    out.commit();
    if (item.mtime > 0) {
        const struct timespec times[2] = {{item.mtime, 0}, {item.mtime, 0}};
        ::utimensat(AT_FDCWD, target.c_str(), times, 0);
    }
}

// Refuses before the first byte when the target's file system has no room
// for what is about to be written.
void checkFreeSpace(const fs::path& root, const std::vector<const Item*>& toWrite)
{
    struct statvfs vfs {};
    if (::statvfs(root.c_str(), &vfs) != 0)
        throw ExtractFailed("cannot read the free space of " + root.string());
    const std::uint64_t block = std::max<std::uint64_t>(vfs.f_frsize, 1);
    std::uint64_t needed = 0;
    for (const Item* item : toWrite)
        needed += (item->size + block - 1) / block * block; // sizes already passed the total limit
    const std::uint64_t available = static_cast<std::uint64_t>(vfs.f_bavail) * block;
    if (needed > available)
        throw ExtractFailed("it needs " + std::to_string(needed) + " bytes and " + root.string() + " has only "
                            + std::to_string(available) + " bytes free");
}

// A hidden folder inside the target that the files are unpacked into; it and
// whatever is still in it go when it goes out of scope.
class StagingFolder {
public:
    explicit StagingFolder(const fs::path& root)
    {
        std::string pattern = (root / ".unzip-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw ExtractFailed("cannot create a folder to unpack into in " + root.string());
        m_path = pattern;
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    ~StagingFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored); // removes links, never what they point at
    }
    const fs::path& path() const noexcept { return m_path; }

private:
    fs::path m_path;
};

// Moves an unpacked file into place; false when `keepExisting` and a file of
// that name is already there.
bool moveIntoPlace(const fs::path& from, const fs::path& to, bool keepExisting)
{
    if (keepExisting) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EEXIST)
            return false;
        if (errno != EINVAL && errno != ENOSYS)
            throw ExtractFailed("cannot move " + to.string() + " into place: " + std::strerror(errno));
        // A file system without the no-replace rename.
        struct stat st {};
        if (::lstat(to.c_str(), &st) == 0)
            return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw ExtractFailed("cannot move " + to.string() + " into place: " + std::strerror(errno));
    return true;
}

} // namespace

int TFakeXceedZip::Extract(int mode)
{
    const ClearOnExit clearMasks(FilesToProcess);
    m_lastError.clear();
    if (mode == xecFreshen)
        throw EFakeXceedZipNotImplemented("xecFreshen mode not implemented for Extract method in TFakeXceedZip");
    if (mode == xecUpdate)
        throw EFakeXceedZipNotImplemented("xecUpdate mode not implemented for Extract method in TFakeXceedZip");
    std::error_code ec;
    if (ExtractDirectory.empty())
        ExtractDirectory = fs::current_path(ec).string();
    if (!fs::is_directory(ExtractDirectory, ec) && !fs::create_directory(ExtractDirectory, ec))
        return xerCreateFolder;
    try {
        return extractTagged();
    } catch (const std::exception& e) {
        m_lastError = "Cannot unpack " + ZipFileName + ": " + e.what();
    } catch (...) {
        m_lastError = "Cannot unpack " + ZipFileName;
    }
    return xerError;
}

int TFakeXceedZip::extractTagged()
{
    // Only zip archives can be read; a forced other type cannot be opened.
    if (ArchiveType != xatAuto && ArchiveType != xatZip && ArchiveType != xatSpannedZip && ArchiveType != xatSelfExtZip)
        throw ExtractFailed("the archive type is not supported");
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
            if (taggedCount(items) == before)
                warning = true;
        }
    }
    if (taggedCount(items) == 0)
        return xerNothingToDo;
    for (const auto& item : items)
        if (item.tagged && !isSafeName(item))
            throw ExtractFailed("the archive entry " + item.name + " lies outside the extraction folder");
    checkDeclaredSizes(items);

    // Decide what goes where before writing anything: files already there
    // are declined (unless overwriting), and of two entries landing on one
    // name the first is kept (the last, when overwriting).
    const fs::path root(ExtractDirectory);
    m_declined = false;
    std::vector<const Item*> toWrite;
    std::map<fs::path, std::size_t> planned; // relative target -> place in toWrite
    for (const auto& item : items) {
        if (!item.tagged)
            continue;
        const fs::path relative = relativeTarget(item, UsePaths);
        makeFolders(root, relative, false);
        struct stat st {};
        const bool exists = ::lstat((root / relative).c_str(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode))
            throw ExtractFailed("cannot replace the folder " + (root / relative).string() + " with a file");
        const auto earlier = planned.find(relative);
        if (Overwrite != xowAlways && (exists || earlier != planned.end())) {
            m_declined = true;
            continue;
        }
        if (earlier != planned.end()) {
            toWrite[earlier->second] = &item;
            continue;
        }
        planned.emplace(relative, toWrite.size());
        toWrite.push_back(&item);
    }
    checkFreeSpace(root, toWrite);

    // Unpack everything inside the hidden folder, then move each file into
    // place: any refusal until then leaves the target folder as it was.
    const StagingFolder staging(root);
    UnpackCounter counter;
    for (const Item* item : toWrite) {
        const fs::path relative = relativeTarget(*item, UsePaths);
        makeFolders(staging.path(), relative, true);
        writeItem(zip.get(), *item, staging.path() / relative, counter);
    }
    for (const Item* item : toWrite) {
        const fs::path relative = relativeTarget(*item, UsePaths);
        makeFolders(root, relative, true);
        if (!moveIntoPlace(staging.path() / relative, root / relative, Overwrite != xowAlways))
            m_declined = true; // a file of that name appeared meanwhile
    }
    return warning || m_declined ? xerWarnings : xerSuccess;
}

} // namespace km
