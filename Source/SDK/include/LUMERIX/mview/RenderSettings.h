#pragma once
// The plain record of rendering and preparation options, copied by value
// between the viewer, the scene, the shader assembly and the off-screen
// renderer.

#include <base/Matrix.h>

namespace LUMERIX::mview {

struct RenderSettings {
    RenderSettings();

    int ambientPointLightCount = 0;
    int environmentLightCount = 16;
    int environmentShadowLightCount = 3;
    int shOrder = 0;
    int reservedInt = 0;
    bool hasAmbient = false;
    bool shadowsEnabled = false;
    bool shadowCastersOnly = true;
    bool environmentLighting = false;
    bool showEnvironment = true;
    bool skipDiffuseEnvironment = false;
    int ambientOcclusion = 0;
    base::Matrix33f renderingToXYZ;   // RGB to XYZ of "sRGB,E" by default
    bool spectralRendering = false;
    float tessellationGranularity = 15.0f;
    float tessellationContourFactor = 10.0f;
    bool displacementEnabled = true;
    int shadowMapSize = 1024;
    bool alphaCompositing = false;
    bool noPointLightAttenuation = true;
    float lightSizeScale = 1.0f;
    bool silhouetteSelection = true;
    bool parallaxCorrectedEnvironment = false;
    bool wireframe = false;
};

// Every field but ambientOcclusion; floats compare as floats (NaN is never
// equal), the matrix element by element.
bool operator==(const RenderSettings& a, const RenderSettings& b);
inline bool operator!=(const RenderSettings& a, const RenderSettings& b)
{
    return !(a == b);
}

} // namespace LUMERIX::mview
