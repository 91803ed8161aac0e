// The GL side of the Wvf material: the decoder's textures copied on the
// preparation thread, the program assembled from the decoder's fragment code
// in a lit scene, the textures created in GL and the uniform values taken
// over into the linked program, and everything freed with the CPU copies.
// Drawn on llvmpipe: a material without specular colour shades a sphere like
// the diffuse material of its albedo, a Ward highlight sits where the normal
// halves light and view, every uniform value reaches the program, the
// prefiltered environment maps asked for are those the decoder reads, and
// the colour and shadow-pass stages pass the reference compiler.

#include "GlFixture.h"

#include "AssemblyCase.h"
#include "SceneFixtures.h"

#include "../../LxDecodeLib/CarPaintFixture.h"
#include "MeshBuilders.h"

#include <LUMERIX/mview/Camera.h>
#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/materials/PropertyMap.h>
#include <LUMERIX/mview/materials/WvfMaterial.h>
#include <LUMERIX/mview/utils/CubeMapTexture.h>
#include <LUMERIX/mview/utils/GLSLShader.h>
#include <LUMERIX/mview/utils/Texture.h>

#include <LUMERIX/decode/SvbrdfTextures.h>
#include <LUMERIX/decode/core/DecodedTexture.h>
#include <LUMERIX/utils/TextureHalf.h>
#include <LUMERIX/utils/core/Progress.h>

#include <WvfSample/SampleMaterial.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfMaterialNodes.h>
#include <Wvf/decoding/DecoderHandles.h>
#include <Wvf/resource/Resource.h>
#include <Wvf/resource/WvfItem.h>

#include <Eigen/Dense>

#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <string>
#include <variant>
#include <vector>

using namespace LUMERIX::mview;

namespace {

TEST_F(GlTest, WvfMaterialCopiesCreatesAndFreesTheDecoderTextures)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("m.wvf");
    for (const auto variant : {wvf::sample::ESampleVariant::Ward, wvf::sample::ESampleVariant::GgxFresnel}) {
        SCOPED_TRACE(wvf::sample::variantName(variant));
        wvf::sample::SampleOptions options;
        options.variant = variant;
        options.texels = 16;
        std::string error;
        ASSERT_TRUE(wvf::sample::writeSampleMaterial(path, options, error)) << error;
        auto shared = std::make_shared<WvfMaterial>();
        WvfMaterial& material = *shared;
        material.load(std::wstring(path.begin(), path.end()), "", -1, nullptr, false);
        ASSERT_TRUE(material.textureDecoder);
        auto& decoder = *material.textureDecoder;
        const int n = decoder.getNumTextures();
        ASSERT_GT(n, 0);

        RenderSettings settings;
        Scene scene;
        material.prePrepareGL(settings, scene, nullptr);
        ASSERT_EQ(material.textures.size(), static_cast<std::size_t>(n));
        ASSERT_EQ(material.samplerNames.size(), static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            GLTexture* texture = material.textures[static_cast<std::size_t>(i)].get();
            EXPECT_EQ(material.samplerNames[static_cast<std::size_t>(i)], decoder.getTexture(i)->name);
            EXPECT_TRUE(texture->hasData());
            EXPECT_EQ(texture->textureId(), 0u);
            EXPECT_EQ(material.glTextures.count(texture), 1u);
            // The decoder's single-image records are shared, not copied.
            const auto* record = decoder.getTexture(i);
            ASSERT_EQ(record->halfLevels.size(), 1u);
            EXPECT_EQ(static_cast<const void*>(texture->data()),
                      static_cast<const void*>(record->halfLevels.front().data()));
        }
        EXPECT_FALSE(material.hasDisplacementMap());   // the generator writes no height map

        // The program needs the scene's lighting code: the scene prepares the
        // material on a lit sphere.
        Scene lit;
        auto sun = DirectionalLight::create();
        sun->direction = base::Vector3f(0.2f, 1.0f, 0.4f);
        sun->color = {1, 1, 1};
        lit.addLight(sun, true);
        scenetest::add(lit, scenetest::meshObject(scenetest::sphereMesh(16, 8), shared, L"sphere"));
        lit.prePrepareGL(settings, nullptr, true);
        lit.prepareGL(settings, nullptr, true, true);
        for (const auto& texture : material.textures)
            EXPECT_NE(texture->textureId(), 0u);
        ASSERT_EQ(material.properties.size(), static_cast<std::size_t>(decoder.getNumProperties()));
        for (int i = 0; i < decoder.getNumProperties(); ++i) {
            const std::string name = decoder.getPropertyName(i);
            ASSERT_EQ(material.properties.count(name), 1u) << name;
            EXPECT_EQ(material.properties.at(name), *decoder.findPropertyValue(name.c_str())) << name;
        }

        // The decoder's fragment code links on llvmpipe, and every uniform
        // value the linked program kept arrives there.
        ASSERT_NE(material.program.programId(), 0u);
        const GLuint id = material.program.programId();
        material.program.bind();
        setUniformsFromPropertyMap(material.program, material.properties);
        std::size_t reached = 0;
        for (const auto& [name, value] : material.properties) {
            SCOPED_TRACE(name);
            GLint location = glGetUniformLocation(id, name.c_str());
            if (location < 0)
                location = glGetUniformLocation(id, (name + "[0]").c_str());
            if (location < 0)
                continue;   // not used by this program: the linker dropped it
            ++reached;
            float live[16] = {};
            GLint liveInt[16] = {};
            switch (value.index()) {
            case 0:
                glGetUniformiv(id, location, liveInt);
                EXPECT_EQ(liveInt[0], std::get<int>(value));
                break;
            case 1:
                glGetUniformfv(id, location, live);
                EXPECT_EQ(live[0], std::get<float>(value));
                break;
            case 2:
                glGetUniformiv(id, location, liveInt);
                ASSERT_FALSE(std::get<std::vector<int>>(value).empty());
                EXPECT_EQ(liveInt[0], std::get<std::vector<int>>(value)[0]);
                break;
            default:
                glGetUniformfv(id, location, live);
                ASSERT_FALSE(std::get<std::vector<float>>(value).empty());
                EXPECT_EQ(live[0], std::get<std::vector<float>>(value)[0]);
                break;
            }
        }
        EXPECT_GT(reached, 0u);
        material.program.release();

        material.unprepareGL();
        EXPECT_EQ(material.program.programId(), 0u);
        for (const auto& texture : material.textures) {
            EXPECT_EQ(texture->textureId(), 0u);
            EXPECT_FALSE(texture->hasData());
        }
        // The next preparation decodes again.
        material.prePrepareGL(settings, scene, nullptr);
        for (const auto& texture : material.textures)
            EXPECT_TRUE(texture->hasData());
        material.unprepareGL();
    }
}

} // namespace

