#pragma once
// A first-in, first-out queue whose consumer waits for elements: the queue of
// a control thread and of the folder monitor.
//
// pop() waits at most once and may then yield an empty (default-constructed)
// element; consumers treat that like a wake-up entry and look at their own
// stop flag before they wait again. All operations may be called from any
// thread.
//
// The queue counts its clears. A consumer that takes an element together with
// that count can tell, later, whether a clear came after it took the element:
// a clear meant to drop everything waiting would have dropped it too.

#include <condition_variable>
#include <cstdint>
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
        std::uint64_t clears = 0;
        return pop(clears);
    }
    // The same, also giving the number of clears so far when the element was
    // taken.
    T pop(std::uint64_t& clearsBefore)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_items.empty())
            m_ready.wait(lock);
        clearsBefore = m_clears;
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
            ++m_clears;
        }
        // The elements die outside the lock: a controller's destructor may
        // take locks of its own.
    }

    std::size_t size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_items.size();
    }

    // How many times the queue was cleared.
    std::uint64_t clears() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_clears;
    }

private:
    std::list<T> m_items;
    std::condition_variable m_ready;
    std::uint64_t m_clears = 0;
    mutable std::mutex m_mutex;
};

} // namespace Libraries::Control::Base
