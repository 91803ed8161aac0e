// The SDK's one parallel loop and the per-thread budget that limits it.

#include <LUMERIX/utils/core/ParallelFor.h>

#include <LUMERIX/utils/core/Progress.h>
#include <LUMERIX/utils/core/ThreadBudget.h>

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <thread>
#include <vector>

using LUMERIX::utils::ThreadBudget;
using LUMERIX::utils::detail::LoopCancel;
using LUMERIX::utils::detail::LoopProgress;
using LUMERIX::utils::detail::LoopSplit;
using LUMERIX::utils::detail::loopThreads;
using LUMERIX::utils::detail::parallelFor;

namespace {

LoopSplit makeSplit(std::ptrdiff_t minItems, std::ptrdiff_t chunk, int maxThreads, bool parallel = true,
                    bool inTurn = false)
{
    LoopSplit split;
    split.inTurn = inTurn;
    split.minItemsPerThread = minItems;
    split.chunk = chunk;
    split.maxThreads = maxThreads;
    split.parallel = parallel;
    return split;
}

// The threads that ran the bodies of one loop of `items` items with one share
// per thread (every thread of the team takes exactly one).
std::set<std::thread::id> teamOf(std::ptrdiff_t items)
{
    std::mutex mutex;
    std::set<std::thread::id> ids;
    parallelFor(0, items, LoopSplit(), [&](std::ptrdiff_t, std::ptrdiff_t) {
        const std::lock_guard<std::mutex> lock(mutex);
        ids.insert(std::this_thread::get_id());
    });
    return ids;
}

} // namespace

