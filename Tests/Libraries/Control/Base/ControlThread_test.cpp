/*
 * Drives a worker thread that runs queued controllers one after another, and checks what its owner
 * sees of them through signals, flags and return values. The controllers wrap lambdas; an EventLog
 * lets a test wait for a named event, and Gates hold the worker or the test at a known point, so
 * the order of steps does not hang on timing. Slots are connected before the first controller is
 * queued, as a signal sent earlier would be missed. Further tests cover the worker's priority, its
 * thread budget and how an abort gets into a parallel loop.
 */
#include <Libraries/Control/Base/ControlThread.h>

#include "../ControlTestSupport.h"

#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/Exceptions/InternalException.h>

#include <LUMERIX/utils/core/ParallelFor.h>
#include <LUMERIX/utils/core/ThreadBudget.h>

#include <gtest/gtest.h>

#include <boost/filesystem/exception.hpp>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <stdexcept>
#include <typeinfo>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using controltest::EventLog;
using controltest::FunctionController;
using controltest::Gate;
using Libraries::Control::Base::ControlThread;
using Libraries::Control::Base::Controller;
using Libraries::Control::Messages::ErrorMessagePtr;
namespace Ex = Libraries::Basics::Exceptions;

// Wraps a lambda as a controller. The optional onDestroyed lets a test wait until the controller
// object itself is gone, which comes later than the end of its work.
std::shared_ptr<FunctionController> controller(std::function<void(FunctionController&)> work,
                                               std::function<void()> onDestroyed = {})
{
    return std::make_shared<FunctionController>(std::move(work), std::move(onDestroyed));
}

// A controller that logs its name when it runs.
std::shared_ptr<FunctionController> named(EventLog& log, const std::string& name)
{
    // The name is copied because the lambda runs later on the worker, when the caller's temporary
    // string no longer exists. The log is held by reference and has to outlive the controller.
    return controller([&log, name](FunctionController&) { log.add("run " + name); });
}

