// Selection highlighting on llvmpipe, drawn into a render target with stencil
// bits: the silhouette strategy rings a selected sphere with yellow just
// outside its outline and nowhere inside, shows the thin outline through an
// occluder, leaves the stencil test off after every frame; the wire-frame
// strategy draws black lines; the silhouette material's program (with its
// geometry stage) links.
#include "GlFixture.h"

#include "SceneFixtures.h"

#include <LUMERIX/mview/Camera.h>
#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/core/SelectionRendering.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/materials/SilhouetteMaterial.h>
#include <LUMERIX/mview/utils/CubeMapTexture.h>
#include <LUMERIX/mview/utils/GLTexture.h>
#include <LUMERIX/mview/utils/RenderTarget.h>

#include <LUMERIX/utils/Texture.h>

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace scenetest;
using FloatImage = LUMERIX::utils::Texture<float>;

namespace {

constexpr int kSize = 512;

// What one frame left: colours (RGBA, top row first) and stencil values.
struct Frame {
    std::vector<float> rgba;
    std::vector<unsigned char> stencil;
    bool stencilTestAfter = true;

    const float* pixel(int x, int y) const { return &rgba[(std::size_t(y) * kSize + std::size_t(x)) * 4]; }
    bool yellow(int x, int y) const
    {
        const float* p = pixel(x, y);
        return p[0] == 1.0f && p[1] == 1.0f && p[2] == 0.0f;
    }
    bool black(int x, int y) const
    {
        const float* p = pixel(x, y);
        return p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f;
    }
};

// The scene drawn as a viewer draws it: grey background, the camera's
// matrices loaded for the fixed-function wire frame.
Frame drawFrame(Scene& scene, const Camera& camera, const RenderSettings& settings)
{
    Frame frame;
    RenderTarget target;
    target.create(kSize, kSize, GL_RGBA32F, true, false, 0);
    target.bind();
    glViewport(0, 0, kSize, kSize);
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClearStencil(0);
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    scene.prePrepareGL(settings, nullptr, true);
    scene.prepareGL(settings, nullptr, true, true);
    glMatrixMode(GL_PROJECTION);
    glLoadTransposeMatrixf(camera.getProjectionMatrix(0).data());
    glMatrixMode(GL_MODELVIEW);
    glLoadTransposeMatrixf(camera.getViewMatrix(0).data());
    scene.draw(const_cast<Camera&>(camera));
    frame.stencilTestAfter = glIsEnabled(GL_STENCIL_TEST) == GL_TRUE;
    std::vector<float> bottomUp(std::size_t(kSize) * kSize * 4);
    std::vector<unsigned char> stencilBottomUp(std::size_t(kSize) * kSize);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_FLOAT, bottomUp.data());
    glReadPixels(0, 0, kSize, kSize, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencilBottomUp.data());
    target.unbind();
    frame.rgba.resize(bottomUp.size());
    frame.stencil.resize(stencilBottomUp.size());
    for (int y = 0; y < kSize; ++y) {
        const std::size_t from = std::size_t(kSize - 1 - y) * kSize, to = std::size_t(y) * kSize;
        std::copy_n(&bottomUp[from * 4], kSize * 4, &frame.rgba[to * 4]);
        std::copy_n(&stencilBottomUp[from], kSize, &frame.stencil[to]);
    }
    return frame;
}

std::shared_ptr<DirectionalLight> headLight()
{
    auto light = DirectionalLight::create();
    light->direction = base::Vector3f(0, 0, 1);
    light->color = {1, 1, 1};
    return light;
}

// The unit sphere seen from (0, 0, 4): per pixel the distance of its ray from
// the centre (below 1 the ray hits the sphere).
struct SphereView {
    Camera camera = lookAt({0, 0, 4}, {0, 0, 0}, 0.8, kSize, 20.0f);
    Eigen::Vector3d eye{0, 0, 4};
    double missDistance(int x, int y) const { return missDistance(pixelRay(camera, x, y, kSize, kSize)); }
    // Written out per component, as pixelRay is: it runs for every pixel.
    double missDistance(const Eigen::Vector3d& d) const
    {
        const double along = eye[0] * d[0] + eye[1] * d[1] + eye[2] * d[2];
        const double px = eye[0] - d[0] * along, py = eye[1] - d[1] * along, pz = eye[2] - d[2] * along;
        return std::sqrt(px * px + py * py + pz * pz);
    }
};

} // namespace

