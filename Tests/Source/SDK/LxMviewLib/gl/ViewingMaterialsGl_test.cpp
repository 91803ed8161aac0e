// The viewing set-up materials on llvmpipe: every program links, the
// emitter's offset follows the object's texture scale, the drop-shadow quad
// hands the fitted rectangle to its shader (and writes it to the standard
// output at every bind), darkens the floor where a box stands between it and
// the sun and nowhere else, and casts nothing from occluders without area.
#include "GlFixture.h"

#include "SceneFixtures.h"
#include "StudioWorlds.h"

#include <LUMERIX/mview/Camera.h>
#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/materials/DielectricMaterial.h>
#include <LUMERIX/mview/materials/DiffuseEmitterMaterial.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/materials/QuadDropShadowMaterial.h>

#include <Eigen/Dense>

#include <array>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace scenetest;

namespace {

// The vector points from the scene towards the sun, not along the light's travel: with (0.7, 0.7,
// 0) a box's shadow lands on its -x side.
std::shared_ptr<DirectionalLight> sunFrom(const base::Vector3f& direction)
{
    auto light = DirectionalLight::create();
    light->direction = direction;
    light->color = {1, 1, 1};
    return light;
}

// Runs the two preparation stages in the order they need. Callers add their lights and objects
// before calling it, since the programs are built for the scene as it stands then.
void prepare(Scene& scene, const RenderSettings& settings)
{
    scene.prePrepareGL(settings, nullptr, true);
    scene.prepareGL(settings, nullptr, true, true);
}

// Reads a uniform back from a linked program. GL writes as many floats as the uniform has
// components and knows nothing of the buffer's length, so count must not be smaller than that.
std::vector<float> uniform(unsigned int program, const char* name, int count)
{
    // A missing uniform still yields count elements, so callers may index the result; the -99
    // matches none of the values they expect.
    std::vector<float> values(std::size_t(count), -99.0f);
    const GLint location = glGetUniformLocation(program, name);
    // ASSERT_GE can't be used here, because it returns without a value and this function has to
    // return one.
    EXPECT_GE(location, 0) << name;
    if (location >= 0)
        glGetUniformfv(program, location, values.data());
    return values;
}

// The numbers of a drop-shadow line: point, first side, second side.
std::vector<float> lineNumbers(const std::string& line)
{
    std::string text = line;
    for (char& c : text)
        if (c == ';')
            c = ' ';
    // Extraction stops at the first token that is not a number, so "1 2 3;4 5 6" gives six
    // numbers, while a stray word cuts the list short and shows up in the caller's size check.
    std::istringstream in(text);
    std::vector<float> numbers;
    float value = 0.0f;
    while (in >> value)
        numbers.push_back(value);
    return numbers;
}

} // namespace

