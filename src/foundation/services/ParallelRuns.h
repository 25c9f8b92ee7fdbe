// Splitting a long computation over the machine's cores.
//
// A run is cut into slices of consecutive items; the slices depend only on
// the item count and the grain, never on how many workers there are, so a
// caller that keeps one result per slice and combines them in slice order
// gets the same bits on one core as on many.
#pragma once

#include <cstddef>
#include <functional>

namespace km {

// How many threads a run may use: the processors this process may run on
// unless set.
unsigned WorkerCount();

// Sets the number of threads runs use from now on (tests and benchmarks);
// 0 goes back to the processors this process may run on.
void SetWorkerCount(unsigned count);

// The slices ParallelSlices cuts [0, count) into with at least `grain`
// items each (the last may hold fewer): at most one slice per 'grain'
// items and never more than 64.
std::size_t SliceCount(std::size_t count, std::size_t grain);

// The first item of slice `slice` of SliceCount(count, grain).
std::size_t SliceBegin(std::size_t count, std::size_t slices, std::size_t slice);

// Calls work(slice, begin, end) once for every slice of [0, count), on up
// to WorkerCount() threads (the calling thread among them; on it alone
// within a OneThreadScope), and returns when all are done. The first exception a slice throws is thrown here once every
// started slice has ended; slices not yet started are then skipped.
void ParallelSlices(std::size_t count, std::size_t grain,
    const std::function<void(std::size_t slice, std::size_t begin, std::size_t end)>& work);

// Runs `here` on the calling thread and `aside` on a thread of its own at
// the same time (one after the other, `here` first, on the calling thread
// when only one worker may run), and returns when both have ended. An
// exception of `here` is thrown once `aside` has ended too; else one of
// `aside`. For work that waits (a file synced to disk) beside work that
// does not need what it uses.
void RunBeside(const std::function<void()>& here, const std::function<void()>& aside);

// For its lifetime, runs started on the thread that made it (ParallelSlices,
// RunBeside) run on that thread alone: for work beside other work that
// has the workers, which would gain little from them and make the other
// work start threads of its own.
class OneThreadScope {
public:
    OneThreadScope();
    ~OneThreadScope();
    OneThreadScope(const OneThreadScope&) = delete;
    OneThreadScope& operator=(const OneThreadScope&) = delete;

private:
    bool m_before;
};

// Sets the worker count for its lifetime, then puts back the one before.
class WorkerCountScope {
public:
    explicit WorkerCountScope(unsigned count);
    ~WorkerCountScope();
    WorkerCountScope(const WorkerCountScope&) = delete;
    WorkerCountScope& operator=(const WorkerCountScope&) = delete;

private:
    unsigned m_before;
};

} // namespace km
