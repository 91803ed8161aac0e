/*
 * Checks how a scene object maps textures, places itself in the scene and copies itself, using a
 * small box object as the concrete type. Each test builds its own box, changes a few settings and
 * compares the computed matrices, rays or copied values with results worked out by hand, so no
 * state passes between tests. Texture mappings are 3x3 homogeneous matrices acting on column
 * vectors, with the shift in the last column.
 */
#include "TestScene.h"

#include <LUMERIX/mview/Scene.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace LUMERIX::mview;
using base::Matrix33f;
using base::Vector3f;
using lxtest::BoxObject;
using lxtest::LambertMaterial;

// The other tests set only what they need and rely on these starting values for the rest, so a
// changed default can break them too.
TEST(SceneObject, NewObjectDefaults)
{
    BoxObject o({0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(o.getRotation(), Matrix33f::identity());
    EXPECT_EQ(o.getPosition(), Vector3f(0, 0, 0));
    EXPECT_EQ(o.getScale(), 1.0f);
    EXPECT_EQ(o.getTextureScale(), 1.0f);
    EXPECT_EQ(o.getMillimetresPerUnit(), 1.0f);
    EXPECT_FALSE(o.isTextureFlipped());
    EXPECT_FALSE(o.isDoubleSided());
    EXPECT_FALSE(o.hasFixedTexCoords());
    EXPECT_TRUE(o.castsShadowFlag);
    EXPECT_TRUE(o.boundsFlag);
    EXPECT_EQ(o.material, nullptr);
}

TEST(SceneObject, TextureTransform)
{
    const float pi = 3.14159265f;
    struct Case {
        const char* name;
        float scale;
        bool flipped;
        float angle;
        float offset[2];
        // The image of the texture coordinate (1, 0) and of (0, 1), homogeneous w = 1.
        float u1[2], v1[2];
    };
    // Each row isolates one or two settings. In the last, (0, 1) turns to (-1, 0) and is then
    // scaled to (-3, 0).
    const Case cases[] = {
        {"scaled and flipped", 2.0f, true, 0.0f, {0, 0}, {2, 0}, {0, -2}},
        {"shifted", 1.0f, false, 0.0f, {0.25f, -0.5f}, {1.25f, -0.5f}, {0.25f, 0.5f}},
        // Rotate by 90 degrees first: (1, 0) -> (0, 1), then scale by 3.
        {"rotated then scaled", 3.0f, false, pi / 2, {0, 0}, {0, 3}, {-3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxObject o({0, 0, 0}, {1, 1, 1});
        o.setTextureScale(c.scale);
        o.setTextureFlipped(c.flipped);
        o.texCoordAngle = c.angle;
        o.texCoordOffset[0] = c.offset[0];
        o.texCoordOffset[1] = c.offset[1];
        const Matrix33f t = o.textureTransform();
        // Column 0 plus column 2 is the image of (1, 0, 1), and column 1 plus column 2 that of (0,
        // 1, 1). The tolerance is needed because the cosine of a rounded pi / 2 is not exactly 0.
        EXPECT_NEAR(t(0, 0) + t(0, 2), c.u1[0], 1e-6f);
        EXPECT_NEAR(t(1, 0) + t(1, 2), c.u1[1], 1e-6f);
        EXPECT_NEAR(t(0, 1) + t(0, 2), c.v1[0], 1e-6f);
        EXPECT_NEAR(t(1, 1) + t(1, 2), c.v1[1], 1e-6f);
        EXPECT_EQ(t(2, 2), 1.0f);
    }
}

TEST(SceneObject, FixedTexCoordsUndoTheMaterialsTileMatrix)
{
    BoxObject o({0, 0, 0}, {1, 1, 1});
    o.setFixedTexCoords(true);
    o.setTextureScale(5.0f);   // ignored with fixed coordinates
    o.material = std::make_shared<LambertMaterial>();
    const Matrix33f t = o.textureTransform();
    // The inverse of diag(1/100, -1/100, 1).
    EXPECT_FLOAT_EQ(t(0, 0), 100.0f);
    EXPECT_FLOAT_EQ(t(1, 1), -100.0f);
    EXPECT_EQ(t(2, 2), 1.0f);
    EXPECT_EQ(t(0, 1), 0.0f);
    // Without a material the usual transform applies.
    o.material.reset();
    // The fixed flag is still set here, so the missing material alone brings the scale of 5 back.
    EXPECT_EQ(o.textureTransform()(0, 0), 5.0f);
}

// A positive angle takes (1, 0) to (cos, -sin), the opposite sense to textureTransform, where 90
// degrees takes it to (0, 1).
TEST(SceneObject, TexCoordRotationTurnsBackwards)
{
    BoxObject o({0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(o.texCoordRotation(), Matrix33f::identity());
    o.texCoordAngle = 0.5f;
    const Matrix33f r = o.texCoordRotation();
    EXPECT_FLOAT_EQ(r(0, 0), std::cos(0.5f));
    EXPECT_FLOAT_EQ(r(0, 1), std::sin(0.5f));
    EXPECT_FLOAT_EQ(r(1, 0), -std::sin(0.5f));
}

TEST(SceneObject, CloneCopiesNameMappingPlacementAndMaterial)
{
    // Values differ from the defaults so that a setting the clone drops shows up.
    BoxObject o({0, 0, 0}, {1, 1, 1}, L"chair");
    o.setTextureScale(2.0f);
    o.setDoubleSided(true);
    o.setPosition({1, 2, 3});
    o.setScale(0.5f);
    o.setDisplacementOffset(0.25f);
    o.castsShadowFlag = false;
    o.material = std::make_shared<LambertMaterial>();
    std::unique_ptr<SceneObject> copy(o.clone());
    EXPECT_EQ(copy->getName(), L"chair");
    EXPECT_EQ(copy->getTextureScale(), 2.0f);
    EXPECT_TRUE(copy->isDoubleSided());
    EXPECT_EQ(copy->getPosition(), Vector3f(1, 2, 3));
    EXPECT_EQ(copy->getScale(), 0.5f);
    // Compares pointers: both objects share one material instance, so editing it affects both.
    EXPECT_EQ(copy->material, o.material);
    // Not part of the copy.
    EXPECT_EQ(copy->getDisplacementOffset(), 0.0f);
    EXPECT_TRUE(copy->castsShadowFlag);
}

TEST(SceneObject, ModelRayKeepsTheRayParameter)
{
    BoxObject o({0, 0, 0}, {1, 1, 1});
    o.setScale(4.0f);
    o.setPosition({10, 0, 0});
    const Ray scene{{10, 0, 8}, {0, 0, -1}};
    // The model direction is not normalised: at scale 4 it has length 1/4, which keeps t equal in
    // both spaces. At t = 8 both give the scene point (10, 0, 0).
    const Ray model = o.modelRay(scene);
    // The point at parameter t is the same point in both spaces.
    for (float t : {0.0f, 2.0f, 8.0f}) {
        const Vector3f back = o.toScene(model.origin + t * model.direction);
        const Vector3f there = scene.origin + t * scene.direction;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(back[i], there[i], 1e-5f) << t;
    }
    // A scale of 0 places nothing: the ray collapses instead of dividing by 0.
    o.setScale(0.0f);
    const Ray none = o.modelRay(scene);
    EXPECT_EQ(none.direction, Vector3f(0, 0, 0));
}
