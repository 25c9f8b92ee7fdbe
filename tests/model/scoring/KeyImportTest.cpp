// Importing answer keys from question-bank exam files and manifests into the
// answer-key editor: the targets, the two kinds of question, the refusals
// and errors, and sub-tests made from objectives when the key is stored.
#include "model/scoring/KeyImport.h"

#include "fixtures/ExamFileWriter.h"
#include "fixtures/ExamFixtures.h"
#include "model/exam/ExamTree.h"
#include "model/scoring/AnswerKeyEditor.h"
#include "model/scoring/ScoringList.h"
#include "support/FakeClock.h"
#include "support/RecordingProgress.h"
#include "support/OneFilePicker.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"
#include "support/ZipBuilder.h"

#include <gtest/gtest.h>

namespace km {
namespace {

using test::ExamFileWriter;
using test::ExamPart;

class ScriptedChooser final : public SubTestChooser {
public:
    // Left empty, it stands for a cancelled window, so a test that sets no answer also fails its
    // import if the question is asked unexpectedly.
    std::optional<SubTestChoice> answer;
    int asked = 0;
    int examQuestions = 0;
    int importQuestions = 0;
    // Keeps the two question counts it was asked with, so a test can check both that the question
    // came up and what it said.
    std::optional<SubTestChoice> choose(int exam, int import, TExamInfo&) override
    {
        ++asked;
        examQuestions = exam;
        importQuestions = import;
        return answer;
    }
};

// A response file in memory with the editor open on paper 1.
struct Import {
    // The sheet and the exam tree are built from the same paper specs so that they agree. The id
    // 500 is the ParentId that sub-tests under this exam carry, whether added by a test or by the
    // import.
    explicit Import(std::vector<TPaperSpec> specs, std::vector<int> examResponses = {})
    {
        sheet = test::sheetWithPapers(specs);
        root = test::examOverPapers("Master", specs, std::move(examResponses));
        root->ExamId = 500;
        PrepareExamTree(*root, &sheet, root->ResponseCount);
    }

    // The context points into this struct, so the editor works on the fixture's tree, sheet and
    // list. The list starts empty and gets its questions when a test calls Accept.
    AnswerKeyEditorModel& open()
    {
        AnswerKeyContext context;
        context.DataFile = temp / "EXAM1.DBF";
        context.Exam = root.get();
        context.Sheet = &sheet;
        context.Scoring = &list;
        context.Messages = &messages;
        context.Settings.ItemVaultFolder = temp / "vault";
        model = std::make_unique<AnswerKeyEditorModel>(std::move(context));
        model->FirstLoad();
        return *model;
    }

    // Runs an import of `file` (opening the editor first when needed).
    AnswerKeyEditorModel& run(const std::filesystem::path& file, bool automatic = false)
    {
        // An editor that is already open is kept, so cells typed before the import are still there
        // for it to replace or leave alone.
        if (!model)
            open();
        picker.file = file;
        KeyImportServices services;
        services.Files = &picker;
        services.SubTests = &chooser;
        services.Hints = &hints;
        services.Now = &clock;
        // Errors and refusals do not come back as a result: they go to the scripted messages, and
        // importCancelled() tells how the import ended.
        ImportExamOrManifest(*model, services, automatic);
        return *model;
    }

    std::vector<std::string> row(int r) const
    {
        // Cells are numbered from 1. The length follows the scoring: a five-option question gives
        // five cells, or six with variable scoring, where the void score comes first.
        std::vector<std::string> cells;
        for (int c = 1; c <= model->columnCount(); ++c)
            cells.push_back(model->cell(r, c));
        return cells;
    }

