// The scene's lighting GLSL, kept in shaders/LightingBasics.glsl,
// shaders/GlobalShadow.glsl and shaders/LightingCalculations.glsl and embedded
// at build time.

#include <LUMERIX/mview/core/LightingCode.h>

#include <glsl/GlobalShadow.glsl.h>
#include <glsl/LightingBasics.glsl.h>
#include <glsl/LightingCalculations.glsl.h>

namespace LUMERIX::mview {

// Uniform arrays exist only for light types with lights: a GLSL array of
// size 0 does not compile. The parameterised irradiance laws are compiled in
// any case, so that shadow and quad code can reuse them.
const char* const lightingBasicsCode = glsl::LightingBasics;

// Every light is weighted by the luminance of its irradiance (Rec. 709
// weights), so the factor is the lit fraction of the light that reaches P.
const char* const globalShadowCode = glsl::GlobalShadow;

const char* const lightingCalculationsCode = glsl::LightingCalculations;

std::string joinLightingSource(const std::string& shadowTechniqueBlocks)
{
    return std::string(lightingBasicsCode) + shadowTechniqueBlocks + globalShadowCode + lightingCalculationsCode;
}

} // namespace LUMERIX::mview
