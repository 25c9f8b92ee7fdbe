// Sorting and key look-up of the candidate report list.
#include "model/scores/CandReportList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace km {
namespace {

// Fills a TCandReportList with small rows, sets sort order, group field and score entry, sorts,
// and compares the resulting candidate numbers as one text. Further tests check rounding, ties and
// NaN in the comparison, and the key look-up that follows a sort. The settings must be made before
// Sort(), and tied records depend on the order in which fill() added them. Row holds bare
// pointers, so the texts behind them must outlive its use.
struct Row {
    const char* number;
    const char* name;
    float raw;
    float weighted;
    const char* user2;
};

// sizeScores(2) has to come before the score() calls, as a new candidate has no entries. USER2
// lands in UserFields[1], which SetGroupField addresses as 2 because it counts from 1. Entry 2
// gets a raw score only.
void fill(TCandReportList& list, const std::vector<Row>& rows)
{
    for (const auto& r : rows) {
        auto& c = list.Emplace();
        c.CandNo = r.number;
        c.CandName = r.name;
        c.sizeScores(2);
        c.score(1).Raw = r.raw;
        c.score(1).Weighted = r.weighted;
        c.score(2).Raw = -r.raw; // a second node that orders the other way
        c.UserFields[1] = r.user2;
    }
}

std::string numbers(const TCandReportList& list)
{
    std::string out;
    for (std::size_t i = 0; i < list.Count(); ++i)
        out += (out.empty() ? "" : " ") + list[i].CandNo;
    return out;
}

const std::vector<Row> kRows = {
    {"104", "delta", 12.0f, 60.0f, "North"},
    {"101", "alpha", 30.0f, 20.0f, "South"},
    {"103", "Charlie", 7.0f, 90.0f, "North"},
    {"102", "bravo", 18.0f, 40.0f, "South"},
    {"105", "echo", 1.0f, 10.0f, "East"},
};

TEST(CandReportList, SortsByEachOrder)
{
    const struct {
        const char* what;
        std::uint8_t order;
        std::int32_t group;
        std::int32_t scoreExam;
        const char* expected;
    } cases[] = {
        {"number", kSortByNumber, 0, 0, "101 102 103 104 105"},
        {"name, byte-wise so capitals first", kSortByName, 0, 0, "103 101 102 104 105"},
        {"raw, highest first; entry 0 means entry 1", kSortByRawScore, 0, 0, "101 102 104 103 105"},
        {"raw of the second entry", kSortByRawScore, 0, 2, "105 103 104 102 101"},
        {"weighted, highest first", kSortByWeightedScore, 0, 1, "103 104 102 101 105"},
        {"grouped by USER2, numbers ascending inside", kSortByNumber, 2, 0, "105 103 104 101 102"},
        {"grouped with a score order: groups reverse too", kSortByRawScore, 2, 1, "101 102 104 103 105"},
        {"table order: only the group orders, ties as the quicksort leaves them", kKeepTableOrder, 2, 0,
         "105 103 104 102 101"},
    };
    // A new list for each case restarts from the order of kRows. Reusing one would feed the
    // previous result into the next sort and could change how ties fall.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TCandReportList list;
        fill(list, kRows);
        list.SetSortOrder(c.order);
        list.SetGroupField(c.group);
        list.SetScoreExam(c.scoreExam);
        list.Sort();
        EXPECT_EQ(numbers(list), c.expected);
    }
}

TEST(CandReportList, ScoreOrderWithoutEntryUsesTheFirst)
{
    TCandReportList list;
    list.SetSortOrder(kSortByWeightedScore);
    list.Sort();
    // Sort() itself moves the entry from 0 to 1 when the order needs a score, even on an empty
    // list. Sorting by number, as below, leaves it at 0.
    EXPECT_EQ(list.ScoreExam(), 1);

    TCandReportList byNumber;
    byNumber.Sort();
    EXPECT_EQ(byNumber.ScoreExam(), 0);
}

