#pragma once
// The objects pane's control: one control thread that loads the OBJ files of
// a folder with a LoadObjectsController, reporting batches of scene object
// descriptors, load statuses and errors on its three signals (emitted on the
// worker thread).

#include <Libraries/Scenes/Descriptor/SceneObjectDescriptor.h>
#include <Viewer/Control/Base/ListControl.h>

#include <string>

namespace Vistrel::Viewer::Control::Base {
class StartGate;
}

namespace Vistrel::Viewer::Control::Objects {

class ObjectsControl : public Base::ListControl<Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr> {
public:
    ObjectsControl();
    ~ObjectsControl();

    // Aborts the running load and drops the queued ones, then queues the
    // load of `folder`. GUI thread; returns at once.
    void load(const std::wstring& folder);

    // From now on loads list their objects first and render missing
    // thumbnails only once releaseThumbnails() was called (the program's
    // first frame), so that they do not compete with the start. GUI thread.
    void holdThumbnails();
    // Lets held and later thumbnails be rendered. GUI thread.
    void releaseThumbnails();

    decltype(Signals::loaded)& objectsLoaded() noexcept { return listSignals()->loaded; }
    decltype(Signals::loadStatusChanged)& loadStatusChanged() noexcept { return listSignals()->loadStatusChanged; }
    decltype(Signals::errorOccurred)& errorOccurred() noexcept { return listSignals()->errorOccurred; }

private:
    // Null until holdThumbnails().
    std::shared_ptr<Base::StartGate> m_thumbnailGate;
};

} // namespace Vistrel::Viewer::Control::Objects
