#pragma once
// Arbitration of several progress sources (loads of scenes, objects,
// environments, materials) that share one progress display. Each source
// reports under an id of its own; the active source with the lowest id owns
// the display's text, the display starts with the first active source and
// stops when the last one stops. GUI thread only.

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace Libraries::View::Status {

struct StatusDispatcherEntry {
    int id = 0;
    QString text;
};

class StatusDispatcher : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Makes the source active; the first active source starts the display
    // after the delay. Starting an active source again changes nothing.
    void startProgress(int id, int delayMilliseconds);
    // Stores the source's text; shown when the source is the front one.
    // Ignored for a source that is not active.
    void setProgressText(int id, QString text);
    // Ends the source; the front source's text is shown again, or the display
    // stops when no source is left (also when none was active).
    void stopProgress(int id);

    const std::vector<std::shared_ptr<StatusDispatcherEntry>>& entries() const noexcept { return m_entries; }

signals:
    void progressStarted(int delayMilliseconds);
    void progressTextChanged(QString progressText);
    void progressStopped();

private:
    // Sorted by ascending id, at most one entry per id.
    std::vector<std::shared_ptr<StatusDispatcherEntry>> m_entries;
};

} // namespace Libraries::View::Status
