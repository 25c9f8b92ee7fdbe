// A report run end to end: the page frame in the PDF with a fixed clock, the
// preview pages, cancelling, a missing printer, a file that cannot be made
// and opening the finished file.
#include "ReportTestSupport.h"

#include "support/EnvironmentGuard.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>

namespace km::test {
namespace {

// Runs whole reports through runReportJob and checks what they leave behind: files, preview pages,
// messages and opened documents. Each test builds its own ReportScene, shapes a job from it and
// reads the outcome. The number given to testListing is the rows per page, so page counts follow
// from the candidates: nine at two a page make five pages, while 0 keeps a short list on one.
// Cancels arrive by three routes: a confirmed message, the progress object and the cancel flag
// itself.
TEST(ReportRun, HeaderAndFooterOnEveryPdfPage)
{
    TempRoot temp;
    ReportScene scene(5);
    // The length sets the zero padding, so exam number 42 appears as 0042 in the header.
    scene.sheet.TestNumber.Length = 4;
    scene.sheet.TestNumber.Description = "Test Number";
    scene.root->ExamNumber = 42;
    scene.settings.OpenReportFiles = true;
    ReportJob job = scene.job(OutputDevice::File, testListing(3));
    job.setup.file = temp.path() / "Maths candidates.pdf";

    const ReportOutcome outcome = runReportJob(scene.context, job, scene.services);
    ASSERT_TRUE(outcome.run);
    // Five candidates at three a page fill one page and part of a second.
    EXPECT_EQ(outcome.result.pagesDrawn, 2);
    const auto pages = pdfPages(job.setup.file);
    ASSERT_EQ(pages.size(), 2u);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_NE(pages[i].find("Tollvane Kestramark Report"), std::string::npos) << pages[i];
        EXPECT_NE(pages[i].find("Test Number: 0042, File: Maths"), std::string::npos) << pages[i];
        EXPECT_NE(pages[i].find("Page " + std::to_string(i + 1)), std::string::npos) << pages[i];
        EXPECT_NE(pages[i].find("Report Produced at 14:05 on 3 March 2009"), std::string::npos) << pages[i];
    }
    EXPECT_NE(pages[0].find("Test Listing - by Candidate Number (All Questions)"), std::string::npos) << pages[0];
    EXPECT_NE(pages[0].find("Candidates: 5"), std::string::npos) << pages[0];
    // The finished file opens with the desktop's handler.
    ASSERT_EQ(scene.shell.opened.size(), 1u);
    EXPECT_EQ(scene.shell.opened[0], job.setup.file.string());
}

TEST(ReportRun, FooterOffPrintsNeitherPageNorTime)
{
    TempRoot temp;
    ReportScene scene(2);
    scene.settings.ReportFooter = false;
    ReportJob job = scene.job(OutputDevice::File, testListing(0));
    // A name typed with another extension is still written in the chosen format.
    job.setup.file = temp.path() / "typed.html";
    ASSERT_TRUE(runReportJob(scene.context, job, scene.services).run);
    // The first bytes are read because the name says nothing about the format here.
    std::ifstream in(job.setup.file, std::ios::binary);
    std::string head(5, '\0');
    in.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
    const auto pages = pdfPages(job.setup.file);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].find("File: Maths"), std::string::npos);
    EXPECT_EQ(pages[0].find("Page 1"), std::string::npos) << pages[0];
    EXPECT_EQ(pages[0].find("Report Produced"), std::string::npos) << pages[0];
    EXPECT_TRUE(scene.shell.opened.empty()); // OpenReportFiles is off
}

TEST(ReportRun, EveryOfferedFormatWritesAFileOfThatFormat)
{
    struct Case {
        int format;
        const char* name;
        const char* start;
    };
    // The last column is how the file must begin. Plain text has no signature, so its empty entry
    // matches any content and the search for the header text below does the checking.
    const Case cases[] = {
        {kFormatPdf, "r.pdf", "%PDF-"},
        {kFormatHtml, "r.html", "<"},
        {kFormatRtf, "r.rtf", "{\\rtf1"},
        {kFormatText, "r.txt", ""},
        {kFormatSpreadsheet, "r.xls", "PK"},
    };
    TempRoot temp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scene for each format keeps one run from affecting the next.
        ReportScene scene(2);
        ReportJob job = scene.job(OutputDevice::File, testListing(0));
        job.setup.format = c.format;
        job.setup.file = temp.path() / c.name;
        ASSERT_TRUE(runReportJob(scene.context, job, scene.services).file);
        std::ifstream in(job.setup.file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.substr(0, std::string(c.start).size()), c.start);
        // These three formats keep the header readable in the raw bytes, whereas PDF and workbook
        // files can hold their text compressed.
        if (c.format == kFormatText || c.format == kFormatHtml || c.format == kFormatRtf) {
            EXPECT_NE(bytes.find("File: Maths"), std::string::npos);
        }
    }
}

TEST(ReportRun, CancelKeepsThePagesDrawnAndTheNextRunStartsClean)
{
    ReportScene scene(9);
    int linesSeen = 0;
    // The operator confirms the cancel while the fourth line is drawn.
    scene.messages.expect(MessageType::Confirmation, "Are you sure you want to cancel printing?", mrYes);
    auto writer = testListing(2, [&](int line) {
        ++linesSeen;
        if (line == 3)
            confirmCancelPrinting(scene.messages, scene.context);
    });
    const ReportOutcome stopped = runReportJob(scene.context, scene.job(OutputDevice::Screen, writer), scene.services);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(linesSeen, 4);
    // The pages drawn so far stay in the preview, the last line included.
    ASSERT_EQ(stopped.previewPages.size(), 2u);
    EXPECT_NE(pageTexts(stopped.previewPages[1]).find("C4"), std::string::npos);
    EXPECT_EQ(pageTexts(stopped.previewPages[1]).find("C5"), std::string::npos);

    // The next run is not stopped by the earlier cancel.
    const ReportOutcome next =
        runReportJob(scene.context, scene.job(OutputDevice::Screen, testListing(2)), scene.services);
    // Both runs share one context, so the second has to begin by clearing the cancel left by the
    // first.
    EXPECT_FALSE(next.cancelled);
    EXPECT_EQ(next.previewPages.size(), 5u);
    EXPECT_NE(pageTexts(next.previewPages[4]).find("C9"), std::string::npos);
}

