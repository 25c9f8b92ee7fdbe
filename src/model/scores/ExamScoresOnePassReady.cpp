// Readying the one pass for the version slots in use: the steps of every
// run of places and paper built in one chain, while the other threads ask
// the marking core what the count and certainty steps need; then the
// kernel's lanes of the programs built, side by side.
#include "model/scores/ExamScoresOnePass.h"

#include "foundation/services/ParallelRuns.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace km {

using namespace plantables;

namespace {

// What the steps ask the marking core (count keys' classes, certainty
// flags), cut into parts that whichever thread comes first takes: the
// threads take them in order while the calling thread builds the steps,
// and building a slot's steps waits only for the parts they need, asking
// any not taken yet itself. Programs laid out side by side are taken so
// too, one a part.
class CountAsking {
public:
    // One slice of a run is left for building the steps.
    static constexpr std::size_t kMostParts = 63;
    static constexpr std::size_t kKeysEach = 16;

    explicit CountAsking(std::size_t keys, std::size_t each = kKeysEach)
        : m_keys(keys), m_parts(std::min(kMostParts, (keys + each - 1) / each)), m_state(m_parts)
    {
    }
    std::size_t parts() const noexcept { return m_parts; }

    // Asks the keys of `part` (ask(begin, end)) unless a thread took it.
    template <class Ask>
    void take(std::size_t part, const Ask& ask)
    {
        auto expected = kFree;
        if (m_state[part].compare_exchange_strong(expected, kTaken, std::memory_order_acquire))
            run(part, ask);
    }

    // Takes the first part no thread took yet and asks its keys; false
    // when every part is taken.
    template <class Ask>
    bool takeAny(const Ask& ask)
    {
        for (std::size_t part = 0; part < m_parts; ++part) {
            auto expected = kFree;
            if (m_state[part].load(std::memory_order_relaxed) == kFree
                && m_state[part].compare_exchange_strong(expected, kTaken, std::memory_order_acquire)) {
                run(part, ask);
                return true;
            }
        }
        return false;
    }

    // Returns once the keys [first, end) are asked, asking itself those of
    // parts no thread took; a part that failed on another thread is asked
    // again here. While another thread asks them, idle() may do other work
    // of the run, and says whether it did.
    template <class Ask, class Idle>
    void await(std::size_t first, std::size_t end, const Ask& ask, const Idle& idle)
    {
        for (std::size_t part = 0; part < m_parts && first < end; ++part) {
            if (begin(part + 1) <= first || begin(part) >= end)
                continue;
            take(part, ask);
            for (auto state = m_state[part].load(std::memory_order_acquire); state != kDone;
                 state = m_state[part].load(std::memory_order_acquire)) {
                if (state == kFailed && m_state[part].compare_exchange_strong(state, kTaken))
                    run(part, ask);
                else if (!idle())
                    std::this_thread::yield();
            }
        }
    }
    template <class Ask>
    void await(std::size_t first, std::size_t end, const Ask& ask)
    {
        await(first, end, ask, [] { return false; });
    }

private:
    static constexpr std::uint8_t kFree = 0;
    static constexpr std::uint8_t kTaken = 1;
    static constexpr std::uint8_t kDone = 2;
    static constexpr std::uint8_t kFailed = 3;

    std::size_t begin(std::size_t part) const noexcept { return SliceBegin(m_keys, m_parts, part); }

    template <class Ask>
    void run(std::size_t part, const Ask& ask)
    {
        try {
            ask(begin(part), begin(part + 1));
        } catch (...) {
            m_state[part].store(kFailed, std::memory_order_release);
            throw;
        }
        m_state[part].store(kDone, std::memory_order_release);
    }

    std::size_t m_keys;
    std::size_t m_parts;
    std::vector<std::atomic<std::uint8_t>> m_state;
};

} // namespace

void ExamScorePlan::watchCountsAhead()
{
    m_countsAhead = std::make_unique<CountsAhead>();
}

void ExamScorePlan::keysFound(const OnePass& b)
{
    if (!m_countsAhead)
        return;
    auto& ahead = *m_countsAhead;
    ahead.keys = b.countKeys;
    ahead.papers = b.countPapers;
    ahead.found.store(true, std::memory_order_release);
}

