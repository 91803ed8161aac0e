#pragma once
// A first-in, first-out queue whose consumer waits for elements: the queue of
// a control thread and of the folder monitor.
//
// pop() waits at most once and may then yield an empty (default-constructed)
// element; consumers treat that like a wake-up entry and look at their own
// stop flag before they wait again. All operations may be called from any
// thread.

#include <condition_variable>
#include <list>
#include <mutex>

namespace Libraries::Control::Base {

template <typename T>
class BlockingQueue {
public:
    BlockingQueue() = default;
    BlockingQueue(const BlockingQueue&) = delete;
    BlockingQueue& operator=(const BlockingQueue&) = delete;

    // Appends the element and wakes every waiting consumer.
    void push(T element)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.push_back(std::move(element));
        m_ready.notify_all();
    }

    // The first element, removed from the queue. When the queue is empty,
    // waits once for a push (without time-out); an empty element when the
    // queue is still empty after that wait.
    T pop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_items.empty())
            m_ready.wait(lock);
        if (m_items.empty())
            return T();
        T element = std::move(m_items.front());
        m_items.pop_front();
        return element;
    }

    // Drops every element; waiting consumers are not woken.
    void clear()
    {
        std::list<T> dropped;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            dropped.swap(m_items);
        }
        // The elements die outside the lock: a controller's destructor may
        // take locks of its own.
    }

    std::size_t size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_items.size();
    }

private:
    std::list<T> m_items;
    std::condition_variable m_ready;
    mutable std::mutex m_mutex;
};

} // namespace Libraries::Control::Base
