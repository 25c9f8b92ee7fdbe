// A private temporary folder that KESTRAMARK_ROOT points at for one test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace km::test {

// Creates a fresh folder, points KESTRAMARK_ROOT at it, and on destruction
// restores the variable and removes the folder. Nothing touches the real home.
class TempRoot {
public:
    TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;
    ~TempRoot();

    const std::filesystem::path& path() const noexcept { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return m_path / relative; }

    // Writes a file below the root (folders created) and returns its path.
    std::filesystem::path write(const std::filesystem::path& relative, std::span<const std::uint8_t> bytes) const;
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view text) const;

private:
    std::filesystem::path m_path;
    std::optional<std::string> m_previous;
};

std::vector<std::uint8_t> readAll(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);

} // namespace km::test
