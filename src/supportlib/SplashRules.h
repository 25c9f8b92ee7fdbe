// The splash window's arithmetic: where its lines stand, the fade schedule,
// the scrolling of the credits, the drift toward the pointer and the hidden
// mouse sequence.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace km::qm {

// Flags of ShowSplashAbout.
inline constexpr std::int32_t kSplashFadeIn = 1;
inline constexpr std::int32_t kSplashCredits = 2;
inline constexpr std::int32_t kSplashClickCloses = 4;
inline constexpr std::int32_t kSplashButton = 8;
inline constexpr std::int32_t kSplashNoCloseMark = 16;

inline constexpr int kSplashWidth = 540;
inline constexpr int kSplashHeight = 382;
inline constexpr int kFadeMilliseconds = 500;

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct SplashLines {
    Point beta, copyright, version, modules;
};

// A configured number or its default.
using ConfigNumberSource = std::function<std::int32_t(std::string_view name, std::int32_t defaultValue)>;

// Beta at ("SplashBetaLeft", "SplashBetaTop") = L,T (179, 307); copyright at
// T + 2s, version at T + 3s, modules right of the version text by s, where s
// is "SplashLineSpacing" (18); each position configurable by its own keys.
SplashLines layoutSplashLines(const ConfigNumberSource& number, int versionTextWidth);

// The alpha after `elapsed` of a fade of `duration` milliseconds, rounded
// half to even and kept within 0..255; the target once elapsed >= duration.
int fadeAlpha(int from, int to, std::int64_t elapsed, std::int64_t duration);

// The credits' next scroll position: one up, and back to the label's height
// once the text has gone a label height above the top.
int scrolledPosition(int position, int textHeight, int labelHeight);
// SetScrollPos's wrap applied to a position.
int wrappedScrollPosition(int position, int textHeight, int labelHeight);

// How far the window moves toward the pointer in one step: a thirtieth of
// the distance from its centre, rounded half to even.
Point followMouseStep(Point pointer, Point windowTopLeft, int windowWidth, int windowHeight);

// Whether a pointer position (window coordinates) advances the hidden
// sequence at count c: inside the corner region of one eighth of the window
// (right when c is odd, bottom when bit 1 of c is set) or the half of the
// window (left when c is even, right when odd).
bool advancesHiddenSequence(int count, Point pointer, int windowWidth, int windowHeight);

} // namespace km::qm