TEST(CandReportList, ScoresCompareAsRoundedNumbers)
{
    TCandReportList list;
    list.SetSortOrder(kSortByRawScore);
    list.SetScoreExam(1);
    fill(list, {{"a", "", 9.6f, 0, ""}, {"b", "", 10.4f, 0, ""}, {"c", "", 10.5f, 0, ""}, {"d", "", 11.5f, 0, ""}});
    // 9.6 and 10.4 both round to 10; 10.5 goes to the even 10, 11.5 to 12.
    EXPECT_EQ(list.Compare(list[0], list[1]), 0);
    EXPECT_EQ(list.Compare(list[1], list[2]), 0);
    // A positive result puts the first record after the second: 10 comes after 12 because the
    // highest score leads.
    EXPECT_GT(list.Compare(list[2], list[3]), 0);
}

TEST(CandReportList, NegativeScoresSortInTheirNumericOrder)
{
    TCandReportList list;
    fill(list, {{"m1", "", -1.0f, 0, ""}, {"p3", "", 3.0f, 0, ""}, {"m12", "", -12.0f, 0, ""},
                {"m5", "", -5.0f, 0, ""}, {"z", "", 0.0f, 0, ""}});
    list.SetSortOrder(kSortByRawScore);
    list.Sort();
    // From the highest down this is 3, 0, -1, -5, -12. Comparing sizes without the sign would put
    // m12 first.
    EXPECT_EQ(numbers(list), "p3 z m1 m5 m12");
}

TEST(CandReportList, ScoreThatIsNotANumberSortsLast)
{
    TCandReportList list;
    // NaN is neither less than nor greater than any number, so the comparison has to give it a
    // fixed place, here below even -5.
    fill(list, {{"nan", "", std::nanf(""), 0, ""}, {"m5", "", -5.0f, 0, ""}, {"p1", "", 1.0f, 0, ""}});
    list.SetSortOrder(kSortByRawScore);
    list.Sort();
    EXPECT_EQ(numbers(list), "p1 m5 nan");
}

TEST(CandReportList, TiesLeaveTheOrderOfTheClassicQuicksort)
{
    // 10.4 and 9.6 tie at 10; the middle-pivot pass exchanges them.
    TCandReportList list;
    // With b as pivot, the scan from the left stops at a, which ties with it, and the scan from
    // the right passes c and stops at b. Swapping those two gives b a c; a stable sort would have
    // kept a first.
    fill(list, {{"a", "", 10.4f, 0, ""}, {"b", "", 9.6f, 0, ""}, {"c", "", 5.0f, 0, ""}});
    list.SetSortOrder(kSortByRawScore);
    list.Sort();
    EXPECT_EQ(numbers(list), "b a c");
}

TEST(CandReportList, ScoreOrdersMatchTheClassicSortOnEveryRecord)
{
    // Many ties after rounding (half steps, a half to even), a few scores
    // that are not numbers, and groups: the score sort keys each record once
    // yet must leave exactly the order of comparing the records themselves.
    std::vector<std::string> numbersHeld, groups;
    std::vector<Row> rows;
    // All strings are stored before any Row is built. Growing the vectors moves the strings, and a
    // short string may keep its characters inside the object, so a c_str() taken during this loop
    // could be left dangling.
    for (int i = 0; i < 600; ++i) {
        numbersHeld.push_back(std::to_string(i));
        // Every seventh record has no group; the others fall into A, B or C. For example, i = 1
        // gives 5 % 3 = 2, so C, and i = 3 gives 15 % 3 = 0, so A.
        groups.push_back(i % 7 == 0 ? "" : std::string(1, static_cast<char>('A' + (i * 5) % 3)));
    }
    for (int i = 0; i < 600; ++i) {
        // Scores run from -10 to 10 in half steps, just 41 values for 600 records, which forces
        // ties. For i = 1 it is (37 - 20) / 2 = 8.5, which rounds to the even 8. NaN falls on i =
        // 0, 97, 194 and so on up to 582.
        const float raw = i % 97 == 0 ? std::nanf("") : static_cast<float>((i * 37) % 41 - 20) / 2.0f;
        rows.push_back({numbersHeld[static_cast<std::size_t>(i)].c_str(), "", raw, -raw * 1.5f,
                        groups[static_cast<std::size_t>(i)].c_str()});
    }
    for (const std::uint8_t order : {kSortByRawScore, kSortByWeightedScore})
        for (const std::int32_t group : {0, 2})
            for (const std::int32_t scoreExam : {1, 2}) {
                TCandReportList keyed, classic;
                fill(keyed, rows);
                fill(classic, rows);
                for (auto* list : {&keyed, &classic}) {
                    list->SetSortOrder(order);
                    list->SetGroupField(group);
                    list->SetScoreExam(scoreExam);
                }
                keyed.Sort();
                // The qualified call bypasses TCandReportList's own Sort() and runs the base
                // class's. Since that skips the step that turns entry 0 into 1, the loop sets the
                // entry to 1 or 2 itself.
                classic.TSortableList<TCandidateInfo>::Sort();
                EXPECT_EQ(numbers(keyed), numbers(classic))
                    << "order " << int(order) << ", group " << group << ", node " << scoreExam;
            }
}

