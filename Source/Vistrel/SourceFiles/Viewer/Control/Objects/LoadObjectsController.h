#pragma once
// Loads the 3-D objects of one folder on the objects control thread: every
// regular file whose whole name matches ".*obj$" (any case) and whose
// extension is ".obj" becomes a descriptor named after its stem, with a
// 256 x 256 thumbnail. A name that ends in the letters without the dot
// ("robj", "box.gobj") is refused with an abortable file format error.
// Sub-folders are neither listed nor entered; a path that is not a folder
// loads nothing.
//
// A thumbnail is read from the side file "<object>.png" beside the object
// when there is one (never written here), else from the per-user cache file
// "Cache/Thumbnails/Objects/<file name>.png" when that was rendered from the
// object file as it is now, else rendered from the mesh and written to the
// cache file (see Base/ThumbnailCache.h; a damaged cache file is rendered
// again quietly). A mesh, side file or thumbnail that cannot be read,
// rendered or written is an abortable error, reported once; the object is
// then listed without a thumbnail.
//
// With a thumbnail gate, rendering waits: the listing goes out first with
// what the side and cache files hold; once the gate is open (the program's
// first frame) the missing thumbnails are rendered one by one, each delivered
// as a copy of its descriptor with the thumbnail (`continued` true), and only
// then does the run end. An abort or stop ends the wait and the rendering
// between objects.

#include <Libraries/Scenes/Descriptor/SceneObjectDescriptor.h>
#include <Viewer/Control/Base/FolderLoadController.h>

#include <chrono>
#include <functional>
#include <vector>

namespace LUMERIX::mview {
class SceneObject;
}

namespace Vistrel::Viewer::Control::Base {
class StartGate;
}

namespace Vistrel::Viewer::Control::Objects {

class LoadObjectsController
    : public Base::FolderLoadController<Libraries::Scenes::Descriptor::SceneObjectDescriptorPtr> {
public:
    using BitmapPtr = Libraries::Basics::Images::BitmapPtr;
    // Renders the thumbnail of a mesh object, rows bottom-up; null when
    // nothing could be rendered.
    using ThumbnailRenderer = std::function<BitmapPtr(const std::shared_ptr<LUMERIX::mview::SceneObject>& object)>;

    // Without a renderer the engine's off-screen object thumbnail is used;
    // without a gate thumbnails are rendered as the objects are listed.
    LoadObjectsController(std::wstring folder, std::shared_ptr<Signals> listSignals,
                          Clock clock = &std::chrono::steady_clock::now, ThumbnailRenderer renderer = {},
                          std::shared_ptr<Base::StartGate> thumbnailGate = nullptr);
    ~LoadObjectsController() override;

    void abort() override;
    void stop() override;

    // The cache file of an object: its file name with ".png" appended, in the
    // per-user thumbnail cache of objects.
    static std::wstring cacheFilePath(const std::wstring& objectPath);
    // sideFilePath (the base's): the object's path with ".png" appended.

protected:
    // Refuses a file without the ".obj" extension with a file format error.
    Libraries::Scenes::Descriptor::SceneObjectDescriptorPtr createDescriptor(const std::wstring& path) override;
    void afterListing() override;

private:
    // Reports what fails (unless aborted) and then sets `*failed`, so that a
    // listing does not ask again for what it was already told.
    BitmapPtr createThumbnail(const std::wstring& path, bool render, bool* failed = nullptr);

    ThumbnailRenderer m_renderer;
    std::shared_ptr<Base::StartGate> m_thumbnailGate;
    // Listed objects whose thumbnails wait for the gate.
    std::vector<Libraries::Scenes::Descriptor::SceneObjectDescriptorPtr> m_pending;
};

} // namespace Vistrel::Viewer::Control::Objects
