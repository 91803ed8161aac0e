#pragma once
// The viewer's controls: the scenes control of the rendering pane and the
// controls of the materials, objects and environments panes, each with its
// own control thread, and the one signal on which the errors of all four go
// out (emitted on the reporting control thread).
//
// stop() disconnects that signal first, so that errors reported while the
// threads are being stopped reach no one, then stops the controls in the
// order scenes, materials, objects, environments, each waiting at most 5 s
// for its thread. GUI thread, except the signal.

#include <Libraries/Control/Messages/ErrorMessage.h>

#include <boost/signals2/signal.hpp>

#include <memory>

namespace Libraries::ViewerLibrary::Control {
class ScenesControl;
}

namespace Vistrel::Viewer::Control {

namespace Materials {
class MaterialsControl;
}
namespace Objects {
class ObjectsControl;
}
namespace Environments {
class EnvironmentsControl;
}

class ViewerControl {
public:
    using ErrorSignal = boost::signals2::signal<void(Libraries::Control::Messages::ErrorMessagePtr)>;

    // Makes the signal and the four controls (their threads run, idle), then
    // forwards the errors of the scenes, materials, objects and environments
    // control, in this order of connection, unchanged on errorOccurred.
    ViewerControl();
    // The controls stop as they go (stop() need not have run).
    ~ViewerControl();
    ViewerControl(const ViewerControl&) = delete;
    ViewerControl& operator=(const ViewerControl&) = delete;

    // True when every control thread has ended, false when the wait for one
    // of them gave up (the next control is stopped all the same).
    bool stop();

    ErrorSignal& errorOccurred() noexcept { return *m_errorOccurred; }

    const std::shared_ptr<Libraries::ViewerLibrary::Control::ScenesControl>& scenesControl() const noexcept
    {
        return m_scenesControl;
    }
    const std::shared_ptr<Materials::MaterialsControl>& materialsControl() const noexcept
    {
        return m_materialsControl;
    }
    const std::shared_ptr<Objects::ObjectsControl>& objectsControl() const noexcept { return m_objectsControl; }
    const std::shared_ptr<Environments::EnvironmentsControl>& environmentsControl() const noexcept
    {
        return m_environmentsControl;
    }

private:
    // Shared with the forwarding slots, which a control thread whose stop
    // gave up may still run after this object is gone.
    std::shared_ptr<ErrorSignal> m_errorOccurred;
    std::shared_ptr<Libraries::ViewerLibrary::Control::ScenesControl> m_scenesControl;
    std::shared_ptr<Materials::MaterialsControl> m_materialsControl;
    std::shared_ptr<Objects::ObjectsControl> m_objectsControl;
    std::shared_ptr<Environments::EnvironmentsControl> m_environmentsControl;
};

} // namespace Vistrel::Viewer::Control
