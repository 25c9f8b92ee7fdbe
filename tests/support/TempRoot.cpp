// Temporary root folder guard and small file helpers for tests.
#include "support/TempRoot.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace km::test {

// Gives a test its own root folder through KESTRAMARK_ROOT and offers helpers that write files
// below it and read files back. The constructor makes the folder before it touches the variable,
// so a failure there leaves the environment as it was. The destructor restores the variable first
// and then deletes the folder with its contents.
TempRoot::TempRoot()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "km-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
    if (const char* old = std::getenv("KESTRAMARK_ROOT"))
        m_previous = old;
    ::setenv("KESTRAMARK_ROOT", m_path.c_str(), 1);
}

TempRoot::~TempRoot()
{
    // An unset variable and one set to an empty text are told apart, so each comes back as it was.
    if (m_previous)
        ::setenv("KESTRAMARK_ROOT", m_previous->c_str(), 1);
    else
        ::unsetenv("KESTRAMARK_ROOT");
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path TempRoot::write(const std::filesystem::path& relative, std::span<const std::uint8_t> bytes) const
{
    // The path must be relative: joining an absolute path would replace the root.
    const auto target = m_path / relative;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + target.string());
    return target;
}

std::filesystem::path TempRoot::write(const std::filesystem::path& relative, std::string_view text) const
{
    return write(relative, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::vector<std::uint8_t> readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    // Stream buffer iterators copy the raw bytes, whitespace included; an empty file gives an
    // empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readText(const std::filesystem::path& path)
{
    const auto bytes = readAll(path);
    return {bytes.begin(), bytes.end()};
}

} // namespace km::test
