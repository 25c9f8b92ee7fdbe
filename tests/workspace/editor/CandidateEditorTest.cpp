// The candidate editor's model: tabs, the grid as loaded from and stored into
// the response buffer, the key filter, clearing, and the OK/Cancel decisions.
#include "workspace/editor/EditorFixtures.h"

#include "support/ScriptedMessages.h"
#include "workspace/editor/ResponseInfoCheck.h"

#include <gtest/gtest.h>

namespace km {
namespace {

using test::EditorBench;

TEST(CandidateEditor, TabsNameThePapersThatHaveQuestions)
{
    EditorBench one;
    EXPECT_EQ(one.editor()->tabTexts(), (std::vector<std::string>{"&Responses  ", "Additional &Data  "}));

    EditorBench three;
    three.papers.PaperCount = 3;
    // Questions is indexed by paper number, with entry 0 left over. Paper 2 has no questions and
    // gets no tab, but paper 3 keeps its number.
    three.papers.Questions = {0, 10, 0, 10};
    EXPECT_EQ(three.editor()->tabTexts(),
              (std::vector<std::string>{"Paper &1  ", "Paper &3  ", "Additional &Data  "}));
}

TEST(CandidateEditor, TypedResponsesAreFilteredAndStoredWithTheChangedFlag)
{
    EditorBench bench;
    auto editor = bench.editor("ACD");
    // Cells are addressed as column, then row, both from 1. The rows are the questions, so (1, 4)
    // is the fourth answer, blank here because only three were given.
    EXPECT_EQ(editor->cell(1, 1).ch(), 'A');
    EXPECT_FALSE(editor->cell(1, 1).changed());

    const auto refused = editor->typeKey(1, 1, 'e');
    EXPECT_FALSE(refused.accepted);
    EXPECT_EQ(refused.refusal, "Must be one of :\r\n'ABCD<> '");
    EXPECT_EQ(editor->cell(1, 1).ch(), 'A') << "nothing stored";

    // A small letter is taken as its capital, so b passes the filter and is stored as B.
    ASSERT_TRUE(editor->typeKey(1, 1, 'b').accepted);
    editor->storePaper();
    // The changed flag is bit 7 of the stored character: 'B' is 0x42, and 0x42 + 0x80 = 0xC2.
    EXPECT_EQ(static_cast<unsigned char>(editor->buffer[0]), 0xC2);
    EXPECT_EQ(editor->buffer.substr(1, 3), "CD<") << "a blank cell is stored as missing";
    EXPECT_EQ(editor->cell(1, 4).ch(), '<') << "and shows it";
    EXPECT_EQ(editor->buffer.size(), 2400u);

    editor->showPaper(1);
    EXPECT_EQ(editor->cell(1, 1).ch(), 'B');
    EXPECT_TRUE(editor->cell(1, 1).changed()) << "bit 7 survives a reload";
    editor->storePaper();
    EXPECT_EQ(static_cast<unsigned char>(editor->buffer[0]), 0xC2) << "and a second store";
}

TEST(CandidateEditor, PartsBeyondAQuestionsItemsCannotBeSelected)
{
    EditorBench bench(test::sheetWithPapers({test::paperSpec(0, 3, 6)}), test::ExamTreeBuilder("Master", 1, 6).build());
    // Question 1 has three items and question 2 has two. The grid is as wide as the longest
    // question, so part 3 of row 2 exists as a box but belongs to no item.
    bench.scoring = test::ScoringListBuilder(bench.sheet.Info).trueFalse({1, 0, 1}).trueFalse({1, 0}).build();
    auto editor = bench.editor("TFT");
    ASSERT_EQ(editor->rowCount(), 2);
    EXPECT_EQ(editor->parts(), 3);
    EXPECT_TRUE(editor->selectable(3, 1));
    EXPECT_FALSE(editor->selectable(3, 2)) << "a grey box";
    EXPECT_FALSE(editor->typeKey(3, 2, 'T').accepted);
    // The allowed keys depend on the kind of question: T, F and D here, with the same three extra
    // characters as for single answers.
    EXPECT_EQ(editor->typeKey(1, 2, 'x').refusal, "Must be one of :\r\n'TFD<> '");
}

TEST(CandidateEditor, CertaintyCellsFollowTheAnswersAndTheirTags)
{
    EditorBench bench(EditorBench::Certainty{});
    // The first five characters are the answers and the rest are certainty marks, the second of
    // them a '3' (0x33) with the changed bit, 0xB3. The literal is split before the last 1 because
    // a hex escape would take that digit in as well.
    std::string responses = "ABCDA2\xB3" "1";
    auto editor = bench.editor(responses);
    EXPECT_EQ(editor->firstCertaintyColumn(), 3);
    EXPECT_EQ(editor->cell(3, 1).ch(), '2');
    EXPECT_EQ(editor->cell(3, 2).ch(), '3');
    EXPECT_TRUE(editor->cell(3, 2).changed());
    EXPECT_FALSE(editor->typeKey(3, 1, '4').accepted);
    EXPECT_TRUE(editor->typeKey(3, 4, '1').accepted);
    editor->storePaper();
    // Offset 5 is where the marks begin. The '1' typed for question 4 gains the changed bit, 0x31
    // + 0x80 = 0xB1, and question 5, which had no mark, is stored as missing.
    EXPECT_EQ(editor->buffer.substr(5, 5), std::string("2\xB3" "1") + "\xB1<");
}

TEST(CandidateEditor, ARecordShorterThanTheLayoutReadsAsBlanks)
{
    EditorBench bench;
    // The record holds two characters, so rows 3 and 20 lie beyond its end and must read as
    // blanks.
    auto editor = bench.editor("AB", EditorMode::Acceptance);
    EXPECT_EQ(editor->cell(1, 2).ch(), 'B');
    EXPECT_EQ(editor->cell(1, 3).ch(), ' ');
    EXPECT_EQ(editor->cell(1, 20).ch(), ' ');
}

TEST(CandidateEditor, EditsSurviveATabChange)
{
    EditorBench bench(EditorBench::TwoPapers{});
    // Five answers belong to each paper: ABCDA to paper 1 and BCDAB to paper 2.
    auto editor = bench.editor("ABCDABCDAB");
    ASSERT_TRUE(editor->typeKey(1, 1, 'D').accepted);
    // selectPaper stores the grid on show before it loads another, so the typed D is kept without
    // a call to storePaper.
    editor->selectPaper(2);
    EXPECT_EQ(editor->cell(1, 1).ch(), 'B') << "paper 2 starts at position 6";
    editor->selectPaper(1);
    EXPECT_EQ(editor->cell(1, 1).ch(), 'D');
    EXPECT_TRUE(editor->cell(1, 1).changed());
}

TEST(CandidateEditor, ClearAllBlanksEveryPaperString)
{
    EditorBench bench;
    auto editor = bench.editor("ABCD", EditorMode::Acceptance);
    // A further paper string that the grid does not show, so the loop below proves that clearing
    // is not limited to the visible paper.
    editor->paperStrings.push_back("ABCD");
    editor->clearAll();
    EXPECT_TRUE(editor->cleared);
    EXPECT_EQ(editor->buffer, std::string(2400, ' '));
    for (const auto& paper : editor->paperStrings)
        EXPECT_EQ(paper.find_first_not_of(' '), std::string::npos);
    EXPECT_EQ(editor->cell(1, 1).ch(), ' ');
}

TEST(CandidateEditor, ClearQuestionsNameTheEditorsOwnCandidate)
{
    EditorBench bench;
    auto editor = bench.editor("ABCD", EditorMode::Acceptance);
    editor->candNo = "42";
    editor->candName = "Ann Lee";
    test::ScriptedMessages messages;
    messages.expect(MessageType::Warning, "Clear Responses on this Paper for \r\n42 Ann Lee?", mrYes);
    ASSERT_TRUE(ConfirmClearPaper(*editor, messages));
    editor->clearPaper();
    // Clearing one paper writes the missing mark '<', whereas clearAll leaves spaces.
    EXPECT_EQ(editor->paperStrings.at(0).substr(0, 3), "<<<");
    messages.expect(MessageType::Warning, "Clear all Responses for \r\n42 Ann Lee?", mrNo);
    EXPECT_FALSE(ConfirmClearAll(*editor, messages));
}

TEST(CandidateEditor, OkAsksAboutErrorsThenTheName)
{
    struct Case {
        int errors;
        bool nameValidation;
        // The button pressed in each box, in order. The number of entries is also the number of
        // boxes expected, so an empty list means that nothing is asked.
        std::vector<int> answers;
        OkOutcome outcome;
    };
    // The errors question comes before the name question. No rejects the record, Cancel returns to
    // the editor, and the others go on. The name is changed in every case, yet with nameValidation
    // off it raises no question.
    const std::vector<Case> cases{
        {0, false, {}, OkOutcome::Save},
        {2, false, {mrNo}, OkOutcome::Reject},
        {2, false, {mrCancel}, OkOutcome::Stay},
        {2, false, {mrYesToAll}, OkOutcome::Save},
        {0, true, {mrNo}, OkOutcome::Reject},
        {1, true, {mrYes, mrYes}, OkOutcome::Save},
    };
    EditorBench bench;
    for (const auto& c : cases) {
        auto editor = bench.editor("ABCD");
        editor->loadedName = "Ann";
        editor->candName = "Anne";
        test::ScriptedMessages messages;
        // The first box is about errors only if there are any. With one error and name validation
        // on, box 0 asks about the errors and box 1 about the name; with no errors, box 0 is
        // already the name question.
        for (std::size_t i = 0; i < c.answers.size(); ++i)
            messages.expect(MessageType::Confirmation,
                            i == 0 && c.errors > 0 ? "The record still has some errors.\r\nSave anyway?"
                                                   : "The Candidate Name is invalid.\r\nSave anyway?",
                            c.answers[i]);
        EXPECT_EQ(DecideOk(*editor, messages, c.errors, c.nameValidation), c.outcome) << c.errors;
    }
}

TEST(CandidateEditor, ARejectGivesBackOnlyANumberAcceptanceAssigned)
{
    EditorBench bench;
    EXPECT_FALSE(GivesBackCandidateNumber(*bench.editor("A"), true)) << "edit mode consumed none";
    EXPECT_FALSE(GivesBackCandidateNumber(*bench.editor("A", EditorMode::Acceptance), false)) << "the sheet had one";
    EXPECT_TRUE(GivesBackCandidateNumber(*bench.editor("A", EditorMode::Acceptance), true));
}

TEST(CandidateEditor, CancelAsksOnlyWhenSomethingChanged)
{
    EditorBench bench;
    test::MemoryStore store;
    store.rows.push_back({{"CandNo", "000000001"}, {"Responses", "ABCD"}});
    auto editor = bench.editor("ABCD");
    test::ScriptedMessages messages;
    // The snapshot fixes the state that later Compare calls are measured against, so it has to be
    // taken before the first edit.
    WriteRecord(*editor, store, WriteMode::Snapshot, {messages, {}});
    // Nothing has changed, so cancelling goes through without a question, and no box is scripted
    // yet.
    EXPECT_TRUE(DecideCancel(*editor, messages, WriteRecord(*editor, store, WriteMode::Compare, {messages, {}})));

    ASSERT_TRUE(editor->typeKey(1, 2, 'A').accepted);
    // Selecting the shown paper again stores the grid, so the typed A is in the record when it is
    // compared.
    editor->selectPaper(1);
    messages.expect(MessageType::Confirmation, "Abandon any changes to this record?", mrNo);
    EXPECT_FALSE(DecideCancel(*editor, messages, WriteRecord(*editor, store, WriteMode::Compare, {messages, {}})));

    auto accepting = bench.editor("ABCD", EditorMode::Acceptance);
    messages.expect(MessageType::Confirmation, "Reject this scanned record?", mrYes);
    EXPECT_TRUE(DecideCancel(*accepting, messages, true));
    EXPECT_EQ(messages.shown().back().help, 22222);
    // A view-only editor closes without asking, even though it is told that something changed.
    accepting->viewOnly = true;
    EXPECT_TRUE(DecideCancel(*accepting, messages, true));
}

TEST(CandidateEditor, VersionFieldsReadAsNumbers)
{
    EditorBench bench;
    // The lookup must be in the sheet before the editor is made, because the editor's user field 0
    // comes from it.
    bench.sheet.Info.Lookups.push_back({});
    auto& lookup = bench.sheet.Info.Lookups.back();
    lookup.Type = kLookupNumber;
    lookup.Editable = true;
    lookup.VersionPaper = 1;
    auto editor = bench.editor("A");
    // -1 says that no field gives this paper's version. A field that is there but is empty,
    // missing or not a number gives 0 instead.
    EXPECT_EQ(editor->versionOfPaper(2), -1);
    for (const auto& [text, version] : std::vector<std::pair<std::string, int>>{{"3", 3}, {"", 0}, {"<", 0}, {"x", 0}}) {
        editor->userFields.at(0).text = text;
        EXPECT_EQ(editor->versionOfPaper(1), version) << text;
    }
}

} // namespace
} // namespace km

