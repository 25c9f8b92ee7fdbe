#include "foundation/services/ParallelRuns.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace km {

namespace {

constexpr std::size_t kMostSlices = 64;

// How long a parked thread keeps watching for the next run before it
// sleeps, and how long the calling thread watches for the last helper to
// leave a run. A calculation starts its runs one after another with short
// steps of its own between; a thread woken from sleep takes a good part
// of a short run's time to start, and one that sleeps through a run's
// end makes the caller wait as long again.
constexpr auto kHelperWatch = std::chrono::microseconds(500);
constexpr auto kCallerWatch = std::chrono::milliseconds(2);
// How long the thread kept for work beside watches for the next: such
// work comes seldom, the next often right after the last has ended, and
// a thread that watches longer only takes a processor from the runs that
// go on meanwhile.
constexpr auto kBesideWatch = std::chrono::microseconds(100);

// A moment's pause in a loop that watches another thread.
inline void pauseOnce() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Watches while `busy()` holds, up to `most`, now and then letting
// another thread of this core run; true when it ended.
template <class Busy>
bool watchWhile(const Busy& busy, std::chrono::steady_clock::duration most)
{
    const auto until = std::chrono::steady_clock::now() + most;
    for (unsigned spins = 1; busy(); ++spins) {
        pauseOnce();
        if (spins % 64 != 0)
            continue;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        if (spins % 1024 == 0)
            std::this_thread::yield();
    }
    return true;
}

// The most threads runs started on this thread may use, 0 for no cap
// (ThreadCapScope).
thread_local unsigned threadCap = 0;
// A cap another thread may raise, read at every run; none when null.
thread_local const std::atomic<unsigned>* sharedCap = nullptr;

// The threads a run started on this thread may use.
unsigned usableWorkers()
{
    unsigned workers = WorkerCount();
    if (threadCap != 0)
        workers = std::min(workers, threadCap);
    if (sharedCap)
        workers = std::min(workers, std::max(1u, sharedCap->load(std::memory_order_acquire)));
    return workers;
}

std::atomic<unsigned>& chosenCount()
{
    static std::atomic<unsigned> count{0};
    return count;
}

// Threads kept parked between runs, so that a short run does not pay for
// starting and ending its threads (as much as the work itself for the
// small runs of a calculation) and every run finds its threads warm.
// Runs side by side (a run beside a run, a run within a run) share them:
// each takes those not at work, and one that finds none works alone on
// its own thread, its slices shared out as before, rather than start
// threads that would only take turns with the others.
class ParkedThreads {
public:
    ParkedThreads() : m_owner(::getpid()) {}
    // Lives as long as the process (see parkedThreads).
    ~ParkedThreads() = delete;
    ParkedThreads(const ParkedThreads&) = delete;
    ParkedThreads& operator=(const ParkedThreads&) = delete;

    // Runs `task` on the calling thread and on up to `helpers` parked
    // threads at once, and returns once every thread that took it up has
    // left it; `task` must end only when the whole run is done or taken.
    // Threads between runs watch for the next a moment before they sleep.
    // False, with nothing run, when the threads belong to the process this
    // one was forked from.
    bool run(std::size_t helpers, const std::function<void()>& task)
    {
        if (::getpid() != m_owner)
            return false;
        Offer offer{&task};
        {
            const std::lock_guard lock(m_lock);
            grow(helpers);
            const auto free = m_threads.size() - m_working - m_wanted.load(std::memory_order_relaxed);
            offer.wanted = std::min(helpers, free);
            if (offer.wanted != 0) {
                m_offers.push_back(&offer);
                m_wanted.fetch_add(offer.wanted, std::memory_order_release);
            }
        }
        if (offer.wanted != 0)
            m_wake.notify_all();
        task();
        {
            // Threads not come yet would find nothing left to take.
            const std::lock_guard lock(m_lock);
            if (offer.wanted != 0) {
                m_wanted.fetch_sub(offer.wanted, std::memory_order_relaxed);
                offer.wanted = 0;
            }
            std::erase(m_offers, &offer);
        }
        watchWhile([&offer] { return offer.busy.load(std::memory_order_acquire) != 0; }, kCallerWatch);
        std::unique_lock lock(m_lock);
        m_left.wait(lock, [&offer] { return offer.busy.load(std::memory_order_relaxed) == 0; });
        return true;
    }

private:
    // A run's call for helpers.
    struct Offer {
        const std::function<void()>* task;
        std::size_t wanted = 0;
        std::atomic<std::size_t> busy{0};
    };

