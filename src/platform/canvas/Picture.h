// A decoded picture (BMP, PNG or JPEG through gdk-pixbuf), ready for drawing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace km::canvas {

// Pixels are 32-bit premultiplied ARGB in native order, rows `stride` bytes
// apart: the layout cairo draws from directly.
struct Picture {
    // Tells pictures apart for the whole run, unlike an address, which a
    // later picture may reuse: a document embeds each picture once by it.
    std::uint64_t id = nextId();
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> pixels;

    // Decodes the file; FileFormatError or FileIoError naming it when it is
    // missing, unreadable or not a picture.
    static std::shared_ptr<const Picture> load(const std::filesystem::path& path);
    // The picture as PNG file bytes (for the HTML and RTF documents).
    std::vector<std::uint8_t> toPng() const;

private:
    static std::uint64_t nextId();
};

} // namespace km::canvas
