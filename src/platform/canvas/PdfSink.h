// PDF output through cairo, written page by page into a file that replaces
// its target only once the document is complete.
#pragma once

#include "platform/canvas/Page.h"

#include <filesystem>
#include <memory>

namespace km::canvas {

class FontCatalog;

class PdfSink final : public PageSink {
public:
    // Fonts come from the measuring side's catalog when given, so text is
    // drawn with the very fonts it was measured with.
    explicit PdfSink(std::filesystem::path target, std::shared_ptr<FontCatalog> fonts = nullptr);
    ~PdfSink() override;

    void beginDocument(const DocumentInfo& info) override;
    void addPage(const Page& page) override;
    void endDocument() override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace km::canvas
