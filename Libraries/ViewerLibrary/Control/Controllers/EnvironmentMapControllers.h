#pragma once
// The scenes control's image work: loading a high-dynamic-range image as the
// scene's environment map (status kind 2) and writing an image of the 3-D
// view to a file (status kind 7). Failures leave run() after the finished
// status and reach the control's error signal.

#include <Libraries/ViewerLibrary/Control/Controllers/SceneController.h>

#include <memory>
#include <string>

namespace LUMERIX::utils {
class TextureBase;
}

namespace Libraries::ViewerLibrary::Control::Controllers {

class LoadEnvironmentMapController : public SceneController {
public:
    LoadEnvironmentMapController(ScenesControlSignalsPtr reports, std::wstring path);
    ~LoadEnvironmentMapController() override;

protected:
    // Emits environmentMapLoaded once with a float or half-float texture of
    // three or four channels (fewer are widened to three). Throws
    // FilesystemException code 1 for a missing file, FileTooLarge naming it
    // for a map of more pixels than an environment's budget (refused from its
    // header) or one that memory cannot hold, and FileFormatException for an
    // 8-bit image, more than four channels or colour meta data that forms no
    // light colour system.
    void work() override;

private:
    std::wstring m_path;
};

class SaveScreenshotController : public SceneController {
public:
    // `image` is a Texture<float> or a Texture<unsigned char>; the format
    // follows the extension of `path`.
    SaveScreenshotController(ScenesControlSignalsPtr reports, std::shared_ptr<LUMERIX::utils::TextureBase> image,
                             std::wstring path);
    ~SaveScreenshotController() override;

protected:
    // Throws FilesystemException code 4 for a read-only target (before
    // anything is written) or a denied write, code 6 for an unknown format
    // or another failed write; an existing target stays as it was then.
    void work() override;

private:
    std::shared_ptr<LUMERIX::utils::TextureBase> m_image;
    std::wstring m_path;
};

} // namespace Libraries::ViewerLibrary::Control::Controllers
