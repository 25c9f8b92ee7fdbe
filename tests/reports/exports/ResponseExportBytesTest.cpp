// Whole export files of a small response file that exercises every rule a
// line depends on: two papers (single answer and three-part true/false),
// exam versions held in a user field, a question without a correct answer,
// a test question left out, variable and void scores, certainty marks,
// hand-changed, multiple and missing responses, a sub-test selection, an
// absent and a blank candidate. Any change of a byte in any content kind
// fails here.
#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamTree.h"
#include "model/exam/ResponseCodes.h"
#include "model/scores/ExamScores.h"
#include "platform/ByteSink.h"
#include "reports/exports/ExportRecordWriter.h"
#include "reports/exports/ResponseExport.h"
#include "support/RecordingProgress.h"

#include <gtest/gtest.h>

#include <functional>

namespace km::test {
namespace {

// Builds one fixed scene of five candidates, runs the response export over it into memory and
// compares the whole text with literal lines. BytesScene fills sheet, scoring list, exam tree and
// rows in its constructor; its run() wraps them in a job and returns the bytes written. The test
// walks a table of cases, each changing some default options and giving its separators, with a new
// scene every time. The expected texts depend on the exact keys and response strings of the
// constructor, so a change there can move several cases at once.
constexpr int kAnswers = 12; // six single-answer positions, two questions of three parts

struct BytesScene {
    TSheetDef sheet = sheetWithPapers({paperSpec(1, 4, 6), paperSpec(0, 3, 6)});
    ScoringList scoring;
    // Nodes are numbered with each parent before its children: 0 Exam, 1 Singles, 2 Early, 3
    // Parts. The cases choose a node by this number, and character n of the selection field
    // decides on node n.
    std::unique_ptr<TExamInfo> root = ExamTreeBuilder("Exam", 1, kAnswers)
                                          .paper("Singles", 1, 1, 6)
                                          .subTest("Early", 1, 3)
                                          .paper("Parts", 2, 7, 6, 3)
                                          .build();
    MemoryCandidateRows rows;
    RecordingProgress progress;
    ScoringSettings settings;

    BytesScene()
    {
        sheet.Info.CM = true;
        sheet.Info.CMLevels = 3;
        sheet.Info.CMTags = "123";
        TLookupSpec version;
        version.Label = "Version";
        version.Type = kLookupText;
        version.VersionPaper = 1;
        version.Exported = true;
        TLookupSpec selection;
        selection.Label = "Choice";
        selection.Type = kLookupText;
        selection.Selection = true;
        selection.Exported = true;
        // The order matters: add() puts the version in User[0] and the selection in User[1].
        sheet.Info.Lookups = {version, selection};

        ScoringListBuilder builder(sheet.Info);
        builder.block(0).VariableScoring = true;
        builder.single({1, 0, 0, 0})            // A
            .single({0, 0.5f, 1, 0})            // C, B half
            .single({0, 0, 0, 0})               // no correct answer
            .single({0, 1, 0, 0})               // B, a test question
            .single({0, 0, 0, 1})               // D
            .single({1, 0, 0, 0}, -0.25f)       // A, a void answer costs a quarter
            .trueFalse({1, 0, 1})               // T F T
            .trueFalse({0, 1, 0.5f});           // F T, the third part don't know
        builder.block(1).CorrectScore = 1;
        builder.block(1).IncorrectScore = -1;
        scoring = builder.build();
        // With IncludeTestQns off below, a right B here still scores 0.00, is in none of the
        // counts and gets its feedback text as if it were wrong.
        scoring.question(4).TestQuestion = true;
        // Version 2 swaps the first two questions.
        scoring.question(1).VersionQuestion[0] = 2;
        // Ann has version 2 and starts with BA, so question 1 reads position 2, question 2 reads
        // position 1, and the export shows A then B.
        scoring.question(2).VersionQuestion[0] = 1;
        scoring.header().LastVersionSlot = 0;
        settings.IncludeTestQns = false;

        root->QuestionCount = 8;
        PrepareExamTree(*root, &sheet, kAnswers);

        const char flaggedB = responseCode('B', true);
        // Each response string holds six single answers, six true/false parts and then twelve
        // certainty marks. The marks do not follow the version swap: Ann's question 1 takes its
        // answer from position 2 but its mark from the first mark position, hence A,1 in the
        // expected line.
        add("101", "Ann", "2", "111", std::string("BAC") + flaggedB + "DA" + "TFTFTD" + "123321" + "312 ><");
        // The selection 01 drops node 1 and keeps node 2; node 3 lies past its end and is kept
        // too. So Bob has no line in the case for Singles, while the whole exam still lists him.
        add("102", "Bob \"B\", Jr", "1", "01", "ACABD>" "FFTTFT" "333333" "111111");
        add("103", "Cy", "x", "", "<B DAB" "T F  T" "2 2 2 " "1 2 3 ");
        // Scanned 1 keeps Di out of every case, even the one that lists all nodes, although the
        // answers are filled in.
        add("104", "Di", "1", "1", "ACABDA" "TFTFTD" "333333" "333333", 1); // absent
        // Ed shows up only where AllExams is set, with every counted answer void: 10 for the exam,
        // 4 for Singles, 2 for Early, 6 for Parts.
        add("105", "Ed", "", "10", std::string(kAnswers * 2, ' '));          // took nothing
    }

