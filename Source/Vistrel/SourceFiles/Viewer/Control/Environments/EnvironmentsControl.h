#pragma once
// The environments pane's control: one control thread that loads the
// environment maps of a folder with a LoadEnvironmentsController, reporting
// batches of descriptors, load statuses and errors on its three signals
// (emitted on the worker thread).

#include <Viewer/Control/Base/ListControl.h>
#include <Viewer/Control/Environments/EnvironmentDescriptor.h>

#include <string>

namespace Vistrel::Viewer::Control::Base {
class StartGate;
}

namespace Vistrel::Viewer::Control::Environments {

class EnvironmentsControl : public Base::ListControl<EnvironmentDescriptorListPtr> {
public:
    EnvironmentsControl();
    ~EnvironmentsControl();

    // Aborts the running load and drops the queued ones, then queues the
    // load of `folder`. GUI thread; returns at once.
    void load(const std::wstring& folder);

    // From now on loads list their maps first and render missing thumbnails
    // only once releaseThumbnails() was called (the program's first frame),
    // so that they do not compete with the start. GUI thread.
    void holdThumbnails();
    // Lets held and later thumbnails be rendered. GUI thread.
    void releaseThumbnails();

    decltype(Signals::loaded)& environmentsLoaded() noexcept { return listSignals()->loaded; }
    decltype(Signals::loadStatusChanged)& loadStatusChanged() noexcept { return listSignals()->loadStatusChanged; }
    decltype(Signals::errorOccurred)& errorOccurred() noexcept { return listSignals()->errorOccurred; }

private:
    // Null until holdThumbnails().
    std::shared_ptr<Base::StartGate> m_thumbnailGate;
};

} // namespace Vistrel::Viewer::Control::Environments
