// Saving a response file without ever leaving a half-written saved trio.
#include "model/resfile/ResponseFileSave.h"

#include "foundation/StringUtils.h"
#include "platform/FileCopy.h"
#include "platform/FileIo.h"
#include "platform/ByteReader.h"
#include "platform/Error.h"
#include "platform/UniqueFd.h"
#include "platform/dbase/Table.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <limits>

namespace km {
namespace {

void syncFile(const std::filesystem::path& file)
{
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0)
        throw FileIoError(file, "write", errno);
}

std::filesystem::path withSuffix(const std::filesystem::path& file, std::string_view suffix)
{
    auto name = file;
    name += std::string(suffix);
    return name;
}

// One saved file and the working file it is made from.
struct TrioFile {
    std::filesystem::path source;
    std::filesystem::path target;
    std::filesystem::path staged;
    std::filesystem::path aside;
    bool hadTarget = false;
    bool asideDone = false;
    bool replaced = false;
};

// The three new saved files, built beside the old ones and put in place
// together: the memo file and the index first and the ".RES" last, the old
// files moved aside until all three are in, and moved back on any failure.
// With `handOver` the working index and memo files are about to be removed,
// so the new ones are second names of them instead of copies: the memo file
// runs to tens of megabytes, and a save at close then writes it only once
// (at the sync). Removing a staged name leaves the working file whole.
class TrioReplacement {
public:
    TrioReplacement(const ResponseFilePaths& paths, SaveFileOps& ops, bool handOver)
        : m_ops(ops)
        , m_folder(paths.res.has_parent_path() ? paths.res.parent_path() : std::filesystem::path("."))
        , m_handOver(handOver)
    {
        m_files[0] = {paths.dbt, paths.rst, withSuffix(paths.rst, ".new"), withSuffix(paths.rst, ".old")};
        m_files[1] = {paths.mdx, paths.rsx, withSuffix(paths.rsx, ".new"), withSuffix(paths.rsx, ".old")};
        m_files[2] = {paths.dbf, paths.res, withSuffix(paths.res, ".new"), withSuffix(paths.res, ".old")};
    }
    TrioReplacement(const TrioReplacement&) = delete;
    TrioReplacement& operator=(const TrioReplacement&) = delete;

    ~TrioReplacement()
    {
        if (!m_committed)
            rollBack();
        for (const auto& file : m_files) {
            std::error_code ignored;
            std::filesystem::remove(file.staged, ignored);
            if (m_committed)
                std::filesystem::remove(file.aside, ignored);
        }
    }

    void stage(std::span<const std::uint8_t> appendixBody)
    {
        stageContainer(m_files[2], appendixBody);
        stageCompanion(m_files[1]);
        stageCompanion(m_files[0]);
        // On disk before any of them replaces a saved file.
        for (const auto& file : m_files)
            m_ops.sync(file.staged);
    }

    void commit()
    {
        for (auto& file : m_files) {
            file.hadTarget = m_ops.exists(file.target);
            if (file.hadTarget) {
                m_ops.rename(file.target, file.aside);
                file.asideDone = true;
            }
            m_ops.rename(file.staged, file.target);
            file.replaced = true;
        }
        // The renames themselves on disk, before the old files are dropped.
        m_ops.sync(m_folder);
        m_committed = true;
    }

private:
    // The ".RES": the table with its first 14 bytes under the signature and
    // the table size, and the appendix after it.
    void stageContainer(const TrioFile& file, std::span<const std::uint8_t> body)
    {
        m_ops.copyFile(file.source, file.staged);
        const std::uint64_t tableSize = m_ops.fileSize(file.staged);
        if (tableSize < kResSavedHeaderSize || tableSize > std::numeric_limits<std::uint32_t>::max())
            throw FileFormatError(file.source, "the table is not a dBase table of a size a response file can hold");
        std::vector<std::uint8_t> appendix = m_ops.readAt(file.staged, 0, kResSavedHeaderSize);
        if (appendix.size() != kResSavedHeaderSize)
            throw FileFormatError(file.source, "the table header could not be read whole");
        appendix.insert(appendix.end(), body.begin(), body.end());
        m_ops.writeAt(file.staged, tableSize, appendix);
        m_ops.writeAt(file.staged, 0, containerHeader(static_cast<std::uint32_t>(tableSize)));
    }

    void stageCompanion(const TrioFile& file)
    {
        if (!m_handOver || !m_ops.link(file.source, file.staged))
            m_ops.copyFile(file.source, file.staged);
    }

    void rollBack() noexcept
    {
        for (auto it = m_files.rbegin(); it != m_files.rend(); ++it) {
            std::error_code ignored;
            if (it->replaced && !it->hadTarget)
                std::filesystem::remove(it->target, ignored);
            if (it->asideDone)
                std::filesystem::rename(it->aside, it->target, ignored);
        }
    }

