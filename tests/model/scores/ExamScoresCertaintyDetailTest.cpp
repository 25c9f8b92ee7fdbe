// A node's certainty detail and percentage as the one pass makes them from
// its counts, with every kernel the processor has, against the marking
// core's own: the same bits in every field, including the shares that no
// binary fraction holds exactly, the limit of answers without a level,
// marks that cannot differ, and a node without answers; one node at a
// time and all of a candidate's nodes at once; and every share of every
// count a node may hold.
#include "model/scores/ExamScoresKernel.h"
#include "model/scores/ExamScoresPlan.h"

#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamTree.h"
#include "model/exam/PaperInfo.h"
#include "model/scoring/CandidateInfo.h"
#include "model/scoring/MarkingCore.h"
#include "model/scoring/ResponseScoring.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/SheetDef.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace km {
namespace {

using scoreskernel::Kernel;
using Counts = ExamScorePlan::NodeCertainty;

// Gives the detail as raw 32-bit words, so that comparing two details compares bits: a NaN equals
// the same NaN, and a negative zero differs from a positive one, where comparing floats would say
// the opposite.
std::array<std::uint32_t, 22> wordsOf(const TCertaintyMarkDetail& detail)
{
    // The copy fills the array exactly only at this size. A field added to the detail stops the
    // build here until the array grows with it.
    static_assert(sizeof(TCertaintyMarkDetail) == 22 * 4);
    std::array<std::uint32_t, 22> words;
    std::memcpy(words.data(), &detail, sizeof detail);
    return words;
}

// The detail the marking core finishes from the same counts, starting
// from a detail whose raw mark an earlier pass left.
float referenceOf(const Counts& counts, const TSheetDefInfo& info, const ScoringSettings& settings,
                  TCertaintyMarkDetail& detail)
{
    // The share fields first take the plain counts; finishCertaintyPercent then turns them in
    // place into shares of the answers, and returns the percentage.
    detail.Answered = counts.answered;
    detail.CorrectCount = counts.correct;
    detail.BlankCount = counts.blank;
    detail.MultipleCount = counts.multiple;
    detail.CorrectMostSure = counts.correctMostSure;
    detail.WrongMostSure = counts.wrongMostSure;
    detail.CorrectOther = counts.correctOther;
    detail.WrongOther = counts.wrongOther;
    detail.NoCertainty = counts.noCertainty;
    // Index 0 holds the answers without a level and index n those at level n, so with three levels
    // the entries past 3 stay zero.
    for (std::size_t k = 0; k < counts.correctByLevel.size(); ++k) {
        detail.CorrectByLevel[k] = counts.correctByLevel[k];
        detail.WrongByLevel[k] = counts.wrongByLevel[k];
    }
    return scoring::finishCertaintyPercent(static_cast<float>(counts.total), detail, info, settings);
}

// The order of `fields` is fixed by the assignments below and must match the rows of the tables.
// {40, 30, 0, 2, 20, 4, 10, 6, 4} reads as 40 answered, 30 correct, no blanks, 2 multiple, 20 and
// 4 most sure (right, wrong), 10 and 6 others, and 4 without a level. An empty {} for a level
// array leaves it all zero.
Counts countsOf(std::int32_t total, std::array<std::uint16_t, 9> fields, std::array<std::uint16_t, 6> correctBy,
                std::array<std::uint16_t, 6> wrongBy)
{
    Counts c;
    c.total = total;
    c.answered = fields[0];
    c.correct = fields[1];
    c.blank = fields[2];
    c.multiple = fields[3];
    c.correctMostSure = fields[4];
    c.wrongMostSure = fields[5];
    c.correctOther = fields[6];
    c.wrongOther = fields[7];
    c.noCertainty = fields[8];
    c.correctByLevel = correctBy;
    c.wrongByLevel = wrongBy;
    return c;
}

// A certainty-marked paper of twenty single-letter questions, one node.
struct CertaintyPaper {
    TSheetDef sheet = test::sheetWithPapers({test::paperSpec(1, 5, 20)});
    ScoringList list;
    std::unique_ptr<TExamInfo> root = test::examNode("Master", 1, 20);
    TPaperInfo layout;

