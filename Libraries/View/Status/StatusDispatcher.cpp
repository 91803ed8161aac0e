/*
 * Keeps the active progress sources in a list sorted by id and turns changes to it into start,
 * text and stop signals for one shared display.
 */
#include <Libraries/View/Status/StatusDispatcher.h>

#include <algorithm>

namespace Libraries::View::Status {

void StatusDispatcher::startProgress(int id, int delayMilliseconds)
{
    // Taken before the insertion, which would make the list non-empty.
    const bool wasIdle = m_entries.empty();
    // Finds the first id not below the new one: with 2 and 5 active, 3 goes in before 5, keeping
    // the order.
    const auto position = std::find_if(m_entries.begin(), m_entries.end(),
                                       [id](const auto& entry) { return entry->id >= id; });
    if (position == m_entries.end() || (*position)->id != id) {
        auto entry = std::make_shared<StatusDispatcherEntry>();
        entry->id = id;
        m_entries.insert(position, std::move(entry));
    }
    if (wasIdle)
        emit progressStarted(delayMilliseconds);
}

void StatusDispatcher::setProgressText(int id, QString text)
{
    const auto position = std::find_if(m_entries.begin(), m_entries.end(),
                                       [id](const auto& entry) { return entry->id == id; });
    if (position == m_entries.end())
        return;
    (*position)->text = std::move(text);
    // Texts of sources further back are only stored, until stopProgress brings them to the front.
    if (position == m_entries.begin())
        emit progressTextChanged((*position)->text);
}

void StatusDispatcher::stopProgress(int id)
{
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [id](const auto& entry) { return entry->id == id; }),
                    m_entries.end());
    if (!m_entries.empty())
        emit progressTextChanged(m_entries.front()->text);
    else
        emit progressStopped();
}

} // namespace Libraries::View::Status
