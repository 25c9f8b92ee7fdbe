/*
 * Checks the certainty marking export both as a whole run, from candidate rows to the bytes of the
 * file, and through the functions that make one line, a heading or a file name. A whole run needs
 * its steps in order: the scene is switched to certainty marking, rows are added with a level
 * behind each answer, the expected message is scripted, and only then is the export started. The
 * results are read from the file, the progress hints and the scripted messages. Line and heading
 * tests need no scene, as they pass the delimiter and decimal separator directly.
 */
#include "fixtures/ScoringFixtures.h"
#include "platform/ini/IniFile.h"
#include "reports/ItemStatsScene.h"
#include "reports/exports/CertaintyScoreExport.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace km {
namespace {

namespace fs = std::filesystem;
using test::ItemScene;
using test::ScriptedMessages;

// Binary mode keeps the carriage returns, which the tests compare. A file that cannot be opened
// reads as an empty string.
std::string fileText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Ten questions keyed A with three certainty levels: `right` answers A, the
// rest B, right ones marked at `rightLevel` and wrong ones at `wrongLevel`.
void makeCertainty(ItemScene& scene)
{
    scene.sheet.Info.CM = true;
    scene.sheet.Info.CMLevels = 3;
    scene.sheet.Info.CMTags = "123";
    // The builder is handed sheet.Info, so the scoring is made again after the certainty settings
    // are in place.
    scene.scoring = test::ScoringListBuilder(scene.sheet.Info).singles(10).build();
}

// The response string is ten answers followed by their ten levels: 7 right with '3' and '1' gives
// AAAAAAABBB3333333111. The argument right must lie between 0 and 10, as 10 - right is turned into
// an unsigned length. Number and name are then set on the row just added.
void addMarked(ItemScene& scene, const std::string& no, const std::string& name, int right, char rightLevel,
    char wrongLevel)
{
    scene.add(std::string(std::size_t(right), 'A') + std::string(std::size_t(10 - right), 'B') +
        std::string(std::size_t(right), rightLevel) + std::string(std::size_t(10 - right), wrongLevel));
    scene.rows.rows().back().CandNo = no;
    scene.rows.rows().back().CandName = name;
}

// The rows go in as C2, C1, C3 and are expected as C1, C2, C3, so table order cannot pass for
// sorted order.
TEST(CertaintyScoreExport, HeadingAndLinesHoldEveryLevelAndQuoteOnlyNamesWithTheSeparator)
{
    test::TempRoot root;
    ItemScene scene = test::singleAnswerScene(10);
    makeCertainty(scene);
    addMarked(scene, "C2", "Lee, \"Al\"", 7, '3', '1');
    addMarked(scene, "C1", "O\"Neil", 10, '2', '2');
    scene.add("");
    scene.rows.rows().back().Scanned = 1;
    scene.rows.rows().back().CandNo = "C3";
    ScriptedMessages messages;
    const fs::path file = root / "Maths All.csv";
    messages.expect(MessageType::Information, "Export Complete.\r\n\r\n" + file.string(), mrOk);
    CertaintyExportRequest request;
    request.choice = kCertaintyAll;
    request.exportFile = file;

    ASSERT_TRUE(RunCertaintyExport(*scene.context, request, messages));

    const std::string text = fileText(file);
    // Only text closed by a line end is collected, so four entries also show that the last record
    // has its own line end.
    std::vector<std::string> lines;
    for (std::size_t from = 0, end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2)
        lines.push_back(text.substr(from, end - from));
    ASSERT_EQ(lines.size(), 4u) << text;
    // Three levels give three Correct and three Incorrect columns. C1, ten right at level 2, must
    // therefore read 0,10,0,0,0,0, and C2, seven right at level 3 and three wrong at level 1,
    // reads 0,0,7,3,0,0.
    EXPECT_EQ(lines[0], "Candidate Number,Candidate Name,Correct 1,Correct 2,Correct 3,Incorrect 1,Incorrect 2,"
                        "Incorrect 3,Percentage,CM %,CM,Blank,Multi");
    // Sorted by number; a quote alone never encloses a name.
    EXPECT_EQ(lines[1].substr(0, lines[1].find(",0,10,0,0,0,0,")), "C1,O\"Neil");
    EXPECT_EQ(lines[2].substr(0, lines[2].find(",0,0,7,3,0,0,")), "C2,\"Lee, \"\"Al\"\"\"");
    // An absent candidate: nothing counted, every value 0.00.
    EXPECT_EQ(lines[3], "C3,Candidate 3,0,0,0,0,0,0,0.00,0.00,0.00,0,0");
    for (const std::string& line : {lines[1], lines[2]})
        EXPECT_EQ(line.substr(line.size() - 4), ",0,0") << line;
    EXPECT_EQ(scene.progress.hints.back(), "Export Complete.");
}

// With a semicolon between fields and a decimal comma, 62.5 is written as 62,50 without quotes,
// while the name is enclosed because it holds a semicolon.
TEST(CertaintyScoreExport, EveryBoxUncheckedLeavesTheNumberAloneAndValuesFollowTheRegion)
{
    CertaintyExportOptions none{false, false, false, false, false, false, false};
    TCandidateInfo c;
    c.CandNo = "A1";
    c.CandName = "Ann; Bee";
    EXPECT_EQ(certaintyExportLine(c, none, 3, ";", ","), "A1");
    EXPECT_EQ(certaintyExportHeading(none, 3, ";"), "Candidate Number");
    CertaintyExportOptions some = none;
    some.Name = true;
    some.Percent = true;
    // The scores are sized before Scores[1] is written; the percentage column takes its value from
    // that entry.
    c.sizeScores(1);
    c.Scores[1].Weighted = 62.5f;
    EXPECT_EQ(certaintyExportLine(c, some, 3, ";", ","), "A1;\"Ann; Bee\";62,50");
}

// A .RES ending on the response file's name is dropped before the choice is added. An empty ini
// file gives every box checked, and an unchecked one must survive saving and loading.
TEST(CertaintyScoreExport, FileNamesAndStoredChoices)
{
    EXPECT_EQ(certaintyExportFileName("/imp", "EXAM1", kCertaintyAttended), "/imp/EXAM1 Attended.csv");
    EXPECT_EQ(certaintyExportFileName("/imp", "EXAM1.RES", kCertaintySelected), "/imp/EXAM1 Selected.csv");
    EXPECT_EQ(certaintyExportFileName("/imp", "EXAM1", kCertaintyAll), "/imp/EXAM1 All.csv");

    ini::MemIniFile ini;
    CertaintyExportOptions options = LoadCertaintyExportOptions(ini);
    EXPECT_TRUE(options.Headings && options.Name && options.Correct && options.Percent && options.CM &&
        options.CMRaw && options.Count);
    options.CMRaw = false;
    SaveCertaintyExportOptions(ini, options);
    // The fallback is an empty string, so a key that was not saved cannot be mistaken for a stored
    // 0.
    EXPECT_EQ(ini.readString("CM Export", "CMRaw", ""), "0");
    EXPECT_FALSE(LoadCertaintyExportOptions(ini).CMRaw);
}

TEST(CertaintyScoreExport, AFileThatCannotBeCreatedIsNoSuccess)
{
    test::TempRoot root;
    ItemScene scene = test::singleAnswerScene(10);
    makeCertainty(scene);
    addMarked(scene, "C1", "Ann", 5, '1', '1');
    // A folder already standing at the export's path makes creating the file fail whatever rights
    // the test runs with.
    fs::create_directory(root / "x.csv");
    ScriptedMessages messages;
    messages.expect(MessageType::Error, "Error creating '" + (root / "x.csv").string() + "'.", mrNo);
    CertaintyExportRequest request;
    request.exportFile = root / "x.csv";
    EXPECT_FALSE(RunCertaintyExport(*scene.context, request, messages));
    EXPECT_NE(scene.progress.hints.back(), "Export Complete.");
    EXPECT_TRUE(messages.allShown());
}

} // namespace
} // namespace km