    // Starts parked threads up to `count`; a thread the system will not
    // start leaves the run to those there are.
    void grow(std::size_t count)
    {
        try {
            while (m_threads.size() < count)
                m_threads.emplace_back([this] { park(); });
        } catch (const std::system_error&) {
        }
    }

    void park()
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            if (m_wanted.load(std::memory_order_relaxed) == 0) {
                lock.unlock();
                watchWhile([this] { return m_wanted.load(std::memory_order_relaxed) == 0; }, kHelperWatch);
                lock.lock();
            }
            m_wake.wait(lock, [this] { return m_wanted.load(std::memory_order_relaxed) != 0; });
            // The longest waiting run first.
            Offer* offer =
                *std::find_if(m_offers.begin(), m_offers.end(), [](const Offer* o) { return o->wanted != 0; });
            --offer->wanted;
            m_wanted.fetch_sub(1, std::memory_order_relaxed);
            offer->busy.fetch_add(1, std::memory_order_relaxed);
            ++m_working;
            const auto* task = offer->task;
            lock.unlock();
            (*task)();
            lock.lock();
            --m_working;
            if (offer->busy.fetch_sub(1, std::memory_order_release) == 1)
                m_left.notify_all();
        }
    }

    const pid_t m_owner;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_left;
    std::vector<std::thread> m_threads;
    // The runs going on that still want helpers, in the order they came.
    std::vector<Offer*> m_offers;
    // The helpers they want in all; changed under m_lock, atomic so that
    // a thread watching for a run may read it without.
    std::atomic<std::size_t> m_wanted{0};
    // The parked threads at work in a run.
    std::size_t m_working = 0;
};

ParkedThreads& parkedThreads()
{
    // Never destroyed: a run may start from a static's destructor at exit
    // (a list of candidates held in a static, freed on the cores), after
    // the pool would have gone had it been made later than that static.
    // Its threads stay parked until the process ends.
    static ParkedThreads& threads = *new ParkedThreads;
    return threads;
}

// One thread kept parked for the work RunBeside puts aside, so that a
// calculation that sets work aside twice starts no thread for it: the
// parked threads of the runs stay free for the runs on either side.
class BesideThread {
public:
    BesideThread() : m_owner(::getpid()) {}
    // Lives as long as the process (see parkedThreads).
    ~BesideThread() = delete;
    BesideThread(const BesideThread&) = delete;
    BesideThread& operator=(const BesideThread&) = delete;

    // Starts `aside` on the thread and returns at once; false, with
    // nothing started, when the thread is busy (work beside within work
    // beside), cannot be started, or belongs to the process this one was
    // forked from. Each started work is followed by one wait().
    bool start(const std::function<void()>& aside)
    {
        if (::getpid() != m_owner || !m_runLock.try_lock())
            return false;
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([this] { park(); });
            } catch (const std::system_error&) {
                m_runLock.unlock();
                return false;
            }
        }
        {
            const std::lock_guard lock(m_lock);
            m_task = &aside;
            m_done.store(false, std::memory_order_relaxed);
            m_posted.fetch_add(1, std::memory_order_release);
        }
        m_wake.notify_one();
        return true;
    }

    // Returns once the work started last has ended.
    void wait()
    {
        watchWhile([this] { return !m_done.load(std::memory_order_acquire); }, kCallerWatch);
        {
            std::unique_lock lock(m_lock);
            m_ended.wait(lock, [this] { return m_done.load(std::memory_order_relaxed); });
            m_task = nullptr;
        }
        m_runLock.unlock();
    }

private:
    void park()
    {
        std::uint64_t seen = 0;
        for (;;) {
            watchWhile([&] { return m_posted.load(std::memory_order_acquire) == seen; }, kBesideWatch);
            const std::function<void()>* task = nullptr;
            {
                std::unique_lock lock(m_lock);
                m_wake.wait(lock, [&] { return m_posted.load(std::memory_order_relaxed) != seen; });
                seen = m_posted.load(std::memory_order_relaxed);
                task = m_task;
            }
            // RunBeside's own wrapper catches what the work throws.
            (*task)();
            {
                const std::lock_guard lock(m_lock);
                m_done.store(true, std::memory_order_release);
            }
            m_ended.notify_all();
        }
    }

    const pid_t m_owner;
    std::mutex m_runLock;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_ended;
    std::thread m_thread;
    const std::function<void()>* m_task = nullptr;
    // Changed under m_lock; atomic so that a thread watching for a change
    // may read them without.
    std::atomic<std::uint64_t> m_posted{0};
    std::atomic<bool> m_done{true};
};

