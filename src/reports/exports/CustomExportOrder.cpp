// The custom export's ordering of its candidates.
#include "reports/exports/CustomExportOrder.h"

#include "foundation/services/ParallelRuns.h"
#include "model/scoring/CandidateInfo.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_map>

namespace km::customexport {

namespace {

// A number's or name's place in the byte-wise order the list sorts them
// in: the first eight bytes, zero-filled, decide most comparisons at once.
struct TextKey {
    std::uint64_t head = 0;
    std::string_view text;
};

TextKey textKey(std::string_view text) noexcept
{
    std::uint64_t head = 0;
    for (std::size_t i = 0; i < 8; ++i)
        head = head << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    return {head, text};
}

int compareKeys(const TextKey& a, const TextKey& b) noexcept
{
    if (a.head != b.head)
        return a.head < b.head ? -1 : 1;
    const int c = a.text.compare(b.text);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool sortsByText(std::uint8_t order) noexcept
{
    return order == kSortByNumber || order == kSortByName;
}

std::string_view sortText(const TCandidateInfo& record, std::uint8_t order) noexcept
{
    return order == kSortByNumber ? std::string_view(record.CandNo) : std::string_view(record.CandName);
}

// How many keys the ordering reads and sorts in one run before the runs
// are merged.
constexpr std::size_t kKeysEachRun = 4096;

// Sorts the keys in runs of kKeysEachRun, each on a core of its own, then
// merges the runs two by two here. Keys that differ come out in the one
// order a sort of them all gives.
template <class Key, class Less>
void sortInRuns(std::vector<Key>& keys, const Less& less)
{
    const std::size_t count = keys.size();
    const std::size_t runs = SliceCount(count, kKeysEachRun);
    ParallelSlices(count, kKeysEachRun, [&](std::size_t, std::size_t begin, std::size_t end) {
        std::sort(keys.begin() + std::ptrdiff_t(begin), keys.begin() + std::ptrdiff_t(end), less);
    });
    const auto runStart = [&](std::size_t run) {
        return std::ptrdiff_t(SliceBegin(count, runs, std::min(run, runs)));
    };
    std::vector<Key> merged(count);
    for (std::size_t width = 1; width < runs; width *= 2) {
        for (std::size_t first = 0; first < runs; first += 2 * width)
            std::merge(keys.begin() + runStart(first), keys.begin() + runStart(first + width),
                keys.begin() + runStart(first + width), keys.begin() + runStart(first + 2 * width),
                merged.begin() + runStart(first), less);
        keys.swap(merged);
    }
}

} // namespace

void ExportCandidateList::Sort()
{
    const std::uint8_t order = SortOrder();
    if (GroupField() != 0 || !sortsByText(order)) {
        TCandReportList::Sort();
        return;
    }
    SortByKeys([order](const TCandidateInfo& record) { return textKey(sortText(record, order)); },
        [](const TextKey& a, const TextKey& b) { return compareKeys(a, b); });
}

std::vector<std::size_t> chosenOrder(ExportCandidateList& list, const std::vector<const TCandidateInfo*>& tableOrder,
    std::uint8_t sortOrder)
{
    std::vector<std::size_t> places(tableOrder.size());
    std::iota(places.begin(), places.end(), std::size_t(0));
    if (sortOrder == kKeepTableOrder)
        return places;
    if (sortsByText(sortOrder)) {
        // Reading each record's key waits on memory: the keys are read on
        // the cores, each record asked of the cache well ahead. A
        // key is its text's first eight bytes beside the record's place, so
        // the sort moves small items and reads a record only on a tie.
        struct Key {
            std::uint64_t head;
            std::uint32_t place;
        };
        const auto compare = [&](const Key& a, const Key& b) {
            if (a.head != b.head)
                return a.head < b.head ? -1 : 1;
            const int c = sortText(*tableOrder[a.place], sortOrder).compare(sortText(*tableOrder[b.place], sortOrder));
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        };
        const auto less = [&](const Key& a, const Key& b) { return compare(a, b) < 0; };
        // Each run of keys is read on a core of its own.
        const std::size_t count = tableOrder.size();
        std::vector<Key> keys(count);
        ParallelSlices(count, kKeysEachRun, [&](std::size_t, std::size_t begin, std::size_t end) {
            // Each key takes a few nanoseconds and a record a hundred or
            // more to come from memory: records are asked for well ahead.
            constexpr std::size_t kAhead = 32;
            for (std::size_t i = begin; i < end; ++i) {
                if (i + kAhead < end)
                    __builtin_prefetch(tableOrder[i + kAhead]);
                keys[i] = {textKey(sortText(*tableOrder[i], sortOrder)).head, std::uint32_t(i)};
            }
        });
        // A table is often in order already, or in the reverse order (sheets
        // scanned from the bottom of the pile): its keys then need no sort,
        // reversed when they fall strictly (so all differ).
        const auto runsAs = [&](auto order) {
            return std::adjacent_find(keys.begin(), keys.end(),
                       [&](const Key& a, const Key& b) { return !order(compare(a, b)); })
                == keys.end();
        };
        if (runsAs([](int c) { return c > 0; }))
            std::reverse(keys.begin(), keys.end());
        else if (!runsAs([](int c) { return c <= 0; }))
            sortInRuns(keys, less);
        const bool distinct = std::adjacent_find(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
            return compare(a, b) == 0;
        }) == keys.end();
        if (distinct) {
            for (std::size_t i = 0; i < keys.size(); ++i)
                places[i] = keys[i].place;
            return places;
        }
    }
    list.SetGroupField(0);
    list.SetSortOrder(sortOrder);
    list.Sort();
    std::unordered_map<const TCandidateInfo*, std::size_t> placeOf;
    placeOf.reserve(tableOrder.size());
    for (std::size_t i = 0; i < tableOrder.size(); ++i)
        placeOf.emplace(tableOrder[i], i);
    for (std::size_t i = 0; i < list.Count(); ++i)
        places[i] = placeOf.at(&list[i]);
    return places;
}

} // namespace km::customexport
