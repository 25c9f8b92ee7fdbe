// The marquee bar's arithmetic.
#include "supportlib/MarqueeRules.h"

#include "foundation/text/Numbers.h"

#include <cstdlib>

namespace km::qm {

namespace {

// The product is formed in double, so value * numerator cannot overflow int, and the share is
// rounded once, after the division.
int roundedShare(int value, int numerator, int denominator)
{
    return static_cast<int>(roundHalfEven(static_cast<double>(value) * numerator / denominator));
}

} // namespace

Rgb rgbOfColour(std::uint32_t colour)
{
    return {static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF), static_cast<int>((colour >> 16) & 0xFF)};
}

std::vector<GradientBand> DrawGradient(int width, int bands, Rgb start, Rgb end)
{
    std::vector<GradientBand> result;
    if (bands < 1)
        return result;
    result.reserve(static_cast<std::size_t>(bands));
    for (int i = 1; i <= bands; ++i) {
        GradientBand band;
        // A band's left edge comes from the same expression as its neighbour's right edge, so
        // bands meet without gap or overlap: width 10 in 4 bands gives the edges 0, 2, 5, 8, 10.
        band.left = roundedShare(i - 1, width, bands);
        band.right = roundedShare(i, width, bands);
        band.colour = {start.red + roundedShare(i, end.red - start.red, bands),
                       start.green + roundedShare(i, end.green - start.green, bands),
                       start.blue + roundedShare(i, end.blue - start.blue, bands)};
        result.push_back(band);
    }
    return result;
}

int advancedPosition(int position, int step)
{
    position += step;
    // The overshoot is dropped: 98 plus a step of 5 gives 0, not 3.
    return position >= 100 ? 0 : position;
}

int waveOffset(int position, int width)
{
    // MulDiv rounds halves away from zero.
    const long long product = static_cast<long long>(position) * width;
    // Adding half the divisor rounds the magnitude: 50 * 25 = 1250 gives 2600 / 200 = 13 for 12.5,
    // and -50 gives -13.
    const long long quotient = (std::llabs(product) * 2 + 100) / 200;
    return static_cast<int>(product < 0 ? -quotient : quotient);
}

} // namespace km::qm
