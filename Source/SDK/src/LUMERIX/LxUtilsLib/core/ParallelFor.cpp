// The OpenMP region behind parallelFor, the budget's thread count, and the
// cancel flag and done count shared by a loop's threads.

#include <LUMERIX/utils/core/ParallelFor.h>

#include <LUMERIX/utils/core/Progress.h>
#include <LUMERIX/utils/core/ThreadBudget.h>

#include <omp.h>

#include <algorithm>
#include <exception>

namespace LUMERIX::utils::detail {

namespace {

std::atomic<LoopProbe*> g_probe{nullptr};

inline void call(LoopBody body, void* context, std::ptrdiff_t first, std::ptrdiff_t last)
{
    if (LoopProbe* probe = g_probe.load(std::memory_order_acquire))
        probe->bodyCalled(first, last);
    body(context, first, last);
}

} // namespace

int loopThreads(std::ptrdiff_t items, const LoopSplit& split) noexcept
{
    // Inside a region (ours or anybody's) the loop stays on its thread:
    // nested teams would multiply the threads beyond every budget.
    if (!split.parallel || items <= 1 || omp_get_level() > 0)
        return 1;
    int threads = omp_get_max_threads();
    const int budget = ThreadBudget::current();
    if (budget > 0)
        threads = std::min(threads, budget);
    if (split.maxThreads > 0)
        threads = std::min(threads, split.maxThreads);
    const std::ptrdiff_t minimum = std::max<std::ptrdiff_t>(split.minItemsPerThread, 1);
    const std::ptrdiff_t byWork = items / minimum;
    if (byWork < threads)
        threads = static_cast<int>(byWork);
    return std::max(threads, 1);
}

void runLoop(std::ptrdiff_t begin, std::ptrdiff_t end, const LoopSplit& split, LoopBody body, void* context)
{
    const std::ptrdiff_t items = end - begin;
    if (items <= 0)
        return;
    int threads = loopThreads(items, split);
    const std::ptrdiff_t chunk = split.chunk > 0 ? split.chunk : (items + threads - 1) / threads;
    const std::ptrdiff_t chunks = (items + chunk - 1) / chunk;
    if (chunks < threads)
        threads = static_cast<int>(chunks);
    if (LoopProbe* probe = g_probe.load(std::memory_order_acquire))
        probe->loopStarted(items, threads);
    if (threads <= 1) {
        call(body, context, begin, end);
        return;
    }

    std::atomic<bool> failed{false};
    std::exception_ptr error;   // written only by the thread that set `failed` first
    auto run = [&](std::ptrdiff_t k) {
        if (failed.load(std::memory_order_relaxed))
            return;
        const std::ptrdiff_t first = begin + k * chunk;
        const std::ptrdiff_t last = std::min(end, first + chunk);
        try {
            call(body, context, first, last);
        } catch (...) {
            if (!failed.exchange(true))
                error = std::current_exception();
        }
    };
    if (split.chunk > 0 && !split.inTurn) {
        // Small pieces to whichever thread is free: a thread the system
        // deschedules holds up only its current piece.
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
        for (std::ptrdiff_t k = 0; k < chunks; ++k)
            run(k);
    } else {
        // One share per thread, or chunks in turn; thread 0 is the caller.
#pragma omp parallel for schedule(static, 1) num_threads(threads)
        for (std::ptrdiff_t k = 0; k < chunks; ++k)
            run(k);
    }
    if (error)
        std::rethrow_exception(error);
}

LoopCancel::LoopCancel(ProgressListener* listener) noexcept
    : m_listener(listener), m_owner(std::this_thread::get_id())
{
}

bool LoopCancel::poll()
{
    if (m_listener && !canceled() && onOwner() && m_listener->isCanceled())
        m_canceled.store(true, std::memory_order_relaxed);
    return canceled();
}

LoopProgress::LoopProgress(ProgressListener* listener, std::ptrdiff_t total) noexcept
    : m_cancel(listener), m_listener(listener), m_total(std::max<std::ptrdiff_t>(total, 1))
{
}

bool LoopProgress::advance(std::ptrdiff_t items)
{
    const std::ptrdiff_t done = m_done.fetch_add(items, std::memory_order_relaxed) + items;
    if (!m_listener || !m_cancel.onOwner())
        return m_cancel.canceled();
    // About a thousand reports over the loop: a listener may pass each one
    // on to a user interface.
    const std::ptrdiff_t step = std::max<std::ptrdiff_t>(m_total / 1000, 1);
    if (done - m_reported >= step || (done >= m_total && m_reported < m_total)) {
        m_reported = done;
        m_listener->setProgress(std::min(1.0, static_cast<double>(done) / static_cast<double>(m_total)));
    }
    return m_cancel.poll();
}

void setLoopProbe(LoopProbe* probe) noexcept
{
    g_probe.store(probe, std::memory_order_release);
}

} // namespace LUMERIX::utils::detail