namespace {

using wvf::sample::ESampleVariant;
using wvf::sample::SampleOptions;

// A generated material with one value per map (flat normal), optionally
// without specular colour.
SampleOptions plainOptions(ESampleVariant variant, bool zeroSpecular)
{
    SampleOptions options;
    options.variant = variant;
    options.texels = 16;
    options.seed = 5;
    options.uniform = true;
    options.zeroSpecular = zeroSpecular;
    return options;
}

std::shared_ptr<WvfMaterial> loadSample(const std::string& path, const SampleOptions& options, bool gaussian)
{
    std::string error;
    EXPECT_TRUE(wvf::sample::writeSampleMaterial(path, options, error)) << error;
    auto material = std::make_shared<WvfMaterial>();
    material->load(lxtest::widePath(path), "", -1, nullptr, gaussian);
    return material;
}

// A unit sphere with `material` drawn by the scene's preparation and the draw
// pass's bind / draw / release, seen from the front camera.
struct SphereImage {
    std::vector<float> colour;   // RGBA, bottom row first
    std::vector<float> depth;
    Eigen::Matrix4d unproject;   // window (x, y in [-1, 1], depth in [-1, 1]) to world
    int size = 0;

    bool covered(int x, int y) const { return depth[std::size_t(y) * size + x] < 1.0f; }
    const float* pixel(int x, int y) const { return &colour[(std::size_t(y) * size + x) * 4]; }
    Eigen::Vector3d world(int x, int y, double windowDepth) const
    {
        const Eigen::Vector4d ndc((x + 0.5) / size * 2.0 - 1.0, (y + 0.5) / size * 2.0 - 1.0, windowDepth * 2.0 - 1.0,
                                  1.0);
        const Eigen::Vector4d w = unproject * ndc;
        return w.head<3>() / w[3];
    }
    // The surface point of a covered pixel; on the unit sphere it is also the
    // normal.
    Eigen::Vector3d surface(int x, int y) const { return world(x, y, depth[std::size_t(y) * size + x]); }
    // Unit direction from the surface point towards the eye.
    Eigen::Vector3d toEye(int x, int y) const { return (world(x, y, 0.0) - world(x, y, 1.0)).normalized(); }
};

SphereImage drawMesh(const std::shared_ptr<Material>& material, const std::shared_ptr<Light>& light,
                     const SimpleTriMesh<float>& mesh, int size)
{
    Scene scene;
    scene.addLight(light, true);
    auto object = scenetest::meshObject(mesh, material, L"sphere");
    object->setDoubleSided(true);
    scenetest::add(scene, object);
    RenderSettings settings;
    scene.prePrepareGL(settings, nullptr, true);
    scene.prepareGL(settings, nullptr, true, true);
    Camera camera = scenetest::frontCamera(size);
    SphereImage image;
    image.size = size;
    {
        scenetest::FloatTarget target(size, size);
        EXPECT_TRUE(target.complete);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        int unit = 0;
        material->bind(*object, scene, camera, unit);
        object->draw(false, true);
        material->release(*object, scene);
        glDisable(GL_DEPTH_TEST);
        image.colour = target.colour();
        image.depth = target.depth();
    }
    const base::Matrix44f projection = camera.getProjectionMatrix(0), view = camera.getViewMatrix(0);
    Eigen::Matrix4d mvp = Eigen::Matrix4d::Zero();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                mvp(r, c) += double(projection(r, k)) * double(view(k, c));
    image.unproject = mvp.inverse();
    material->unprepareGL();
    object->releaseGL();
    return image;
}

SphereImage drawSphere(const std::shared_ptr<Material>& material, const std::shared_ptr<Light>& light, int size)
{
    return drawMesh(material, light, scenetest::sphereMesh(64, 32), size);
}

struct ProgressRecorder : LUMERIX::utils::ProgressListener {
    bool isCanceled() override { return false; }
    void setProgress(double fraction) override { fractions.push_back(fraction); }
    void setStatusText(const std::wstring&) override {}
    void addLogText(const std::wstring&) override {}
    std::vector<double> fractions;
};

} // namespace

