#pragma once
// The studio-light worlds of blender-data rendered with a sphere and the
// glmark2-data bunny: PNGs kept as CI artefacts, the float images checked for
// NaN and their background against a direct lookup of the world.
#include "SceneFixtures.h"

#include <filesystem>
#include <vector>

namespace LUMERIX::mview {
struct RenderSettings;
}

namespace scenetest {

std::filesystem::path bunnyPath();

// The .exr and .hdr worlds of blender-data, sorted; empty without the package.
std::vector<std::filesystem::path> studioWorlds();

double median(std::vector<double> values);

// The scene seen by `camera` in a square of `size` pixels of `channels`
// floats, through the engine's scene renderer (default settings unless given).
std::vector<float> renderScene(Scene& scene, const Camera& camera, int size, int channels);
std::vector<float> renderScene(Scene& scene, const Camera& camera, int size, int channels,
                               const RenderSettings& settings);

// Renders a diffuse sphere and the bunny under each world and compares the
// background with a direct lookup of the world in each pixel's view direction
// (gtest assertions, reported in the calling test).
void renderWorlds(const std::vector<std::filesystem::path>& files);

} // namespace scenetest
