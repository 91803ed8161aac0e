// Many threads at once on one control thread: producers queue, an aborter
// aborts, readers look at the current controller, and the stop comes while the
// worker emits. These run in every build; the thread-sanitizer build runs them
// to find data races in the control thread itself.
#include <Libraries/Control/Base/ControlThread.h>

#include "../ControlTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using controltest::EventLog;
using controltest::FunctionController;
using Libraries::Control::Base::ControlThread;
using Libraries::Control::Messages::ErrorMessagePtr;

TEST(ControlThreadStorm, EnqueueAndAbortFromManyThreads)
{
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 150;
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<int> errors{0};
    std::atomic<int> throwersRun{0};
    EventLog log;
    ControlThread thread;
    thread.setThreadBudget(2);
    // Made before the worker runs: its finished slot reads it from its own
    // thread while earlier controllers end.
    const auto sentinel = std::make_shared<FunctionController>([](FunctionController&) {});
    thread.controllerStarted().connect([&](ControlThread::ControllerPtr) { ++started; });
    thread.controllerFinished().connect([&](ControlThread::ControllerPtr c) {
        ++finished;
        if (c == sentinel)
            log.add("sentinel finished");
    });
    thread.errorOccurred().connect([&](ErrorMessagePtr) { ++errors; });

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                const bool throws = (i % 5) == p % 5;
                thread.enqueue(std::make_shared<FunctionController>([&, throws](FunctionController& self) {
                    if (++running > 1)
                        ++overlaps;
                    for (int spin = 0; spin < 200 && !self.isAborted(); ++spin) {
                    }
                    --running;
                    if (throws) {
                        ++throwersRun;
                        throw std::runtime_error("storm");
                    }
                }));
            }
        });
    }
    std::thread aborter([&] {
        for (int i = 0; i < 200; ++i) {
            thread.abort();
            if (auto current = thread.currentController())
                current->isAborted();
        }
    });
    for (auto& t : producers)
        t.join();
    aborter.join();

    thread.enqueue(sentinel);
    log.waitFor("sentinel finished");
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(started.load(), finished.load());
    EXPECT_EQ(errors.load(), throwersRun.load());
    EXPECT_GE(started.load(), 1);
}

TEST(ControlThreadStorm, StopWhileTheWorkerEmitsAndOthersQueue)
{
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::atomic<bool> stopped{false};
        std::atomic<int> late{0};
        std::atomic<int> destroyed{0};
        std::atomic<int> made{0};
        auto onReport = [&] {
            if (stopped.load())
                ++late;
        };
        auto thread = std::make_unique<ControlThread>();
        thread->controllerStarted().connect([&](ControlThread::ControllerPtr) { onReport(); });
        thread->controllerFinished().connect([&](ControlThread::ControllerPtr) { onReport(); });
        thread->errorOccurred().connect([&](ErrorMessagePtr) { onReport(); });
        auto makeController = [&](int i) {
            ++made;
            return std::make_shared<FunctionController>(
                [i](FunctionController& self) {
                    while (i % 3 == 0 && !self.isStopped()) {
                    }
                    if (i % 2)
                        throw i; // not a standard exception: reported as an internal error
                },
                [&] { ++destroyed; });
        };
        std::thread producer([&] {
            for (int i = 0; i < 30; ++i)
                thread->enqueue(makeController(i));
        });
        for (int i = 100; i < 110; ++i)
            thread->enqueue(makeController(i));
        producer.join();
        thread->stop();
        stopped = true;
        // The stop reached every controller, also one the worker was just
        // starting: the worker has ended and nothing is left.
        EXPECT_EQ(thread->currentController(), nullptr);
        EXPECT_EQ(destroyed.load(), made.load());
        EXPECT_EQ(thread->errorOccurred().num_slots(), 0u);
        thread.reset();
        EXPECT_EQ(late.load(), 0);
        EXPECT_EQ(destroyed.load(), made.load());
    }
}

} // namespace
