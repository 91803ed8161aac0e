#pragma once
// The CPU decoder of first-generation car paint representations, registered
// under "CarPaint": the coloured coated BRDF plus the flake BTF, with the
// paint's flake boost and scale, hue rotation and colour matrix applied.

#include <LUMERIX/carpaint/CarPaint.h>
#include <LUMERIX/decode/CPUDecoding.h>

namespace LUMERIX::decode {

class CarPaintCPU : public CPUDecoder, public carpaint::CarPaintBase {
public:
    CarPaintCPU();
    ~CarPaintCPU() override;

    // The paint's colour for a light and a view direction at (u, v) in
    // material repeats; alpha (when asked for) is 1. Directions with z below
    // the sine of 0.1 degree give black. Only reads the decoder: any number
    // of threads may evaluate one initialised decoder.
    void eval(float* rgb, float* alpha, const float lightDirection[3], const float viewDirection[3],
              const float uv[2]) override;
    // 16, 16, 128, 16 and one sample.
    void getBrdfTableLayout(int& numThetaO, int& numPhiO, int& numThetaH, int& numPhiH, int& numSamples) override;
    // The base initialisation, then the paint (without flake mip levels) in
    // the target colour space; the pixel sizes become the flake synthesis
    // size, at least 1 x 1. Loading errors are thrown to the caller.
    bool initFromWvf(wvf::WvfRepresentationNode* node, const std::string& targetColorSpace,
                     int textureOrigin) override;

    carpaint::CarPaintData paint;
};

// The colour of a first-generation paint before the colour matrix, shared by
// the CPU decoder and the legacy car paint decoder: the colour-table BRDF
// times `scale`, plus the flakes (boosted with f + 5 f^2 for f >= 0 when the
// settings ask for it, times the flake scale), the hue rotated for a
// three-channel table. Writes `count` values: channels the paint lacks are
// 0, channels beyond `count` are dropped. A view or light within 0.1 degree
// of the horizon gives black.
void evalCarPaintColour(float* out, std::size_t count, const carpaint::CarPaintBase& settings,
                        const carpaint::CarPaintData& paint, const base::Vector3f& view, const base::Vector3f& light,
                        const base::Vector2f& uv, float scale);
// Turns the hue of an RGB colour by `degrees`; the new hue wraps into
// [0, 360) on both sides, as the shader's hue shift does.
void rotateHue(float rgb[3], float degrees);

// Enters the decoder into the registry under carPaintRegistryKey().
class CPUDecoderRegistry;
void registerCarPaintCPU(CPUDecoderRegistry& registry);

} // namespace LUMERIX::decode
