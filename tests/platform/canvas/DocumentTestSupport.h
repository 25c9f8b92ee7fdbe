// Helpers of the document output tests: a small picture file, running a
// reading program, zip entries, and texts expected in order.
#pragma once

#include "platform/ByteWriter.h"

#include <zip.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace km::canvas::test {

// A 2 x 2 pixel red BMP.
inline std::vector<std::uint8_t> redBmp()
{
    ByteWriter bmp;
    bmp.text(0, "BM", 2);
    bmp.u32le(2, 70);
    bmp.u32le(10, 54);
    bmp.u32le(14, 40);
    bmp.i32le(18, 2);
    bmp.i32le(22, 2);
    bmp.u16le(26, 1);
    bmp.u16le(28, 24);
    bmp.u32le(34, 16);
    for (std::size_t at : {54u, 57u, 62u, 65u})
        bmp.u8(at + 2, 0xFF); // blue, green 0; red full
    bmp.u8(69, 0);
    return bmp.take();
}

// What a command prints on its standard output.
inline std::string runCommand(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 4096> buffer;
    while (pipe && std::fgets(buffer.data(), int(buffer.size()), pipe.get()))
        out += buffer.data();
    return out;
}

// One entry of a zip file, or empty when it is missing.
inline std::string zipEntry(const std::filesystem::path& path, const char* name)
{
    int error = 0;
    std::unique_ptr<zip_t, void (*)(zip_t*)> archive(zip_open(path.c_str(), ZIP_RDONLY, &error), zip_discard);
    zip_stat_t stat;
    if (!archive || zip_stat(archive.get(), name, 0, &stat) != 0)
        return {};
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen(archive.get(), name, 0), zip_fclose);
    std::string data(stat.size, '\0');
    if (!file || zip_fread(file.get(), data.data(), stat.size) != zip_int64_t(stat.size))
        return {};
    return data;
}

// Each expected text must be found after the one before it.
inline void expectInOrder(const std::string& haystack, const std::vector<std::string>& needles)
{
    std::size_t from = 0;
    for (const auto& needle : needles) {
        const auto at = haystack.find(needle, from);
        EXPECT_NE(at, std::string::npos) << '"' << needle << "\" missing after offset " << from << " in:\n" << haystack;
        if (at != std::string::npos)
            from = at + needle.size();
    }
}

} // namespace km::canvas::test
