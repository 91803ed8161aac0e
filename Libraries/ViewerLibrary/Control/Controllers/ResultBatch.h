#pragma once
// The results of a controller that works through a list, handed over in
// batches at most every 500 ms instead of one by one, so that the GUI thread
// is not flooded while long requests go on.
//
// The timer starts when the batch is made (with its controller, that is, when
// the request is posted) and restarts with each batch handed out. The clock is
// a parameter so that tests can drive it.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace Libraries::ViewerLibrary::Control::Controllers {

template <typename Element>
class ResultBatch {
public:
    using List = std::vector<Element>;
    using ListPtr = std::shared_ptr<List>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds kInterval{500};

    explicit ResultBatch(Clock clock = &std::chrono::steady_clock::now)
        : m_clock(std::move(clock)), m_started(m_clock())
    {
    }

    // The results of item `itemIndex`: the pending list is made when there is
    // none (and the item becomes the batch's first), then they are appended.
    template <typename It>
    void addItem(int itemIndex, It first, It last)
    {
        pendingFor(itemIndex).insert(m_pending->end(), first, last);
    }
    void addItem(int itemIndex, Element result) { pendingFor(itemIndex).push_back(std::move(result)); }

    // When the interval has passed: the pending list (null when there is
    // none) and its first item's index; the timer restarts. Otherwise null.
    ListPtr takeIfDue(int* firstIndex = nullptr)
    {
        const auto now = m_clock();
        if (now - m_started < kInterval)
            return nullptr;
        m_started = now;
        return take(firstIndex);
    }

    // After the last item: the pending list when it holds anything, else null.
    ListPtr takeRest(int* firstIndex = nullptr)
    {
        if (!m_pending || m_pending->empty())
            return nullptr;
        return take(firstIndex);
    }

private:
    List& pendingFor(int itemIndex)
    {
        if (!m_pending) {
            m_pending = std::make_shared<List>();
            m_firstIndex = itemIndex;
        }
        return *m_pending;
    }

    ListPtr take(int* firstIndex)
    {
        if (firstIndex)
            *firstIndex = m_firstIndex;
        ListPtr out;
        out.swap(m_pending);
        return out;
    }

    Clock m_clock;
    std::chrono::steady_clock::time_point m_started;
    ListPtr m_pending;
    int m_firstIndex = 0;
};

} // namespace Libraries::ViewerLibrary::Control::Controllers
