// Setting the scene's objects and materials in one step: order, leaving and
// new entries, names that stay, and the preparation flag.
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>

#include <gtest/gtest.h>

namespace {

using namespace LUMERIX::mview;

std::shared_ptr<Material> named(const std::wstring& name)
{
    auto material = std::make_shared<DiffuseMaterial>();
    material->setName(name);
    return material;
}

TEST(SceneContentOrder, ReordersKeepsNamesAndQueuesWhatLeaves)
{
    Scene scene;
    const auto a = createTriangleMeshObject();
    const auto b = createTriangleMeshObject();
    const auto c = createTriangleMeshObject();
    scene.addObject(a);
    scene.addObject(b);
    scene.selectObject(b);
    const auto red = named(L"Red");
    const auto blue = named(L"Blue");
    scene.addMaterial(red);
    scene.addMaterial(blue);
    scene.setNeedsPreparation(false);

    // Only a new order: nothing to prepare, nothing released.
    scene.setContentOrder({b, a}, {blue, red});
    EXPECT_EQ(scene.objects(), (std::vector<std::shared_ptr<SceneObject>>{b, a}));
    EXPECT_EQ(scene.materials(), (std::vector<std::shared_ptr<Material>>{blue, red}));
    EXPECT_FALSE(scene.needsPreparation());
    EXPECT_TRUE(scene.removedObjects().empty());
    EXPECT_EQ(blue->getName(), L"Blue");

    // A new object and a new material of a taken name put before the old.
    const auto secondRed = named(L"Red");
    scene.setContentOrder({c, a, nullptr, c}, {secondRed, red});
    EXPECT_EQ(scene.objects(), (std::vector<std::shared_ptr<SceneObject>>{c, a}));
    EXPECT_EQ(scene.materials(), (std::vector<std::shared_ptr<Material>>{secondRed, red}));
    EXPECT_EQ(red->getName(), L"Red");
    EXPECT_EQ(secondRed->getName(), L"Red (1)");
    EXPECT_TRUE(scene.needsPreparation());
    EXPECT_EQ(scene.removedObjects(), (std::set<std::shared_ptr<SceneObject>>{b}));
    EXPECT_EQ(scene.removedMaterials(), (std::set<std::shared_ptr<Material>>{blue}));
    EXPECT_TRUE(scene.selection().empty());
}

} // namespace
