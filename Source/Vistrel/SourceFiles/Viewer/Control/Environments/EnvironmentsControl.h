#pragma once
// The environments pane's control: one control thread that loads the
// environment maps of a folder with a LoadEnvironmentsController, reporting
// batches of descriptors, load statuses and errors on its three signals
// (emitted on the worker thread).

#include <Viewer/Control/Base/ListControl.h>
#include <Viewer/Control/Base/ThumbnailHold.h>
#include <Viewer/Control/Environments/EnvironmentDescriptor.h>

#include <string>

namespace Vistrel::Viewer::Control::Environments {

// Its loads' thumbnails can be held until the program's first frame
// (Base::ThumbnailHold).
class EnvironmentsControl : public Base::ListControl<EnvironmentDescriptorListPtr>, public Base::ThumbnailHold {
public:
    EnvironmentsControl();
    ~EnvironmentsControl();

    // Aborts the running load and drops the queued ones, then queues the
    // load of `folder`. GUI thread; returns at once.
    void load(const std::wstring& folder);

    decltype(Signals::loaded)& environmentsLoaded() noexcept { return listSignals()->loaded; }
    decltype(Signals::loadStatusChanged)& loadStatusChanged() noexcept { return listSignals()->loadStatusChanged; }
    decltype(Signals::errorOccurred)& errorOccurred() noexcept { return listSignals()->errorOccurred; }
};

} // namespace Vistrel::Viewer::Control::Environments
