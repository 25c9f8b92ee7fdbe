// The answer key taken from correct-answers records of an OCR data file.
#include "workspace/import/KeyCapture.h"

#include "workspace/editor/EditorFixtures.h"
#include "workspace/startup/WorkspaceDoubles.h"

#include "model/exam/ExamTree.h"
#include "model/scoring/AnswerKeyEditor.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>

namespace km {
namespace {

// Two papers of five single-answer questions of four options; a record is
// the paper digit (when the sheet puts one in the file), the number (5
// characters), the name (6) and the paper's answers.
struct KeyBench {
    test::EditorBench bench{test::EditorBench::TwoPapers{5}};
    test::ScriptedMessages messages;
    test::TempRoot root;
    std::unique_ptr<AnswerKeyEditorModel> key;

    explicit KeyBench(bool paperNoInFile)
    {
        bench.sheet.Info.CandNoLen = 5;
        bench.sheet.Info.CandNameLen = 6;
        bench.sheet.Info.PaperNoInFile = paperNoInFile;
        PrepareExamTree(*bench.exam, &bench.sheet, bench.exam->ResponseCount);
        AnswerKeyContext context;
        context.DataFile = root / "MATHS.DBF";
        context.Exam = bench.exam.get();
        context.Sheet = &bench.sheet;
        context.Scoring = &bench.scoring;
        context.Messages = &messages;
        key = std::make_unique<AnswerKeyEditorModel>(std::move(context));
        key->FirstLoad();
    }
    // The option columns of a row that hold the correct score ("1").
    std::string correct(int row) const
    {
        std::string letters;
        for (int column = 1; column <= key->columnCount(); ++column)
            if (key->cell(row, column) == "1")
                letters.push_back(static_cast<char>('A' + column - 1));
            else if (key->cell(row, column) != "0")
                letters += "[" + key->cell(row, column) + "]";
        return letters;
    }
};

TEST(CaptureKeyFromRecords, TakesEveryKeyRecordOnItsPaper)
{
    const struct {
        const char* name;
        bool paperNoInFile;
        std::vector<std::string> lines;
        bool found;
        int tab;                       // the paper shown afterwards
        std::vector<std::string> rows; // its five rows' correct options (the key before: all A)
    } cases[] = {
        {"on the paper shown", false, {"00000KEY   BADCA"}, true, 0, {"B", "A", "D", "C", "A"}},
        {"a candidate line is passed over", false, {"00012SMITH AAAAA", "00000KEY   DCBAD"}, true, 0,
         {"D", "C", "B", "A", "D"}},
        {"the paper digit moves to its paper", true, {"200000KEY   CCDDA"}, true, 1, {"C", "C", "D", "D", "A"}},
        {"a paper the exam lacks is passed over", true, {"300000KEY   CCDDA", "x00000"}, false, 0,
         {"A", "A", "A", "A", "A"}},
        {"a short record: blanks score incorrect", false, {"00000KEY   AB"}, true, 0, {"A", "B", "", "", ""}},
        {"unreadable marks are kept", false, {"00000KEY   A<>BC"}, true, 0, {"A", "[<][<][<][<]", "[>][>][>][>]",
                                                                                 "B", "C"}},
        {"a number with other digits is no key", false, {"00100KEY   BADCA"}, false, 0, {"A", "A", "A", "A", "A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyBench b(c.paperNoInFile);
        EXPECT_EQ(CaptureKeyFromRecords(*b.key, c.lines), c.found);
        EXPECT_EQ(b.key->currentTab(), c.tab);
        for (int row = 1; row <= 5; ++row)
            EXPECT_EQ(b.correct(row), c.rows[static_cast<std::size_t>(row - 1)]) << "row " << row;
        if (c.tab == 1) {
            // Paper 2's key was stored on the way back; paper 1's is untouched.
            b.key->SwitchPaper(0);
            EXPECT_EQ(b.correct(1) + b.correct(5), "AA");
            b.key->SwitchPaper(1);
            EXPECT_EQ(b.correct(1) + b.correct(5), "CA");
        }
    }
}

TEST(CaptureKeyFromOcrFile, ReadsThePickedFileAndSaysWhenNoKeyIsInIt)
{
    KeyBench b(false);
    test::ScriptedFiles picker;
    const auto file = b.root / "scan.txt";
    std::ofstream(file, std::ios::binary) << "00012SMITH AAAAA\r\n00000KEY   CBADC\r\n";
    picker.files.push_back(file);
    EXPECT_TRUE(CaptureKeyFromOcrFile(*b.key, {}, picker, b.root.path(), b.messages));
    EXPECT_EQ(b.correct(1), "C");
    EXPECT_EQ(b.correct(5), "C");

    std::ofstream(file, std::ios::binary | std::ios::trunc) << "00012SMITH AAAAA\r\n";
    picker.files.push_back(file);
    b.messages.expect(MessageType::Error, "Correct Answers Record not found.");
    EXPECT_FALSE(CaptureKeyFromOcrFile(*b.key, {}, picker, b.root.path(), b.messages));
    EXPECT_EQ(b.correct(1), "C"); // the key taken before stays

    // Cancel ends it quietly; a pending record needs no file.
    EXPECT_FALSE(CaptureKeyFromOcrFile(*b.key, {}, picker, b.root.path(), b.messages));
    EXPECT_TRUE(CaptureKeyFromOcrFile(*b.key, "00000KEY   ABCDA", picker, b.root.path(), b.messages));
    EXPECT_EQ(b.correct(2), "B");
}

} // namespace
} // namespace km
