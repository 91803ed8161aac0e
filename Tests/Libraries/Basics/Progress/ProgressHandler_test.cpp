/*
 * Checks that a ProgressHandler passes progress and status text to connected slots and that a
 * cancel request, once made, stays set. The last test runs a worker thread that reports through a
 * SubProgress on the handler and polls it for cancellation, while the main thread waits, cancels
 * and joins.
 */
#include <Libraries/Basics/Progress/ProgressHandler.h>

#include <LUMERIX/utils/core/Progress.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using Libraries::Basics::Progress::ProgressHandler;

TEST(ProgressHandler, EmitsProgressAndStatus)
{
    ProgressHandler handler;
    std::vector<double> progress;
    std::vector<std::wstring> status;
    handler.progressChanged().connect([&](double x) { progress.push_back(x); });
    handler.statusChanged().connect([&](std::wstring text) { status.push_back(std::move(text)); });

    handler.setProgress(0.25);
    handler.setStatusText(L"Loading \u00E4");
    // Log text has no slot here; the exact comparisons below prove that it reaches neither the
    // progress nor the status slot.
    handler.addLogText(L"not shown");
    EXPECT_EQ(progress, std::vector<double>{0.25});
    EXPECT_EQ(status, std::vector<std::wstring>{L"Loading \u00E4"});
}

TEST(ProgressHandler, WithoutSlotsReportsAreHarmless)
{
    ProgressHandler handler;
    handler.setProgress(0.5);
    handler.setStatusText(L"x");
    EXPECT_FALSE(handler.isCanceled());
}

TEST(ProgressHandler, CancelStaysSet)
{
    ProgressHandler handler;
    EXPECT_FALSE(handler.isCanceled());
    handler.cancel();
    EXPECT_TRUE(handler.isCanceled());
    handler.cancel();
    EXPECT_TRUE(handler.isCanceled());
}

TEST(ProgressHandler, CancelFromAnotherThreadStopsAWorker)
{
    ProgressHandler handler;
    std::atomic<int> reports{0};
    handler.progressChanged().connect([&](double) { ++reports; });
    std::thread worker([&] {
        // A sub-step sees its parent's cancel request.
        LUMERIX::utils::SubProgress sub(&handler, 0.0, 0.5);
        while (!sub.isCanceled()) {
            sub.setProgress(0.5);
            std::this_thread::yield();
        }
    });
    // Wait for a first report, so that the cancel meets a running loop. Cancelling earlier could
    // end the loop before its first pass.
    while (reports.load() == 0) {
        std::this_thread::yield();
    }
    handler.cancel();
    worker.join();
    EXPECT_TRUE(handler.isCanceled());
}

} // namespace
