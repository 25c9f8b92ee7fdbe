// Validation of the editor's record: missing and multiple marks, marks where
// none is required, user fields and dates, and the Next Error walk.
#include "workspace/editor/EditorFixtures.h"

#include "workspace/editor/ResponseInfoCheck.h"

#include <gtest/gtest.h>

namespace km {
namespace {

using test::EditorBench;

// Checks what CheckRecord finds in an editor's record: its error list, the tallies of missing
// marks and the cells or dates it rewrites, along with NextError, NoErrorLine and the helpers for
// dates and sub-tests. EditorBench supplies the sheet, exam, scoring and settings, and its
// editor() makes a model holding the given response string. The editor keeps using the bench's
// settings, so the bench must outlive it, and a setting changed later takes effect at the next
// call. Sheet fields and key capture are set before the editor is made. The tallies are read after
// a check has run.
TEST(RecordValidation, MissingMarksAreCountedAndStopOnMissingMakesThemErrors)
{
    struct Case {
        std::string responses;
        bool stopOnMissing;
        bool keyCapture;
        int errors;
    };
    const std::string blankStart = "     " + std::string(15, 'A');
    // Five leading blanks are merely counted until StopOnMissing or key capture turns them into
    // five errors. A '>' is an error without either. E lies beyond the four options A to D, yet
    // key capture accepts it.
    const std::vector<Case> cases{
        {blankStart, false, false, 0},
        {blankStart, true, false, 5},
        {blankStart, false, true, 5},
        {"A>" + std::string(18, 'B'), false, false, 1},
        {"AE" + std::string(18, 'B'), false, false, 1},
        {"AE" + std::string(18, 'B'), false, true, 0},
    };
    for (const auto& c : cases) {
        EditorBench bench;
        bench.settings.StopOnMissing = c.stopOnMissing;
        bench.keyCapture = c.keyCapture;
        auto editor = bench.editor(c.responses);
        EXPECT_EQ(CheckRecord(*editor), c.errors) << c.responses << c.stopOnMissing << c.keyCapture;
        if (c.responses == blankStart) {
            EXPECT_EQ(editor->missingAtStart, 5);
            // Five of 20 marks are missing, which gives 25 percent, whether or not they also count
            // as errors.
            EXPECT_FLOAT_EQ(editor->missingPercent, 25.0f);
            EXPECT_EQ(editor->cell(1, 1).ch(), '<') << "a blank in use becomes missing";
        }
    }
    EditorBench bench;
    // The 18 positions after "A>" are blank and raise nothing while StopOnMissing is off, which
    // leaves one error.
    auto editor = bench.editor("A>");
    ASSERT_EQ(CheckRecord(*editor), 1);
    const auto& error = editor->errors.front();
    EXPECT_EQ(error.message, "Multi-mark, Missing or Invalid Value in response");
    // For a grid error the third value is the column and the fourth the row: column 1, row 2 is
    // where the '>' stands.
    EXPECT_EQ(std::tuple(error.kind, error.tabOrStart, error.columnOrLength, error.row), std::tuple(1, 0, 1, 2));
}

TEST(RecordValidation, MarksInAnUnselectedSubTestAreErrorsOnlyWithStopOnMissing)
{
    EditorBench bench(test::sheetWithPapers({test::paperSpec(1, 4, 20)}),
                      test::ExamTreeBuilder("Master", 1, 20).subTest("S1", 1, 10).subTest("S2", 11, 10).build());
    // The nodes have to cover questions 1 to 10 and 11 to 20 for the lookups below: position 12
    // falls in the second, and 21 in neither, which gives -1.
    bench.exam->Children[0].FirstQuestion = 1;
    bench.exam->Children[0].QuestionCount = 10;
    bench.exam->Children[1].FirstQuestion = 11;
    bench.exam->Children[1].QuestionCount = 10;
    bench.scoring = test::ScoringListBuilder(bench.sheet.Info).singles(20, 4).build();
    EXPECT_EQ(SubTestOfPosition(*bench.exam, 12), 2);
    EXPECT_EQ(SubTestOfPosition(*bench.exam, 21), -1);

    // Ten answers fill the first sub-test; in the second, position 11 is blank, 12 holds B and the
    // rest are blank.
    const std::string responses = std::string(10, 'A') + " B" + std::string(8, ' ');
    auto editor = bench.editor(responses);
    // One digit per sub-test: the first is chosen, the second is not.
    editor->selectionText = "10";
    EXPECT_EQ(CheckRecord(*editor), 0) << "unselected questions are not examined";
    EXPECT_EQ(editor->cell(1, 11).ch(), ' ') << "nor filled with missing marks";

    bench.settings.StopOnMissing = true;
    editor = bench.editor(responses);
    editor->selectionText = "10";
    // Blanks in the unselected half are no errors even with StopOnMissing, so the B in row 12 is
    // the single one.
    ASSERT_EQ(CheckRecord(*editor), 1);
    EXPECT_EQ(editor->errors.front().message, "Mark found where no mark required.");
    EXPECT_EQ(editor->errors.front().row, 12);
}

TEST(RecordValidation, LeadingMissingMarksRestartInEachSubTestPart)
{
    auto sheet = test::sheetWithSubTests({{"One", 4, 1, 4, 4}, {"Two", 4, 1, 4, 4}});
    EditorBench bench(std::move(sheet), test::ExamTreeBuilder("Master", 1, 8).paper("One", 1, 1, 4).paper("Two", 2, 5, 4).build());
    bench.scoring = test::ScoringListBuilder(bench.sheet.Info).singles(8, 4).build();
    // Part one reads "  AB" and part two " AB ". The blank that ends part two comes after a mark,
    // so it is not counted as missing at the start.
    auto editor = bench.editor("  AB AB ");
    EXPECT_EQ(CheckRecord(*editor), 0);
    EXPECT_EQ(editor->missingAtStart, 3) << "2 before the first mark of part one, 1 of part two";
    EXPECT_EQ(editor->currentPaper(), 1) << "the shown part is shown again";
}

TEST(RecordValidation, DatesMarkTheirImpossibleParts)
{
    // Day and month are judged separately: too high a value becomes ">>" and zero becomes "<<", as
    // in 00/13/24. April has 30 days, and 29 February passes for 2024 but not for 2025. Parts
    // already marked stay as they are, and the year may have two or four digits.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"31/04/24", ">>/04/24"}, {"29/02/24", "29/02/24"}, {"29/02/25", ">>/02/25"},
        {"00/13/24", "<</>>/24"}, {"15/00/2024", "15/<</2024"}, {"31/12/<<", "31/12/<<"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(CheckDateField(in), out) << in;
}

TEST(RecordValidation, UserFieldsFollowRequiredImportedAndStopOnMissing)
{
    struct Case {
        std::uint8_t type;
        int item;
        std::string text;
        bool required, imported, stopOnMissing;
        bool error;
    };
    // In a coded list, item 0 stands for a missing mark, 1 for a multiple mark and 2 for a real
    // value. Item 0 is an error if the field is required, or under StopOnMissing unless it is
    // imported; item 1 is an error regardless. Text fields use -1 and are judged by their text.
    const std::vector<Case> cases{
        {kLookupCoded, 0, "", false, false, false, false},
        {kLookupCoded, 0, "", true, false, false, true},
        {kLookupCoded, 0, "", false, false, true, true},
        {kLookupCoded, 0, "", false, true, true, false},
        {kLookupCoded, 1, "", false, false, false, true},
        {kLookupCoded, 2, "", true, false, true, false},
        {kLookupText, -1, "", true, false, false, true},
        {kLookupText, -1, "AB>C", false, false, false, true},
        {kLookupText, -1, "ABC", true, false, true, false},
        {kLookupDate, -1, "31/04/24", false, false, false, true},
    };
    for (const auto& c : cases) {
        EditorBench bench;
        bench.settings.StopOnMissing = c.stopOnMissing;
        TLookupSpec lookup;
        lookup.Type = c.type;
        lookup.Editable = true;
        lookup.Required = c.required;
        lookup.Imported = c.imported;
        // Added before the editor is made, so that userFields has an entry for it at index 0.
        bench.sheet.Info.Lookups.push_back(lookup);
        auto editor = bench.editor(std::string(20, 'A'));
        editor->userFields.at(0).itemIndex = c.item;
        editor->userFields.at(0).text = c.text;
        // All twenty answers are valid, so an error counted here can come from the user field
        // alone.
        EXPECT_EQ(CheckRecord(*editor), c.error ? 1 : 0) << int(c.type) << c.item << c.text;
        if (c.error) {
            EXPECT_EQ(editor->errors.front().message, "Multi-mark or Missing Value in user data");
            // The control number counts fields from 1, while userFields counts from 0.
            EXPECT_EQ(editor->errors.front().control, kUserFieldTag + 1);
        }
    }
    EditorBench bench;
    TLookupSpec required;
    required.Type = kLookupText;
    required.Editable = true;
    required.Required = true;
    bench.sheet.Info.Lookups.push_back(required);
    auto editor = bench.editor(std::string(20, 'A'));
    editor->userFields.at(0).text = "AB>";
    CheckRecord(*editor);
    // For a text field this value is where the selection starts, counted from 0: the '>' in "AB>"
    // is at 2.
    EXPECT_EQ(editor->errors.front().tabOrStart, 2);
    editor->userFields.at(0).text = "";
    CheckRecord(*editor);
    EXPECT_EQ(editor->errors.front().tabOrStart, 0) << "an empty field selects from its start";
    editor->userFields.at(0).text = "31/04/24";
    // The lookup's type is text; the date flag on the field is what has its content checked as a
    // date.
    editor->userFields.at(0).date = true;
    CheckRecord(*editor);
    EXPECT_EQ(editor->userFields.at(0).text, ">>/04/24") << "the marked date is written back";
}

TEST(RecordValidation, TheNameMayNotHoldAMultipleMark)
{
    EditorBench bench;
    auto editor = bench.editor(std::string(20, 'A'));
    editor->candName = "AN>";
    ASSERT_EQ(CheckRecord(*editor), 1);
    EXPECT_EQ(editor->errors.front().message, "Candidate Name contains Multi-mark");
    EXPECT_EQ(editor->errors.front().control, kNameTag);
}

TEST(RecordValidation, NextErrorWalksOnFromTheCursor)
{
    EditorBench bench;
    bench.settings.StopOnMissing = true;
    TLookupSpec field;
    field.Type = kLookupText;
    field.Editable = true;
    field.Required = true;
    bench.sheet.Info.Lookups.push_back(field);
    // Together with the name and the empty required field this gives four errors, in the order
    // name, row 2, row 5, user field. The '<' in row 5 counts because StopOnMissing is on.
    auto editor = bench.editor("A>AA<" + std::string(15, 'B'));
    editor->candName = "X>";
    // No check has been run beforehand: NextError gathers the errors itself and returns an index
    // into them. The third value of the cursor is the row.
    EXPECT_EQ(NextError(*editor, {0, 0, 1, 1}), 0u) << "the name first";
    EXPECT_EQ(NextError(*editor, {kNameTag, 0, 1, 1}), 1u) << "then row 2";
    EXPECT_EQ(NextError(*editor, {kGridTag, 0, 2, 1}), 2u) << "then row 5";
    EXPECT_EQ(NextError(*editor, {kGridTag, 0, 5, 1}), 3u) << "then the user field";
    // Past the last error the walk ends with nothing; it does not wrap round to the name.
    EXPECT_EQ(NextError(*editor, {kUserFieldTag + 1, 0, 1, 1}), std::nullopt);
}

TEST(RecordValidation, TheErrorLineWithoutErrors)
{
    EditorBench bench;
    bench.settings.FirstMissing = 3;
    auto editor = bench.editor("  " + std::string(18, 'A'));
    ASSERT_EQ(CheckRecord(*editor), 0);
    EXPECT_EQ(NoErrorLine(*editor), "2 marks missing at start.");
    // With FirstMissing at 0 the line about the start gives way to the overall share: 2 of 20
    // marks is 10 percent, above the 5 set here.
    bench.settings.FirstMissing = 0;
    bench.settings.PercentMissing = 5;
    EXPECT_EQ(NoErrorLine(*editor), "10% of marks missing overall.");
    bench.settings.PercentMissing = 0;
    EXPECT_EQ(NoErrorLine(*editor), "No errors found");
    auto accepting = bench.editor("A", EditorMode::Acceptance);
    // In acceptance mode a changed name is enough for this line; no check is run first.
    accepting->nameChanged = true;
    EXPECT_EQ(NoErrorLine(*accepting), "Error in Candidate Name.");
}

} // namespace
} // namespace km

namespace km {
namespace {

TEST(RecordValidation, PartsAndCertaintyCellsFollowTheirOwnCharacters)
{
    test::EditorBench bench(test::sheetWithPapers({test::paperSpec(0, 3, 6)}),
                            test::ExamTreeBuilder("Master", 1, 6).build());
    bench.sheet.Info.CM = true;
    bench.sheet.Info.CMTags = "12";
    // The certainty mark for an answer lies 6 positions further on: the T at position 1 goes with
    // the 1 at position 7.
    bench.exam->CMOffset = 6;
    bench.scoring = test::ScoringListBuilder(bench.sheet.Info).trueFalse({1, 0, 1}).trueFalse({1, 0}).build();
    // Answers T F X | T > Z (third part unused); certainty 1 2 1 | blank 3 <.
    auto editor = bench.editor("TFXT>Z121 3< ");
    ASSERT_EQ(CheckRecord(*editor), 3);
    // The X is neither T nor F, the '>' is a multiple mark, and the 3 is not among the tags "12".
    // Certainty columns start at 5, so that 3 sits in column 6 of row 2. The Z and the '<' belong
    // to the unused third part and raise nothing.
    const std::vector<std::pair<int, int>> cells{{3, 1}, {2, 2}, {6, 2}};
    for (std::size_t i = 0; i < cells.size(); ++i)
        EXPECT_EQ(std::pair(editor->errors[i].columnOrLength, editor->errors[i].row), cells[i]) << i;
    EXPECT_EQ(editor->cell(5, 2).ch(), '<') << "a blank certainty cell in use is missing";
    EXPECT_EQ(editor->missingAtStart, 0);
}

TEST(RecordValidation, TheBlockWalkAgreesWithTheRowWalk)
{
    // The same single-answer record, once with every question outside any
    // sub-test (blocks of sixteen) and once inside a selected one (rows).
    std::string responses(40, 'A');
    responses[0] = responses[1] = ' ';
    // Indexes count from 0, so this is row 18, in the second block of sixteen, and index 33 is row
    // 34, in the third. F lies beyond the five options A to E.
    responses[17] = '>';
    responses[18] = 'F';
    responses[33] = '<';
    for (const bool stop : {false, true}) {
        test::EditorBench blocks(40, 5);
        test::EditorBench rows(40, 5);
        blocks.settings.StopOnMissing = rows.settings.StopOnMissing = stop;
        rows.exam->Children.add(test::examNode("All", 1, 40));
        rows.exam->Children[0].FirstQuestion = 1;
        rows.exam->Children[0].QuestionCount = 40;
        auto a = blocks.editor(responses);
        auto b = rows.editor(responses);
        b->selectionText = "1";
        // Stops the test if the counts differ, because the loop below uses the size of one list to
        // index the other.
        ASSERT_EQ(CheckRecord(*a), CheckRecord(*b)) << stop;
        for (std::size_t i = 0; i < a->errors.size(); ++i)
            EXPECT_EQ(a->errors[i].row, b->errors[i].row);
        EXPECT_EQ(a->missingAtStart, b->missingAtStart);
        EXPECT_EQ(a->missingPercent, b->missingPercent);
        // The check itself turns blanks into missing marks, so the cells are compared too: both
        // walks must rewrite the same ones.
        EXPECT_EQ(a->answerCells(), b->answerCells());
    }
}

} // namespace
} // namespace km
