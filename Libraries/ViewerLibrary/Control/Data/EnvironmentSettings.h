#pragma once
// What steers reading and writing scene files: the environment map a scene
// without one gets, and whether saving writes the environment map and
// renders a preview image. The scene view model's settings carry it; the
// scene file controllers keep a copy. Depends on nothing else of the viewer
// library.

#include <string>

namespace Libraries::ViewerLibrary::Control::Data {

struct EnvironmentSettings {
    // Image file, relative to the executable's folder, installed in every
    // scene read without an environment map.
    std::wstring defaultEnvironmentMap;
    // Scene files are written with the scene's environment map in them.
    bool saveEnvironmentMap = true;
    // Every save renders a new preview image of the scene.
    bool renderPreview = false;
    // A save renders a new preview image when the preview file exists.
    bool updatePreview = false;
};

} // namespace Libraries::ViewerLibrary::Control::Data
