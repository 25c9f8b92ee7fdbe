// Whether a file's answer key and scores count as defined, over keys built in
// code on single-answer and true/false papers.
#include "workspace/window/ScoresDefined.h"

#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "model/scoring/ScoringList.h"

#include <gtest/gtest.h>

namespace km {
namespace {

using test::ScoringListBuilder;

// Checks ScoresDefined by building an answer sheet, a key and an exam tree in code and comparing
// the verdict with the expected one. The sheet sets the paper's questions, the scoring list holds
// the key, and the tree says which questions are to be judged. The first two tests vary the key
// over a fixed twenty-position exam; the last keeps one partial key and changes which questions
// the sub-tests use.
TEST(ScoresDefined, SingleAnswerKeys)
{
    const auto sheet = test::sheetWithPapers({test::paperSpec(1, 5, 20)});
    // Twenty entries, so the key is long enough, but the last gives all five choices 0 and thus
    // has no best answer. It counts as defined until correct answers are checked, which separates
    // this case from a key that is merely short.
    const auto starKey = ScoringListBuilder(sheet.Info).singles(19).single({0, 0, 0, 0, 0}).build();
    const struct {
        const char* what;
        ScoringList list;
        bool checkCorrectAnswers;
        bool defined;
    } cases[] = {
        {"no key at all", ScoringList{}, false, false},
        {"every question keyed", ScoringListBuilder(sheet.Info).singles(20).build(), false, true},
        {"a key shorter than the exam", ScoringListBuilder(sheet.Info).singles(19).build(), false, false},
        {"a question without a best answer", starKey, false, true},
        {"the same while correct answers are checked", starKey, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tree for each case, so nothing one call might leave in it reaches the next.
        auto root = test::ExamTreeBuilder("Master", 1, 20).build();
        EXPECT_EQ(ScoresDefined(*root, sheet, c.list, c.checkCorrectAnswers), c.defined);
    }
}

TEST(ScoresDefined, TrueFalseQuestionsCountTheirPartsTogether)
{
    // Four questions of five parts; the key of the third varies.
    const auto sheet = test::sheetWithPapers({test::paperSpec(0, 5, 20)});
    // Builds the whole key with only the third question changed, so a differing verdict comes from
    // that question or from variableParts. Passing {1, 0, 1} keys three of the five parts and
    // leaves two without a key, which is accepted only when the parts in use may vary.
    const auto keyed = [&](std::initializer_list<float> third, bool variableParts = false) {
        ScoringListBuilder builder(sheet.Info);
        builder.block(0).VariableParts = variableParts;
        return builder.trueFalse({1, 0, 1, 0, 1}).trueFalse({0, 0, 1, 1, 0}).trueFalse(third)
            .trueFalse({1, 1, 1, 1, 1}).build();
    };
    const struct {
        const char* what;
        ScoringList list;
        bool defined;
    } cases[] = {
        {"every part true or false", keyed({1, 0, 0, 1, 1}), true},
        {"some parts don't know", keyed({2, 2, 1, 2, 2}), true},
        {"every part don't know", keyed({2, 2, 2, 2, 2}), false},
        {"parts left without a key", keyed({1, 0, 1}), false},
        {"the same where the parts in use vary", keyed({1, 0, 1}, true), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = test::ExamTreeBuilder("Master", 1, 20).build();
        EXPECT_EQ(ScoresDefined(*root, sheet, c.list, false), c.defined);
    }
}

TEST(ScoresDefined, AMasterWithSubTestsIsJudgedByThem)
{
    // Forty positions keyed up to question 30; the master's own range is not
    // looked at once it has sub-tests.
    const auto sheet = test::sheetWithPapers({test::paperSpec(1, 5, 40)});
    const auto list = ScoringListBuilder(sheet.Info).singles(30).build();
    auto root = test::ExamTreeBuilder("Master", 1, 40).subTest("First", 1, 20).subTest("Chosen", -1, 0).build();
    auto& chosen = root->Children[1];
    // Selection counts from zero while questions count from one, so question 21 sits at index 20.
    // Question 30 is the last one with a key.
    for (const int q : {21, 25, 30})
        chosen.Selection[static_cast<std::size_t>(q - 1)] = 1;
    // The master spans 40 questions and only 30 are keyed, yet this holds because the sub-tests
    // reach no further than 20 and 30.
    EXPECT_TRUE(ScoresDefined(*root, sheet, list, false));

    chosen.Selection[34] = 1; // question 35 has no key
    EXPECT_FALSE(ScoresDefined(*root, sheet, list, false));
    // Cleared again so that the next failure can come only from the contiguous sub-test.
    chosen.Selection[34] = 0;
    // Starting at question 1, 31 responses end one past the last keyed question.
    root->Children[0].ResponseCount = 31;
    EXPECT_FALSE(ScoresDefined(*root, sheet, list, false)) << "a contiguous sub-test reaching past the key";
}

} // namespace
} // namespace km
