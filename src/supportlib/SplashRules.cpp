// The splash window's arithmetic.
#include "supportlib/SplashRules.h"

#include "foundation/text/Numbers.h"

#include <algorithm>

namespace km::qm {

SplashLines layoutSplashLines(const ConfigNumberSource& number, int versionTextWidth)
{
    const int spacing = number("SplashLineSpacing", 18);
    SplashLines lines;
    lines.beta = {number("SplashBetaLeft", 179), number("SplashBetaTop", 307)};
    const int top = lines.beta.y;
    const int left = lines.beta.x;
    lines.copyright = {number("SplashCopyrightLeft", left), number("SplashCopyrightTop", top + 2 * spacing)};
    lines.version = {number("SplashVersionLeft", left), number("SplashVersionTop", top + 3 * spacing)};
    lines.modules = {number("SplashModulesLeft", left + versionTextWidth + spacing),
                     number("SplashModulesTop", top + 3 * spacing)};
    return lines;
}

int fadeAlpha(int from, int to, std::int64_t elapsed, std::int64_t duration)
{
    // Testing the duration first keeps the division below from a zero divisor.
    if (duration <= 0 || elapsed >= duration)
        return std::clamp(to, 0, 255);
    // Halfway from 0 to 255, at 250 of 500 ms, the value is 127.5 and rounds to 128.
    const double alpha = roundHalfEven(static_cast<double>(elapsed) / static_cast<double>(duration) * (to - from) + from);
    return std::clamp(static_cast<int>(alpha), 0, 255);
}

int wrappedScrollPosition(int position, int textHeight, int labelHeight)
{
    // The comparison is strict: with a text 100 high and a label 40 high, -140 stays and -141 goes
    // back to 40.
    return position + textHeight + labelHeight < 0 ? labelHeight : position;
}

int scrolledPosition(int position, int textHeight, int labelHeight)
{
    return wrappedScrollPosition(position - 1, textHeight, labelHeight);
}

Point followMouseStep(Point pointer, Point windowTopLeft, int windowWidth, int windowHeight)
{
    const int dx = pointer.x - (windowTopLeft.x + windowWidth / 2);
    const int dy = pointer.y - (windowTopLeft.y + windowHeight / 2);
    // Up to 15 pixels from the centre the step is 0, as 15 / 30 rounds to the even 0, so the
    // window comes to rest; 16 gives 1.
    return {static_cast<int>(roundHalfEven(dx / 30.0)), static_cast<int>(roundHalfEven(dy / 30.0))};
}

bool advancesHiddenSequence(int count, Point pointer, int windowWidth, int windowHeight)
{
    // In a window of 540 by 382 the corner is 67 by 47. Counts 0 to 3 pick top left, top right,
    // bottom left and bottom right, and 4 starts over, since just the two low bits are used.
    const int cornerWidth = windowWidth / 8;
    const int cornerHeight = windowHeight / 8;
    const bool odd = (count & 1) != 0;
    const int cornerLeft = odd ? windowWidth - cornerWidth : 0;
    const int cornerTop = (count & 2) != 0 ? windowHeight - cornerHeight : 0;
    const bool inCorner = pointer.x >= cornerLeft && pointer.x < cornerLeft + cornerWidth && pointer.y >= cornerTop
                       && pointer.y < cornerTop + cornerHeight;
    const int halfLeft = odd ? windowWidth / 2 : 0;
    const bool inHalf = pointer.x >= halfLeft && pointer.x < halfLeft + windowWidth / 2 && pointer.y >= 0
                     && pointer.y < windowHeight;
    return inCorner || inHalf;
}

} // namespace km::qm
