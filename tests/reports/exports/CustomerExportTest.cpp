// The customer export run over a scored response file: which format the
// sheet chooses, the save dialogs, the files on disk, and what is kept when
// a candidate does not fit or a file cannot be written.
#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "foundation/services/FilePicker.h"
#include "model/exam/ExamInfo.h"
#include "model/scores/ExamScores.h"
#include "model/settings/KMGlob.h"
#include "platform/ini/IniFile.h"
#include "reports/ReportRunContext.h"
#include "reports/exports/CustomerExport.h"
#include "support/FakeClock.h"
#include "support/RecordingProgress.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <deque>

namespace km::test {
namespace {

namespace fs = std::filesystem;

// Answers the save dialogs in turn (none left: cancelled) and keeps what they asked.
class SavePicker final : public FilePicker {
public:
    // Taken from the front, so a test lists its paths in the order the dialogs appear, as the
    // Dunmor tests do with the key file before the responses file.
    std::deque<fs::path> answers;
    std::vector<FileDialogRequest> asked;

    std::optional<fs::path> openFile(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<fs::path> saveFile(const FileDialogRequest& request) override
    {
        // Recorded before the answers are looked at, so a dialog that ends up cancelled still
        // counts as asked.
        asked.push_back(request);
        if (answers.empty())
            return std::nullopt;
        fs::path answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// The inputs of one run, which a test alters before calling run(). Members initialise in
// declaration order, and that order matters: data needs root, and scoring needs sheet. The
// constructor body runs after them, so the lookups and Questions are set once scoring has already
// been built.
struct CustomerScene {
    TempRoot root;
    fs::path data = root / "data";
    TSystemRec settings;
    TSheetDef sheet = sheetWithPapers({paperSpec(1, 5, 10)});
    ScoringList scoring = ScoringListBuilder(sheet.Info).singles(10).build();
    std::unique_ptr<TExamInfo> tree =
        ExamTreeBuilder("Maths", 1, 10).subTest("Alg", 1, 5).subTest("Geo", 6, 5).build();
    MemoryCandidateRows rows;
    RecordingProgress progress;
    FakeClock clock;
    ini::MemIniFile settingsFile;
    ScriptedMessages messages;
    SavePicker files;

    CustomerScene()
    {
        fs::create_directories(data);
        sheet.FileName = "Customer.sdn";
        // A label's place here matches the place of its value in a row's User array: ComponentID
        // is User[0], School User[1], AssessmentID User[2]. The Mirlo file takes its two id fields
        // from the first and third; the school is not written.
        for (const char* label : {"ComponentID", "School", "AssessmentID"}) {
            TLookupSpec lookup;
            lookup.Label = label;
            lookup.Type = kLookupText;
            sheet.Info.Lookups.push_back(lookup);
        }
        sheet.Info.Questions = 10;
        tree->ExamNumber = 1234567;
        // Ann is added before Bob although her number is higher, so output in number order shows
        // that the rows were sorted. With A as the right answer throughout she has 6 right and 4
        // wrong, 5 and 1 by sub-test.
        add("0003509", "Ann", "AAAAABBBBA", {"C1", "North", "A1"});
        // Bob carries the awkward input: two blanks, a last B with its high bit set (0x42 becomes
        // 0xC2), and a quote inside an id. He has 5 right, 3 wrong and 2 unanswered, 1 and 4 by
        // sub-test.
        add("0001234", "Bob", std::string("AB  CAAAA") + char('B' | 0x80), {"C2", "South", "A\"2"});
        add("0000001", "Cy", "AAAAAAAAAA", {}, 1); // absent
    }

    void add(std::string number, std::string name, std::string responses, std::vector<std::string> user,
        std::int32_t scanned = 0)
    {
        CandidateRow row;
        row.CandNo = std::move(number);
        row.CandName = std::move(name);
        row.Responses = std::move(responses);
        row.Scanned = scanned;
        // A shorter list leaves the remaining User entries at their defaults, as for Cy, who
        // passes none.
        for (std::size_t i = 0; i < user.size(); ++i)
            row.User[i] = user[i];
        rows.rows().push_back(row);
    }

    bool run()
    {
        // Built on each call rather than kept as a member, so it is made from the scene as the
        // test has left it.
        ReportRunContext context(settings, scoring, *tree, sheet, rows, progress, clock);
        CustomerExportInput input{context, settingsFile, messages, files, data, root / "results" / "Maths.RES"};
        return RunCustomerExport(input);
    }
};

TEST(CustomerExport, MirloResultsFileFromEveryExamNode)
{
    CustomerScene scene;
    scene.sheet.ExportName = "MIRLO";
    // The scene creates only the data folder, so the folder of the answered path has to be made
    // here.
    fs::create_directories(scene.root / "results");
    const fs::path file = scene.root / "results" / "Maths.txt";
    scene.files.answers = {file};
    EXPECT_TRUE(scene.run());

    // ASSERT rather than EXPECT: the test must stop here if no dialog was shown, because indexing
    // an empty vector is undefined.
    ASSERT_EQ(scene.files.asked.size(), 1u);
    const FileDialogRequest& asked = scene.files.asked[0];
    EXPECT_EQ(asked.title, "Export File");
    EXPECT_EQ(asked.filter, "Export Files|*.txt");
    EXPECT_EQ(asked.folder, scene.root / "results");
    EXPECT_EQ(asked.fileName, "Maths.txt");
    // By candidate number; the absentee is left out; the hand-changed 'B'
    // counts as a wrong answer.
    EXPECT_EQ(readText(file),
        "\"assessment.points\",\"assessment.grade\",\"moduleenrolment.projgrade\",\"moduleenrolment.grade\","
        "\"moduleenrolment.id\",\"assessment.id\"\r\n"
        "\"5\",\"\",\"1~4\",\"5~3~2\",\"C2\",\"A\"\"2\"\r\n"
        "\"6\",\"\",\"5~1\",\"6~4~0\",\"C1\",\"A1\"\r\n");
    // Mirlo reports success through the progress hint, so no message is scripted, unlike the other
    // three formats.
    EXPECT_EQ(scene.progress.hints.back(), "Export Complete.");
}

TEST(CustomerExport, DunmorKeepsTheKeyFileWhenTheResponsesFileFails)
{
    CustomerScene scene;
    // ExportName stays unset; the decode file alone selects Dunmor.
    scene.tree->DecodeFile = "DUNMOR.DEC";
    const fs::path key = scene.data / "maths.par";
    const fs::path responses = scene.data / "taken";
    fs::create_directories(responses); // a folder: cannot be written as a file
    scene.files.answers = {key, responses};
    scene.messages.expect(MessageType::Error, "Error creating '" + responses.string() + "'");
    EXPECT_FALSE(scene.run());

    ASSERT_EQ(scene.files.asked.size(), 2u);
    EXPECT_EQ(scene.files.asked[0].title, "Correct Answers File");
    EXPECT_EQ(scene.files.asked[0].filter, "Correct Answers|*.PAR");
    EXPECT_EQ(scene.files.asked[0].folder, scene.data);
    EXPECT_EQ(scene.files.asked[1].title, "Candidate Responses File");
    EXPECT_EQ(scene.files.asked[1].filter, "Candidate Responses|*.MRK");
    const std::string keyText = readText(key);
    // The 22 characters are two whole lines: 10 for "0101 Maths", 8 for "02000210" and two line
    // ends of 2. The second line ends in the question count, here 10, without padding.
    EXPECT_EQ(keyText.substr(0, 22), "0101 Maths\r\n02000210\r\n");
    // Two heading lines and six question lines; the full count shows that the key file was
    // complete before the second file failed.
    EXPECT_EQ(std::count(keyText.begin(), keyText.end(), '\n'), 8);
}

TEST(CustomerExport, DunmorWritesBothFilesThenTellsItIsComplete)
{
    CustomerScene scene;
    scene.tree->DecodeFile = "DUNMOR.DEC";
    scene.files.answers = {scene.data / "m.par", scene.data / "m.mrk"};
    scene.messages.expect(MessageType::Information, "Export Complete");
    EXPECT_TRUE(scene.run());
    const std::string text = readText(scene.data / "m.mrk");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 14); // seven lines for each who attended
    // Bob's number comes first, so this file is in number order too.
    EXPECT_EQ(text.substr(0, 7), "0001234");
}

TEST(CustomerExport, BravelAfterItsSaveDialog)
{
    CustomerScene scene;
    scene.sheet.ExportName = "BRAVEL";
    // A short number makes the padding visible: 12 is written as 0012 and split into "00,12".
    scene.tree->ExamNumber = 12;
    const fs::path file = scene.data / "out.exp";
    scene.files.answers = {file};
    scene.messages.expect(MessageType::Information, "Export Complete");
    EXPECT_TRUE(scene.run());
    EXPECT_EQ(scene.files.asked.at(0).filter, "Export Files|*.exp");
    // Bob's line shows 8 answered, his 10 positions less the two blanks, which come out as X. His
    // flagged last response is written as a plain B.
    EXPECT_EQ(readText(file), "00,12,00012,34,5,8,A,B,X,X,C,A,A,A,A,B\r\n"
                              "00,12,00035,09,6,10,A,A,A,A,A,B,B,B,B,A\r\n");
}

TEST(CustomerExport, CancelledDialogWritesNothing)
{
    CustomerScene scene;
    scene.sheet.ExportName = "BRAVEL";
    // No answer was queued, so the picker returns nullopt as if the user had cancelled. No message
    // is scripted either.
    EXPECT_FALSE(scene.run());
    EXPECT_TRUE(fs::is_empty(scene.data));
}

TEST(CustomerExport, OktavFileGoesToTheDataFolderUnasked)
{
    CustomerScene scene;
    scene.sheet.ExportName = "OKTAV";
    scene.messages.expect(MessageType::Information, "Export Complete");
    EXPECT_TRUE(scene.run());
    EXPECT_TRUE(scene.files.asked.empty());
    // The file name holds the exam number 1234567 as 567 then 1234. Rows keep the first four
    // characters of the candidate number, so 0001234 becomes 0001, and the trailer counts 2
    // because the absentee is not written.
    EXPECT_EQ(readText(scene.data / "E5671234.S01"), "E1234567000000\r\n"
                                                     "1234567 0001000000AB  CAAAAB\r\n"
                                                     "1234567 0003000000AAAAABBBBA\r\n"
                                                     "Z0002\r\n");
}

TEST(CustomerExport, OktavCandidateThatDoesNotFitKeepsTheEarlierFile)
{
    CustomerScene scene;
    scene.sheet.ExportName = "OKTAV";
    const fs::path earlier = scene.root.write("data/E5671234.S01", "earlier run\r\n");
    // Index 1 is Bob. Two characters cannot fill the four candidate columns of an Oktav row, so
    // the export fails although Ann's row would fit.
    scene.rows.rows()[1].CandNo = "12";
    scene.messages.expect(MessageType::Error, "Candidate \"12\": the candidate number");
    EXPECT_FALSE(scene.run());
    EXPECT_EQ(readText(earlier), "earlier run\r\n");
}

TEST(CustomerExport, StoppedScoringWritesNoPartialFile)
{
    CustomerScene scene;
    scene.sheet.ExportName = "OKTAV";
    const fs::path earlier = scene.root.write("data/E5671234.S01", "earlier run\r\n");
    // Set before the run starts, so the stop request is already there when scoring begins. An
    // existing file at the target path shows whether anything was overwritten.
    scene.progress.cancelRequested = true;
    EXPECT_FALSE(scene.run());
    EXPECT_EQ(readText(earlier), "earlier run\r\n");
}

TEST(CustomerExport, UnknownFormatIsNamed)
{
    CustomerScene scene;
    scene.sheet.ExportName = "ZEBRA";
    // The message has to give both the sheet file and the unknown format, so that the user can
    // tell which sheet to correct.
    scene.messages.expect(MessageType::Error, "\"Customer.sdn\" names the custom export \"ZEBRA\"");
    EXPECT_FALSE(scene.run());
    EXPECT_TRUE(scene.files.asked.empty());
}

} // namespace
} // namespace km::test
