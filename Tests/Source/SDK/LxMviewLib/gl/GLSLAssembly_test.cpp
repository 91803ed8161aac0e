// The engine's fragment preamble and tessellation stages, assembled over a
// table of scene options: every stage must compile and link on llvmpipe and be
// accepted by glslangValidator, the Khronos reference front end.
#include "GlFixture.h"

#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/materials/GLSLSources.h>
#include <LUMERIX/mview/utils/GLSLShader.h>

#include "TestSupport.h"

#include <clocale>
#include <fstream>
#include <string>
#include <vector>

using namespace LUMERIX::mview;

namespace {

// The text has no #version line, as assembleCase puts one in front, with the USE_TESS define after
// it for tessellated cases. With USE_TESS the outputs carry the vso_ prefix and feed the
// tessellation control stage. Without it they carry the names kMaterialFragment reads, such as
// v_normal_world, so the two stages link directly.
const char* const kMeshVertex = R"(in vec3 in_vertex;
in vec3 in_normal;
in vec3 in_tangent;
in vec3 in_texCoord;
uniform mat4 m44_mvp;
#ifdef USE_TESS
out vec3 vso_pos_world;
out vec3 vso_normal_world;
out vec3 vso_tangent_world;
out vec3 vso_texcoord;
out float vso_height;
void main()
{
    vso_pos_world = in_vertex;
    vso_normal_world = in_normal;
    vso_tangent_world = in_tangent;
    vso_texcoord = in_texCoord;
    vso_height = 0.0;
    gl_Position = m44_mvp * vec4(in_vertex, 1.0);
}
#else
out vec3 v_pos_world;
out vec3 v_normal_world;
out vec3 v_tangent_world;
out vec3 texCoord;
void main()
{
    v_pos_world = in_vertex;
    v_normal_world = in_normal;
    v_tangent_world = in_tangent;
    texCoord = in_texCoord;
    gl_Position = m44_mvp * vec4(in_vertex, 1.0);
}
#endif
)";

// A material's fragment code that touches the shared library's functions.
const char* const kMaterialFragment = R"(
uniform vec3 v3_albedo;
void main()
{
    vec3 n = safeNormalize(v_normal_world);
    vec3 t = safeNormalize(v_tangent_world);
    vec3 b = cross(n, t);
    vec3 color = multMaterialLight(v3_albedo, vec3(clampedDot(n, vec3(0.0, 0.0, 1.0))));
    color += multMaterialLight(0.5, vec3(fresnelSchlick(dot(n, t), 0.04)));
#ifdef NUM_SH_LEVELS
    vec3 brdf[NUM_SH_COEFFS];
    for (int i = 0; i < NUM_SH_COEFFS; ++i)
        brdf[i] = vec3(0.1 * float(i + 1));
    color += evaluateSHLighting(brdf, env_SH_coeffs, t, b, n);
#endif
#ifdef USE_CUBE_MAP
    color += parallaxCorrectedReflexionVector(reflect(-n, t));
#endif
    FragColor = vec4(color + computeEulers(t, b, n) + vec3(PMap(n), 0.0), 1.0);
}
)";

// One row of scene options. The tables below fill it by position, so a new or moved field changes
// the meaning of every row. An shOrder of 0 switches spherical harmonics off.
struct Case {
    int shOrder;
    bool spectral;
    bool ambient;
    bool cubeMap;
    bool parallax;
    bool noAttenuation;
    bool tessellate;
};

// Pairwise over the options: every pair of values of two options appears.
const Case kCases[] = {
    {0, false, false, false, false, false, false}, {0, true, true, true, true, true, true},
    {2, false, true, true, false, true, false},    {2, true, false, false, true, false, true},
    {3, false, true, false, true, false, true},    {3, true, false, true, false, true, false},
    {1, false, false, true, true, true, true},     {3, false, false, true, true, false, false},
    {2, true, true, false, false, true, true},
};

