#pragma once
// A progress listener whose cancel comes from another thread, in a fixed
// order and without sleeps: the first report at or above a given fraction
// wakes a canceller thread and then waits until that thread has asked for the
// cancel. The operation is thus known to be under way when it is told to
// stop, and cannot finish before the request is there.

#include <LUMERIX/utils/core/Progress.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace lxtest {

class CancelFromAnotherThread final : public LUMERIX::utils::ProgressListener {
public:
    // Cancels at the first report of at least `fraction`.
    explicit CancelFromAnotherThread(double fraction = 0.0) : m_fraction(fraction)
    {
        m_canceller = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_reached || m_closing; });
            if (m_reached)
                m_cancel = true;
            m_changed.notify_all();
        });
    }
    ~CancelFromAnotherThread()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_closing = true;
        }
        m_changed.notify_all();
        m_canceller.join();
    }
    CancelFromAnotherThread(const CancelFromAnotherThread&) = delete;
    CancelFromAnotherThread& operator=(const CancelFromAnotherThread&) = delete;

    bool isCanceled() override
    {
        note();
        return m_cancel.load();
    }
    void setProgress(double fraction) override
    {
        note();
        std::unique_lock<std::mutex> lock(m_mutex);
        reports.push_back(fraction);
        if (!m_reached && fraction >= m_fraction) {
            m_reached = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_cancel.load(); });
        }
    }
    void setStatusText(const std::wstring&) override { note(); }
    void addLogText(const std::wstring&) override { note(); }

    // Whether the cancel has been asked for.
    bool canceled() const { return m_cancel.load(); }
    // The threads the listener was called on.
    std::set<std::thread::id> callers() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_callers;
    }

    std::vector<double> reports;   // read after the operation

private:
    void note()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_callers.insert(std::this_thread::get_id());
    }

    const double m_fraction;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_closing = false;
    std::atomic<bool> m_cancel{false};
    std::set<std::thread::id> m_callers;
    std::thread m_canceller;
};

} // namespace lxtest
