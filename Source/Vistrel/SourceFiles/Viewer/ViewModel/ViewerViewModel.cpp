#include <Viewer/ViewModel/ViewerViewModel.h>

#include <Libraries/View/Helpers/GuiCall.h>
#include <Viewer/Control/Environments/EnvironmentsControl.h>
#include <Viewer/Control/Materials/MaterialsControl.h>
#include <Viewer/Control/Objects/ObjectsControl.h>
#include <Viewer/Control/ViewerControl.h>
#include <Viewer/ViewModel/Environments/EnvironmentsViewModel.h>
#include <Viewer/ViewModel/Materials/MaterialsViewModel.h>
#include <Viewer/ViewModel/Objects/ObjectsViewModel.h>
#include <Viewer/ViewModel/Rendering/RenderingViewModel.h>

#include <Libraries/Basics/Exceptions/InternalException.h>

#include <QPointer>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace Vistrel::Viewer::ViewModel {

using Libraries::Control::Messages::ErrorMessage;
using Libraries::Control::Messages::ErrorMessagePtr;

struct ViewerViewModel::ErrorRoute {
    // One worker's report: the copy the GUI thread shows and answers into,
    // and how far it got. The worker reads the copy's answer only once it is
    // Answered; a Released report's copy may still be in an open dialog.
    struct Report {
        enum class State { Waiting, Showing, Answered, Released };
        ErrorMessagePtr shown;
        State state = State::Waiting;
    };

    std::mutex mutex;
    std::condition_variable changed;
    QObject* receiver = nullptr;
    bool closed = false;
    std::vector<std::shared_ptr<Report>> reports;

    // The worker's side: hands a copy over to the GUI thread and waits for
    // its answer, or for the route to close.
    void report(const ErrorMessagePtr& message)
    {
        if (!message)
            return;
        auto entry = std::make_shared<Report>();
        entry->shown = std::make_shared<ErrorMessage>(*message);
        std::unique_lock<std::mutex> lock(mutex);
        if (closed || !receiver) {
            // Shutting down: nobody is asked, and the work may end.
            message->setAborted(true);
            return;
        }
        if (QThread::currentThread() == receiver->thread()) {
            // Never the case for a control thread; waiting here would wait
            // for this very thread. Shown at once with the answer written
            // into the message, or after the dialog that is open.
            QObject* target = receiver;
            lock.unlock();
            QMetaObject::invokeMethod(target, "onErrorOccurredUI", Qt::DirectConnection,
                                      Q_ARG(Libraries::Control::Messages::ErrorMessagePtr, message));
            return;
        }
        reports.push_back(entry);
        // Queued while the receiver is known to live (the destructor clears
        // it under this lock); the call is dropped if the receiver dies before
        // it runs, and the destructor's close releases this wait.
        if (!Libraries::View::Helpers::queueCall(receiver, "onErrorOccurredUI",
                                      Q_ARG(Libraries::Control::Messages::ErrorMessagePtr, entry->shown))) {
            // Logged by the hop; the worker goes on with its own answer
            // rather than wait for a dialog that will never open.
            forget(entry);
            return;
        }
        changed.wait(lock, [&] {
            return entry->state == Report::State::Answered || entry->state == Report::State::Released;
        });
        forget(entry);
        if (entry->state == Report::State::Answered) {
            message->setAborted(entry->shown->isAborted());
            message->setSuppressed(entry->shown->isSuppressed());
        } else {
            message->setAborted(true);
        }
    }

    void forget(const std::shared_ptr<Report>& entry)
    {
        reports.erase(std::remove(reports.begin(), reports.end(), entry), reports.end());
    }

    std::shared_ptr<Report> find(const ErrorMessagePtr& shown) const
    {
        for (const auto& entry : reports)
            if (entry->shown == shown)
                return entry;
        return nullptr;
    }