namespace km {
namespace {

TEST(CandidateEditor, ScoresCountTheShownPaperAndTheWholeRecord)
{
    EditorBench bench(EditorBench::TwoPapers{});
    // Each paper has five questions. AABBA holds three right answers and AAAAA five, which makes
    // the total 8.
    auto editor = bench.editor("AABBAAAAAA");
    auto scores = UpdateScores(*editor);
    ASSERT_TRUE(scores.has_value());
    EXPECT_EQ(scores->paperText, "3.000") << "key A";
    EXPECT_EQ(scores->totalText, "8.000");
    EXPECT_TRUE(scores->showTotal);
    // Turns the first B of paper 1 into an A, which raises the total from 8 to 9 with no
    // storePaper in between.
    ASSERT_TRUE(editor->typeKey(1, 3, 'A').accepted);
    EXPECT_EQ(UpdateScores(*editor)->totalText, "9.000") << "the grid counts before it is stored";
    EXPECT_FALSE(scores->certainty);

    // Without a scoring list there is nothing to count against, and the result is empty rather
    // than a score of zero.
    bench.scoring = {};
    EXPECT_FALSE(UpdateScores(*bench.editor("A")).has_value());
}

TEST(CandidateEditor, TheCertaintyBoxShowsThePercentageOrNotApplicable)
{
    EditorBench bench(test::sheetWithPapers({test::paperSpec(1, 4, 5)}), test::ExamTreeBuilder("Master", 1, 5).build());
    bench.sheet.Info.CM = true;
    bench.sheet.Info.CMTags = "123";
    bench.sheet.Info.CMLevels = 3;
    // The marks follow the five answers, so the first mark is at offset 5 of the responses.
    bench.exam->CMOffset = 5;
    bench.scoring = test::ScoringListBuilder(bench.sheet.Info).singles(5, 4).build();
    // Four right answers carry mark 3 and the one wrong answer carries mark 1, which gives the 4
    // correct out of 5 in the hint.
    auto scores = UpdateScores(*bench.editor("AAAAB33331"));
    ASSERT_TRUE(scores && scores->certainty);
    ASSERT_GE(scores->certaintyPercent, 0);
    // The expected text is made from the returned percentage, so this checks the three decimals
    // and not how the mark is worked out.
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.3f", static_cast<double>(scores->certaintyPercent));
    EXPECT_EQ(scores->certaintyText, percent);
    EXPECT_EQ(scores->certaintyHint.rfind("CM Score: ", 0), 0u);
    EXPECT_NE(scores->certaintyHint.find("\r\nCorrect: 4\r\nBlank: 0\r\nMulti: 0\r\nTotal: 5"), std::string::npos)
        << scores->certaintyHint;
    bench.settings.CertaintyMarkSettings.ShowRaw = true;
    const auto raw = UpdateScores(*bench.editor("AAAAB33331"));
    EXPECT_NE(raw->certaintyText, scores->certaintyText) << "the raw mark";

    EXPECT_EQ(UpdateScores(*bench.editor("AAAAB"))->certaintyText, "n/a") << "no certainty marks at all";
}

} // namespace
} // namespace km

