// The print setup rules.
#include "reports/PrintSetup.h"

#include <array>

namespace km {

namespace {

// Entries stand in the order of the kFormat constants, and a format's entry is at format - 1. A
// new format must keep that order.
constexpr std::array<FormatInfo, 6> kFormats = {{
    {"Portable Document Format (*.pdf)", ".pdf"},
    {"Hypertext Markup Language (*.html)", ".html"},
    {"Rich Text Format (*.rtf)", ".rtf"},
    {"Plain Text (*.txt)", ".txt"},
    {"Microsoft Excel Workbook (*.xls)", ".xls"},
    {"Comma Separated Values (*.csv)", ".csv"},
}};

constexpr int kMaxPage = 99999;

// CSV and unknown numbers have no document format, which routeFormat turns into RouteKind::None.
std::optional<canvas::DocumentFormat> documentFormat(int format)
{
    switch (format) {
    case kFormatPdf: return canvas::DocumentFormat::Pdf;
    case kFormatHtml: return canvas::DocumentFormat::Html;
    case kFormatRtf: return canvas::DocumentFormat::Rtf;
    case kFormatText: return canvas::DocumentFormat::Text;
    case kFormatSpreadsheet: return canvas::DocumentFormat::Xlsx;
    default: return std::nullopt;
    }
}

bool hasDirectRenderer(int format)
{
    // Relies on PDF, HTML, RTF and text being numbered 1 to 4 without a gap.
    return format >= kFormatPdf && format <= kFormatText;
}

} // namespace

FormatSet reportDialogFormats()
{
    FormatSet set;
    set.set(kFormatPdf).set(kFormatHtml).set(kFormatRtf).set(kFormatCsv);
    return set;
}

std::optional<FormatInfo> formatInfo(int format) noexcept
{
    if (format < 1 || format > int(kFormats.size()))
        return std::nullopt;
    return kFormats[std::size_t(format - 1)];
}

std::string saveFilter(bool allowSpreadsheet)
{
    std::string filter;
    // The spreadsheet comes right after text, so moving the upper bound is enough to offer it or
    // leave it out; CSV lies past both bounds.
    const int last = allowSpreadsheet ? kFormatSpreadsheet : kFormatText;
    for (int format = kFormatPdf; format <= last; ++format) {
        const FormatInfo& info = kFormats[std::size_t(format - 1)];
        if (!filter.empty())
            filter += '|';
        filter += std::string(info.filter) + "|*" + info.extension;
    }
    return filter;
}

FormatRoute routeFormat(int format, FormatSet direct, bool shiftHeld)
{
    const auto document = documentFormat(format);
    if (!document)
        return {};
    // Shift swaps the route: PDF in the set goes to Export, and text outside it goes to Direct.
    // The renderer test must come after the swap, or Shift would send the spreadsheet to a
    // renderer it does not have.
    bool isDirect = format < int(direct.size()) && direct.test(std::size_t(format));
    if (shiftHeld)
        isDirect = !isDirect;
    if (!hasDirectRenderer(format))
        isDirect = false;
    return {isDirect ? RouteKind::Direct : RouteKind::Export, *document};
}

std::filesystem::path withFormatExtension(const std::filesystem::path& file, int format)
{
    std::filesystem::path out = file;
    // An unknown format leaves the name untouched; otherwise the last extension is replaced, so
    // marks.txt becomes marks.pdf for PDF.
    if (const auto info = formatInfo(format))
        out.replace_extension(info->extension);
    return out;
}

AllowedDevices allowedDevices(bool printersListed)
{
    return {true, printersListed, true};
}

PageRangeBounds linkPageRange(int first, int last)
{
    // Each entered page limits the other field: 3 and 10 give a last page of at least 3 and a
    // first page of at most 10. Zero or less counts as not entered and keeps the default bound.
    PageRangeBounds bounds;
    if (first > 0)
        bounds.lastMinimum = first;
    if (last > 0)
        bounds.firstMaximum = last;
    bounds.firstMaximum = std::min(bounds.firstMaximum, kMaxPage);
    return bounds;
}

std::filesystem::path defaultSetupFile(const std::filesystem::path& documents)
{
    return documents / "Kestramark" / "report.pdf";
}

} // namespace km