    test::TempRoot temp;
    TSheetDef sheet;
    std::unique_ptr<TExamInfo> root;
    ScoringList list;
    test::ScriptedMessages messages;
    test::OneFilePicker picker;
    ScriptedChooser chooser;
    test::RecordingProgress hints;
    test::FakeClock clock;
    // Declared last so that it is destroyed before the tree, list, messages and folder its context
    // refers to.
    std::unique_ptr<AnswerKeyEditorModel> model;
};

// Ten single-answer questions of five options: correct option (q mod 5),
// scores 1 / `incorrect` / void 0.
ExamFileWriter singleAnswerFile(float incorrectOfLast = 0, int questions = 10)
{
    ExamFileWriter file;
    // The spaces around the subject are there to be trimmed on import.
    file.header(77, "15/06/2026", "Chemistry", questions, -1, " Science ");
    for (int q = 1; q <= questions; ++q) {
        // Entry 0 is the void score and entries 1 to 5 are the options, hence the + 1. Question 1
        // is right in entry 2, and question 10 in entry 1.
        std::vector<float> scores{0, 0, 0, 0, 0, 0};
        scores[static_cast<std::size_t>(q % 5 + 1)] = 1;
        // Puts the odd score on the option after the correct one. For question 10 that is entry 11
        // % 5 + 1 = 2, next to the correct entry 1. One such score is enough to need variable
        // scoring.
        if (q == questions && incorrectOfLast != 0)
            scores[static_cast<std::size_t>((q + 1) % 5 + 1)] = incorrectOfLast;
        // The extras differ from question to question, so data landing on the wrong row would
        // show.
        test::ExamQuestionExtras extras;
        extras.itemCode = "IC" + std::to_string(q);
        extras.itemNumber = 1000 + q;
        extras.test = q == 2;
        extras.itemData = static_cast<std::uint8_t>(q);
        if (q == 3) {
            extras.feedback = "See\r\nchapter 4 ";
            extras.versions[0] = 25;
        }
        // Numbering in the file starts at 21, which the editor must take over as its first number.
        file.single(static_cast<std::uint16_t>(20 + q), scores, q % 5, extras);
    }
    return file;
}

TEST(KeyImport, SingleAnswerFileFillsTheWholeExam)
{
    struct Case {
        const char* name;
        float incorrect;
        bool variable;
    };
    for (const Case c : {Case{"constant scores", 0, false}, Case{"one incorrect -0.25", -0.25f, true}}) {
        SCOPED_TRACE(c.name);
        Import file({test::paperSpec(1, 5, 10)});
        auto& model = file.run(singleAnswerFile(c.incorrect).write(file.temp / "chem.exm"));

        EXPECT_FALSE(model.importCancelled());
        EXPECT_EQ(file.picker.asked.title, "Open Exam File");
        EXPECT_EQ(file.picker.asked.filter, "Tollvane Item Vault Exam or Manifest Files (*.exm,*.mft)|*.exm;*.mft|");
        EXPECT_EQ(file.picker.asked.folder, file.temp / "vault");
        const auto& root = *file.root;
        EXPECT_EQ(root.ExamNumber, 77);
        EXPECT_EQ(root.ExamName, "Chemistry");
        // Dates are held as days counted from 30 December 1899.
        EXPECT_DOUBLE_EQ(root.ExamDate, static_cast<double>(daysSince18991230(2026, 6, 15)));
        EXPECT_EQ(root.Subject, "Science");
        EXPECT_TRUE(root.Locked);
        EXPECT_EQ(root.QuestionCount, 10);
        EXPECT_EQ(model.questionCount(), 10);
        EXPECT_EQ(model.firstNumber(), 21);
        // When every question scores alike, the editor keeps one correct, one incorrect and one
        // don't-know score. A single differing value turns on variable scoring and brings the void
        // column into the grid.
        EXPECT_EQ(model.variableScoring(), c.variable);
        if (c.variable) {
            EXPECT_EQ(model.heading(1), "Void");
            EXPECT_EQ(file.row(10), (std::vector<std::string>{"0", "1", "-0.25", "0", "0", "0"}));
        } else {
            // Question 1 is right in its second option, and the void score has no cell here.
            EXPECT_EQ(file.row(1), (std::vector<std::string>{"0", "1", "0", "0", "0"}));
            EXPECT_FLOAT_EQ(model.correctScore(), 1);
            EXPECT_FLOAT_EQ(model.incorrectScore(), 0);
            EXPECT_FLOAT_EQ(model.dontKnowScore(), 0);
        }
        const auto& q3 = *model.rowObject(3);
        // The carriage return and the line feed each become a space, which leaves two in the
        // middle, and the space at the end is dropped.
        EXPECT_EQ(q3.Feedback, "See  chapter 4");
        EXPECT_EQ(q3.ItemNumber, 1003);
        EXPECT_EQ(std::string(q3.ItemCode.begin(), q3.ItemCode.begin() + 3), "IC3");
        EXPECT_EQ(q3.ItemData[0], 3);
        // The file's 25 is in its own numbering from 21, so it is the fifth question: 25 + 1 - 21
        // = 5.
        EXPECT_EQ(q3.VersionQuestion[0], 25 + 1 - 21); // onto the exam's own numbering
        EXPECT_TRUE(model.rowObject(2)->TestQuestion);
        EXPECT_FALSE(q3.TestQuestion);
        // The last hint is empty, so no progress text is left standing after the import.
        EXPECT_EQ(file.hints.hints.back(), "");
        EXPECT_NE(std::find(file.hints.hints.begin(), file.hints.hints.end(), "Reading Question 10"),
                  file.hints.hints.end());

        ASSERT_TRUE(model.Accept(true));
        // With variable scoring the void score is stored as an item too, which makes six for five
        // options.
        EXPECT_EQ(file.list.question(1).ItemCount, c.variable ? 6 : 5);
        EXPECT_EQ(file.list.question(3).ItemData[0], 3);
    }
}

TEST(KeyImport, PartsFileMergesOneItemQuestionsOfOneStem)
{
    // Twelve questions in the file; three one-item questions on stem 7 make
    // one row of three parts. The sheet marks with its own characters.
    Import file({test::paperSpec(0, 5, 60)});
    // The mark characters belong to the sheet, not the file, and are set before run() opens the
    // editor. The expected rows below are written with them.
    file.sheet.Info.TrueChar = 'Y';
    file.sheet.Info.FalseChar = 'N';
    file.sheet.Info.DontKnowChar = '?';
    file.root->QuestionCount = 12;
    ExamFileWriter exm;
    exm.header(5, "01/09/2026", "Biology", 60);
    for (std::uint16_t q = 1; q <= 12; ++q) {
        // Questions 4 to 6 carry one item each on stem 7: true, false and don't know. Their item
        // data is the question number, so the merged row shows where each part came from.
        if (q >= 4 && q <= 6)
            exm.parts(q, {{7, q == 4 ? 1 : q == 5 ? 0 : -1, static_cast<std::uint8_t>(q)}}, 2, -1, 0);
        else
            exm.parts(q, {{q, 1}, {q, 0}, {q, 1}, {q, -1}, {q, 0}}, 2, -1, 0);
    }
    auto& model = file.run(exm.write(file.temp / "bio.exm"));

    EXPECT_FALSE(model.importCancelled());
    // Three questions become one, so twelve give 12 - 2 = 10 rows.
    EXPECT_EQ(model.questionCount(), 10);
    EXPECT_EQ(file.row(1), (std::vector<std::string>{"Y", "N", "Y", "?", "N"}));
    EXPECT_EQ(file.row(4), (std::vector<std::string>{"Y", "N", "?", "", ""}));
    // Row 5 is the file's question 7. It also has stem 7, but with five items it stays a row of
    // its own.
    EXPECT_EQ(file.row(5), (std::vector<std::string>{"Y", "N", "Y", "?", "N"}));
    EXPECT_EQ(model.rowObject(4)->ItemData[2], 6);
    // Row 4 has three parts where the others have five. The scores are the same in every question,
    // so scoring stays constant.
    EXPECT_TRUE(model.variableParts());
    EXPECT_FALSE(model.variableScoring());
    EXPECT_FLOAT_EQ(model.correctScore(), 2);
    EXPECT_FLOAT_EQ(model.incorrectScore(), -1);

    ASSERT_TRUE(model.Accept(true));
    const auto& q4 = file.list.question(4);
    EXPECT_EQ(q4.ItemCount, 3);
    // Parts are stored from Values[1] on, so the third part of the merged row is Values[3].
    EXPECT_FLOAT_EQ(q4.Values[1], kKeyTrue);
    EXPECT_FLOAT_EQ(q4.Values[3], kKeyDontKnow);
}

TEST(KeyImport, RefusedFilesChangeNothing)
{
    struct Case {
        const char* name;
        ExamFileWriter file;
        MessageType type;
        const char* message;
    };
    // Each case starts from a file that imports without trouble and spoils one thing, so the
    // message can only come from that.
    std::vector<Case> cases{
        {"several correct answers", ExamFileWriter(singleAnswerFile()).signature("IVLTtoZR"), MessageType::Error,
         "This exam contains multiple correct answers\r\nand cannot be imported to Kestramark."},
        {"foreign signature", ExamFileWriter(singleAnswerFile()).signature("PK\x03\x04xxxx"), MessageType::Error,
         "This file is not a Kestramark import file."},
        {"format 2", ExamFileWriter(singleAnswerFile()).format(2), MessageType::Error,
         "This file is not a Kestramark import file."},
        {"short file", singleAnswerFile(), MessageType::Error, "question record lies past the end"},
        {"question count out of range", ExamFileWriter(singleAnswerFile()).header(1, "01/01/2026", "X", 10, 99999),
         MessageType::Error, "question count 99999"},
        {"bad date", ExamFileWriter(singleAnswerFile()).header(1, "31/02/2026", "X", 10), MessageType::Error,
         "31/02/2026"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Import file({test::paperSpec(1, 5, 10)});
        auto bytes = c.file.bytes();
        // Cuts the file to 5888 bytes, so that a question record runs past the end.
        if (std::string(c.name) == "short file")
            bytes.resize(800 + 2 * (536 + 262 + 6 * 266) + 300);
        const auto path = file.temp.write("x.exm", bytes);
        // The message has to be scripted before the import runs. Answering No declines another
        // try, so the import ends as cancelled.
        file.messages.expect(c.type, c.message, mrNo);
        auto& model = file.open();
        // A typed cell lets the test see that a refusal leaves the key as it was, and not just the
        // header fields.
        model.setCell(1, 1, "1");
        file.run(path);
        EXPECT_TRUE(model.importCancelled());
        // Even the short file leaves the old name in place, so its length is checked before the
        // header is applied.
        EXPECT_EQ(file.root->ExamName, "Master");
        EXPECT_EQ(file.root->Subject, "");
        EXPECT_FALSE(file.root->Locked);
        EXPECT_EQ(file.row(1), (std::vector<std::string>{"1", "", "", "", ""}));
        if (std::string(c.message).find("Kestramark") != std::string::npos) {
            // Refusals over the signature or format offer Retry as their only button.
            EXPECT_EQ(file.messages.shown().back().buttons, MessageButtons{MessageButton::Retry});
        }
    }
}

TEST(KeyImport, ErrorsPartWayKeepWhatWasRead)
{
    struct Case {
        const char* name;
        ExamFileWriter file;
        const char* message;
        const char* title;
    };
    // Three single-answer questions come first, so there are rows to keep when question 4 turns
    // out to be of the other type.
    ExamFileWriter typeChange;
    typeChange.header(1, "01/01/2026", "Mixed", 10, 10); // nothing is read after the change
    for (std::uint16_t q = 1; q <= 3; ++q)
        typeChange.single(q, {0, 1, 0, 0, 0, 0}, 0);
    typeChange.parts(4, {{4, 1}});
    typeChange.single(5, {0, 1, 0, 0, 0, 0}, 0);
    ExamFileWriter sixItems;
    // Question 6 has seven scores, the void one and six options, one more than the sheet's five.
    sixItems.header(1, "01/01/2026", "Wide", 10);
    for (std::uint16_t q = 1; q <= 10; ++q)
        sixItems.single(q, q == 6 ? std::vector<float>{0, 1, 0, 0, 0, 0, 0} : std::vector<float>{0, 1, 0, 0, 0, 0}, 0);
    for (auto& c : std::vector<Case>{
             {"a type change", typeChange, "All Questions must be of the same type", "Mixed"},
             {"six items on five parts", sixItems,
              "Number of items in the question 6 from the import file exceeds the number of items supported by the "
              "sheet (5)",
              "Wide"}}) {
        SCOPED_TRACE(c.name);
        Import file({test::paperSpec(1, 5, 10)});
        file.messages.expect(MessageType::Error, c.message, mrNo);
        auto& model = file.run(c.file.write(file.temp / "x.exm"));
        EXPECT_TRUE(model.importCancelled());
        // The rows still show six cells with the void score first. A finished import with constant
        // scores shows five, but the error comes before that step.
        EXPECT_EQ(file.row(3), (std::vector<std::string>{"0", "1", "0", "0", "0", "0"}));
        EXPECT_EQ(file.root->ExamName, c.title); // the header was applied before the error
        // The exam is locked only by an import that gets to its end.
        EXPECT_FALSE(file.root->Locked);
    }
}

TEST(KeyImport, AQuestionCountThatDoesNotFitAsksWhereTheQuestionsGo)
{
    struct Case {
        const char* name;
        int choice; // 0 cancel, 1 new question count, 2 the sub-test
    };
    for (const Case c : {Case{"cancelled", 0}, Case{"new question count", 1}, Case{"into the sub-test", 2}}) {
        SCOPED_TRACE(c.name);
        // Thirty questions, a sub-test over responses 11-30; the file has 20.
        Import file({test::paperSpec(1, 5, 30)});
        // The sub-test covers 20 questions, the same as the file, so it is a place the questions
        // can go.
        file.root->Children.add(test::examNode("Part B", 11, 20));
        file.root->Children[0].ParentId = 500;
        file.root->Children[0].ExamPaper = 1;
        auto& model = file.open();
        if (c.choice == 1)
            file.chooser.answer = SubTestChoice{true, nullptr};
        if (c.choice == 2)
            file.chooser.answer = SubTestChoice{false, &file.root->Children[0]};
        file.run(singleAnswerFile(0, 20).write(file.temp / "x.exm"));

        EXPECT_EQ(file.chooser.asked, 1);
        EXPECT_EQ(file.chooser.importQuestions, 20);
        // With no answer set the chooser cancels, and the exam keeps its 30 questions and its
        // empty cells.
        EXPECT_EQ(model.importCancelled(), c.choice == 0);
        auto& sub = file.root->Children[0];
        if (c.choice == 0) {
            EXPECT_EQ(file.root->QuestionCount, 30);
            EXPECT_EQ(file.row(1), (std::vector<std::string>{"", "", "", "", ""}));
        } else if (c.choice == 1) {
            EXPECT_EQ(file.root->QuestionCount, 20);
            EXPECT_EQ(file.root->ExamNumber, 77);
            EXPECT_EQ(model.questionCount(), 20);
            // Question 20 is right in option 20 % 5 = 0, the first.
            EXPECT_EQ(file.row(20), (std::vector<std::string>{"1", "0", "0", "0", "0"}));
        } else {
            // The file's number and name go to the sub-test, and the exam itself stays without a
            // number.
            EXPECT_EQ(file.root->ExamNumber, -1);
            EXPECT_EQ(sub.ExamNumber, 77);
            EXPECT_EQ(sub.ExamName, "Chemistry");
            EXPECT_EQ(model.questionCount(), 30);
            // The sub-test starts at response 11, so the file's question 1 lands on row 11 and its
            // question 20 on row 30, while row 10 stays empty.
            EXPECT_EQ(file.row(10), (std::vector<std::string>{"", "", "", "", ""}));
            EXPECT_EQ(file.row(11), (std::vector<std::string>{"0", "1", "0", "0", "0"}));
            EXPECT_EQ(file.row(30), (std::vector<std::string>{"1", "0", "0", "0", "0"}));
        }
    }
}

TEST(KeyImport, OnTwoPapersAFileFillsThePaperShownOrRunsOnIntoTheNext)
{
    {
        SCOPED_TRACE("the whole exam");
        Import file({test::paperSpec(1, 5, 5), test::paperSpec(1, 5, 5)});
        // Ten questions match both papers together, so no choice is needed. The import moves the
        // editor on to paper 2 after the first five and leaves it there.
        auto& model = file.run(singleAnswerFile(0, 10).write(file.temp / "x.exm"));
        EXPECT_FALSE(model.importCancelled());
        EXPECT_EQ(model.currentPaper(), 2);
        EXPECT_EQ(file.root->QuestionCount, 10);
        ASSERT_TRUE(model.Accept(true));
        ASSERT_EQ(file.list.questionCount(), 10u);
        // Numbering runs on over the papers: record 6 is the first question of paper 2 and is
        // right in Values[6 % 5 + 1], which is Values[2].
        for (std::size_t q = 1; q <= 10; ++q)
            EXPECT_FLOAT_EQ(file.list.question(q).Values[q % 5 + 1], 1.0f) << q;
        EXPECT_FALSE(file.list.header().Papers[1].VariableScoring);
    }
    for (const bool automatic : {false, true}) {
        SCOPED_TRACE(automatic ? "five questions, automatic" : "five questions, from the window");
        Import file({test::paperSpec(1, 5, 5), test::paperSpec(1, 5, 5)});
        auto& model = file.run(singleAnswerFile(0, 5).write(file.temp / "x.exm"), automatic);
        // Five questions fit the paper shown, and from the window that settles it. An automatic
        // import asks instead, and the unanswered chooser cancels it.
        EXPECT_EQ(file.chooser.asked, automatic ? 1 : 0);
        EXPECT_EQ(model.importCancelled(), automatic);
        if (automatic)
            continue;
        EXPECT_EQ(file.root->ExamNumber, -1);
        // The header goes to the node of the paper that was filled; the exam and paper 2 keep
        // theirs.
        EXPECT_EQ(file.root->Children[0].ExamNumber, 77);
        EXPECT_EQ(file.root->Children[0].ExamName, "Chemistry");
        EXPECT_EQ(file.root->Children[1].ExamName, "Paper 2");
        EXPECT_EQ(file.row(5), (std::vector<std::string>{"1", "0", "0", "0", "0"}));
    }
}

// Two exam files of twenty questions and responses in a manifest.
std::filesystem::path manifest(const test::TempRoot& temp, const std::string& list, const std::string& ini)
{
    const auto asText = [](const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
    ExamFileWriter first;
    first.header(11, "01/03/2026", "Reading", 20);
    ExamFileWriter second;
    second.header(12, "02/03/2026", "Writing", 20);
    for (std::uint16_t q = 1; q <= 20; ++q) {
        // Every question of the first file is right in option 1 and of the second in option 5, so
        // a row tells which file it came from.
        first.single(q, {0, 1, 0, 0, 0, 0}, 0);
        second.single(q, {0, 0, 0, 0, 0, 1}, 4);
    }
    // The second entry is stored with a forward slash and capitals, while the list in the test
    // below names it with a backslash in small letters. The import has to match the two.
    return test::ZipBuilder()
        .file("manifest.txt", list)
        .file("manifest.ini", ini)
        .file("reading.exm", asText(first.bytes()))
        .file("sub/Writing.EXM", asText(second.bytes()))
        .write(temp / "term.mft");
}

TEST(KeyImport, ManifestFilesGoIntoSubTestsOneAfterAnother)
{
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "updating a sub-test" : "new sub-tests");
        Import file({test::paperSpec(1, 5, 40)});
        if (existing) {
            // Covers responses 21 to 40, the range the second file will need.
            file.root->Children.add(test::examNode("Old", 21, 20));
            file.root->Children[0].ParentId = 500;
            file.root->Children[0].ExamPaper = 1;
        }
        const auto mft = manifest(file.temp, "reading.exm\r\nsub\\writing.exm\r\n",
                                  "[Manifest]\r\nNumber=42\r\nName=Term test\r\nDate=\r\n");
        // The manifest leaves its date empty, so the exam takes the day from this clock.
        file.clock.set({2026, 11, 5, 9, 30, 0, 0});
        auto& model = file.run(mft, true);

        EXPECT_FALSE(model.importCancelled());
        // The archive is unpacked into a folder named after it, which must be gone when the import
        // ends.
        EXPECT_FALSE(std::filesystem::exists(file.temp / "term.mft.contents"));
        const auto& root = *file.root;
        EXPECT_EQ(root.ExamNumber, 42);
        EXPECT_EQ(root.ExamName, "Term test");
        EXPECT_DOUBLE_EQ(root.ExamDate, static_cast<double>(daysSince18991230(2026, 11, 5)));
        EXPECT_TRUE(root.FromItemVault);
        EXPECT_TRUE(root.Locked);
        // Two sub-tests in both rounds: one that already has the right range is updated, not
        // doubled, so "Old" becomes "Writing".
        ASSERT_EQ(root.Children.size(), 2u);
        // Looked up by range because the order in Children may differ between the rounds.
        const auto* reading = FindSubTestByRange(*file.root, 1, 20);
        const auto* writing = FindSubTestByRange(*file.root, 21, 20);
        ASSERT_TRUE(reading && writing);
        EXPECT_EQ(reading->ExamName, "Reading");
        EXPECT_EQ(writing->ExamName, "Writing");
        EXPECT_EQ(writing->ExamNumber, 12);
        EXPECT_TRUE(reading->Locked && writing->Locked);
        EXPECT_EQ(reading->ParentId, 500);
        EXPECT_EQ(model.questionCount(), 40);
        // Rows 20 and 21 are the seam: the last question of the first file, then the first of the
        // second.
        EXPECT_EQ(file.row(20), (std::vector<std::string>{"1", "0", "0", "0", "0"}));
        EXPECT_EQ(file.row(21), (std::vector<std::string>{"0", "0", "0", "0", "1"}));
        EXPECT_EQ(file.hints.hints.front(), "");
        EXPECT_EQ(file.hints.hints[1], "Extracting Files. Please Wait...");
    }
}

TEST(KeyImport, ManifestsCannotReachOutsideTheirWorkFolder)
{
    struct Case {
        const char* name;
        std::filesystem::path archive;
        const char* message;
    };
    // The archives are written into this fixture's folder, so it has to exist before the cases.
    // One editor serves them all.
    Import file({test::paperSpec(1, 5, 40)});
    std::vector<Case> cases{
        {"a listed name going up", manifest(file.temp, "../outside.exm\r\n", "[Manifest]\r\n"),
         "outside its archive"},
        {"an absolute listed name", manifest(file.temp, "/etc/passwd\r\n", "[Manifest]\r\n"), "outside its archive"},
        {"an entry going up", test::ZipBuilder().file("manifest.txt", "x.exm").file("../../evil.exm", "x").write(file.temp / "evil.mft"),
         "Unzip error code -1"},
    };
    file.temp.write("outside.exm", singleAnswerFile().bytes());
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        file.messages.expect(MessageType::Error, c.message, mrNo);
        auto& model = file.run(c.archive);
        EXPECT_TRUE(model.importCancelled());
        EXPECT_TRUE(file.root->Children.empty());
        // The work folder is removed after a failed import too.
        EXPECT_FALSE(std::filesystem::exists(c.archive.string() + ".contents"));
        // Two steps up from the work folder is the parent of the test's own folder, which is where
        // this entry would have landed.
        EXPECT_FALSE(std::filesystem::exists(file.temp.path().parent_path() / "evil.exm"));
    }
}

TEST(KeyImport, ObjectivesBecomeSubTestsWhenTheKeyIsStored)
{
    // The exam uses only three of the sheet's ten questions, so the three in the file fit and the
    // chooser is not asked.
    Import file({test::paperSpec(1, 5, 10)}, {3});
    ExamFileWriter exm;
    exm.header(1, "01/01/2026", "Maths", 3);
    // Algebra comes first and last with Geometry between, so its questions cannot be described as
    // one unbroken run.
    for (const auto& [q, objective] : {std::pair{1, "Algebra"}, {2, "Geometry"}, {3, "Algebra"}}) {
        test::ExamQuestionExtras extras;
        extras.objective = objective;
        exm.single(static_cast<std::uint16_t>(q), {0, 1, 0, 0, 0, 0}, 0, extras);
    }
    file.messages.expect(MessageType::Confirmation,
                         "The import file contains sub-test information.\r\nDo you want to set up sub-tests "
                         "automatically?",
                         mrYes);
    auto& model = file.run(exm.write(file.temp / "maths.exm"));
    // Saying yes only turns objectives on and keeps each question's text. The sub-tests are made
    // later, by Accept.
    ASSERT_TRUE(model.objectives());
    EXPECT_EQ(model.rowObject(3)->Objective, "Algebra");

    // Stored twice: the second store files the same questions again
    // without counting them twice.
    ASSERT_TRUE(model.Accept(true));
    ASSERT_TRUE(model.Accept(true));
    ASSERT_EQ(file.root->Children.size(), 2u);
    const auto& algebra = file.root->Children[0];
    EXPECT_EQ(algebra.ExamName, "Algebra");
    EXPECT_EQ(algebra.ColumnHeading, "Algebra");
    // No first response is given: membership is held as a selection of questions, here 1 and 3,
    // which also makes the count 2.
    EXPECT_EQ(algebra.FirstResponse, -1);
    EXPECT_EQ(algebra.ParentId, 500);
    EXPECT_EQ(algebra.ExamPaper, 1);
    EXPECT_TRUE(algebra.isSelected(1) && algebra.isSelected(3) && !algebra.isSelected(2));
    EXPECT_EQ(algebra.ResponseCount, 2);
    // Each new sub-test needs an id of its own.
    EXPECT_NE(algebra.ExamId, file.root->Children[1].ExamId);
    EXPECT_TRUE(file.root->Children[1].isSelected(2));
    EXPECT_TRUE(HasSubTestNode(*file.root));
}

TEST(KeyImport, ParentFolderCutsBackOneFolder)
{
    // Drops the file name and the folder it is in, and keeps the separator at the end. Both kinds
    // of slash work, and a bare file name gives an empty text.
    EXPECT_EQ(ParentFolder("/data/exams/term1/EXAM1.DBF"), "/data/exams/");
    EXPECT_EQ(ParentFolder("C:\\Data\\Exams\\EXAM1.DBF"), "C:\\Data\\");
    EXPECT_EQ(ParentFolder("EXAM1.DBF"), "");
}

} // namespace
} // namespace km