namespace km {
namespace {

TEST(CandidateEditor, ACapturedSheetWithSelectionsFillsTheSelectedBlocks)
{
    // Twelve questions make three blocks of four. The selection text has one digit for each block,
    // and 011 takes blocks 2 and 3.
    test::EditorBench bench(12, 4);
    bench.sheet.Selections = true;
    bench.sheet.SelectionLength = 4;
    auto editor = std::make_unique<CandidateEditorModel>(bench.setup(), EditorMode::Acceptance);
    editor->selectionText = "011";
    // Only the selected blocks were captured, so eight characters serve twelve rows: ABCD goes to
    // rows 5 to 8 and DCBA to rows 9 to 12. Rows of an unselected block hold a zero character,
    // which sets them apart from a blank answer.
    editor->paperStrings.at(0) = "ABCDDCBA";
    editor->showPaper(1);
    EXPECT_EQ(editor->cell(1, 1).ch(), '\0') << "block 1 was not selected";
    EXPECT_EQ(editor->cell(1, 5).ch(), 'A');
    EXPECT_EQ(editor->cell(1, 9).ch(), 'D');
    ASSERT_TRUE(editor->typeKey(1, 12, 'c').accepted);
    editor->selectPaper(1);
    // Row 12 goes back to the eighth character, not the twelfth, as 'C' with the changed bit: 0x43
    // + 0x80 = 0xC3.
    EXPECT_EQ(editor->paperStrings.at(0), std::string("ABCDDCB") + "\xC3") << "stored back in the same places";
    EXPECT_EQ(editor->cell(1, 12).ch(), 'C');
}

} // namespace
} // namespace km
