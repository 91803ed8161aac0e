#pragma once
// Small images rendered off screen with the engine: an object on a
// transparent background, an environment map seen from its centre, and the
// preview of a material. Each call builds its own engine scene, camera and
// renderer and destroys them again; nothing is shared with an interactive
// view. Without a current GL context the engine's hidden one is used, so the
// functions run on worker threads; calls from several threads take turns.

#include <Libraries/Basics/Images/Bitmap.h>

#include <memory>
#include <string>

namespace LUMERIX::mview {
class Material;
class SceneObject;
class Texture;
} // namespace LUMERIX::mview

namespace LUMERIX::utils {
class ProgressListener;
}

namespace Libraries::Materials::Thumbnails {
class Thumbnail;
}

namespace Libraries::Scenes {

// 256 x 256 pixels of a clone of `object`, centred, lit by two point lights,
// alpha 0 where the object does not cover the pixel. The object itself is
// not changed. Once `progress` (may be null) is canceled, the call throws
// instead of waiting for its turn or going on with the next step (the
// render's scene preparation asks it too).
Basics::Images::BitmapPtr renderObjectThumbnail(const std::shared_ptr<LUMERIX::mview::SceneObject>& object,
                                                LUMERIX::utils::ProgressListener* progress = nullptr);

// width x height pixels of the environment seen from its centre, scaled so
// that the brightest component of its average colour shows as 0.75 before
// the display gamma of 2.2; opaque. The environment's filtering, and the
// wait for the call's turn, ask `progress` (may be null) whether it is
// canceled, and then throw.
Basics::Images::BitmapPtr renderEnvironmentThumbnail(const std::shared_ptr<LUMERIX::mview::Texture>& environmentMap,
                                                     int width, int height,
                                                     LUMERIX::utils::ProgressListener* progress = nullptr);

// The material's CPU preview on a patch of 50 mm: 256 x 256 RGB with its
// coverage, the material's colour meta data, and the row-order flag set for
// materials of material files. No OpenGL.
std::shared_ptr<Materials::Thumbnails::Thumbnail>
renderMaterialThumbnail(const std::shared_ptr<LUMERIX::mview::Material>& material);

// A 768 x 768 preview of the scene file `sceneFile`, written to `imageFile`
// as a four-channel 32-bit float OpenEXR image (ZIP), red, green, blue,
// alpha, scaled so that the environment's average brightness is 1. A scene
// without environment map gets `defaultEnvironmentMap` (relative to the
// program's folder). FilesystemException FileNotWritable with the image path
// when it cannot be written, FileNotReadable for a default map that cannot
// be read, FileTooLarge naming it when it has more pixels than an
// environment map's budget or than memory holds; the engine's exceptions for a scene file it cannot read.
void renderScenePreview(const std::wstring& sceneFile, const std::wstring& imageFile,
                        const std::wstring& defaultEnvironmentMap);

// Scale that maps an average colour component `reference` to 1: 1 / reference,
// or 1 for a black environment (reference at most 1e-6), which would
// otherwise fill the image with infinities and NaN.
double brightnessScale(double reference) noexcept;

} // namespace Libraries::Scenes