TEST_F(GlTest, SilhouetteRingsTheSelectedSphereJustOutsideItsOutline)
{
    SphereView view;
    Scene scene;
    scene.addLight(headLight(), true);
    auto sphere = meshObject(sphereMesh(64, 32), diffuse(0.5f, 0.5f, 0.5f), L"sphere");
    add(scene, sphere);
    scene.selectObject(sphere);
    const RenderSettings settings;
    ASSERT_TRUE(settings.silhouetteSelection);
    const Frame frame = drawFrame(scene, view.camera, settings);
    auto silhouette = std::dynamic_pointer_cast<SilhouetteSelectionRendering>(scene.selectionRendering());
    ASSERT_NE(silhouette, nullptr);
    EXPECT_EQ(silhouette->highlightCount(), 1);
    EXPECT_FALSE(frame.stencilTestAfter);

    // One pixel is about 0.0056 units wide at the outline; the wide outline
    // is 0.00913 x 256 = 2.3 pixels wide.
    int inside = 0, insideYellow = 0, ring = 0, ringYellow = 0, far = 0, farGrey = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const double m = view.missDistance(x, y);
            if (m < 0.99) {
                ++inside;
                insideYellow += frame.yellow(x, y);
            } else if (m > 1.003 && m < 1.009) {
                ++ring;
                ringYellow += frame.yellow(x, y);
            } else if (m > 1.05) {
                ++far;
                const float* p = frame.pixel(x, y);
                farGrey += p[0] == 0.5f && p[1] == 0.5f && p[2] == 0.5f;
            }
        }
    EXPECT_GT(inside, 30000);
    EXPECT_EQ(insideYellow, 0);
    EXPECT_GT(ring, 300);
    EXPECT_GE(ringYellow, ring * 95 / 100);
    EXPECT_EQ(farGrey, far);
    scene.releaseGL();
}

TEST_F(GlTest, ThinOutlineShowsThroughAnOccluderAndTheWideOneDoesNot)
{
    // A large grey box between the camera and the right half of the selected
    // sphere: the thin second-pass outline shows on the box, the wide one does
    // not.
    SphereView view;
    Scene scene;
    scene.addLight(headLight(), true);
    auto sphere = meshObject(sphereMesh(128, 64), diffuse(0.5f, 0.5f, 0.5f), L"sphere");
    add(scene, sphere);
    add(scene, meshObject(boxMesh({0.0f, -3, 1.5f}, {3, 3, 1.6f}), diffuse(0.2f, 0.2f, 0.2f), L"occluder"));
    scene.selectObject(sphere);
    const Frame frame = drawFrame(scene, view.camera, RenderSettings());
    int leftRing = 0, leftYellow = 0, rightRing = 0, rightYellow = 0, rightWide = 0, rightWideYellow = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const Eigen::Vector3d d = pixelRay(view.camera, x, y, kSize, kSize);
            const double m = view.missDistance(d);
            // Where the ray meets the box's front face (z = 1.6), when it does.
            const double boxX = view.eye[0] + d[0] * ((1.6 - 4.0) / d[2]);
            const bool covered = boxX > 0.02;
            const bool clear = boxX < -0.02;
            if (m > 1.0005 && m < 1.0018) {
                (covered ? rightRing : leftRing) += covered || clear;
                (covered ? rightYellow : leftYellow) += (covered || clear) && frame.yellow(x, y);
            } else if (covered && m > 1.005 && m < 1.009) {
                ++rightWide;
                rightWideYellow += frame.yellow(x, y);
            }
        }
    ASSERT_GT(leftRing, 100);
    ASSERT_GT(rightRing, 100);
    EXPECT_GE(leftYellow, leftRing * 9 / 10);
    EXPECT_GE(rightYellow, rightRing * 8 / 10);
    EXPECT_GT(rightWide, 100);
    EXPECT_EQ(rightWideYellow, 0);
    scene.releaseGL();
}

