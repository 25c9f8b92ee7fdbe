// Splitting a long computation over the machine's cores.
//
// A run is cut into slices of consecutive items; the slices depend only on
// the item count and the grain, never on how many workers there are, so a
// caller that keeps one result per slice and combines them in slice order
// gets the same bits on one core as on many.
#pragma once

#include <atomic>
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
// to WorkerCount() threads (the calling thread among them; fewer within a
// ThreadCapScope), and returns when all are done. The first exception a slice throws is thrown here once every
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
// RunBeside) use at most `most` threads, that thread among them (at least
// one): for two pieces of work side by side that share the workers
// between them rather than each taking them all, which would leave a
// thread of one without a processor, or make one start threads of its own.
// A cap given as `most` itself is read afresh at every run, so that the
// thread that owns it may raise it (the other work done) while it lasts.
class ThreadCapScope {
public:
    explicit ThreadCapScope(unsigned most);
    explicit ThreadCapScope(const std::atomic<unsigned>& most);
    ~ThreadCapScope();
    ThreadCapScope(const ThreadCapScope&) = delete;
    ThreadCapScope& operator=(const ThreadCapScope&) = delete;

private:
    unsigned m_before;
    const std::atomic<unsigned>* m_beforeShared;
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
