#include "TestScene.h"

#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/utils/Texture.h>

#include <LUMERIX/utils/ColorMetaData.h>
#include <LUMERIX/utils/ColorSpaceLinear.h>

#include <Wvf/resource/ColorSpec.h>
#include <LUMERIX/utils/Texture.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

using namespace LUMERIX::mview;
using base::Matrix33f;
using base::Vector3f;
using lxtest::BoxObject;
using lxtest::LambertMaterial;

namespace {

std::shared_ptr<BoxObject> placedBox(Vector3f min, Vector3f max, Vector3f position = {0, 0, 0}, float scale = 1.0f,
                                     Matrix33f rotation = Matrix33f::identity())
{
    auto o = std::make_shared<BoxObject>(min, max);
    o->setPosition(position);
    o->setScale(scale);
    o->setRotation(rotation);
    return o;
}

Matrix33f rotationZ90()
{
    Matrix33f r;
    r(0, 1) = -1.0f;   // x' = -y
    r(1, 0) = 1.0f;    // y' = x
    r(2, 2) = 1.0f;
    return r;
}

void expectSceneVector(const Vector3f& actual, const Vector3f& expected, float tolerance = 1e-5f)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

std::shared_ptr<PointLight> pointLight(bool castsShadow = false)
{
    auto l = PointLight::create();
    l->castsShadow = castsShadow;
    return l;
}

// Distinct stand-ins for shadow maps: the scene only moves them between its
// tables and never looks inside.
std::shared_ptr<ShadowMap> token(std::uintptr_t k)
{
    return std::shared_ptr<ShadowMap>(std::shared_ptr<void>(), reinterpret_cast<ShadowMap*>(0x1000 + 0x10 * k));
}

} // namespace

// ---------------------------------------------------------------- materials and objects

