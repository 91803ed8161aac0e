#include <Libraries/Control/Base/ControlThread.h>

#include <Libraries/Control/Base/BlockingQueue.h>

#include <Libraries/Basics/Exceptions/InternalException.h>
#include <Libraries/Basics/System/Trace.h>

#include <LUMERIX/utils/core/ThreadBudget.h>

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <typeinfo>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Libraries::Control::Base {

namespace {

using Basics::Exceptions::InternalException;

// The highest nice value Linux accepts.
constexpr int kLowestPriorityNice = 19;

std::atomic<detail::NiceSetter> g_niceSetter{nullptr};

int currentThreadId()
{
    return static_cast<int>(::syscall(SYS_gettid));
}

// The nice value of a thread; `ok` false when it cannot be read.
int readNice(int threadId, bool& ok)
{
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
    ok = !(value == -1 && errno != 0);
    return value;
}

int setNice(int threadId, int niceValue)
{
    if (detail::NiceSetter setter = g_niceSetter.load())
        return setter(threadId, niceValue);
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), niceValue);
}

} // namespace

// Everything the worker touches. The owner and the worker hold it together,
// so the worker may outlive the ControlThread (a stop that timed out).
struct ControlThread::State {
    ControllerSignal controllerStarted;
    ControllerSignal controllerFinished;
    ErrorSignal errorOccurred;
    BlockingQueue<ControllerPtr> queue;
    mutable std::mutex currentMutex;
    ControllerPtr currentController;
    std::atomic<bool> stopRequested{false};
    // Set by stopControllers() before it clears the queue, so that a
    // controller taken just before that clear is stopped, not only aborted.
    std::atomic<bool> stopping{false};
    std::atomic<int> threadBudget{0};
    std::atomic<int> workerNice{0};

    void setCurrentController(ControllerPtr controller)
    {
        ControllerPtr previous;
        std::lock_guard<std::mutex> lock(currentMutex);
        previous.swap(currentController);
        currentController = std::move(controller);
    }

    ControllerPtr current() const
    {
        std::lock_guard<std::mutex> lock(currentMutex);
        return currentController;
    }

    // Clears the queue, then tells the current controller, outside both locks.
    template <typename Tell>
    void tellControllers(Tell tell)
    {
        queue.clear();
        if (ControllerPtr controller = current())
            tell(*controller);
    }

    void emitError(const std::exception& caught)
    {
        errorOccurred(std::make_shared<Messages::ErrorMessage>(caught, false, false));
    }

    // An abort or stop clears the queue and then tells the controller
    // recorded as current. A controller taken from the queue before such a
    // clear but recorded only after the current one was looked at would be
    // missed by both: the worker tells it itself. (Told twice, it does not
    // mind: its flags only go from false to true.)
    void catchUp(Controller& controller, std::uint64_t clearsBefore)
    {
        if (queue.clears() == clearsBefore)
            return;
        if (stopping.load())
            controller.stop();
        else
            controller.abort();
    }

    // One controller: started, run, finished; finished also when it throws.
    void runOne(const ControllerPtr& controller, std::uint64_t clearsBefore)
    {
        try {
            controllerStarted(controller);
            setCurrentController(controller);
            catchUp(*controller, clearsBefore);
            const int budget = threadBudget.load();
            if (budget > 0) {
                LUMERIX::utils::ThreadBudget limit(budget);
                controller->run();
            } else {
                controller->run();
            }
            setCurrentController(nullptr);
            controllerFinished(controller);
        } catch (...) {
            setCurrentController(nullptr);
            controllerFinished(controller);
            throw;
        }
    }

    // The worker's loop. Never ends because of an exception.
    static void run(const std::shared_ptr<State>& state)
    {
        while (!state->stopRequested.load()) {
            try {
                std::uint64_t clearsBefore = 0;
                ControllerPtr controller = state->queue.pop(clearsBefore);
                // An empty entry is the wake-up of a stop; a controller queued
                // while the stop was under way is not started any more.
                if (!controller || state->stopRequested.load())
                    continue;
                state->runOne(controller, clearsBefore);
            } catch (const std::exception& caught) {
                state->reportEscaped(caught);
            } catch (...) {
                state->reportEscaped(InternalException(L"Unknown error occurred"));
            }
        }
    }

