#pragma once
// What a caller hands to the scene file operations (Scene::save, Scene::load,
// Scene::read): whether the viewing camera and the environment image travel
// with the scene, and the camera written or read.
//
// A scene file (".mvs") is "MVSC", the version (5 written), the display name
// in UTF-8, the environment image with its file name, the environment colour
// meta data, optionally the camera, then every material and every object as
// class key and class block, each object followed by its material's name.

#include <LUMERIX/mview/Camera.h>

namespace LUMERIX::mview {

struct SceneFileOptions {
    // Set by reading: the file holds a camera block.
    bool hasCamera = false;
    // Saving writes `camera`.
    bool saveCamera = false;
    // Saving writes the environment image when the scene has one.
    bool saveEnvironment = true;
    Camera camera;
};

} // namespace LUMERIX::mview
