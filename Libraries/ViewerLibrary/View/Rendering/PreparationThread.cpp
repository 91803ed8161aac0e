#include "PreparationThread.h"

#include <Libraries/ViewerLibrary/View/Rendering/ViewMetaTypes.h>

#include <Libraries/Basics/Progress/ProgressHandler.h>
#include <base/Text/Utf8.h>

#include <LUMERIX/mview/Scene.h>

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>

namespace Libraries::ViewerLibrary::View::Rendering {

namespace {
// An exception's text as the user sees it: UTF-8, or byte for byte when it
// is not.
std::wstring wideText(const char* text)
{
    std::wstring wide;
    if (!Libraries::Basics::text::decodeUtf8(text, wide))
        wide = Libraries::Basics::text::decodeLatin1(text);
    return wide;
}
} // namespace

PreparationThread::PreparationThread(QOpenGLWidget* view)
    : m_view(view), m_progress(std::make_unique<Libraries::Basics::Progress::ProgressHandler>())
{
    registerViewMetaTypes();
    // What the engine says it is doing goes out with the preparation's
    // status, so that a long wait (a cold start's environment filtering)
    // shows what is being prepared. Reported on this thread, during prepare().
    m_progress->statusChanged().connect([this](const std::wstring& text) { reportStatus(PreparationStatus::Preparing, text); });
}

PreparationThread::~PreparationThread()
{
    if (isRunning()) {
        stop();
        // A preparation that ignored the cancel still holds the scene and the
        // context: wait for it rather than destroy a running thread.
        wait();
    }
    // The thread's last touches of this object (run() returns holding the
    // request mutex) are ordered before its members go: QThread's own join is
    // invisible to the thread checker, which does not see inside Qt.
    const std::lock_guard<std::mutex> lock(m_requestMutex);
}

void PreparationThread::requestPreparation(PreparationType type, const std::shared_ptr<LUMERIX::mview::Scene>& scene,
                                           const LUMERIX::mview::RenderSettings& settings)
{
    {
        const std::lock_guard<std::mutex> lock(m_requestMutex);
        m_type.store(type);
        m_scene = scene;
        m_settings = settings;
        ++m_pending;
    }
    {
        const std::lock_guard<std::mutex> lock(m_contextMutex);
        m_contextAway = true;
    }
    m_wakeUp.notify_all();
}

bool PreparationThread::acceptsRequests() const
{
    return isRunning() && !m_stopRequested.load();
}

void PreparationThread::waitForContext()
{
    std::unique_lock<std::mutex> lock(m_contextMutex);
    m_contextBack.wait(lock, [this] { return !m_contextAway; });
}

bool PreparationThread::stop()
{
    {
        const std::lock_guard<std::mutex> lock(m_requestMutex);
        m_stopRequested.store(true);
    }
    m_progress->cancel();
    m_wakeUp.notify_all();
    return wait(5000);
}

void PreparationThread::run()
{
    for (;;) {
        {
            // The pending count under the request mutex, tested in the wait's
            // predicate: a request posted while the thread prepared or was on
            // its way back here is served, and a spurious wake-up prepares
            // nothing.
            std::unique_lock<std::mutex> lock(m_requestMutex);
            m_wakeUp.wait(lock, [this] { return m_stopRequested.load() || m_pending > 0; });
            if (m_stopRequested.load()) {
                // A request posted just before the stop handed the context
                // over and will not be served: give it back, or the view
                // could never make it current again (its destructor would
                // abort).
                returnContextIfHeld();
                return;
            }
            --m_pending;
        }
        try {
            prepare();
            returnContext();
            emit preparationCompleted(static_cast<PreparationType>(m_type.load()), true, std::wstring(), false);
        } catch (const LUMERIX::mview::PreparedWithErrors& e) {
            returnContext();
            emit preparationCompleted(static_cast<PreparationType>(m_type.load()), false,
                                      wideText(e.what()), true);
        } catch (const std::exception& e) {
            returnContext();
            emit preparationCompleted(static_cast<PreparationType>(m_type.load()), false,
                                      wideText(e.what()), false);
        } catch (...) {
            returnContext();
            emit preparationCompleted(static_cast<PreparationType>(m_type.load()), false, L"Unknown exception", false);
        }
    }
}

void PreparationThread::reportStatus(PreparationStatus::State state, const std::wstring& message)
{
    auto status = std::make_shared<PreparationStatus>();
    status->state = state;
    status->message = message;
    {
        const std::lock_guard<std::mutex> lock(m_statusMutex);
        m_statuses.push_back(std::move(status));
    }
    // By name: the call Qt queues is made inside Qt and carries nothing of
    // ours across.
    QMetaObject::invokeMethod(this, "deliverStatus", Qt::QueuedConnection);
}

void PreparationThread::deliverStatus()
{
    PreparationStatusPtr status;
    {
        const std::lock_guard<std::mutex> lock(m_statusMutex);
        if (m_statuses.empty())
            return;
        status = std::move(m_statuses.front());
        m_statuses.pop_front();
    }
    emit preparationStatusChanged(status);
}

void PreparationThread::prepare()
{
    reportStatus(PreparationStatus::Preparing);
    try {
        m_view->makeCurrent();
        std::shared_ptr<LUMERIX::mview::Scene> scene;
        LUMERIX::mview::RenderSettings settings;
        {
            const std::lock_guard<std::mutex> lock(m_requestMutex);
            scene = m_scene;
            settings = m_settings;
        }
        if (scene) {
            scene->prePrepareGL(settings, m_progress.get(), true);
            scene->prepareGL(settings, m_progress.get(), true, true);
        }
    } catch (...) {
        reportStatus(PreparationStatus::Prepared);
        throw;
    }
    reportStatus(PreparationStatus::Prepared);
}

void PreparationThread::returnContextIfHeld()
{
    QOpenGLContext* context = m_view->context();
    if (context && context->thread() == QThread::currentThread())
        returnContext();
}

void PreparationThread::returnContext()
{
    m_view->doneCurrent();
    if (QOpenGLContext* context = m_view->context())
        context->moveToThread(QCoreApplication::instance()->thread());
    // The last touch of the context here: a waiting GUI thread may destroy
    // it from now on.
    {
        const std::lock_guard<std::mutex> lock(m_contextMutex);
        m_contextAway = false;
    }
    m_contextBack.notify_all();
}

} // namespace Libraries::ViewerLibrary::View::Rendering