// The Lambert part of the decoder's code is the engine's diffuse shading: a
// material without specular colour looks like the diffuse material of its
// albedo, pixel by pixel.
TEST_F(GlTest, WvfMaterialWithoutSpecularColourShadesLikeTheDiffuseMaterial)
{
    constexpr int kSize = 96;
    lxtest::TempDir dir;
    const SampleOptions options = plainOptions(ESampleVariant::Ward, true);
    const auto maps = wvf::sample::sampleMaps(options);
    const float* albedo = maps.at(wvf::resource::DiffuseColor).texel(0, 0);
    ASSERT_EQ(maps.at(wvf::resource::SpecularColor).texel(3, 3)[0], 0.0f);
    auto wvfMaterial = loadSample(dir.file("plain.wvf"), options, false);
    ASSERT_TRUE(wvfMaterial->textureDecoder);
    const SphereImage measured = drawSphere(wvfMaterial, scenetest::frontPointLight(), kSize);
    const SphereImage reference =
        drawSphere(scenetest::diffuse(albedo[0], albedo[1], albedo[2]), scenetest::frontPointLight(), kSize);

    float brightest = 0.0f;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (reference.covered(x, y))
                brightest = std::max(brightest, reference.pixel(x, y)[1]);
    ASSERT_GT(brightest, 0.0f);
    int compared = 0;
    double worst = 0.0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            ASSERT_EQ(measured.covered(x, y), reference.covered(x, y)) << x << "," << y;
            // Pixels near the terminator hold too few bits for a relative test.
            if (!reference.covered(x, y) || reference.pixel(x, y)[1] < 0.05f * brightest)
                continue;
            ++compared;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::fabs(double(measured.pixel(x, y)[c]) / reference.pixel(x, y)[c] - 1.0));
        }
    EXPECT_GT(compared, 1500);
    EXPECT_LT(worst, 0.01);
    scenetest::writeRenderPng("WvfZeroSpecularSphere.png", measured.colour, kSize, kSize, 4);
}