TEST(ParallelFor, EveryItemIsVisitedOnceWhateverTheSplitAndBudget)
{
    struct Case {
        const char* name;
        std::ptrdiff_t begin, end;
        LoopSplit split;
        int budget;   // 0: none
    };
    const Case cases[] = {
        {"one share per thread", 0, 10007, makeSplit(1, 0, 0), 0},
        {"chunks of 64", 0, 10007, makeSplit(1, 64, 0), 0},
        {"chunks of 5 in turn", 0, 10007, makeSplit(1, 5, 0, true, true), 0},
        {"chunk larger than the loop", 0, 100, makeSplit(1, 1000, 0), 0},
        {"offset range", 5000, 6001, makeSplit(1, 7, 0), 0},
        {"capped at two", 0, 4096, makeSplit(1, 16, 2), 0},
        {"minimum above the loop", 0, 300, makeSplit(1000, 0, 0), 0},
        {"not parallel", 0, 4096, makeSplit(1, 16, 0, false), 0},
        {"budget of one", 0, 4096, makeSplit(1, 16, 0), 1},
        {"budget of two", 0, 4096, makeSplit(1, 0, 0), 2},
        {"single item", 3, 4, makeSplit(1, 0, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto n = static_cast<std::size_t>(c.end - c.begin);
        std::unique_ptr<std::atomic<int>[]> visits(new std::atomic<int>[n]);
        for (std::size_t i = 0; i < n; ++i)
            visits[i] = 0;
        std::atomic<bool> outside{false};
        auto run = [&] {
            parallelFor(c.begin, c.end, c.split, [&](std::ptrdiff_t first, std::ptrdiff_t last) {
                if (first < c.begin || last > c.end || first >= last)
                    outside = true;
                for (std::ptrdiff_t i = first; i < last && i >= c.begin && i < c.end; ++i)
                    ++visits[static_cast<std::size_t>(i - c.begin)];
            });
        };
        if (c.budget > 0) {
            const ThreadBudget budget(c.budget);
            run();
        } else {
            run();
        }
        EXPECT_FALSE(outside);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < n; ++i)
            wrong += visits[i] != 1 ? 1 : 0;
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(ParallelFor, EmptyAndReversedRangesCallNothing)
{
    int calls = 0;
    parallelFor(5, 5, LoopSplit(), [&](std::ptrdiff_t, std::ptrdiff_t) { ++calls; });
    parallelFor(9, 2, LoopSplit(), [&](std::ptrdiff_t, std::ptrdiff_t) { ++calls; });
    EXPECT_EQ(calls, 0);
}

// The number of threads: the smallest of OpenMP's count, the budget, the cap
// and what the minimum of work per thread allows.
TEST(ParallelFor, ThreadCountKeepsToBudgetCapAndMinimumOfWork)
{
    const int all = omp_get_max_threads();
    struct Case {
        const char* name;
        std::ptrdiff_t items;
        LoopSplit split;
        int budget;
        int expected;
    };
    const Case cases[] = {
        {"everything available", 1 << 20, makeSplit(1, 0, 0), 0, all},
        {"cap", 1 << 20, makeSplit(1, 0, 2), 0, std::min(all, 2)},
        {"budget", 1 << 20, makeSplit(1, 0, 0), 3, std::min(all, 3)},
        {"budget below the cap", 1 << 20, makeSplit(1, 0, 4), 1, 1},
        {"minimum of work: 2.5 shares", 250, makeSplit(100, 0, 0), 0, std::min(all, 2)},
        {"minimum of work: less than one share", 99, makeSplit(100, 0, 0), 0, 1},
        {"not parallel", 1 << 20, makeSplit(1, 0, 0, false), 0, 1},
        {"one item", 1, makeSplit(1, 0, 0), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.budget > 0) {
            const ThreadBudget budget(c.budget);
            EXPECT_EQ(loopThreads(c.items, c.split), c.expected);
        } else {
            EXPECT_EQ(loopThreads(c.items, c.split), c.expected);
        }
    }
}

// A budget limits the team of every loop started from its thread until it
// dies; an inner budget lowers the limit but never raises it, and the limit
// before it holds again afterwards. OpenMP's own thread count follows.
TEST(ThreadBudget, LimitsTheTeamAndNestedBudgetsRestore)
{
    std::thread worker([] {
        const int all = omp_get_max_threads();
        const std::ptrdiff_t items = 64 * all;
        EXPECT_EQ(ThreadBudget::current(), 0);
        EXPECT_EQ(teamOf(items).size(), static_cast<std::size_t>(all));
        {
            const ThreadBudget two(2);
            EXPECT_EQ(ThreadBudget::current(), 2);
            EXPECT_EQ(omp_get_max_threads(), std::min(all, 2));
            EXPECT_EQ(teamOf(items).size(), static_cast<std::size_t>(std::min(all, 2)));
            {
                const ThreadBudget one(1);
                EXPECT_EQ(ThreadBudget::current(), 1);
                EXPECT_EQ(omp_get_max_threads(), 1);
                const auto team = teamOf(items);
                EXPECT_EQ(team, std::set<std::thread::id>{std::this_thread::get_id()});
                {
                    const ThreadBudget more(8);
                    EXPECT_EQ(ThreadBudget::current(), 1);
                    EXPECT_EQ(teamOf(items).size(), 1u);
                }
                EXPECT_EQ(ThreadBudget::current(), 1);
            }
            EXPECT_EQ(ThreadBudget::current(), 2);
            EXPECT_EQ(omp_get_max_threads(), std::min(all, 2));
            EXPECT_EQ(teamOf(items).size(), static_cast<std::size_t>(std::min(all, 2)));
        }
        EXPECT_EQ(ThreadBudget::current(), 0);
        EXPECT_EQ(omp_get_max_threads(), all);
        EXPECT_EQ(teamOf(items).size(), static_cast<std::size_t>(all));
    });
    worker.join();
}

TEST(ThreadBudget, BelongsToTheThreadThatSetIt)
{
    auto seenElsewhere = [] {
        std::pair<int, int> seen;
        std::thread worker([&] { seen = {ThreadBudget::current(), omp_get_max_threads()}; });
        worker.join();
        return seen;
    };
    const auto before = seenElsewhere();
    const ThreadBudget one(0);   // below 1 counts as 1
    EXPECT_EQ(ThreadBudget::current(), 1);
    EXPECT_EQ(omp_get_max_threads(), 1);
    EXPECT_EQ(seenElsewhere(), before);
    EXPECT_EQ(before.first, 0);
}

// A loop started from inside a loop body stays on the body's thread.
TEST(ParallelFor, LoopsInsideALoopRunOnTheirThread)
{
    const int all = omp_get_max_threads();
    if (all < 2)
        GTEST_SKIP() << "OpenMP offers one thread here";
    std::mutex mutex;
    std::set<std::thread::id> outer;
    std::atomic<int> innerOnOtherThread{0};
    std::atomic<int> innerTeamAboveOne{0};
    std::atomic<int> innerCalls{0};
    parallelFor(0, all, LoopSplit(), [&](std::ptrdiff_t, std::ptrdiff_t) {
        const std::thread::id self = std::this_thread::get_id();
        {
            const std::lock_guard<std::mutex> lock(mutex);
            outer.insert(self);
        }
        if (loopThreads(1 << 20, LoopSplit()) != 1)
            ++innerTeamAboveOne;
        parallelFor(0, 1 << 12, makeSplit(1, 16, 0), [&](std::ptrdiff_t, std::ptrdiff_t) {
            ++innerCalls;
            if (std::this_thread::get_id() != self)
                ++innerOnOtherThread;
        });
    });
    EXPECT_EQ(outer.size(), static_cast<std::size_t>(all));
    EXPECT_EQ(innerTeamAboveOne, 0);
    EXPECT_EQ(innerOnOtherThread, 0);
    EXPECT_EQ(innerCalls, all);   // one call each: the whole range on one thread
}

// A throwing body ends the loop with its exception on the calling thread,
// on one thread or many.
TEST(ParallelFor, TheFirstExceptionOfABodyReachesTheCaller)
{
    for (int budget : {1, 0}) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        auto run = [] {
            parallelFor(0, 1000, makeSplit(1, 10, 0), [](std::ptrdiff_t first, std::ptrdiff_t last) {
                if (first <= 517 && 517 < last)
                    throw std::runtime_error("item 517");
            });
        };
        try {
            if (budget > 0) {
                const ThreadBudget limit(budget);
                run();
            } else {
                run();
            }
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "item 517");
        }
    }
}

namespace {

// Cancels from its `cancelAfter`-th question on and notes which threads asked.
class CountingCanceller final : public LUMERIX::utils::ProgressListener {
public:
    explicit CountingCanceller(int cancelAfter) : m_cancelAfter(cancelAfter) {}
    bool isCanceled() override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        askers.insert(std::this_thread::get_id());
        return ++m_questions >= m_cancelAfter;
    }
    void setProgress(double) override {}
    void setStatusText(const std::wstring&) override {}
    void addLogText(const std::wstring&) override {}

    std::set<std::thread::id> askers;

private:
    std::mutex m_mutex;
    int m_cancelAfter;
    int m_questions = 0;
};

} // namespace

