// Scene files with the GL context current, as the viewer loads them: a
// prepared scene gives back every GL object before the file replaces its
// content, and the loaded scene prepares and draws.

#include "GlFixture.h"
#include "SceneFixtures.h"

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneFile.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>

#include "TestSupport.h"

#include <string>

using namespace scenetest;

TEST_F(GlTest, LoadingAPreparedSceneReleasesItsGlObjectsFirst)
{
    MaterialRegistry::clear();
    initialize(nullptr);
    lxtest::TempDir dir;
    const std::string path = dir.file("scene.mvs");
    {
        Scene source;
        auto paint = diffuse(0.2f, 0.4f, 0.6f);
        paint->setName(L"Paint");
        add(source, meshObject(boxMesh(base::Vector3f(-1, -1, -1), base::Vector3f(1, 1, 1)), paint, L"box"));
        source.save(std::wstring(path.begin(), path.end()), SceneFileOptions());
    }

    Scene scene;
    auto material = diffuse(0.5f, 0.5f, 0.5f);
    auto sphere = meshObject(sphereMesh(16, 8), material, L"sphere");
    add(scene, sphere);
    scene.prePrepareGL(RenderSettings(), nullptr, true);
    scene.prepareGL(RenderSettings(), nullptr, true, true);
    ASSERT_NE(material->program.programId(), 0u);
    ASSERT_NE(sphere->vertexBuffer().bufferId(), 0u);

    SceneFileOptions options;
    scene.load(std::wstring(path.begin(), path.end()), options);
    EXPECT_EQ(material->program.programId(), 0u);
    EXPECT_EQ(sphere->vertexBuffer().bufferId(), 0u);
    ASSERT_EQ(scene.objects().size(), 1u);
    EXPECT_EQ(scene.objects()[0]->getName(), L"box");
    EXPECT_EQ(scene.objects()[0]->material, scene.materials().at(0));

    // The loaded scene prepares like any other.
    scene.prePrepareGL(RenderSettings(), nullptr, true);
    scene.prepareGL(RenderSettings(), nullptr, true, true);
    const auto loaded = std::dynamic_pointer_cast<DiffuseMaterial>(scene.materials().at(0));
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded->program.programId(), 0u);
    scene.clear(true);
    EXPECT_EQ(loaded->program.programId(), 0u);
}