// The specular part alone (the material minus the same material without
// specular colour) peaks where the sphere's normal halves the directions to
// the light and to the eye.
TEST_F(GlTest, WardHighlightSitsAtTheMirrorDirection)
{
    constexpr int kSize = 160;
    lxtest::TempDir dir;
    const Eigen::Vector3d toLight = Eigen::Vector3d(1.0, 0.6, 1.4).normalized();
    auto light = DirectionalLight::create();
    light->direction = base::Vector3f(float(toLight[0]), float(toLight[1]), float(toLight[2]));
    light->color = {1.0f, 1.0f, 1.0f};
    const SphereImage glossy = drawSphere(loadSample(dir.file("ward.wvf"), plainOptions(ESampleVariant::Ward, false), false),
                                          light, kSize);
    const SphereImage matte = drawSphere(loadSample(dir.file("matte.wvf"), plainOptions(ESampleVariant::Ward, true), false),
                                         light, kSize);
    int peakX = -1, peakY = -1;
    double peak = 0.0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            if (!glossy.covered(x, y))
                continue;
            const double specular = double(glossy.pixel(x, y)[1]) - double(matte.pixel(x, y)[1]);
            if (specular > peak) {
                peak = specular;
                peakX = x;
                peakY = y;
            }
        }
    ASSERT_GE(peakX, 0);
    EXPECT_GT(peak, 0.05);
    const Eigen::Vector3d normal = glossy.surface(peakX, peakY).normalized();
    const Eigen::Vector3d half = (toLight + glossy.toEye(peakX, peakY)).normalized();
    // A pixel of this image spans about 0.9 degrees of the sphere's normal
    // near the highlight.
    const double degrees = std::acos(std::clamp(normal.dot(half), -1.0, 1.0)) * 180.0 / scenetest::kPi;
    EXPECT_LT(degrees, 2.5) << "peak at " << peakX << "," << peakY;
    scenetest::writeRenderPng("WvfWardHighlight.png", glossy.colour, kSize, kSize, 4);
}

// The shipped sphere (Sphere.obj of the objects folder), read as the program
// reads it, seen from its pole with the Ward highlight on its texture seam
// (u wraps at +x): it shades as a copy whose seam lies a quarter turn away
// (the same points, the texture coordinates turned), with no crease from the
// centre to the right edge.
TEST_F(GlTest, TheShippedSphereShadesItsHighlightAcrossItsTextureSeam)
{
    constexpr int kSize = 160;
    lxtest::TempDir dir;
    const auto read = [&dir](const meshbuilders::Mesh& mesh, const char* name) {
        const std::string path = dir.file(name);
        meshbuilders::writeOBJ(mesh, path, "A unit sphere, 64 slices and 32 stacks");
        auto object = createTriangleMeshObject();
        object->loadOBJ(lxtest::widePath(path), true);
        return object->mesh();
    };
    const meshbuilders::Mesh shipped = meshbuilders::sphereMesh(64, 32);
    // A quarter turn about the poles (16 of the 64 slices): the same points,
    // the seam at -y.
    meshbuilders::Mesh turned = shipped;
    for (std::size_t i = 0; i < turned.positions.size(); ++i) {
        const base::Vector3f p = turned.positions[i];
        turned.positions[i] = base::Vector3f(p[1], -p[0], p[2]);
        turned.normals[i] = turned.positions[i];
    }
    // Mirror direction of the eye (+z) about the normal 30 degrees off the
    // pole towards +x, on the seam.
    const Eigen::Vector3d toLight(std::sin(scenetest::kPi / 3.0), 0.0, std::cos(scenetest::kPi / 3.0));
    auto light = DirectionalLight::create();
    light->direction = base::Vector3f(float(toLight[0]), float(toLight[1]), float(toLight[2]));
    light->color = {1.0f, 1.0f, 1.0f};
    const auto material = [&dir] {
        return loadSample(dir.file("ward.wvf"), plainOptions(ESampleVariant::Ward, false), false);
    };
    const SphereImage seam = drawMesh(material(), light, read(shipped, "Sphere.obj"), kSize);
    const SphereImage seamless = drawMesh(material(), light, read(turned, "Turned.obj"), kSize);

    float peak = 0.0f;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (seamless.covered(x, y))
                peak = std::max(peak, seamless.pixel(x, y)[1]);
    ASSERT_GT(peak, 0.0f);
    // The rows around the seam, from the centre to the right edge.
    double worst = 0.0;
    int compared = 0;
    for (int y = kSize / 2 - 4; y < kSize / 2 + 4; ++y)
        for (int x = kSize / 2; x < kSize; ++x) {
            if (!seam.covered(x, y) || !seamless.covered(x, y))
                continue;
            ++compared;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::fabs(double(seam.pixel(x, y)[c]) - seamless.pixel(x, y)[c]) / peak);
        }
    EXPECT_GT(compared, 200);
    EXPECT_LT(worst, 0.01) << "the highlight creases at the seam";
    scenetest::writeRenderPng("ShippedSphereSeamHighlight.png", seam.colour, kSize, kSize, 4);
}

