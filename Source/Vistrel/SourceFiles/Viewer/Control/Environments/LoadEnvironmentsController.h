#pragma once
// Loads the environment maps of one folder on the environments control
// thread: every regular file whose whole name matches ".*(exr|hdr)$" (any
// case, so "studiohdr" too) becomes a descriptor named after its stem, with
// an 800 x 450 thumbnail. Sub-folders are neither listed nor entered; a path
// that is not a folder loads nothing.
//
// A thumbnail is read from the side file "<map>.png" beside the map when
// there is one (never written here), else from the per-user cache file
// "Cache/Thumbnails/Environments/<file name>.png" when that was rendered from
// the map as it is now, else rendered from the map and written to the cache
// file (see Base/ThumbnailCache.h; a damaged cache file is rendered again
// quietly). A map, side file or thumbnail that cannot be read, rendered or
// written is an abortable error, reported once; the map is then listed
// without a thumbnail.
//
// With a thumbnail gate, rendering waits: the listing goes out first, maps
// without a side or cache file marked thumbnailPending; once the gate is open
// (the program's first frame) their thumbnails are rendered one by one, each
// delivered as a copy of its descriptor with the thumbnail (`continued`
// true), and only then does the run end. An abort or stop ends the wait and
// the rendering between maps.

#include <Viewer/Control/Base/FolderLoadController.h>
#include <Viewer/Control/Environments/EnvironmentDescriptor.h>

#include <chrono>
#include <functional>
#include <vector>

namespace LUMERIX::mview {
class Texture;
}

namespace Vistrel::Viewer::Control::Base {
class StartGate;
}

namespace Vistrel::Viewer::Control::Environments {

class LoadEnvironmentsController : public Base::FolderLoadController<EnvironmentDescriptorPtr> {
public:
    using BitmapPtr = std::shared_ptr<Libraries::Basics::Images::Bitmap>;
    // Renders width x height pixels of an environment map, rows bottom-up;
    // null when nothing could be rendered.
    using ThumbnailRenderer =
        std::function<BitmapPtr(const std::shared_ptr<LUMERIX::mview::Texture>& map, int width, int height)>;

    static constexpr int kThumbnailWidth = 800;
    static constexpr int kThumbnailHeight = 450;

    // Without a renderer the engine's off-screen thumbnail renderer is used;
    // without a gate thumbnails are rendered as the maps are listed.
    LoadEnvironmentsController(std::wstring folder, std::shared_ptr<Signals> listSignals,
                               Clock clock = &std::chrono::steady_clock::now, ThumbnailRenderer renderer = {},
                               std::shared_ptr<Base::StartGate> thumbnailGate = nullptr);
    ~LoadEnvironmentsController() override;

    void abort() override;
    void stop() override;

    // The cache file of a map: its file name with ".png" appended, in the
    // per-user thumbnail cache of environments.
    static std::wstring cacheFilePath(const std::wstring& mapPath);
    // sideFilePath (the base's): the map's path with ".png" appended.

    // Reads an EXR or HDR map as floats with three or four channels (grey
    // maps get three equal ones). FileFormatException for a map that is read
    // only as 8-bit image or not at all, or that has more than four channels;
    // FilesystemException FileTooLarge naming the map for one of more pixels
    // than an environment map may have (kEnvironmentPixelBudget, refused from
    // its header) or than memory holds; the reader's exception otherwise.
    static std::shared_ptr<LUMERIX::mview::Texture> loadEnvironmentTexture(const std::wstring& path);

protected:
    EnvironmentDescriptorPtr createDescriptor(const std::wstring& path) override;
    void afterListing() override;

private:
    // Reports what fails (unless aborted) and then sets `*failed`, so that a
    // listing does not ask again for what it was already told.
    BitmapPtr createThumbnail(const std::wstring& path, bool render, bool* failed = nullptr);

    ThumbnailRenderer m_renderer;
    std::shared_ptr<Base::StartGate> m_thumbnailGate;
    // Listed maps whose thumbnails wait for the gate.
    std::vector<EnvironmentDescriptorPtr> m_pending;
};

} // namespace Vistrel::Viewer::Control::Environments
