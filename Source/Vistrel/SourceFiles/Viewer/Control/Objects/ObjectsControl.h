#pragma once
// The objects pane's control: one control thread that loads the OBJ files of
// a folder with a LoadObjectsController, reporting batches of scene object
// descriptors, load statuses and errors on its three signals (emitted on the
// worker thread).

#include <Libraries/Scenes/Descriptor/SceneObjectDescriptor.h>
#include <Viewer/Control/Base/ListControl.h>
#include <Viewer/Control/Base/ThumbnailHold.h>

#include <string>

namespace Vistrel::Viewer::Control::Objects {

// Its loads' thumbnails can be held until the program's first frame
// (Base::ThumbnailHold).
class ObjectsControl : public Base::ListControl<Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr>,
                       public Base::ThumbnailHold {
public:
    ObjectsControl();
    ~ObjectsControl();

    // Aborts the running load and drops the queued ones, then queues the
    // load of `folder`. GUI thread; returns at once.
    void load(const std::wstring& folder);

    decltype(Signals::loaded)& objectsLoaded() noexcept { return listSignals()->loaded; }
    decltype(Signals::loadStatusChanged)& loadStatusChanged() noexcept { return listSignals()->loadStatusChanged; }
    decltype(Signals::errorOccurred)& errorOccurred() noexcept { return listSignals()->errorOccurred; }
};

} // namespace Vistrel::Viewer::Control::Objects
