#pragma once
// The engine's own GLSL texts spliced into every material program, and the
// scene-dependent preamble of a material's fragment stage. Every stage text
// begins with the version line the assembly writes; these texts carry none.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace LUMERIX::mview {

struct RenderSettings;

// The fragment library shared by all materials (starts with "#line 1 1").
extern const char* const sharedFragmentCode;
// The tessellation stages used for displacement mapping.
extern const char* const tessControlCode;
extern const char* const tessEvaluationCode;
// The vertex stage every material of the engine uses (starts with "#line 1 1"):
// object and tangent transforms, the texture matrix and, with
// USE_VERTEX_DISPLACEMENT, displacement along the normal; writes the inputs
// of the tessellation (USE_TESS), geometry (USE_GEOM) or fragment stage.
extern const char* const standardVertexCode;

// The version of the shading language from the driver's text ("4.50",
// "3.30 NVIDIA ..."), read without the locale; 0 when there is no number.
double parseGLSLVersion(const char* text);

// Light counts by type code: point, spot, surfel, quad, directional.
using LightCounts = std::array<std::size_t, 5>;

// Lights of the scene that the program covers: without hasAmbient the first
// min(point lights, ambientPointLightCount) point lights are left out and the
// ambient count is 0; with it every light stays and that minimum is the
// ambient count.
struct ProgramLightCounts {
    LightCounts counts{};
    std::size_t ambient = 0;
};
ProgramLightCounts programLightCounts(const RenderSettings& settings, const LightCounts& sceneCounts);

// The shadow block of a fragment stage: USE_SHADOW_MAPPING, the numbers of
// directional, spot and point-like (point, surfel, quad) shadow maps and, per
// light type with lights, an int array mapping each light to its shadow map
// (-1 without one). `entries` is the scene's shadow-map table by (type code,
// light index), true where the entry holds a map; `recorded` receives every
// key in that order. The program's point lights begin at the scene's point
// light `leftOutPointLights` (the ambient ones a program without hasAmbient
// leaves out): entry k of the point index array belongs to scene light
// k + leftOutPointLights, while the maps are still numbered over all lights.
std::string shadowBlock(const LightCounts& counts, const std::map<std::pair<int, std::uint64_t>, bool>& entries,
                        std::vector<std::pair<int, std::uint64_t>>& recorded, std::size_t leftOutPointLights = 0);

// What the fragment preamble needs to know of the scene.
struct FragmentPreamble {
    ProgramLightCounts lights;
    bool hasEnvironmentCubeMap = false;
    bool shLighting = false;      // shOrder > 0 and three coefficient channels
    std::string shadowBlock;      // the shadow defines, empty without shadows
};

// The version line, the light-count and settings defines, the shadow block,
// the shared fragment code and, with SH lighting, the generated
// evaluateSHLighting; the scene's lighting code and the material's own code
// follow it.
std::string fragmentStagePrefix(const RenderSettings& settings, const FragmentPreamble& preamble);

// "#version 400" plus " compatibility" when the text uses fixed-function
// built-ins (gl_ModelViewMatrix, gl_TexCoord, ftransform, ...), which Mesa
// refuses in a core-profile version line.
std::string versionLine(const std::string& stageText);

} // namespace LUMERIX::mview
