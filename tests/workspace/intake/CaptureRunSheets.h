// The sheet of the capture-run tests: a three-digit candidate number read
// from rows 1 to 3 and five single-answer questions of four options from
// rows 4 to 8, all from track 10 downwards; its decode file and its sheets
// as the NCS simulator holds them.
#pragma once

#include "fixtures/ExamFixtures.h"
#include "sim/SimSheet.h"

#include <cstdio>
#include <string>

namespace km::test {

inline constexpr int kCaptureRunRows = 60;

inline std::string captureRunDecode()
{
    char header[40];
    std::snprintf(header, sizeof header, "R%2d%3d%3d%3d%3d%4d%6d%c", 0, 0, 0, 0, 0, 8, 0, ' ');
    char sheet[80];
    std::snprintf(sheet, sizeof sheet, "P %2d %3d %2d %2d %2d %2d %4d%4d%2d %2d %2d %2d %s", 1, kCaptureRunRows, 0, 0,
                  0, 0, 1, 8, 0, 0, 0, 0, "");
    std::string text = std::string(header) + "\r\n" + sheet + "\r\n";
    for (int field = 1; field <= 8; ++field) {
        char line[64];
        std::snprintf(line, sizeof line, "%c %4d%3d%3d %s", 'H', field, field, 10, field <= 3 ? "0123456789" : "ABCD");
        text += std::string(line) + "\r\n";
    }
    return text;
}

// A sheet marked with the number and the answers ("A".."D", blank none).
inline sim::SimSheet captureRunSheet(const std::string& number, const std::string& answers)
{
    sim::SimSheet sheet;
    sheet.front = sim::SimSheet::blankRows(kCaptureRunRows);
    const auto mark = [&](int fieldRow, int index) {
        sim::SimSheet::mark(sheet.front, kCaptureRunRows - fieldRow + 1, 10 - index, 'E');
    };
    for (int i = 0; i < 3; ++i)
        mark(i + 1, number[static_cast<std::size_t>(i)] - '0');
    for (int i = 0; i < 5; ++i)
        if (const char c = answers[static_cast<std::size_t>(i)]; c != ' ')
            mark(4 + i, c - 'A');
    return sheet;
}

// The sheet definition that goes with them.
inline SheetDefinitionBuilder captureRunDefinition()
{
    return SheetDefinitionBuilder()
        .set("Decode File", "Questions", 5)
        .set("Decode File", "Parts", 4)
        .set("Decode File", "MaxResps", 5)
        .set("Decode File", "CandNoLen", 3)
        .set("Decode File", "CandNameLen", 0);
}

} // namespace km::test
