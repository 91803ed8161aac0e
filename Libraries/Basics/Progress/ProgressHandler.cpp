/*
 * Progress and status reports run the connected slots before returning, so a slow slot delays the
 * operation; the mutex lets one thread set the stop flag while another polls.
 */
#include "ProgressHandler.h"

namespace Libraries::Basics::Progress {

void ProgressHandler::cancel()
{
    std::lock_guard<std::mutex> lock(m_cancelMutex);
    m_canceled = true;
}

bool ProgressHandler::isCanceled()
{
    std::lock_guard<std::mutex> lock(m_cancelMutex);
    return m_canceled;
}

void ProgressHandler::setProgress(double fraction)
{
    m_progressChanged(fraction);
}

void ProgressHandler::setStatusText(const std::wstring& text)
{
    m_statusChanged(std::wstring(text));
}

void ProgressHandler::addLogText(const std::wstring& /*text*/)
{
}

} // namespace Libraries::Basics::Progress