// Names a case in failure messages. The flags print as 0 or 1, so the first row of kCases begins
// "sh 0 spectral 0 ambient 0".
std::string trace(const Case& c)
{
    return "sh " + std::to_string(c.shOrder) + " spectral " + std::to_string(c.spectral) + " ambient " +
           std::to_string(c.ambient) + " cube " + std::to_string(c.cubeMap) + " parallax " +
           std::to_string(c.parallax) + " noatt " + std::to_string(c.noAttenuation) + " tess " +
           std::to_string(c.tessellate);
}

// Complete source text per stage, version line included. Both tessellation strings stay empty when
// the case does not tessellate.
struct Stages {
    std::string vertex, fragment, tessControl, tessEvaluation;
};

// Turns one row of options into the source texts that the validator test and the driver test both
// use, so the two judge the same shaders.
Stages assembleCase(const Case& c)
{
    RenderSettings settings;
    settings.shOrder = c.shOrder;
    settings.spectralRendering = c.spectral;
    settings.hasAmbient = c.ambient;
    settings.environmentLighting = true;
    settings.parallaxCorrectedEnvironment = c.parallax;
    settings.noPointLightAttenuation = c.noAttenuation;
    // Together with the three point lights below this makes the ambient flag visible in the text:
    // with ambient there are 3 point lights, 2 of them ambient, and without it 3 - 2 = 1 remains.
    settings.ambientPointLightCount = 2;
    FragmentPreamble preamble;
    // The counts are ordered by light kind: point lights come first, the fourth number is the quad
    // lights and the fifth the directional lights. DefinesFollowTheSettings expects exactly these
    // numbers, so changing them here breaks its table.
    preamble.lights = programLightCounts(settings, {3, 1, 0, 3, 1});
    preamble.hasEnvironmentCubeMap = c.cubeMap;
    preamble.shLighting = c.shOrder > 0;
    Stages s;
    // GLSL wants #version before anything but comments and white space, so the USE_TESS define has
    // to follow it.
    s.vertex = std::string("#version 400\n") + (c.tessellate ? "#define USE_TESS\n" : "") + kMeshVertex;
    // No version line is added here because fragmentStagePrefix supplies its own, and a second one
    // would be an error.
    s.fragment = fragmentStagePrefix(settings, preamble) + kMaterialFragment;
    if (c.tessellate) {
        s.tessControl = std::string("#version 400\n") + tessControlCode;
        s.tessEvaluation = std::string("#version 400\n") + tessEvaluationCode;
    }
    return s;
}

} // namespace

TEST(GLSLAssemblyText, ReferenceCompilerAcceptsEveryStage)
{
    if (!lxtest::haveOracleProgram("glslangValidator"))
        GTEST_SKIP() << "glslangValidator not installed";
    // Every stage of every case, judged in one run of the validator.
    std::vector<lxtest::ShaderText> shaders;
    // Runs parallel to shaders: the lambda appends to both, so index i names the text that verdict
    // i belongs to.
    std::vector<std::string> names;
    auto add = [&](const Case& c, const std::string& what, const std::string& text, const char* stage) {
        shaders.push_back({text, stage});
        names.push_back(trace(c) + " " + what);
    };
    for (const Case& c : kCases) {
        const Stages s = assembleCase(c);
        add(c, "vertex", s.vertex, "vert");
        add(c, "fragment", s.fragment, "frag");
        // A tessellated case adds four texts to its vertex and fragment stage: the two plain
        // stages and one variant of each with an extra define. The nine cases, five of them
        // tessellated, give 9 * 2 + 5 * 4 = 38 texts.
        if (c.tessellate) {
            add(c, "tessellation control", s.tessControl, "tesc");
            add(c, "tessellation evaluation", s.tessEvaluation, "tese");
            add(c, "shadow pass tessellation control",
                "#version 400\n#define POINT_LIGHT_SHADOW_PASS\n" + std::string(tessControlCode), "tesc");
            add(c, "geometry tessellation evaluation", "#version 400\n#define USE_GEOM\n" + std::string(tessEvaluationCode),
                "tese");
        }
    }
    const std::vector<lxtest::ShaderVerdict> verdicts = lxtest::glslangVerdicts(shaders);
    // This must stop the test on a mismatch, since the loop indexes verdicts by the position in
    // shaders.
    ASSERT_EQ(verdicts.size(), shaders.size());
    for (std::size_t i = 0; i < shaders.size(); ++i)
        EXPECT_TRUE(verdicts[i].ok) << names[i] << ": " << verdicts[i].log;
}

