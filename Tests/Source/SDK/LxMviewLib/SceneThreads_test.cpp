#include "TestScene.h"

#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/Scene.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

using namespace LUMERIX::mview;
using base::Vector3f;
using lxtest::BoxObject;
using lxtest::LambertMaterial;

// Editing, picking and querying one scene from several threads at once: every
// operation holds the scene's lock, so the end state is the sum of the edits
// and a thread sanitizer build sees no race.
TEST(SceneThreads, EditsPicksAndQueriesFromSeveralThreads)
{
    Scene scene;
    constexpr int kRounds = 1000;
    // Unique names cost a scan per candidate: fewer materials.
    constexpr int kMaterials = 200;
    auto material = std::make_shared<LambertMaterial>(L"shared", 1.0f, true);
    std::atomic<int> picked{0};

    std::vector<std::thread> threads;
    threads.emplace_back([&] {   // objects come and go
        for (int k = 0; k < kRounds; ++k) {
            auto o = std::make_shared<BoxObject>(Vector3f(-1, -1, -1), Vector3f(1, 1, 1));
            o->setPosition(Vector3f(float(k % 5), 0, 0));
            o->material = material;
            scene.addObject(o);
            scene.selectObject(o);
            if (k % 2 == 1) {
                scene.removeObject(o);
                scene.updateBoundingBox();
            }
        }
    });
    threads.emplace_back([&] {   // materials with clashing names
        for (int k = 0; k < kMaterials; ++k)
            scene.addMaterial(std::make_shared<LambertMaterial>(L"paint"));
    });
    threads.emplace_back([&] {   // point lights filed and unfiled
        for (int k = 0; k < kRounds; ++k) {
            const std::size_t index = scene.addLight(PointLight::create(), true);
            if (k % 2 == 0)
                scene.fileLightAt(index, false);
        }
    });
    threads.emplace_back([&] {   // the view: picking and queries
        for (int k = 0; k < kRounds; ++k) {
            SurfacePoint hit;
            if (scene.pickObject(Ray{{0, 0, 10}, {0, 0, -1}}, hit, 0.0f, 100.0f))
                ++picked;
            (void)scene.usesTessellation();
            (void)scene.sceneBounds();
            (void)scene.sceneRadius();
            (void)scene.lightCountsByType();
            (void)scene.materials();
            (void)scene.selection();
            scene.resetFileVersion();
            (void)scene.fileVersion();
        }
    });
    for (std::thread& t : threads)
        t.join();

    EXPECT_EQ(scene.objects().size(), std::size_t(kRounds / 2));
    EXPECT_EQ(scene.selection().size(), std::size_t(kRounds / 2));
    EXPECT_EQ(scene.removedObjects().size(), std::size_t(kRounds / 2));
    const auto materials = scene.materials();
    ASSERT_EQ(materials.size(), std::size_t(kMaterials));
    std::set<std::wstring> names;
    for (const auto& m : materials)
        names.insert(m->getName());
    EXPECT_EQ(names.size(), std::size_t(kMaterials));
    EXPECT_EQ(scene.lightCount(), std::size_t(kRounds));
    EXPECT_EQ(scene.lightCountOfType(0), std::size_t(kRounds / 2));
    // Filed lights keep their indices in step with their list.
    for (std::size_t k = 0; k < scene.lightCount(); ++k) {
        const LightEntry e = scene.lightEntry(k);
        if (e.type == 0) {
            EXPECT_EQ(scene.getLightById(LightId(0, e.index)), e.light);
        }
    }
    EXPECT_TRUE(scene.usesTessellation());
}
