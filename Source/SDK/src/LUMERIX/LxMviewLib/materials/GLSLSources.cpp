/*
 * Supplies the shader texts and the functions that complete them for one build. programLightCounts
 * settles how many lights the program is written for; shadowBlock and fragmentStagePrefix turn
 * these counts into macros and index tables placed ahead of the fragment code. versionLine picks
 * the profile from the names a text uses. No GL call is made here, so the functions need no
 * context.
 */
#include <LUMERIX/mview/materials/GLSLSources.h>

#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/materials/ShaderExpression.h>

#include <glsl/SharedFragment.glsl.h>
#include <glsl/StandardVertex.glsl.h>
#include <glsl/TessControl.glsl.h>
#include <glsl/TessEvaluation.glsl.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace LUMERIX::mview {

// The texts are kept in shaders/*.glsl beside this file and embedded at build
// time.
const char* const sharedFragmentCode = glsl::SharedFragment;

const char* const tessControlCode = glsl::TessControl;

const char* const tessEvaluationCode = glsl::TessEvaluation;

const char* const standardVertexCode = glsl::StandardVertex;

double parseGLSLVersion(const char* text)
{
    if (!text)
        return 0.0;
    const char* end = text + std::strlen(text);
    double value = 0.0;
    // Reads the leading number and stops at the first character that does not fit: "4.60 build 1"
    // gives 4.6. std::from_chars ignores the locale, so the point is accepted everywhere. Text
    // that does not start with a number gives 0.0.
    const auto result = std::from_chars(text, end, value, std::chars_format::fixed);
    return result.ec == std::errc() ? value : 0.0;
}

ProgramLightCounts programLightCounts(const RenderSettings& settings, const LightCounts& sceneCounts)
{
    ProgramLightCounts out;
    out.counts = sceneCounts;
    const std::size_t wanted =
        settings.ambientPointLightCount > 0 ? static_cast<std::size_t>(settings.ambientPointLightCount) : 0;
    // Capped by the lights present, so the subtraction below cannot wrap. With 5 point lights and
    // 2 wanted, hasAmbient gives counts[0] = 5 and ambient = 2; without it they are 3 and 0.
    out.ambient = std::min(sceneCounts[0], wanted);
    if (!settings.hasAmbient) {
        out.counts[0] -= out.ambient;
        out.ambient = 0;
    }
    return out;
}

std::string shadowBlock(const LightCounts& counts, const std::map<std::pair<int, std::uint64_t>, bool>& entries,
                        std::vector<std::pair<int, std::uint64_t>>& recorded, std::size_t leftOutPointLights)
{
    recorded.clear();
    std::array<std::vector<int>, 5> indices;
    // -1 marks a light without a shadow map; the loop below overwrites it where there is one.
    for (std::size_t t = 0; t < indices.size(); ++t)
        indices[t].assign(counts[t], -1);
    int spot = 0, directional = 0, pointLike = 0;
    for (const auto& [key, hasMap] : entries) {
        // Keys without a map are recorded too, because programsOutdated compares against all keys
        // of the scene.
        recorded.push_back(key);
        if (!hasMap || key.first < 0 || key.first > 4)
            continue;
        // Types 0, 2 and 3 share one counter, as their maps are counted together in
        // NUM_PT_SHADOW_MAPS. The map is ordered by type, so those of type 0 come first.
        int& counter = key.first == 1 ? spot : key.first == 4 ? directional : pointLike;
        const std::uint64_t first = key.first == 0 ? leftOutPointLights : 0;
        // The first comparison keeps the unsigned difference from wrapping. With 2 point lights
        // left out, key (0, 3) fills entry 1.
        if (key.second >= first && key.second - first < counts[static_cast<std::size_t>(key.first)])
            indices[static_cast<std::size_t>(key.first)][key.second - first] = counter;
        // Advances for a left-out light as well, since its map still holds a place: with maps for
        // lights 0 to 2 and 2 left out, entry 0 gets index 2.
        ++counter;
    }
    static const char* const names[5] = {"i_ptlight_shadow", "i_splight_shadow", "i_srflight_shadow",
                                         "i_quadlight_shadow", "i_dirlight_shadow"};
    std::string text = "#define USE_SHADOW_MAPPING\n";
    text += "#define NUM_DIR_SHADOW_MAPS " + std::to_string(directional) + "\n";
    text += "#define NUM_SP_SHADOW_MAPS " + std::to_string(spot) + "\n";
    text += "#define NUM_PT_SHADOW_MAPS " + std::to_string(pointLike) + "\n";
    for (std::size_t t = 0; t < indices.size(); ++t) {
        // GLSL has no arrays of length 0, so a type without lights gets no table.
        if (counts[t] == 0)
            continue;
        text += "int " + std::string(names[t]) + "[" + std::to_string(counts[t]) + "] = int[](";
        for (std::size_t i = 0; i < indices[t].size(); ++i)
            text += (i ? "," : "") + std::to_string(indices[t][i]);
        text += ");\n";
    }
    return text;
}