TEST(GLSLAssemblyText, DefinesFollowTheSettings)
{
    // Pairs a set of options with a text the fragment stage must contain and a name its defines
    // must not mention.
    struct DefineCase {
        Case options;
        const char* present;
        const char* absent;
    };
    // The expected numbers follow from assembleCase. Order 3 gives 3 * 3 = 9 coefficients. In the
    // last row parallax correction is asked for without a cube map, and no define may appear;
    // USE_PARALLAX is enough to search for, being the start of the longer define's name.
    const DefineCase cases[] = {
        {{0, false, false, false, false, false, false}, "#define NUM_POINT_LIGHTS 1\n", "HAS_AMBIENT"},
        {{0, false, false, false, false, false, false}, "#define NUM_POINT_LIGHTS_AMBIENT 0\n", "NUM_SH_LEVELS"},
        {{0, false, true, false, false, false, false}, "#define NUM_POINT_LIGHTS 3\n", "SPECTRAL_CALC"},
        {{0, false, true, false, false, false, false}, "#define HAS_AMBIENT\n#define NUM_POINT_LIGHTS_AMBIENT 2\n",
         "USE_CUBE_MAP"},
        {{3, true, false, false, false, true, false}, "#define NUM_SH_LEVELS 3\n#define NUM_SH_COEFFS 9\n",
         "USE_CUBE_MAP"},
        {{3, true, false, false, false, true, false}, "#define NO_POINT_LIGHT_ATTENUATION\n#define SPECTRAL_CALC\n",
         "USE_PARALLAX"},
        {{0, false, false, true, true, false, false},
         "#define USE_CUBE_MAP\n#define USE_PARALLAX_CORRECTED_ENVMAPS\n", "NO_POINT_LIGHT_ATTENUATION"},
        {{0, false, false, false, true, false, false}, "#define NUM_QUAD_LIGHTS 3\n#define NUM_DIR_LIGHTS 1\n",
         "USE_PARALLAX"},
    };
    for (const DefineCase& c : cases) {
        SCOPED_TRACE(trace(c.options) + " " + c.present);
        const std::string text = assembleCase(c.options).fragment;
        EXPECT_NE(text.find(c.present), std::string::npos);
        // The shared code tests the names in #ifdef lines; only the defines count.
        const std::string defines = text.substr(0, text.find("#line 1 1\n"));
        EXPECT_EQ(defines.find(c.absent), std::string::npos);
        // rfind with position 0 can match only at the start, so this is a prefix test. The blank
        // after NUM_POINT_LIGHTS keeps NUM_POINT_LIGHTS_AMBIENT from matching.
        EXPECT_EQ(text.rfind("#version 400\n#define NUM_POINT_LIGHTS ", 0), 0u);
        // Searching from index 1 steps over the version line at the start, so a hit would be a
        // second one.
        EXPECT_EQ(text.find("#version", 1), std::string::npos);
        EXPECT_LT(text.find("#line 1 1\n"), text.find(kMaterialFragment));
    }
}

