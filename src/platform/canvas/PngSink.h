// PNG pages through cairo: the preview, and page images for checks. Page n
// of "report.png" is written as "report-n.png" beside it.
#pragma once

#include "platform/canvas/Page.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace km::canvas {

class FontCatalog;

class PngSink final : public PageSink {
public:
    PngSink(std::filesystem::path target, double dotsPerInch = 96, std::shared_ptr<FontCatalog> fonts = nullptr);

    void beginDocument(const DocumentInfo&) override {}
    void addPage(const Page& page) override;
    void endDocument() override {}

    static std::filesystem::path pagePath(const std::filesystem::path& target, int page);
    const std::vector<std::filesystem::path>& written() const noexcept { return m_written; }

private:
    std::filesystem::path m_target;
    double m_dpi;
    std::shared_ptr<FontCatalog> m_fonts;
    std::vector<std::filesystem::path> m_written;
};

// One page drawn on a white image at the given resolution, as PNG bytes.
std::vector<std::uint8_t> renderPagePng(const Page& page, double dotsPerInch, FontCatalog& fonts);

} // namespace km::canvas
