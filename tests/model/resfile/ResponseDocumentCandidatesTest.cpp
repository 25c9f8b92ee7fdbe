// The candidate operations the response window and its dialogs use instead
// of the working table.
#include "model/resfile/ResponseDocument.h"

#include "model/resfile/ResponseFileWorkspace.h"
#include "platform/CaseBlind.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace km {
namespace {

// Checks how candidates are ordered, read and selected through ResponseDocument without touching
// its table directly. The tests watch the current candidate, placed by goToCandidate: ordering and
// reading must leave it where it is, while setCurrentSelected acts on it. Record numbers start at
// 1 in the order the candidates were added and stay the same whatever order is in force.
TEST(ResponseDocumentCandidates, ReadingAndOrderingLeaveTheCurrentCandidateWhereItWas)
{
    test::Workspace w;
    auto document = w.create();
    for (const auto* number : {"003", "001", "002"})
        test::addCandidate(*document, number, "AB");
    document->goToCandidate(1);

    EXPECT_TRUE(document->orderBy("candno")) << "index names match whatever their case";
    EXPECT_TRUE(sameNameCaseBlind(document->orderTag(), "CandNo"));
    EXPECT_EQ(document->currentCandidate(), 1u);
    // Records 1, 2 and 3 hold 003, 001 and 002, so ascending numbers visit them as 2, 3, 1.
    EXPECT_EQ(document->candidateRecords(), (std::vector<std::uint32_t>{2, 3, 1}));
    EXPECT_EQ(document->candidateRecords([](std::uint32_t record) { return record != 3; }),
              (std::vector<std::uint32_t>{2, 1}));
    EXPECT_EQ(document->candidateText(2, "CandNo"), "001");
    EXPECT_FALSE(document->candidateFlag(2, "Selected"));
    EXPECT_EQ(document->currentCandidate(), 1u) << "no read moves the window's candidate";

    EXPECT_FALSE(document->orderBy("Responses")) << "a column without an index is no order";
    EXPECT_TRUE(sameNameCaseBlind(document->orderTag(), "CandNo"));
}

TEST(ResponseDocumentCandidates, SelectingCountsAgainAndNeedsACandidateNumber)
{
    test::Workspace w;
    auto document = w.create();
    for (const auto* number : {"001", "002", ""})
        test::addCandidate(*document, number, "AB");
    document->goToCandidate(2);

    EXPECT_TRUE(document->setCurrentSelected(true));
    EXPECT_EQ(document->selectedCount(), 1);
    EXPECT_EQ(document->recordCount(), 3);
    ASSERT_TRUE(document->currentState());
    EXPECT_TRUE(document->currentState()->selected);

    document->goToCandidate(3);
    EXPECT_FALSE(document->currentState()->hasNumber);
    EXPECT_FALSE(document->setCurrentSelected(true)) << "a row without a number is never selected alone";
    EXPECT_EQ(document->selectedCount(), 1);

    document->setAllSelected(true);
    // Selecting all takes in the row without a number, which cannot be selected alone, so the
    // count is 3 and not 2.
    EXPECT_EQ(document->selectedCount(), 3);
    document->setAllSelected(false);
    EXPECT_EQ(document->selectedCount(), 0);
}

} // namespace
} // namespace km
