// The page header and footer of the reports.
#include "reports/PageFrame.h"

#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/canvas/ReportCanvas.h"

#include <array>

namespace km {

namespace {

constexpr double kSideMargin = 0.5;
constexpr double kFrameGap = 0.25;
constexpr double kBodyTop = 1.1;
constexpr double kFooterBodyTop = 1.0;
constexpr double kFooterPoints = 6;

constexpr std::array<const char*, 12> kMonths = {"January", "February", "March", "April", "May", "June", "July",
    "August", "September", "October", "November", "December"};

std::string twoDigits(int value)
{
    return (value < 10 ? "0" : "") + std::to_string(value);
}

// Sets all four margins for the heading and footer lines. Both print methods call it first,
// because each ends by moving the top margin for the body.
void frameMargins(canvas::ReportCanvas& canvas)
{
    const auto& strips = canvas.unprintable();
    canvas.setLeftMargin(kSideMargin);
    canvas.setRightMargin(kSideMargin);
    canvas.setTopMargin(strips.top + kFrameGap);
    canvas.setBottomMargin(strips.bottom + kFrameGap);
}

} // namespace

canvas::Font reportFont(const TReportFont& font)
{
    canvas::Font out;
    out.name = font.Name;
    out.size = font.Size;
    out.color = canvas::Color(font.Colour);
    // Style is one string searched for each word, so several styles can be set together; the match
    // is case-sensitive.
    out.bold = font.Style.find("Bold") != std::string::npos;
    out.italic = font.Style.find("Italic") != std::string::npos;
    out.underline = font.Style.find("Underline") != std::string::npos;
    out.strikeOut = font.Style.find("StrikeOut") != std::string::npos;
    return out;
}

std::string pageFileLine(const TSheetDef& sheet, const TSystemRec& settings, const std::string& responseName,
    std::int32_t examNumber)
{
    const std::string file = "File: " + responseName;
    // Zero or a negative number counts as no exam number, and the line names only the file.
    if (examNumber <= 0)
        return file;
    std::string number = std::to_string(examNumber);
    const std::size_t width = sheet.TestNumber.Length;
    // Only shorter numbers are padded: 42 with length 4 gets two zeros and becomes 0042, while
    // 12345 is kept whole.
    if (number.size() < width)
        number.insert(0, width - number.size(), '0');
    return SheetTestNumberLabel(sheet, settings.TestNoLabel) + ": " + number + ", " + file;
}

std::string reportProducedText(const LocalDateTime& when)
{
    // A month outside 1 to 12 is shown as January, which keeps the table index within 0 to 11.
    const int month = when.month >= 1 && when.month <= 12 ? when.month : 1;
    return "Report Produced at " + twoDigits(when.hour) + ":" + twoDigits(when.minute) + " on " +
        std::to_string(when.day) + " " + kMonths[std::size_t(month - 1)] + " " + std::to_string(when.year);
}

PageFrame PageFrame::from(const TSystemRec& settings, std::string fileLine, const Clock& clock)
{
    PageFrame frame;
    frame.heading = settings.ReportHeader;
    frame.fileLine = std::move(fileLine);
    frame.headerFont = reportFont(settings.HeaderFont);
    frame.bodyFont = reportFont(settings.BodyFont);
    frame.footer = settings.ReportFooter;
    // Only the address is kept, so the clock must outlive the frame; printFooter reads it for each
    // page, not once per report.
    frame.clock = &clock;
    return frame;
}

void PageFrame::printHeader(canvas::ReportCanvas& canvas) const
{
    frameMargins(canvas);
    // A body that set its section top on an earlier page must not pull the
    // frame down onto its own first lines.
    canvas.setSectionTop(canvas.topMargin());
    // The font and home come after the margins, so that the heading starts from the frame's
    // position and not the body's.
    canvas.setFont(headerFont);
    canvas.home();
    if (!headingShown)
        return;
    // The centre of the printable area, measured from the left page edge, serves both the heading
    // and the file line.
    const double middle = canvas.leftMargin() + canvas.printableWidth() / 2;
    canvas.printCenter(middle, heading);
    canvas.setFont(bodyFont);
    canvas.newLine();
    canvas.printCenter(middle, fileLine);
    canvas.newLine();
    // The body's top is set only once both lines are out; set earlier, it would apply to the
    // heading as well. The section top goes with it so that both agree.
    canvas.setTopMargin(kBodyTop);
    canvas.setSectionTop(kBodyTop);
}

void PageFrame::printFooter(canvas::ReportCanvas& canvas) const
{
    // The top margin still holds the body's value from the header, so the frame margins are put
    // back before the footer is placed.
    frameMargins(canvas);
    // A copy is shrunk, so bodyFont keeps its size for the next page.
    canvas::Font small = bodyFont;
    small.size = kFooterPoints;
    canvas.setFont(small);
    canvas.home();
    // With the footer switched off nothing is printed, but the margins and font are still set as
    // on other pages. Without a clock only the page number appears.
    if (footer) {
        canvas.printFooter("Page " + std::to_string(canvas.pageNumber()), canvas::Justify::Right);
        if (clock)
            canvas.printFooter(reportProducedText(clock->now()), canvas::Justify::Left);
    }
    canvas.setFont(bodyFont);
    canvas.setTopMargin(kFooterBodyTop);
}

} // namespace km