    void reportEscaped(const std::exception& caught) noexcept
    {
        // A slot that throws, or no memory for the message, must not end the
        // worker either.
        try {
            emitError(caught);
        } catch (...) {
        }
    }
};

ControlThread::ControlThread() : m_state(std::make_shared<State>())
{
    bool ok = false;
    const int creatorNice = readNice(currentThreadId(), ok);
    // A creator already at the lowest priority leaves nothing to lower.
    const int targetNice = ok ? std::min(creatorNice + kBelowNormalNiceSteps, kLowestPriorityNice) : 0;

    auto lowered = std::make_shared<std::promise<bool>>();
    std::future<bool> loweredResult = lowered->get_future();
    m_thread = std::make_unique<boost::thread>(
        [state = m_state, targetNice, readable = ok, lowered] {
            // The worker lowers its own priority: Linux keeps a nice value per
            // thread, addressed by the thread's id.
            const int self = currentThreadId();
            bool done = readable && setNice(self, targetNice) == 0;
            if (done) {
                bool readBack = false;
                const int value = readNice(self, readBack);
                done = readBack && value == targetNice;
                state->workerNice.store(value);
            }
            lowered->set_value(done);
            if (done)
                State::run(state);
        });
    if (!loweredResult.get()) {
        // The worker has ended or is about to; it must be gone before the
        // object's storage is released.
        m_thread->join();
        m_thread.reset();
        throw InternalException(L"Could not set thread priority");
    }
}

ControlThread::~ControlThread()
{
    try {
        stop();
    } catch (...) {
        // Destroyed on its own worker (a slot dropped the last owner): the
        // join fails; the worker ends by itself after this controller.
    }
    if (m_thread && m_thread->joinable())
        m_thread->detach();
}

void ControlThread::enqueue(ControllerPtr controller)
{
    if (controller)
        m_state->queue.push(std::move(controller));
}

void ControlThread::abort()
{
    m_state->tellControllers([](Controller& c) { c.abort(); });
}

void ControlThread::stopControllers()
{
    m_state->stopping.store(true);
    m_state->tellControllers([](Controller& c) { c.stop(); });
}

bool ControlThread::stop()
{
    m_state->controllerStarted.disconnect_all_slots();
    m_state->controllerFinished.disconnect_all_slots();
    m_state->errorOccurred.disconnect_all_slots();
    stopControllers();
    if (!m_thread || !m_thread->joinable())
        return true;
    if (m_gaveUp)
        return false;
    // The flag before the wake-up entry, so the worker sees it after taking it.
    m_state->stopRequested.store(true);
    m_state->queue.push(nullptr);
    m_gaveUp = !m_thread->try_join_for(boost::chrono::microseconds(5000000));
    if (m_gaveUp) {
        // Which work outlived the stop, for the trace of a run that ends
        // without its static destructors.
        const ControllerPtr current = m_state->current();
        Libraries::Basics::trace(std::string("stop gave up waiting for ") +
                                 (current ? typeid(*current).name() : "a controller that ended meanwhile"));
    }
    return !m_gaveUp;
}

ControlThread::ControllerPtr ControlThread::currentController() const
{
    return m_state->current();
}

void ControlThread::setThreadBudget(int maxThreads)
{
    m_state->threadBudget.store(std::max(maxThreads, 0));
}

int ControlThread::threadBudget() const
{
    return m_state->threadBudget.load();
}

int ControlThread::workerNiceValue() const noexcept
{
    return m_state->workerNice.load();
}

ControlThread::ControllerSignal& ControlThread::controllerStarted() noexcept
{
    return m_state->controllerStarted;
}

ControlThread::ControllerSignal& ControlThread::controllerFinished() noexcept
{
    return m_state->controllerFinished;
}

ControlThread::ErrorSignal& ControlThread::errorOccurred() noexcept
{
    return m_state->errorOccurred;
}

namespace detail {

void setNiceSetter(NiceSetter setter) noexcept
{
    g_niceSetter.store(setter);
}

} // namespace detail

} // namespace Libraries::Control::Base
