#pragma once
// The scene's lighting GLSL, spliced into every material's fragment stage
// after the engine's defines and shared fragment code: light records and
// uniform arrays per light type, the irradiance laws of point, spot, surfel,
// quad and directional lights, a luminance-weighted global shadow factor and
// one function per light type that returns a light's direction and
// (shadowed) irradiance at the fragment.
//
// The texts expect the count defines (NUM_POINT_LIGHTS ... NUM_DIR_LIGHTS,
// NUM_POINT_LIGHTS_AMBIENT), optionally HAS_AMBIENT and
// NO_POINT_LIGHT_ATTENUATION, and with USE_SHADOW_MAPPING the shadow-map
// counts, the per-light shadow index arrays and the shadow techniques' lookup
// functions (determineShadowPoint, determineShadowSpot, determineShadowDir).

#include <string>

namespace LUMERIX::mview {

// Light record, light uniforms and the irradiance functions.
extern const char* const lightingBasicsCode;
// getGlobalShadow(position, normal): the lit fraction of all lights' weight.
extern const char* const globalShadowCode;
// extractPointLightParams ... extractDirLightParams and
// shadowedQuadLightIrradiance.
extern const char* const lightingCalculationsCode;

// The scene's lighting source: the basics block, the shadow techniques' blocks
// (empty without shadows) and then the global-shadow and calculation blocks.
std::string joinLightingSource(const std::string& shadowTechniqueBlocks);

} // namespace LUMERIX::mview
