// Decode-file lines with their columns in place, for the capture tests.
#pragma once

#include <cstdio>
#include <string>

namespace km::test {

// Builds single lines of a decode file by printing each value into its columns, so tests state
// values and not spacing. Numbers are padded on the left to a least width; one with more digits
// than that pushes the later columns to the right. No line end is added, the caller joins the
// lines.
inline std::string headerLine(int recordLength, bool doubleSided = false, int checksum = 0)
{
    char line[40];
    std::snprintf(line, sizeof line, "R%2d%3d%3d%3d%3d%4d%6d%c", 0, 0, 0, 0, 0, recordLength, checksum,
                  doubleSided ? 'D' : ' ');
    return line;
}

// While the numbers fit their widths, start is in columns 22 to 25, length in 26 to 29 and the
// code begins at 42.
inline std::string sheetLine(int sheet, int front, int rear, int start, int length, int docField = 0,
                             int docDigits = 0, int sheetField = 0, int sheetDigits = 0, const char* code = "")
{
    char line[80];
    std::snprintf(line, sizeof line, "P %2d %3d %2d %2d %2d %2d %4d%4d%2d %2d %2d %2d %s", sheet, front, rear, 0, 0, 0,
                  start, length, docField, docDigits, sheetField, sheetDigits, code);
    return line;
}

// "H"/"V" with a position text of columns 3-6 ("  10", "   +", "  +2").
inline std::string markLine(char letter, const char* position, int row, int track, const char* characters)
{
    char line[260];
    std::snprintf(line, sizeof line, "%c %4s%3d%3d %s", letter, position, row, track, characters);
    return line;
}

inline std::string textLine(const char* position, int row, int width, char fill = ' ')
{
    char line[20];
    std::snprintf(line, sizeof line, "C %4s%2d%3d%c", position, row, width, fill);
    return line;
}

// The count is in columns 2 to 5, the row step in 7 to 9 and the track step in 10 to 12.
inline std::string groupEnd(int count, int rowIncrement, int trackIncrement)
{
    char line[20];
    std::snprintf(line, sizeof line, "E%4d %3d%3d", count, rowIncrement, trackIncrement);
    return line;
}

} // namespace km::test
