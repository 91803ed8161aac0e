#pragma once
// A worker thread that runs queued controllers one at a time, in the order
// they were queued, below the priority of the thread that made it.
//
// Each control of the application owns one ControlThread. enqueue(), abort(),
// stopControllers() and stop() are called by the owner (the GUI thread); the
// three signals are emitted on the worker, so their slots run there. An
// exception that escapes a controller is reported on errorOccurred (after
// controllerFinished) as an ErrorMessage, and the worker goes on with the next
// controller.
//
// The worker co-owns everything it touches (queue, current controller, flags
// and signals): when stop() gives up waiting for a controller that does not
// end, the ControlThread may be destroyed while that controller still runs;
// the worker then finishes it, reports to nobody and ends.
//
// Priority: the worker raises its own nice value above that of the thread
// that constructs the ControlThread and reads it back; construction fails
// with InternalException "Could not set thread priority" when that does not
// hold.
//
// Thread budget: controllers run under a LUMERIX::utils::ThreadBudget of the
// size the owner set (setThreadBudget), so the SDK kernels they start keep to
// that many threads.

#include <Libraries/Control/Base/Controller.h>
#include <Libraries/Control/Messages/ErrorMessage.h>

#include <boost/signals2/signal.hpp>

#include <memory>

namespace boost {
class thread;
}

namespace Libraries::Control::Base {

class ControlThread {
public:
    using ControllerPtr = std::shared_ptr<Controller>;
    using ControllerSignal = boost::signals2::signal<void(ControllerPtr)>;
    using ErrorSignal = boost::signals2::signal<void(Messages::ErrorMessagePtr)>;

    // How much the worker's nice value is raised above its creator's.
    static constexpr int kBelowNormalNiceSteps = 5;

    // Starts the worker and lowers its priority. Throws InternalException
    // "Could not set thread priority" when the worker's priority could not
    // be lowered (the worker has ended by then), or the thread library's
    // resource error when no thread can be made.
    ControlThread();
    // Stops the worker as stop() does; when it still runs after that, it is
    // left to end on its own.
    virtual ~ControlThread();
    ControlThread(const ControlThread&) = delete;
    ControlThread& operator=(const ControlThread&) = delete;

    // Queues a controller behind every one queued before. Returns at once;
    // any thread. A null controller is ignored.
    void enqueue(ControllerPtr controller);
    // Drops every queued controller, then aborts the current one, if any
    // (also one the worker was just starting). Does not wait for it to end.
    void abort();
    // Drops every queued controller, then stops the current one, if any
    // (also one the worker was just starting).
    void stopControllers();
    // Disconnects every slot of the three signals, stops the controllers and
    // ends the worker; returns when the worker has ended, or after 5 seconds.
    // A later call returns at once: the worker has ended, or the wait gave up
    // on it once already (the destructor's stop after an owner's stop never
    // holds a shutdown up a second time). Must not be called on the worker
    // itself (the thread library then throws). True when the worker has
    // ended, false when the wait gave up on it.
    bool stop();

    // The controller being run; null when idle.
    ControllerPtr currentController() const;

    // The most threads that the kernels of a controller started from now on
    // may use; 0 (the default) sets no limit of its own. Any thread.
    void setThreadBudget(int maxThreads);
    int threadBudget() const;

    // The worker's nice value as read back after lowering its priority.
    int workerNiceValue() const noexcept;

    // Emitted on the worker before and after each controller's run.
    ControllerSignal& controllerStarted() noexcept;
    ControllerSignal& controllerFinished() noexcept;
    // Emitted on the worker for every exception that escaped a controller.
    ErrorSignal& errorOccurred() noexcept;

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::unique_ptr<boost::thread> m_thread;
    bool m_gaveUp = false;
};

namespace detail {

// Test hook: the call that sets a thread's nice value (setpriority on the
// thread's id by default). Install one only while no ControlThread is being
// constructed; null restores the default.
using NiceSetter = int (*)(int threadId, int niceValue);
void setNiceSetter(NiceSetter setter) noexcept;

} // namespace detail

} // namespace Libraries::Control::Base
