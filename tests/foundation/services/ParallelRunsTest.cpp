#include "foundation/services/ParallelRuns.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

namespace km {
namespace {

struct Cut {
    std::size_t count;
    std::size_t grain;
    std::size_t slices;
};

TEST(ParallelRuns, SlicesCoverEveryItemOnceWhateverTheWorkers)
{
    const Cut cuts[] = {{0, 10, 0}, {1, 10, 1}, {9, 10, 1}, {25, 10, 2}, {32000, 500, 64}, {1000, 0, 64}};
    for (const auto& cut : cuts) {
        ASSERT_EQ(SliceCount(cut.count, cut.grain), cut.slices) << cut.count << "/" << cut.grain;
        std::vector<std::pair<std::size_t, std::size_t>> oneWorker;
        for (unsigned workers : {1u, 3u, 8u}) {
            const WorkerCountScope scope(workers);
            std::vector<int> seen(cut.count, 0);
            std::vector<std::pair<std::size_t, std::size_t>> bounds(cut.slices);
            ParallelSlices(cut.count, cut.grain, [&](std::size_t slice, std::size_t begin, std::size_t end) {
                bounds[slice] = {begin, end};
                for (std::size_t i = begin; i < end; ++i)
                    ++seen[i]; // slices never overlap, so no two threads touch one item
            });
            for (std::size_t i = 0; i < cut.count; ++i)
                ASSERT_EQ(seen[i], 1) << "item " << i << " with " << workers << " workers";
            if (workers == 1)
                oneWorker = bounds;
            EXPECT_EQ(bounds, oneWorker) << "the slices changed with " << workers << " workers";
        }
    }
}

TEST(ParallelRuns, UsesSeveralThreadsAndNoMoreThanAsked)
{
    const WorkerCountScope scope(4);
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    ParallelSlices(64, 1, [&](std::size_t, std::size_t, std::size_t) {
        const int now = ++running;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        {
            const std::lock_guard guard(lock);
            threads.insert(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --running;
    });
    EXPECT_GT(threads.size(), 1u);
    EXPECT_LE(most.load(), 4);
}

// A run ends only once its last slice has, however long a helper takes
// after the caller ran out of slices: whether the run starts at once after
// the one before, while the parked threads still watch for it, or after
// they have gone to sleep.
TEST(ParallelRuns, ARunEndsOnlyWhenItsSlowestSliceHas)
{
    const WorkerCountScope scope(4);
    const auto caller = std::this_thread::get_id();
    for (const auto pause : {std::chrono::microseconds(0), std::chrono::microseconds(300),
                             std::chrono::microseconds(5000)}) {
        std::this_thread::sleep_for(pause);
        std::atomic<int> done{0};
        std::mutex lock;
        std::set<std::thread::id> threads;
        ParallelSlices(16, 1, [&](std::size_t, std::size_t, std::size_t) {
            if (std::this_thread::get_id() != caller) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            {
                const std::lock_guard guard(lock);
                threads.insert(std::this_thread::get_id());
            }
            ++done;
        });
        EXPECT_EQ(done.load(), 16) << "after a pause of " << pause.count() << " us";
        EXPECT_LE(threads.size(), 4u);
    }
}

TEST(ParallelRuns, ASliceThatThrowsIsThrownToTheCaller)
{
    for (unsigned workers : {1u, 4u}) {
        const WorkerCountScope scope(workers);
        EXPECT_THROW(ParallelSlices(100, 1,
                         [](std::size_t slice, std::size_t, std::size_t) {
                             if (slice == 7)
                                 throw std::runtime_error("slice 7");
                         }),
            std::runtime_error);
    }
}

// Work beside: on a thread of its own while the caller's runs, or after
// it on the caller's thread with one worker; whichever throws is thrown
// to the caller, the caller's own first, and only once both have ended.
TEST(ParallelRuns, WorkBesideRunsAtTheSameTimeAndHandsOnWhatItThrows)
{
    const auto caller = std::this_thread::get_id();
    {
        const WorkerCountScope scope(4);
        std::atomic<bool> asideStarted{false};
        std::thread::id asideThread;
        bool sawAside = false;
        RunBeside(
            [&] {
                // Waits for the work aside, which only another thread can start.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!asideStarted.load() && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
                sawAside = asideStarted.load();
            },
            [&] {
                asideThread = std::this_thread::get_id();
                asideStarted = true;
            });
        EXPECT_TRUE(sawAside);
        EXPECT_NE(asideThread, caller);
        // The thread aside is kept for the next work aside, which waits
        // for it to end (a work beside within work beside takes another).
        // (A thread's id may be another's once it has ended: what the
        // thread keeps of its own tells them apart.)
        std::thread::id within;
        std::array<int, 2> works{};
        for (auto& work : works)
            RunBeside([] {},
                [&] {
                    thread_local int worked = 0;
                    work = ++worked;
                    RunBeside([] {}, [&] { within = std::this_thread::get_id(); });
                });
        EXPECT_EQ(works[1], works[0] + 1);
        EXPECT_NE(within, caller);
    }
    {
        const WorkerCountScope scope(1);
        std::vector<std::string> steps;
        std::thread::id asideThread;
        RunBeside([&] { steps.push_back("here"); },
            [&] {
                steps.push_back("aside");
                asideThread = std::this_thread::get_id();
            });
        EXPECT_EQ(steps, (std::vector<std::string>{"here", "aside"}));
        EXPECT_EQ(asideThread, caller);
    }
    for (unsigned workers : {1u, 4u}) {
        const WorkerCountScope scope(workers);
        std::atomic<bool> asideEnded{false};
        try {
            RunBeside([] { throw std::runtime_error("here"); },
                [&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    asideEnded = true;
                    throw std::logic_error("aside");
                });
            ADD_FAILURE() << "nothing was thrown";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "here");
            EXPECT_TRUE(asideEnded.load());
        }
        EXPECT_THROW(RunBeside([] {}, [] { throw std::logic_error("aside"); }), std::logic_error);
    }
}

// Runs inside a run and runs beside each other each finish with every item
// worked once, whoever holds the threads kept between runs; and a forked
// child, which has none of its parent's threads, still runs its slices.
TEST(ParallelRuns, RunsWithinAndBesideRunsAndInAForkedChildEnd)
{
    const WorkerCountScope scope(4);
    const auto sliced = [](std::size_t count) {
        std::vector<std::atomic<int>> seen(count);
        ParallelSlices(count, 1, [&](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                ++seen[i];
        });
        return std::all_of(seen.begin(), seen.end(), [](const auto& s) { return s.load() == 1; });
    };
    std::vector<std::atomic<int>> inner(16);
    ParallelSlices(inner.size(), 1, [&](std::size_t slice, std::size_t, std::size_t) {
        inner[slice] = sliced(100) ? 1 : 0;
    });
    EXPECT_TRUE(std::all_of(inner.begin(), inner.end(), [](const auto& s) { return s.load() == 1; }));

    bool here = false;
    bool aside = false;
    for (int round = 0; round < 50; ++round)
        RunBeside([&] { here = sliced(500); }, [&] { aside = sliced(500); });
    EXPECT_TRUE(here);
    EXPECT_TRUE(aside);

    EXPECT_TRUE(sliced(100)); // the parent's threads are running now
    const pid_t child = ::fork();
    if (child == 0) {
        bool besideToo = false;
        RunBeside([] {}, [&] { besideToo = sliced(100); });
        std::_Exit(sliced(1000) && besideToo ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Runs side by side share the threads kept between runs: each takes those
// not at work in the other, and neither starts threads of its own, so the
// process has no more threads while both go on than it had before.
TEST(ParallelRuns, RunsSideBySideShareTheThreadsKeptBetweenRuns)
{
    const WorkerCountScope scope(4);
    const auto threadsNow = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("Threads:", 0) == 0)
                return std::stoi(line.substr(8));
        return 0;
    };
    std::atomic<int> most{0};
    std::atomic<int> slices{0};
    const auto sliced = [&](std::size_t count, std::chrono::microseconds each) {
        ParallelSlices(count, 1, [&](std::size_t, std::size_t, std::size_t) {
            const int now = threadsNow();
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(each);
            ++slices;
        });
    };
    // Every thread the two need started once.
    RunBeside([&] { sliced(16, std::chrono::microseconds(100)); }, [&] { sliced(16, std::chrono::microseconds(100)); });
    const int before = threadsNow();
    most = 0;
    slices = 0;
    for (int round = 0; round < 3; ++round)
        RunBeside([&] { sliced(16, std::chrono::milliseconds(1)); },
                  [&] { sliced(16, std::chrono::microseconds(300)); });
    EXPECT_EQ(slices.load(), 3 * 32);
    EXPECT_LE(most.load(), before);
}

// Within a ThreadCapScope the thread's runs use at most its threads (a cap
// of one keeps them on the thread, the work beside too; a cap within a cap
// takes the smaller), while another thread's runs still use the workers;
// once it ends the thread's runs use them all again.
TEST(ParallelRuns, ThreadCapScopeCapsItsThreadsRuns)
{
    const WorkerCountScope scope(4);
    const auto threadsOf = [](std::size_t slices) {
        std::mutex lock;
        std::set<std::thread::id> threads;
        ParallelSlices(slices, 1, [&](std::size_t, std::size_t, std::size_t) {
            {
                const std::lock_guard guard(lock);
                threads.insert(std::this_thread::get_id());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        return threads;
    };
    std::set<std::thread::id> alone;
    std::set<std::thread::id> besideAlone;
    std::set<std::thread::id> other;
    std::size_t two = 0;
    std::size_t twoWithinThree = 0;
    {
        const ThreadCapScope three(3);
        const ThreadCapScope cap(2);
        two = threadsOf(64).size();
        const ThreadCapScope wider(3);
        twoWithinThree = threadsOf(64).size();
    }
    EXPECT_EQ(two, 2u);
    EXPECT_EQ(twoWithinThree, 2u);
    RunBeside(
        [&] {
            const ThreadCapScope one(1);
            {
                const ThreadCapScope nested(3);
            }
            alone = threadsOf(16);
            RunBeside([&] { besideAlone.insert(std::this_thread::get_id()); },
                      [&] { besideAlone.insert(std::this_thread::get_id()); });
        },
        [&] { other = threadsOf(16); });
    EXPECT_EQ(alone.size(), 1u);
    EXPECT_EQ(besideAlone, alone);
    EXPECT_GT(other.size(), 1u);
    EXPECT_GT(threadsOf(16).size(), 1u);

    // A cap another thread raises holds until it is raised, and no longer.
    std::atomic<unsigned> shared{1};
    std::atomic<bool> capped{false};
    std::size_t before = 0;
    std::size_t after = 0;
    RunBeside(
        [&] {
            while (!capped.load())
                std::this_thread::yield();
            shared.store(4);
        },
        [&] {
            const ThreadCapScope cap(shared);
            before = threadsOf(16).size();
            capped.store(true);
            while (shared.load() == 1)
                std::this_thread::yield();
            after = threadsOf(64).size();
        });
    EXPECT_EQ(before, 1u);
    EXPECT_GT(after, 1u);
}

TEST(ParallelRuns, WorkerCountScopePutsBackTheCountBefore)
{
    SetWorkerCount(0);
    const unsigned machine = WorkerCount();
    {
        const WorkerCountScope scope(3);
        EXPECT_EQ(WorkerCount(), 3u);
    }
    EXPECT_EQ(WorkerCount(), machine);
    EXPECT_GE(machine, 1u);
}

// Confined to one processor (as by taskset or a container's share), runs
// use one thread rather than one per processor of the machine.
TEST(ParallelRuns, WorkerCountIsTheProcessorsTheProcessMayRunOn)
{
    SetWorkerCount(0);
    cpu_set_t before;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    int first = 0;
    while (!CPU_ISSET(first, &before))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned confined = WorkerCount();
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(confined, 1u);
    EXPECT_EQ(WorkerCount(), static_cast<unsigned>(CPU_COUNT(&before)));
}

#if !defined(__SANITIZE_ADDRESS__)
// A system that will start no more threads (here: no room left for a
// thread's stack) leaves the slices to the calling thread; the process
// goes on and every item is still worked once.
// Runs in a child process: exits 0 when every item was worked once.
[[noreturn]] void sliceWithoutRoomForThreads()
{
    std::size_t size = 0;
    std::ifstream status("/proc/self/status");
    for (std::string word; status >> word;)
        if (word == "VmSize:") {
            status >> size;
            break;
        }
    const rlimit room{(size + 2048) * 1024, (size + 2048) * 1024};
    setrlimit(RLIMIT_AS, &room);
    const WorkerCountScope workers(4);
    std::vector<int> seen(100, 0);
    ParallelSlices(seen.size(), 1, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            ++seen[i];
    });
    for (const int s : seen)
        if (s != 1)
            std::_Exit(1);
    std::_Exit(0);
}

TEST(ParallelRunsDeathTest, SlicesAreWorkedWhenNoThreadStarts)
{
    EXPECT_EXIT(sliceWithoutRoomForThreads(), ::testing::ExitedWithCode(0), "");
}

// A static made before any parallel run whose destructor runs one, as a
// list of candidates held in a static does when it is freed: at exit it
// goes after everything made later.
void runFromAStaticAtExit()
{
    struct FreedAtExit {
        ~FreedAtExit()
        {
            // More workers than the run before it took.
            const WorkerCountScope workers(8);
            std::atomic<std::size_t> done{0};
            ParallelSlices(64, 1, [&](std::size_t, std::size_t begin, std::size_t end) { done += end - begin; });
            if (done != 64)
                std::_Exit(1);
        }
    };
    static FreedAtExit held;
    const WorkerCountScope workers(4);
    ParallelSlices(64, 1, [](std::size_t, std::size_t, std::size_t) {});
    std::exit(0);
}

TEST(ParallelRunsDeathTest, ARunFromAStaticsDestructorAtExitEnds)
{
    // A fresh process, so that the static above is made before any run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runFromAStaticAtExit(), ::testing::ExitedWithCode(0), "");
}
#endif

} // namespace
} // namespace km
