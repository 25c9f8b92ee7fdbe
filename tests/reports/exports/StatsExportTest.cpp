/*
 * Checks the export of item statistics at two levels: the helpers that make headers, values,
 * delimiters and file names, and createStatsExport, which writes whole files. The helper tests
 * pass in hand-made texts and compare strings. The run tests fill an ItemScene with response
 * strings, run the export into a temporary folder and read the files back as bytes. Each message
 * box has to be queued in ScriptedMessages before the run that shows it, and allShown() at the end
 * proves that it did appear.
 */
#include "reports/ItemStatsScene.h"
#include "reports/exports/StatsExportColumns.h"
#include "reports/exports/StatsExportRun.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

namespace km {
namespace {

using test::ItemScene;
using test::ScriptedMessages;

// A visible bar serves as the record end, so the expected text shows where it falls and it cannot
// be mistaken for a field delimiter.
std::string join(const std::vector<std::string>& texts, const std::string& delimiter)
{
    return statExportLine(texts, delimiter, "|");
}

TEST(StatsExportColumns, HeadersInBothStylesAndTheItemNames)
{
    StatColumnShape shape;
    shape.maxAnswerLetters = 2;
    shape.trueFalsePresent = true;
    // One column choice can stand for several fields. Here the true/false letters D, F and T come
    // before the two answer letters; with the flag off they disappear and only the letters up to
    // maxAnswerLetters remain.
    EXPECT_EQ(statColumnHeader(StatColumn::RespStatsItems, ";", shape), "Multi;Blank;D;F;T;A;B");
    shape.trueFalsePresent = false;
    shape.maxAnswerLetters = 3;
    EXPECT_EQ(statColumnHeader(StatColumn::RespStatsItems, ",", shape), "Multi,Blank,A,B,C");
    EXPECT_EQ(statColumnHeader(StatColumn::RespStatsFifths, ",", shape), "Fifth 1,Fifth 2,Fifth 3,Fifth 4,Fifth 5");
    EXPECT_EQ(statColumnHeader(StatColumn::QStatsCoCo, ",", shape), "Question Corr.");

    // The short style keeps to the 8 characters of statistics packages; the
    // correlation column's name is the one the files have always carried.
    shape.shortNames = true;
    shape.maxAnswerLetters = 3;
    // Shared by all columns of the catalogue, so a short name may not be repeated even between two
    // different columns.
    std::set<std::string> seen;
    for (const StatColumnInfo& info : statColumnCatalogue()) {
        // The extra tab closes the last name, so the loop below can treat it like the others.
        const std::string names = statColumnHeader(info.column, "\t", shape) + "\t";
        // Cuts the header at each tab. For "A\tB\t" the names are taken from 0 and from 2; the
        // search from 4 finds nothing and ends the loop.
        for (std::size_t from = 0, tab; (tab = names.find('\t', from)) != std::string::npos; from = tab + 1) {
            const std::string name = names.substr(from, tab - from);
            EXPECT_LE(name.size(), name == "CorrCoeff" ? 9u : 8u) << name;
            EXPECT_TRUE(seen.insert(name).second) << name;
        }
    }
    EXPECT_EQ(statColumnHeader(StatColumn::RespStatsFifths, ",", shape), "Fifth1,Fifth2,Fifth3,Fifth4,Fifth5");
}

TEST(StatsExportColumns, ValuesJoinAndLinesEndWithTheRecordEndOnly)
{
    TQuestionStatTexts q;
    TResponseStatTexts r;
    q.QuestionNo = "7";
    r.Fifths = {"1.0", "2.0", "3.0", "4.0", "5.0"};
    // Five texts are on offer, but with one answer letter only three are taken: multiple, blank
    // and the first letter.
    r.Items = {"a", "b", "c", "d", "e"};
    StatColumnShape shape;
    shape.maxAnswerLetters = 1;
    EXPECT_EQ(statColumnValues(StatColumn::RespStatsFifths, ";", shape, q, r), "1.0;2.0;3.0;4.0;5.0");
    EXPECT_EQ(statColumnValues(StatColumn::RespStatsItems, ";", shape, q, r), "a;b;c");
    // The delimiter stands between values only. The record end follows the last value directly,
    // with no delimiter before it.
    EXPECT_EQ(join({"7", "x", "y"}, ","), "7,x,y|");
    // Texts are cut to ten characters; the 14 digits given here lose their last four.
    EXPECT_EQ(statText("12345678901234"), "1234567890");
}

TEST(StatsExportColumns, NumbersKeepFiveSignificantDigits)
{
    struct Case {
        double value;
        const char* separator;
        const char* text;
    };
    // The value is first rounded to five significant digits and then written with three decimals:
    // 123.4567 becomes 123.46 and prints as 123.460, and 12345.678 becomes 12346.000. 123456.7 has
    // more than five digits before the point and goes over to exponent form. The separator
    // replaces the point, as in 2,250.
    for (const Case& c : {Case{0.5, ".", "0.500"}, Case{-0.12345, ".", "-0.123"}, Case{12345.678, ".", "12346.000"},
             Case{123.4567, ".", "123.460"}, Case{123456.7, ".", "1.2346E005"}, Case{2.25, ",", "2,250"}}) {
        EXPECT_EQ(statNumber(c.value, c.separator), c.text) << c.value;
    }
    EXPECT_EQ(statOneDecimal(45, "."), "45.0");
}

TEST(StatsExportColumns, FieldDelimiterRoundTrips)
{
    struct Case {
        const char* delimiter;
        const char* stored;
    };
    // Printable delimiters are stored as they are, control characters as $ and two hex digits. The
    // digit 9 is the special case: stored plainly it would be read back as the decimal code of a
    // tab, so it is written as $39.
    for (const Case& c : {Case{"\t", "$09"}, Case{",", ","}, Case{";", ";"}, Case{"::", "::"}, Case{"9", "$39"},
             Case{"\x1f", "$1F"}}) {
        EXPECT_EQ(encodeFieldDelimiter(c.delimiter), c.stored);
        EXPECT_EQ(decodeFieldDelimiter(c.stored), c.delimiter);
    }
    // What older settings hold: a code in decimal.
    EXPECT_EQ(decodeFieldDelimiter("9"), "\t");
    EXPECT_EQ(recordEndText(recordEndOfKey("CROnly")), "\r");
    // A key that is not known falls back to carriage return and line feed.
    EXPECT_EQ(recordEndText(recordEndOfKey("junk")), "\r\n");
}

TEST(StatsExportColumns, ExportFileNames)
{
    // Folder checks are answered from this set, not from the disk. The match is by exact text, so
    // "/data/" needs its closing slash.
    const std::set<std::string> existing{"/imports", "/bank", "/data/"};
    StatsExportNameRequest r;
    // The slash in the node's name is dropped, since it would otherwise act as a folder separator:
    // "Maths/Paper 1" gives "MathsPaper 1".
    r.chosenFileName = statsFileNameForNode("/data/Exam1", "Maths/Paper 1");
    r.importFolder = "/imports";
    r.questionBankFolder = "/bank";
    r.folderExists = [&](const std::string& f) { return existing.count(f) > 0; };
    StatsExportNames names = statsExportFileName(r);
    EXPECT_EQ(names.exportFile, "/imports/MathsPaper 1.csv");
    EXPECT_EQ(names.base, "MathsPaper 1");

    // The question bank switches both the folder and the extension, to /bank and .exp.
    r.questionBank = true;
    EXPECT_EQ(statsExportFileName(r).exportFile, "/bank/MathsPaper 1.exp");

    r.questionBank = false;
    // A name picked together with an existing folder keeps its own extension, .dat, until
    // forceExtension is set; then exportExtension replaces it.
    r.chosenFileName = "/data/picked.dat";
    r.chosenFolder = "/data/";
    EXPECT_EQ(statsExportFileName(r).exportFile, "/data/picked.dat");
    r.exportExtension = "txt";
    r.forceExtension = true;
    EXPECT_EQ(statsExportFileName(r).exportFile, "/data/picked.txt");

    // A folder that is gone gives way to the chosen file's own.
    r.chosenFolder = "/gone";
    // With forcing off again, the "txt" still held in exportExtension is not used. The .exp ending
    // nevertheless turns into .csv, as this is no longer a question bank export.
    r.forceExtension = false;
    r.chosenFileName = "/data/old.exp";
    EXPECT_EQ(statsExportFileName(r).exportFile, "/data/old.csv");
}

TEST(StatsExportColumns, GroupFilesStayInTheExportFolder)
{
    EXPECT_EQ(groupExportFile("/out/Stats.csv", ""), "/out/Stats.csv");
    EXPECT_EQ(groupExportFile("/out/Stats.csv", "North"), "/out/Stats - North.csv");
    // The group goes in before the first dot of the file name, not before the last one, so "v2"
    // stays with the extension.
    EXPECT_EQ(groupExportFile("/out/Stats.v2.csv", "North"), "/out/Stats - North.v2.csv");
    // Dots and slashes that would lead to another folder are taken out of the group's value,
    // leaving "ab" inside /out.
    EXPECT_EQ(groupExportFile("/out/Stats.csv", "../a/b"), "/out/Stats - ab.csv");
}

std::string fileText(const std::filesystem::path& file)
{
    // Binary mode keeps \r\n as it was written; the tests compare record ends byte by byte.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Three questions keyed A of five letters; four candidates in two classes.
void addClasses(ItemScene& scene)
{
    scene.sheet.Info.Lookups.push_back({});
    scene.sheet.Info.Lookups.back().Sortable = true;
    // Question 1 is right for three of the four candidates, question 2 for two and question 3 for
    // one, giving 0.750, 0.500 and 0.250. North holds AAA and ABB, south AAB and BBB.
    for (const auto& [responses, group] : {std::pair{"AAA", "North"}, std::pair{"AAB", "south"},
             std::pair{"ABB", "North"}, std::pair{"BBB", "south"}}) {
        scene.add(responses);
        scene.rows.rows().back().User[0] = group;
    }
}

TEST(StatsExportRun, WritesARowPerPositionWithItsFiguresAndAFilePerGroup)
{
    test::TempRoot root;
    ItemScene scene = test::singleAnswerScene(3);
    addClasses(scene);
    TReportOptions options;
    ScriptedMessages messages;
    messages.expect(MessageType::Information, "The export files have been created.", mrOk);
    StatsExportRequest request;
    request.candidateChoice = kChoiceAttended;
    request.byGroup = true;
    // Fields are counted from one here: field 1 is the value that addClasses puts in User[0].
    request.groupFieldNo = 1;
    request.fieldNames = true;
    request.shortNames = true;
    request.columns = {StatColumn::RespNo, StatColumn::RespFacility, StatColumn::RespStatsCPct,
        StatColumn::RespStatsThirds, StatColumn::RespStatsItems};
    request.exportFile = root.path() / "Stats.csv";

    const StatsExportResult result = createStatsExport(*scene.context, options, request, messages);

    // The file for all candidates comes first, followed by one for each group.
    ASSERT_EQ(result.written.size(), 3u);
    EXPECT_EQ(result.written[1].filename(), "Stats - North.csv");
    EXPECT_EQ(result.written[2].filename(), "Stats - south.csv");
    const std::string all = fileText(root.path() / "Stats.csv");
    EXPECT_EQ(all.substr(0, all.find("\r\n")),
        "RespNo,RespFac,RespCorr,AllRight,AllWrong,AllR-W,AllVoid,UpRight,UpWrong,UpR-W,UpVoid,LowRight,LowWrong,"
        "LowR-W,LowVoid,Multi,Blank,A,B,C,D,E");
    // Question 1 has 75.0 right and 25.0 wrong, and the third figure of the block is their
    // difference, 50.0.
    EXPECT_NE(all.find("\r\n1,0.750,75.000,75.0,25.0,50.0,0.0,"), std::string::npos) << all;
    // The end of the same row: no multiple or blank answers, A at 75, B at 25 and C to E at zero.
    // The "2," after the line end shows that the next question starts right there.
    EXPECT_NE(all.find(",0.000,0.000,75.000,25.000,0.000,0.000,0.000\r\n2,"), std::string::npos) << all;
    // One header row and three question rows, each closed by its own line end, the last one
    // included.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 4);
    EXPECT_EQ(all.substr(all.size() - 2), "\r\n");
    const std::string north = fileText(result.written[1]);
    // Both North candidates answered question 1 with A, so the group's figure is 1.000 against
    // 0.750 for everyone.
    EXPECT_NE(north.find("\r\n1,1.000,100.000,"), std::string::npos) << north;
    EXPECT_TRUE(messages.allShown());
}

TEST(StatsExportRun, GroupsWhoseFileNamesWouldMeetGetNumberedFiles)
{
    // Each value loses characters on its way into a file name, so several
    // would land on one file; every group still keeps a file of its own.
    test::TempRoot root;
    ItemScene scene = test::singleAnswerScene(3);
    scene.sheet.Info.Lookups.push_back({});
    scene.sheet.Info.Lookups.back().Sortable = true;
    // "a/b" and "ab" both give "ab", ".hidden" and "hidden" both give "hidden", and the last three
    // values give an empty name. Numbers follow the sorted order of the values, not the order of
    // adding: "\x01" sorts first and keeps the plain name, "." gets (2) and ".." gets (3).
    const std::vector<std::string> values = {"a/b", "ab", ".hidden", "hidden", ".", "..", std::string(1, '\x01')};
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Values at even places answer B and those at odd places A, so two values that meet in one
        // file name can be told apart by their figures.
        scene.add(i % 2 ? "AAA" : "BBB");
        scene.rows.rows().back().User[0] = values[i];
    }
    TReportOptions options;
    ScriptedMessages messages;
    // Only groups with a numbered file are listed, under their original values. The empty name
    // accounts for the two spaces in "Stats -  (2).csv".
    messages.expect(MessageType::Information,
        "The export files have been created.\r\n\r\nThese groups would have shared a file name, so their files are "
        "numbered:\r\n\".\": Stats -  (2).csv\r\n\"..\": Stats -  (3).csv\r\n\"ab\": Stats - ab (2).csv\r\n"
        "\"hidden\": Stats - hidden (2).csv",
        mrOk);
    StatsExportRequest request;
    request.candidateChoice = kChoiceAttended;
    request.byGroup = true;
    request.groupFieldNo = 1;
    request.columns = {StatColumn::RespNo, StatColumn::RespStatsCPct};
    request.exportFile = root.path() / "Stats.csv";

    const StatsExportResult result = createStatsExport(*scene.context, options, request, messages);

    // One file for each value and one more for all candidates.
    ASSERT_EQ(result.written.size(), values.size() + 1);
    const std::set<std::filesystem::path> distinct(result.written.begin(), result.written.end());
    EXPECT_EQ(distinct.size(), result.written.size());
    for (const auto& file : result.written)
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
    // "a/b" answered B throughout and "ab" A: each file holds its own group.
    EXPECT_NE(fileText(root.path() / "Stats - ab.csv").find("1,0.000\r\n"), std::string::npos);
    EXPECT_NE(fileText(root.path() / "Stats - ab (2).csv").find("1,100.000\r\n"), std::string::npos);
    EXPECT_TRUE(messages.allShown());
}

TEST(StatsExportRun, OneRowPerQuestionWithoutResponseStatisticsAndTestQuestionsLeftOut)
{
    test::TempRoot root;
    ItemScene scene = test::singleAnswerScene(3);
    addClasses(scene);
    scene.settings.IncludeTestQns = false;
    // Question 2 becomes a test question, which the setting above excludes. Its row goes, but
    // question 3 keeps its number and does not move up to 2.
    scene.scoring.question(2).TestQuestion = true;
    TReportOptions options;
    ScriptedMessages messages;
    messages.expect(MessageType::Information, "The export file has been created.", mrOk);
    StatsExportRequest request;
    request.candidateChoice = kChoiceAttended;
    // Without response statistics there is one row for each question.
    request.responseStats = false;
    request.columns = {StatColumn::QuestNo, StatColumn::QStatsMean};
    request.fieldDelimiter = "\t";
    request.recordDelimiter = "\n";
    request.exportFile = root.path() / "Q.csv";

    createStatsExport(*scene.context, options, request, messages);

    // With fieldNames not set there is no header row, so the whole file can be compared. Both
    // chosen delimiters show up in it.
    EXPECT_EQ(fileText(request.exportFile), "1\t0.750\n3\t0.250\n");
    EXPECT_TRUE(messages.allShown());
}

TEST(StatsExportRun, AQuestionEveryoneGotRightHasNoSpreadAndNoPointBiserial)
{
    // 5000 candidates all right on question 1; questions 2 and 3 split them
    // into three tied blocks, two of them across a group bound.
    test::TempRoot root;
    ItemScene scene = test::singleAnswerScene(3);
    // The remainders 0, 1 and 2 occur 1667, 1667 and 1666 times. Question 2 is right for the first
    // two blocks, 3334 of 5000 or 66.680 percent, and question 3 for the first block only, 33.340
    // percent.
    for (int c = 0; c < 5000; ++c)
        scene.add(c % 3 == 0 ? "AAA" : (c % 3 == 1 ? "AAB" : "ABB"));
    TReportOptions options;
    ScriptedMessages messages;
    messages.expect(MessageType::Information, "The export file has been created.", mrOk);
    StatsExportRequest request;
    request.candidateChoice = kChoiceAttended;
    request.columns = {StatColumn::RespNo, StatColumn::RespStatsStDev, StatColumn::RespStatsPointB,
        StatColumn::RespStatsCPct};
    request.exportFile = root.path() / "Stats.csv";

    createStatsExport(*scene.context, options, request, messages);

    const std::string text = fileText(request.exportFile);
    // For question 1 the share right is 1, so the deviation is 0 and the point biserial, which
    // would divide by zero, is written as 0.000. For question 2 the deviation is the root of
    // 0.6668 x 0.3332, or 0.471. The 0.866 comes from total scores of 3, 2 and 1 that include the
    // question itself.
    EXPECT_EQ(text, "1,0.000,0.000,100.000\r\n2,0.471,0.866,66.680\r\n3,0.471,0.866,33.340\r\n");
    EXPECT_TRUE(messages.allShown());
}

TEST(StatsExportRun, NoCandidatesAndAnUncreatableFileAreReported)
{
    test::TempRoot root;
    ItemScene scene = test::singleAnswerScene(3);
    addClasses(scene);
    TReportOptions options;
    ScriptedMessages messages;
    StatsExportRequest request;
    request.candidateChoice = kChoiceAttended;
    request.columns = {StatColumn::RespNo};
    // The folder "missing" is not created, so opening the file fails.
    request.exportFile = root.path() / "missing" / "S.csv";
    // The box is answered with No, after which the run ends as failed and lists no file.
    messages.expect(MessageType::Error,
        "Error creating '" + request.exportFile.string() + "'. \nPlease check if the file is not already opened", mrNo);

    const StatsExportResult result = createStatsExport(*scene.context, options, request, messages);
    EXPECT_TRUE(result.failed);
    EXPECT_TRUE(result.written.empty());

    // The same scene without its candidates; sheet and scoring stay as they were, so the missing
    // rows alone cause the second message.
    scene.rows.rows().clear();
    request.exportFile = root.path() / "S.csv";
    messages.expect(MessageType::Error, "No candidates on which to perform item analysis.", mrOk);
    EXPECT_TRUE(createStatsExport(*scene.context, options, request, messages).written.empty());
    // The check for candidates comes before the file is created, so not even an empty one is left
    // behind.
    EXPECT_FALSE(std::filesystem::exists(request.exportFile));
    EXPECT_TRUE(messages.allShown());
}

} // namespace
} // namespace km