BesideThread& besideThread()
{
    // Never destroyed, as parkedThreads.
    static BesideThread& thread = *new BesideThread;
    return thread;
}

} // namespace

unsigned WorkerCount()
{
    const unsigned chosen = chosenCount().load();
    if (chosen != 0)
        return chosen;
    // The processors this process may run on, which a container's share
    // or taskset can make fewer than the machine has: threads beyond them
    // only take turns, and a run waits on the last to get its turn.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
    return std::max(1u, std::thread::hardware_concurrency());
}

void SetWorkerCount(unsigned count)
{
    chosenCount().store(count);
}

std::size_t SliceCount(std::size_t count, std::size_t grain)
{
    if (count == 0)
        return 0;
    grain = std::max<std::size_t>(grain, 1);
    return std::clamp<std::size_t>(count / grain, 1, kMostSlices);
}

std::size_t SliceBegin(std::size_t count, std::size_t slices, std::size_t slice)
{
    // Even shares, the first `count % slices` slices one item longer.
    const std::size_t share = count / slices;
    const std::size_t longer = count % slices;
    return slice * share + std::min(slice, longer);
}

void ParallelSlices(std::size_t count, std::size_t grain,
    const std::function<void(std::size_t slice, std::size_t begin, std::size_t end)>& work)
{
    const std::size_t slices = SliceCount(count, grain);
    if (slices == 0)
        return;
    const auto run = [&](std::size_t slice) {
        work(slice, SliceBegin(count, slices, slice), SliceBegin(count, slices, slice + 1));
    };
    const std::size_t threads = std::min<std::size_t>(usableWorkers(), slices);
    if (threads <= 1) {
        for (std::size_t s = 0; s < slices; ++s)
            run(s);
        return;
    }

    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr first;
    std::mutex firstLock;
    const auto worker = [&] {
        for (std::size_t s = next++; s < slices && !failed.load(); s = next++) {
            try {
                run(s);
            } catch (...) {
                const std::lock_guard lock(firstLock);
                if (!first)
                    first = std::current_exception();
                failed.store(true);
            }
        }
    };
    if (parkedThreads().run(threads - 1, worker)) {
        if (first)
            std::rethrow_exception(first);
        return;
    }
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    // A thread the system will not start leaves its slices to the threads
    // that did start and to this one; those already running must still be
    // joined, or their end would end the process.
    try {
        for (std::size_t t = 1; t < threads; ++t)
            helpers.emplace_back(worker);
    } catch (const std::system_error&) {
    }
    worker();
    for (auto& helper : helpers)
        helper.join();
    if (first)
        std::rethrow_exception(first);
}

void RunBeside(const std::function<void()>& here, const std::function<void()>& aside)
{
    std::exception_ptr asideError;
    const auto runAside = [&] {
        try {
            aside();
        } catch (...) {
            asideError = std::current_exception();
        }
    };
    const std::function<void()> asideTask = runAside;
    bool parked = false;
    std::thread other;
    if (usableWorkers() > 1) {
        parked = besideThread().start(asideTask);
        if (!parked) {
            try {
                other = std::thread(runAside);
            } catch (const std::system_error&) {
                // No thread to be had: the work aside follows on this one.
            }
        }
    }
    std::exception_ptr hereError;
    try {
        here();
    } catch (...) {
        hereError = std::current_exception();
    }
    if (parked)
        besideThread().wait();
    else if (other.joinable())
        other.join();
    else
        runAside();
    if (hereError)
        std::rethrow_exception(hereError);
    if (asideError)
        std::rethrow_exception(asideError);
}

ThreadCapScope::ThreadCapScope(unsigned most) : m_before(threadCap), m_beforeShared(sharedCap)
{
    threadCap = std::max(1u, threadCap == 0 ? most : std::min(most, threadCap));
}

ThreadCapScope::ThreadCapScope(const std::atomic<unsigned>& most) : m_before(threadCap), m_beforeShared(sharedCap)
{
    sharedCap = &most;
}

ThreadCapScope::~ThreadCapScope()
{
    threadCap = m_before;
    sharedCap = m_beforeShared;
}

WorkerCountScope::WorkerCountScope(unsigned count) : m_before(chosenCount().load())
{
    SetWorkerCount(count);
}

WorkerCountScope::~WorkerCountScope()
{
    SetWorkerCount(m_before);
}

} // namespace km
