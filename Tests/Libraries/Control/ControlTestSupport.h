#pragma once
// Helpers of the control-thread tests: a gate a thread waits at until another
// opens it, an event log that a test waits on, and a controller made of a
// function. Every wait is for a condition, never for a time.

#include <Libraries/Control/Base/Controller.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace controltest {

class Gate {
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }
    bool isOpen() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_open;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// What happened, in the order it happened, from any thread.
class EventLog {
public:
    void add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        m_changed.notify_all();
    }
    // Waits until `event` has been logged, then returns the whole log.
    std::vector<std::string> waitFor(const std::string& event)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] {
            for (const auto& e : m_events)
                if (e == event)
                    return true;
            return false;
        });
        return m_events;
    }
    // Waits until `event` has been logged, then returns the log and starts
    // a new one.
    std::vector<std::string> takeUntil(const std::string& event)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return std::find(m_events.begin(), m_events.end(), event) != m_events.end(); });
        std::vector<std::string> all;
        all.swap(m_events);
        return all;
    }
    std::vector<std::string> events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

class FunctionController : public Libraries::Control::Base::Controller {
public:
    explicit FunctionController(std::function<void(FunctionController&)> work, std::function<void()> onDestroyed = {})
        : m_work(std::move(work)), m_onDestroyed(std::move(onDestroyed))
    {
    }
    ~FunctionController() override
    {
        if (m_onDestroyed)
            m_onDestroyed();
    }
    void run() override { m_work(*this); }

private:
    std::function<void(FunctionController&)> m_work;
    std::function<void()> m_onDestroyed;
};

} // namespace controltest
