// A list that owns its items and sorts itself through one overridden comparison.
#pragma once

#include "foundation/services/ParallelRuns.h"
#include "foundation/text/ItemArena.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace km {

// Descendants override Compare only. The sort is the classic middle-pivot
// quicksort, kept exactly: it is not stable, and report lists rely on the
// order it leaves items that compare equal.
//
// An item is either added whole (owned alone, freed alone) or made in
// place in room the list set aside in one block for many items, which the
// list frees as a whole; the list also keeps other blocks its items view.
// Items keep their addresses for as long as the list holds them.
//
// An item type that notes whatever its members come to own (OwningWatch),
// and whose ending does nothing but free that, says so with
// `static constexpr bool kNotesWhatItOwns = true`: a list whose items made
// in its room then own nothing gives up their room without ending them one
// by one.
template <class T>
class TSortableList {
public:
    TSortableList() = default;
    TSortableList(const TSortableList&) = delete;
    TSortableList& operator=(const TSortableList&) = delete;
    TSortableList(TSortableList&& other) noexcept
        : m_items(std::move(other.m_items)), m_arena(std::move(other.m_arena)),
          m_watch(std::exchange(other.m_watch, 0))
    {
        other.m_items.clear();
    }
    TSortableList& operator=(TSortableList&& other) noexcept
    {
        if (this != &other) {
            Clear();
            m_items = std::move(other.m_items);
            m_arena = std::move(other.m_arena);
            m_watch = std::exchange(other.m_watch, 0);
            other.m_items.clear();
        }
        return *this;
    }
    virtual ~TSortableList() { Clear(); }

    // Negative when a sorts before b, 0 when equal, positive after.
    virtual int Compare(const T& a, const T& b) const = 0;

    virtual void Sort()
    {
        if (m_items.size() > 1)
            QuickSort(0, static_cast<std::ptrdiff_t>(m_items.size()) - 1);
    }

    T& Add(std::unique_ptr<T> item)
    {
        m_items.push_back({item.get(), Made::Alone});
        return *item.release();
    }
    template <class... Args>
    T& Emplace(Args&&... args)
    {
        return Add(std::make_unique<T>(std::forward<Args>(args)...));
    }
    // Appends an item to be made later, in place, by MakeAt (from any
    // thread, one item each); its index. Its address is known at once
    // (ItemRoom). Until made it must not be read; a list left with items
    // not made drops them with DropUnmade.
    std::size_t AddRoom()
    {
        static_assert(alignof(T) <= ItemArena::kAlignment);
        return AddRoom(static_cast<T*>(AllotBytes(sizeof(T))));
    }
    // The same in `room`: sizeof(T) bytes aligned for T that AllotBytes gave.
    std::size_t AddRoom(T* room)
    {
        if constexpr (kWatched)
            if (m_watch == 0)
                m_watch = OwningWatch::begin();
        m_items.push_back({room, Made::NotYet});
        return m_items.size() - 1;
    }
    T* ItemRoom(std::size_t index) const noexcept { return m_items[index].item; }
    template <class... Args>
    T& MakeAt(std::size_t index, Args&&... args)
    {
        auto& slot = m_items[index];
        ::new (static_cast<void*>(slot.item)) T(std::forward<Args>(args)...);
        slot.made = Made::InRoom;
        return *slot.item;
    }
    // The same default-initialised, for an item whose members all start
    // set by their own initialisers: its bytes are not zeroed first.
    T& MakeDefaultAt(std::size_t index)
    {
        auto& slot = m_items[index];
        ::new (static_cast<void*>(slot.item)) T;
        slot.made = Made::InRoom;
        return *slot.item;
    }
    // Counts the item at `index` made in its room: made elsewhere, after
    // its room was added, its bytes were then put there whole.
    void CountMadeAt(std::size_t index) noexcept { m_items[index].made = Made::InRoom; }
    void DropUnmade() noexcept
    {
        std::erase_if(m_items, [](const Slot& slot) { return slot.made == Made::NotYet; });
    }
    // `bytes` bytes, uninitialised, aligned for the items, which the list
    // gives up when it is cleared or ends; what its items view lies there.
    void* AllotBytes(std::size_t bytes, std::size_t alignment = ItemArena::kAlignment)
    {
        return m_arena.allot(bytes, alignment);
    }
    // The bytes of the blocks the list holds for items made in place and
    // what they view.
    std::size_t BlockBytes() const noexcept { return m_arena.heldBytes(); }