// bind uploads the property map: every entry the linked program keeps holds,
// element by element and component by component, the decoder's value.
TEST_F(GlTest, EveryPropertyValueReachesTheLinkedProgram)
{
    lxtest::TempDir dir;
    for (const auto variant : {ESampleVariant::Ward, ESampleVariant::WardAnisotropic, ESampleVariant::GgxFresnel}) {
        for (const bool gaussian : {false, true}) {
            SCOPED_TRACE(std::string(wvf::sample::variantName(variant)) + (gaussian ? " gaussian" : ""));
            SampleOptions options;
            options.variant = variant;
            options.texels = 8;
            auto material = loadSample(dir.file("m.wvf"), options, gaussian);
            ASSERT_TRUE(material->textureDecoder);
            Scene scene;
            auto sun = DirectionalLight::create();
            sun->color = {1, 1, 1};
            scene.addLight(sun, true);
            auto object = scenetest::meshObject(scenetest::sphereMesh(16, 8), material, L"sphere");
            scenetest::add(scene, object);
            RenderSettings settings;
            scene.prePrepareGL(settings, nullptr, true);
            scene.prepareGL(settings, nullptr, true, true);
            Camera camera = scenetest::frontCamera(16);
            int unit = 0;
            material->bind(*object, scene, camera, unit);
            const GLuint id = material->program.programId();
            ASSERT_NE(id, 0u);
            std::size_t reached = 0;
            for (const ActiveVariable& uniform : material->program.activeUniforms()) {
                const auto found = material->properties.find(uniform.name);
                if (found == material->properties.end())
                    continue;
                SCOPED_TRACE(uniform.name);
                ++reached;
                std::vector<double> expected;
                std::visit([&](const auto& v) {
                    using V = std::decay_t<decltype(v)>;
                    if constexpr (std::is_arithmetic_v<V>)
                        expected.push_back(double(v));
                    else
                        for (const auto e : v)
                            expected.push_back(double(e));
                }, found->second);
                const bool integer = found->second.index() == 0 || found->second.index() == 2;
                const std::size_t elements = std::size_t(std::max(uniform.size, 1));
                ASSERT_EQ(expected.size() % elements, 0u);
                const std::size_t components = expected.size() / elements;
                for (std::size_t e = 0; e < elements; ++e) {
                    const std::string name = uniform.isArray ? uniform.name + "[" + std::to_string(e) + "]" : uniform.name;
                    const GLint location = glGetUniformLocation(id, name.c_str());
                    ASSERT_GE(location, 0) << name;
                    float live[16] = {};
                    GLint liveInt[16] = {};
                    if (integer)
                        glGetUniformiv(id, location, liveInt);
                    else
                        glGetUniformfv(id, location, live);
                    for (std::size_t c = 0; c < components && c < 16; ++c)
                        EXPECT_EQ(integer ? double(liveInt[c]) : double(live[c]), expected[e * components + c])
                            << name << " component " << c;
                }
            }
            EXPECT_GT(reached, 0u);
            material->release(*object, scene);
            material->unprepareGL();
            object->releaseGL();
        }
    }
}

