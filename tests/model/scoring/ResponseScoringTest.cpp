// Scoring of responses over small answer keys: single-answer and true/false
// papers, versions, sub-tests, negative marking, certainty marking, score
// ranges and answer counts.
#include "model/scoring/ResponseScoring.h"

#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "model/scoring/CandidateInfo.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamTree.h"
#include "model/exam/ResponseCodes.h"

#include <gtest/gtest.h>

namespace km {
namespace {

using test::examNode;
using test::paperSpec;
using test::ScoringListBuilder;
using test::sheetWithPapers;

// Fills the table with -1 in place of the zeros that value-initialisation gives. score() uses it
// by default, so a test that says nothing about versions is marked with the master key.
PaperVersions noVersions()
{
    PaperVersions v{};
    v.fill(-1);
    return v;
}

// A master exam over the whole sheet with one paper node per paper, as the
// response-file reader leaves it (the root keeps ExamPaper 0).
std::unique_ptr<TExamInfo> masterExam(const TSheetDef& sheet)
{
    // The root spans the answer positions of the whole sheet. The same sum becomes CMOffset,
    // because certainty marks follow the last answer: with 10 answers the first mark stands at
    // position 11.
    int responses = 0;
    for (const auto& spec : sheet.Info.Papers)
        responses += spec.MaxResps;
    auto root = examNode("Master", 1, responses);
    root->FirstQuestion = 1;
    root->CMOffset = responses;
    // On a sheet with one paper the root stays a leaf and stands for that paper itself.
    if (sheet.Info.Papers.size() > 1) {
        // Positions and questions are counted apart because they drift after a parts paper: 6
        // positions of three parts move first on by 6 but question by only 2.
        int first = 1;
        int question = 1;
        for (std::size_t k = 0; k < sheet.Info.Papers.size(); ++k) {
            const auto& spec = sheet.Info.Papers[k];
            auto paper = examNode("Paper " + std::to_string(k + 1), first, spec.MaxResps,
                                  static_cast<std::int16_t>(k + 1));
            const bool single = IsSingleAnswerSpec(spec);
            paper->ExamPaper = paper->PaperNo;
            // A single-answer question takes one position whatever Parts holds, so the spec's own
            // value is used only for parts papers.
            paper->PartsPerQuestion = static_cast<std::uint8_t>(single ? 1 : spec.Parts);
            paper->FirstQuestion = question;
            paper->QuestionCount = SpecQuestions(spec, single);
            // The offset is that of the whole sheet, not of this paper, since the marks come after
            // the answers of the last paper.
            paper->CMOffset = responses;
            first += spec.MaxResps;
            // QuestionCount must be read before the move below, which leaves paper null.
            question += paper->QuestionCount;
            root->Children.add(std::move(paper));
        }
    }
    return root;
}

// Scores one node of the tree, which may be the root, a paper or a sub-test. The responses are
// those of the whole sheet even when exam covers only part of it.
float score(std::string_view responses, const ScoringList& list, const TSheetDef& sheet, TExamInfo& exam,
            const ScoringSettings& settings = {}, const PaperVersions& versions = noVersions(),
            bool* answered = nullptr)
{
    // paperLayout is given the top of the tree, so a sub-test or paper passed as exam is first
    // followed up through Parent to the root.
    const TExamInfo* root = &exam;
    while (root->Parent)
        root = root->Parent;
    const auto layout = test::paperLayout(*root, sheet);
    bool wasAnswered = false;
    TCertaintyMarkDetail detail;
    const float s = ScoreResponses(responses, list, sheet.Info, exam, layout, false, detail, versions, wasAnswered,
                                   settings);
    // Callers that don't care whether anything was answered leave the pointer null.
    if (answered)
        *answered = wasAnswered;
    return s;
}

// Asks for the score of one position at a time, with two items per question, so that letters,
// blanks and multiple marks can be told apart by their score.
TEST(ResponseScore, SingleAnswerScoresTheLetterAndEverythingElseTheVoidItem)
{
    const auto sheet = sheetWithPapers({paperSpec(1, 5, 10)});
    // With a void score of 0 an empty item and a void answer look alike. The second round at -0.5
    // separates them: "C" still gives 0 while a blank gives -0.5.
    for (const float voidScore : {0.0f, -0.5f}) {
        const auto list = ScoringListBuilder(sheet.Info).single({1, 0}, voidScore).build();
        const struct { char response; float expected; } cases[] = {
            {'A', 1}, {'B', 0}, {' ', voidScore}, {'>', voidScore}, {'<', voidScore}, {'1', voidScore},
            {responseCode('A', true), 1}, {'C', 0}, // a letter beyond the items scores its (empty) item
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string("void ") + std::to_string(voidScore) + " response " + c.response);
            const std::string responses(1, c.response);
            EXPECT_EQ(ResponseScore(list.header().Papers[0], list.question(1), sheet.Info, responses, 1, true, 0, {}),
                      c.expected);
        }
    }
}

// A part key of 1 means true and 0 means false; other values such as -1 and 0.5 make the part
// score DontKnowScore whatever was answered.
TEST(ScoreResponses, TrueFalsePartsScoreEachPartAndNegativeZeroFloorsTheQuestion)
{
    const auto sheet = sheetWithPapers({paperSpec(0, 3, 6)});
    ScoringListBuilder builder(sheet.Info);
    // Right and wrong weigh the same with opposite signs, so a question can fall below zero and
    // the floor has something to act on.
    builder.block(0).CorrectScore = 1;
    builder.block(0).IncorrectScore = -1;
    builder.block(0).DontKnowScore = 0;
    const auto list = builder.trueFalse({1, 0, -1}).trueFalse({1, 1, 0.5f}).build();
    auto root = masterExam(sheet);

    // The fourth row tells a floor per question from a floor on the total. Question 1 gives -1 - 1
    // + 0 = -2, raised to 0, and question 2 gives 2. Flooring the sum would give 0 instead of 2.
    const struct { const char* responses; bool negativeZero; float expected; } cases[] = {
        {"TTF   ", false, 0},    // 1 - 1 + 0
        {"FTT   ", false, -2},
        {"FTT   ", true, 0},     // floored per question
        {"FTT" "TTT", true, 2},  // the floor never reaches the other question: 0 + 1 + 1 + 0
        {"D<>" "DDD", false, 0}, // neither true nor false: the don't-know score
        {"TFD" "FFT", false, 1 + 1 + 0 - 1 - 1 + 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.responses);
        // Settings are built anew for each row, so the floor of one row can't carry over to the
        // next.
        ScoringSettings settings;
        settings.NegativeZero = c.negativeZero;
        EXPECT_EQ(score(c.responses, list, sheet, *root, settings), c.expected);
    }
}

TEST(ScoreResponses, PartBeyondItemCountScoresNothingYetTakesItsPosition)
{
    const auto sheet = sheetWithPapers({paperSpec(0, 3, 6)});
    // Question 1 has two items on a paper of three parts, so position 3 belongs to it but has no
    // key.
    const auto list = ScoringListBuilder(sheet.Info).trueFalse({1, 1}).trueFalse({1, 1, 1}).build();
    auto root = masterExam(sheet);
    EXPECT_EQ(score("TTT" "TTT", list, sheet, *root), 2 + 3);
    // If position 3 were skipped instead of used up, question 2 would read "TFF" and gain a point,
    // giving 3 instead of 2.
    EXPECT_EQ(score("TTT" "FFF", list, sheet, *root), 2);
}

// Checks that score, answered flag, score range and answer counts agree on leaving out the same
// question.
TEST(ScoreResponses, TestQuestionCountsOnlyWhenTestQuestionsAreIncluded)
{
    const auto sheet = sheetWithPapers({paperSpec(1, 5, 2)});
    auto list = ScoringListBuilder(sheet.Info).singles(2).build();
    list.question(1).TestQuestion = true;
    auto root = masterExam(sheet);
    const auto layout = test::paperLayout(*root, sheet);
    TCandidateInfo candidate;
    // Question 1, the test question, is answered right and question 2 is blank. The candidate's
    // whole score therefore hangs on whether test questions are included.
    candidate.ResponseCodes = "A ";

    for (const bool include : {false, true}) {
        SCOPED_TRACE(include ? "included" : "left out");
        ScoringSettings settings;
        settings.IncludeTestQns = include;
        // Starts as true so that the left-out round passes only if score() writes false back.
        bool answered = true;
        EXPECT_EQ(score(candidate.ResponseCodes, list, sheet, *root, settings, noVersions(), &answered),
                  include ? 1 : 0);
        // The only answer given is on the test question, so without it the candidate counts as not
        // having answered.
        EXPECT_EQ(answered, include);
        EXPECT_EQ(ExamScoreRange(list, sheet.Info, *root, layout, settings).maximum, include ? 2 : 1);
        const auto counts = CountAnswers(*root, sheet, list, layout, candidate, settings);
        EXPECT_EQ(counts.correct, include ? 1 : 0);
        // This is the blank question 2, which counts in both rounds. The test question is
        // answered, so it doesn't add to this count when included.
        EXPECT_EQ(counts.notAnswered, 1);
    }
}

// Keys A, B, C, D on one paper; version 2 shows question 3 first and
// question 1 third.
struct VersionFixture {
    // Must stay declared before root: members are initialised in declaration order, and masterExam
    // reads the finished sheet.
    TSheetDef sheet = sheetWithPapers({paperSpec(1, 5, 4)});
    ScoringList list;
    std::unique_ptr<TExamInfo> root = masterExam(sheet);