// Only the thread that made the flag asks the listener; every thread of the
// loop sees its answer, so the remaining items are skipped.
TEST(ParallelFor, ACancelAskedOnTheOwningThreadStopsEveryThread)
{
    CountingCanceller listener(3);
    LoopCancel cancel(&listener);
    std::atomic<int> done{0};
    const std::ptrdiff_t items = 1 << 14;
    parallelFor(0, items, makeSplit(1, 8, 0, true, true), [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        // The other threads wait for the owner's answer, which they can only
        // learn through the flag.
        if (!cancel.onOwner())
            while (!cancel.canceled())
                std::this_thread::yield();
        for (std::ptrdiff_t i = first; i < last; ++i) {
            if (cancel.poll())
                return;
            ++done;
        }
    });
    EXPECT_TRUE(cancel.canceled());
    EXPECT_EQ(listener.askers, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(done, 2);
    // No listener: never canceled.
    LoopCancel none(nullptr);
    EXPECT_FALSE(none.poll());
}

namespace {

// Notes every report and question with the thread it came on; cancels once
// `cancel` is set (from any thread).
class ParallelForListener final : public LUMERIX::utils::ProgressListener {
public:
    bool isCanceled() override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        threads.insert(std::this_thread::get_id());
        return cancel.load();
    }
    void setProgress(double fraction) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        threads.insert(std::this_thread::get_id());
        reports.push_back(fraction);
    }
    void setStatusText(const std::wstring&) override {}
    void addLogText(const std::wstring&) override {}

    std::atomic<bool> cancel{false};
    std::vector<double> reports;
    std::set<std::thread::id> threads;

private:
    std::mutex m_mutex;
};

} // namespace

