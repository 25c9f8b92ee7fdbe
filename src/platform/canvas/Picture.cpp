// Picture decoding through gdk-pixbuf into cairo's pixel layout, and PNG encoding.
#include "platform/canvas/Picture.h"

#include "platform/Error.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

namespace km::canvas {

namespace {

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using GErrorHandle = std::unique_ptr<GError, GErrorFree>;

// A pixbuf is a reference-counted GObject, so it is released by dropping the reference.
struct PixbufUnref {
    void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using PixbufHandle = std::unique_ptr<GdkPixbuf, PixbufUnref>;

struct SurfaceDestroy {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfaceHandle = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

// Scales a colour by its alpha with rounding: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
// Alpha 255 leaves the channel unchanged and alpha 0 gives 0.
std::uint8_t premultiply(std::uint8_t channel, std::uint8_t alpha)
{
    return std::uint8_t((unsigned(channel) * alpha + 127) / 255);
}

// Copies the pixbuf's RGB(A) rows into premultiplied native-endian ARGB words.
void convertPixels(const GdkPixbuf* pixbuf, Picture& picture)
{
    // Relies on load() having checked for 8-bit samples, 3 or 4 channels and a positive size.
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool hasAlpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int sourceStride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* source = gdk_pixbuf_read_pixels(pixbuf);
    picture.stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, picture.width);
    picture.pixels.assign(std::size_t(picture.stride) * std::size_t(picture.height), 0);
    for (int row = 0; row < picture.height; ++row) {
        // Rows are found through each side's own stride, as either may pad its rows; the wide type
        // keeps the offset of a large picture from overflowing int.
        const guint8* in = source + std::ptrdiff_t(row) * sourceStride;
        auto* out = picture.pixels.data() + std::ptrdiff_t(row) * picture.stride;
        for (int column = 0; column < picture.width; ++column, in += channels, out += 4) {
            const std::uint8_t alpha = hasAlpha ? in[3] : 255;
            // Alpha takes the top byte, then red, green and blue: an opaque 255, 128, 0 becomes
            // 0xFFFF8000.
            const std::uint32_t word = std::uint32_t(alpha) << 24 | std::uint32_t(premultiply(in[0], alpha)) << 16
                | std::uint32_t(premultiply(in[1], alpha)) << 8 | premultiply(in[2], alpha);
            std::memcpy(out, &word, 4); // native order is what cairo expects
        }
    }
}

// Called by cairo for each chunk of the PNG as it is encoded; the closure is the vector that
// collects them in order.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

std::shared_ptr<const Picture> Picture::load(const std::filesystem::path& path)
{
    std::error_code ec;
    // The error_code overload does not throw on a failed lookup, so a missing path, a directory
    // and a failed check all end in the same FileIoError.
    if (!std::filesystem::is_regular_file(path, ec))
        throw FileIoError(path, "open the picture", ENOENT);
    GError* rawError = nullptr;
    PixbufHandle pixbuf(gdk_pixbuf_new_from_file(path.c_str(), &rawError));
    // Takes ownership after the call has filled in the pointer; on success it stays null and
    // nothing is freed.
    GErrorHandle error(rawError);
    if (!pixbuf)
        throw FileFormatError(path, std::string("the picture cannot be read: ") + (error ? error->message : "unknown format"));
    auto picture = std::make_shared<Picture>();
    picture->width = gdk_pixbuf_get_width(pixbuf.get());
    picture->height = gdk_pixbuf_get_height(pixbuf.get());
    const int channels = gdk_pixbuf_get_n_channels(pixbuf.get());
    // Must come before convertPixels(), which steps through the samples as single bytes and sizes
    // its buffer from these dimensions.
    if (picture->width <= 0 || picture->height <= 0 || gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8
        || (channels != 3 && channels != 4))
        throw FileFormatError(path, "the picture has a pixel layout that cannot be drawn");
    convertPixels(pixbuf.get(), *picture);
    return picture;
}

std::uint64_t Picture::nextId()
{
    static std::atomic<std::uint64_t> next{1};
    // Atomic, so pictures created on several threads still get different numbers, starting at 1.
    // Copying a Picture copies its id along with the pixels.
    return next++;
}

std::vector<std::uint8_t> Picture::toPng() const
{
    auto* data = const_cast<unsigned char*>(pixels.data()); // cairo only reads it here
    // The surface borrows the pixel buffer instead of copying it, so it must not outlive this
    // picture; the stride must be the one the rows were stored with.
    SurfaceHandle surface(cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width, height, stride));
    std::vector<std::uint8_t> bytes;
    cairo_surface_write_to_png_stream(surface.get(), appendBytes, &bytes);
    return bytes;
}

} // namespace km::canvas