std::string fragmentStagePrefix(const RenderSettings& settings, const FragmentPreamble& preamble)
{
    const LightCounts& counts = preamble.lights.counts;
    // assemble relies on this exact first line when it swaps in another version line.
    std::string text = "#version 400\n";
    text += "#define NUM_POINT_LIGHTS " + std::to_string(counts[0]) + "\n";
    text += "#define NUM_SPOT_LIGHTS " + std::to_string(counts[1]) + "\n";
    text += "#define NUM_SURFEL_LIGHTS " + std::to_string(counts[2]) + "\n";
    text += "#define NUM_QUAD_LIGHTS " + std::to_string(counts[3]) + "\n";
    text += "#define NUM_DIR_LIGHTS " + std::to_string(counts[4]) + "\n";
    if (settings.hasAmbient)
        text += "#define HAS_AMBIENT\n";
    text += "#define NUM_POINT_LIGHTS_AMBIENT " + std::to_string(preamble.lights.ambient) + "\n";
    if (settings.noPointLightAttenuation)
        text += "#define NO_POINT_LIGHT_ATTENUATION\n";
    if (settings.spectralRendering)
        text += "#define SPECTRAL_CALC\n";
    if (preamble.hasEnvironmentCubeMap && settings.environmentLighting) {
        text += "#define USE_CUBE_MAP\n";
        if (settings.parallaxCorrectedEnvironment)
            text += "#define USE_PARALLAX_CORRECTED_ENVMAPS\n";
    }
    if (preamble.shLighting) {
        text += "#define NUM_SH_LEVELS " + std::to_string(settings.shOrder) + "\n";
        // Order n needs n * n coefficients: 3 gives 9.
        text += "#define NUM_SH_COEFFS " + std::to_string(settings.shOrder * settings.shOrder) + "\n";
    }
    text += preamble.shadowBlock;
    // The shared code follows all macros and the shadow tables, since GLSL needs them defined
    // before use.
    text += sharedFragmentCode;
    if (preamble.shLighting)
        text += "\n\n" + generateSHLightingFunction(settings, "evaluateSHLighting", "vec3");
    return text;
}

// Looks for names that GLSL 4.00 offers only in its compatibility profile. It is a plain text
// search, so a name inside a comment or a longer identifier also selects that profile.
std::string versionLine(const std::string& stageText)
{
    static const char* const builtIns[] = {"gl_ModelViewMatrix", "gl_ProjectionMatrix", "gl_ModelViewProjectionMatrix",
                                           "gl_NormalMatrix",    "gl_TexCoord",         "gl_MultiTexCoord",
                                           "gl_FragColor",       "gl_Vertex",           "gl_Normal",
                                           "ftransform",         "gl_TextureMatrix",    "gl_FrontColor"};
    for (const char* name : builtIns)
        if (stageText.find(name) != std::string::npos)
            return "#version 400 compatibility\n";
    return "#version 400\n";
}

} // namespace LUMERIX::mview
