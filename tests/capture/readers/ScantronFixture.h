// A two-sheet decode for the Scantron and Scanmark tests: identification
// zone of four columns (document codes 5512 and 5580), one column each for
// the skew, black and white tests, answer fields with gaps, a bar code and
// groups one and two levels deep.
#pragma once

#include <cstdio>
#include <string>

namespace km::test {

// "R", control length, zone sizes 1 to 4, record length, checksum.
inline std::string scantronHeader()
{
    return "R 0  4  1  1  1   7     0 ";
}

// A "P" line with the test positions 1 and the document code in the
// identification zone.
inline std::string scantronSheet(int sheet, int front, int rear, int length, const char* code)
{
    char line[80];
    std::snprintf(line, sizeof line, "P %2d %3d %2d  1  1  1    1%4d 1  4  0  0 %s", sheet, front, rear, length, code);
    return line;
}

inline std::string scantronDecode()
{
    const std::string lines[] = {
        "V    5  1 48 1",            // common: the skew mark, on every sheet
        "; a comment line",
        scantronSheet(1, 60, 0, 160, "5512"),
        "V    1  5 03 8421 ;id",     // vertical identification, expected 5
        "H    2 10 04 8421",         // horizontal on the front, expected 5
        "A",
        "H   10 20 10 ABCDE",        // summed after the gap of columns 3-9
        "B  130",
        "V    +  1 05 AB",           // a gap of 120 columns: two filler lines
        "C    +1 10 0",              // bar code
        scantronSheet(2, 50, 40, 160, "5580"),
        "B   20",
        "U",
        "G",
        "H    + 10 01 AB",
        "E   3  1  0",
        "G",
        "G",
        "V    + 20 05 12",
        "E   2  0  1",
        "E   2  5  0",
        "F",
        "I",
        "V   40 30 07 0000",
    };
    std::string text = scantronHeader() + "\r\n";
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

} // namespace km::test
