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
#include <Viewer/ViewModel/ViewerViewModelMetaTypes.h>

#include <Libraries/Basics/Exceptions/InternalException.h>

#include <QPointer>

#include <functional>

namespace Vistrel::Viewer::ViewModel {

using Libraries::Control::Base::GuiQuestionPtr;
using Libraries::Control::Base::GuiQuestions;
using Libraries::Control::Messages::ErrorMessage;
using Libraries::Control::Messages::ErrorMessagePtr;
using Libraries::View::Helpers::answerThreadOf;
using Libraries::View::Helpers::GuiReceiver;
using Libraries::View::Helpers::GuiReceiverPtr;

struct ViewerViewModel::ErrorRoute {
    explicit ErrorRoute(ViewerViewModel* owner) : owner(owner), receiver(std::make_shared<GuiReceiver>(owner)) {}

    // Used only on its own thread, and only while the route is open (its
    // destructor closes the route first).
    ViewerViewModel* owner;
    // Released by the view model's destructor: no report is queued to it
    // after that, and those queued are dropped with it.
    GuiReceiverPtr receiver;
    GuiQuestions questions;

    // The worker's side: hands a copy over to the GUI thread and waits for
    // its answer, or for the route to close.
    void report(const ErrorMessagePtr& message)
    {
        if (!message)
            return;
        if (questions.isClosed()) {
            // Shutting down: nobody is asked, and the work may end.
            message->setAborted(true);
            return;
        }
        if (receiver->onTargetThread()) {
            // Never the case for a control thread; waiting here would wait
            // for this very thread. Shown at once with the answer written
            // into the message, or after the dialog that is open.
            owner->onErrorOccurredUI(message);
            return;
        }
        const auto shown = std::make_shared<ErrorMessage>(*message);
        const auto outcome = questions.ask(answerThreadOf(receiver),
                                           [owner = owner, shown](const GuiQuestionPtr& question) {
                                               owner->queueReport(shown, question);
                                           });
        if (outcome == GuiQuestions::Outcome::Answered) {
            message->setAborted(shown->isAborted());
            message->setSuppressed(shown->isSuppressed());
        } else if (outcome == GuiQuestions::Outcome::Released) {
            message->setAborted(true);
        }
        // Not queued (logged by the hop): the worker goes on with its own
        // answer rather than wait for a dialog that will never open.
    }
};

ViewerViewModel::ViewerViewModel()
    : m_errorRoute(std::make_shared<ErrorRoute>(this)),
      m_control(std::make_shared<Control::ViewerControl>()),
      m_materialsViewModel(std::make_shared<Materials::MaterialsViewModel>(m_control->materialsControl().get())),
      m_objectsViewModel(std::make_shared<Objects::ObjectsViewModel>(m_control->objectsControl().get())),
      m_environmentsViewModel(
          std::make_shared<Environments::EnvironmentsViewModel>(m_control->environmentsControl().get())),
      m_renderingViewModel(std::make_shared<Rendering::RenderingViewModel>(m_control->scenesControl().get()))
{
    registerViewerViewModelMetaTypes();
    m_control->errorOccurred().connect(
        [route = m_errorRoute](const ErrorMessagePtr& message) { route->report(message); });
}

ViewerViewModel::~ViewerViewModel()
{
    m_errorRoute->questions.close();
    m_errorRoute->receiver->release();
    m_control->stop();
}

void ViewerViewModel::holdThumbnailsUntilFirstFrame()
{
    m_renderingViewModel->holdObjectThumbnails();
    m_control->objectsControl()->holdThumbnails();
    m_control->environmentsControl()->holdThumbnails();
    m_renderingViewModel->setFirstFrameHandler(
        [scene = QPointer<Rendering::RenderingViewModel>(m_renderingViewModel.get()),
         objects = std::weak_ptr<Control::Objects::ObjectsControl>(m_control->objectsControl()),
         environments = std::weak_ptr<Control::Environments::EnvironmentsControl>(m_control->environmentsControl())] {
            if (scene)
                scene->releaseObjectThumbnails();
            if (const auto control = objects.lock())
                control->releaseThumbnails();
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
    m_errorRoute->questions.close();
    m_waitingErrors.clear();
    return m_control->stop();
}

void ViewerViewModel::showError(const ErrorMessagePtr& errorMessage)
{
    onErrorOccurredUI(errorMessage);
}

void ViewerViewModel::onErrorOccurredUI(ErrorMessagePtr errorMessage)
{
    queueReport(std::move(errorMessage), nullptr);
}

void ViewerViewModel::queueReport(ErrorMessagePtr errorMessage, GuiQuestionPtr question)
{
    if (!errorMessage || m_errorRoute->questions.isClosed())
        return;
    m_waitingErrors.push_back({std::move(errorMessage), std::move(question)});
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
        const WaitingError next = m_waitingErrors.front();
        m_waitingErrors.pop_front();
        // A worker's report released meanwhile is not shown; nothing is once
        // the route is closed.
        if (next.question ? !next.question->begin() : route->questions.isClosed())
            continue;
        emit errorOccurred(next.message);
        if (next.question)
            next.question->answered();
        if (!self)
            return; // destroyed while its dialog was open
    }
    m_showing = false;
}

} // namespace Vistrel::Viewer::ViewModel
