/*
 * Sets the default colour system of the render settings and decides when two settings count as
 * equal.
 */
#include <LUMERIX/mview/RenderSettings.h>

#include <LUMERIX/utils/ColorSpaceLinear.h>

namespace LUMERIX::mview {

// Rendering starts out in the sRGB_E colour space; OpenGLSceneRenderer::getColorMatrix reports
// this matrix to its callers.
RenderSettings::RenderSettings() : renderingToXYZ(utils::ColorSpaceLinear::sRGB_E().matrix) {}

// The fields are listed by hand, so one added to RenderSettings affects equality only once it is
// named here. A new field that changes the shaders has to be included, or two settings that need
// different shaders would compare equal.
bool operator==(const RenderSettings& a, const RenderSettings& b)
{
    // ambientOcclusion is left out on purpose: it does not change the shaders.
    return a.ambientPointLightCount == b.ambientPointLightCount && a.environmentLightCount == b.environmentLightCount
        && a.environmentShadowLightCount == b.environmentShadowLightCount && a.shOrder == b.shOrder
        && a.reservedInt == b.reservedInt && a.hasAmbient == b.hasAmbient && a.shadowsEnabled == b.shadowsEnabled
        && a.shadowCastersOnly == b.shadowCastersOnly && a.environmentLighting == b.environmentLighting
        && a.showEnvironment == b.showEnvironment && a.skipDiffuseEnvironment == b.skipDiffuseEnvironment
        && a.renderingToXYZ == b.renderingToXYZ && a.spectralRendering == b.spectralRendering
        && a.tessellationGranularity == b.tessellationGranularity
        && a.tessellationContourFactor == b.tessellationContourFactor
        && a.displacementEnabled == b.displacementEnabled && a.shadowMapSize == b.shadowMapSize
        && a.alphaCompositing == b.alphaCompositing && a.noPointLightAttenuation == b.noPointLightAttenuation
        && a.lightSizeScale == b.lightSizeScale && a.silhouetteSelection == b.silhouetteSelection
        && a.parallaxCorrectedEnvironment == b.parallaxCorrectedEnvironment && a.wireframe == b.wireframe;
}

} // namespace LUMERIX::mview
