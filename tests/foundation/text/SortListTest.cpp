// The owning list's quicksort, kept exactly for the order of equal items.
#include "foundation/text/SortList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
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

// Items made in room the list set aside sort, delete and end as items added
// whole do, side by side with them, and keep their addresses.
TEST(TSortableList, ItemsMadeInItsRoomLiveBesideItemsAddedWhole)
{
    struct Named {
        int key;
        std::string name; // long enough to own heap memory, which must be freed
    };
    class NamedList final : public TSortableList<Named> {
    public:
        int Compare(const Named& a, const Named& b) const override { return (a.key > b.key) - (a.key < b.key); }
    };
    NamedList list;
    list.Emplace(Named{5, std::string(40, 'w')});
    std::vector<const Named*> made;
    for (int key : {3, 9, 1}) {
        const auto at = list.AddRoom();
        made.push_back(list.ItemRoom(at));
        EXPECT_EQ(&list.MakeAt(at, Named{key, std::string(40, char('a' + key))}), made.back());
    }
    list.Emplace(Named{4, "hand"});
    list.Sort();
    std::vector<int> keys;
    for (std::size_t i = 0; i < list.Count(); ++i)
        keys.push_back(list[i].key);
    EXPECT_EQ(keys, (std::vector<int>{1, 3, 4, 5, 9}));
    EXPECT_EQ(&list[0], made[2]);
    EXPECT_EQ(list[4].name, std::string(40, 'j'));

    list.Delete(0); // made in room
    list.Delete(1); // added whole
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list[0].key, 3);
    EXPECT_EQ(list[1].key, 5);
    EXPECT_EQ(&list[2], made[1]);

    NamedList moved(std::move(list));
    EXPECT_EQ(moved.Count(), 3u);
    EXPECT_EQ(&moved[2], made[1]);
}

TEST(TSortableList, DropsRoomWhoseItemWasNeverMade)
{
    EntryList list = listOf({4, 2});
    const auto first = list.AddRoom();
    const auto second = list.AddRoom();
    list.MakeAt(second, Entry{7, 9});
    (void)first; // never made, as when a pass stops half way
    list.DropUnmade();
    EXPECT_EQ(list.ids(), (std::vector<int>{0, 1, 9}));
}

// Items that note what they own, and own nothing, are given up with the
// room they were made in; once any item notes owning memory after the
// list's first room was added, every item made in the room is ended, on
// one thread or many. Items added whole are always ended.
std::atomic<int> watchedEnded{0}; // items end on several threads at once

struct Watched {
    static constexpr bool kNotesWhatItOwns = true;
    int key = 0;
    std::unique_ptr<std::string> text;
    ~Watched() { ++watchedEnded; }
    void own(const std::string& t)
    {
        text = std::make_unique<std::string>(t);
        OwningWatch::note();
    }
};

class WatchedList final : public TSortableList<Watched> {
public:
    int Compare(const Watched& a, const Watched& b) const override { return (a.key > b.key) - (a.key < b.key); }
};

TEST(TSortableList, EndsItemsMadeInItsRoomOnceAnyNotesOwningMemory)
{
    WatchedList list;
    for (const std::size_t count : {std::size_t{3}, std::size_t{5000}}) {
        for (const bool owning : {true, false}) {
            SCOPED_TRACE(std::to_string(count) + (owning ? " owning" : " owning nothing"));
            watchedEnded = 0;
            list.Emplace().own("added whole");
            for (std::size_t i = 0; i < count; ++i)
                list.MakeAt(list.AddRoom()).key = static_cast<int>(i);
            if (owning)
                list[count / 2 + 1].own(std::string(40, 'o'));
            list.Sort();
            list.Clear(); // the list is used again after
            EXPECT_EQ(watchedEnded, owning ? static_cast<int>(count) + 1 : 1);
            EXPECT_EQ(list.Count(), 0u);
        }
    }
}

TEST(ItemArena, HandsOutAlignedRoomAndGivesItsBlocksToTheNextArena)
{
    ReleaseKeptArenaBlocks();
    const auto blocksBefore = ArenaBlockBytes();
    const void* firstBlock = nullptr;
    const void* secondBlock = nullptr;
    {
        ItemArena arena;
        firstBlock = arena.allot(3);
        const auto* next = static_cast<const std::byte*>(arena.allot(1));
        EXPECT_EQ(next, static_cast<const std::byte*>(firstBlock) + ItemArena::kAlignment);
        // The rest of the block fills exactly; the next piece starts a block
        // and one larger than a block gets a block of its own.
        arena.allot(ItemArena::kBlockBytes - 2 * ItemArena::kAlignment);
        EXPECT_EQ(arena.heldBytes(), ItemArena::kBlockBytes);
        secondBlock = arena.allot(ItemArena::kAlignment * 2);
        EXPECT_EQ(arena.heldBytes(), 2 * ItemArena::kBlockBytes);
        auto* large = static_cast<std::byte*>(arena.allot(ItemArena::kBlockBytes + 1));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(large) % ItemArena::kAlignment, 0u);
        EXPECT_EQ(arena.heldBytes(), 3 * ItemArena::kBlockBytes + ItemArena::kAlignment);
        // Every byte handed out can be written, to the last.
        std::memset(large, 0x5A, ItemArena::kBlockBytes + 1);
        std::memset(const_cast<void*>(firstBlock), 0x5A, ItemArena::kBlockBytes);
        // The blocks come from the system beside the heap, whole pages each.
        EXPECT_EQ(ArenaBlockBytes() - blocksBefore, 3 * ItemArena::kBlockBytes + 4096);
    }
    // The large block goes back to the system; the others are kept.
    EXPECT_EQ(ArenaBlockBytes() - blocksBefore, 2 * ItemArena::kBlockBytes);
    ItemArena next;
    const void* reused = next.allot(8);
    EXPECT_TRUE(reused == firstBlock || reused == secondBlock);
    ReleaseKeptArenaBlocks();
    EXPECT_EQ(ArenaBlockBytes() - blocksBefore, ItemArena::kBlockBytes);
}

} // namespace
} // namespace km