TEST_F(GlTest, EveryViewingMaterialLinksUnderItsSettings)
{
    struct Case {
        const char* name;
        std::shared_ptr<Material> material;
        bool environmentLighting, skipDiffuse;
    };
    // The booth wall comes twice because its fragment source depends on the settings; the second
    // entry turns on environment lighting but skips its diffuse part.
    const Case cases[] = {
        {"dielectric", std::make_shared<DielectricMaterial>(), false, false},
        {"emitter", std::make_shared<DiffuseEmitterMaterial>(), false, false},
        {"booth wall", std::make_shared<BoothWallMaterial>(), false, false},
        {"booth wall without the diffuse environment", std::make_shared<BoothWallMaterial>(), true, true},
        {"drop-shadow quad", std::make_shared<QuadDropShadowMaterial>(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.addLight(sunFrom({0, 1, 0}), true);
        add(scene, meshObject(sphereMesh(16, 8), c.material, L"object"));
        RenderSettings settings;
        settings.environmentLighting = c.environmentLighting;
        settings.skipDiffuseEnvironment = c.skipDiffuse;
        ASSERT_NO_THROW(prepare(scene, settings));
        // The reference form of the cast throws for a material that is not a GLSLBase, which ends
        // the test here instead of going on with a null pointer.
        auto& glsl = dynamic_cast<GLSLBase&>(*c.material);
        EXPECT_NE(glsl.program.programId(), 0u);
        EXPECT_FALSE(c.material->usesTessellation());
        EXPECT_FALSE(c.material->usesGeometryShader());
        // Comparing against skipDiffuse tests both directions: the #undef has to be there when the
        // diffuse environment is skipped and absent when it is not.
        if (dynamic_cast<BoothWallMaterial*>(c.material.get())) {
            EXPECT_EQ(glsl.fragmentShader.source.find("#undef USE_ENVMAP\n") != std::string::npos, c.skipDiffuse);
        }
        scene.releaseGL();
    }
}

TEST_F(GlTest, EmitterOffsetIsDividedByTheTextureScale)
{
    auto emitter = std::make_shared<DiffuseEmitterMaterial>();
    emitter->emissionOffset = {{0.3f, -0.8f}};
    emitter->emissionGamma = 2.2f;
    emitter->emissionScale = {{1.0f, 2.0f, 3.0f}};
    Scene scene;
    scene.addLight(sunFrom({0, 1, 0}), true);
    auto object = meshObject(sphereMesh(16, 8), emitter, L"emitter");
    add(scene, object);
    prepare(scene, RenderSettings());
    Camera camera = lookAt({0, 0, 4}, {0, 0, 0}, 1.0, 32, 20.0f);
    // The scale changes after the program was prepared, so bind has to work the offset out again
    // for each draw. At scale 2 the offset (0.3, -0.8) becomes (0.15, -0.4), at 0.5 it becomes
    // (0.6, -1.6).
    for (const float scale : {1.0f, 2.0f, 0.5f}) {
        SCOPED_TRACE(scale);
        object->setTextureScale(scale);
        // bind takes texture units starting from this counter and advances it, so every round
        // starts again at 0.
        int unit = 0;
        emitter->bind(*object, scene, camera, unit);
        const unsigned int program = emitter->program.programId();
        const std::vector<float> offset = uniform(program, "v_offset", 2);
        EXPECT_FLOAT_EQ(offset[0], 0.3f / scale);
        EXPECT_FLOAT_EQ(offset[1], -0.8f / scale);
        EXPECT_FLOAT_EQ(uniform(program, "f_gamma", 1)[0], 2.2f);
        EXPECT_EQ(uniform(program, "v_scale", 3), (std::vector<float>{1.0f, 2.0f, 3.0f}));
        GLint bound = 0;
        glGetUniformiv(program, glGetUniformLocation(program, "emit_texture"), &bound);
        // After bind the counter names the next free unit, so the emission texture must sit on the
        // one just below it.
        EXPECT_EQ(unit, bound + 1);
        emitter->release(*object, scene);
    }
    scene.releaseGL();
}

TEST_F(GlTest, DropShadowQuadHandsTheFittedRectangleToItsShader)
{
    struct Case {
        const char* name;
        base::Vector3f lo, hi;
        float strength;
    };
    // The box has area in its two longest directions and keeps the full strength. The line and the
    // point span no rectangle, so their strength must come out as 0.
    const Case cases[] = {
        {"a 4 x 2 x 1 box", {-2, -1, -0.5f}, {2, 1, 0.5f}, 0.9f},
        {"a line", {-2, 0, 0}, {2, 0, 0}, 0.0f},
        {"a point", {1, 1, 1}, {1, 1, 1}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto quad = std::make_shared<QuadDropShadowMaterial>();
        quad->shadowStrength = 0.9f;
        quad->borderRatio = 0.25f;
        Scene scene;
        scene.addLight(sunFrom({0, 1, 0}), true);
        auto floor = meshObject(boxMesh({-5, -3, -5}, {5, -2.9f, 5}), quad, L"floor");
        add(scene, floor);
        auto box = meshObject(boxMesh(c.lo, c.hi), diffuse(0.5f, 0.5f, 0.5f), L"box");
        // The offset puts the box away from the origin, so the centre check below only passes if
        // the rectangle is fitted in world space.
        box->setPosition(base::Vector3f(0.5f, 0.25f, -1.0f));
        add(scene, box);
        prepare(scene, RenderSettings());
        Camera camera = lookAt({0, 0, 8}, {0, 0, 0}, 1.0, 32, 30.0f);
        int unit = 0;
        // Capturing starts right before bind and ends right after it, so the text holds nothing
        // printed during preparation.
        testing::internal::CaptureStdout();
        quad->bind(*floor, scene, camera, unit);
        const std::string printed = testing::internal::GetCapturedStdout();
        const unsigned int program = quad->program.programId();
        const std::vector<float> point = uniform(program, "v_point", 3);
        const std::vector<float> dirX = uniform(program, "v_dir_x", 3);
        const std::vector<float> dirY = uniform(program, "v_dir_y", 3);
        quad->release(*floor, scene);
        // Uniform values belong to the program object, so they can still be read after release.
        EXPECT_FLOAT_EQ(uniform(program, "f_max", 1)[0], c.strength);
        const std::vector<float> border = uniform(program, "v_border_ratio", 2);
        for (float v : point)
            EXPECT_TRUE(std::isfinite(v));
        // One line, the three vectors as the shader got them.
        ASSERT_EQ(printed.find('\n'), printed.size() - 1) << printed;
        std::vector<float> expected = point;
        expected.insert(expected.end(), dirX.begin(), dirX.end());
        expected.insert(expected.end(), dirY.begin(), dirY.end());
        const std::vector<float> numbers = lineNumbers(printed);
        // This also catches a bind that prints nothing: for an empty string, find returns npos and
        // size() - 1 wraps to the same value, so the line check above passes.
        ASSERT_EQ(numbers.size(), 9u) << printed;
        // The tolerance is absolute up to magnitude 1 and relative beyond, leaving room for
        // rounding in the printed text.
        for (std::size_t i = 0; i < 9; ++i)
            EXPECT_NEAR(numbers[i], expected[i], 1e-4f * std::max(1.0f, std::abs(expected[i]))) << printed;
        if (c.strength > 0.0f) {
            const Eigen::Vector3f x(dirX[0], dirX[1], dirX[2]), y(dirY[0], dirY[1], dirY[2]);
            // The sides are the box's two longest extents, 4 and 2, longest first. The 10 unit
            // wide floor would give longer ones if it counted as an occluder.
            EXPECT_NEAR(x.norm(), 4.0f, 1e-4f);
            EXPECT_NEAR(y.norm(), 2.0f, 1e-4f);
            // v_point is a corner of the rectangle, so half of each side leads from it to the
            // centre.
            const Eigen::Vector3f centre = Eigen::Vector3f(point[0], point[1], point[2]) + 0.5f * (x + y);
            EXPECT_NEAR((centre - Eigen::Vector3f(0.5f, 0.25f, -1.0f)).norm(), 0.0f, 1e-4f);
            EXPECT_FLOAT_EQ(border[0], 0.25f);
            // The border has the same width on both sides: 0.25 of 4 is 1 unit, which is 0.5 of
            // the second side of 2.
            EXPECT_NEAR(border[1], 0.5f, 1e-5f);
        } else {
            EXPECT_EQ(border, (std::vector<float>{0.5f, 0.5f}));
        }
        scene.releaseGL();
    }
}

TEST_F(GlTest, DropShadowFallsWhereTheBoxBlocksTheSun)
{
    // A box of 4 (x) x 1 (y) x 2 (z) at height 2 over a floor at y = 0, the
    // sun at 45 degrees towards +x: the box's rectangle (the plane y = 2)
    // covers floor points (x, z) with x in [-4, 0], z in [-1, 1]. With a
    // border of a quarter of 4 (1 unit, half the second side), x in (-3, -1)
    // is beyond the border of the first side, and across the second the
    // light falls off linearly to none at z = 0: the factor is |z| there.
    // The camera looks straight down on x = -2.5, beside the box.
    const base::Vector3f sunDirection(float(std::sqrt(0.5)), float(std::sqrt(0.5)), 0.0f);
    // Both renders share everything but the floor's material, so dividing one by the other cancels
    // the sun's shading and leaves the shadow factor alone.
    auto render = [&](const std::shared_ptr<Material>& floorMaterial) {
        Scene scene;
        scene.addLight(sunFrom(sunDirection), true);
        add(scene, meshObject(boxMesh({-8, -0.1f, -8}, {8, 0, 8}), floorMaterial, L"floor"));
        add(scene, meshObject(boxMesh({-2, 1.5f, -1}, {2, 2.5f, 1}), diffuse(0.5f, 0.5f, 0.5f), L"box"));
        const Camera camera = lookAt({-2.5, 9, 0}, {-2.5, 0, 0}, 0.5, 64, 30.0f);
        // Keeps the line that the quad prints at each bind out of the test's output.
        testing::internal::CaptureStdout();
        std::vector<float> rgb = renderScene(scene, camera, 64, 3);
        testing::internal::GetCapturedStdout();
        scene.releaseGL();
        return std::make_pair(rgb, camera);
    };
    auto quad = std::make_shared<QuadDropShadowMaterial>();
    // shadowStrength keeps its default here, and the expected factor of |z| relies on that default
    // darkening fully at z = 0.
    quad->borderRatio = 0.25f;
    const auto [shadowed, camera] = render(quad);
    const auto plain = render(diffuse(0.5f, 0.5f, 0.5f)).first;
    const Eigen::Vector3d eye(-2.5, 9, 0);
    int core = 0, lit = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const Eigen::Vector3d d = pixelRay(camera, x, y, 64, 64);
            // Follows the pixel's ray to the floor plane y = 0: the eye is at height 9, so a ray
            // with d.y = -1 gets there after 9 units. For a pixel showing the box, this is the
            // floor point hidden behind it.
            const Eigen::Vector3d p = eye + d * (-eye[1] / d[1]);
            const std::size_t i = (std::size_t(y) * 64 + std::size_t(x)) * 3;
            const double reference = plain[i + 1];
            // The box's sides that face away from the sun are black in both.
            if (reference < 0.01) {
                EXPECT_LT(shadowed[i + 1], 0.01);
                // Skipping these pixels also avoids dividing by a reference close to zero.
                continue;
            }
            const double ratio = shadowed[i + 1] / reference;
            // The limits stay 0.1 inside the border at x = -3 and clear of the box, whose near
            // edge hides the floor from about x = -1.9 on. At z = 0.5 the expected ratio is 0.5.
            if (p[0] > -2.9 && p[0] < -2.1 && std::abs(p[2]) < 0.9) {
                EXPECT_NEAR(ratio, std::abs(p[2]), 0.01) << p.transpose();
                ++core;
            } else if (std::abs(p[2]) > 1.1 || p[0] < -4.1) {
                // At least 0.1 outside the rectangle nothing may darken. Box pixels that fall in
                // here pass too, as the box looks the same in both renders.
                EXPECT_NEAR(ratio, 1.0, 0.01) << p.transpose();
                ++lit;
            } else {
                // In the remaining strips, and where the box covers the floor, the exact factor is
                // not tested, only that the quad never brightens the floor.
                EXPECT_LE(ratio, 1.01) << p.transpose();
            }
        }
    // Without these counts the test would pass even if no pixel fell into the tested regions, for
    // example after a change to the camera.
    EXPECT_GT(core, 200);
    EXPECT_GT(lit, 200);
}
