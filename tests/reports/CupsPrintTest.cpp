// Printing a report to a real CUPS queue of the test's own.
#include "PrivateCups.h"
#include "ReportTestSupport.h"

#include "platform/print/Printers.h"

#include <gtest/gtest.h>

#include <fstream>

namespace km::test {
namespace {

// Prints a small listing through the ordinary report run and checks the document that reaches the
// queue. The private scheduler has to exist before the run, because its constructor points libcups
// at its own port. After the run the test waits for the backend's capture file, then reads its
// first bytes and its page text.
TEST(CupsPrint, AReportBecomesAPdfJobOnTheQueue)
{
    if (!PrivateCups::installed())
        GTEST_SKIP() << "cupsd is not installed: no private scheduler to print to";
    PrivateCups cups;
    ASSERT_TRUE(cups.ready()) << "the private scheduler did not start";
    // Exactly one printer shows that the list comes from the private scheduler and not from the
    // machine's own queues.
    ASSERT_EQ(print::listPrinters().size(), 1u);

    ReportScene scene(4);
    ReportJob job = scene.job(OutputDevice::Printer, testListing(2));
    job.setup.printer = "Office";
    job.setup.copies = 1;
    const ReportOutcome outcome = runReportJob(scene.context, job, scene.services);
    ASSERT_TRUE(outcome.run);
    EXPECT_EQ(outcome.result.pagesOutput, 2);
    EXPECT_EQ(scene.progress.hints.front(), "Printing Page 1");

    const auto document = cups.waitForJob();
    ASSERT_FALSE(document.empty()) << "no job arrived at the queue";
    std::ifstream in(document, std::ios::binary);
    std::string head(5, '\0');
    in.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
    const auto pages = pdfPages(document);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NE(pages[0].find("File: Maths"), std::string::npos) << pages[0];
    EXPECT_NE(pages[0].find("Test Listing - by Candidate Number"), std::string::npos) << pages[0];
    // Two rows a page put C1 and C2 on the first page, so C3 opens the second.
    EXPECT_NE(pages[1].find("C3"), std::string::npos) << pages[1];
    EXPECT_NE(pages[1].find("Page 2"), std::string::npos) << pages[1];
}

} // namespace
} // namespace km::test
