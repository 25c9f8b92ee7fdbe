// Whole reads and writes on file descriptors: every loop that retries an
// interrupted call or a short transfer lives here, once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace km {

// Reads into `into` from `offset` until it is full or the file ends; gives
// the bytes read (fewer only at the end of the file). FileIoError naming
// `file` on failure.
std::size_t readAt(int fd, std::uint64_t offset, std::span<std::uint8_t> into, const std::filesystem::path& file);
// Writes every byte at `offset`. FileIoError naming `file` on failure.
void writeAt(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes, const std::filesystem::path& file);
// Writes every byte at the descriptor's current position.
void writeAll(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& file);
// One read at the current position, up to the size of `into`: 0 only at the
// end of the file.
std::size_t readSome(int fd, std::span<std::uint8_t> into, const std::filesystem::path& file);
// Everything from the current position to the end of the file.
std::vector<std::uint8_t> readToEnd(int fd, const std::filesystem::path& file);

// Reads a whole file; FileIoError naming it on failure.
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path);

} // namespace km
