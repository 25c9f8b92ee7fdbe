// The configuration text of a support request.
#include "workspace/options/ConfigurationReport.h"

#include "model/settings/KMGlob.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

namespace km {
namespace {

// Fixed facts, so the expected text does not depend on the machine running the test. Each call
// returns a fresh copy that a test may alter.
SystemFacts facts()
{
    SystemFacts f;
    f.computerName = "desk";
    f.userName = "ann";
    f.systemName = "Linux 6.1.0";
    f.servicePack = "#1 SMP";
    f.systemFolder = "/";
    f.systemLibraryFolder = "/usr/lib";
    f.applicationTitle = "Kestramark";
    f.applicationFile = "/usr/bin/kestramark";
    f.applicationFileDate = "17/12/2026";
    f.helpFile = "/usr/share/kestramark/guide.pdf";
    f.arguments = {"/usr/bin/kestramark", "-x", "Exam 1.res"};
    return f;
}

TEST(ConfigurationReport, MachineAndProgramLinesInOrder)
{
    // The whole list is compared, so order counts as well as content. The empty entry is the blank
    // line between the two sections, and the service pack follows the system name after a space.
    const std::vector<std::string> expected{
        "[Windows Configuration]", "Computer Name=desk", "User Name=ann", "Windows Version=Linux 6.1.0 #1 SMP",
        "Windows Folder=/", "Windows System Folder=/usr/lib", "", "[Kestramark Configuration]",
        "Application Title=Kestramark", "Application File Name=/usr/bin/kestramark",
        "Application File Date=17/12/2026", "Help File=/usr/share/kestramark/guide.pdf",
        "Param 0=/usr/bin/kestramark", "Param 1=-x", "Param 2=Exam 1.res"};
    EXPECT_EQ(ConfigurationText(facts()), expected);

    auto unknown = facts();
    // Without a system name the whole version line goes, service pack included, so the folder line
    // moves up from index 4 to 3.
    unknown.systemName.reset();
    const auto lines = ConfigurationText(unknown);
    EXPECT_EQ(lines[3], "Windows Folder=/") << "no version line when the version cannot be read";
}

TEST(ConfigurationReport, ProgramPartWithAndWithoutReaderSettings)
{
    test::TempRoot root;
    TSystemRec sys;
    sys.SettingsFile = root / "Kestramark.ini";
    sys.DatabaseFolder = "/data/";
    sys.ResponseFolder = "/responses/";
    sys.ImportFolder = "/imports/";
    sys.ItemVaultFolder = "/vault/";
    std::vector<std::string> lines;
    // The reader settings file does not exist yet; the text then ends in two blank lines and no
    // error is raised.
    AppendProgramConfiguration(lines, "2.1.0.4", sys, root / "tollomr.ini");
    const std::vector<std::string> missing{"Version=2.1.0.4", "Ini File=" + sys.SettingsFile.string(),
                                           "Database Folder=/data/", "Response File Folder=/responses/",
                                           "Import File Folder=/imports/", "Item Vault File Folder=/vault/", "", ""};
    EXPECT_EQ(lines, missing);

    root.write("tollomr.ini", "[Scanner]\r\nModel=7\r\nPort=2\r\n[Communications]\r\nBaud=9600\r\n");
    // The call appends to what the vector already holds, so it has to be emptied for the index
    // used below to be right.
    lines.clear();
    AppendProgramConfiguration(lines, "", sys, root / "tollomr.ini");
    // Compares from index 6 on, the blank line ahead of the reader sections. The blank before
    // [Communications] is put in by the report; the file written above has none.
    const std::vector<std::string> tail(lines.begin() + 6, lines.end());
    const std::vector<std::string> expected{"", "[Scanner]", "Model=7", "Port=2", "", "[Communications]", "Baud=9600"};
    EXPECT_EQ(tail, expected);
}

TEST(ConfigurationReport, CurrentFactsCutNamesAndListArguments)
{
    // These facts come from the real machine, so the test can check limits and shapes but not
    // exact values.
    const auto f = CurrentSystemFacts("Kestramark", {"prog", "a"}, "guide.pdf");
    EXPECT_LE(f.computerName.size(), 15u);
    EXPECT_LE(f.userName.size(), 80u);
    EXPECT_FALSE(f.applicationFile.empty());
    // A date such as 17/12/2026 has ten characters.
    EXPECT_EQ(f.applicationFileDate.size(), 10u);
    EXPECT_EQ(ConfigurationText(f).back(), "Param 1=a");
}

} // namespace
} // namespace km
