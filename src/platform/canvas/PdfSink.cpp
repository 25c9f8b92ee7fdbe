// A cairo PDF surface streaming into a replacement file.
#include "platform/canvas/PdfSink.h"

#include "platform/Codec.h"
#include "platform/Error.h"
#include "platform/ReplacementFile.h"
#include "platform/canvas/CairoPainter.h"

#include <cairo-pdf.h>

#include <exception>
#include <optional>
#include <span>
#include <vector>

namespace km::canvas {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

} // namespace

struct PdfSink::Impl {
    std::filesystem::path target;
    std::shared_ptr<FontCatalog> fonts;
    std::optional<ReplacementFile> file;
    std::exception_ptr writeError;
    // cairo hands over the document a few bytes at a time: they are gathered
    // here and written in large blocks, not one system call each.
    std::vector<std::uint8_t> pending;
    // Last, so it goes first: an unfinished surface still writes its end
    // into the members above as it is destroyed.
    SurfaceHandle surface;

    void flushPending()
    {
        if (pending.empty())
            return;
        file->sink().write(pending);
        pending.clear();
    }

    static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length)
    {
        auto* self = static_cast<Impl*>(closure);
        try {
            if (self->pending.size() + length > kBlockSize)
                self->flushPending();
            if (length >= kBlockSize)
                self->file->sink().write(std::span<const std::uint8_t>(data, length));
            else
                self->pending.insert(self->pending.end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        } catch (...) {
            // Exceptions must not cross cairo; kept and raised after the call.
            if (!self->writeError)
                self->writeError = std::current_exception();
            return CAIRO_STATUS_WRITE_ERROR;
        }
    }

    void check()
    {
        if (writeError)
            std::rethrow_exception(writeError);
        const cairo_status_t status = cairo_surface_status(surface.get());
        if (status != CAIRO_STATUS_SUCCESS)
            throw FileFormatError(target, std::string("the PDF document cannot be written: ")
                    + cairo_status_to_string(status));
    }
};

PdfSink::PdfSink(std::filesystem::path target, std::shared_ptr<FontCatalog> fonts) : m_impl(std::make_unique<Impl>())
{
    m_impl->target = std::move(target);
    m_impl->fonts = fonts ? std::move(fonts) : std::make_shared<FontCatalog>();
}

// An unfinished document leaves no file: the surface (declared last) goes
// first, then the replacement file removes its temporary.
PdfSink::~PdfSink() = default;

void PdfSink::beginDocument(const DocumentInfo& info)
{
    m_impl->file.emplace(m_impl->target);
    m_impl->pending.reserve(kBlockSize);
    m_impl->surface.reset(cairo_pdf_surface_create_for_stream(&Impl::write, m_impl.get(), kA4Width * 72, kA4Height * 72));
    cairo_pdf_surface_set_metadata(m_impl->surface.get(), CAIRO_PDF_METADATA_TITLE, cp1252ToUtf8(info.title).c_str());
    cairo_pdf_surface_set_metadata(m_impl->surface.get(), CAIRO_PDF_METADATA_CREATOR, "Kestramark");
    m_impl->check();
}

void PdfSink::addPage(const Page& page)
{
    cairo_pdf_surface_set_size(m_impl->surface.get(), page.width * 72, page.height * 72);
    CairoHandle cr(cairo_create(m_impl->surface.get()));
    paintPage(cr.get(), page, *m_impl->fonts);
    cairo_show_page(cr.get());
    m_impl->check();
}

void PdfSink::endDocument()
{
    cairo_surface_finish(m_impl->surface.get());
    m_impl->check();
    m_impl->surface.reset();
    m_impl->flushPending();
    m_impl->file->commit();
}

} // namespace km::canvas
