// The file output chosen by document format.
#include "platform/canvas/DocumentSinks.h"

#include "platform/canvas/PdfSink.h"

namespace km::canvas {

std::unique_ptr<PageSink> makeDocumentSink(DocumentFormat format, const std::filesystem::path& target,
    std::shared_ptr<FontCatalog> fonts)
{
    switch (format) {
    case DocumentFormat::Pdf:
        // Only the PDF output takes the font catalogue, which may be null here; the other outputs
        // are built from the target alone.
        return std::make_unique<PdfSink>(target, std::move(fonts));
    case DocumentFormat::Html:
        return std::make_unique<HtmlSink>(target);
    case DocumentFormat::Rtf:
        return std::make_unique<RtfSink>(target);
    case DocumentFormat::Text:
        return std::make_unique<TextSink>(target);
    case DocumentFormat::Xlsx:
        return std::make_unique<XlsxSink>(target);
    }
    // Reached only when the value matches no enumerator; the caller then receives a null pointer.
    return nullptr;
}

} // namespace km::canvas
