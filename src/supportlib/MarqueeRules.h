// The marquee bar's arithmetic: the gradient bands, the step and the offset
// at which the wave is drawn.
#pragma once

#include <cstdint>
#include <vector>

namespace km::qm {

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const Rgb&) const = default;
};

// A colour in the classic 0x00BBGGRR encoding.
Rgb rgbOfColour(std::uint32_t colour);

struct GradientBand {
    int left = 0;  // first column
    int right = 0; // one past the last column
    Rgb colour;
};

// n bands across `width` columns: band i (1..n) covers round((i-1)W/n) up to
// round(iW/n) and has start + round(i(end - start)/n) in each channel
// (rounded half to even). Nothing for n below 1.
std::vector<GradientBand> DrawGradient(int width, int bands, Rgb start, Rgb end);

// The position after one tick: plus the step, back to 0 at 100 or more.
int advancedPosition(int position, int step);

// Where the picture's first column is drawn: position * width / 100, rounded
// to the nearest like the classic multiply-divide.
int waveOffset(int position, int width);

} // namespace km::qm
