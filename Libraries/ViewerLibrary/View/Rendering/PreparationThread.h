#pragma once
// Prepares the scene for drawing off the GUI thread, in the 3D view's own GL
// context. The view locks the scene, releases its context, moves it to this
// thread and posts a request; the thread makes the context current, runs the
// scene's two preparation passes, gives the context back to the application
// thread and reports the outcome through a queued signal. Every request gets
// exactly one preparationCompleted, also one posted while the thread is busy
// or between two waits.
//
// The statuses the thread reports reach the GUI thread through a queue of
// this object's own: the thread appends a status under a mutex and wakes the
// GUI thread with an argument-less queued call, which takes it out under the
// same mutex and emits preparationStatusChanged there. So the hand-over of
// what a status points to is ordered as the C++ memory model and
// ThreadSanitizer see it (Qt's posted-event queue synchronises inside the
// Qt library, where a checker of our code cannot follow it); one status per
// wake-up keeps them in order with the completions.

#include <Libraries/ViewerLibrary/View/Rendering/PreparationStatus.h>

#include <LUMERIX/mview/RenderSettings.h>

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

class QOpenGLWidget;

namespace LUMERIX::mview {
class Scene;
}

namespace Libraries::Basics::Progress {
class ProgressHandler;
}

namespace Libraries::ViewerLibrary::View::Rendering {

class PreparationThread : public QThread {
    Q_OBJECT
public:
    // `view` lends its context for each preparation; not owned.
    explicit PreparationThread(QOpenGLWidget* view);
    // Stops the thread if it still runs and waits for its end: a QThread is
    // never destroyed running.
    ~PreparationThread() override;

    // GUI thread, with the view's context already moved to this thread.
    void requestPreparation(PreparationType type, const std::shared_ptr<LUMERIX::mview::Scene>& scene,
                            const LUMERIX::mview::RenderSettings& settings);

    // Asks the thread to end, cancels a running preparation and waits up to
    // 5000 ms. False when the thread has not ended by then (the destructor
    // waits for it).
    bool stop();

    // Whether a request would be served: the thread runs and no stop was
    // asked for. GUI thread.
    bool acceptsRequests() const;

    // Blocks until the preparation in flight has handed the view's context
    // back to the application thread (at once when none holds it). For the
    // window operations that destroy or re-create the context, which make it
    // current on the GUI thread. GUI thread.
    void waitForContext();

signals:
    void preparationCompleted(Libraries::ViewerLibrary::View::Rendering::PreparationType preparationType, bool success,
                              std::wstring errorMessage = std::wstring(), bool warning = false);
    // Emitted on the GUI thread (see above).
    void preparationStatusChanged(Libraries::ViewerLibrary::View::Rendering::PreparationStatusPtr preparationStatus);

protected:
    void run() override;

private:
    // GUI thread: emits the oldest status not yet emitted.
    Q_INVOKABLE void deliverStatus();
    void prepare();
    void returnContextIfHeld();
    void returnContext();
    // `message`: what the engine reported it is doing; empty for the
    // preparation's start and end.
    void reportStatus(PreparationStatus::State state, const std::wstring& message = std::wstring());

    QOpenGLWidget* m_view;
    std::shared_ptr<LUMERIX::mview::Scene> m_scene;
    LUMERIX::mview::RenderSettings m_settings;
    std::atomic<std::int32_t> m_type{SceneLoaded};
    std::condition_variable m_wakeUp;
    std::mutex m_requestMutex;   // guards scene, settings and the pending count
    int m_pending = 0;           // requests posted and not yet taken
    std::atomic<bool> m_stopRequested{false};
    // Set when a request carries the context away, cleared once it is back.
    std::mutex m_contextMutex;
    std::condition_variable m_contextBack;
    bool m_contextAway = false;
    std::unique_ptr<Libraries::Basics::Progress::ProgressHandler> m_progress;
    // Statuses reported and not yet emitted on the GUI thread.
    std::mutex m_statusMutex;
    std::deque<PreparationStatusPtr> m_statuses;
};

} // namespace Libraries::ViewerLibrary::View::Rendering
