// The diffuse material's program on llvmpipe: assembled over a pairwise table
// of scene options (every stage links and passes glslangValidator), the
// ambient point lights in defines and uniforms, no second link, the same
// texts under a German locale, and a lit sphere that follows Lambert's cosine
// law with the light colour carried into the rendering space.
#include "GlFixture.h"

#include "AssemblyCase.h"
#include "SceneFixtures.h"

#include <LUMERIX/mview/Camera.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/materials/GLSLSources.h>

#include <LUMERIX/utils/ImageFreeImage.h>
#include <LUMERIX/utils/Texture.h>

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <string>
#include <vector>
#include <base/MathConstants.h>

using namespace LUMERIX::mview;
using lxtest::AssembledCase;
using lxtest::AssemblyOptions;

namespace {

using base::kPi;

using scenetest::FloatTarget;
using scenetest::rgbToXYZ;

// Builds the sphere that the tests below draw. The mesh is put in place before updateDerivedData,
// which has to see the final geometry. Several objects may share one material, since the pointer
// is stored as it is.
std::shared_ptr<TriangleMeshObject> sphereObject(const std::shared_ptr<Material>& material)
{
    auto object = createTriangleMeshObject();
    object->mesh() = scenetest::sphereMesh(64, 32);
    object->updateDerivedData();
    object->setDoubleSided(true);
    object->material = material;
    return object;
}

// Draws `object` with its material as the scene's draw pass would, nearer
// fragments winning.
void drawObject(TriangleMeshObject& object, Scene& scene, Camera& camera, const RenderSettings& settings)
{
    // The function binds no frame buffer, so the caller needs a complete target in place first.
    // Depth testing stays enabled on return.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // The order matters: the object is prepared, its material bound, the mesh drawn with that
    // program, and the material released last. Both callers have already run the material's
    // prepareGL on the same scene and settings.
    object.prepare(settings, scene, nullptr);
    int unit = 0;
    object.material->bind(object, scene, camera, unit);
    object.draw(false, true);
    object.material->release(object, scene);
}

} // namespace

// Walks a table in which the scene options are combined pairwise instead of in full, links a
// program per row and checks that the options show up in the shader text. The texts are collected
// on the way for a single run of glslangValidator.
TEST_F(GlTest, PairwiseAssembliesLinkAndPassTheReferenceCompiler)
{
    const bool oracle = lxtest::haveOracleProgram("glslangValidator");
    const std::vector<AssemblyOptions> rows = lxtest::pairwiseOptions();
    // Two options with three values each already have 3 * 3 = 9 pairs, and a row covers just one
    // of those. A table with fewer rows could not be pairwise complete for them.
    ASSERT_GE(rows.size(), 9u);
    // The reference compiler judges every row's stages in one run, after the loop.
    std::vector<std::vector<std::pair<std::string, std::string>>> programs;
    std::vector<std::string> names;
    for (const AssemblyOptions& o : rows) {
        SCOPED_TRACE(lxtest::describe(o));
        AssembledCase c(o);
        ASSERT_NO_THROW(c.material.prepareGL(c.settings, c.scene, nullptr));
        EXPECT_NE(c.material.program.programId(), 0u);
        const std::string& fragment = c.material.fragmentShader.source;
        const std::string& vertex = c.material.vertexShader.source;
        // The newline belongs to the search text: without it a count of 1 would also match a
        // define of 10.
        EXPECT_NE(fragment.find("#define NUM_QUAD_LIGHTS " + std::to_string(o.lights[3]) + "\n"), std::string::npos);
        // Comparing two booleans checks both directions: the define has to be there when the
        // option is on and absent when it is off. The checks on the vertex stage work the same
        // way.
        EXPECT_EQ(fragment.find("#define USE_PARALLAX_CORRECTED_ENVMAPS\n") != std::string::npos,
                  o.environment == lxtest::Environment::Parallax);
        EXPECT_EQ(vertex.find("#define USE_TESS\n") != std::string::npos,
                  o.displacement == lxtest::Displacement::Tessellated);
        EXPECT_EQ(vertex.find("#define USE_VERTEX_DISPLACEMENT\n") != std::string::npos,
                  o.displacement == lxtest::Displacement::PerVertex);
        EXPECT_EQ(c.material.usesTessellation(), o.displacement == lxtest::Displacement::Tessellated);
        // GL reports -1 for a uniform that the linked program does not use, so this shows that the
        // coefficients take part in the shading and are not merely declared.
        EXPECT_EQ(c.material.program.uniformLocation("env_SH_coeffs") >= 0, o.shOrder > 0);
        if (o.spectral) {
            EXPECT_EQ(c.material.spectralMatrices.size(), 3u);
        }
        // The texts are stored now because the case and its material are gone at the end of the
        // iteration. Names and programs grow together, so verdict i below belongs to names[i].
        programs.push_back(c.stages());
        names.push_back(lxtest::describe(o));
    }
    if (oracle) {
        const std::vector<lxtest::ShaderVerdict> verdicts = lxtest::referenceCompilerVerdicts(programs);
        for (std::size_t i = 0; i < verdicts.size(); ++i)
            EXPECT_TRUE(verdicts[i].ok) << names[i] << "\n" << verdicts[i].log;
    }
    // The skip comes after the loop, so the assembly and link checks have run by then, and a
    // failure among them still counts.
    if (!oracle)
        GTEST_SKIP() << "glslangValidator not installed; the driver's link alone was checked";
}

