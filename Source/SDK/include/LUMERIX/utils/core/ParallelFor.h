#pragma once
// The one parallel loop of the SDK's kernels.
//
// parallelFor(begin, end, split, body) calls body(first, last) on disjoint
// ranges that together cover [begin, end); the body loops over its range
// itself, so the per-item code stays a plain loop. How many threads take part:
//   - one when the split says the loop is not parallel, or when the loop is
//     reached from inside a parallel region (regions are never nested);
//   - else at most omp_get_max_threads(), the calling thread's ThreadBudget
//     (LUMERIX/utils/core/ThreadBudget.h) and the split's cap, and so few that no
//     thread gets fewer than the split's minimum of items.
// On one thread the body is called once, with the whole range, on the calling
// thread. The split never changes what an item computes, so results are the
// same for every thread count as long as each item writes only its own output
// (sums across items are kept by item and added in item order afterwards).
//
// A body that throws stops the loop: ranges not yet started are skipped, and
// the first exception is rethrown on the calling thread after every thread has
// finished (exceptions never cross the OpenMP region).
//
// The header is free of OpenMP: the region itself lives in ParallelFor.cpp.

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <type_traits>

namespace LUMERIX::utils {
class ProgressListener;
}

namespace LUMERIX::utils::detail {

// Kernels that move a few bytes per operation (conversions, arithmetic,
// copies, resampling) saturate the memory bandwidth with a handful of threads;
// more only add synchronisation and suffer most when the machine is busy.
constexpr int kMemoryBoundThreads = 4;

// How a loop may be spread over threads.
struct LoopSplit {
    // No thread gets fewer items than this (a parallel region costs some
    // microseconds; below that much work per thread it does not pay).
    std::ptrdiff_t minItemsPerThread = 1;
    // Items per call of the body, handed out one after the other to whichever
    // thread is free; 0 gives every thread one equal share in one call.
    std::ptrdiff_t chunk = 0;
    // With a chunk: hand the chunks out in turn instead (thread t takes
    // chunks t, t + T, t + 2T, ...), so that the starting thread takes part
    // from the first chunk to the last; loops that poll a LoopCancel need this,
    // as only that thread asks the listener.
    bool inTurn = false;
    // At most this many threads (0: no cap of its own).
    int maxThreads = 0;
    // false runs the loop on the calling thread (the `parallel` flags of the
    // kernels' interfaces map onto this).
    bool parallel = true;
};

// The number of threads a loop of `items` items would use if started now
// from the calling thread.
int loopThreads(std::ptrdiff_t items, const LoopSplit& split) noexcept;

using LoopBody = void (*)(void* body, std::ptrdiff_t first, std::ptrdiff_t last);
void runLoop(std::ptrdiff_t begin, std::ptrdiff_t end, const LoopSplit& split, LoopBody call, void* body);

template <typename Body>
void parallelFor(std::ptrdiff_t begin, std::ptrdiff_t end, const LoopSplit& split, Body&& body)
{
    using B = std::remove_reference_t<Body>;
    runLoop(
        begin, end, split,
        [](void* b, std::ptrdiff_t first, std::ptrdiff_t last) { (*static_cast<B*>(b))(first, last); },
        const_cast<void*>(static_cast<const void*>(std::addressof(body))));
}

// Asks a progress listener whether to stop from inside a parallel loop. Only
// the thread that made it (the one that runs the operation, and the only one a
// listener may be called on) asks the listener; every thread sees the answer
// through a shared flag, so a cancel ends the loop without an exception
// crossing the region. Loops that poll one hand their chunks out in turn
// (LoopSplit::inTurn), so that the asking thread has rows until the end.
class LoopCancel {
public:
    // `listener` may be null: then the loop is never canceled.
    explicit LoopCancel(ProgressListener* listener) noexcept;

    // On the owning thread asks the listener and remembers a cancel; on
    // every thread tells whether the loop has been canceled.
    bool poll();
    // Whether a cancel has been seen, without asking.
    bool canceled() const noexcept { return m_canceled.load(std::memory_order_relaxed); }
    // Whether the calling thread is the one that may talk to the listener.
    bool onOwner() const noexcept { return std::this_thread::get_id() == m_owner; }

private:
    ProgressListener* m_listener;
    std::thread::id m_owner;
    std::atomic<bool> m_canceled{false};
};

// Progress and cancel of one parallel loop over `total` items. Every thread
// counts the items it finishes; the thread that made it (the one that runs
// the operation, and the only one a listener may be called on) reports the
// done count as a fraction of the total and asks whether to stop, and every
// thread sees a cancel through the LoopCancel flag. Loops that use one hand
// their chunks out in turn (LoopSplit::inTurn), so that the owner keeps
// reporting and asking until the end. Reports are thinned to about a
// thousand over the loop; the caller reports the end itself.
//
//     LoopProgress progress(listener, rows);
//     parallelFor(0, rows, split, [&](std::ptrdiff_t first, std::ptrdiff_t last) {
//         for (std::ptrdiff_t r = first; r < last; ++r) {
//             if (progress.canceled())
//                 return;
//             ...                                   // row r
//             progress.advance();
//         }
//     });
//     if (progress.canceled())
//         ...                                       // undo, raise the SDK error
class LoopProgress {
public:
    // `listener` may be null: then nothing is reported and the loop is never
    // canceled. A `total` below 1 counts as 1.
    LoopProgress(ProgressListener* listener, std::ptrdiff_t total) noexcept;

    // Counts `items` more items as done (on any thread); on the owning thread
    // then reports and asks the listener. Tells whether the loop has been
    // canceled.
    bool advance(std::ptrdiff_t items = 1);
    // Asks the listener without counting (on the owning thread only); tells
    // on every thread whether the loop has been canceled.
    bool poll() { return m_cancel.poll(); }
    // Whether a cancel has been seen, without asking.
    bool canceled() const noexcept { return m_cancel.canceled(); }
    // Items counted so far by all threads.
    std::ptrdiff_t done() const noexcept { return m_done.load(std::memory_order_relaxed); }
    std::ptrdiff_t total() const noexcept { return m_total; }
    bool onOwner() const noexcept { return m_cancel.onOwner(); }

private:
    LoopCancel m_cancel;
    ProgressListener* m_listener;
    std::ptrdiff_t m_total;
    std::atomic<std::ptrdiff_t> m_done{0};
    std::ptrdiff_t m_reported = 0;   // owner only: the count last reported
};

// Test hook: while a probe is installed, it is told of every loop started
// (on the starting thread, with the number of threads chosen) and of every
// call of a loop body (on the thread that makes it). Install one only while
// no loop runs.
class LoopProbe {
public:
    virtual void loopStarted(std::ptrdiff_t items, int threads) = 0;
    virtual void bodyCalled(std::ptrdiff_t first, std::ptrdiff_t last) = 0;

protected:
    LoopProbe() = default;
    LoopProbe(const LoopProbe&) = default;
    LoopProbe& operator=(const LoopProbe&) = default;
    ~LoopProbe() = default;
};
void setLoopProbe(LoopProbe* probe) noexcept;

} // namespace LUMERIX::utils::detail
