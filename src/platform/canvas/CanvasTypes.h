// The value types of the report canvas: colours, fonts, pens, brushes, tab stops.
#pragma once

#include <cstdint>
#include <string>

namespace km::canvas {

// Colours are the classic 0x00BBGGRR integers, as stored in settings.
using Color = std::uint32_t;
constexpr Color kBlack = 0x000000;
constexpr Color kWhite = 0xFFFFFF;

constexpr double colorRed(Color c) { return double(c & 0xFF) / 255.0; }
constexpr double colorGreen(Color c) { return double((c >> 8) & 0xFF) / 255.0; }
constexpr double colorBlue(Color c) { return double((c >> 16) & 0xFF) / 255.0; }

// A4 in inches; landscape swaps the two.
constexpr double kA4Width = 8.2677;
constexpr double kA4Height = 11.6929;

enum class Orientation { Portrait, Landscape };

// Alignment of text in a tab cell, a memo or a header or footer line.
enum class Justify { Left, Center, Right, Block };

struct Font {
    std::string name = "Arial";
    double size = 10.0; // points
    Color color = kBlack;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    double rotation = 0.0; // degrees, counter-clockwise

    bool operator==(const Font&) const = default;
};

enum class PenStyle { Solid, Dash, Dot, DashDot, DashDotDot, Clear };

struct Pen {
    Color color = kBlack;
    double width = 0.01; // inches
    PenStyle style = PenStyle::Solid;

    bool operator==(const Pen&) const = default;
};

// The eight brush styles in the classic canvas numbering.
enum class BrushStyle { Solid = 0, Clear = 1, Horizontal = 2, Vertical = 3, FDiagonal = 4, BDiagonal = 5, Cross = 6,
    DiagCross = 7 };

struct Brush {
    Color color = kWhite;
    BrushStyle style = BrushStyle::Solid;

    bool operator==(const Brush&) const = default;
};

// Box lines of a tab cell, combined as a bit mask.
enum BoxLine : unsigned {
    kBoxNone = 0,
    kBoxLeft = 1,
    kBoxRight = 2,
    kBoxTop = 4,
    kBoxBottom = 8,
    kBoxAll = 15,
};

// A tab stop starts at `position` (inches from the page's left edge) or, with
// kAfterPrevious, where the previous stop ends (the left margin for the first).
constexpr double kAfterPrevious = -1.0;

struct TabStop {
    double position = kAfterPrevious;
    Justify justify = Justify::Left;
    double width = 1.0;    // inches
    double margin = 0.0;   // inner margin, inches, on both sides of the text
    unsigned lines = kBoxNone;
    int shade = 0;         // percent of black; 0 lets the row shade through
};

// A rectangle in inches from the page's top-left corner.
struct Rect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
};

} // namespace km::canvas
