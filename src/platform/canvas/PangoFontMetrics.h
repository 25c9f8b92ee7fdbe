// Text measurement through pango with the fonts the PDF and PNG outputs draw.
#pragma once

#include "platform/canvas/FontMetrics.h"

#include <memory>

namespace km::canvas {

class FontCatalog;

class PangoFontMetrics final : public FontMetrics {
public:
    PangoFontMetrics();
    double textWidth(const Font& font, std::string_view text) const override;
    FontExtents extents(const Font& font) const override;
    // The loaded fonts, shared with the cairo outputs so both use one set.
    const std::shared_ptr<FontCatalog>& catalog() const noexcept { return m_catalog; }

private:
    std::shared_ptr<FontCatalog> m_catalog;
};

} // namespace km::canvas