TEST(CandReportList, IndexOfKeyFindsTheRecordWithoutRegardToCase)
{
    TCandReportList list;
    fill(list, kRows);
    list.SetSortOrder(kSortByName);
    list.Sort();
    ASSERT_EQ(numbers(list), "103 101 102 104 105");
    // The index folds case ("alpha" < "bravo" < "Charlie") while the list
    // sorts byte-wise; the look-up still gives the record's list position.
    EXPECT_EQ(list.IndexOfKey("CHARLIE"), 0);
    EXPECT_EQ(list.IndexOfKey("alpha"), 1);
    EXPECT_EQ(list.IndexOfKey("echo"), 4);
    EXPECT_EQ(list.IndexOfKey("foxtrot"), -1);

    // The look-up key follows the sort order: after this sort, numbers are found where names were
    // before.
    list.SetSortOrder(kSortByNumber);
    list.Sort();
    EXPECT_EQ(list.IndexOfKey("103"), 2);
    EXPECT_EQ(list.IndexOfKey("999"), -1);

    list.SetSortOrder(kSortByRawScore);
    list.Sort();
    // A score order leaves no key index, so even 103, which is in the list, gives -1.
    EXPECT_EQ(list.KeyIndexCount(), 0u);
    EXPECT_EQ(list.IndexOfKey("103"), -1);
}

TEST(CandReportList, GroupValuesLongerThanTheKeyWidthStayTogether)
{
    // Joined into one text, group "G" x 20 + "1" with number "1" would sort
    // between the numbers "0" and "2" of group "G" x 20.
    const std::string shortGroup(20, 'G');
    TCandReportList list;
    fill(list, {{"2", "", 0, 0, ""}, {"1", "", 0, 0, ""}, {"0", "", 0, 0, ""}});
    // Set by position while the records still stand in the order fill() added them; after Sort()
    // these indexes would reach other candidates.
    list[0].UserFields[1] = shortGroup;
    list[1].UserFields[1] = shortGroup + "1";
    list[2].UserFields[1] = shortGroup;
    list.SetGroupField(2);
    list.Sort();
    // No sort order is set, so numbers order the records within a group. The shorter group comes
    // first with 0 and 2, then the longer one with 1.
    EXPECT_EQ(numbers(list), "0 2 1");
}

TEST(CandidateInfo, ScoresAreSizedToTheTree)
{
    TCandidateInfo c;
    EXPECT_EQ(c.findScore(1), nullptr);
    EXPECT_EQ(c.Versions[15], -1);
    c.sizeScores(3);
    // Entries are addressed from 1, so three nodes need four elements, and entry 4 is already out
    // of range.
    EXPECT_EQ(c.Scores.size(), 4u);
    EXPECT_NE(c.findScore(3), nullptr);
    EXPECT_EQ(c.findScore(4), nullptr);
    c.ResponseCodes = "AB";
    EXPECT_EQ(c.responseAt(2), 'B');
    // Responses also count from 1: in "AB" position 2 is B, and position 3 gives a null character
    // instead of reading past the end.
    EXPECT_EQ(c.responseAt(3), '\0');
}

} // namespace
} // namespace km
