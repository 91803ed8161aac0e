#pragma once
// A latch for work that must not compete with the program's start: closed
// until open() is called, then open for good. A waiter also wakes on wake()
// (sent by its own abort or stop) and then asks its own stop condition.
// Any thread.

#include <condition_variable>
#include <mutex>

namespace Vistrel::Viewer::Control::Base {

class StartGate {
public:
    void open()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

    bool isOpen() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_open;
    }

    // Wakes the waiters so that they ask their stop condition again. The
    // mutex is taken first: a waiter between its test and its wait cannot
    // miss the call.
    void wake()
    {
        { const std::lock_guard<std::mutex> lock(m_mutex); }
        m_changed.notify_all();
    }

    // Waits until the gate is open or `stopWaiting()` answers true; true when
    // it is open.
    template <typename StopWaiting>
    bool waitUntilOpen(StopWaiting stopWaiting)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_open || stopWaiting(); });
        return m_open;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

} // namespace Vistrel::Viewer::Control::Base
