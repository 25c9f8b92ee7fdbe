// Draws a recorded page on a cairo context whose user units are points
// (internal to the PDF, PNG and printer outputs).
#pragma once

#include "platform/canvas/FontCatalog.h"
#include "platform/canvas/Page.h"

#include <cairo.h>

#include <memory>

namespace km::canvas {

struct CairoDestroy {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using CairoHandle = std::unique_ptr<cairo_t, CairoDestroy>;
using SurfaceHandle = std::unique_ptr<cairo_surface_t, CairoDestroy>;
using PatternHandle = std::unique_ptr<cairo_pattern_t, CairoDestroy>;

void paintPage(cairo_t* cr, const Page& page, FontCatalog& fonts);

} // namespace km::canvas