TEST_F(GlTest, ShadowMappedLightingCompilesWithTheTechniquesLookups)
{
    // The lookups as a shadow technique without maps provides them.
    std::string stubs;
    // The three lookups share one signature and return 1.0, which leaves the light unshadowed.
    // They let the shadowed code path compile without a shadow map.
    for (const char* name : {"determineShadowDir", "determineShadowPoint", "determineShadowSpot"})
        stubs += std::string("float ") + name +
                 "(int iShadowIndex, vec3 v3PosLight, vec3 vPosWorld, vec3 vNormalWorld, float fDotNL, float "
                 "fLightSize) { return 1.0; }\n";
    RenderSettings settings;
    settings.noPointLightAttenuation = false;
    FragmentPreamble preamble;
    preamble.lights.counts = {2, 1, 1, 2, 2};
    std::vector<std::pair<int, std::uint64_t>> recorded;
    // The block is built from one entry per light kind. The entry {3, 1} concerns the quad lights
    // and selects the second of the two, so the generated array checked below has -1 for light 0
    // and a shadow index, 2, for light 1.
    preamble.shadowBlock = shadowBlock(preamble.lights.counts,
                                       {{{0, 1}, true}, {{1, 0}, true}, {{2, 0}, true}, {{3, 1}, true}, {{4, 0}, true}},
                                       recorded);
    DiffuseMaterial material;
    Scene scene;
    // The order is fixed by GLSL: the version line in the prefix has to come first, and the
    // lookups must be declared before the material's code that calls them. The vertex stage gets
    // its version line by hand for the same reason.
    const std::string fragment = fragmentStagePrefix(settings, preamble) + joinLightingSource(stubs) +
                                 material.fragmentShaderSource(settings, scene);
    EXPECT_NE(fragment.find("int i_quadlight_shadow[2] = int[](-1,2);\n"), std::string::npos);
    GLSLShader vertexStage(GL_VERTEX_SHADER), fragmentStage(GL_FRAGMENT_SHADER);
    vertexStage.source = std::string("#version 400\n") + standardVertexCode;
    fragmentStage.source = fragment;
    GLSLShaderProgram program;
    program.setVertexShader(&vertexStage);
    program.setFragmentShader(&fragmentStage);
    std::string report;
    EXPECT_NO_THROW(program.link(report)) << report;
    // A location of zero or more means the quad light code survived the link as active code.
    EXPECT_GE(program.uniformLocation("v_quadlight_vertices"), 0);
    if (lxtest::haveOracleProgram("glslangValidator")) {
        std::string output;
        EXPECT_TRUE(lxtest::referenceCompilerAccepts({{"frag", fragment}}, output)) << output;
    }
    program.release();
}

