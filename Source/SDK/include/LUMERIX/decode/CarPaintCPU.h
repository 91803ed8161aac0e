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

// Enters the decoder into the registry under carPaintRegistryKey().
class CPUDecoderRegistry;
void registerCarPaintCPU(CPUDecoderRegistry& registry);

} // namespace LUMERIX::decode