    void add(std::string no, std::string name, std::string version, std::string selection, std::string responses,
        std::int32_t scanned = 0)
    {
        CandidateRow row;
        row.CandNo = std::move(no);
        row.CandName = std::move(name);
        row.Responses = std::move(responses);
        row.Scanned = scanned;
        row.User[0] = std::move(version);
        row.User[1] = std::move(selection);
        rows.rows().push_back(row);
    }

    std::string run(const ResponseExportOptions& options, const std::string& listSeparator = ",",
        const std::string& decimalSeparator = ".", std::vector<std::string> feedback = {})
    {
        ResponseExportJob job{scoring, sheet, *root, settings, options, ExportedLookups(sheet),
            {"Version", "Choice"}, std::move(feedback), listSeparator, decimalSeparator};
        MemorySink sink;
        ExportLineSink lines(sink);
        WriteResponseExport(job, rows, lines, progress);
        lines.flush();
        return std::string(sink.bytes().begin(), sink.bytes().end());
    }
};

struct Case {
    const char* name;
    std::function<void(ResponseExportOptions&)> choose;
    const char* listSeparator;
    const char* decimalSeparator;
    bool feedback;
    const char* expected;
};

TEST(ResponseExportBytes, EveryContentKindKeepsItsBytes)
{
    // In the first case a right answer earns its mark, 1 to 3, and a wrong one gives 0, -1 or -2.
    // Void answers give -2 in these lines. Without a readable mark a right answer gives 1 and a
    // wrong one -2. Question 3 has no key and shows *.*, yet Ann's mark of 3 still earns 3.
    const Case cases[] = {
        {"scores with certainty marks", [](ResponseExportOptions& o) { o.SA = true; }, ",", ".", false,
            "101,1.00,1,0.50,-1,*.*,3,0.00,-2,1.00,2,1.00,1,1.00,3,1.00,1,1.00,2,1.00,1,1.00,1,0.00,-2\r\n"
            "102,1.00,3,1.00,3,*.*,3,0.00,-2,1.00,3,-0.25,-2,-1.00,0,1.00,1,1.00,1,-1.00,0,-1.00,0,0.00,0\r\n"
            "103,0.00,-2,0.50,-2,*.*,-2,0.00,-2,0.00,-1,0.00,-2,1.00,1,0.00,-2,-1.00,-1,0.00,-2,0.00,-2,0.00,-2\r\n"},
        {"scores of a sub-test, three decimals, regional separators",
            [](ResponseExportOptions& o) {
                o.Exam = 2;
                o.Decimals = 3;
                o.CandName = true;
                o.Fields = {true, true};
            },
            ";", ",", false,
            "101;\"Ann\";\"2\";\"111\";1,000;0,500;*.*\r\n"
            "102;\"Bob \"\"B\"\", Jr\";\"1\";\"01\";1,000;1,000;*.*\r\n"
            "103;\"Cy\";\"x\";\"\";0,000;0,500;*.*\r\n"},
        {"scores of the true/false paper, no decimals", [](ResponseExportOptions& o) {
                // Bob's last T meets a part keyed as don't know: it scores 0 here, but is one of
                // his four incorrect answers in the counts.
                o.Exam = 3;
                o.Decimals = 0;
            }, ",", ".", false,
            "101,1,1,1,1,1,0\r\n"
            "102,-1,1,1,-1,-1,0\r\n"
            "103,1,0,-1,0,0,0\r\n"},
        {"responses in one column with certainty marks",
            [](ResponseExportOptions& o) {
                o.Content = ResponseExportContent::Responses;
                // The single answers now share one column, so each follows the mark of the one
                // before it, as in A,1B,2C. True/false parts keep a column each.
                o.CommaSeparated = false;
                o.SA = true;
            },
            ",", ".", false,
            "101,A,1B,2C,3B,3D,2A,1,T,3,F,1,T,2,F, ,T,>,D,<\r\n"
            "102,A,3C,3A,3B,3D,3>,3,F,1,F,1,T,1,T,1,F,1,T,1\r\n"
            "103,<,2B,  ,2D, A,2B, ,T,1, , ,F,2, , , ,3,T, \r\n"},
        {"responses comma separated",
            [](ResponseExportOptions& o) {
                o.Content = ResponseExportContent::Responses;
                o.Exam = 1;
            },
            ";", ".", false,
            "101;A;B;C;B;D;A\r\n"
            "103;<;B; ;D;A;B\r\n"},
        {"feedback for incorrect answers",
            [](ResponseExportOptions& o) {
                // The star stands for a right answer and is not quoted. Question 3 gets it even
                // for Cy's blank, as it has no correct answer; the half-scored B in question 2
                // does not count as right.
                o.Content = ResponseExportContent::Feedback;
                o.CandName = true;
            },
            ",", ".", true,
            "101,\"Ann\",*,\"See \"\"Ch. 2\"\"\",*,\"Q4\",*,*\r\n"
            "102,\"Bob \"\"B\"\", Jr\",*,*,*,\"Q4\",*,\"Q6, twice\"\r\n"
            "103,\"Cy\",\"Think again\",\"See \"\"Ch. 2\"\"\",*,\"Q4\",\"Q5\",\"Q6, twice\"\r\n"},
        {"feedback for every answer",
            [](ResponseExportOptions& o) {
                o.Content = ResponseExportContent::Feedback;
                o.IncorrectOnly = false;
            },
            ",", ".", true,
            "101,\"Think again\",\"See \"\"Ch. 2\"\"\",\"Q3\",\"Q4\",\"Q5\",\"Q6, twice\"\r\n"
            "102,\"Think again\",\"See \"\"Ch. 2\"\"\",\"Q3\",\"Q4\",\"Q5\",\"Q6, twice\"\r\n"
            "103,\"Think again\",\"See \"\"Ch. 2\"\"\",\"Q3\",\"Q4\",\"Q5\",\"Q6, twice\"\r\n"},
        {"counts of every node with header rows",
            [](ResponseExportOptions& o) {
                o.Content = ResponseExportContent::Counts;
                // Each node adds three columns, named once over the first. Ann's 8;1;1 for the
                // exam is the sum of Singles 3;1;0 and Parts 5;0;1; Early is already within
                // Singles.
                o.AllExams = true;
                o.Header = true;
                o.CandName = true;
                o.Fields = {false, true};
            },
            ";", ",", false,
            "\"\";\"\";\"\";\"Exam\";\"\";\"\";\"Singles\";\"\";\"\";\"Early\";\"\";\"\";\"Parts\";\"\";\"\"\r\n"
            "\"CandNo\";\"CandName\";\"Choice\";\"Correct\";\"Incorrect\";\"Void\";\"Correct\";\"Incorrect\";"
            "\"Void\";\"Correct\";\"Incorrect\";\"Void\";\"Correct\";\"Incorrect\";\"Void\"\r\n"
            "101;\"Ann\";\"111\";8;1;1;3;1;0;1;1;0;5;0;1\r\n"
            "102;\"Bob \"\"B\"\", Jr\";\"01\";5;4;1;3;0;1;2;0;0;2;4;0\r\n"
            "103;\"Cy\";\"\";1;5;4;0;3;1;0;1;1;1;2;3\r\n"
            "105;\"Ed\";\"10\";0;0;10;0;0;4;0;0;2;0;0;6\r\n"},
        {"counts of a sub-test without sub-tests",
            [](ResponseExportOptions& o) {
                o.Content = ResponseExportContent::Counts;
                o.Exam = 2;
                o.Header = true;
            },
            ",", ".", false,
            "\"\",\"Early\",\"\",\"\"\r\n"
            "\"CandNo\",\"Correct\",\"Incorrect\",\"Void\"\r\n"
            "101,1,1,0\r\n"
            "102,2,0,0\r\n"
            "103,0,1,1\r\n"},
    };
    // The expected lines stop after the six single answers: the two Parts texts belong to
    // true/false questions, which get no feedback cell.
    const std::vector<std::string> feedback = {"Think again", "See \"Ch. 2\"", "Q3", "Q4", "Q5", "Q6, twice",
        "Parts 1", "Parts 2"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BytesScene scene;
        ResponseExportOptions options;
        c.choose(options);
        EXPECT_EQ(scene.run(options, c.listSeparator, c.decimalSeparator,
                      c.feedback ? feedback : std::vector<std::string>{}),
            c.expected);
    }
}

} // namespace
} // namespace km::test
