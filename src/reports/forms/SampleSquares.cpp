// Colour and fill samples.
#include "reports/forms/SampleSquares.h"

#include "foundation/forms/QtServices.h"

#include <QPainter>
#include <QPixmap>

namespace km {

namespace {

constexpr int kSide = 16;
constexpr int kHatch = 4; // pixels between hatch lines

// A new QPixmap has undefined contents, so it is cleared first. The margin around the box, and the
// inside of a clear sample, stay transparent and show the list behind them.
QPixmap square()
{
    QPixmap pixmap(kSide, kSide);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

QIcon colourSample(canvas::Color colour)
{
    QPixmap pixmap = square();
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.setBrush(colourOf(std::int32_t(colour)));
    // A one-pixel pen draws the outline one pixel beyond the given width: 1 + 13 = 14, so the box
    // covers pixels 1 to 14 of 0 to 15 and leaves a margin of one pixel on each side.
    painter.drawRect(1, 1, kSide - 3, kSide - 3);
    return QIcon(pixmap);
}

QIcon styleSample(canvas::BrushStyle style)
{
    using canvas::BrushStyle;
    QPixmap pixmap = square();
    QPainter painter(&pixmap);
    const QRect box(1, 1, kSide - 3, kSide - 3);
    painter.setPen(Qt::black);
    painter.setBrush(style == BrushStyle::Solid ? QBrush(Qt::black)
            : style == BrushStyle::Clear        ? QBrush(Qt::NoBrush)
                                                : QBrush(Qt::white));
    painter.drawRect(box);
    // The hatch lines below run past the box and rely on this clip to cut them at its edge.
    painter.setClipRect(box);
    const bool horizontal = style == BrushStyle::Horizontal || style == BrushStyle::Cross;
    const bool vertical = style == BrushStyle::Vertical || style == BrushStyle::Cross;
    // As the canvas: forward from top left to bottom right, backward from
    // bottom left to top right.
    const bool forward = style == BrushStyle::FDiagonal || style == BrushStyle::DiagCross;
    const bool backward = style == BrushStyle::BDiagonal || style == BrushStyle::DiagCross;
    // Starts left of the square because a diagonal moves 16 pixels sideways on its way down. The
    // forward line at -8 runs from (-8, 0) to (8, 16) and enters the square at height 8; starting
    // at 0 would leave the lower left half empty. Straight lines need only 0, 4, 8 and 12.
    for (int at = -kSide; at < 2 * kSide; at += kHatch) {
        if (horizontal && at >= 0 && at < kSide)
            painter.drawLine(0, at, kSide, at);
        if (vertical && at >= 0 && at < kSide)
            painter.drawLine(at, 0, at, kSide);
        if (forward)
            painter.drawLine(at, 0, at + kSide, kSide);
        if (backward)
            painter.drawLine(at, kSide, at + kSide, 0);
    }
    return QIcon(pixmap);
}

} // namespace km
