// The help page the program ships has a topic for every window with help,
// under the window's help context, and a default topic.
#include "foundation/controls/BaseForm.h"
#include "foundation/services/Help.h"
#include "support/BuildPath.h"
#include "support/RecordingShell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace km {
namespace {

// Checks the help page the program ships against the help contexts the program computes. The
// helper reads the whole page into one string, and the first test searches it for an id attribute
// for each window class. The second runs ShellHelp over the same data folder with a recording
// shell, so the URL that was opened can be read back.
std::string shippedHelpPage()
{
    // A file that cannot be opened throws nothing here: the stream fails quietly and the iterators
    // give an empty string, which the caller has to check for.
    std::ifstream in(test::buildPath(KM_SHIPPED_DATA) / "common/help/index.html", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ShippedHelp, EveryWindowWithHelpHasItsTopic)
{
    const std::string page = shippedHelpPage();
    // An assertion, so that a missing page gives one failure and not one for each window below.
    ASSERT_FALSE(page.empty());
    EXPECT_NE(page.find("id=\"0\""), std::string::npos) << "the default topic";
    const char* windows[] = {
        "TfrmMain", "TMdiForm", "TfrmResponseInfo", "TfrmTip", "TfrmLogViewer", "TfrmSendMail", "TfrmViewFile",
        "TfrmYesNoToAll", "TfrmCandExists", "TfrmSelectExamStyle", "TfrmExamSetup", "TfrmCorrectAnswers",
        "TExamVersions", "TfrmGradeSchemes", "TfrmEditResGrades", "TfrmCalculations", "TfrmChooseQuestions",
        "TfrmSubTestSelection", "TfrmSearchSubTest", "TfrmQuickSearch", "TfrmSearchWizard", "TfrmCandidateRange",
        "TfrmImportCands", "TfrmImportWizard", "TfrmImportSetupDB", "TfrmAdvancedDefaults", "TfrmPaperNo",
        "TfrmTestNo", "TfrmScanSummary", "TfrmScanForm", "TfrmOMRConfig", "TfrmComConfig", "TfrmOverprint",
        "TfrmPrintOptions", "TfrmReportPreview", "TfrmPrintSetup", "TfrmPerfOptions", "TfrmHistOptions",
        "TfrmCorrectOptions", "TfrmAuditOptions", "TfrmSACATOpts", "TfrmSetFieldPlacement",
        "TfrmExportStatsOptions", "TfrmRespScoreExport", "TOptionsForm"};
    for (const char* window : windows) {
        SCOPED_TRACE(window);
        const HelpContext context = GetClassHelpContext(window);
        // The quotes are part of the search text, so context 12 matches id="12" and not the start
        // of id="123".
        EXPECT_NE(page.find("id=\"" + std::to_string(context) + "\""), std::string::npos);
    }
}

TEST(ShippedHelp, APageTopicFallsBackToItsWindowsTopic)
{
    test::RecordingShell shell;
    ShellHelp help(shell, test::buildPath(KM_SHIPPED_DATA) / "common");
    const HelpContext page = GetClassHelpContext("TOptionsForm", "tsStartup");
    const HelpContext window = GetClassHelpContext("TOptionsForm");
    // The page's context has no topic, so the window's is tried next; the shell must see just that
    // one URL.
    EXPECT_TRUE(ShowHelpWithFallback(help, page, window));
    ASSERT_EQ(shell.opened.size(), 1u);
    EXPECT_EQ(shell.opened[0], help.topicUrl(window));
}

} // namespace
} // namespace km