// Three point lights are added and the first two count as ambient. The test checks how many reach
// the shader's defines and, after a draw, which of them sit in the uniform arrays.
TEST_F(GlTest, AmbientPointLightsDecideDefinesAndUploadedLights)
{
    struct Case {
        bool hasAmbient;
        int points;
        int ambient;
        int firstLight;
    };
    // Without ambient light the first two are left out: 3 - 2 = 1 light remains, and it is light
    // 2. With ambient light all three are uploaded from light 0 on, and two of them are marked as
    // ambient.
    const Case cases[] = {{false, 1, 0, 2}, {true, 3, 2, 0}};
    const base::Vector3f positions[3] = {{10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hasAmbient);
        Scene scene;
        for (const auto& p : positions) {
            auto light = PointLight::create();
            light->position = p;
            light->color = {1, 2, 3};
            // The radii become 11, 1 and 1, and the shader receives their squares 121, 1 and 1.
            light->radius = p[0] + 1.0f;
            scene.addLight(light, true);
        }
        scene.setLightingSource(joinLightingSource(std::string()));
        auto material = std::make_shared<DiffuseMaterial>();
        RenderSettings settings;
        settings.ambientPointLightCount = 2;
        settings.hasAmbient = c.hasAmbient;
        settings.noPointLightAttenuation = false;
        material->prepareGL(settings, scene, nullptr);
        const std::string& fragment = material->fragmentShader.source;
        EXPECT_NE(fragment.find("#define NUM_POINT_LIGHTS " + std::to_string(c.points) + "\n"), std::string::npos);
        EXPECT_NE(fragment.find("#define NUM_POINT_LIGHTS_AMBIENT " + std::to_string(c.ambient) + "\n"),
                  std::string::npos);
        EXPECT_EQ(fragment.find("#define HAS_AMBIENT\n") != std::string::npos, c.hasAmbient);

        auto object = sphereObject(material);
        Camera camera = scenetest::frontCamera(16);
        FloatTarget target(16, 16);
        ASSERT_TRUE(target.complete);
        // The pixels are not examined. The draw is there because binding the material uploads the
        // uniforms, which stay readable from the program afterwards.
        drawObject(*object, scene, camera, settings);
        const GLuint id = material->program.programId();
        for (int k = 0; k < c.points; ++k) {
            SCOPED_TRACE(k);
            const std::string element = "[" + std::to_string(k) + "]";
            // No expected coordinate or squared radius is negative, so a value that was never
            // uploaded or queried cannot pass by chance.
            float position[3] = {-1, -1, -1}, radius = -1;
            glGetUniformfv(id, glGetUniformLocation(id, ("v_ptlight_pos" + element).c_str()), position);
            glGetUniformfv(id, glGetUniformLocation(id, ("f_ptlight_sqr_radii" + element).c_str()), &radius);
            // In the case without ambient light k = 0 maps to light 2, so (0, 0, 10) is expected
            // in the first element.
            const base::Vector3f& expected = positions[c.firstLight + k];
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(position[i], expected[i]);
            EXPECT_FLOAT_EQ(radius, (expected[0] + 1.0f) * (expected[0] + 1.0f));
        }
        // The element just past the last light must not exist, which shows that the array is sized
        // by the define and has no spare entries.
        EXPECT_EQ(glGetUniformLocation(id, ("v_ptlight_pos[" + std::to_string(c.points) + "]").c_str()), -1);
        material->unprepareGL();
    }
}

TEST_F(GlTest, SecondPreparationWithNothingChangedDoesNotLink)
{
    AssemblyOptions o;
    o.lights = {1, 0, 0, 1, 1};
    o.shOrder = 2;
    o.displacement = lxtest::Displacement::Tessellated;
    AssembledCase c(o);
    c.material.prepareGL(c.settings, c.scene, nullptr);
    ASSERT_EQ(c.material.linkCount(), 1);
    // A copy, not a reference: the comparison after the second preparation needs the text as it
    // was before it.
    const std::string fragment = c.material.fragmentShader.source;
    const GLuint id = c.material.program.programId();
    c.material.prepareGL(c.settings, c.scene, nullptr);
    EXPECT_EQ(c.material.linkCount(), 1);
    EXPECT_EQ(c.material.program.programId(), id);
    EXPECT_EQ(c.material.fragmentShader.source, fragment);
    // Another directional light changes the program.
    auto light = DirectionalLight::create();
    light->color = {1, 1, 1};
    c.scene.addLight(light, true);
    c.material.prepareGL(c.settings, c.scene, nullptr);
    EXPECT_EQ(c.material.linkCount(), 2);
}

