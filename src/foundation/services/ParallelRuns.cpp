#include "foundation/services/ParallelRuns.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace km {

namespace {

constexpr std::size_t kMostSlices = 64;

std::atomic<unsigned>& chosenCount()
{
    static std::atomic<unsigned> count{0};
    return count;
}

} // namespace

unsigned WorkerCount()
{
    const unsigned chosen = chosenCount().load();
    if (chosen != 0)
        return chosen;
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
    const std::size_t threads = std::min<std::size_t>(WorkerCount(), slices);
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
    std::thread other;
    if (WorkerCount() > 1) {
        try {
            other = std::thread(runAside);
        } catch (const std::system_error&) {
            // No thread to be had: the work aside follows on this one.
        }
    }
    std::exception_ptr hereError;
    try {
        here();
    } catch (...) {
        hereError = std::current_exception();
    }
    if (other.joinable())
        other.join();
    else
        runAside();
    if (hereError)
        std::rethrow_exception(hereError);
    if (asideError)
        std::rethrow_exception(asideError);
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
