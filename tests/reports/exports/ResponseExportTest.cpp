// The response and score export: the content choices, sub-test counts with
// their header rows, absentees, questions without a key, quoting of names
// and fields, and the stored choices.
#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ResponseCodes.h"
#include "model/scores/ExamScores.h"
#include "platform/ByteSink.h"
#include "platform/ini/IniFile.h"
#include "reports/exports/ExportRecordWriter.h"
#include "reports/exports/ResponseExport.h"
#include "support/RecordingProgress.h"

#include <gtest/gtest.h>

namespace km::test {
namespace {

// Ten questions, 1 to 5 in Alg and 6 to 10 in Geo, and three candidates, the last of them absent.
// The tests change the rows or the options and compare the exact bytes that run() returns, so a
// change to a row here shows up in more than one expected text.
struct ExportScene {
    TSheetDef sheet = sheetWithPapers({paperSpec(1, 5, 10)});
    // The first nine questions take A as the right answer. The tenth gives 0 for all five letters,
    // which makes it the question without a key: its score prints as *.* although both present
    // candidates answered A.
    ScoringList scoring = ScoringListBuilder(sheet.Info).singles(9).single({0, 0, 0, 0, 0}).build();
    std::unique_ptr<TExamInfo> root = ExamTreeBuilder("Maths", 1, 10).subTest("Alg", 1, 5).subTest("Geo", 6, 5).build();
    MemoryCandidateRows rows;
    RecordingProgress progress;

    ExportScene()
    {
        TLookupSpec school;
        school.Label = "School";
        school.Type = kLookupText;
        school.Exported = true;
        sheet.Info.Lookups.push_back(school);
        add("101", "Ann", "AAAAABBBBA");
        add("102", "Bob \"B\", Jr", "AB  CAAAAA");
        add("103", "Cy", "AAAAAAAAAA", 1); // absent
    }

    void add(std::string no, std::string name, std::string responses, std::int32_t scanned = 0)
    {
        CandidateRow row;
        row.CandNo = std::move(no);
        row.CandName = std::move(name);
        row.Responses = std::move(responses);
        row.Scanned = scanned;
        // The line break inside the value must not split the record. Each of its two characters
        // becomes a space, hence "North  side" with two spaces in the expected lines.
        row.User[0] = "North\r\nside";
        rows.rows().push_back(row);
    }

    std::string run(const ResponseExportOptions& options)
    {
        ResponseExportJob job{scoring, sheet, *root, {}, options, ExportedLookups(sheet), {"School"}, {}};
        MemorySink sink;
        ExportLineSink lines(sink);
        WriteResponseExport(job, rows, lines, progress);
        // Flushed before the bytes are read, so that no text is still waiting in the line sink
        // when the string is made.
        lines.flush();
        // The export has to end its walk over the candidate rows, not just stop reading them.
        EXPECT_FALSE(rows.walking());
        return std::string(sink.bytes().begin(), sink.bytes().end());
    }
};

TEST(ResponseExport, DefaultsGiveNumberAndTwoDecimalScoresPerPresentCandidate)
{
    ExportScene scene;
    EXPECT_EQ(scene.run({}),
        "101,1.00,1.00,1.00,1.00,1.00,0.00,0.00,0.00,0.00,*.*\r\n"
        "102,1.00,0.00,0.00,0.00,0.00,1.00,1.00,1.00,1.00,*.*\r\n");
}

TEST(ResponseExport, ResponsesFormOneColumnUnlessCommaSeparated)
{
    ExportScene scene;
    // The third answer becomes a C with the flag set. The output shows a plain C, so the flag
    // leaves no mark in the text.
    scene.rows.rows()[0].Responses[2] = responseCode('C', true);
    ResponseExportOptions options;
    options.Content = ResponseExportContent::Responses;
    options.CommaSeparated = false;
    options.CandName = true;
    options.Fields = {true};
    // Blank answers stay as spaces, so the column keeps ten characters and each answer its
    // position. Quotes inside a name are doubled.
    EXPECT_EQ(scene.run(options),
        "101,\"Ann\",\"North  side\",AACAABBBBA\r\n"
        "102,\"Bob \"\"B\"\", Jr\",\"North  side\",AB  CAAAAA\r\n");
    options.CommaSeparated = true;
    options.CandName = false;
    options.Fields = {};
    // The 24 characters are the number, ten pairs of comma and letter, and the \r, which proves
    // that no column follows the tenth answer.
    EXPECT_EQ(scene.run(options).substr(0, 24), "101,A,A,C,A,A,B,B,B,B,A\r");
}

TEST(ResponseExport, CountsPerSubTestWithHeaderRows)
{
    // Candidate 102 answered "AB  C" in Alg: one A is correct, B and C are incorrect, two blanks
    // are void, giving 1,2,2. Geo gives 4,0,0 as question 10 is left out, and the whole exam,
    // which comes first, is the sum 5,2,2.
    ExportScene scene;
    ResponseExportOptions options;
    options.Content = ResponseExportContent::Counts;
    options.AllExams = true;
    options.Header = true;
    // The unkeyed last question counts as neither correct, incorrect nor void.
    EXPECT_EQ(scene.run(options),
        "\"\",\"Maths\",\"\",\"\",\"Alg\",\"\",\"\",\"Geo\",\"\",\"\"\r\n"
        "\"CandNo\",\"Correct\",\"Incorrect\",\"Void\",\"Correct\",\"Incorrect\",\"Void\",\"Correct\","
        "\"Incorrect\",\"Void\"\r\n"
        "101,5,4,0,5,0,0,0,4,0\r\n"
        "102,5,2,2,1,2,2,4,0,0\r\n");
}

TEST(ResponseExport, ChoicesSurviveTheSettingsFile)
{
    // The section starts with a key that saving does not write, to show that saving clears the
    // section first instead of adding to it.
    ini::MemIniFile ini("[ExportResponses]\nStale=1\n");
    ResponseExportOptions options;
    options.Exam = 2;
    options.Content = ResponseExportContent::Counts;
    options.Decimals = 3;
    options.Fields = {true};
    SaveResponseExportDefaults(ini, options, {"School"});
    EXPECT_FALSE(ini.valueExists("ExportResponses", "Stale"));
    // A field's choice is stored under the field's own label, so loading needs the same labels to
    // find it again.
    EXPECT_EQ(ini.readString("ExportResponses", "School", ""), "1");
    const ResponseExportOptions back = LoadResponseExportDefaults(ini, {"School"});
    EXPECT_EQ(back.Exam, 2);
    EXPECT_EQ(back.Content, ResponseExportContent::Counts);
    EXPECT_EQ(back.Decimals, 3);
    EXPECT_EQ(back.Fields, std::vector<bool>{true});
    EXPECT_FALSE(back.IncorrectOnly); // read only with the feedback choice
    // An empty settings file must give usable choices: scores as content and the candidate number
    // switched on.
    const ResponseExportOptions fresh = LoadResponseExportDefaults(ini::MemIniFile(), {"School"});
    EXPECT_EQ(fresh.Content, ResponseExportContent::Scores);
    EXPECT_TRUE(fresh.CandNo);
}

} // namespace
} // namespace km::test