// With environment lighting the material asks the scene for exactly the
// prefiltered maps its decoder's code reads, defines their use and binds
// them; without it, none.
TEST_F(GlTest, WvfMaterialRequestsAndBindsTheEnvironmentMapsItsDecoderReads)
{
    struct Case {
        ESampleVariant variant;
        bool gaussian;
        bool environment;
        bool skipDiffuse;
    };
    const Case cases[] = {
        {ESampleVariant::Ward, false, true, false},      {ESampleVariant::Ward, false, true, true},
        {ESampleVariant::Ward, true, true, false},       {ESampleVariant::GgxFresnel, true, true, false},
        {ESampleVariant::GgxFresnel, true, false, false}, {ESampleVariant::Ward, false, false, false},
        {ESampleVariant::Ward, true, true, true},
    };
    const char* const samplers[4] = {"env_gauss", "env_diffuse", "env_ggx_offset_min", "env_ggx_offset_max"};
    lxtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(wvf::sample::variantName(c.variant)) + (c.gaussian ? " gaussian" : "") +
                     (c.environment ? " environment" : "") + (c.skipDiffuse ? " skip-diffuse" : ""));
        auto material = loadSample(dir.file("m.wvf"), plainOptions(c.variant, false), c.gaussian);
        ASSERT_TRUE(material->textureDecoder);
        const auto* decoder = dynamic_cast<const LUMERIX::decode::SvbrdfTextures*>(material->textureDecoder->decoder());
        ASSERT_NE(decoder, nullptr);
        // The decoder's flags as the generated models make them: Ward and GGX
        // without clear coat, Gaussian lobes only after fitting.
        EXPECT_TRUE(decoder->supportsPrefiltering());
        EXPECT_EQ(decoder->usesGaussianLobes(), c.gaussian);
        EXPECT_EQ(decoder->usesGgxGaussian2(), c.gaussian && c.variant == ESampleVariant::GgxFresnel);
        std::set<int> expected;
        if (c.environment) {
            if (decoder->supportsPrefiltering() && !c.skipDiffuse)
                expected.insert(1);
            if (decoder->usesGgxGaussian2()) {
                expected.insert(2);
                expected.insert(3);
            }
            if (decoder->usesGaussianLobes())
                expected.insert(0);
        }
        if (c.environment && c.variant == ESampleVariant::Ward && !c.gaussian) {
            EXPECT_EQ(expected, c.skipDiffuse ? std::set<int>{} : std::set<int>{1});
        }

        Scene scene;
        scene.setEnvironmentMap(scenetest::constantEnvironment(32, 16, 0.5f), L"half.exr");
        auto object = scenetest::meshObject(scenetest::sphereMesh(16, 8), material, L"sphere");
        scenetest::add(scene, object);
        RenderSettings settings;
        settings.environmentLighting = c.environment;
        settings.skipDiffuseEnvironment = c.skipDiffuse;
        scene.prePrepareGL(settings, nullptr, true);
        scene.prepareGL(settings, nullptr, true, true);
        EXPECT_EQ(scene.requestedFilters(), expected);
        const std::string& fragment = material->fragmentShader.source;
        EXPECT_EQ(fragment.find("#define USE_PREFILTERED_DIFFUSE_ENVMAP\n") != std::string::npos, expected.count(1) == 1);
        EXPECT_EQ(fragment.find("#define USE_PREFILTERED_GAUSS_ENVMAPS\n") != std::string::npos, expected.count(0) == 1);

        Camera camera = scenetest::frontCamera(16);
        int unit = 0;
        material->bind(*object, scene, camera, unit);
        const GLuint id = material->program.programId();
        ASSERT_NE(id, 0u);
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE(samplers[kind]);
            const GLint location = glGetUniformLocation(id, samplers[kind]);
            if (expected.count(kind) == 0) {
                // Never asked for, so never made.
                EXPECT_THROW(scene.getFilteredEnvironment(kind), std::runtime_error);
                continue;
            }
            ASSERT_GE(location, 0);
            GLint bound = -1;
            glGetUniformiv(id, location, &bound);
            ASSERT_GE(bound, 0);
            GLint name = 0;
            glActiveTexture(GL_TEXTURE0 + GLenum(bound));
            glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &name);
            EXPECT_NE(name, 0);
            EXPECT_EQ(GLuint(name), scene.getFilteredEnvironment(kind).textureId());
        }
        glActiveTexture(GL_TEXTURE0);
        material->release(*object, scene);

        // The material's own progress over its steps (one per diffuse and
        // GGX-offset map, three for the Gaussian map, which reports nothing
        // after it), here with every map already made.
        ProgressRecorder recorder;
        material->prePrepareGL(settings, scene, &recorder);
        std::vector<double> steps;
        const int total = int(expected.count(1)) + int(expected.count(2)) + int(expected.count(3)) +
                          3 * int(expected.count(0));
        for (int k = 1; k <= int(expected.count(1)) + int(expected.count(2)) + int(expected.count(3)); ++k)
            steps.push_back(double(k) / total);
        EXPECT_EQ(recorder.fractions, steps);
        EXPECT_EQ(scene.requestedFilters(), expected);
        scene.releaseGL();
    }
}

