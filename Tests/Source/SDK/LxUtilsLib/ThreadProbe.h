#pragma once
// Counts the threads that run the SDK's loop bodies while a test runs a
// kernel on a thread of its own, with or without a thread budget.

#include <LUMERIX/utils/core/ParallelFor.h>

#include <LUMERIX/utils/core/ThreadBudget.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace lxtest {

// What the loops started during one run showed.
struct LoopsSeen {
    int loops = 0;                     // loops started
    int largestTeam = 0;               // most threads any of them chose
    long long bodyCalls = 0;
    std::set<std::thread::id> threads; // threads that ran a body
    std::thread::id runner;            // the thread the kernel was started on
    std::string error;                 // what the kernel threw, if anything
};

class ThreadProbe final : public LUMERIX::utils::detail::LoopProbe {
public:
    ThreadProbe() { LUMERIX::utils::detail::setLoopProbe(this); }
    ~ThreadProbe() { LUMERIX::utils::detail::setLoopProbe(nullptr); }
    ThreadProbe(const ThreadProbe&) = delete;
    ThreadProbe& operator=(const ThreadProbe&) = delete;

    void loopStarted(std::ptrdiff_t, int threads) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_seen.loops;
        m_seen.largestTeam = std::max(m_seen.largestTeam, threads);
    }
    void bodyCalled(std::ptrdiff_t, std::ptrdiff_t) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_seen.bodyCalls;
        m_seen.threads.insert(std::this_thread::get_id());
    }
    LoopsSeen seen() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }

private:
    mutable std::mutex m_mutex;
    LoopsSeen m_seen;
};

// Runs `kernel` on a new thread, under a budget of `budget` threads unless it
// is 0, and returns what the loops showed meanwhile.
template <typename Kernel>
LoopsSeen runCounted(int budget, Kernel&& kernel)
{
    LoopsSeen seen;
    std::string error;
    std::thread::id runner;
    {
        ThreadProbe probe;
        std::thread worker([&] {
            runner = std::this_thread::get_id();
            try {
                if (budget > 0) {
                    LUMERIX::utils::ThreadBudget limit(budget);
                    kernel();
                } else {
                    kernel();
                }
            } catch (const std::exception& e) {
                error = e.what();
            }
        });
        worker.join();
        seen = probe.seen();
    }
    seen.runner = runner;
    seen.error = error;
    return seen;
}

} // namespace lxtest
