// Saving a response file without ever leaving a half-written saved trio.
#include "model/resfile/ResponseFileSave.h"

#include "foundation/text/StringUtils.h"
#include "platform/FileCopy.h"
#include "platform/FileIo.h"
#include "platform/ByteReader.h"
#include "platform/Error.h"
#include "platform/UniqueFd.h"
#include "platform/dbase/Table.h"
#include "platform/dbase/TablePairSwitch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace km {
namespace {

// The three new saved files, built beside the old ones and switched together.
// With `handOver` the working index and memo files are about to be removed,
// so the new ones are second names of them instead of copies: the memo file
// runs to tens of megabytes, and a save at close then writes it only once
// (at the sync). Removing a staged name leaves the working file whole.
class TrioReplacement {
public:
    TrioReplacement(const ResponseFilePaths& paths, SaveFileOps& ops, bool handOver)
        : m_paths(paths), m_ops(ops), m_handOver(handOver), m_switch(paths.res, "res", trioCompanions(paths))
    {
    }

    void stage(std::span<const std::uint8_t> appendixBody)
    {
        stageCompanion(m_paths.dbt, m_switch.stagedCompanion(0));
        stageCompanion(m_paths.mdx, m_switch.stagedCompanion(1));
        // The staged ".RES" last: while it is there a crash undoes the save.
        stageContainer(m_switch.stagedKey(), appendixBody);
    }

    void commit()
    {
        m_switch.commit([&](std::string_view step) { m_ops.step(step); });
    }

private:
    // The ".RES": the table with its first 14 bytes under the signature and
    // the table size, and the appendix after it.
    void stageContainer(const std::filesystem::path& staged, std::span<const std::uint8_t> body)
    {
        m_ops.copyFile(m_paths.dbf, staged);
        const std::uint64_t tableSize = m_ops.fileSize(staged);
        if (tableSize < kResSavedHeaderSize || tableSize > std::numeric_limits<std::uint32_t>::max())
            throw FileFormatError(m_paths.dbf, "the table is not a dBase table of a size a response file can hold");
        std::vector<std::uint8_t> appendix = m_ops.readAt(staged, 0, kResSavedHeaderSize);
        if (appendix.size() != kResSavedHeaderSize)
            throw FileFormatError(m_paths.dbf, "the table header could not be read whole");
        appendix.insert(appendix.end(), body.begin(), body.end());
        m_ops.writeAt(staged, tableSize, appendix);
        m_ops.writeAt(staged, 0, containerHeader(static_cast<std::uint32_t>(tableSize)));
    }

    void stageCompanion(const std::filesystem::path& working, const std::filesystem::path& staged)
    {
        if (!m_handOver || !m_ops.link(working, staged))
            m_ops.copyFile(working, staged);
    }

    const ResponseFilePaths& m_paths;
    SaveFileOps& m_ops;
    bool m_handOver;
    dbase::FileSetSwitch m_switch;
};

void replaceTrio(const ResponseFilePaths& paths, const ContainerContent& content, SaveFileOps& ops, bool handOver)
{
    // Every range check runs here, before any file is touched.
    const auto body = buildAppendixBody(content);
    // A switch a crash stopped is settled first: its set-aside files must not
    // be taken for the ones this save sets aside.
    RecoverResponseFileSave(paths);
    TrioReplacement trio(paths, ops, handOver);
    trio.stage(body);
    trio.commit();
}

std::string cannotSaveText(const ResponseFilePaths& paths)
{
    return "The response file \"" + paths.res.string() + "\" could not be saved.";
}

} // namespace

SaveFileOps& SystemFileOps()
{
    static SaveFileOps ops;
    return ops;
}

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

void SaveFileOps::step(std::string_view)
{
}

std::vector<dbase::SwitchCompanion> trioCompanions(const ResponseFilePaths& paths)
{
    return {{paths.rst, "rst"}, {paths.rsx, "rsx"}};
}

void RecoverResponseFileSave(const ResponseFilePaths& paths)
{
    dbase::FileSetSwitch::recover(paths.res, trioCompanions(paths));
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
    SaveDataFile(paths, content, table, SystemFileOps());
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
    return SaveCopy(paths, content, table, messages, SystemFileOps());
}

} // namespace km
