#include <Libraries/Control/Base/Controller.h>

namespace Libraries::Control::Base {

Controller::Controller() = default;

Controller::~Controller() = default;

void Controller::abort()
{
    std::lock_guard<std::mutex> lock(m_flagsMutex);
    m_aborted = true;
}

void Controller::stop()
{
    // One write under the lock: nobody sees a stopped controller that is not
    // aborted.
    std::lock_guard<std::mutex> lock(m_flagsMutex);
    m_aborted = true;
    m_stopped = true;
}

bool Controller::isAborted() const
{
    std::lock_guard<std::mutex> lock(m_flagsMutex);
    return m_aborted;
}

bool Controller::isStopped() const
{
    std::lock_guard<std::mutex> lock(m_flagsMutex);
    return m_stopped;
}

} // namespace Libraries::Control::Base