    VersionFixture()
    {
        ScoringListBuilder builder(sheet.Info);
        builder.single({1, 0, 0, 0}).single({0, 1, 0, 0}).single({0, 0, 1, 0}).single({0, 0, 0, 1});
        list = builder.build();
        // Entry j names the master question shown at place j + 1. Slot 0 holds version 2, because
        // version 1 is the master order and needs no slot.
        const std::uint16_t places[] = {3, 2, 1, 4};
        for (std::size_t j = 0; j < 4; ++j)
            list.question(j + 1).VersionQuestion[0] = places[j];
        // The highest slot in use: 0 turns on version 2 alone, and -1 means that no versions are
        // in use. It is set on the built list, since the assignment above replaces the list as a
        // whole.
        list.header().LastVersionSlot = 0;
    }
};

// On version 2, place 1 shows question 3 with key C, place 2 question 2 with key B, place 3
// question 1 with key A and place 4 question 4 with key D.
TEST(ScoreResponses, VersionCandidateIsMarkedWithTheKeyOfTheQuestionShownInThatPlace)
{
    VersionFixture f;
    // Against the master key A, B, C, D the answers "CBAD" match at places 2 and 4 only, which is
    // the 2 expected wherever no version applies. Version 12 would need slot 10, past
    // LastVersionSlot.
    const struct { int version; std::int8_t lastSlot; float expected; } cases[] = {
        {2, 0, 4},   // "CBAD" is all right on version 2
        {2, -1, 2},  // versions not in use: the master key gives B and D only
        {1, 0, 2},   // the master order
        {12, 0, 2},  // no such version: the master key, no slot read past the table
        {-5, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        f.list.header().LastVersionSlot = c.lastSlot;
        auto versions = noVersions();
        // The table is indexed by paper from 0, so this is the candidate's version of paper 1.
        versions[0] = c.version;
        EXPECT_EQ(score("CBAD", f.list, f.sheet, *f.root, {}, versions), c.expected);
    }
}

// VersionedResponsePosition goes from a master question to its place on the version, and
// VersionedRecord goes back from the place to the question. The loops chain the two and expect to
// end where they began.
TEST(VersionedResponsePosition, LeadsBackToThePlaceThatShowsTheQuestion)
{
    // Single answer: master question q is answered where version 2 shows it.
    VersionFixture f;
    const auto& block = f.list.header().Papers[0];
    for (int q = 1; q <= 4; ++q) {
        SCOPED_TRACE(q);
        const int place = VersionedResponsePosition(true, block, f.list, 2, q);
        EXPECT_EQ(VersionedRecord(f.list, QuestionOfResponse(true, block, place), 2), q);
    }
    // Version 1 is the master order, so question 3 stays at position 3.
    EXPECT_EQ(VersionedResponsePosition(true, block, f.list, 1, 3), 3);

    // Three parts: the same part of the question's place.
    const auto sheet = sheetWithPapers({paperSpec(0, 3, 12)});
    auto list = ScoringListBuilder(sheet.Info).trueFalse({1, 1, 1}).trueFalse({0, 0, 0}).trueFalse({1, 0, 1})
                    .trueFalse({0, 1, 0}).build();
    // Unlike the fixture's swap of 1 and 3, this order is not its own inverse, so a lookup in the
    // wrong direction shows up. Question 1 is shown at place 3, so its parts at positions 1 to 3
    // move to 7 to 9.
    const std::uint16_t places[] = {2, 4, 1, 3};
    for (std::size_t j = 0; j < 4; ++j)
        list.question(j + 1).VersionQuestion[0] = places[j];
    list.header().LastVersionSlot = 0;
    const auto& parts = list.header().Papers[0];
    for (int position = 1; position <= 12; ++position) {
        SCOPED_TRACE(position);
        const int moved = VersionedResponsePosition(false, parts, list, 2, position);
        EXPECT_EQ(VersionedRecord(list, QuestionOfResponse(false, parts, moved), 2),
                  QuestionOfResponse(false, parts, position));
        // Only the question may move. A part that changed its number would be marked against
        // another part's key.
        EXPECT_EQ(PartOfResponse(false, parts, moved), PartOfResponse(false, parts, position));
    }
}

TEST(ScoreResponses, VersionEntryOnAnotherPaperKeepsThePositionsOfTheCandidatesPaper)
{
    // Paper 1: two single-answer questions; paper 2: two questions of three
    // parts. Version 2 of paper 1 names question 3, which lies on paper 2.
    const auto sheet = sheetWithPapers({paperSpec(1, 5, 2), paperSpec(0, 3, 6)});
    auto list = ScoringListBuilder(sheet.Info).singles(2).trueFalse({1, 0, 1}).trueFalse({0, 1, 0}).build();
    // This puts a parts question into the version table of a single-answer paper, whose questions
    // take one position instead of three.
    list.question(1).VersionQuestion[0] = 3;
    list.header().LastVersionSlot = 0;
    auto root = masterExam(sheet);
    auto versions = noVersions();
    // Only paper 1 has a version here; paper 2 keeps -1 and is marked with the master key.
    versions[0] = 2;
    // Paper 2's answers stay at positions 3 to 8 and are all right.
    EXPECT_EQ(score(" A" "TFT" "FTF", list, sheet, root->Children[1], {}, versions), 6);
}

// Ten single-answer questions keyed "A", three certainty levels "1" to "3"
// after the answers, marks 1, 2, 3 for right and 0, -1, -2 for wrong.
struct CertaintyFixture {
    // Must stay declared before root, which is built from it. The root takes CMOffset 10 from this
    // sheet, so the ten marks stand at positions 11 to 20.
    TSheetDef sheet = sheetWithPapers({paperSpec(1, 5, 10)});
    ScoringList list;
    std::unique_ptr<TExamInfo> root = masterExam(sheet);
    ScoringSettings settings;

    CertaintyFixture()
    {
        sheet.Info.CM = true;
        sheet.Info.CMLevels = 3;
        sheet.Info.CMTags = "123";
        auto builder = ScoringListBuilder(sheet.Info).singles(10);
        builder.block(0).DontKnowScore = -1;
        list = builder.build();
        // The marks have five slots and CMLevels puts three of them to use. Slot 0 belongs to
        // level "1", so a right answer at level "3" earns 3 and a wrong one costs 2.
        settings.CorrectMarks = {1, 2, 3, 0, 0};
        settings.WrongMarks = {0, -1, -2, 0, 0};
    }

    // Puts the marks straight behind the answers, which is where CMOffset looks for them. Both
    // strings therefore need ten characters, with blanks for what is missing.
    float percent(const std::string& answers, const std::string& marks, TCertaintyMarkDetail& detail)
    {
        const auto layout = test::paperLayout(*root, sheet);
        return CertaintyMarkingPercent(answers + marks, list, sheet.Info, noVersions(), detail, layout, *root,
                                       settings);
    }
};

// With 8 right and 2 wrong, the best is 8 * 3 + 2 * 0 = 24 and the worst 8 * 1 + 2 * -2 = 4. A raw
// mark of 20 thus gives (20 - 4) / (24 - 4) = 80 percent.
TEST(CertaintyMarkingPercent, PlacesTheMarkBetweenTheWorstAndBestForTheSameAnswers)
{
    // An answer without a level is marked as badly as its kind allows, so a wrong one costs 2.
    // MaxIncorrect acts as a percentage: two of ten missing is 20, above the limit of 10, and
    // gives -1. One of ten just meets the limit and still gives (22 - 4) / 20 = 90.
    const struct { const char* name; const char* answers; const char* marks; int maxIncorrect; float raw;
                   float expected; } cases[] = {
        {"eight sure right, two unsure wrong", "AAAAAAAABB", "3333333311", 10, 24, 100},
        {"eight sure right, two sure wrong", "AAAAAAAABB", "3333333333", 10, 20, 80},
        {"two of ten without a level", "AAAAAAAABB", "33333333  ", 10, 20, -1},
        {"one of ten without a level", "AAAAAAAABB", "333333331 ", 10, 22, 90},
        {"all missing", "          ", "          ", 100, -20, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CertaintyFixture f;
        f.settings.MaxIncorrect = c.maxIncorrect;
        TCertaintyMarkDetail detail;
        // This call has to come before the checks on detail, which it fills.
        EXPECT_FLOAT_EQ(f.percent(c.answers, c.marks, detail), c.expected);
        // The raw mark is set even where the percentage is refused with -1.
        EXPECT_EQ(detail.CMRaw, c.raw);
        // Blank questions count too, as the last row shows, so this is the number of questions
        // marked and not of answers given.
        EXPECT_EQ(detail.Answered, 10);
    }
}

TEST(CertaintyMarkingPercent, FillsTheDetailAndGivesNoPercentWhenBestEqualsWorst)
{
    CertaintyFixture f;
    TCertaintyMarkDetail detail;
    f.percent("AAAAAAAAB>", "3333333311", detail);
    EXPECT_EQ(detail.CorrectCount, 8);
    EXPECT_EQ(detail.MultipleCount, 1);
    // The shares are percentages of the ten questions, so each question weighs 10.
    EXPECT_FLOAT_EQ(detail.CorrectMostSure, 80);
    EXPECT_FLOAT_EQ(detail.WrongOther, 10);  // the "B" at level 1
    EXPECT_FLOAT_EQ(detail.NoCertainty, 10); // ">" is no valid answer, so it has no level
    // These arrays are indexed by the level number itself, from 1, whereas CertaintyScore takes
    // level "3" as index 2.
    EXPECT_EQ(detail.CorrectByLevel[3], 8);
    EXPECT_EQ(detail.WrongByLevel[1], 1);

    // With equal marks for right answers at the three levels, ten right answers give 20 whatever
    // their certainty. Best and worst coincide, the range is zero, and -1 stands in for a
    // percentage that would need a division by it.
    f.settings.CorrectMarks = {2, 2, 2, 0, 0};
    EXPECT_EQ(f.percent("AAAAAAAAAA", "1231231231", detail), -1);
    // The same detail object still held the figures of the first call, so this holds only if the
    // second call starts the raw mark afresh.
    EXPECT_EQ(detail.CMRaw, 20);
}

TEST(CertaintyMarkingPercent, SinglePaperExamWithoutPaperNumberIsMarkedOnPaperOne)
{
    // The response-file reader leaves ExamPaper 0 on a root without a paper
    // number; its answers must still be counted.
    for (const std::int16_t examPaper : {0, 1}) {
        SCOPED_TRACE(examPaper);
        CertaintyFixture f;
        // masterExam leaves 0 here, so the second round sets the number that the first one lacks
        // and expects the same result.
        f.root->ExamPaper = examPaper;
        TCertaintyMarkDetail detail;
        EXPECT_EQ(f.percent("AAAAAAAABB", "3333333311", detail), 100);
        EXPECT_EQ(detail.Answered, 10);
    }
}

// The level is an index from 0, with -1 for none. A right answer without a level gets the lowest
// right mark, 1, and a wrong one the heaviest wrong mark, -2.
TEST(CertaintyScore, MarksAnswersWithAndWithoutALevel)
{
    CertaintyFixture f;
    // NoResponse replaces the mark of wrong answers without a level and CorrectNoResponse that of
    // right ones. An index of 5 lies past the five slots and is treated like a missing level,
    // hence 1.
    const struct { const char* name; int level; bool correct; bool noResponse; bool correctNoResponse;
                   std::int32_t expected; } cases[] = {
        {"right at level 3", 2, true, false, false, 3},
        {"wrong at level 1", 0, false, false, false, 0},
        {"right without a level", -1, true, false, false, 1},
        {"wrong without a level", -1, false, false, false, -2},
        {"right without a level, own score", -1, true, false, true, 7},
        {"wrong without a level, own score", -1, false, true, false, -9},
        {"level beyond the mark slots", 5, true, false, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy, so the own scores of one row don't reach the next.
        auto settings = f.settings;
        settings.NoResponse = c.noResponse;
        settings.NoResponseScore = c.noResponse ? -9 : 0;
        settings.CorrectNoResponse = c.correctNoResponse;
        settings.CorrectNoResponseScore = c.correctNoResponse ? 7 : 0;
        EXPECT_EQ(CertaintyScore(f.sheet.Info, c.level, c.correct, settings), c.expected);
    }
}

TEST(CertaintyLevelOfResponse, TagBeyondTheFiveLevelsGivesNoLevel)
{
    CertaintyFixture f;
    // Seven tags and nine levels both exceed the five mark slots. Tag "5" is still index 4, while
    // tag "7" would be index 6 and gives no level.
    f.sheet.Info.CMTags = "1234567";
    f.sheet.Info.CMLevels = 9;
    // Right or wrong is decided apart from the level: "A" stays right without a usable level,
    // while "F" gets no level even though its mark "3" is a good one.
    const struct { char answer; char mark; int level; bool correct; } cases[] = {
        {'A', '3', 2, true}, {'B', '5', 4, false}, {'A', '7', -1, true}, {'A', ' ', -1, true},
        {'F', '3', -1, false}, // not one of the question's letters
        {' ', '3', -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.answer) + c.mark);
        // One answer and nine blanks fill the ten answer positions, so the mark lands at position
        // 11, the one passed below.
        const std::string responses = std::string(1, c.answer) + std::string(9, ' ') + c.mark;
        // Starts as the opposite of the expected value, so the check passes only if the call sets
        // it.
        bool correct = !c.correct;
        EXPECT_EQ(CertaintyLevelOfResponse(f.list, f.sheet.Info, responses, 1, 11, true, 0, -1, correct, f.settings),
                  c.level);
        EXPECT_EQ(correct, c.correct);
    }
}

// A void answer to a single-answer question scores -1 here, below its worst item, so the minimum
// drops from 0 to -1 once that answer joins the range.
TEST(ExamScoreRange, VoidItemJoinsOnlySingleAnswerRangesUnderVariableScoring)
{
    const struct { const char* name; TPaperSpec spec; bool single; bool variable; float max; float min; } cases[] = {
        {"single", paperSpec(1, 3, 1), true, false, 2, 0},
        {"single, variable scoring", paperSpec(1, 3, 1), true, true, 2, -1},
        {"parts", paperSpec(0, 3, 3), false, false, 2, -2},
        {"parts, variable scoring", paperSpec(0, 3, 3), false, true, 2, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sheet = sheetWithPapers({c.spec});
        ScoringListBuilder builder(sheet.Info);
        builder.block(0).VariableScoring = c.variable;
        // Matters to the parts rows only: two usable parts give 1 + 1 = 2 at best and -1 - 1 = -2
        // at worst. The single-answer rows take their range from the item scores.
        builder.block(0).IncorrectScore = -1;
        if (c.single)
            builder.single({2, 0, 0}, -1);
        else
            builder.trueFalse({1, 0.5f, 0}); // the middle key is neither true nor false
        const auto list = builder.build();
        auto root = masterExam(sheet);
        const auto range = ExamScoreRange(list, sheet.Info, *root, test::paperLayout(*root, sheet), {});
        EXPECT_EQ(range.maximum, c.max);
        EXPECT_EQ(range.minimum, c.min);
    }
}

TEST(IsValidAnswer, VariableScoringCountsTheVoidColumnInTheItems)
{
    // The answer-key editor stores a variable-scoring question of options A
    // to C with ItemCount 4: "D" is then a valid answer worth its empty item.
    const auto sheet = sheetWithPapers({paperSpec(1, 5, 1)});
    ScoringListBuilder builder(sheet.Info);
    builder.block(0).VariableScoring = true;
    const auto list = builder.single({1, 0, 0, 0}, -1).build();
    // "E" is a letter of the sheet's five options but lies past the four stored items, so it is no
    // valid answer. Valid and correct are separate: "D" passes the first check and fails the
    // second.
    const struct { char response; bool valid; bool correct; } cases[] = {
        {'A', true, true}, {'D', true, false}, {'E', false, false}, {' ', false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response);
        const std::string responses(1, c.response);
        EXPECT_EQ(IsValidAnswer(list, sheet.Info, responses, -1, true, 0, 1, {}), c.valid);
        EXPECT_EQ(IsCorrectAnswer(list, sheet.Info, responses, -1, true, 0, 1, {}), c.correct);
    }
}

// Paper 1 holds questions 1 to 50. Paper 2 has 60 / 3 = 20 questions, 51 to 70, at positions 51 to
// 110. Papers are returned as indexes from 0, and numbers outside the sheet give kNoPaper.
TEST(PaperOfQuestion, WalksSingleAnswerAndPartsPapers)
{
    const auto sheet = sheetWithPapers({paperSpec(1, 5, 50), paperSpec(0, 3, 60)});
    const struct { int question; int paper; } cases[] = {{1, 0}, {50, 0}, {51, 1}, {70, 1}, {71, kNoPaper}, {0, kNoPaper}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        EXPECT_EQ(PaperOfQuestion(sheet.Info, c.question), c.paper);
        EXPECT_EQ(ScoringPaperOfQuestion(sheet.Info, c.question), c.paper);
    }
    EXPECT_EQ(ScoringPaperOfResponse(sheet.Info, 110), 1);
    EXPECT_EQ(ScoringPaperOfResponse(sheet.Info, 111), kNoPaper);
}

// Zero parts would otherwise be a divisor when positions are turned into questions. Such a paper
// keeps its 30 positions but owns no question.
TEST(PaperOfQuestion, PartsPaperWithoutPartsHoldsNoQuestions)
{
    const auto sheet = sheetWithPapers({paperSpec(1, 5, 10), paperSpec(0, 0, 30)});
    EXPECT_EQ(ScoringPaperOfQuestion(sheet.Info, 10), 0);
    EXPECT_EQ(ScoringPaperOfQuestion(sheet.Info, 11), kNoPaper);
    // The list has records for questions 11 to 15, yet no paper claims them: having a record
    // doesn't put a question on a paper.
    auto list = ScoringListBuilder(sheet.Info).singles(10).singles(5).build();
    auto sub = examNode("On paper 2", 11, 30);
    EXPECT_EQ(QuestionOfResponse(false, list.header().Papers[1], 15), 0);
    const auto range = ExamQuestionRange(*sub, sheet.Info, list);
    // The end is one past the last question, so equal bounds mean an empty range.
    EXPECT_EQ(range.first, range.end);
    auto root = masterExam(sheet);
    // The ten points come from paper 1; the 30 answers on paper 2 add nothing.
    EXPECT_EQ(score(std::string(40, 'A'), list, sheet, *root), 10);
}

TEST(PaperOfQuestion, SubTestPartsBeyondSixteenHaveNoPaper)
{
    // Two questions per part put question 32 last in part 16, index 15, and question 33 first in
    // part 17, beyond the papers the model can hold.
    std::vector<test::SubTestLayout> parts(17, test::SubTestLayout{"Part", 2, 1, 5, 2});
    const auto sheet = test::sheetWithSubTests(parts);
    EXPECT_EQ(ScoringPaperOfQuestion(sheet.Info, 32), 15);
    EXPECT_EQ(ScoringPaperOfQuestion(sheet.Info, 33), kNoPaper);
    EXPECT_EQ(ScoringPaperOfResponse(sheet.Info, 33), kNoPaper);
}

TEST(CountAnswers, QuestionWithoutCorrectAnswerIsInNoCountAfterAPartsPaper)
{
    // Paper 1: two questions of three parts (positions 1 to 6); paper 2:
    // three single-answer questions (7 to 9), the first with no right answer.
    const auto sheet = sheetWithPapers({paperSpec(0, 3, 6), paperSpec(1, 3, 3)});
    const auto list = ScoringListBuilder(sheet.Info)
                          .trueFalse({1, 0, 1}).trueFalse({0, 0, 0})
                          .single({0, 0, 0}).single({1, 0, 0}).single({0, 1, 0})
                          .build();
    // Three false keys are real answers and show as "FFF"; only the question whose items all score
    // 0 shows as "*".
    EXPECT_EQ(BuildAnswerKeyText(list, sheet), "TFTFFF*AB");
    auto root = masterExam(sheet);
    TCandidateInfo candidate;
    // Parts are counted one by one: 3 right, then 2 right and 1 wrong. The "A" on question 3 is
    // left out, the next "A" is right and the blank is not answered, so the counts add up to 8 of
    // 9 positions.
    candidate.ResponseCodes = "TFT" "FFT" "A" "A" " ";
    const auto counts = CountAnswers(*root, sheet, list, test::paperLayout(*root, sheet), candidate, {});
    EXPECT_EQ(counts.correct, 3 + 2 + 1);
    EXPECT_EQ(counts.wrong, 1);
    EXPECT_EQ(counts.notAnswered, 1);
}

TEST(BuildAnswerKeyText, MarksQuestionsWithoutRightAnswerAndUnusedParts)
{
    const auto sheet = sheetWithPapers({paperSpec(1, 4, 3), paperSpec(0, 4, 8)});
    const auto list = ScoringListBuilder(sheet.Info)
                          .single({0, 2, 2, 1}).single({0, 0, 0, 0}).single({0, 0, 0, 3})
                          .trueFalse({1, 0, -1}).trueFalse({0, 1, 0, 1})
                          .build();
    // Of two equally good items the first is shown, so 0, 2, 2, 1 gives "B". A part that is
    // neither true nor false shows "D", and the fourth part that question 4 lacks leaves a blank,
    // which keeps the next question in its column.
    EXPECT_EQ(BuildAnswerKeyText(list, sheet), "B*D" "TFD " "FTFT");
}

// Position 81 lies 30 positions into paper 2, which is 10 questions of three parts, so the
// sub-test starts at question 51 + 10 = 61.
TEST(ExamQuestionRange, SubTestOfAPartsPaperAfterAnotherPaperHoldsItsOwnQuestions)
{
    // Paper 1: 50 single-answer questions; paper 2: 20 questions of three
    // parts at positions 51 to 110. The sub-test covers positions 81 to 110,
    // that is questions 61 to 70.
    const auto sheet = sheetWithPapers({paperSpec(1, 5, 50), paperSpec(0, 3, 60)});
    ScoringListBuilder builder(sheet.Info);
    builder.singles(50);
    for (int q = 0; q < 20; ++q)
        builder.trueFalse({1, 1, 1});
    const auto list = builder.build();
    auto root = masterExam(sheet);
    auto& paper2 = root->Children[1];
    auto& sub = paper2.Children.add(examNode("Last ten", 81, 30));
    sub.ExamPaper = 2;
    sub.PartsPerQuestion = 3;
    // Runs after the sub-test has been added and given its paper and parts, so it works on the
    // finished tree.
    PrepareExamTree(*root, &sheet, root->ResponseCount);

    const auto range = ExamQuestionRange(sub, sheet.Info, list);
    EXPECT_TRUE(range.contiguous);
    EXPECT_EQ(range.first, 61);
    EXPECT_EQ(range.end, 71);
    const std::string allRight = std::string(50, 'A') + std::string(60, 'T');
    // Both calls pass the same full answer string. The node alone decides what counts: 10
    // questions of three parts here, 20 in the next line.
    EXPECT_EQ(score(allRight, list, sheet, sub), 30);
    EXPECT_EQ(score(allRight, list, sheet, paper2), 60);
    const auto layout = test::paperLayout(*root, sheet);
    // Compares addresses, since the node itself is wanted and not one that looks like it.
    EXPECT_EQ(&SubTestOfQuestion(*root, layout, 61), &sub);
    EXPECT_EQ(&SubTestOfQuestion(*root, layout, 60), root.get()); // no leaf holds it
    EXPECT_FALSE(IsQuestionInSubTests(paper2, layout, 50));
}

// The papers hold questions 1 to 2, 3, and 4 to 5. Dividing the 21 positions by five parts would
// give only 4 questions, so the node has to be counted paper by paper.
TEST(ExamQuestionRange, NodeOverPapersOfDifferentKindsHoldsAllTheirQuestions)
{
    // Two true/false papers of five parts around a single-answer paper: the
    // first and last papers agree, the middle one does not.
    const auto sheet = sheetWithPapers({paperSpec(0, 5, 10), paperSpec(1, 4, 1), paperSpec(0, 5, 10)});
    const auto list = ScoringListBuilder(sheet.Info)
                          .trueFalse({1, 1, 1, 1, 1}).trueFalse({1, 1, 1, 1, 1})
                          .single({1, 0, 0, 0})
                          .trueFalse({1, 1, 1, 1, 1}).trueFalse({1, 1, 1, 1, 1})
                          .build();
    auto root = masterExam(sheet);
    const auto range = ExamQuestionRange(*root, sheet.Info, list);
    EXPECT_EQ(range.first, 1);
    EXPECT_EQ(range.end, 6);
    // Ten parts, one single answer and ten parts again, at one point each.
    EXPECT_EQ(score(std::string(10, 'T') + "A" + std::string(10, 'T'), list, sheet, *root), 21);
}

TEST(ExamResponseRange, NonContiguousNodeEndsAtTheLastPaperOrIsEmpty)
{
    const auto sheet = sheetWithPapers({paperSpec(1, 5, 50), paperSpec(0, 3, 60)});
    auto root = masterExam(sheet);
    // A first response of -1 marks a node whose questions are picked one by one instead of lying
    // in a row.
    auto& chosen = root->Children[0].Children.add(examNode("Chosen", -1, 4));
    const auto range = ExamResponseRange(chosen, sheet.Info, test::paperLayout(*root, sheet));
    EXPECT_FALSE(range.contiguous);
    EXPECT_EQ(range.first, 1);
    EXPECT_EQ(range.last, 110);

    // A layout not loaded on a sheet without sub-test parts: nothing to end at.
    const auto empty = ExamResponseRange(chosen, sheet.Info, TPaperInfo{});
    EXPECT_LT(empty.last, empty.first);

    // On a sheet with sub-test parts the node is put on paper 1.
    const auto parts = test::sheetWithSubTests({{"One", 10, 1, 5, 10}, {"Two", 10, 1, 5, 10}});
    auto partsRoot = examNode("Master", 1, 20);
    partsRoot->Children.add(examNode("One", 1, 10));
    partsRoot->Children.add(examNode("Two", 11, 10));
    auto& loose = partsRoot->Children.add(examNode("Loose", -1, 3));
    loose.ExamPaper = 2;
    EXPECT_EQ(ExamResponseRange(loose, parts.Info, test::paperLayout(*partsRoot, parts)).last, 20);
    // The range call writes to the node it is given: the 2 set above has become 1.
    EXPECT_EQ(loose.ExamPaper, 1);
    // Set back to 2 because the call above changed it; otherwise the check on ExamQuestionRange
    // would pass without that function doing anything.
    loose.ExamPaper = 2;
    ScoringList list;
    EXPECT_FALSE(ExamQuestionRange(loose, parts.Info, list).contiguous);
    EXPECT_EQ(loose.ExamPaper, 1);
}

TEST(IsQuestionInExam, NonContiguousNodeHoldsItsChosenQuestionsOfItsPaper)
{
    const auto sheet = sheetWithPapers({paperSpec(1, 5, 10), paperSpec(1, 5, 10)});
    auto root = masterExam(sheet);
    auto& chosen = root->Children[1].Children.add(examNode("Chosen", -1, 2));
    // Selection is indexed by question number less one. One chosen question lies on each paper: 3
    // on the first and 14 on the second.
    chosen.Selection[3 - 1] = 1;
    chosen.Selection[14 - 1] = 1;
    const auto layout = test::paperLayout(*root, sheet);
    // Spans the 20 questions of both papers, so the range alone rules nothing out and the answer
    // depends on paper and selection.
    const QuestionRange range{false, 1, 21};
    // Question 3 is chosen but not on paper 2, and question 15 is on paper 2 but not chosen. Both
    // conditions must hold.
    const struct { std::int16_t examPaper; int question; bool in; } cases[] = {
        {2, 14, true}, {2, 3, false}, {2, 15, false}, {1, 3, true},
        {17, 14, false}, // a paper beyond the model holds nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.examPaper) + "/" + std::to_string(c.question));
        chosen.ExamPaper = c.examPaper;
        EXPECT_EQ(IsQuestionInExam(chosen, layout, range, c.question), c.in);
    }
}

TEST(ExamTreeIndex, CountsInPreOrderAndFindsNoNodeOutsideTheTree)
{
    auto root = examNode("Master", 1, 10);
    // This reference is used again after more nodes are added, so the test relies on Children
    // keeping its nodes in place.
    auto& a = root->Children.add(examNode("A", 1, 5));
    auto& b = root->Children.add(examNode("B", 6, 5));
    auto& b1 = b.Children.add(examNode("B1", 6, 2));
    auto stranger = examNode("Elsewhere", 1, 1);
    EXPECT_EQ(ExamTreeIndex(*root, *root), 1);
    EXPECT_EQ(ExamTreeIndex(*root, a), 2);
    EXPECT_EQ(ExamTreeIndex(*root, b), 3);
    EXPECT_EQ(ExamTreeIndex(*root, b1), 4);
    // A node of another tree gives no value instead of an index such as 0.
    EXPECT_EQ(ExamTreeIndex(*root, *stranger), std::nullopt);
}

// Three sub-tests of two one-point questions each. The selection "101" has one character per
// sub-test and takes the first and third, hence 2 + 2 = 4 for the root.
TEST(CandidateScoreRange, AddsOnlyTheChosenSubTests)
{
    auto sheet = sheetWithPapers({paperSpec(1, 5, 6)});
    sheet.Selections = true;
    const auto list = ScoringListBuilder(sheet.Info).singles(6).build();
    auto root = examNode("Master", 1, 6);
    root->FirstQuestion = 1;
    for (int k = 0; k < 3; ++k) {
        auto& sub = root->Children.add(examNode("S" + std::to_string(k + 1), 1 + 2 * k, 2));
        sub.FirstQuestion = 1 + 2 * k;
    }
    // Lies below the chosen first sub-test, yet its own range is 0: the selection speaks for the
    // sub-tests directly under the root.
    auto& deeper = root->Children[0].Children.add(examNode("Deep", 1, 1));
    const auto layout = test::paperLayout(*root, sheet);
    TCandidateInfo candidate;
    candidate.SubTestSelection = "101";
    EXPECT_EQ(CandidateScoreRange(list, sheet, *root, *root, layout, &candidate, {}).maximum, 4);
    EXPECT_EQ(CandidateScoreRange(list, sheet, *root, root->Children[1], layout, &candidate, {}).maximum, 0);
    EXPECT_EQ(CandidateScoreRange(list, sheet, *root, root->Children[2], layout, &candidate, {}).maximum, 2);
    EXPECT_EQ(CandidateScoreRange(list, sheet, *root, deeper, layout, &candidate, {}).maximum, 0);
    // Without a candidate there is no selection to read, and the root's maximum is 2, the worth of
    // one sub-test and not the 6 of all three.
    EXPECT_EQ(CandidateScoreRange(list, sheet, *root, *root, layout, nullptr, {}).maximum, 2);
}

TEST(ResponseIndex, TurnsCharactersIntoIndexesAndBack)
{
    const auto sheet = sheetWithPapers({paperSpec(1, 5, 1)});
    // The same character depends on the kind of paper: "T" is the twentieth letter on a
    // single-answer paper but index 3 on a parts paper. "Z" gives 26 although the paper has five
    // options, so the conversion doesn't check that the option exists.
    const struct { bool single; char c; int index; } cases[] = {
        {true, 'A', 1}, {true, 'Z', 26}, {true, ' ', 0}, {true, '<', 0}, {true, '>', -1}, {true, 'T', 20},
        {false, 'D', 1}, {false, 'F', 2}, {false, 'T', 3}, {false, 'A', 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.c) + (c.single ? " single" : " parts"));
        EXPECT_EQ(ResponseIndex(sheet.Info, c.single, c.c), c.index);
        // Only indexes from 1 lead back to one character; blank and "<" share 0.
        if (c.index >= 1) {
            EXPECT_EQ(ResponseLetter(sheet.Info, c.single, c.index), c.c);
        }
    }
}

// Each call changes one thing: the second list gives question 2 two items worth 1, and the third
// keeps single best items but turns variable scoring on.
TEST(HasSingleCorrectAnswers, NoWhenAQuestionHasTwoBestItemsOrVariableScoring)
{
    const auto sheet = sheetWithPapers({paperSpec(1, 3, 2), paperSpec(0, 3, 3)});
    EXPECT_TRUE(HasSingleCorrectAnswers(
        ScoringListBuilder(sheet.Info).single({1, 0, 0}).single({0, 0, 1}).trueFalse({1, 1, 1}).build(),
        sheet.Info));
    EXPECT_FALSE(HasSingleCorrectAnswers(
        ScoringListBuilder(sheet.Info).single({1, 0, 0}).single({1, 0, 1}).trueFalse({1, 1, 1}).build(),
        sheet.Info));
    ScoringListBuilder variable(sheet.Info);
    variable.block(0).VariableScoring = true;
    EXPECT_FALSE(HasSingleCorrectAnswers(variable.single({1, 0, 0}).single({0, 0, 1}).build(), sheet.Info));
}

// Numbers follow the paper's own start: position 54 is 3 past 51, so it opens question 52.
TEST(Positions, MapPositionsQuestionsAndParts)
{
    TPaperScoring parts;
    parts.FirstQuestion = 51;
    parts.FirstResponse = 51;
    parts.Parts = 3;
    // Parts count 1, 2, 0: the last part of a question is 0, not 3. Code that uses the part as an
    // index has to allow for that.
    const struct { int position; int question; int part; bool first; bool last; } cases[] = {
        {51, 51, 1, true, false}, {52, 51, 2, false, false}, {53, 51, 0, false, true}, {54, 52, 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        // The question is handed back even when the position is not its first part, as position 52
        // shows.
        int question = 0;
        EXPECT_EQ(IsFirstPartOfQuestion(false, parts, c.position, question), c.first);
        EXPECT_EQ(question, c.question);
        EXPECT_EQ(IsLastPartOfQuestion(false, parts, c.position), c.last);
        EXPECT_EQ(PartOfResponse(false, parts, c.position), c.part);
    }
    // For a parts paper this is the position of the question's last part: question 52 takes
    // positions 54 to 56. On a single-answer paper question and position go in step.
    EXPECT_EQ(ResponseOfQuestion(false, parts, 52), 56);
    EXPECT_EQ(ResponseOfQuestion(true, parts, 52), 52);
}

TEST(IsPartInUse, VariablePartsUseOnlyTheQuestionsOwnParts)
{
    const auto sheet = sheetWithPapers({paperSpec(0, 3, 6)});
    ScoringListBuilder builder(sheet.Info);
    builder.trueFalse({1, 0}).trueFalse({1, 0, 1});
    auto list = builder.build();
    // Indexed by position less one. Question 1 has two items, so with variable parts its third
    // position is unused; question 2 has three and uses them all.
    const bool expected[] = {true, true, false, true, true, true};
    for (const bool variable : {false, true}) {
        list.header().Papers[0].VariableParts = variable;
        for (int position = 1; position <= 6; ++position) {
            SCOPED_TRACE(std::to_string(position) + (variable ? " variable" : ""));
            // Without variable parts each of the six positions counts as in use, even position 3,
            // which has no item.
            EXPECT_EQ(IsPartInUse(list, position, list.header().Papers[0]),
                      !variable || expected[position - 1]);
        }
    }
}

} // namespace
} // namespace km