    // Room for `count` items, so a list built to a known size moves no
    // pointers as it grows.
    void Reserve(std::size_t count) { m_items.reserve(count); }
    void Delete(std::size_t index)
    {
        end(m_items[index]);
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
    }
    // A long list ends the items made in its room on all threads: ending
    // such a record is mostly waiting for its memory. Items made alone go
    // back to the allocator on this thread, since frees of one heap from
    // many threads queue on its lock and took three times as long.
    void Clear() noexcept
    {
        // Items made in the room that own nothing have nothing to end.
        if (kWatched && m_watch != 0 && OwningWatch::nothingSince(m_watch)) {
            for (auto& slot : m_items)
                if (slot.made == Made::InRoom)
                    slot.made = Made::Ended;
        } else if (m_items.size() >= kEndInParallel) {
            try {
                ParallelSlices(m_items.size(), kEndInParallel / 4,
                               [this](std::size_t, std::size_t begin, std::size_t stop) {
                                   for (std::size_t i = begin; i < stop; ++i)
                                       if (m_items[i].made == Made::InRoom)
                                           end(m_items[i]);
                               });
            } catch (...) {
                // Whatever was not ended there is ended below.
            }
        }
        for (auto& slot : m_items)
            end(slot);
        m_items.clear();
        m_arena.release();
        m_watch = 0;
    }

    std::size_t Count() const noexcept { return m_items.size(); }
    bool empty() const noexcept { return m_items.empty(); }
    T& operator[](std::size_t index) { return *m_items[index].item; }
    const T& operator[](std::size_t index) const { return *m_items[index].item; }

protected:
    void QuickSort(std::ptrdiff_t lo, std::ptrdiff_t hi)
    {
        // The pivot item itself, not its slot, is kept for the pass.
        const T* pivot = m_items[static_cast<std::size_t>((lo + hi) / 2)].item;
        std::ptrdiff_t i = lo;
        std::ptrdiff_t j = hi;
        do {
            while (Compare(at(i), *pivot) < 0)
                ++i;
            while (Compare(at(j), *pivot) > 0)
                --j;
            if (i <= j) {
                std::swap(m_items[static_cast<std::size_t>(i)], m_items[static_cast<std::size_t>(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (lo < j)
            QuickSort(lo, j);
        if (i < hi)
            QuickSort(i, hi);
    }

    // The same sort, with each item's key worked out once by `keyOf` rather
    // than on every comparison; `compare(ka, kb)` must order two keys as
    // Compare orders their items, so items end in the very same order.
    template <class KeyOf, class KeyCompare>
    void SortByKeys(KeyOf keyOf, KeyCompare compare)
    {
        if (m_items.size() < 2)
            return;
        using Key = decltype(keyOf(*m_items.front().item));
        struct Entry {
            Key key;
            Slot item;
        };
        std::vector<Entry> entries;
        entries.reserve(m_items.size());
        for (auto& slot : m_items) {
            Key key = keyOf(*slot.item);
            entries.push_back({std::move(key), slot});
        }
        KeyQuickSort(entries, 0, static_cast<std::ptrdiff_t>(entries.size()) - 1, compare);
        for (std::size_t i = 0; i < entries.size(); ++i)
            m_items[i] = entries[i].item;
    }

private:
    template <class Entry, class KeyCompare>
    static void KeyQuickSort(std::vector<Entry>& entries, std::ptrdiff_t lo, std::ptrdiff_t hi, KeyCompare& compare)
    {
        // Step for step the pass of QuickSort, on the keys.
        const auto pivot = entries[static_cast<std::size_t>((lo + hi) / 2)].key;
        std::ptrdiff_t i = lo;
        std::ptrdiff_t j = hi;
        do {
            while (compare(entries[static_cast<std::size_t>(i)].key, pivot) < 0)
                ++i;
            while (compare(entries[static_cast<std::size_t>(j)].key, pivot) > 0)
                --j;
            if (i <= j) {
                std::swap(entries[static_cast<std::size_t>(i)], entries[static_cast<std::size_t>(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (lo < j)
            KeyQuickSort(entries, lo, j, compare);
        if (i < hi)
            KeyQuickSort(entries, i, hi, compare);
    }

    static constexpr std::size_t kEndInParallel = 4096;
    static constexpr bool kWatched = requires { requires T::kNotesWhatItOwns; };

    enum class Made : std::uint8_t { Alone, InRoom, NotYet, Ended };
    struct Slot {
        T* item;
        Made made;
    };

    static void end(Slot& slot) noexcept
    {
        if (slot.made == Made::Alone)
            std::unique_ptr<T>(slot.item).reset();
        else if (slot.made == Made::InRoom)
            slot.item->~T();
        slot.made = Made::Ended;
    }

    const T& at(std::ptrdiff_t index) const { return *m_items[static_cast<std::size_t>(index)].item; }

    std::vector<Slot> m_items;
    ItemArena m_arena;
    // The watch over what items made in the room own, begun as the first
    // room was added; 0 when none was.
    std::uint64_t m_watch = 0;
};

} // namespace km