void ExamScorePlan::askCountsAhead(const SlotsInUse& inUse, const std::atomic<bool>& stop, std::size_t mostParts)
{
    auto* ahead = m_countsAhead.get();
    if (!ahead || !ahead->found.load(std::memory_order_acquire))
        return;
    // Slot by slot and paper by paper, as readyBatch keeps the programs
    // that read them.
    ahead->asked.resize(static_cast<std::size_t>(kMaxPapers) * kSlots);
    for (int slot = 0; slot < kSlots; ++slot)
        for (const int paper : ahead->papers) {
            if (!(inUse[static_cast<std::size_t>(paper)] & (1u << slot)))
                continue;
            auto& asked = ahead->asked[static_cast<std::size_t>(paper) * kSlots + static_cast<std::size_t>(slot)];
            for (std::size_t k = 0; k < ahead->keys.size(); ++k)
                if (ahead->keys[k].paper == paper)
                    asked.keys.push_back(k);
            asked.classes.resize(asked.keys.size() * kLetterClasses);
            asked.positions.resize(asked.keys.size());
        }
    // A key that fails here is left to readyBatch, which asks it again
    // where its failure ends the calculation.
    constexpr std::size_t kKeysEach = 16;
    try {
        for (int slot = 0; slot < kSlots; ++slot) {
            std::optional<VersionedPositions> positions;
            for (const int paper : ahead->papers) {
                auto& asked =
                    ahead->asked[static_cast<std::size_t>(paper) * kSlots + static_cast<std::size_t>(slot)];
                while (asked.ahead < asked.keys.size()) {
                    if (mostParts-- == 0 || stop.load(std::memory_order_acquire))
                        return;
                    if (!positions)
                        positions.emplace(m_list, versionOf(slot));
                    const auto end = std::min(asked.keys.size(), asked.ahead + kKeysEach);
                    for (auto i = asked.ahead; i < end; ++i) {
                        const auto& key = ahead->keys[asked.keys[i]];
                        asked.positions[i] = classifyCount({key.position, key.paper, key.single}, slot,
                                                           asked.classes.data() + i * kLetterClasses, &*positions);
                    }
                    asked.ahead = end;
                }
            }
        }
    } catch (...) {
    }
}

