// Save steps that fail on purpose, for tests of every step of a save.
#pragma once

#include "model/resfile/ResponseFileSave.h"
#include "platform/Error.h"

#include <cerrno>
#include <string>

namespace km::test {

// Real file steps, except that step number `failAt` (counting from 1) fails;
// without `links` the file system keeps no second names.
class FailingOps final : public SaveFileOps {
public:
    explicit FailingOps(int failAt, bool links = true) : m_failAt(failAt), m_links(links) {}
    int steps = 0;
    bool failed = false;

    void copyFile(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        reach(to);
        SaveFileOps::copyFile(from, to);
    }
    bool link(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        reach(to);
        return m_links && SaveFileOps::link(from, to);
    }
    std::uint64_t fileSize(const std::filesystem::path& file) override
    {
        reach(file);
        return SaveFileOps::fileSize(file);
    }
    std::vector<std::uint8_t> readAt(const std::filesystem::path& file, std::uint64_t at, std::size_t count) override
    {
        reach(file);
        return SaveFileOps::readAt(file, at, count);
    }
    void writeAt(const std::filesystem::path& file, std::uint64_t at, std::span<const std::uint8_t> bytes) override
    {
        reach(file);
        SaveFileOps::writeAt(file, at, bytes);
    }
    // The switch's steps fail as its renames would, before the ".RES" is in.
    void step(std::string_view name) override
    {
        if (name != "res in")
            reach(std::filesystem::path(std::string(name)));
    }

private:
    void reach(const std::filesystem::path& file)
    {
        if (++steps == m_failAt) {
            failed = true;
            throw FileIoError(file, "write", ENOSPC);
        }
    }
    int m_failAt;
    bool m_links;
};

} // namespace km::test