TEST(SceneMaterials, NamesStayUniqueInInsertionOrder)
{
    struct Case {
        const char* name;
        std::vector<std::wstring> added;
        std::vector<std::wstring> expected;
    };
    const Case cases[] = {
        {"three of one name", {L"N", L"N", L"N"}, {L"N", L"N (1)", L"N (2)"}},
        {"suffix taken first", {L"N (1)", L"N", L"N"}, {L"N (1)", L"N", L"N (2)"}},
        {"case matters", {L"n", L"N"}, {L"n", L"N"}},
        {"suffixed name again", {L"N", L"N (1)", L"N (1)"}, {L"N", L"N (1)", L"N (1) (1)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        for (const std::wstring& n : c.added)
            scene.addMaterial(std::make_shared<LambertMaterial>(n));
        const auto list = scene.materials();
        ASSERT_EQ(list.size(), c.expected.size());
        for (std::size_t k = 0; k < list.size(); ++k)
            EXPECT_EQ(list[k]->getName(), c.expected[k]) << k;
    }
}

TEST(SceneMaterials, SameMaterialTwiceIsListedOnceAndRemovalQueuesIt)
{
    Scene scene;
    auto m = std::make_shared<LambertMaterial>(L"Default");
    m->isDefault = true;
    scene.addMaterial(m);
    scene.addMaterial(m);
    EXPECT_EQ(scene.materials().size(), 1u);
    EXPECT_EQ(m->getName(), L"Default");
    EXPECT_EQ(scene.findMaterialByName(L"default", false), m);
    EXPECT_EQ(scene.findMaterialByName(L"DEF", true), m);
    EXPECT_EQ(scene.findMaterialByName(L"DEF", false), nullptr);
    EXPECT_EQ(scene.defaultMaterial(), m);
    scene.removeMaterial(m);
    EXPECT_TRUE(scene.materials().empty());
    EXPECT_EQ(scene.removedMaterials().count(m), 1u);
}

TEST(SceneObjects, ObjectAddedTwiceIsListedTwiceAndRemovedAtOnce)
{
    Scene scene;
    auto a = placedBox({0, 0, 0}, {1, 1, 1});
    auto b = placedBox({0, 0, 0}, {1, 1, 1});
    scene.addObject(a);
    scene.addObject(b);
    scene.addObject(a);
    ASSERT_EQ(scene.objects().size(), 3u);
    EXPECT_EQ(scene.objects()[2], a);
    scene.selectObject(a);
    scene.selectObject(a);
    EXPECT_EQ(scene.selection().size(), 1u);
    scene.removeObject(a);
    ASSERT_EQ(scene.objects().size(), 1u);
    EXPECT_EQ(scene.objects()[0], b);
    EXPECT_TRUE(scene.selection().empty());
    EXPECT_EQ(scene.removedObjects().count(a), 1u);
}

TEST(SceneObjects, TessellationIsAskedOfTheObjectsMaterials)
{
    Scene scene;
    auto plain = placedBox({0, 0, 0}, {1, 1, 1});
    auto bare = placedBox({0, 0, 0}, {1, 1, 1});
    plain->material = std::make_shared<LambertMaterial>(L"a", 1.0f, false);
    scene.addObject(plain);
    scene.addObject(bare);   // no material: does not count
    EXPECT_FALSE(scene.usesTessellation());
    auto tessellated = placedBox({0, 0, 0}, {1, 1, 1});
    tessellated->material = std::make_shared<LambertMaterial>(L"b", 1.0f, true);
    scene.addObject(tessellated);
    EXPECT_TRUE(scene.usesTessellation());
}

TEST(SceneObjects, ClearingMaterialsAndObjectsReleasesThem)
{
    Scene scene;
    auto m = std::make_shared<LambertMaterial>(L"m");
    auto o = placedBox({0, 0, 0}, {1, 1, 1});
    scene.addMaterial(m);
    scene.addObject(o);
    scene.selectObject(o);
    scene.clearMaterials();
    scene.removeAllObjects();
    EXPECT_EQ(m->unprepareCount, 1);
    EXPECT_EQ(o->releaseCount, 1);
    EXPECT_TRUE(scene.materials().empty());
    EXPECT_TRUE(scene.objects().empty());
    EXPECT_TRUE(scene.selection().empty());
}

// ---------------------------------------------------------------- lights

TEST(SceneLights, AddingWithoutFilingLeavesTheLightUntyped)
{
    Scene scene;
    scene.setNeedsPreparation(false);
    EXPECT_EQ(scene.addLight(pointLight(), false), 0u);
    EXPECT_EQ(scene.addLight(DirectionalLight::create(), true), 1u);
    EXPECT_EQ(scene.lightEntry(0).type, 5);
    EXPECT_EQ(scene.lightEntry(0).index, 0u);
    EXPECT_EQ(scene.lightEntry(1).type, 4);
    EXPECT_EQ(scene.lightCountsByType(), (std::array<std::size_t, 5>{0, 0, 0, 0, 1}));
    EXPECT_TRUE(scene.needsPreparation());
    // An untyped entry takes a light of any type and stays untyped.
    auto direct = DirectionalLight::create();
    scene.setLight(0, direct);
    EXPECT_EQ(scene.getLight(0), direct);
    EXPECT_EQ(scene.lightEntry(0).type, 5);
    EXPECT_EQ(scene.lightCountOfType(4), 1u);
}

TEST(SceneLights, UnfilingTheFirstOfThreeMovesTheOthersAndTheirShadowMaps)
{
    Scene scene;
    std::shared_ptr<PointLight> lights[3] = {pointLight(true), pointLight(true), pointLight(true)};
    for (auto& l : lights)
        scene.addLight(l, true);
    for (std::uint64_t k = 0; k < 3; ++k)
        scene.setShadowMap(LightId(0, k), token(k));
    scene.setShadowMap(LightId(4, 0), token(9));   // another type stays put

    scene.fileLightAt(0, false);

    EXPECT_EQ(scene.lightEntry(0).type, 5);
    EXPECT_EQ(scene.lightEntry(1).index, 0u);
    EXPECT_EQ(scene.lightEntry(2).index, 1u);
    EXPECT_EQ(scene.getLightById(LightId(0, 0)), lights[1]);
    EXPECT_EQ(scene.getLightById(LightId(0, 1)), lights[2]);
    const auto maps = scene.shadowMaps();
    const std::map<LightId, std::shared_ptr<ShadowMap>> expected{
        {LightId(0, 0), token(1)}, {LightId(0, 1), token(2)}, {LightId(4, 0), token(9)}};
    EXPECT_EQ(maps, expected);
    EXPECT_EQ(scene.retiredShadowMaps(), std::list<std::shared_ptr<ShadowMap>>{token(0)});

    // Filing again puts it at the end of its type's list.
    scene.fileLightAt(0, true);
    EXPECT_EQ(scene.lightEntry(0).type, 0);
    EXPECT_EQ(scene.lightEntry(0).index, 2u);
    EXPECT_EQ(scene.getLightById(LightId(0, 2)), lights[0]);
    // Filing a filed light again changes nothing.
    scene.fileLightAt(0, true);
    EXPECT_EQ(scene.lightCountOfType(0), 3u);
}

TEST(SceneLights, RefusedEditsLeaveTheSceneUnchanged)
{
    struct Case {
        const char* name;
        std::size_t index;
        bool directional;
        bool fileInstead;
        const char* message;
    };
    const Case cases[] = {
        {"wrong type", 0, true, false, "Overwriting light with object of wrong type"},
        {"bad index", 2, false, false, "invalid vector<T> subscript"},
        {"bad index when filing", 7, false, true, "invalid vector<T> subscript"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        auto first = pointLight();
        auto second = pointLight();
        scene.addLight(first, true);
        scene.addLight(second, false);
        scene.setNeedsPreparation(false);
        std::shared_ptr<Light> replacement = c.directional ? std::shared_ptr<Light>(DirectionalLight::create())
                                                           : std::shared_ptr<Light>(pointLight());
        try {
            if (c.fileInstead)
                scene.fileLightAt(c.index, true);
            else
                scene.setLight(c.index, replacement);
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(std::string(c.message) == "invalid vector<T> subscript",
                      dynamic_cast<const std::out_of_range*>(&e) != nullptr);
        }
        EXPECT_EQ(scene.lightCount(), 2u);
        EXPECT_EQ(scene.getLight(0), first);
        EXPECT_EQ(scene.getLight(1), second);
        EXPECT_EQ(scene.lightEntry(0).type, 0);
        EXPECT_EQ(scene.lightEntry(1).type, 5);
        EXPECT_EQ(scene.lightCountsByType(), (std::array<std::size_t, 5>{1, 0, 0, 0, 0}));
        EXPECT_FALSE(scene.needsPreparation());
    }
}

TEST(SceneLights, ReplacingAFiledLightWithoutShadowRetiresItsShadowMap)
{
    Scene scene;
    scene.addLight(pointLight(true), true);
    scene.setShadowMap(LightId(0, 0), token(0));
    auto plain = pointLight(false);
    scene.setLight(0, plain);
    EXPECT_EQ(scene.getLightById(LightId(0, 0)), plain);
    EXPECT_TRUE(scene.shadowMaps().empty());
    EXPECT_EQ(scene.retiredShadowMaps().size(), 1u);
}

TEST(SceneLights, RemoveAllLightsUnfilesEverything)
{
    Scene scene;
    for (int k = 0; k < 3; ++k)
        scene.addLight(pointLight(true), true);
    scene.addLight(DirectionalLight::create(), true);
    scene.setShadowMap(LightId(0, 1), token(1));
    scene.setShadowMap(LightId(4, 0), token(4));
    scene.removeAllLights();
    EXPECT_EQ(scene.lightCount(), 0u);
    EXPECT_EQ(scene.lightCountsByType(), (std::array<std::size_t, 5>{}));
    EXPECT_TRUE(scene.shadowMaps().empty());
    EXPECT_EQ(scene.retiredShadowMaps().size(), 2u);
}

// ---------------------------------------------------------------- light colour systems

TEST(SceneColorSystems, NewSceneUsesSrgbD65ForBothSystems)
{
    // IEC 61966-2-1, linear sRGB to XYZ for column vectors; the scene applies
    // colour matrices to row vectors, so it holds the transpose.
    const double iec[3][3] = {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
    Scene scene;
    const Matrix33f point = scene.pointLightCameraToXYZ();
    const Matrix33f environment = scene.environmentCameraToXYZ();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(point(r, c), iec[c][r], 1e-4) << r << "," << c;
            EXPECT_NEAR(environment(r, c), iec[c][r], 1e-4) << r << "," << c;
        }
    }
    EXPECT_EQ(scene.pointLightSystemResponse().rows(), 3);
    EXPECT_EQ(scene.pointLightSystemResponse().cols(), 176);
    EXPECT_EQ(scene.wavelengths().size(), 176u);
    EXPECT_EQ(scene.wavelengths().front(), 380.0f);
    EXPECT_EQ(scene.wavelengths().back(), 730.0f);
    EXPECT_EQ(scene.colorMatchingFunctions().values.cols(), 176);
    // The colour specifications of both systems describe the same space.
    for (const auto& transform : {scene.pointLightColorTransform(), scene.environmentColorTransform()}) {
        ASSERT_TRUE(transform);
        float m[9] = {};
        ASSERT_TRUE(transform->xyzMatrix(m));
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(m[r * 3 + c], iec[c][r], 1e-3) << r << "," << c;
    }
}

TEST(SceneColorSystems, EachSystemKeepsTheColourSpecificationOfItsMetaData)
{
    // Adobe RGB (1998), linear RGB to XYZ for column vectors (Adobe's
    // specification, section 4.3.4.3).
    const double adobeToXYZ[3][3] = {
        {0.5767, 0.1856, 0.1882}, {0.2973, 0.6274, 0.0753}, {0.0270, 0.0707, 0.9911}};
    LUMERIX::utils::ColorMetaData adobe;
    adobe.description = "AdobeRGB_measured";
    adobe.colorSpace = LUMERIX::utils::ColorSpaceLinear("AdobeRGB");
    adobe.hasColorSpace = true;
    for (const bool environment : {true, false}) {
        SCOPED_TRACE(environment);
        Scene scene;
        const auto other = environment ? scene.pointLightColorTransform() : scene.environmentColorTransform();
        if (environment)
            scene.setEnvironmentLightColorSpec(adobe);
        else
            scene.setPointLightColorSpec(adobe);
        const auto transform = environment ? scene.environmentColorTransform() : scene.pointLightColorTransform();
        ASSERT_TRUE(transform);
        float m[9] = {};
        ASSERT_TRUE(transform->xyzMatrix(m));
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(m[r * 3 + c], adobeToXYZ[c][r], 1e-3) << r << "," << c;
        // The other system keeps its own.
        EXPECT_EQ(environment ? scene.pointLightColorTransform() : scene.environmentColorTransform(), other);
    }
}

TEST(SceneColorSystems, AFailedSpecificationChangesNothing)
{
    Scene scene;
    LUMERIX::utils::ColorMetaData adobe;
    adobe.description = "AdobeRGB";
    adobe.colorSpace = LUMERIX::utils::ColorSpaceLinear("AdobeRGB");
    adobe.hasColorSpace = true;
    scene.setEnvironmentLightColorSpec(adobe);
    scene.setPointLightColorSpec(adobe);

    // A camera-to-XYZ matrix that cannot be inverted describes no colour system.
    LUMERIX::utils::ColorMetaData broken;
    broken.description = "broken";
    broken.hasXyzMatrix = true;
    broken.xyzMatrix = Matrix33f();
    struct Case {
        const char* message;
        bool environment;
    };
    for (const Case& c : {Case{"invalid env. light color spec", true}, Case{"invalid point light color spec", false}}) {
        SCOPED_TRACE(c.message);
        const Matrix33f environmentBefore = scene.environmentCameraToXYZ();
        const Matrix33f pointBefore = scene.pointLightCameraToXYZ();
        const auto responseBefore = scene.pointLightSystemResponse();
        const auto conversionBefore = scene.environmentConversion();
        const auto environmentTransformBefore = scene.environmentColorTransform();
        const auto pointTransformBefore = scene.pointLightColorTransform();
        try {
            if (c.environment)
                scene.setEnvironmentLightColorSpec(broken);
            else
                scene.setPointLightColorSpec(broken);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("EXCEPTION(", 0), 0u) << text;
            EXPECT_NE(text.find(std::string("): ") + c.message), std::string::npos) << text;
        }
        EXPECT_EQ(scene.environmentColorMetaData().description, "AdobeRGB");
        EXPECT_EQ(scene.environmentCameraToXYZ(), environmentBefore);
        EXPECT_EQ(scene.pointLightCameraToXYZ(), pointBefore);
        EXPECT_EQ(scene.pointLightSystemResponse(), responseBefore);
        EXPECT_EQ(scene.environmentConversion(), conversionBefore);
        EXPECT_EQ(scene.environmentColorTransform(), environmentTransformBefore);
        EXPECT_EQ(scene.pointLightColorTransform(), pointTransformBefore);
        EXPECT_EQ(pointBefore, adobe.colorSpace.matrix);
    }
}

// ---------------------------------------------------------------- geometry

TEST(SceneGeometry, EmptySceneHasTheUnitBoxesAndTheDefaultRadius)
{
    Scene scene;
    scene.updateBoundingBox();
    for (const BoundingBox& b : {scene.sceneBounds(), scene.shadowCasterBounds(), scene.secondaryBounds()}) {
        EXPECT_EQ(b.min, Vector3f(-1, -1, -1));
        EXPECT_EQ(b.max, Vector3f(1, 1, 1));
    }
    EXPECT_EQ(scene.sceneRadius(), 5000.0f);
}

TEST(SceneGeometry, BoxesHoldTheTransformedCorners)
{
    struct Case {
        const char* name;
        std::shared_ptr<BoxObject> object;
        Vector3f min, max;
    };
    const Case cases[] = {
        {"identity", placedBox({-1, -2, -3}, {1, 2, 3}), {-1, -2, -3}, {1, 2, 3}},
        {"placed", placedBox({0, 0, 0}, {1, 1, 1}, {10, 0, -5}), {10, 0, -5}, {11, 1, -4}},
        {"scaled", placedBox({0, 0, 0}, {1, 2, 3}, {0, 0, 0}, 2.0f), {0, 0, 0}, {2, 4, 6}},
        {"rotated", placedBox({0, 0, 0}, {2, 1, 1}, {0, 0, 0}, 1.0f, rotationZ90()), {-1, 0, 0}, {0, 2, 1}},
        {"all three", placedBox({0, 0, 0}, {2, 1, 1}, {1, 1, 1}, 3.0f, rotationZ90()), {-2, 1, 1}, {1, 7, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.addObject(c.object);
        expectSceneVector(scene.sceneBounds().min, c.min);
        expectSceneVector(scene.sceneBounds().max, c.max);
        const float radius = 10.0f * std::max(c.min.length(), c.max.length());
        EXPECT_NEAR(scene.sceneRadius(), radius, 1e-4f * radius);
    }
}

TEST(SceneGeometry, FlagsChooseTheShadowAndSecondaryBoxes)
{
    Scene scene;
    auto caster = placedBox({0, 0, 0}, {1, 1, 1});
    auto other = placedBox({5, 5, 5}, {6, 6, 6});
    other->castsShadowFlag = false;
    caster->boundsFlag = false;
    scene.addObject(caster);
    scene.addObject(other);
    EXPECT_EQ(scene.sceneBounds().min, Vector3f(0, 0, 0));
    EXPECT_EQ(scene.sceneBounds().max, Vector3f(6, 6, 6));
    EXPECT_EQ(scene.shadowCasterBounds().max, Vector3f(1, 1, 1));
    EXPECT_EQ(scene.secondaryBounds().min, Vector3f(5, 5, 5));
}

TEST(SceneGeometry, PickingFindsTheNearerObjectInAnyOrder)
{
    // Two overlapping boxes along the ray: the near one's front face at z = 2,
    // the far one's at z = 1 (made of a unit box scaled by 2 and placed).
    auto nearBox = placedBox({-1, -1, -1}, {1, 1, 1}, {0, 0, 1});
    auto farBox = placedBox({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, 2.0f, rotationZ90());
    const Ray ray{{0.25f, 0.5f, 10.0f}, {0, 0, -1}};
    for (bool nearFirst : {true, false}) {
        SCOPED_TRACE(nearFirst);
        Scene scene;
        scene.addObject(nearFirst ? nearBox : farBox);
        scene.addObject(nearFirst ? farBox : nearBox);
        SurfacePoint hit;
        EXPECT_EQ(scene.pickObject(ray, hit, 0.0f, 1000.0f), nearBox);
        EXPECT_NEAR(hit.distance, 8.0f, 1e-5f);
        expectSceneVector(hit.position, {0.25f, 0.5f, 2.0f});
        expectSceneVector(hit.normal, {0, 0, 1});
    }
}

TEST(SceneGeometry, PickingUsesTheObjectsScale)
{
    // A unit box scaled by 4 reaches z = 2; without the scale it would end at 0.5.
    Scene scene;
    auto scaled = placedBox({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, 4.0f, rotationZ90());
    scene.addObject(scaled);
    SurfacePoint hit;
    const Ray ray{{1.5f, -1.0f, 10.0f}, {0, 0, -1}};
    EXPECT_EQ(scene.pickObject(ray, hit, 0.0f, 100.0f), scaled);
    EXPECT_NEAR(hit.distance, 8.0f, 1e-5f);
    expectSceneVector(hit.position, {1.5f, -1.0f, 2.0f});
    // Beyond tMax or off the box: nothing.
    EXPECT_EQ(scene.pickObject(ray, hit, 0.0f, 7.0f), nullptr);
    EXPECT_EQ(scene.pickObject(Ray{{2.5f, 0.0f, 10.0f}, {0, 0, -1}}, hit, 0.0f, 100.0f), nullptr);
}

TEST(SceneGeometry, TransformAndModelMatrix)
{
    Scene scene;
    EXPECT_EQ(scene.getTransform(), base::Matrix44f::identity());
    auto o = placedBox({0, 0, 0}, {1, 1, 1}, {1, 2, 3}, 2.0f);
    const std::array<float, 16> m = o->getModelMatrix(scene);
    const std::array<float, 16> expected{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
    EXPECT_EQ(m, expected);
}

// ---------------------------------------------------------------- environment

namespace {

Texture floatTexture(std::size_t w, std::size_t h, std::size_t channels, float seed)
{
    Texture t;
    t.floatImage().resize(w, h, 1, channels);
    for (std::size_t k = 0; k < t.floatImage().elementCount(); ++k)
        t.floatImage().data()[k] = seed * float(k % 7) + 0.125f * float(k) - 3.5f;
    return t;
}

std::string hex16(const std::wstring& key)
{
    const std::size_t dot = key.rfind(L'.');
    return std::string(key.begin() + static_cast<std::ptrdiff_t>(dot) + 1, key.end());
}

} // namespace

TEST(SceneEnvironment, KeyHashMatchesAnIndependentImplementation)
{
    const std::string& python = lxtest::pythonWithScience();
    if (!lxtest::oracleAvailable(!python.empty(), "python3 with numpy"))
        GTEST_SKIP() << "no Python oracle";
    lxtest::TempDir dir;
    struct Case {
        std::size_t w, h, c;
        float seed;
    };
    const Case cases[] = {{4, 2, 3, 1.5f}, {16, 8, 1, -0.75f}, {5, 3, 4, 1e-20f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        const Texture t = floatTexture(c.w, c.h, c.c, c.seed);
        const std::string raw = dir.file("image.f32");
        lxtest::writeFileBytes(raw, std::string(reinterpret_cast<const char*>(t.floatImage().data()),
                                                t.floatImage().elementCount() * sizeof(float)));
        const std::string script = dir.file("hash.py");
        lxtest::writeFileBytes(script,
                               "import sys, numpy\n"
                               "v = numpy.fromfile(sys.argv[1], dtype='<u4')\n"
                               "h = 0\n"
                               "M = (1 << 64) - 1\n"
                               "for x in v.tolist():\n"
                               "    h ^= (x + 0x9e3779b9 + ((h << 6) & M) + (h >> 2)) & M\n"
                               "print('%016x' % h)\n");
        const lxtest::CommandResult r = lxtest::runCommand(python + " " + script + " " + raw);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        Scene scene;
        scene.setEnvironmentMap(t, L"/data/envs/studio.exr");
        EXPECT_EQ(scene.environmentKey(), L"studio.exr." + std::wstring(r.output.begin(), r.output.begin() + 16));
        EXPECT_EQ(hex16(scene.environmentKey()), r.output.substr(0, 16));
    }
}

TEST(SceneEnvironment, NamesMeansAndEmptyImages)
{
    Scene scene;
    Texture empty;
    scene.setEnvironmentMap(empty, L"/x/none.hdr");
    EXPECT_EQ(scene.environmentKey(), L"none.hdr.0000000000000000");
    EXPECT_EQ(scene.environmentFolder(), L"/x");
    EXPECT_EQ(scene.environmentFileName(), L"none.hdr");

    // The same image under two names: keys differ only in the name part.
    const Texture image = floatTexture(8, 4, 3, 2.0f);
    scene.setEnvironmentMap(image, L"/a/one.exr");
    const std::wstring first = scene.environmentKey();
    scene.setEnvironmentMap(image, L"/b/two.exr");
    const std::wstring second = scene.environmentKey();
    EXPECT_EQ(first.substr(0, 8), L"one.exr.");
    EXPECT_EQ(second.substr(0, 8), L"two.exr.");
    EXPECT_EQ(first.substr(8), second.substr(8));

    struct Case {
        const char* name;
        std::size_t channels;
        std::vector<float> texels;   // 2 x 1 image
        Vector3f mean;
    };
    const Case cases[] = {
        {"one channel", 1, {1.0f, 4.0f}, {2.5f, 2.5f, 2.5f}},
        {"two channels", 2, {1.0f, 9.0f, 3.0f, 9.0f}, {2.0f, 2.0f, 2.0f}},
        {"four channels", 4, {1, 2, 3, 100, 3, 4, 5, 100}, {2.0f, 3.0f, 4.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texture t;
        t.floatImage().resize(2, 1, 1, c.channels);
        std::memcpy(t.floatImage().data(), c.texels.data(), c.texels.size() * sizeof(float));
        scene.setEnvironmentMap(t, L"mean.exr");
        expectSceneVector(scene.averageEnvironmentColor(), c.mean);
        EXPECT_EQ(scene.environmentFolder(), L"");
    }
}

TEST(SceneEnvironment, HalfImagesAreStoredAsFloat)
{
    Texture source = floatTexture(4, 2, 3, 0.5f);
    Texture half;
    half.halfImage() = source.floatImage();   // these values are exact in half precision
    Scene withHalf, withFloat;
    withHalf.setEnvironmentMap(half, L"e.exr");
    withFloat.setEnvironmentMap(source, L"e.exr");
    EXPECT_EQ(withHalf.environmentKey(), withFloat.environmentKey());
    EXPECT_EQ(withHalf.environmentImage().channels(), 3u);
}

TEST(SceneEnvironment, TheEnvironmentColourSystemComesFromTheTexture)
{
    Scene scene;
    Texture t = floatTexture(2, 2, 3, 1.0f);
    t.metaData.description = "AdobeRGB";
    t.metaData.colorSpace = LUMERIX::utils::ColorSpaceLinear("AdobeRGB");
    t.metaData.hasColorSpace = true;
    scene.setEnvironmentMap(t, L"e.exr");
    EXPECT_EQ(scene.environmentCameraToXYZ(), t.metaData.colorSpace.matrix);
    EXPECT_EQ(scene.pointLightCameraToXYZ(), LUMERIX::utils::ColorSpaceLinear("sRGB,D65").matrix);
    scene.clearEnvironment();
    EXPECT_TRUE(scene.environmentKey().empty());
    EXPECT_EQ(scene.environmentImage().elementCount(), 0u);
}

// ---------------------------------------------------------------- memory

namespace {

// "free -b": the total and the available column of the memory line.
bool freeReport(std::uint64_t& total, std::uint64_t& available)
{
    const lxtest::CommandResult r = lxtest::runCommand("LC_ALL=C free -b");
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Mem:", 0) == 0) {
            std::istringstream fields(line.substr(4));
            std::uint64_t used, freeBytes, shared, cache;
            fields >> total >> used >> freeBytes >> shared >> cache >> available;
            return bool(fields);
        }
    }
    return false;
}

} // namespace

TEST(SceneMemory, AvailableMemoryIsWhatTheSystemReports)
{
    if (!lxtest::oracleAvailable(lxtest::haveProgram("free"), "free (procps)"))
        GTEST_SKIP() << "no free";
    std::uint64_t total = 0, available = 0;
    ASSERT_TRUE(freeReport(total, available));
    const std::uint64_t ours = Scene::availablePhysicalMemory();
    // Other processes allocate between the two readings; allow 5 % of the total.
    const double slack = 0.05 * double(total);
    EXPECT_NEAR(double(ours), double(available), slack);
    if (std::abs(double(available) - double(total) / 10.0) > slack) {
        EXPECT_EQ(Scene::isMemoryLow(), available < total / 10);
    }
}

TEST(SceneDefaults, NewSceneState)
{
    Scene scene;
    const std::string cwd = lxtest::runCommand("pwd -P").output;
    const std::wstring expected = std::wstring(cwd.begin(), cwd.end() - 1) + L"/envl_cache";
    EXPECT_EQ(scene.cacheFolder(), expected);
    EXPECT_EQ(scene.fileVersion(), 5u);
    EXPECT_TRUE(scene.needsPreparation());
    EXPECT_TRUE(scene.ambientOcclusionStale());
    EXPECT_FALSE(scene.isBusy());
    EXPECT_EQ(scene.averageEnvironmentColor(), Vector3f(1, 1, 1));
    EXPECT_EQ(scene.ambientRadiance(), Vector3f(0, 0, 0));
    EXPECT_EQ(scene.environmentPosition(), Vector3f(0, 0, 0));
    EXPECT_EQ(scene.sceneRadius(), 5000.0f);
    EXPECT_EQ(scene.lightCount(), 0u);
}
