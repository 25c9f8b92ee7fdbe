// A list that owns its items and sorts itself through one overridden comparison.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace km {

// Descendants override Compare only. The sort is the classic middle-pivot
// quicksort, kept exactly: it is not stable, and report lists rely on the
// order it leaves items that compare equal.
template <class T>
class TSortableList {
public:
    TSortableList() = default;
    TSortableList(const TSortableList&) = delete;
    TSortableList& operator=(const TSortableList&) = delete;
    TSortableList(TSortableList&&) noexcept = default;
    TSortableList& operator=(TSortableList&&) noexcept = default;
    virtual ~TSortableList() = default;

    // Negative when a sorts before b, 0 when equal, positive after.
    virtual int Compare(const T& a, const T& b) const = 0;

    virtual void Sort()
    {
        if (m_items.size() > 1)
            QuickSort(0, static_cast<std::ptrdiff_t>(m_items.size()) - 1);
    }

    T& Add(std::unique_ptr<T> item)
    {
        m_items.push_back(std::move(item));
        return *m_items.back();
    }
    template <class... Args>
    T& Emplace(Args&&... args)
    {
        return Add(std::make_unique<T>(std::forward<Args>(args)...));
    }
    // Room for `count` items, so a list built to a known size moves no
    // pointers as it grows.
    void Reserve(std::size_t count) { m_items.reserve(count); }
    void Delete(std::size_t index) { m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index)); }
    void Clear() noexcept { m_items.clear(); }

    std::size_t Count() const noexcept { return m_items.size(); }
    bool empty() const noexcept { return m_items.empty(); }
    T& operator[](std::size_t index) { return *m_items[index]; }
    const T& operator[](std::size_t index) const { return *m_items[index]; }

protected:
    void QuickSort(std::ptrdiff_t lo, std::ptrdiff_t hi)
    {
        // The pivot item itself, not its slot, is kept for the pass.
        const T* pivot = m_items[static_cast<std::size_t>((lo + hi) / 2)].get();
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
        using Key = decltype(keyOf(*m_items.front()));
        struct Entry {
            Key key;
            std::unique_ptr<T> item;
        };
        std::vector<Entry> entries;
        entries.reserve(m_items.size());
        for (auto& item : m_items) {
            Key key = keyOf(*item);
            entries.push_back({std::move(key), std::move(item)});
        }
        KeyQuickSort(entries, 0, static_cast<std::ptrdiff_t>(entries.size()) - 1, compare);
        for (std::size_t i = 0; i < entries.size(); ++i)
            m_items[i] = std::move(entries[i].item);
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

    const T& at(std::ptrdiff_t index) const { return *m_items[static_cast<std::size_t>(index)]; }

    std::vector<std::unique_ptr<T>> m_items;
};

} // namespace km