TEST(GLSLAssemblyText, ShadowBlockNumbersMapsPerKind)
{
    // Two spot lights, only the second with a map; two directional lights
    // with maps; a point light with a map; an unfiled-kind entry without one.
    const std::map<std::pair<int, std::uint64_t>, bool> entries = {
        {{0, 0}, true}, {{1, 1}, true}, {{2, 0}, false}, {{4, 0}, true}, {{4, 1}, true}, {{4, 7}, true}};
    // Receives the entries the block was built from. The checks below expect one element per map
    // entry in key order, from (0, 0) to (4, 7).
    std::vector<std::pair<int, std::uint64_t>> recorded;
    const std::string text = shadowBlock({1, 2, 1, 0, 2}, entries, recorded);
    // Maps are numbered from 0 within each kind, and -1 marks a light without one. Spot light 0
    // has no entry and gets -1, so spot light 1 gets map 0. Key (4, 7) lies beyond the two
    // directional lights: it raises the map count to 3 but has no place in the table of two. The
    // fourth kind has no lights and gets no table.
    EXPECT_EQ(text, "#define USE_SHADOW_MAPPING\n"
                    "#define NUM_DIR_SHADOW_MAPS 3\n"
                    "#define NUM_SP_SHADOW_MAPS 1\n"
                    "#define NUM_PT_SHADOW_MAPS 1\n"
                    "int i_ptlight_shadow[1] = int[](0);\n"
                    "int i_splight_shadow[2] = int[](-1,0);\n"
                    "int i_srflight_shadow[1] = int[](-1);\n"
                    "int i_dirlight_shadow[2] = int[](0,1);\n");
    EXPECT_EQ(recorded.size(), entries.size());
    EXPECT_EQ(recorded.front(), std::make_pair(0, std::uint64_t(0)));
    EXPECT_EQ(recorded.back(), std::make_pair(4, std::uint64_t(7)));

    // A plain return keeps the text checks above as the result, where GTEST_SKIP would report the
    // whole test as skipped.
    if (!lxtest::haveOracleProgram("glslangValidator"))
        return;
    RenderSettings settings;
    FragmentPreamble preamble;
    // The same counts as were given to shadowBlock, so that the shadow tables and the light
    // defines describe the same lights.
    preamble.lights.counts = {1, 2, 1, 0, 2};
    preamble.shadowBlock = text;
    const auto verdicts = lxtest::glslangVerdicts({{fragmentStagePrefix(settings, preamble) + kMaterialFragment, "frag"}});
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_TRUE(verdicts[0].ok) << verdicts[0].log;
}

TEST(GLSLAssemblyText, AmbientPointLightsAreLeftOutWithoutHasAmbient)
{
    RenderSettings settings;
    settings.ambientPointLightCount = 2;
    // Without ambient lighting the two ambient lights are taken off the three point lights, which
    // leaves 1.
    ProgramLightCounts counts = programLightCounts(settings, {3, 0, 0, 0, 0});
    EXPECT_EQ(counts.counts[0], 1u);
    EXPECT_EQ(counts.ambient, 0u);
    settings.hasAmbient = true;
    counts = programLightCounts(settings, {3, 0, 0, 0, 0});
    EXPECT_EQ(counts.counts[0], 3u);
    EXPECT_EQ(counts.ambient, 2u);
    // More ambient lights than point lights: the ambient count is capped at the 3 that exist, and
    // the other kinds pass through unchanged.
    settings.ambientPointLightCount = 5;
    counts = programLightCounts(settings, {3, 1, 2, 3, 4});
    EXPECT_EQ(counts.ambient, 3u);
    EXPECT_EQ(counts.counts, (LightCounts{3, 1, 2, 3, 4}));
    settings.hasAmbient = false;
    // A negative ambient count must count as none. Subtracting it as it stands would give 3 + 1 =
    // 4 point lights.
    settings.ambientPointLightCount = -1;
    EXPECT_EQ(programLightCounts(settings, {3, 0, 0, 0, 0}).counts[0], 3u);
}