    SaveFileOps& m_ops;
    std::filesystem::path m_folder;
    bool m_handOver;
    std::array<TrioFile, 3> m_files;
    bool m_committed = false;
};

void replaceTrio(const ResponseFilePaths& paths, const ContainerContent& content, SaveFileOps& ops, bool handOver)
{
    // Every range check runs here, before any file is touched.
    const auto body = buildAppendixBody(content);
    TrioReplacement trio(paths, ops, handOver);
    trio.stage(body);
    trio.commit();
}

std::string cannotSaveText(const ResponseFilePaths& paths)
{
    return "The response file \"" + paths.res.string() + "\" could not be saved.";
}

SaveFileOps& systemOps()
{
    static SaveFileOps ops;
    return ops;
}

} // namespace

void SaveFileOps::copyFile(const std::filesystem::path& from, const std::filesystem::path& to)
{
    copyWholeFile(from, to);
}

bool SaveFileOps::link(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::unlink(to.c_str()) != 0 && errno != ENOENT)
        throw FileIoError(to, "replace", errno);
    if (::link(from.c_str(), to.c_str()) == 0)
        return true;
    const int error = errno;
    if (error == EPERM || error == EOPNOTSUPP || error == EXDEV || error == EMLINK || error == ENOSYS)
        return false;
    // The staged name's folder is the saved file's own: a missing file is the working one.
    throw error == ENOENT ? FileIoError(from, "copy", error) : FileIoError(to, "write", error);
}

void SaveFileOps::sync(const std::filesystem::path& file)
{
    syncFile(file);
}

std::uint64_t SaveFileOps::fileSize(const std::filesystem::path& file)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec)
        throw FileIoError(file, "read", ec.value());
    return size;
}

std::vector<std::uint8_t> SaveFileOps::readAt(const std::filesystem::path& file, std::uint64_t at, std::size_t count)
{
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        throw FileIoError(file, "open", errno);
    std::vector<std::uint8_t> bytes(count);
    bytes.resize(km::readAt(fd.get(), at, bytes, file));
    return bytes;
}

void SaveFileOps::writeAt(const std::filesystem::path& file, std::uint64_t at, std::span<const std::uint8_t> bytes)
{
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd)
        throw FileIoError(file, "open", errno);
    km::writeAt(fd.get(), at, bytes, file);
    if (::close(fd.release()) != 0)
        throw FileIoError(file, "write", errno);
}

void SaveFileOps::rename(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw FileIoError(to, "replace", errno);
}

bool SaveFileOps::exists(const std::filesystem::path& file)
{
    std::error_code ec;
    return std::filesystem::exists(file, ec);
}

DbaseWorkingTable::DbaseWorkingTable(std::filesystem::path table, std::function<void(dbase::Table&)> onReopened)
    : m_path(std::move(table))
    , m_onReopened(std::move(onReopened))
    , m_table(std::make_unique<std::optional<dbase::Table>>())
{
}

DbaseWorkingTable::~DbaseWorkingTable() = default;

std::optional<dbase::Table>& DbaseWorkingTable::table() noexcept
{
    return *m_table;
}

bool DbaseWorkingTable::isOpen() const
{
    return m_table->has_value() && (*m_table)->isOpen();
}

void DbaseWorkingTable::deselectAll()
{
    if (isOpen())
        (*m_table)->setAll("Selected", dbase::Value::logical(false));
}

void DbaseWorkingTable::close()
{
    if (m_table->has_value()) {
        (*m_table)->close();
        m_table->reset();
    }
}

void DbaseWorkingTable::reopen()
{
    if (!isOpen())
        m_table->emplace(dbase::Table::open(m_path, dbase::OpenMode::Exclusive));
    (*m_table)->first();
    if (m_onReopened)
        m_onReopened(**m_table);
}

void SaveDataFile(const ResponseFilePaths& paths, const ContainerContent& content, WorkingTable& table,
                  SaveFileOps& ops)
{
    try {
        table.close();
        replaceTrio(paths, content, ops, true);
    } catch (const std::exception& e) {
        throw Error(cannotSaveText(paths) + "\r\n\r\n" + e.what());
    }
    // The saved trio now holds everything; the working files have done their
    // job. One left behind costs a question at the next open, nothing more.
    for (const auto& working : {paths.dbf, paths.mdx, paths.dbt}) {
        std::error_code ignored;
        std::filesystem::remove(working, ignored);
    }
}

void SaveDataFile(const ResponseFilePaths& paths, const ContainerContent& content, WorkingTable& table)
{
    SaveDataFile(paths, content, table, systemOps());
}

bool SaveCopy(const ResponseFilePaths& paths, const ContainerContent& content, WorkingTable& table,
              MessageService& messages, SaveFileOps& ops)
{
    const bool wasOpen = table.isOpen();
    bool saved = true;
    try {
        if (wasOpen) {
            table.deselectAll();
            table.close();
        }
        // The working files stay in use: the saved ones must be copies.
        replaceTrio(paths, content, ops, false);
    } catch (const std::exception& e) {
        ShowErrorDetails(messages, cannotSaveText(paths) + "\r\nThe copy saved before is unchanged.", &e,
                         kNoHelpContext);
        saved = false;
    }
    if (wasOpen)
        table.reopen();
    return saved;
}

bool SaveCopy(const ResponseFilePaths& paths, const ContainerContent& content, WorkingTable& table,
              MessageService& messages)
{
    return SaveCopy(paths, content, table, messages, systemOps());
}

} // namespace km
