// The small squares the option lists show before a colour or a bar fill.
#pragma once

#include "platform/canvas/CanvasTypes.h"

#include <QIcon>

namespace km {

// A square filled with the colour (0x00BBGGRR).
QIcon colourSample(canvas::Color colour);
// A square with the fill drawn as the report canvas draws it: black for
// solid, empty for clear, black hatch lines on white for the others.
QIcon styleSample(canvas::BrushStyle style);

} // namespace km