TEST_F(GlTest, WithoutSelectionNothingIsOutlinedAndTheStencilStaysAlone)
{
    SphereView view;
    for (const bool silhouette : {true, false}) {
        SCOPED_TRACE(silhouette ? "silhouette" : "wire frame");
        Scene scene;
        scene.addLight(headLight(), true);
        add(scene, meshObject(sphereMesh(64, 32), diffuse(0.5f, 0.5f, 0.5f), L"sphere"));
        RenderSettings settings;
        settings.silhouetteSelection = silhouette;
        const Frame frame = drawFrame(scene, view.camera, settings);
        EXPECT_FALSE(frame.stencilTestAfter);
        int yellow = 0, black = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                yellow += frame.yellow(x, y);
                black += view.missDistance(x, y) < 0.9 && frame.black(x, y);
            }
        EXPECT_EQ(yellow, 0);
        EXPECT_EQ(black, 0);
        EXPECT_EQ(std::count(frame.stencil.begin(), frame.stencil.end(), 0), std::ptrdiff_t(frame.stencil.size()));
        scene.releaseGL();
    }
}

TEST_F(GlTest, WireFrameSelectionDrawsBlackLinesOverTheSphere)
{
    SphereView view;
    Scene scene;
    scene.addLight(headLight(), true);
    auto sphere = meshObject(sphereMesh(24, 12), diffuse(0.5f, 0.5f, 0.5f), L"sphere");
    add(scene, sphere);
    scene.selectObject(sphere);
    RenderSettings settings;
    settings.silhouetteSelection = false;
    const Frame frame = drawFrame(scene, view.camera, settings);
    EXPECT_NE(std::dynamic_pointer_cast<WireframeSelectionRendering>(scene.selectionRendering()), nullptr);
    EXPECT_EQ(scene.selectionRendering()->getMaterial(), nullptr);
    int inside = 0, black = 0, yellow = 0, outsideBlack = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const double m = view.missDistance(x, y);
            yellow += frame.yellow(x, y);
            if (m < 0.9) {
                ++inside;
                black += frame.black(x, y);
            } else if (m > 1.01) {
                outsideBlack += frame.black(x, y);
            }
        }
    // The front faces' edges: thin lines over a small share of the disc.
    EXPECT_GT(black, 500);
    EXPECT_LT(black, inside / 4);
    EXPECT_EQ(outsideBlack, 0);
    EXPECT_EQ(yellow, 0);
    EXPECT_FALSE(frame.stencilTestAfter);
    scene.releaseGL();
}

// Texture creation and material binds leave fixed-function texturing enabled
// on their units; the wire frame, drawn by the fixed pipeline, stays black
// over the sphere whatever unit that is, and the frame gives the enables back.
TEST_F(GlTest, WireFrameSelectionStaysBlackWhateverTexturingEarlierWorkLeftOn)
{
    // A red image: lines coloured by a texture show up as red pixels.
    FloatImage red;
    red.resize(8, 4, 1, 3);
    for (std::size_t j = 0; j < 4; ++j)
        for (std::size_t i = 0; i < 8; ++i) {
            float* p = red.texel(i, j);
            p[0] = 1.0f;
            p[1] = p[2] = 0.0f;
        }
    struct Case {
        const char* name;
        // Leaves texturing on; returns the texture it made, released after the frame.
        std::function<std::unique_ptr<GLTexture>()> leaveTexturingOn;
    };
    const Case cases[] = {
        // An environment cube map: cube mapping enabled on unit 0 with GL_REPLACE.
        {"cube map prepared",
         [&red]() -> std::unique_ptr<GLTexture> {
             auto cube = std::make_unique<CubeMapTexture>(0.125f);
             cube->setLatLongImage(red);
             cube->createGL();
             return cube;
         }},
        // A 2-D texture made on unit 2 and bound there as a material's bind
        // leaves it, replacing the colour.
        {"red 2-D texture replacing on unit 2",
         [&red] {
             auto texture = std::make_unique<GLTexture>();
             glActiveTexture(GL_TEXTURE2);
             texture->setImage(GL_TEXTURE_2D, red, true);
             glActiveTexture(GL_TEXTURE2);
             glBindTexture(GL_TEXTURE_2D, texture->textureId());
             glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
             glActiveTexture(GL_TEXTURE0);
             return texture;
         }},
    };
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    ASSERT_GE(units, 3);
    // Per unit and target whether fixed-function texturing is on.
    const auto enables = [units] {
        std::vector<bool> on;
        for (GLint unit = 0; unit < units; ++unit) {
            glActiveTexture(GL_TEXTURE0 + GLenum(unit));
            for (const GLenum target : {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP})
                on.push_back(glIsEnabled(target) == GL_TRUE);
        }
        glActiveTexture(GL_TEXTURE0);
        return on;
    };
    SphereView view;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<GLTexture> texture;
        {
            // The texturing state this case leaves goes back for the next test.
            glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT);
            texture = c.leaveTexturingOn();
            ASSERT_NE(texture->textureId(), 0u);
            const std::vector<bool> before = enables();
            ASSERT_NE(std::count(before.begin(), before.end(), true), 0);

            Scene scene;
            scene.addLight(headLight(), true);
            auto sphere = meshObject(sphereMesh(24, 12), diffuse(0.5f, 0.5f, 0.5f), L"sphere");
            add(scene, sphere);
            scene.selectObject(sphere);
            RenderSettings settings;
            settings.silhouetteSelection = false;
            const Frame frame = drawFrame(scene, view.camera, settings);
            int inside = 0, black = 0, reddish = 0;
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) {
                    const float* p = frame.pixel(x, y);
                    reddish += p[0] > 0.9f && p[1] < 0.1f && p[2] < 0.1f;
                    if (view.missDistance(x, y) < 0.9) {
                        ++inside;
                        black += frame.black(x, y);
                    }
                }
            EXPECT_GT(black, 500);
            EXPECT_LT(black, inside / 4);
            EXPECT_EQ(reddish, 0);
            EXPECT_EQ(enables(), before);
            scene.releaseGL();
            glPopAttrib();
        }
        texture->releaseGL();
    }
}

