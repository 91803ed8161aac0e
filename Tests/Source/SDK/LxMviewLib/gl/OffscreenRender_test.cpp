// The off-screen renderer on llvmpipe: a sphere under a far point light
// against Lambert's cosine law in both channel layouts (with an off-centre
// marker showing the row order), a constant environment, the studio worlds
// of blender-data against direct lookups, cube maps with their colour
// correction, and the GL state and context a render leaves behind, also
// after failures.
#include "GlFixture.h"
#include "SceneFixtures.h"
#include "StudioWorlds.h"

#include <LUMERIX/mview/Camera.h>
#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/core/HiddenContext.h>
#include <LUMERIX/mview/core/OpenGLSceneRenderer.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/utils/CubeMapTexture.h>
#include <LUMERIX/mview/utils/Texture.h>
#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/Texture.h>

#include <EGL/egl.h>

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <set>
#include <stdexcept>

using namespace scenetest;

namespace {

// A grey sphere of radius 1 at the origin, lit from 1000 units away along l, so the light's
// direction changes by at most about a thousandth of a radian over the sphere and the tests can
// treat it as parallel. The constructor body may use l and the marker's corners although they are
// declared below it, because the members' initializers run before the body.
struct LambertScene {
    LambertScene()
    {
        light = PointLight::create();
        light->position = base::Vector3f(float(1000 * l[0]), float(1000 * l[1]), float(1000 * l[2]));
        light->color = {2.0f, 1.5f, 1.0f};
        scene.addLight(light, true);
        add(scene, meshObject(sphereMesh(64, 32), diffuse(0.5f, 0.5f, 0.5f), L"sphere"));
        // Up and to the left of the sphere as the camera sees it.
        add(scene, meshObject(boxMesh(markerLo, markerHi), diffuse(1.0f, 0.0f, 0.0f), L"marker"));
    }
    Scene scene;
    std::shared_ptr<PointLight> light;
    // (1, 0.6, 0.8) has length sqrt(2), so l is about (0.707, 0.424, 0.566). It leans away from
    // the viewing axis, which puts the terminator and a wide range of cosines in view of a camera
    // on +z.
    const Eigen::Vector3d l = Eigen::Vector3d(1.0, 0.6, 0.8).normalized();
    const base::Vector3f markerLo{-1.6f, 1.1f, 0.0f};
    const base::Vector3f markerHi{-1.2f, 1.5f, 0.4f};
};

constexpr int kLambertSize = 128;

} // namespace