    // GUI thread: whether `shown` is to be shown now. A worker's report that
    // was released meanwhile is not; nothing is once the route is closed.
    bool beginShowing(const ErrorMessagePtr& shown)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (closed)
            return false;
        const auto entry = find(shown);
        if (!entry)
            return true; // the GUI thread's own error
        if (entry->state != Report::State::Waiting)
            return false;
        entry->state = Report::State::Showing;
        return true;
    }

    // GUI thread: the user has answered `shown`; its worker goes on.
    void answered(const ErrorMessagePtr& shown)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto entry = find(shown);
        if (entry && entry->state == Report::State::Showing) {
            entry->state = Report::State::Answered;
            changed.notify_all();
        }
    }

    bool isClosed()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return closed;
    }

    // Releases every waiting worker (as aborted) and refuses later reports.
    void close(bool detach)
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
        if (detach)
            receiver = nullptr;
        for (const auto& entry : reports)
            if (entry->state == Report::State::Waiting || entry->state == Report::State::Showing)
                entry->state = Report::State::Released;
        changed.notify_all();
    }
};

ViewerViewModel::ViewerViewModel()
    : m_errorRoute(std::make_shared<ErrorRoute>()),
      m_control(std::make_shared<Control::ViewerControl>()),
      m_materialsViewModel(std::make_shared<Materials::MaterialsViewModel>(m_control->materialsControl().get())),
      m_objectsViewModel(std::make_shared<Objects::ObjectsViewModel>(m_control->objectsControl().get())),
      m_environmentsViewModel(
          std::make_shared<Environments::EnvironmentsViewModel>(m_control->environmentsControl().get())),
      m_renderingViewModel(std::make_shared<Rendering::RenderingViewModel>(m_control->scenesControl().get()))
{
    qRegisterMetaType<ErrorMessagePtr>("Libraries::Control::Messages::ErrorMessagePtr");
    m_errorRoute->receiver = this;
    m_control->errorOccurred().connect(
        [route = m_errorRoute](const ErrorMessagePtr& message) { route->report(message); });
}

ViewerViewModel::~ViewerViewModel()
{
    m_errorRoute->close(true);
    m_control->stop();
}

void ViewerViewModel::holdEnvironmentThumbnailsUntilFirstFrame()
{
    m_control->environmentsControl()->holdThumbnails();
    m_renderingViewModel->setFirstFrameHandler(
        [environments = std::weak_ptr<Control::Environments::EnvironmentsControl>(m_control->environmentsControl())] {
            if (const auto control = environments.lock())
                control->releaseThumbnails();
        });
}

void ViewerViewModel::start()
{
    const std::function<void()> steps[] = {
        [this] { m_renderingViewModel->loadDefaultScene(); },
        [this] { m_materialsViewModel->start(); },
        [this] { m_objectsViewModel->start(); },
        [this] { m_environmentsViewModel->start(); },
    };
    for (const auto& step : steps) {
        try {
            step();
        } catch (const std::exception& e) {
            showError(std::make_shared<ErrorMessage>(e, false, false));
        } catch (...) {
            showError(std::make_shared<ErrorMessage>(
                Libraries::Basics::Exceptions::InternalException(L"Unknown error occurred"), false, false));
        }
    }
}

bool ViewerViewModel::stop()
{
    m_errorRoute->close(false);
    m_waitingErrors.clear();
    return m_control->stop();
}

void ViewerViewModel::showError(const ErrorMessagePtr& errorMessage)
{
    onErrorOccurredUI(errorMessage);
}

void ViewerViewModel::onErrorOccurredUI(ErrorMessagePtr errorMessage)
{
    if (!errorMessage || m_errorRoute->isClosed())
        return;
    m_waitingErrors.push_back(std::move(errorMessage));
    // A report that arrives inside an open dialog's event loop waits for
    // the loop below, which shows it after the open one.
    if (!m_showing)
        showWaitingErrors();
}

void ViewerViewModel::showWaitingErrors()
{
    m_showing = true;
    const QPointer<ViewerViewModel> self(this);
    const std::shared_ptr<ErrorRoute> route = m_errorRoute;
    while (!m_waitingErrors.empty()) {
        const ErrorMessagePtr next = m_waitingErrors.front();
        m_waitingErrors.pop_front();
        if (!route->beginShowing(next))
            continue;
        emit errorOccurred(next);
        route->answered(next);
        if (!self)
            return; // destroyed while its dialog was open
    }
    m_showing = false;
}

} // namespace Vistrel::Viewer::ViewModel