    CertaintyPaper()
    {
        // The certainty settings go into the sheet before the builder is made from its info and
        // before the tree and layout are prepared from the sheet.
        sheet.Info.CM = true;
        sheet.Info.CMLevels = 3;
        sheet.Info.CMTags = "123";
        test::ScoringListBuilder builder(sheet.Info);
        for (int q = 0; q < 20; ++q) {
            builder.single({0, 0, 0, 0, 0});
            // The right option moves on with each question: question 0 has its mark at index 1,
            // question 4 at index 5, question 5 at index 1 again. Index 0 is no option and is left
            // alone.
            builder.last().Values[static_cast<std::size_t>(1 + q % 5)] = 1;
        }
        list = builder.build();
        root->FirstQuestion = 1;
        root->QuestionCount = 20;
        // The question range must be set before this, and the layout is taken from the tree only
        // once it is prepared.
        PrepareExamTree(*root, &sheet, root->ResponseCount);
        layout = test::paperLayout(*root, sheet);
    }
};

std::vector<Kernel> usableKernels()
{
    // The look-ups are listed without asking, so the list is never empty and the tests check
    // something on every processor.
    std::vector<Kernel> kernels{Kernel::Lookup};
    // A kernel is taken only where usableKernel gives the same one back; otherwise another kernel
    // would be tested under its name.
    for (const auto k : {Kernel::Sse2, Kernel::Avx2, Kernel::Avx512})
        if (scoreskernel::usableKernel(k) == k)
            kernels.push_back(k);
    return kernels;
}

TEST(CertaintyDetail, EveryKernelFinishesTheCountsAsTheMarkingCore)
{
    CertaintyPaper paper;
    auto& sheet = paper.sheet;
    auto& root = paper.root;

    ScoringSettings usual;
    // With this limit 4 of 40 answers without a level are exactly the allowed 10 percent, and 5 of
    // 40, 12.5 percent, are past it: the two limit rows below.
    usual.MaxIncorrect = 10;
    // Marks that cannot tell a sure answer from an unsure one.
    ScoringSettings flat = usual;
    // Only the first three entries matter to this sheet, which has three levels; each gives 2 for
    // a right answer and -1 for a wrong one.
    flat.CorrectMarks = {2, 2, 2, 0, 0};
    flat.WrongMarks = {-1, -1, -1, 0, 0};

    // The totals are given, not worked out from the marks, so the same rows serve both settings.
    const struct {
        const char* what;
        Counts counts;
    } cases[] = {
        {"shares no binary fraction holds", countsOf(23, {37, 21, 3, 1, 9, 5, 12, 11, 3}, {2, 6, 7, 6, 0, 0},
                                                     {1, 4, 5, 6, 0, 0})},
        {"no answers, blanks only", countsOf(0, {0, 0, 5, 0, 0, 0, 0, 0, 0}, {}, {})},
        {"answers without a level at the limit", countsOf(41, {40, 30, 0, 2, 20, 4, 10, 6, 4}, {4, 10, 8, 8, 0, 0},
                                                          {0, 3, 3, 4, 0, 0})},
        {"one more past the limit", countsOf(41, {40, 30, 0, 2, 20, 4, 10, 6, 5}, {5, 10, 8, 7, 0, 0},
                                             {0, 3, 3, 4, 0, 0})},
        {"every answer wrong and sure", countsOf(-26, {13, 0, 7, 0, 0, 13, 0, 0, 0}, {}, {0, 0, 0, 13, 0, 0})},
        {"a full paper of counts", countsOf(11997, {4800, 4799, 0, 0, 4000, 1, 799, 0, 0}, {0, 0, 799, 4000, 0, 0},
                                            {0, 0, 0, 1, 0, 0})},
        {"a mark below the worst", countsOf(-90, {30, 10, 0, 0, 1, 2, 9, 18, 0}, {0, 3, 6, 1, 0, 0},
                                            {0, 2, 16, 2, 0, 0})},
    };
    const auto kernels = usableKernels();

    for (const auto* settings : {&usual, &flat}) {
        SCOPED_TRACE(settings == &usual ? "usual marks" : "flat marks");
        for (const auto kernel : kernels) {
            SCOPED_TRACE(testing::Message() << "kernel " << int(kernel));
            ExamScorePlan plan(paper.list, sheet, *root, paper.layout, *settings);
            plan.useKernel(kernel);
            // The counts are handed in directly, so no version slots or candidates are needed:
            // preparing the batch with certainty asked for is enough. The next check makes sure
            // that the plan did take certainty on.
            ASSERT_TRUE(plan.prepareBatch({root.get()}, true));
            ASSERT_TRUE(plan.certaintyBatched());
            for (const auto& c : cases) {
                SCOPED_TRACE(c.what);
                TCertaintyMarkDetail expected;
                // Both details start from the same old raw mark, so whatever the core does with
                // it, keeping it or replacing it, the kernel must do too.
                expected.CMRaw = 7.5f;
                const float percent = referenceOf(c.counts, sheet.Info, *settings, expected);
                TCertaintyMarkDetail made;
                made.CMRaw = 7.5f;
                // Compared as bits, since an ordinary float comparison would let a zero of the
                // wrong sign pass.
                EXPECT_EQ(std::bit_cast<std::uint32_t>(plan.certaintyPercent(c.counts, made)),
                          std::bit_cast<std::uint32_t>(percent));
                EXPECT_EQ(wordsOf(made), wordsOf(expected));
            }
            // All the cases as the nodes of one candidate, each detail
            // written whole: one without answers has no raw mark.
            std::vector<Counts> nodes;
            for (const auto& c : cases)
                nodes.push_back(c.counts);
            std::vector<TCertaintyMarkDetail> made(nodes.size());
            // The 99 here and the 7.5 below are leftovers that the call must overwrite; an entry
            // it skipped would keep them and fail.
            std::vector<float> percents(nodes.size(), 99.0f);
            for (auto& d : made)
                d.CMRaw = 7.5f;
            plan.certaintyDetails(nodes.data(), nodes.size(), made.data(), percents.data());
            for (std::size_t n = 0; n < nodes.size(); ++n) {
                SCOPED_TRACE(testing::Message() << "together: " << cases[n].what);
                // Unlike the single call above, this starts from a fresh detail, so an old 7.5
                // surviving in any node shows as a difference.
                TCertaintyMarkDetail expected;
                const float percent = referenceOf(nodes[n], sheet.Info, *settings, expected);
                EXPECT_EQ(std::bit_cast<std::uint32_t>(percents[n]), std::bit_cast<std::uint32_t>(percent));
                EXPECT_EQ(wordsOf(made[n]), wordsOf(expected));
            }
        }
    }
}

// Every share of every count of up to kMaxResponses answers, and the
// limit of answers without a level at several allowed shares, against the
// marking core's own division: a kernel may divide otherwise only where
// the bits cannot differ.
TEST(CertaintyDetail, EverySharePercentageAndLimitKeepsItsBits)
{
    CertaintyPaper paper;
    for (const int maxIncorrect : {0, 10, 33}) {
        SCOPED_TRACE(testing::Message() << "allowed share " << maxIncorrect);
        ScoringSettings settings;
        settings.MaxIncorrect = maxIncorrect;
        // The bounds depend only on the sheet and the settings, so one set serves every kernel and
        // count.
        const auto bounds = scoring::certaintyBounds(paper.sheet.Info, settings);
        for (const auto kernel : usableKernels()) {
            SCOPED_TRACE(testing::Message() << "kernel " << int(kernel));
            ExamScorePlan plan(paper.list, paper.sheet, *paper.root, paper.layout, settings);
            plan.useKernel(kernel);
            ASSERT_TRUE(plan.prepareBatch({paper.root.get()}, true));
            // Counts mismatches for this kernel and allowed share. At five the loops stop, so a
            // broken kernel does not flood the output.
            int wrong = 0;
            std::vector<Counts> nodes;
            std::vector<TCertaintyMarkDetail> made;
            std::vector<float> percents;
            // Starts at 1, as a share needs an answer to divide by; the node without answers is
            // covered by the test above. The 16-bit counters end the loops only while
            // kMaxResponses is below 65535, past which they would wrap to 0.
            for (std::uint16_t answers = 1; answers <= kMaxResponses && wrong < 5; ++answers) {
                // The answers' five shares of consecutive counts, so that
                // each count up to the answers is shared once.
                nodes.clear();
                // For 7 answers this makes two nodes, with the counts 0 to 4 and then 5, 6, 7, 7,
                // 7. The number of nodes in a call thus grows with the answers, which also tries
                // calls of many lengths.
                for (std::uint16_t k = 0; k <= answers; k += 5) {
                    const auto at = [&](int more) {
                        // The unary plus makes `answers` an int, as std::min needs both arguments
                        // of one type.
                        return static_cast<std::uint16_t>(std::min(k + more, +answers));
                    };
                    const auto right = static_cast<std::uint16_t>(k % (answers + 1));
                    // The total runs from minus the answers up to at most twice them, so
                    // percentages of both signs are met: for 7 answers, -7 and then 8.
                    nodes.push_back(countsOf(k * 3 - answers,
                                             {answers, right, 0, 0, at(0), at(1), at(2), at(3), at(4)}, {}, {}));
                }
                // Cleared for each number of answers, so that no result of the last call can pass
                // for one of this call.
                made.assign(nodes.size(), {});
                percents.assign(nodes.size(), 0);
                plan.certaintyDetails(nodes.data(), nodes.size(), made.data(), percents.data());
                for (std::size_t n = 0; n < nodes.size() && wrong < 5; ++n) {
                    const auto& c = nodes[n];
                    const auto& d = made[n];
                    const std::array<float, 5> expected{
                        scoring::certaintyShare(c.correctMostSure, c.answered),
                        scoring::certaintyShare(c.wrongMostSure, c.answered),
                        scoring::certaintyShare(c.correctOther, c.answered),
                        scoring::certaintyShare(c.wrongOther, c.answered),
                        scoring::certaintyShare(c.noCertainty, c.answered)};
                    // Must list the shares in the same order as `expected`, since the two are
                    // compared place by place.
                    const std::array<float, 5> shares{d.CorrectMostSure, d.WrongMostSure, d.CorrectOther,
                                                      d.WrongOther, d.NoCertainty};
                    // The expected percentage comes from the core's function on plain counts, not
                    // through a whole detail as in the first test.
                    const float percent = scoring::certaintyPercentOf(static_cast<float>(c.total), c.answered,
                                                                      c.correct, c.noCertainty, bounds);
                    // Only the shares and the percentage are compared here; the first test
                    // compares every field. A plain condition, not an expectation, lets `wrong`
                    // keep count.
                    if (std::bit_cast<std::array<std::uint32_t, 5>>(shares)
                            != std::bit_cast<std::array<std::uint32_t, 5>>(expected)
                        || std::bit_cast<std::uint32_t>(percents[n]) != std::bit_cast<std::uint32_t>(percent)) {
                        ++wrong;
                        ADD_FAILURE() << c.answered << " answers, counts from " << c.correctMostSure << ", "
                                      << c.noCertainty << " without a level: percent " << percents[n] << " not "
                                      << percent;
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace km
