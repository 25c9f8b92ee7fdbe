// Formatting the capture buffer preview.
#include "capture/BufferPreview.h"

#include "capture/Scan.h"

#include <algorithm>
#include <cstdio>

namespace km {

namespace {

// The NCS grid as the drivers of that family keep it in the sheet buffer:
// rows of 48 tracks, the rear side from row 126.
constexpr int kTracks = 48;
// Grid rows count from 1. A side is cut to 125 rows, so front rows end at row 125 and cannot run
// into the rear side, whose first byte is at offset 125 * 48 = 6000.
constexpr int kRearFirstRow = 126;
constexpr int kMaxSideRows = 125;

std::string lineNumber(int n)
{
    char text[24];
    std::snprintf(text, sizeof text, "%-8d ", n);
    return text;
}

char gridAt(const TScanner& driver, int row, int track)
{
    // Row and track both count from 1: row 2, track 1 is byte 48.
    return driver.SheetByte(static_cast<std::size_t>((row - 1) * kTracks + (track - 1)));
}

} // namespace

// The raw part follows only for a driver of the NCS family. Both sides are listed from their
// highest row down while the printed number counts up from 1; the front runs from track 48 to 1,
// the rear from 1 to 48.
std::string BufferPreviewText(const std::string& record, int first, int last, const TScanner* driver)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string out = "Decoded buffer: \r\n";
    // The range is cut to the record; an empty record gives last = 0, so only the heading is
    // written.
    first = std::max(first, 1);
    last = std::min<int>(last, static_cast<int>(record.size()));
    for (int start = first; start <= last; start += 10) {
        std::string hex;
        std::string chars;
        for (int p = start; p < start + 10; ++p) {
            // Filler keeps the hex column 20 characters wide: for positions 1 to 12 the second
            // line has two bytes and eight fillers.
            if (p > last) {
                hex += "xx";
                continue;
            }
            // Unsigned, since a negative char would give a negative index into kHex.
            const auto byte = static_cast<unsigned char>(record[static_cast<std::size_t>(p - 1)]);
            hex += kHex[byte >> 4];
            hex += kHex[byte & 0x0F];
            chars += byte < 0x20 ? '.' : static_cast<char>(byte);
        }
        out += lineNumber(start) + hex + " " + chars + "\r\n";
    }
    if (!driver || !driver->IsNcsFamily())
        return out;
    out += "\r\nRaw buffer: \r\n";
    const int frontRows = std::clamp(driver->FirstSideCode(), 0, kMaxSideRows);
    for (int row = frontRows, n = 1; row >= 1; --row, ++n) {
        std::string line = lineNumber(n);
        for (int track = kTracks; track >= 1; --track) {
            // The groups hold tracks 48-41, 40-31, 30-21, 20-11 and 10-1.
            if (track == 40 || track == 30 || track == 20 || track == 10)
                line += ' ';
            line += gridAt(*driver, row, track);
        }
        out += line + "\r\n";
    }
    if (!driver->IsDoubleSided())
        return out;
    const int rearRows = std::clamp(driver->SecondSideCode(), 0, kMaxSideRows);
    for (int row = rearRows, n = 1; row >= 1; --row, ++n) {
        std::string line = lineNumber(n);
        for (int track = 1; track <= kTracks; ++track) {
            line += gridAt(*driver, kRearFirstRow + row - 1, track);
            if (track == 10 || track == 20 || track == 30 || track == 40)
                line += ' ';
        }
        out += line + "\r\n";
    }
    return out;
}

} // namespace km
