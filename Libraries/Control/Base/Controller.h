#pragma once
// One unit of slow work, run once on a control thread's worker.
//
// A control creates a controller with its arguments, queues it on its
// ControlThread and drops it after it ran. run() does the work; long loops in
// it poll isAborted() and end early. abort() asks the controller to end
// early; stop() also tells it that its whole thread is shutting down. Both
// flags only ever go from false to true and may be set and read from any
// thread.
//
// SDK kernels started from run() take progressListener(): its isCanceled()
// answers isAborted(), so an abort reaches the kernel's own cancel test.

#include <LUMERIX/utils/core/Progress.h>

#include <mutex>

namespace Libraries::Control::Base {

class Controller {
public:
    Controller();
    virtual ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // The work, on the worker thread. Exceptions that escape are reported by
    // the control thread as error messages.
    virtual void run() = 0;

    // Sets the abort flag.
    virtual void abort();
    // Sets the abort and the stop flag together.
    virtual void stop();
    virtual bool isAborted() const;
    virtual bool isStopped() const;

    // The listener to hand to SDK operations started from run(): it is
    // canceled exactly when the controller is aborted; progress, status and
    // log reports are dropped. Lives as long as the controller.
    LUMERIX::utils::ProgressListener* progressListener() noexcept { return &m_progress; }

private:
    class AbortListener final : public LUMERIX::utils::ProgressListener {
    public:
        explicit AbortListener(const Controller& owner) noexcept : m_owner(owner) {}
        bool isCanceled() override { return m_owner.isAborted(); }
        void setProgress(double) override {}
        void setStatusText(const std::wstring&) override {}
        void addLogText(const std::wstring&) override {}

    private:
        const Controller& m_owner;
    };

    bool m_aborted = false;
    bool m_stopped = false;
    mutable std::mutex m_flagsMutex;
    AbortListener m_progress{*this};
};

} // namespace Libraries::Control::Base