TEST_F(GlTest, SilhouetteStrategySetsAndClearsTheStencilState)
{
    RenderTarget target;
    target.create(8, 8, GL_RGBA32F, true, false, 0);
    target.bind();
    SilhouetteSelectionRendering strategy;
    EXPECT_EQ(strategy.highlightCount(), -1);
    ASSERT_NE(strategy.getMaterial(), nullptr);
    EXPECT_EQ(strategy.getMaterial()->getName(), L"__Silhouette__");
    strategy.beginFrame();
    EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
    GLint value = -1;
    glGetIntegerv(GL_STENCIL_FUNC, &value);
    EXPECT_EQ(value, GL_ALWAYS);
    glGetIntegerv(GL_STENCIL_REF, &value);
    EXPECT_EQ(value, 3);
    glGetIntegerv(GL_STENCIL_WRITEMASK, &value);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(strategy.highlightCount(), 0);
    strategy.beginHighlight();
    glGetIntegerv(GL_DEPTH_FUNC, &value);
    EXPECT_EQ(value, GL_ALWAYS);
    GLboolean depthWrites = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_EQ(depthWrites, GL_FALSE);
    strategy.endHighlight();
    strategy.endFrame();
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    glGetIntegerv(GL_STENCIL_WRITEMASK, &value);
    EXPECT_EQ(value, 0);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    target.unbind();
}

TEST_F(GlTest, SilhouetteMaterialLinksWithItsGeometryStageAndHasNoCpuForm)
{
    SilhouetteMaterial material;
    Scene scene;
    scene.addLight(headLight(), true);
    ASSERT_NO_THROW(material.prepareGL(RenderSettings(), scene, nullptr));
    EXPECT_NE(material.program.programId(), 0u);
    EXPECT_TRUE(material.usesGeometryShader());
    EXPECT_FALSE(material.usesTessellation());
    EXPECT_NE(material.vertexShader.source.find("#define USE_GEOM\n"), std::string::npos);
    EXPECT_EQ(material.silhouetteScale, 1.66f);
    EXPECT_EQ(material.silhouetteColor, (std::array<float, 4>{{1.0f, 1.0f, 0.0f, 1.0f}}));
    const std::unique_ptr<Material> copy(material.clone());
    EXPECT_NE(dynamic_cast<SilhouetteMaterial*>(copy.get()), nullptr);
    float value[3] = {};
    const float up[3] = {0, 0, 1}, uv[2] = {0, 0};
    try {
        material.evaluate(value, nullptr, up, up, uv, 0, 3);
        ADD_FAILURE() << "evaluated";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("CPU decoding not implemented for SilhouetteMaterial!"),
                  std::string::npos);
    }
    material.unprepareGL();
}
