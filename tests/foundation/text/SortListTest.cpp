// The owning list's quicksort, kept exactly for the order of equal items.
#include "foundation/text/SortList.h"

#include <gtest/gtest.h>

#include <vector>

namespace km {
namespace {

struct Entry {
    int key;
    int id;
};

class EntryList final : public TSortableList<Entry> {
public:
    int Compare(const Entry& a, const Entry& b) const override
    {
        ++compares;
        return (a.key > b.key) - (a.key < b.key);
    }
    std::vector<int> ids() const
    {
        std::vector<int> result;
        for (std::size_t i = 0; i < Count(); ++i)
            result.push_back((*this)[i].id);
        return result;
    }
    mutable int compares = 0;
};

EntryList listOf(const std::vector<int>& keys)
{
    EntryList list;
    for (std::size_t i = 0; i < keys.size(); ++i)
        list.Emplace(Entry{keys[i], static_cast<int>(i)});
    return list;
}

TEST(TSortableList, LeavesEqualItemsInTheOrderOfTheClassicQuicksort)
{
    // Expected orders traced step by step through the middle-pivot quicksort; a
    // stable or library sort gives different ones.
    struct Case {
        std::vector<int> keys;
        std::vector<int> ids;
    };
    const std::vector<Case> cases = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 0}, {6, 5, 8, 7, 4, 1, 0, 3, 2}},
        {{2, 1, 2, 1, 2, 1, 2, 1, 2}, {3, 5, 7, 1, 8, 6, 0, 2, 4}},
        {{3, 1, 2, 3, 1, 2, 3, 1, 2}, {4, 7, 1, 5, 8, 2, 0, 3, 6}},
    };
    for (const auto& c : cases) {
        EntryList list = listOf(c.keys);
        list.Sort();
        EXPECT_EQ(list.ids(), c.ids);
    }
}

TEST(TSortableList, SortsLargeListsAndNeverComparesFewerThanTwoItems)
{
    for (const int n : {0, 1}) {
        EntryList list = listOf(std::vector<int>(static_cast<std::size_t>(n), 7));
        list.Sort();
        EXPECT_EQ(list.compares, 0);
    }
    std::vector<int> keys;
    for (int i = 0; i < 32000; ++i)
        keys.push_back((i * 7919) % 1000);
    EntryList list = listOf(keys);
    list.Sort();
    for (std::size_t i = 1; i < list.Count(); ++i)
        ASSERT_LE(list[i - 1].key, list[i].key);
}

} // namespace
} // namespace km