// Numbers written into GLSL must use a decimal point. Under a German locale 0.5 could come out as
// 0,5, which changes the meaning of the code or breaks it, so the stage texts have to match those
// built before the switch.
TEST_F(GlTest, GermanLocaleGivesTheSameProgramTexts)
{
    AssemblyOptions o;
    o.lights = {3, 1, 1, 1, 3};
    o.shOrder = 3;
    o.spectral = true;
    o.displacement = lxtest::Displacement::Tessellated;
    o.environment = lxtest::Environment::Parallax;
    std::vector<std::pair<std::string, std::string>> plain;
    {
        AssembledCase c(o);
        c.material.prepareGL(c.settings, c.scene, nullptr);
        plain = c.stages();
    }
    // The string returned by setlocale may be overwritten by the next call, so it is copied before
    // the locale is changed. A failed switch leaves the locale as it was, and the skip needs no
    // restore.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    // If this locale did not use a comma, the comparison below would prove nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    {
        AssembledCase c(o);
        EXPECT_NO_THROW(c.material.prepareGL(c.settings, c.scene, nullptr));
        // The driver's version is read as 4.5, not cut at the point.
        EXPECT_TRUE(c.material.usesTessellation());
        const auto german = c.stages();
        ASSERT_EQ(german.size(), plain.size());
        for (std::size_t i = 0; i < german.size(); ++i)
            EXPECT_EQ(german[i].second, plain[i].second) << i;
    }
    // The locale belongs to the whole process, and later tests would otherwise run with it.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(GlTest, LitSphereFollowsTheCosineLaw)
{
    constexpr int kSize = 128;
    Scene scene;
    auto light = DirectionalLight::create();
    // The vector has length 1.5, so l is (2/3, 1/3, 2/3). It points towards the light: the cosine
    // below is taken directly as n.dot(l).
    const Eigen::Vector3d l = Eigen::Vector3d(1.0, 0.5, 1.0).normalized();
    light->direction = base::Vector3f(float(l[0]), float(l[1]), float(l[2]));
    light->color = {2.0f, 1.5f, 1.0f};
    scene.addLight(light, true);
    scene.setLightingSource(joinLightingSource(std::string()));
    auto material = std::make_shared<DiffuseMaterial>();
    RenderSettings settings;
    material->prepareGL(settings, scene, nullptr);
    auto object = sphereObject(material);
    scene.addObject(object);
    Camera camera = scenetest::frontCamera(kSize);
    FloatTarget target(kSize, kSize);
    ASSERT_TRUE(target.complete);
    drawObject(*object, scene, camera, settings);
    // Colour and depth are fetched from the target before the material and the object give up
    // their GL resources. From here on the test works on the CPU alone.
    const std::vector<float> colour = target.colour();
    const std::vector<float> depth = target.depth();
    material->unprepareGL();
    object->releaseGL();

    // The light colour in "sRGB,D65" carried to the rendering space "sRGB,E":
    // both from the sRGB primaries (IEC 61966-2-1) and the two white points.
    const double primaries[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
    const double d65[2] = {0.3127, 0.3290};
    const double e[2] = {1.0 / 3.0, 1.0 / 3.0};
    // Read from the right: the D65 matrix takes the colour to XYZ, and the inverse of the E matrix
    // takes it to the rendering space. XYZ itself is left unchanged in between, so there is no
    // chromatic adaptation.
    const Eigen::Vector3d lightColour = rgbToXYZ(primaries, e).inverse() * rgbToXYZ(primaries, d65) *
                                        Eigen::Vector3d(2.0, 1.5, 1.0);

    // Each pixel's surface point from its depth through the inverse of the
    // camera's transform; the sphere's normal there is the point itself.
    const base::Matrix44f projection = camera.getProjectionMatrix(0), view = camera.getViewMatrix(0);
    // The product of projection and view is summed in double precision, because its inverse has to
    // recover points accurately enough for a one percent comparison.
    Eigen::Matrix4d mvp = Eigen::Matrix4d::Zero();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                mvp(r, c) += double(projection(r, k)) * double(view(k, c));
    const Eigen::Matrix4d unproject = mvp.inverse();

    int counted = 0;
    double worst = 0.0;
    struct Sample {
        double cosine;
        std::array<float, 3> value;
    };
    std::vector<Sample> samples;
    LUMERIX::utils::Texture<float> image;
    image.resize(kSize, kSize, 1, 3);
    // The small start value keeps the division for the saved image defined if the sphere came out
    // black. Every fourth value is alpha and does not take part.
    float brightest = 1e-6f;
    for (std::size_t i = 0; i < colour.size(); ++i)
        if (i % 4 != 3)
            brightest = std::max(brightest, colour[i]);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float* pixel = &colour[(std::size_t(y) * kSize + x) * 4];
            // GL delivers the bottom row first and the image stores the top row first, so y = 0
            // goes to row 127.
            for (int c = 0; c < 3; ++c)
                image.texel(std::size_t(x), std::size_t(kSize - 1 - y))[c] = std::min(1.0f, pixel[c] / brightest);
            const float z = depth[std::size_t(y) * kSize + x];
            // A depth of 1 is the far plane, where no surface was drawn.
            if (z >= 1.0f)
                continue;
            // Pixel centres map to normalised device coordinates: x = 0 gives 0.5 / 128 * 2 - 1 =
            // -0.996. Depth goes from the range 0 to 1 to the range -1 to 1.
            const Eigen::Vector4d ndc((x + 0.5) / kSize * 2.0 - 1.0, (y + 0.5) / kSize * 2.0 - 1.0, z * 2.0 - 1.0,
                                      1.0);
            const Eigen::Vector4d world = unproject * ndc;
            // The division by the fourth component undoes the perspective. Taking the point as the
            // normal requires a sphere centred at the origin.
            const Eigen::Vector3d n = (world.head<3>() / world[3]).normalized();
            const double cosine = std::max(0.0, n.dot(l));
            // Grazing pixels are left out because the comparison is relative: at a cosine of 0.2
            // an error of just 0.002 already amounts to one percent.
            if (cosine <= 0.2)
                continue;
            ++counted;
            samples.push_back({cosine, {pixel[0], pixel[1], pixel[2]}});
            for (int c = 0; c < 3; ++c) {
                // Lambert's law with a reflectance of 0.5: a surface facing the light returns 0.5
                // / pi = 0.159 times the light colour.
                const double expected = 0.5 / kPi * cosine * lightColour[c];
                worst = std::max(worst, std::fabs(pixel[c] / expected - 1.0));
            }
        }
    // The worst error starts at zero, so an empty picture would pass the next check. This count
    // rules that out.
    EXPECT_GT(counted, 2000);
    EXPECT_LT(worst, 0.01);
    // Ratios against the most directly lit pixel follow the cosine ratios.
    ASSERT_FALSE(samples.empty());
    // Dividing by the brightest-facing pixel cancels reflectance and light colour. What remains
    // tests the shape of the falloff by itself, even if the absolute scale were off.
    const Sample reference = *std::max_element(samples.begin(), samples.end(),
                                               [](const Sample& a, const Sample& b) { return a.cosine < b.cosine; });
    double worstRatio = 0.0;
    for (const Sample& s : samples)
        for (int c = 0; c < 3; ++c)
            worstRatio = std::max(worstRatio, std::fabs((s.value[c] / reference.value[c]) /
                                                        (s.cosine / reference.cosine) - 1.0));
    EXPECT_LT(worstRatio, 0.01);
    const std::string png = "DiffuseCosineFalloff.png";
    EXPECT_TRUE(LUMERIX::utils::saveImageFreeImage(std::wstring(png.begin(), png.end()), image, true));
}