void ExamScorePlan::readyBatch(const SlotsInUse& inUse)
{
    auto& b = *m_onePass;
    // The keys' asks made ahead serve only the keys they were made for.
    const auto countsAhead = std::move(m_countsAhead);
    const auto sameKeys = [&b](const std::vector<OnePass::CountKey>& keys) {
        return std::equal(keys.begin(), keys.end(), b.countKeys.begin(), b.countKeys.end(),
                          [](const OnePass::CountKey& x, const OnePass::CountKey& y) {
                              return x.position == y.position && x.paper == y.paper && x.single == y.single;
                          });
    };
    const bool askedAhead = countsAhead && countsAhead->found.load(std::memory_order_acquire)
                            && !countsAhead->asked.empty() && sameKeys(countsAhead->keys);
    const auto used = [&](int paper, int slot) {
        return (inUse[static_cast<std::size_t>(paper)] & (1u << slot)) != 0;
    };
    const auto at = [](int paper, int slot) {
        return static_cast<std::size_t>(paper) * kSlots + static_cast<std::size_t>(slot);
    };

    // What the steps ask the marking core, in the order they are built:
    // for each slot, the flags of the places whose certainty a node
    // counts, run by run, then the keys of every paper's count steps.
    struct Job {
        std::uint32_t asked; // the certainty ask, or paper * kSlots + slot
        std::uint32_t item;  // its place among the ask's places or the paper's keys
        bool certainty;
    };
    std::vector<Job> jobs;
    b.askedCounts.resize(static_cast<std::size_t>(kMaxPapers) * kSlots);
    std::vector<CertaintyAsk> certaintyAsks;
    certaintyAsks.reserve(b.runs.size() * kSlots);
    // The positions of each slot's version, found by the first ask that
    // needs them, so that the steps' chain need not wait for them.
    std::vector<std::optional<VersionedPositions>> versioned(kSlots);
    std::array<std::once_flag, kSlots> versionedOnce;
    const auto positionsOf = [&](int slot) -> const VersionedPositions& {
        const auto s = static_cast<std::size_t>(slot);
        std::call_once(versionedOnce[s], [&] { versioned[s].emplace(m_list, versionOf(slot)); });
        return *versioned[s];
    };
    for (int slot = 0; slot < kSlots; ++slot) {
        for (std::size_t r = 0; r < b.runs.size() && m_onePassCertainty; ++r) {
            if (!used(b.runs[r].paper, slot) || b.certainty[r * kSlots + static_cast<std::size_t>(slot)].built)
                continue;
            auto& asked = certaintyAsks.emplace_back();
            asked.places = certaintyPlaces(static_cast<int>(r), slot);
            asked.slot = slot;
            layCertaintyTables(asked);
            asked.firstJob = jobs.size();
            for (std::size_t i = 0; i < asked.places.size(); ++i)
                if (asked.at[i + 1] != asked.at[i])
                    jobs.push_back({static_cast<std::uint32_t>(certaintyAsks.size() - 1),
                                    static_cast<std::uint32_t>(i), true});
            asked.endJob = jobs.size();
        }
        for (const int paper : b.countPapers) {
            if (!used(paper, slot) || b.counts[at(paper, slot)].built)
                continue;
            auto& asked = b.askedCounts[at(paper, slot)];
            if (askedAhead && !countsAhead->asked[at(paper, slot)].keys.empty()) {
                asked = std::move(countsAhead->asked[at(paper, slot)]);
            } else {
                for (std::size_t k = 0; k < b.countKeys.size(); ++k)
                    if (b.countKeys[k].paper == paper)
                        asked.keys.push_back(k);
                asked.classes.resize(asked.keys.size() * kLetterClasses);
                asked.positions.resize(asked.keys.size());
                asked.ahead = 0;
            }
            asked.firstKey = jobs.size();
            for (std::size_t i = asked.ahead; i < asked.keys.size(); ++i)
                jobs.push_back({static_cast<std::uint32_t>(at(paper, slot)), static_cast<std::uint32_t>(i), false});
        }
    }
    // The versions' keys mostly reach the records one version's reached.
    ClassesSeen seen(m_list.questions().size());
    const auto ask = [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            const auto& job = jobs[k];
            if (job.certainty) {
                askCertaintyTable(certaintyAsks[job.asked], job.item);
                continue;
            }
            auto& asked = b.askedCounts[job.asked];
            const auto i = job.item;
            const auto slot = static_cast<int>(job.asked % kSlots);
            const auto& key = b.countKeys[asked.keys[i]];
            asked.positions[i] = classifyCount({key.position, key.paper, key.single}, slot,
                                               asked.classes.data() + i * kLetterClasses, &positionsOf(slot), &seen);
        }
    };
    CountAsking asking(jobs.size());

    // The programs to build, in the order built one by one.
    enum class Kind : std::uint8_t { Places, Certainty, Count, Packed };
    struct Program {
        Kind kind;
        int at; // the run (place and certainty steps) or paper
        int slot;
    };
    std::vector<Program> programs;
    bool apart = WorkerCount() > 1;
    for (int slot = 0; slot < kSlots; ++slot) {
        for (std::size_t r = 0; r < b.runs.size(); ++r) {
            if (!used(b.runs[r].paper, slot))
                continue;
            const auto run = static_cast<int>(r);
            if (!b.places[r * kSlots + static_cast<std::size_t>(slot)].built) {
                programs.push_back({Kind::Places, run, slot});
                apart = apart && placeSlotsMade(run, slot);
            }
            if (m_onePassCertainty && !b.certainty[r * kSlots + static_cast<std::size_t>(slot)].built)
                programs.push_back({Kind::Certainty, run, slot});
        }
        for (const int paper : b.countPapers)
            if (used(paper, slot) && !b.counts[at(paper, slot)].built)
                programs.push_back({Kind::Count, paper, slot});
        for (const int paper : b.papers)
            if (used(paper, slot) && !b.packed[at(paper, slot)].built)
                programs.push_back({Kind::Packed, paper, slot});
    }
    // One program a part where they are laid out side by side.
    const auto programsOf = [&programs](std::initializer_list<Kind> kinds) {
        return static_cast<std::size_t>(std::count_if(programs.begin(), programs.end(), [kinds](const Program& p) {
            return std::find(kinds.begin(), kinds.end(), p.kind) != kinds.end();
        }));
    };
    apart = apart && programsOf({Kind::Places, Kind::Count}) <= CountAsking::kMostParts
            && programsOf({Kind::Packed}) <= CountAsking::kMostParts;
    const auto awaitCounts = [&](int paper, int slot) {
        const auto& asked = b.askedCounts[at(paper, slot)];
        asking.await(asked.firstKey, asked.firstKey + (asked.keys.size() - asked.ahead), ask);
    };
    std::size_t certaintyAsked = 0;
    // The certainty steps of a run, their asks made in this order.
    const auto buildCertainty = [&](int run, int slot) {
        const auto& asked = certaintyAsks[certaintyAsked++];
        asking.await(asked.firstJob, asked.endJob, ask);
        buildCertaintySteps(run, slot, &asked);
    };
    if (apart) {
        // Place and count programs laid out side by side while the asks
        // go on (place programs first, as they need none), and kept in
        // order on one thread as soon as each is laid out; then the
        // packed programs, which read them, likewise.
        std::vector<LaidSteps> laid(programs.size());
        std::vector<std::size_t> wave;
        for (const auto kind : {Kind::Places, Kind::Count})
            for (std::size_t p = 0; p < programs.size(); ++p)
                if (programs[p].kind == kind)
                    wave.push_back(p);
        const auto places = static_cast<std::size_t>(
            std::count_if(programs.begin(), programs.end(), [](const Program& p) { return p.kind == Kind::Places; }));
        if (places != 0)
            unitScoresOfTables();
        const auto lay = [&](std::size_t p) {
            const auto& program = programs[p];
            if (program.kind == Kind::Places) {
                layPlaceSteps(program.at, program.slot, laid[p]);
            } else if (program.kind == Kind::Count) {
                awaitCounts(program.at, program.slot);
                layCountSteps(program.at, program.slot, laid[p]);
            } else {
                layPackedSteps(program.at, program.slot, laid[p]);
            }
        };
        // The positions of each slot's version that the count asks need,
        // found first, side by side: else the first ask of a slot finds
        // them while the others of that slot wait.
        std::vector<int> positionSlots;
        for (const auto& job : jobs) {
            const auto slot = static_cast<int>(job.asked % kSlots);
            if (!job.certainty && std::find(positionSlots.begin(), positionSlots.end(), slot) == positionSlots.end())
                positionSlots.push_back(slot);
        }
        // Each program's place in the wave it is laid out in.
        std::vector<std::size_t> inWave(programs.size());
        // The first `ahead` of the lays go before the asks.
        const auto layWave = [&](const std::vector<std::size_t>& lays, std::size_t ahead, std::size_t asks,
                                 const auto& keepAll) {
            for (std::size_t k = 0; k < lays.size(); ++k)
                inWave[lays[k]] = k;
            CountAsking laying(lays.size(), 1);
            const auto layPart = [&](std::size_t begin, std::size_t end) {
                for (std::size_t k = begin; k < end; ++k)
                    lay(lays[k]);
            };
            // The keeping waits for a program laid out on another thread
            // by laying out or asking what no thread has taken yet.
            const auto helpOnce = [&] { return asking.takeAny(ask) || laying.takeAny(layPart); };
            const auto keepOnceLaid = [&](std::size_t p) {
                laying.await(inWave[p], inWave[p] + 1, layPart, helpOnce);
            };
            // The keeping first, then the positions the asks need, then
            // the parts of the lays and asks.
            const auto positions = asks != 0 ? positionSlots.size() : 0;
            ParallelSlices(1 + positions + laying.parts() + asks, 1, [&](std::size_t, std::size_t first,
                                                                         std::size_t end) {
                for (std::size_t item = first; item < end; ++item) {
                    if (item == 0) {
                        keepAll(keepOnceLaid);
                        continue;
                    }
                    if (item <= positions) {
                        positionsOf(positionSlots[item - 1]);
                        continue;
                    }
                    const auto k = item - positions;
                    if (k <= ahead)
                        laying.take(k - 1, layPart);
                    else if (k <= ahead + asks)
                        asking.take(k - 1 - ahead, ask);
                    else
                        laying.take(k - 1 - asks, layPart);
                }
            });
        };
        layWave(wave, places, asking.parts(), [&](const auto& keepOnceLaid) {
            for (std::size_t p = 0; p < programs.size(); ++p) {
                const auto& program = programs[p];
                if (program.kind == Kind::Places) {
                    keepOnceLaid(p);
                    keepPlaceSteps(program.at, program.slot, laid[p]);
                } else if (program.kind == Kind::Certainty) {
                    buildCertainty(program.at, program.slot);
                } else if (program.kind == Kind::Count) {
                    keepOnceLaid(p);
                    keepCountSteps(program.at, program.slot, laid[p]);
                }
            }
        });
        wave.clear();
        for (std::size_t p = 0; p < programs.size(); ++p)
            if (programs[p].kind == Kind::Packed)
                wave.push_back(p);
        layWave(wave, wave.size(), 0, [&](const auto& keepOnceLaid) {
            for (const auto p : wave) {
                keepOnceLaid(p);
                keepPackedSteps(programs[p].at, programs[p].slot, laid[p]);
            }
        });
    } else {
        // The steps are built on one thread while the others ask the core.
        const auto build = [&] {
            for (const auto& program : programs) {
                if (program.kind == Kind::Places) {
                    buildPlaceSteps(program.at, program.slot);
                } else if (program.kind == Kind::Certainty) {
                    buildCertainty(program.at, program.slot);
                } else if (program.kind == Kind::Count) {
                    awaitCounts(program.at, program.slot);
                    buildCountSteps(program.at, program.slot);
                } else {
                    buildPackedSteps(program.at, program.slot);
                }
            }
        };
        ParallelSlices(asking.parts() + 1, 1, [&](std::size_t slice, std::size_t, std::size_t) {
            if (slice == 0)
                build();
            else
                asking.take(slice - 1, ask);
        });
    }

    // The programs whose steps the kernel's lanes may serve, in the order
    // built: laid on the lanes once every step is built, side by side, as
    // each reads only its own steps and the maps.
    struct CellsJob {
        bool certainty;
        int at; // the run (certainty) or paper
        int slot;
    };
    std::vector<CellsJob> cellsJobs;
    for (const auto& program : programs) {
        if (program.kind == Kind::Certainty && b.certaintyByCells)
            cellsJobs.push_back({true, program.at, program.slot});
        if (program.kind == Kind::Packed && b.packed[at(program.at, program.slot)].usable
            && m_kernel != scoreskernel::Kernel::Lookup)
            cellsJobs.push_back({false, program.at, program.slot});
    }
    findPackedShapes();
    ParallelSlices(cellsJobs.size(), 1, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            const auto& job = cellsJobs[k];
            if (job.certainty)
                buildCertaintyCells(job.at, job.slot);
            else
                buildPackedCells(job.at, job.slot);
        }
    });
    shareAnswerMasks();
    // Each node's signatures, so that a node's sums are added up in
    // registers rather than into memory signature by signature.
    // Counted node by node, then placed: each node's in signature order,
    // in one walk over the signatures rather than one per node.
    b.nodeSignatureStart.assign(b.nodes.size() + 1, 0);
    for (const auto& members : b.signatureNodes)
        for (const auto member : members)
            if (member < b.nodes.size())
                ++b.nodeSignatureStart[member + 1u];
    for (std::size_t n = 0; n < b.nodes.size(); ++n)
        b.nodeSignatureStart[n + 1] += b.nodeSignatureStart[n];
    b.nodeSignatures.assign(b.nodeSignatureStart.back(), 0);
    std::vector<std::uint32_t> placed(b.nodeSignatureStart.begin(), b.nodeSignatureStart.end() - 1);
    for (std::size_t g = 0; g < b.signatureNodes.size(); ++g)
        for (const auto member : b.signatureNodes[g])
            if (member < b.nodes.size())
                b.nodeSignatures[placed[member]++] = static_cast<std::uint16_t>(g);
}

} // namespace km