// On Linux a nice value belongs to a single thread, so the kernel's thread id is passed and not
// the process id. A higher number means a lower priority, with 19 as the lowest.
int niceOfThisThread()
{
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

TEST(ControlThread, RunsQueuedControllersOneAtATimeInOrder)
{
    EventLog log;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    // Declared after the log and the counters and so destroyed before them, since the queued
    // lambdas refer to them.
    ControlThread thread;
    for (int i = 0; i < 6; ++i) {
        thread.enqueue(controller([&, i](FunctionController&) {
            // The counter is raised on entry and lowered before the end, so a second controller
            // running at the same time would see 2.
            const int now = ++running;
            mostAtOnce = std::max(mostAtOnce.load(), now);
            log.add("start " + std::to_string(i));
            --running;
            log.add("end " + std::to_string(i));
        }));
    }
    // The last controller logs this event last, so the list that comes back holds both events of
    // all six.
    const auto events = log.waitFor("end 5");
    std::vector<std::string> expected;
    for (int i = 0; i < 6; ++i) {
        expected.push_back("start " + std::to_string(i));
        expected.push_back("end " + std::to_string(i));
    }
    EXPECT_EQ(events, expected);
    EXPECT_EQ(mostAtOnce.load(), 1);
    // The return value tells whether the worker ended within the time that stop waits.
    EXPECT_TRUE(thread.stop()) << "an idle worker ends at once";
    EXPECT_TRUE(thread.stop()) << "and stays ended";
}

TEST(ControlThread, AbortDropsTheQueueAndTheRunningControllerSeesIt)
{
    EventLog log;
    Gate started;
    ControlThread thread;
    thread.controllerFinished().connect([&](ControlThread::ControllerPtr c) {
        log.add(c->isAborted() ? "finished aborted" : "finished");
    });
    auto longOne = controller([&](FunctionController& self) {
        started.open();
        // Nothing interrupts a running controller: an abort sets a flag, and the work has to look
        // at it and return.
        while (!self.isAborted()) {
        }
        log.add("long ended");
    });
    thread.enqueue(longOne);
    thread.enqueue(named(log, "dropped 1"));
    thread.enqueue(named(log, "dropped 2"));
    // Without this wait the abort could come before the worker takes the first controller, which
    // would then be dropped like the others.
    started.wait();
    EXPECT_EQ(thread.currentController(), longOne);
    thread.abort();
    // Queued after the abort, so it runs; FIFO puts it behind anything the
    // abort failed to drop.
    thread.enqueue(named(log, "after"));
    auto events = log.waitFor("run after");
    events.resize(3); // the last one's finish may still be on its way
    EXPECT_EQ(events, (std::vector<std::string>{"long ended", "finished aborted", "run after"}));
    // Abort and stop are separate flags, and an abort leaves the stop flag unset.
    EXPECT_TRUE(longOne->isAborted());
    EXPECT_FALSE(longOne->isStopped());
}

// The worker takes a controller from the queue, announces it, and only then
// records it as current. An abort or stop in between clears an empty queue and
// finds no current controller; the controller must still hear of it. The
// started signal's slot runs exactly in that gap.
TEST(ControlThread, AbortOrStopWhileAControllerIsBeingStartedReachesIt)
{
    struct Case {
        const char* name;
        void (*act)(ControlThread&);
        bool stopped;
    };
    for (const Case& c : {Case{"abort", [](ControlThread& t) { t.abort(); }, false},
                          Case{"stop controllers", [](ControlThread& t) { t.stopControllers(); }, true}}) {
        SCOPED_TRACE(c.name);
        EventLog log;
        std::atomic<bool> acted{false};
        std::atomic<bool> sawAbort{false};
        std::atomic<bool> sawStop{false};
        ControlThread thread;
        thread.controllerStarted().connect([&](ControlThread::ControllerPtr) {
            // The exchange lets the action run on the first start only.
            if (!acted.exchange(true)) {
                // Confirms that the slot runs inside the gap: the controller is announced but not
                // yet recorded as current.
                EXPECT_EQ(thread.currentController(), nullptr);
                c.act(thread);
            }
        });
        thread.enqueue(controller([&](FunctionController& self) {
            // The work runs although its flag is already set, so a controller has to check the
            // flags itself from the beginning.
            sawAbort = self.isAborted();
            sawStop = self.isStopped();
            log.add("ran");
        }));
        log.waitFor("ran");
        // A stop sets the abort flag as well, so this holds in both cases; the stop flag tells
        // them apart.
        EXPECT_TRUE(sawAbort.load());
        EXPECT_EQ(sawStop.load(), c.stopped);
    }
}

TEST(ControlThread, AbortWhenIdleChangesNothing)
{
    EventLog log;
    ControlThread thread;
    EXPECT_EQ(thread.currentController(), nullptr);
    // An abort with nothing queued or running must not be remembered, or the next controller would
    // start out aborted.
    thread.abort();
    auto next = controller([&](FunctionController& self) { log.add(self.isAborted() ? "aborted" : "fresh"); });
    thread.enqueue(next);
    EXPECT_EQ(log.waitFor("fresh"), std::vector<std::string>{"fresh"});
}

// Each case: what a controller throws and what the message must hold.
struct ThrowCase {
    const char* name;
    // Called on the worker, inside the controller's work.
    std::function<void()> raise;
    // Called on the test's thread, with the exception that the error message carries.
    std::function<void(const std::exception&)> check;
};

TEST(ControlThread, EscapedExceptionsArriveAfterFinishedWithTheirTypeAndData)
{
    const std::vector<ThrowCase> cases = {
        {"runtime error", [] { throw std::runtime_error("disk on fire"); },
         [](const std::exception& e) {
             // On a reference to a polymorphic type typeid gives the dynamic type, so this fails
             // if the exception was copied as a plain std::exception and lost its own type.
             EXPECT_EQ(typeid(e), typeid(std::runtime_error));
             EXPECT_STREQ(e.what(), "disk on fire");
         }},
        {"logic error", [] { throw std::out_of_range("index 7"); },
         [](const std::exception& e) { EXPECT_STREQ(e.what(), "index 7"); }},
        {"filesystem exception",
         [] { throw Ex::FilesystemException(Ex::FilesystemExceptionCode::FileNotCopied, L"/a/from.wvf", L"/b/to.wvf"); },
         [](const std::exception& e) {
             const auto* fs = dynamic_cast<const Ex::FilesystemException*>(&e);
             // In a lambda a failed ASSERT leaves just the lambda, which is enough to keep the
             // null pointer from being used below.
             ASSERT_NE(fs, nullptr);
             EXPECT_EQ(fs->code(), Ex::FilesystemExceptionCode::FileNotCopied);
             EXPECT_EQ(fs->path(), L"/a/from.wvf");
             EXPECT_EQ(fs->secondPath(), L"/b/to.wvf");
         }},
        {"file-system library error",
         [] {
             throw boost::filesystem::filesystem_error("copy", "/x/one", "/x/two",
                                                       boost::system::errc::make_error_code(
                                                           boost::system::errc::permission_denied));
         },
         [](const std::exception& e) {
             const auto* fs = dynamic_cast<const boost::filesystem::filesystem_error*>(&e);
             ASSERT_NE(fs, nullptr);
             EXPECT_EQ(fs->path1().string(), "/x/one");
             EXPECT_EQ(fs->path2().string(), "/x/two");
             EXPECT_EQ(fs->code(), boost::system::errc::permission_denied);
         }},
        {"integer", [] { throw 42; },
         [](const std::exception& e) {
             // An int is no std::exception and cannot be carried as it is, so an InternalException
             // with a fixed text takes its place.
             const auto* internal = dynamic_cast<const Ex::InternalException*>(&e);
             ASSERT_NE(internal, nullptr);
             EXPECT_EQ(internal->detail(), L"Unknown error occurred");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EventLog log;
        ErrorMessagePtr message;
        ControlThread thread;
        thread.controllerFinished().connect([&](ControlThread::ControllerPtr) { log.add("finished"); });
        thread.errorOccurred().connect([&](ErrorMessagePtr m) {
            // Stored before the log entry is added, and the test reads it after waiting for a
            // later event of the same worker.
            message = m;
            log.add("error");
        });
        thread.enqueue(controller([&](FunctionController&) { c.raise(); }));
        // Shows that the worker survives an escaped exception and goes on with the queue.
        thread.enqueue(named(log, "next"));
        auto events = log.waitFor("run next");
        events.resize(3); // the next one's finish may still be on its way
        EXPECT_EQ(events, (std::vector<std::string>{"finished", "error", "run next"}));
        ASSERT_NE(message, nullptr);
        ASSERT_NE(message->exception(), nullptr);
        c.check(*message->exception());
        // The message is a plain report: it offers neither abort nor suppression, and neither has
        // been chosen.
        EXPECT_FALSE(message->isAbortable());
        EXPECT_FALSE(message->isSuppressible());
        EXPECT_FALSE(message->isAborted());
        EXPECT_FALSE(message->isSuppressed());
    }
}

TEST(ControlThread, AStoppedControllersErrorReachesNoOne)
{
    std::atomic<int> errors{0};
    std::atomic<int> finished{0};
    Gate started;
    Gate destroyed;
    EventLog log;
    ControlThread thread;
    thread.errorOccurred().connect([&](ErrorMessagePtr) { ++errors; });
    thread.controllerFinished().connect([&](ControlThread::ControllerPtr) { ++finished; });
    thread.enqueue(controller(
        [&](FunctionController& self) {
            started.open();
            while (!self.isStopped()) {
            }
            throw std::runtime_error("failed while stopping");
        },
        [&] { destroyed.open(); }));
    thread.enqueue(named(log, "never"));
    // Makes sure that the stop meets a controller in the middle of its work and not one still in
    // the queue.
    started.wait();
    thread.stop();
    // Once the controller is destroyed the worker is done with it, so the counts below can no
    // longer change because of it.
    destroyed.wait();
    EXPECT_EQ(errors.load(), 0);
    // A stopped controller reports neither its error nor its finish.
    EXPECT_EQ(finished.load(), 0);
    EXPECT_TRUE(log.events().empty());
    // The stop has disconnected the receivers, which is why a late report finds nobody.
    EXPECT_EQ(thread.errorOccurred().num_slots(), 0u);
    EXPECT_EQ(thread.controllerStarted().num_slots(), 0u);

    // The worker has ended: a second stop finds nothing to wait for, and a
    // controller queued now never runs.
    thread.stop();
    thread.enqueue(named(log, "after stop"));
    thread.stop();
    EXPECT_TRUE(log.events().empty());
}

// A controller that ignores its abort flag for longer than the stop waits:
// the stop gives up, the object is destroyed, and the worker, which still
// runs the controller, must not touch freed memory when it finishes
// (AddressSanitizer checks that in the sanitizer run).
TEST(ControlThread, DestroyedWhileAControllerIgnoresTheStop)
{
    std::atomic<int> errors{0};
    Gate started;
    Gate release;
    Gate destroyed;
    std::atomic<bool> sawStop{false};
    // Held by pointer so that the test can destroy the thread object at a chosen moment, while the
    // worker is still busy.
    auto thread = std::make_unique<ControlThread>();
    thread->errorOccurred().connect([&](ErrorMessagePtr) { ++errors; });
    thread->enqueue(controller(
        [&](FunctionController& self) {
            started.open();
            // Blocks without looking at any flag, so the stop cannot end this controller.
            release.wait();
            sawStop = self.isStopped();
            throw std::runtime_error("reported to nobody");
        },
        [&] { destroyed.open(); }));
    started.wait();
    // False means that the worker was still running when the wait ran out.
    EXPECT_FALSE(thread->stop()) << "the wait gave up on the worker";
    thread.reset();                 // does not wait a second time, lets the worker go
    EXPECT_FALSE(release.isOpen()); // the stop returned with the controller still inside run
    // From here on the worker reads its flag and throws although the ControlThread object is
    // already gone.
    release.open();
    // Keeps the gates and counters that the lambda refers to in place until the controller has
    // been destroyed.
    destroyed.wait();
    EXPECT_TRUE(sawStop.load());
    EXPECT_EQ(errors.load(), 0);
}

TEST(ControlThread, WorkerRunsBelowTheCreatorsPriority)
{
    const int creatorNice = niceOfThisThread();
    if (creatorNice >= 19)
        GTEST_SKIP() << "the test runs at the lowest priority already";
    EventLog log;
    std::atomic<int> workerNice{0};
    ControlThread thread;
    thread.enqueue(controller([&](FunctionController&) {
        // Measured inside the controller, since the value has to be read on the worker's own
        // thread.
        workerNice = niceOfThisThread();
        log.add("measured");
    }));
    log.waitFor("measured");
    EXPECT_GT(workerNice.load(), creatorNice);
    EXPECT_EQ(workerNice.load(), thread.workerNiceValue());
    EXPECT_EQ(niceOfThisThread(), creatorNice); // the creator keeps its own
}

// Fails the way setpriority does without permission: it returns -1 and sets errno to EACCES.
int refuseNice(int, int)
{
    errno = EACCES;
    return -1;
}

int pretendNice(int, int)
{
    return 0; // claims success, changes nothing
}

TEST(ControlThread, ConstructionFailsWhenThePriorityCannotBeLowered)
{
    if (niceOfThisThread() >= 19)
        GTEST_SKIP() << "the test runs at the lowest priority already";
    struct Case {
        const char* name;
        Libraries::Control::Base::detail::NiceSetter setter;
    };
    // The first setter reports its failure, the second claims success. The second case is noticed
    // only if the constructor checks the resulting priority and does not rely on the return value.
    for (const Case& c : {Case{"refused", &refuseNice}, Case{"not changed", &pretendNice}}) {
        SCOPED_TRACE(c.name);
        // The setter outlives this scope and affects threads constructed later, so it is reset
        // after each case.
        Libraries::Control::Base::detail::setNiceSetter(c.setter);
        try {
            ControlThread thread;
            ADD_FAILURE() << "constructed";
        } catch (const Ex::InternalException& e) {
            EXPECT_EQ(e.detail(), L"Could not set thread priority");
        }
        Libraries::Control::Base::detail::setNiceSetter(nullptr);
    }
    // Without the hook it works again.
    ControlThread thread;
    EXPECT_GT(thread.workerNiceValue(), niceOfThisThread());
}

// Records how many threads each parallel loop was given.
class ThreadCountProbe : public LUMERIX::utils::detail::LoopProbe {
public:
    // Keeps the largest number of threads that a loop was given; 0 means that no loop was seen.
    void loopStarted(std::ptrdiff_t, int threads) override { most = std::max(most.load(), threads); }
    void bodyCalled(std::ptrdiff_t, std::ptrdiff_t) override {}
    std::atomic<int> most{0};
};

TEST(ControlThread, KernelsOfAControllerKeepToTheThreadBudget)
{
    namespace du = LUMERIX::utils::detail;
    du::LoopSplit split;
    const std::ptrdiff_t items = 1 << 20;
    ControlThread thread;
    // A budget of 0 means no limit.
    EXPECT_EQ(thread.threadBudget(), 0);

    struct Seen {
        // Starts at -1 because 0 is a real budget, so a value that was not filled in is noticed.
        int budget = -1;
        int threads = -1;
        int probed = -1;
    };
    // Runs one loop as a controller on the shared worker and waits for its log entry, so that seen
    // is filled in when the call returns.
    auto runKernel = [&](Seen& seen) {
        EventLog log;
        thread.enqueue(controller([&](FunctionController&) {
            ThreadCountProbe probe;
            du::setLoopProbe(&probe);
            // One char for each item, so threads writing neighbouring items touch separate
            // objects; vector<bool> would pack them into shared words.
            std::vector<char> touched(items, 0);
            du::parallelFor(0, items, split, [&](std::ptrdiff_t first, std::ptrdiff_t last) {
                for (std::ptrdiff_t i = first; i < last; ++i)
                    touched[i] = 1;
            });
            // The probe is a local variable, so it has to be unregistered before the lambda ends.
            du::setLoopProbe(nullptr);
            seen.budget = LUMERIX::utils::ThreadBudget::current();
            // This is the number of threads planned for such a loop, while the probe has recorded
            // what the loop really got.
            seen.threads = du::loopThreads(items, split);
            seen.probed = probe.most.load();
            log.add("done");
        }));
        log.waitFor("done");
    };

    Seen unlimited;
    runKernel(unlimited);
    EXPECT_EQ(unlimited.budget, 0);

    // Set while the worker already exists; the next controller has to run under the new budget.
    thread.setThreadBudget(2);
    Seen limited;
    runKernel(limited);
    EXPECT_EQ(limited.budget, 2);
    EXPECT_LE(limited.threads, 2);
    EXPECT_LE(limited.probed, 2);
    // Shows that the probe saw a loop at all, as the upper limit alone would also hold for 0.
    EXPECT_GE(limited.probed, 1);
    // On a machine where the loop gets two threads or fewer anyway, the comparison would prove
    // nothing.
    if (unlimited.threads > 2) {
        EXPECT_GT(unlimited.probed, 2) << "the loop would use more threads without the budget";
    }

    thread.setThreadBudget(1);
    Seen single;
    runKernel(single);
    EXPECT_EQ(single.probed, 1);
    // The budget is the worker's; the owner's thread keeps none.
    EXPECT_EQ(LUMERIX::utils::ThreadBudget::current(), 0);
}

TEST(ControlThread, AbortReachesAKernelThroughTheControllersListener)
{
    namespace du = LUMERIX::utils::detail;
    Gate kernelRunning;
    EventLog log;
    // With chunks of 64 items this makes 262,144 items in 4096 chunks.
    const std::ptrdiff_t items = 64 * 4096;
    std::atomic<std::ptrdiff_t> done{0};
    bool canceled = false;
    ControlThread thread;
    thread.setThreadBudget(3);
    thread.enqueue(controller([&](FunctionController& self) {
        // The listener of the controller is the link: an abort of the controller shows up in the
        // loop as a cancel.
        du::LoopCancel cancel(self.progressListener());
        du::LoopSplit split;
        split.chunk = 64;
        split.inTurn = true;
        du::parallelFor(0, items, split, [&](std::ptrdiff_t first, std::ptrdiff_t last) {
            // A chunk that begins after the cancel returns before it is counted.
            if (cancel.poll())
                return;
            done += last - first;
            // The kernel can only end early: its first thread waits in its
            // first chunk until the cancel arrives.
            if (cancel.onOwner()) {
                // Tells the test that the loop is under way, so the abort below comes in the
                // middle of it.
                kernelRunning.open();
                while (!cancel.poll()) {
                }
            }
        });
        // Read after the loop has returned, and stored before the log entry that the test waits
        // for.
        canceled = cancel.canceled();
        log.add("kernel ended");
    }));
    kernelRunning.wait();
    thread.abort();
    log.waitFor("kernel ended");
    EXPECT_TRUE(canceled);
    // Skipped chunks add nothing, so a total below 262,144 shows that the loop ended early.
    EXPECT_LT(done.load(), items);
}

} // namespace
