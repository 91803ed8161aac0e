// The studio-world renders' bodies, compiled once for the default and the
// full GL suites.
#include "StudioWorlds.h"

#include <LUMERIX/mview/Camera.h>
#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/core/OpenGLSceneRenderer.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/utils/Texture.h>
#include <LUMERIX/utils/Texture.h>

#include <TestSupport.h>

#include <Eigen/Dense>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace scenetest {

std::filesystem::path bunnyPath() { return "/usr/share/glmark2/models/bunny.obj"; }

// The .exr and .hdr worlds of blender-data, sorted; empty without the package.
std::vector<std::filesystem::path> studioWorlds()
{
    const std::filesystem::path folder = "/usr/share/blender/datafiles/studiolights/world";
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // With an error code passed in, a missing folder yields the end iterator instead of an
    // exception, so the loop runs zero times and the list stays empty.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().extension() == ".exr" || entry.path().extension() == ".hdr")
            files.push_back(entry.path());
    // Directory iteration order is unspecified; sorting makes the worlds come in the same order on
    // each run.
    std::sort(files.begin(), files.end());
    return files;
}

// Takes a copy because nth_element reorders its input. With an even count the upper of the two
// middle values is returned: 1, 2, 3, 4 gives index 2, so 3.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

std::vector<float> renderScene(Scene& scene, const Camera& camera, int size, int channels)
{
    return renderScene(scene, camera, size, channels, RenderSettings());
}

std::vector<float> renderScene(Scene& scene, const Camera& camera, int size, int channels,
                               const RenderSettings& settings)
{
    OpenGLSceneRenderer renderer;
    renderer.setRenderSettings(settings);
    // Prefilled with -1 so that a pixel the renderer never wrote is recognisable: the background's
    // alpha check for 0 in renderWorlds would fail on it.
    std::vector<float> pixels(std::size_t(size) * std::size_t(size) * std::size_t(channels), -1.0f);
    renderer.render(scene, camera, pixels.data(), {unsigned(size), unsigned(size)}, channels, nullptr);
    return pixels;
}

// Renders a diffuse sphere and the bunny under each world and compares the
// background with a direct lookup of the world in each pixel's view direction.
void renderWorlds(const std::vector<std::filesystem::path>& files)
{
    const std::filesystem::path bunnyFile = bunnyPath();
    std::error_code ec;
    LXTEST_REQUIRE_ORACLE(std::filesystem::exists(bunnyFile, ec), "glmark2-data's bunny");
    ASSERT_FALSE(files.empty());

    auto bunny = createTriangleMeshObject();
    bunny->loadOBJ(bunnyFile.wstring(), true);
    // Centred on the origin with a largest extent of 2.
    const SimpleTriMesh<float>& mesh = bunny->mesh();
    const base::Vector3f centre = (mesh.bboxMin + mesh.bboxMax) * 0.5f;
    bunny->mesh().translate(base::Vector3f(0, 0, 0) - centre);
    // `mesh` refers to the bunny's own mesh. The extent is a difference of corners, so the
    // translation above does not change it.
    const base::Vector3f extent = mesh.bboxMax - mesh.bboxMin;
    // An extent of 0.16 x 0.15 x 0.12 gives a scale of 12.5. The scaled box then fits a cube of
    // side 2, whose half diagonal is about 1.73, just inside the 1.8 used to pick background
    // pixels.
    bunny->setScale(2.0f / std::max(extent[0], std::max(extent[1], extent[2])));
    bunny->updateDerivedData();
    bunny->material = diffuse(0.7f, 0.7f, 0.7f);
    bunny->setName(L"bunny");

    lxtest::TempDir cache;
    constexpr int kSize = 128;
    RenderSettings settings;
    settings.environmentLighting = true;
    const Camera camera = lookAt({0.3, 0.4, 4}, {0, 0, 0}, 2.0 * std::atan(3.0 / 4.0), kSize, 200.0f);
    // Must equal the position given to lookAt, since the ray test below starts from it.
    const Eigen::Vector3d eye(0.3, 0.4, 4);
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        Texture world;
        ASSERT_TRUE(world.load(file.wstring(), true));
        Scene scene;
        scene.setCacheFolder(std::wstring(cache.path().begin(), cache.path().end()));
        scene.setEnvironmentMap(world, file.wstring());
        const LUMERIX::utils::Texture<float> image = scene.environmentImage();
        const base::Matrix33f toRendering = scene.lightToRenderingMatrix(settings);
        auto sphere = meshObject(sphereMesh(64, 32), diffuse(0.7f, 0.7f, 0.7f), L"sphere");
        // The bunny outlives each scene and is added again for the next world, while the sphere is
        // rebuilt per world.
        for (const auto& object : {sphere, bunny}) {
            add(scene, object);
            const std::vector<float> bgra = renderScene(scene, camera, kSize, 4, settings);
            EXPECT_TRUE(std::all_of(bgra.begin(), bgra.end(), [](float v) { return std::isfinite(v); }));
            std::vector<double> differences;
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) {
                    // eye + d * eye.dot(-d) is the point of the ray closest to the origin,
                    // provided d has unit length. A ray aimed at the origin gives a distance of 0
                    // and is skipped.
                    const Eigen::Vector3d d = pixelRay(camera, x, y, kSize, kSize);
                    // Rays that pass the object's bounding sphere (radius 1.8).
                    if ((eye + d * eye.dot(-d)).norm() < 1.8)
                        continue;
                    const Eigen::Vector3d seen = latLongLookup(image, d);
                    // Sums over the rows of the matrix, so this is its transpose applied to the
                    // looked-up colour; swapping the indices would give a different colour.
                    Eigen::Vector3d expected = Eigen::Vector3d::Zero();
                    for (int c = 0; c < 3; ++c)
                        for (int k = 0; k < 3; ++k)
                            expected[c] += seen[k] * toRendering(k, c);
                    const float* p = &bgra[(std::size_t(y) * kSize + std::size_t(x)) * 4];
                    const Eigen::Vector3d got(p[2], p[1], p[0]);
                    // Relative error, with a floor on the divisor so that a black background does
                    // not divide by zero.
                    differences.push_back((got - expected).norm() / std::max(expected.norm(), 1e-6));
                    EXPECT_EQ(p[3], 0.0f);
                }
            // At least 5001 of the 16384 pixels must be background. This also keeps median from
            // returning its 0.0 for an empty list, which would pass the next check.
            ASSERT_GT(differences.size(), 5000u);
            EXPECT_LE(median(differences), 0.02);
            const std::string name =
                file.stem().string() + (object == sphere ? "_sphere.png" : "_bunny.png");
            EXPECT_TRUE(writeRenderPng(name, bgra, kSize, kSize, 4));
            // Taken out again so that the next object is rendered alone against the background.
            scene.removeObject(object);
        }
        scene.releaseGL();
    }
}

} // namespace scenetest