// The colour program and the shadow-pass program (the decoder's second text)
// link on llvmpipe, draw the scene's shadow maps and pass the reference
// compiler, for every decoder variant and with alpha compositing.
TEST_F(GlTest, WvfColourAndShadowStagesPassTheReferenceCompiler)
{
    const bool oracle = lxtest::haveOracleProgram("glslangValidator");
    lxtest::TempDir dir;
    // The reference compiler judges every case's stages in one run, after the loops.
    std::vector<std::vector<std::pair<std::string, std::string>>> programs;
    std::vector<std::string> names;
    for (const auto variant : {ESampleVariant::Ward, ESampleVariant::WardAnisotropic, ESampleVariant::GgxFresnel}) {
        for (const bool compositing : {false, true}) {
            const std::string name = std::string(wvf::sample::variantName(variant)) + (compositing ? " compositing" : "");
            SCOPED_TRACE(name);
            SampleOptions options;
            options.variant = variant;
            options.texels = 8;
            auto material = loadSample(dir.file("m.wvf"), options, false);
            Scene scene;
            auto sun = DirectionalLight::create();
            sun->color = {1, 1, 1};
            sun->castsShadow = true;
            scene.addLight(sun, true);
            auto lamp = PointLight::create();
            lamp->color = {1, 1, 1};
            lamp->position = base::Vector3f(0, 3, 0);
            scene.addLight(lamp, true);
            auto object = scenetest::meshObject(scenetest::sphereMesh(16, 8), material, L"sphere");
            scenetest::add(scene, object);
            RenderSettings settings;
            settings.alphaCompositing = compositing;
            settings.shadowsEnabled = true;
            scene.prePrepareGL(settings, nullptr, true);
            scene.prepareGL(settings, nullptr, true, true);
            ASSERT_NE(material->program.programId(), 0u);
            // The shadow passes draw the sphere with the material's shadow
            // programs and per-draw uniforms.
            EXPECT_FALSE(scene.shadowMaps().empty());
            EXPECT_NO_THROW(scene.renderShadowMaps());
            const std::string& shadowText = material->shadowFragmentShader.source;
            ASSERT_FALSE(shadowText.empty());
            EXPECT_EQ(shadowText.find(material->extraShaderSource(settings, scene)) == std::string::npos, false);
            for (const int type : {0, 4}) {
                SCOPED_TRACE(type);
                GLSLShaderProgram& shadow = material->getShadowProgram(type);
                std::string report;
                EXPECT_NO_THROW(shadow.link(report)) << report;
                EXPECT_NE(shadow.programId(), 0u);
            }
            programs.push_back({{"vert", material->vertexShader.source}, {"frag", material->fragmentShader.source}});
            names.push_back(name);
            programs.push_back({{"frag", shadowText}});
            names.push_back(name + " shadow pass");
            scene.releaseGL();
        }
    }
    if (oracle) {
        const std::vector<lxtest::ShaderVerdict> verdicts = lxtest::referenceCompilerVerdicts(programs);
        for (std::size_t i = 0; i < verdicts.size(); ++i)
            EXPECT_TRUE(verdicts[i].ok) << names[i] << "\n" << verdicts[i].log;
    }
    if (!oracle)
        GTEST_SKIP() << "glslangValidator not installed; the driver's link alone was checked";
}

// A first-generation car paint has no texture decoder for items held in
// memory, but its node gets one through the flat interface.
TEST_F(GlTest, CarPaintOneLoadsThroughItsNodeButNotAsAnItem)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("paint.wvf");
    ASSERT_EQ(decodetest::paint::writePaint(path, decodetest::paint::Options()), "");
    {
        wvf::WvfFile file(lxtest::widePath(path), false, true, false);
        ASSERT_TRUE(file.isOpen());
        wvf::WvfMaterialNode* node = file.material(0, false);
        ASSERT_NE(node, nullptr);
        wvf::resource::ResourceReadCache cache;
        const wvf::resource::WvfRepresentationItem item(node->representation(0), &cache);
        for (const bool gaussian : {false, true}) {
            WvfMaterial material;
            EXPECT_FALSE(material.loadFromMaterialItem(&item, "M", gaussian));
            EXPECT_FALSE(material.textureDecoder);
            EXPECT_FALSE(material.fallbackMaterial);
        }
    }
    auto material = std::make_shared<WvfMaterial>();
    material->load(lxtest::widePath(path), "", -1, nullptr, true);
    ASSERT_TRUE(material->textureDecoder);
    EXPECT_FALSE(material->fallbackMaterial);
    EXPECT_GT(material->textureDecoder->getShaderSourceLen(), 1);
    // It draws: the program links in a lit scene.
    Scene scene;
    auto sun = DirectionalLight::create();
    sun->color = {1, 1, 1};
    scene.addLight(sun, true);
    auto object = scenetest::meshObject(scenetest::sphereMesh(16, 8), material, L"sphere");
    scenetest::add(scene, object);
    RenderSettings settings;
    scene.prePrepareGL(settings, nullptr, true);
    scene.prepareGL(settings, nullptr, true, true);
    EXPECT_NE(material->program.programId(), 0u);
    scene.releaseGL();
}

