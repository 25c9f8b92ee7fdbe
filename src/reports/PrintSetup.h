// The choices of the print setup: output device, printer, file and format,
// copies, orientation and page range, and which renderer writes a format.
#pragma once

#include "platform/canvas/CanvasTypes.h"
#include "platform/canvas/DocumentSinks.h"

#include <bitset>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace km {

// 1 screen, 2 printer, 3 file, 4 e-mail, 0 none.
enum class OutputDevice : std::uint8_t { None = 0, Screen = 1, Printer = 2, File = 3, Email = 4 };

// File formats by filter index: 1 PDF, 2 HTML, 3 RTF, 4 text, 5 spreadsheet,
// 6 comma separated values.
inline constexpr int kFormatPdf = 1;
inline constexpr int kFormatHtml = 2;
inline constexpr int kFormatRtf = 3;
inline constexpr int kFormatText = 4;
inline constexpr int kFormatSpreadsheet = 5;
inline constexpr int kFormatCsv = 6;

using FormatSet = std::bitset<8>;
// What the report dialog asks for: PDF, HTML and RTF by the report's own
// renderers, the rest through the export path.
FormatSet reportDialogFormats();

struct FormatInfo {
    const char* filter; // "Portable Document Format (*.pdf)"
    const char* extension;
};
std::optional<FormatInfo> formatInfo(int format) noexcept;

// "Portable Document Format (*.pdf)|*.pdf|..." with the spreadsheet item when
// allowed. The CSV item is never offered: nothing can write that format.
std::string saveFilter(bool allowSpreadsheet);

// How a file format gets written.
enum class RouteKind { Direct, Export, None };
struct FormatRoute {
    RouteKind kind = RouteKind::None;
    canvas::DocumentFormat format = canvas::DocumentFormat::Pdf;
};
// Direct when the format is in `direct` (toggled by Shift) and has a direct
// renderer; the spreadsheet, which has none, always goes through the export
// path; CSV has neither.
FormatRoute routeFormat(int format, FormatSet direct, bool shiftHeld);

// The file name with the format's extension, as the Save dialog gives it.
std::filesystem::path withFormatExtension(const std::filesystem::path& file, int format);

struct PrintSetupChoice {
    OutputDevice device = OutputDevice::Printer;
    std::string printer;
    std::filesystem::path file;
    int format = kFormatPdf;
    int copies = 1;
    canvas::Orientation orientation = canvas::Orientation::Portrait;
    bool allPages = true;
    int firstPage = 1;
    int lastPage = 99999;
};

// Which devices can be chosen: screen, printer and file; the printer only
// while one exists. The preview lays its pages out on the report's own paper,
// so it needs no printer. E-mail is never offered: nothing delivers it.
struct AllowedDevices {
    bool screen = true;
    bool printer = true;
    bool file = true;
};
AllowedDevices allowedDevices(bool printersListed);

// The page range bounds kept linked: the last page cannot go below the first.
struct PageRangeBounds {
    int firstMaximum = 99999;
    int lastMinimum = 1;
};
PageRangeBounds linkPageRange(int first, int last);

// The default output file: "<documents>/Kestramark/report.pdf".
std::filesystem::path defaultSetupFile(const std::filesystem::path& documents);

} // namespace km
