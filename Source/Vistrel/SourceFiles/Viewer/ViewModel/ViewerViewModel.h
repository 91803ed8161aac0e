#pragma once
// The viewer's root view model: it makes the viewer control with its four
// controls, and the view models of the materials, objects, environments and
// rendering panes over them; it starts the panes' loads and stops the
// controls, and it is the one route by which every worker's error reaches
// the user.
//
// The error route: a control thread that reports an error hands a copy of
// the message to the GUI thread ("onErrorOccurredUI", a checked queued call)
// and waits until the user has answered it there, then reads the answer
// (Abort, "Do not show again") into its own message. On the GUI thread the
// reports are shown one at a time through errorOccurred: one that arrives
// while a dialog is open waits behind it instead of opening a second dialog
// inside the first one's event loop. Once stop() has begun, no report waits
// any more: one still waiting is released as aborted, later ones are
// dropped (answered as aborted) and none is shown; so a stop made while a
// dialog is open never waits for the user.
//
// GUI thread, except the route's worker side.

#include <Libraries/Control/Messages/ErrorMessage.h>

#include <QObject>

#include <cstddef>
#include <deque>
#include <memory>

namespace Libraries::Control::Base {
class GuiQuestion;
}

namespace Vistrel::Viewer::Control {
class ViewerControl;
}

namespace Vistrel::Viewer::ViewModel {

namespace Materials {
class MaterialsViewModel;
}
namespace Objects {
class ObjectsViewModel;
}
namespace Environments {
class EnvironmentsViewModel;
}
namespace Rendering {
class RenderingViewModel;
}

class ViewerViewModel : public QObject {
    Q_OBJECT

public:
    // Makes the control, then the materials, objects, environments and
    // rendering view models over their controls, and connects the error
    // route to the control.
    ViewerViewModel();
    // Stops first when stop() has not run, so that no control thread is left
    // waiting for an answer from a view model that is gone.
    ~ViewerViewModel() override;

    // The rendering view model loads the default scene, then the materials,
    // objects and environments view models start. Each step runs also when
    // an earlier one failed; a failure is shown as an error (not abortable).
    void start();
    // From now on the objects and environments panes list their files at
    // once, and the default scene comes without its objects' thumbnails;
    // missing thumbnails are rendered only after the 3-D view's first
    // frame (or the failure of the scene it waits for), so that they do not
    // compete with the start for the processor. The main view calls it
    // before start().
    void holdThumbnailsUntilFirstFrame();
    // Closes the error route (see above), then stops the viewer control.
    // True when every control thread has ended within its limit.
    bool stop();

    // Shows an error of the GUI thread's own (a start step's) through
    // errorOccurred, after the reports already open or waiting; nothing once
    // stop() has begun. Returns when it was shown, or at once when another
    // dialog is open (it is shown after that one).
    void showError(const Libraries::Control::Messages::ErrorMessagePtr& errorMessage);
    // The reports that arrived while a dialog was open and wait to be shown.
    std::size_t waitingErrorCount() const noexcept { return m_waitingErrors.size(); }

    const std::shared_ptr<Control::ViewerControl>& control() const noexcept { return m_control; }
    const std::shared_ptr<Materials::MaterialsViewModel>& materialsViewModel() const noexcept
    {
        return m_materialsViewModel;
    }
    const std::shared_ptr<Objects::ObjectsViewModel>& objectsViewModel() const noexcept { return m_objectsViewModel; }
    const std::shared_ptr<Environments::EnvironmentsViewModel>& environmentsViewModel() const noexcept
    {
        return m_environmentsViewModel;
    }
    const std::shared_ptr<Rendering::RenderingViewModel>& renderingViewModel() const noexcept
    {
        return m_renderingViewModel;
    }

signals:
    // One error to show now; the receiver writes the user's answer into it.
    void errorOccurred(Libraries::Control::Messages::ErrorMessagePtr errorMessage);

public slots:
    // A worker's report, arrived on the GUI thread.
    void onErrorOccurredUI(Libraries::Control::Messages::ErrorMessagePtr errorMessage);

private:
    // A report to show: a worker's, with the question its worker waits on,
    // or the GUI thread's own (no question).
    struct WaitingError {
        Libraries::Control::Messages::ErrorMessagePtr message;
        std::shared_ptr<Libraries::Control::Base::GuiQuestion> question;
    };

    void queueReport(Libraries::Control::Messages::ErrorMessagePtr errorMessage,
                     std::shared_ptr<Libraries::Control::Base::GuiQuestion> question);
    void showWaitingErrors();

    // The reports between the control threads and the GUI thread; shared
    // with the worker-side slot.
    struct ErrorRoute;

    std::shared_ptr<ErrorRoute> m_errorRoute;
    std::shared_ptr<Control::ViewerControl> m_control;
    std::shared_ptr<Materials::MaterialsViewModel> m_materialsViewModel;
    std::shared_ptr<Objects::ObjectsViewModel> m_objectsViewModel;
    std::shared_ptr<Environments::EnvironmentsViewModel> m_environmentsViewModel;
    std::shared_ptr<Rendering::RenderingViewModel> m_renderingViewModel;
    std::deque<WaitingError> m_waitingErrors;
    bool m_showing = false;
};

} // namespace Vistrel::Viewer::ViewModel