TEST(GLSLAssemblyText, DriverVersionIsReadWithoutTheLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string that the pointer
    // refers to.
    const std::string saved = previous ? previous : "C";
    // German writes the decimal separator as a comma, so a parser that follows the locale would
    // stop at the dot and read "4.50" as 4.
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    const double mesa = parseGLSLVersion("4.50");
    const double vendor = parseGLSLVersion("3.30 NVIDIA via Cg compiler");
    RenderSettings settings;
    settings.shOrder = 2;
    FragmentPreamble preamble;
    preamble.shLighting = true;
    const std::string text = fragmentStagePrefix(settings, preamble);
    // The locale belongs to the whole process. It is put back before the skip and the checks, so
    // no way out of the test leaves it changed for later ones.
    std::setlocale(LC_ALL, saved.c_str());
    if (!german)
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    EXPECT_EQ(mesa, 4.5);
    EXPECT_EQ(vendor, 3.3);
    // A null pointer and a text without a number both give 0.0, which fails any minimum version
    // check.
    EXPECT_EQ(parseGLSLVersion(nullptr), 0.0);
    EXPECT_EQ(parseGLSLVersion("none"), 0.0);
    // The first text was assembled under the German locale and this one under the restored locale,
    // so a number formatted by locale would show as a difference.
    EXPECT_EQ(text, fragmentStagePrefix(settings, preamble));
}

TEST(GLSLAssemblyText, CompatibilityVersionOnlyForFixedFunctionBuiltIns)
{
    // ftransform, gl_TexCoord and gl_MultiTexCoord0 are missing from the core profile of GLSL
    // 4.00, so code that uses them needs the compatibility profile. gl_Position is core and does
    // not call for it.
    EXPECT_EQ(versionLine("void main() { gl_Position = ftransform(); }"), "#version 400 compatibility\n");
    EXPECT_EQ(versionLine("uniform mat4 m; void main() { gl_TexCoord[0] = gl_MultiTexCoord0; }"),
              "#version 400 compatibility\n");
    EXPECT_EQ(versionLine(kMaterialFragment), "#version 400\n");
}

TEST_F(GlTest, AssembledStagesLinkOnTheDriver)
{
    const double version = parseGLSLVersion(reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION)));
    // The stages declare #version 400, so on an older driver each link below would fail for that
    // reason alone.
    ASSERT_GE(version, 4.0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(trace(c));
        const Stages s = assembleCase(c);
        // The program is handed pointers to these shaders. They are declared before it and
        // therefore destroyed after it.
        GLSLShader vertex(GL_VERTEX_SHADER), fragment(GL_FRAGMENT_SHADER), control(GL_TESS_CONTROL_SHADER),
            evaluation(GL_TESS_EVALUATION_SHADER);
        vertex.source = s.vertex;
        fragment.source = s.fragment;
        GLSLShaderProgram program;
        program.attributeNames = {"in_vertex", "in_normal", "in_tangent", "in_texCoord"};
        program.setVertexShader(&vertex);
        program.setFragmentShader(&fragment);
        // Without tessellation the control and evaluation shaders are not attached, and the vertex
        // stage feeds the fragment stage directly.
        if (c.tessellate) {
            control.source = s.tessControl;
            evaluation.source = s.tessEvaluation;
            program.setTessControlShader(&control);
            program.setTessEvaluationShader(&evaluation);
        }
        std::string report;
        EXPECT_NO_THROW(program.link(report)) << report;
        EXPECT_NE(program.programId(), 0u);
        // OpenGL reports -1 for a name that is not an active uniform. The fragment code reads
        // env_SH_coeffs only under NUM_SH_LEVELS, so its location shows whether that branch was
        // compiled in.
        if (c.shOrder > 0)
            EXPECT_GE(program.uniformLocation("env_SH_coeffs"), 0);
        else
            EXPECT_EQ(program.uniformLocation("env_SH_coeffs"), -1);
        // Mspec_X must be active exactly when the case is spectral; both directions are checked by
        // comparing the two flags.
        EXPECT_EQ(program.uniformLocation("Mspec_X") >= 0, c.spectral);
    }
}
