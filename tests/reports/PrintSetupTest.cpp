// Print setup: formats, the route each format takes, devices, page range.
#include "reports/PrintSetup.h"

#include <gtest/gtest.h>

namespace km {
namespace {

using canvas::DocumentFormat;

// Checks the print setup rules as plain functions, with no dialog, printer or file involved. The
// first test runs a table of format, Shift state and direct set through routeFormat. The others
// compare the save filter, file names, devices and page limits with fixed answers.
TEST(PrintSetup, FormatsRouteByTheSetAndShift)
{
    struct Case {
        int format;
        bool shift;
        FormatSet set;
        RouteKind kind;
        DocumentFormat document;
    };
    const FormatSet dialog = reportDialogFormats();
    // This set holds CSV alone, so PDF and HTML, which go direct from the report dialog, are
    // exported here.
    const FormatSet comparison = FormatSet().set(kFormatCsv);
    // A format in the set goes direct and one outside it is exported, and Shift swaps the two
    // where a direct renderer exists. PDF therefore moves from Direct to Export, and text from
    // Export to Direct.
    const Case cases[] = {
        {kFormatPdf, false, dialog, RouteKind::Direct, DocumentFormat::Pdf},
        {kFormatHtml, false, dialog, RouteKind::Direct, DocumentFormat::Html},
        {kFormatRtf, false, dialog, RouteKind::Direct, DocumentFormat::Rtf},
        {kFormatText, false, dialog, RouteKind::Export, DocumentFormat::Text},
        {kFormatSpreadsheet, false, dialog, RouteKind::Export, DocumentFormat::Xlsx},
        {kFormatPdf, true, dialog, RouteKind::Export, DocumentFormat::Pdf},
        {kFormatText, true, dialog, RouteKind::Direct, DocumentFormat::Text},
        // No direct renderer for the spreadsheet, whatever Shift says.
        {kFormatSpreadsheet, true, dialog, RouteKind::Export, DocumentFormat::Xlsx},
        {kFormatPdf, false, comparison, RouteKind::Export, DocumentFormat::Pdf},
        {kFormatHtml, false, comparison, RouteKind::Export, DocumentFormat::Html},
    };
    for (const Case& c : cases) {
        const FormatRoute route = routeFormat(c.format, c.set, c.shift);
        EXPECT_EQ(route.kind, c.kind) << c.format << (c.shift ? " shift" : "");
        EXPECT_EQ(route.format, c.document) << c.format;
    }
    // CSV has no writer at all.
    EXPECT_EQ(routeFormat(kFormatCsv, dialog, false).kind, RouteKind::None);
    EXPECT_EQ(routeFormat(kFormatCsv, dialog, true).kind, RouteKind::None);
}

TEST(PrintSetup, FilterOffersTheSpreadsheetOnlyWhenAllowed)
{
    EXPECT_EQ(saveFilter(false), "Portable Document Format (*.pdf)|*.pdf|Hypertext Markup Language (*.html)|*.html|"
                                 "Rich Text Format (*.rtf)|*.rtf|Plain Text (*.txt)|*.txt");
    // The spreadsheet entry is appended last, so the positions of the other four do not change.
    EXPECT_EQ(saveFilter(true), saveFilter(false) + "|Microsoft Excel Workbook (*.xls)|*.xls");
    // The old extension is replaced, not added to.
    EXPECT_EQ(withFormatExtension("/r/report.pdf", kFormatRtf), "/r/report.rtf");
}

TEST(PrintSetup, DevicesAndPageRange)
{
    const AllowedDevices none = allowedDevices(false);
    EXPECT_TRUE(none.screen) << "the preview needs no printer";
    EXPECT_FALSE(none.printer);
    EXPECT_TRUE(none.file);
    // Each end of the range limits the other: the last page may not go below the first (5), nor
    // the first above the last (7).
    EXPECT_EQ(linkPageRange(5, 99999).lastMinimum, 5);
    EXPECT_EQ(linkPageRange(1, 7).firstMaximum, 7);
    EXPECT_EQ(defaultSetupFile("/home/a/Documents"), "/home/a/Documents/Kestramark/report.pdf");
}

} // namespace
} // namespace km