// A material with coverage blends while an object is drawn and stops after;
// a displacement map becomes the sampler "displacementTex" with the offset
// that lifts its 0.01 quantile to height 0; an object with fixed texture
// coordinates samples without mipmaps while the textures keep their filters.
TEST_F(GlTest, TransparencyDisplacementAndFixedTextureCoordinates)
{
    lxtest::TempDir dir;
    for (const auto variant : {ESampleVariant::Ward, ESampleVariant::GgxFresnel}) {
        SCOPED_TRACE(wvf::sample::variantName(variant));
        SampleOptions options;
        options.variant = variant;
        options.texels = 32;
        options.transparency = true;
        options.displacement = true;
        auto material = loadSample(dir.file("m.wvf"), options, false);
        ASSERT_TRUE(material->textureDecoder);
        EXPECT_TRUE(material->isTransparent());
        EXPECT_TRUE(material->isOpaque());

        Scene scene;
        auto sun = DirectionalLight::create();
        sun->color = {1, 1, 1};
        scene.addLight(sun, true);
        auto object = scenetest::meshObject(scenetest::sphereMesh(16, 8), material, L"sphere");
        object->setFixedTexCoords(true);
        scenetest::add(scene, object);
        RenderSettings settings;
        scene.prePrepareGL(settings, nullptr, true);
        scene.prepareGL(settings, nullptr, true, true);
        ASSERT_TRUE(material->hasDisplacementMap());

        // The offset: the generator's heights as the decoder stored them
        // (half values), sorted; k = floor(0.0099999998 x count).
        const auto& names = material->samplerNames;
        const std::size_t d = std::size_t(std::find(names.begin(), names.end(), "displacementTex") - names.begin());
        const LUMERIX::decode::DecodedTexture* record = material->textureDecoder->getTexture(int(d));
        ASSERT_NE(record, nullptr);
        ASSERT_FALSE(record->halfLevels.empty());
        const auto& heights = record->halfLevels.front();
        std::vector<float> sorted;
        for (std::size_t i = 0; i < heights.width() * heights.height() * heights.channels(); ++i)
            sorted.push_back(float(heights.data()[i]));
        std::sort(sorted.begin(), sorted.end());
        const std::size_t k = std::size_t(double(0.01f) * double(sorted.size()));
        EXPECT_EQ(material->getDisplacementOffset(), -sorted[k]);
        EXPECT_LT(material->getDisplacementOffset(), 0.0f);

        Camera camera = scenetest::frontCamera(16);
        int unit = 0;
        glDisable(GL_BLEND);
        material->bind(*object, scene, camera, unit);
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        GLint source = 0, destination = 0;
        glGetIntegerv(GL_BLEND_SRC_RGB, &source);
        glGetIntegerv(GL_BLEND_DST_RGB, &destination);
        EXPECT_EQ(source, GL_SRC_ALPHA);
        EXPECT_EQ(destination, GL_ONE_MINUS_SRC_ALPHA);
        int mipmapped = 0;
        for (const auto& texture : material->textures) {
            GLint filter = 0;
            glBindTexture(texture->target(), texture->textureId());
            glGetTexParameteriv(texture->target(), GL_TEXTURE_MIN_FILTER, &filter);
            glBindTexture(texture->target(), 0);
            const int stored = texture->minFilter();
            if (stored == GL_LINEAR_MIPMAP_LINEAR || stored == GL_LINEAR_MIPMAP_NEAREST) {
                ++mipmapped;
                EXPECT_EQ(filter, GL_LINEAR);
            } else if (stored == GL_NEAREST_MIPMAP_LINEAR || stored == GL_NEAREST_MIPMAP_NEAREST) {
                ++mipmapped;
                EXPECT_EQ(filter, GL_NEAREST);
            } else {
                EXPECT_EQ(filter, stored);
            }
        }
        EXPECT_GT(mipmapped, 0);
        material->release(*object, scene);
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        GLint after = 0;
        glGetIntegerv(GL_BLEND_SRC_RGB, &after);
        EXPECT_EQ(after, GL_ONE);
        scene.releaseGL();
    }
}