// Two independent checks of the same pixels: the absolute value against albedo / pi x cosine x
// colour, and the ratio to the brightest sample, where every constant factor cancels. An error of
// scale or colour fails the first alone, while an error in the falloff over the sphere fails both.
TEST_F(GlTest, FarPointLightFollowsTheCosineLawInBothChannelLayouts)
{
    LambertScene s;
    // The angle spans 2 units to either side of the centre at distance 6. The sphere's outline
    // then has a radius of tan(asin(1/6)) / (1/3), about 0.51 of the half width or 32 pixels,
    // which leaves room for the marker and for background.
    const Camera camera = lookAt({0, 0, 6}, {0, 0, 0}, 2.0 * std::atan(2.0 / 6.0), kLambertSize, 50.0f);
    // The light's colour in "sRGB,D65" carried into the rendering space "sRGB,E".
    const Eigen::Vector3d colour = srgbD65ToSrgbE() * Eigen::Vector3d(2.0, 1.5, 1.0);
    const Eigen::Vector3d eye(0, 0, 6);

    const std::vector<float> bgra = renderScene(s.scene, camera, kLambertSize, 4);
    const std::vector<float> rgb = renderScene(s.scene, camera, kLambertSize, 3);
    // The same picture: B, G, R, A against R, G, B.
    for (std::size_t i = 0; i < std::size_t(kLambertSize * kLambertSize); ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(rgb[i * 3 + std::size_t(c)], bgra[i * 4 + std::size_t(2 - c)]) << i;

    // The counters show that each class of pixel really occurred. Without them a black or
    // misframed picture would skip the comparisons in the loop and pass.
    int lit = 0, background = 0, marker = 0;
    double worstAbsolute = 0.0, worstRatio = 0.0;
    struct Sample {
        double cosine;
        Eigen::Vector3d value;
    };
    std::vector<Sample> samples;
    for (int y = 0; y < kLambertSize; ++y)
        for (int x = 0; x < kLambertSize; ++x) {
            const float* p = &bgra[(std::size_t(y) * kLambertSize + std::size_t(x)) * 4];
            // The picture is stored B, G, R, A, so the indices run backwards to give R, G, B, the
            // order of colour.
            const Eigen::Vector3d value(p[2], p[1], p[0]);
            // The red marker: only the red channel, in the picture's upper left.
            if (value[0] > 0.01 && value[1] < 1e-4 * value[0] && value[2] < 1e-4 * value[0]) {
                // The grey sphere reflects in all three channels and the background is zero, so
                // neither passes the red test. Finding these pixels at small x and small y shows
                // that row 0 is the top of the picture and that it is not mirrored.
                ++marker;
                EXPECT_LT(x, kLambertSize / 2);
                EXPECT_LT(y, kLambertSize / 2);
                EXPECT_EQ(p[3], 1.0f);
                continue;
            }
            const Eigen::Vector3d d = pixelRay(camera, x, y, kLambertSize, kLambertSize);
            const auto t = hitUnitSphere(eye, d);
            if (!t) {
                // Well clear of the sphere and the marker's corner: background.
                const double miss = (eye + d * eye.dot(-d)).norm();
                // miss is the distance from the sphere's centre to the nearest point of the ray.
                // The 5 % margin keeps clear of the outline, and leaving out the upper left
                // quadrant keeps marker pixels, including those on its edges, from being taken for
                // background.
                if (miss > 1.05 && (x > kLambertSize / 2 || y > kLambertSize / 2)) {
                    ++background;
                    // Alpha is checked along with the colours: without an environment the
                    // background is zero in all four channels, while sphere and marker have alpha
                    // 1.
                    for (int c = 0; c < 4; ++c)
                        EXPECT_EQ(p[c], 0.0f) << x << "," << y;
                }
                continue;
            }
            // On a unit sphere about the origin the point of intersection is also its outward
            // normal.
            const Eigen::Vector3d n = eye + *t * d;
            const double cosine = n.dot(s.l);
            // Away from the outline, where the facets' silhouette differs from
            // the sphere's, and from the terminator.
            if (cosine <= 0.2 || n.dot(-d) < 0.3)
                continue;
            ++lit;
            EXPECT_EQ(p[3], 1.0f);
            samples.push_back({cosine, value});
            // A diffuse surface of albedo 0.5 reflects 0.5 / pi of the irradiance. For a cosine of
            // 0.8 and a colour component of 1 that is 0.127. The error is relative, so dim samples
            // count as much as bright ones.
            for (int c = 0; c < 3; ++c)
                worstAbsolute = std::max(worstAbsolute,
                                         std::fabs(value[c] / (0.5 / kPi * cosine * colour[c]) - 1.0));
        }
    EXPECT_GT(lit, 2000);
    EXPECT_GT(background, 1000);
    EXPECT_GT(marker, 20);
    EXPECT_LT(worstAbsolute, 0.02);
    ASSERT_FALSE(samples.empty());
    // The largest cosine is the best conditioned reference. max_element on an empty range would
    // return end(), hence the assertion just before it.
    const Sample reference = *std::max_element(
        samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.cosine < b.cosine; });
    for (const Sample& sample : samples)
        for (int c = 0; c < 3; ++c)
            worstRatio = std::max(worstRatio, std::fabs((sample.value[c] / reference.value[c]) /
                                                        (sample.cosine / reference.cosine) - 1.0));
    EXPECT_LT(worstRatio, 0.02);
    EXPECT_TRUE(writeRenderPng("LambertSphere.png", bgra, kLambertSize, kLambertSize, 4));
}