TEST(ReportRun, ScreenOutputToAGivenSinkKeepsNoPreview)
{
    ReportScene scene(9);
    canvas::RecordingSink sink;
    ReportJob job = scene.job(OutputDevice::Screen, testListing(2));
    // With a sink supplied, the pages go there instead of being kept in the outcome.
    job.pageSink = &sink;
    const ReportOutcome outcome = runReportJob(scene.context, job, scene.services);
    EXPECT_TRUE(outcome.run);
    EXPECT_TRUE(outcome.previewPages.empty());
    EXPECT_TRUE(sink.ended);
    ASSERT_EQ(sink.pages.size(), 5u);
    // Pages are numbered from 1, so index 4 holds page 5.
    EXPECT_EQ(sink.pages[4].number, 5);
    EXPECT_NE(pageTexts(sink.pages[4]).find("C9"), std::string::npos);
}

TEST(ReportRun, CancelDuringScoringReturnsAndKeepsTheFirstPage)
{
    ReportScene scene(20);
    // The cancel comes at the first pump of the progress object, not from inside the writer.
    scene.progress.cancelAfterPumps(1);
    const ReportOutcome outcome =
        runReportJob(scene.context, scene.job(OutputDevice::Screen, testListing(2)), scene.services);
    EXPECT_TRUE(outcome.cancelled);
    // Twenty candidates at two a page would have made ten pages; one remains, with its header
    // drawn.
    ASSERT_EQ(outcome.previewPages.size(), 1u);
    EXPECT_NE(pageTexts(outcome.previewPages[0]).find("File: Maths"), std::string::npos);
}

TEST(ReportRun, CancelOfAFileRunLeavesNoFile)
{
    TempRoot temp;
    ReportScene scene(9);
    // The flag is raised directly, so no confirmation message needs to be scripted.
    ReportJob job = scene.job(OutputDevice::File, testListing(2, [&](int line) {
        if (line == 3)
            scene.context.cancel.raise();
    }));
    job.setup.file = temp.path() / "stopped.pdf";
    const ReportOutcome outcome = runReportJob(scene.context, job, scene.services);
    EXPECT_TRUE(outcome.cancelled);
    // Unlike a screen run, which keeps its finished pages, a stopped file run is aborted and must
    // leave nothing on disk.
    EXPECT_TRUE(outcome.result.aborted);
    EXPECT_FALSE(outcome.file);
    EXPECT_FALSE(std::filesystem::exists(job.setup.file));
}

TEST(ReportRun, NoPrinterIsToldBeforeAnythingIsDrawn)
{
    TempRoot temp;
    EnvironmentGuard server;
    // Pointing CUPS at a socket that does not exist hides any printers the machine really has. It
    // has to be set before the run looks for them.
    server.set("CUPS_SERVER", (temp.path() / "no-cups.sock").string());
    ReportScene scene;
    scene.messages.expect(MessageType::Warning, "There is no printer installed.");
    // Set by the writer, so it stays false only if the run stops before drawing.
    bool drawn = false;
    ReportJob job = scene.job(OutputDevice::Printer,
        [&](canvas::ReportCanvas&, ReportRunContext&, const std::string&, std::uint8_t, TReportOptions&) {
            drawn = true;
        });
    EXPECT_FALSE(runReportJob(scene.context, job, scene.services).run);
    EXPECT_FALSE(drawn);
}

TEST(ReportRun, AFileThatCannotBeCreatedIsReported)
{
    TempRoot temp;
    ReportScene scene;
    ReportJob job = scene.job(OutputDevice::File, testListing(0));
    // The parent folder is missing and the run does not create it, so opening the file fails.
    job.setup.file = temp.path() / "missing folder" / "report.pdf";
    scene.messages.expect(MessageType::Error, "Error creating '" + job.setup.file.string() + "'.", mrNo);
    EXPECT_FALSE(runReportJob(scene.context, job, scene.services).run);
    EXPECT_FALSE(std::filesystem::exists(job.setup.file));
}

TEST(ReportRun, AReportWithoutAWriterIsRefusedBeforeAnythingIsDrawn)
{
    TempRoot temp;
    ReportScene scene;
    // The empty braces give the job a writer with nothing to call.
    ReportJob job = scene.job(OutputDevice::File, {});
    job.caption = "Results Letter";
    job.setup.file = temp.path() / "letter.pdf";
    scene.messages.expect(MessageType::Error, "The report \"Results Letter\" cannot be printed");
    const ReportOutcome outcome = runReportJob(scene.context, job, scene.services);
    EXPECT_FALSE(outcome.run);
    EXPECT_FALSE(std::filesystem::exists(job.setup.file));
    // Nor a preview of empty pages.
    scene.messages.expect(MessageType::Error, "\"Test Listing\"");
    // The same refusal applies to the screen: the outcome holds no pages, not blank ones.
    EXPECT_TRUE(runReportJob(scene.context, scene.job(OutputDevice::Screen, {}), scene.services).previewPages.empty());
}

} // namespace
} // namespace km::test