// Every thread counts; only the owner reports, with rising fractions of the
// total, thinned to about a thousand reports, and asks whether to stop.
TEST(LoopProgress, CountsOnEveryThreadAndReportsOnTheOwner)
{
    struct Case {
        std::ptrdiff_t items;
        std::ptrdiff_t chunk;
    };
    for (const Case c : {Case{64, 1}, Case{5000, 8}, Case{1, 1}}) {
        SCOPED_TRACE(c.items);
        ParallelForListener listener;
        LoopProgress progress(&listener, c.items);
        std::mutex mutex;
        std::set<std::thread::id> counters;
        parallelFor(0, c.items, makeSplit(1, c.chunk, 0, true, true), [&](std::ptrdiff_t first, std::ptrdiff_t last) {
            for (std::ptrdiff_t i = first; i < last; ++i) {
                EXPECT_FALSE(progress.advance());
                const std::lock_guard<std::mutex> lock(mutex);
                counters.insert(std::this_thread::get_id());
            }
        });
        EXPECT_EQ(progress.done(), c.items);
        EXPECT_FALSE(progress.canceled());
        EXPECT_EQ(listener.threads, std::set<std::thread::id>{std::this_thread::get_id()});
        if (omp_get_max_threads() > 1 && c.items > 1) {
            EXPECT_GT(counters.size(), 1u);
        }
        ASSERT_FALSE(listener.reports.empty());
        EXPECT_LE(listener.reports.size(), 1001u);
        EXPECT_TRUE(std::is_sorted(listener.reports.begin(), listener.reports.end()));
        EXPECT_GT(listener.reports.front(), 0.0);
        EXPECT_LE(listener.reports.back(), 1.0);
    }
    // On one thread the owner counts every item, so it reports the end too.
    ParallelForListener listener;
    LoopProgress progress(&listener, 10);
    for (int i = 0; i < 10; ++i)
        progress.advance();
    EXPECT_EQ(listener.reports.size(), 10u);
    EXPECT_EQ(listener.reports.back(), 1.0);
}

// A cancel set on another thread while the loop runs: the owner learns it at
// its next count and every thread stops at its next item. The canceller waits
// for the first report, and the owner for the cancel, so the order is fixed.
TEST(LoopProgress, ACancelFromAnotherThreadStopsTheLoop)
{
    ParallelForListener listener;
    std::mutex mutex;
    std::condition_variable changed;
    bool reported = false;
    std::thread canceller([&] {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return reported; });
        listener.cancel = true;
        changed.notify_all();
    });

    const std::ptrdiff_t items = 1 << 12;
    LoopProgress progress(&listener, items);
    std::atomic<std::ptrdiff_t> visited{0};
    parallelFor(0, items, makeSplit(1, 4, 0, true, true), [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        for (std::ptrdiff_t i = first; i < last; ++i) {
            if (progress.canceled())
                return;
            ++visited;
            progress.advance();
            if (progress.onOwner() && !reported) {
                std::unique_lock<std::mutex> lock(mutex);
                reported = true;
                changed.notify_all();
                changed.wait(lock, [&] { return listener.cancel.load(); });
            }
        }
    });
    canceller.join();

    // The owner's next count saw the cancel; its later items, at least, were
    // skipped.
    EXPECT_TRUE(progress.canceled());
    EXPECT_LT(visited.load(), items);
    EXPECT_EQ(progress.done(), visited.load());
    EXPECT_EQ(listener.threads, std::set<std::thread::id>{std::this_thread::get_id()});
}