// One, two and three channels are the first of R, G, B of the four-channel
// picture (B, G, R, A), row for row; an odd width and a height that is not
// the width's catch rows packed or turned wrongly.
TEST_F(GlTest, FewerChannelsAreTheFirstOfRedGreenBlueOfTheFourChannelPicture)
{
    LambertScene s;
    const Camera camera = lookAt({0, 0, 6}, {0, 0, 0}, 2.0 * std::atan(2.0 / 6.0), 37, 50.0f);
    constexpr unsigned kWidth = 37, kHeight = 23;
    OpenGLSceneRenderer renderer;
    std::vector<float> bgra(kWidth * kHeight * 4);
    renderer.render(s.scene, camera, bgra.data(), {kWidth, kHeight}, 4, nullptr);
    // Two black pictures would agree in every channel, so the reference has to contain some light
    // first.
    ASSERT_GT(*std::max_element(bgra.begin(), bgra.end()), 0.0f);
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        // Filled beyond the picture's end: the render writes exactly its pixels.
        std::vector<float> pixels(kWidth * kHeight * std::size_t(n) + 1, -7.0f);
        renderer.render(s.scene, camera, pixels.data(), {kWidth, kHeight}, n, nullptr);
        for (std::size_t i = 0; i < std::size_t(kWidth * kHeight); ++i)
            for (int c = 0; c < n; ++c)
                ASSERT_EQ(pixels[i * std::size_t(n) + std::size_t(c)], bgra[i * 4 + std::size_t(2 - c)]) << i;
        // The buffer has one float more than the picture: for n = 3 that is 37 x 23 x 3 = 2553
        // values and the guard at index 2553. A write of four channels or of padded rows would
        // overwrite it.
        EXPECT_EQ(pixels.back(), -7.0f);
    }
    s.scene.releaseGL();
}

// A uniform surround of radiance 1 gives every surface point the irradiance pi, so an albedo of
// 0.5 returns 0.5 / pi x pi = 0.5 whatever the normal. The background shows the surround itself.
TEST_F(GlTest, ConstantEnvironmentGivesHalfTheAlbedoAndItselfBehind)
{
    // Declared before the scene and so destroyed after it: the cache folder outlives the scene
    // that was told to use it.
    lxtest::TempDir cache;
    Scene scene;
    scene.setCacheFolder(std::wstring(cache.path().begin(), cache.path().end()));
    Texture environment = constantEnvironment(256, 128, 1.0f);
    scene.setEnvironmentMap(environment, L"constant.exr");
    // The same space the picture is rendered in, so the radiance 1 should arrive in the background
    // without a change of colour.
    scene.setEnvironmentLightColorSpec(colorSpace("sRGB,E"));
    add(scene, meshObject(sphereMesh(64, 32), diffuse(0.5f, 0.5f, 0.5f), L"sphere"));
    RenderSettings settings;
    settings.environmentLighting = true;
    settings.environmentLightCount = 16;
    constexpr int kSize = 96;
    const Camera camera = lookAt({0, 0, 4}, {0, 0, 0}, 2.0 * std::atan(1.6 / 4.0), kSize, 100.0f);
    const std::vector<float> bgra = renderScene(scene, camera, kSize, 4, settings);
    EXPECT_EQ(scene.environmentLightEntries().size(), 16u);
    EXPECT_EQ(scene.requestedFilters(), std::set<int>{1});

    const Eigen::Vector3d eye(0, 0, 4);
    double sum = 0.0;
    int sphere = 0, background = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float* p = &bgra[(std::size_t(y) * kSize + std::size_t(x)) * 4];
            const Eigen::Vector3d d = pixelRay(camera, x, y, kSize, kSize);
            const double miss = (eye + d * eye.dot(-d)).norm();
            // Pixels with a miss distance between 0.95 and 1.05 belong to neither class, because
            // the faceted outline of the mesh and the ideal sphere may disagree there.
            if (miss > 1.05) {
                ++background;
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(p[c], 1.0f, 1e-5f) << x << "," << y;
                // The environment fills the colour channels but leaves alpha at 0, so alpha still
                // tells geometry from background.
                EXPECT_EQ(p[3], 0.0f);
            } else if (miss < 0.95) {
                ++sphere;
                sum += (p[0] + p[1] + p[2]) / 3.0;
            }
        }
    ASSERT_GT(sphere, 1000);
    EXPECT_GT(background, 1000);
    // The mean is compared, with a tolerance of 0.05, because 16 discrete lights stand in for the
    // uniform surround and single pixels may deviate according to their normal.
    EXPECT_NEAR(sum / sphere, 0.5, 0.05);
    scene.releaseGL();
}

