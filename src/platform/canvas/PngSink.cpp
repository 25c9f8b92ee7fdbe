// Page images through a cairo image surface.
#include "platform/canvas/PngSink.h"

#include "platform/Error.h"
#include "platform/ReplacementFile.h"
#include "platform/canvas/CairoPainter.h"

#include <cmath>

namespace km::canvas {

namespace {

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

// Draws the page at the given resolution: 8.5 inches at 150 dots per inch become 1275 pixels.
std::vector<std::uint8_t> renderPagePng(const Page& page, double dotsPerInch, FontCatalog& fonts)
{
    const int width = int(std::lround(page.width * dotsPerInch));
    const int height = int(std::lround(page.height * dotsPerInch));
    SurfaceHandle surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    CairoHandle cr(cairo_create(surface.get()));
    // A new image surface starts out black, so the paper is painted white before the page's items
    // go on top.
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    // Makes one drawing unit a point, the unit the PDF output also gives paintPage(); at 144 dots
    // per inch the scale is 2.
    cairo_scale(cr.get(), dotsPerInch / 72.0, dotsPerInch / 72.0);
    paintPage(cr.get(), page, fonts);
    cairo_surface_flush(surface.get());
    std::vector<std::uint8_t> bytes;
    // A surface already in an error state reports it here too, so a failed creation also ends in
    // this exception.
    if (cairo_surface_write_to_png_stream(surface.get(), appendBytes, &bytes) != CAIRO_STATUS_SUCCESS)
        throw Error("Page " + std::to_string(page.number) + " cannot be drawn as an image.");
    return bytes;
}

PngSink::PngSink(std::filesystem::path target, double dotsPerInch, std::shared_ptr<FontCatalog> fonts)
    : m_target(std::move(target)), m_dpi(dotsPerInch), m_fonts(fonts ? std::move(fonts) : std::make_shared<FontCatalog>())
{
}

std::filesystem::path PngSink::pagePath(const std::filesystem::path& target, int page)
{
    std::filesystem::path path = target;
    // Replaces the target's extension as well: page 3 of "out/report.png" goes to
    // "out/report-3.png".
    path.replace_filename(target.stem().string() + "-" + std::to_string(page) + ".png");
    return path;
}

void PngSink::addPage(const Page& page)
{
    const auto path = pagePath(m_target, page.number);
    writeFileBytes(path, renderPagePng(page, m_dpi, *m_fonts));
    // Recorded after the write, so a page whose drawing or writing throws is not listed.
    m_written.push_back(path);
}

} // namespace km::canvas