TEST_F(GlTest, StudioWorldRendersSphereAndBunnyOverADirectLookupBackground)
{
    // One world here; every world of the package in the gl-full run.
    const std::vector<std::filesystem::path> worlds = studioWorlds();
    // Has to come before the choice of a world: front() of an empty vector is undefined.
    LXTEST_REQUIRE_ORACLE(!worlds.empty(), "blender-data's studio worlds");
    const auto studio = std::find_if(worlds.begin(), worlds.end(),
                                     [](const std::filesystem::path& p) { return p.stem() == "studio"; });
    // Falls back to the first world found when none has the stem "studio".
    renderWorlds({studio != worlds.end() ? *studio : worlds.front()});
}

namespace {

// A diffuse material whose bind fails while `failing` is set.
class FailingMaterial : public DiffuseMaterial {
public:
    // The base class binds first, so the exception leaves with the material's state already set up
    // and in the middle of drawing. Throwing before that call would leave less to undo.
    void bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit) override
    {
        DiffuseMaterial::bind(object, scene, camera, nextTextureUnit);
        if (failing)
            throw std::runtime_error("bind failed on purpose");
    }
    // Read at each bind, so a test can switch the same object in the same scene from failing to
    // working between two renders.
    bool failing = true;
};

// Depths of the attribute, modelview and projection stacks. A push without its pop shows as a
// difference between two calls, whatever the depth was at the start.
std::array<GLint, 3> stackDepths()
{
    std::array<GLint, 3> depths{};
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depths[0]);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depths[1]);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depths[2]);
    return depths;
}

} // namespace

// The renders fail in the middle of drawing, then the same scene has to render normally. In the
// second half no context is current at the call, and none may be left current afterwards.
TEST_F(GlTest, FailedRendersGiveBackTheirStateAndTheCallersContext)
{
    LambertScene s;
    // Kept as the derived type, since failing is switched off through this pointer after the
    // object has taken the material.
    auto material = std::make_shared<FailingMaterial>();
    auto object = meshObject(sphereMesh(16, 8), material, L"failing");
    // With scale 0.4 the small sphere lies 1.8 units from the centre of the large one, more than
    // the 1.4 of both radii together, so the two do not touch.
    object->setPosition(base::Vector3f(1.5f, -1.0f, 0.0f));
    object->setScale(0.4f);
    add(s.scene, object);
    const Camera camera = lookAt({0, 0, 6}, {0, 0, 0}, 2.0 * std::atan(2.0 / 6.0), 32, 50.0f);
    const EGLContext caller = eglGetCurrentContext();
    const auto before = stackDepths();
    // llvmpipe's attribute stack holds 16 entries: 20 leaked pushes would
    // make every later render fail.
    for (int i = 0; i < 20; ++i) {
        EXPECT_THROW(renderScene(s.scene, camera, 32, 4), std::runtime_error);
        ASSERT_EQ(eglGetCurrentContext(), caller);
        ASSERT_EQ(stackDepths(), before) << i;
    }
    material->failing = false;
    // The scene and the material are the ones that failed 20 times, so this also covers whatever
    // the failed renders left in them.
    const std::vector<float> pixels = renderScene(s.scene, camera, 32, 4);
    EXPECT_GT(*std::max_element(pixels.begin(), pixels.end()), 0.0f);
    EXPECT_EQ(stackDepths(), before);
    EXPECT_EQ(eglGetCurrentContext(), caller);

    // Without a current context the hidden one is used and put away again.
    doneHiddenContext();
    ASSERT_FALSE(hasCurrentContext());
    OpenGLSceneRenderer renderer;
    std::vector<float> again(32 * 32 * 3);
    EXPECT_NO_THROW(renderer.render(s.scene, camera, again.data(), {32, 32}, 3, nullptr));
    EXPECT_FALSE(hasCurrentContext());
    // Releasing GL objects needs a current context, and the render above has just left none.
    ASSERT_TRUE(ensureContext());
    s.scene.releaseGL();
}

TEST_F(GlTest, RendererNamesItselfAndHandsOutTheRenderingSpace)
{
    OpenGLSceneRenderer renderer;
    EXPECT_EQ(renderer.getName(), L"OpenGL");
    RenderSettings settings;
    // A space other than the \"sRGB,E\" of the Lambert test, so a getter that returned a fixed
    // matrix would be noticed.
    settings.renderingToXYZ = LUMERIX::utils::ColorSpaceLinear("AdobeRGB,D65").matrix;
    renderer.setRenderSettings(settings);
    const base::Matrix33f m = renderer.getColorMatrix();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(m(r, c), settings.renderingToXYZ(r, c));
    Scene scene;
    std::vector<float> pixels(4);
    // The buffer holds four floats, enough for one pixel of four channels. Five channels therefore
    // have to be refused before a pixel is written.
    EXPECT_THROW(renderer.render(scene, Camera(), pixels.data(), {1, 1}, 5, nullptr), std::invalid_argument);
}

// The faces are expected in the light's own colour system, so the conversion into the rendering
// space has to be undone. The singular cases have a matrix without an inverse, where the result
// has to be zero or at least finite instead of NaN.
TEST_F(GlTest, CubeMapFacesSeeTheSceneInTheLightColourSystem)
{
    struct Case {
        const char* name;
        bool singular;
        int channels;
    };
    const Case cases[] = {{"rgb", false, 3}, {"rgba", false, 4}, {"singular", true, 3}, {"singular one channel", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        auto light = DirectionalLight::create();
        // The vector points towards the light: the lit pole is at (-1, 0, 0), where the normal
        // equals this direction and the cosine is 1.
        light->direction = base::Vector3f(-1, 0, 0);
        light->color = {1.0f, 0.8f, 0.6f};
        scene.addLight(light, true);
        add(scene, meshObject(sphereMesh(64, 32), diffuse(0.5f, 0.5f, 0.5f), L"sphere"));
        RenderSettings settings;
        if (c.singular)
            settings.renderingToXYZ = base::Matrix33f();
        OpenGLSceneRenderer renderer;
        renderer.setRenderSettings(settings);
        CubeMapTexture cube(0.125f);
        // From (-3, 0, 0) the +X face looks at the sphere's lit pole.
        renderer.renderCubeMap(scene, {-3.0f, 0.0f, 0.0f}, cube, {16, 16}, c.channels, nullptr);
        ASSERT_NE(cube.textureId(), 0u);
        for (int face = 0; face < 6; ++face) {
            LUMERIX::utils::Texture<float> image;
            ASSERT_TRUE(cube.readBack(image, 0, int(GL_TEXTURE_CUBE_MAP_POSITIVE_X + unsigned(face))));
            const float* data = image.data();
            // Dividing by the determinant of a singular matrix would give infinities or NaN, which
            // this catches in every texel, also in the one-channel case, whose +X face has no
            // further check.
            ASSERT_TRUE(std::all_of(data, data + image.elementCount(), [](float v) { return std::isfinite(v); }));
            const float* centre = image.texel(8, 8);
            // From 3 units away the sphere covers a cone of asin(1/3), about 19.5 degrees, around
            // +X. That is well inside the 45 degrees of the face, so the other five see nothing.
            if (face != 0) {
                EXPECT_EQ(centre[0], 0.0f) << face;
                continue;
            }
            if (c.singular && c.channels >= 3) {
                for (std::size_t k = 0; k < 3; ++k)
                    EXPECT_EQ(centre[k], 0.0f);
            } else if (!c.singular) {
                // Back in the light's own system: 0.5 / pi x cosine x colour.
                // Texel (i, m) of the +X face looks along (1, -t, -s) with s, t
                // the texel centre in [-1, 1] (the GL cube-map layout).
                for (std::size_t m = 6; m < 10; ++m)
                    for (std::size_t i = 6; i < 10; ++i) {
                        // For i from 6 to 9 this runs from -0.1875 to 0.1875. Even the corner
                        // texels look at most 0.265 off the axis, measured as a tangent, and the
                        // sphere reaches 0.354, so all 16 rays hit.
                        const double sc = 2.0 * (double(i) + 0.5) / 16.0 - 1.0;
                        const double tc = 2.0 * (double(m) + 0.5) / 16.0 - 1.0;
                        const Eigen::Vector3d o(-3, 0, 0);
                        const Eigen::Vector3d d = Eigen::Vector3d(1.0, -tc, -sc).normalized();
                        const auto t = hitUnitSphere(o, d);
                        ASSERT_TRUE(t.has_value());
                        // The hit point is the normal, and its product with (-1, 0, 0) is its
                        // negated x. Texel (6, 6) hits at x = -0.815, which gives an expected red
                        // of 0.5 / pi x 0.815 x 1.0, about 0.130.
                        const double cosine = -(o + *t * d)[0];
                        for (std::size_t k = 0; k < 3; ++k) {
                            const double expected = 0.5 / kPi * cosine * light->color[k];
                            EXPECT_NEAR(image.texel(i, m)[k], expected, 0.02 * expected) << i << "," << m;
                        }
                    }
            }
        }
        // Both releases belong inside the loop: the texture and the scene are local to one case,
        // and the fixture's context is still current here.
        cube.release();
        scene.releaseGL();
    }
}

// The depth range follows the diagonal of the scene box, and a box without extent would give near
// = far = 0 and a projection that divides by zero. The first part checks the range itself, the
// second a whole render with such a box.
TEST_F(GlTest, CubeMapOfAOnePointSceneHasFiniteFaces)
{
    struct Case {
        BoundingBox box;
        float nearExpected, farExpected;
    };
    BoundingBox unit;
    unit.min = base::Vector3f(-1, -1, -1);
    unit.max = base::Vector3f(1, 1, 1);
    BoundingBox point;
    point.min = point.max = base::Vector3f(0.5f, 0.5f, 0.5f);
    // The box from -1 to 1 has edges of length 2 and a diagonal of 2 sqrt(3) = 3.464, so far is
    // 3.464 and near a thousandth of it. The point and the empty box both fall back to a far
    // distance of 1.
    const float diagonal = float(2.0 * std::sqrt(3.0));
    for (const Case& c : {Case{unit, diagonal / 1000.0f, diagonal}, Case{point, 0.001f, 1.0f},
                          Case{BoundingBox::empty(), 0.001f, 1.0f}}) {
        const auto range = OpenGLSceneRenderer::cubeMapDepthRange(c.box);
        EXPECT_FLOAT_EQ(range[0], c.nearExpected);
        EXPECT_FLOAT_EQ(range[1], c.farExpected);
        EXPECT_GT(range[0], 0.0f);
        EXPECT_LT(range[0], range[1]);
    }

    // One degenerate triangle: the scene box is a single point.
    SimpleTriMesh<float> dot;
    // Three equal corners span no area from which a normal could be computed, so normals and
    // tangents are given explicitly.
    for (int k = 0; k < 3; ++k) {
        dot.positions.push_back(base::Vector3f(0.5f, 0.5f, 0.5f));
        dot.normals.push_back(base::Vector3f(0, 1, 0));
        dot.tangents.push_back(base::Vector3f(1, 0, 0));
        dot.texCoords.push_back(base::Vector2f(0, 0));
    }
    dot.vertexIndices.push_back(base::Vector3ui(0, 1, 2));
    dot.normalIndices = dot.texCoordIndices = dot.vertexIndices;
    dot.validateIndices(false, false);
    dot.makeBoxEmpty();
    dot.updateBoundingBox(true);
    Scene scene;
    add(scene, meshObject(dot, diffuse(0.5f, 0.5f, 0.5f), L"dot"));
    const BoundingBox bounds = scene.sceneBounds();
    // Confirms that the scene really presents the degenerate box. With any extent in x the render
    // below would not test the fallback.
    ASSERT_EQ(bounds.min[0], bounds.max[0]);
    OpenGLSceneRenderer renderer;
    CubeMapTexture cube(0.125f);
    renderer.renderCubeMap(scene, {0.0f, 0.0f, 0.0f}, cube, {8, 8}, 3, nullptr);
    for (int face = 0; face < 6; ++face) {
        LUMERIX::utils::Texture<float> image;
        ASSERT_TRUE(cube.readBack(image, 0, int(GL_TEXTURE_CUBE_MAP_POSITIVE_X + unsigned(face))));
        const float* data = image.data();
        // Only finiteness is required, because a triangle without area covers no pixels and there
        // is no picture to compare.
        EXPECT_TRUE(std::all_of(data, data + image.elementCount(), [](float v) { return std::isfinite(v); }))
            << face;
    }
    cube.release();
    scene.releaseGL();
}
