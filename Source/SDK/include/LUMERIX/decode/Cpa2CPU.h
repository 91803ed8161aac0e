#pragma once
// The CPU decoder of second-generation car paints, registered under
// "CarPaint2": the Cook-Torrance BRDF under the clear coat coloured by the
// paint's table, plus the flake BTF at the texture position, converted by
// the paint's colour matrix.

#include <LUMERIX/carpaint/Cpa2_Data.h>
#include <LUMERIX/decode/CPUDecoding.h>

namespace LUMERIX::decode {

class Cpa2CPU : public CPUDecoder, public cpa2::CarPaintBase {
public:
    Cpa2CPU();
    ~Cpa2CPU() override;

    // rgb: the three colour channels; alpha (may be null) always 1. Black
    // when either direction lies less than 0.1 degree above the horizon.
    // Allocates nothing.
    void eval(float* rgb, float* alpha, const float lightDirection[3], const float viewDirection[3],
              const float uv[2]) override;
    // The base's preview, rendered without the coat (useClearCoat cleared
    // while it runs and restored afterwards).
    void computePreviewImage(PixelOutput rgb, PixelOutput alpha, const int sizePixels[2], const float sizeMM[2],
                             int previewOrigin) override;
    // 16, 16, 128, 16 and one sample.
    void getBrdfTableLayout(int& numThetaO, int& numPhiO, int& numThetaH, int& numPhiH, int& numSamples) override;
    bool hasTransparency() override { return false; }
    // The base initialisation, then the paint's load, whose SDK errors pass
    // to the caller. Pixel sizes become the flake patch's (at least 1).
    bool initFromWvf(wvf::WvfRepresentationNode* node, const std::string& targetColorSpace,
                     int textureOrigin) override;
    // The same from an item; a load failure is logged and answers false, as
    // does an item of another class ("Unsupported representation class!").
    bool initFromRepresentationItem(const wvf::resource::WvfRepresentationItem* item,
                                    const std::string& targetColorSpace, int textureOrigin) override;

    // The loaded paint.
    const cpa2::CarPaintData& data() const noexcept { return m_data; }

    // Factors on the texture coordinate before the flake look-up: the
    // decoder's size over the flake patch's when their widths differ.
    float uvScale[2] = {1.0f, 1.0f};
    // When set, eval passes the coat's index and refraction switch on;
    // otherwise index 1 without refraction. Nothing sets it but the preview,
    // which clears it while it runs.
    bool useClearCoat = false;

private:
    void takeFlakeSizes();

    cpa2::CarPaintData m_data;
};

// Enters the decoder into the registry under carPaint2RegistryKey().
class CPUDecoderRegistry;
void registerCpa2CPU(CPUDecoderRegistry& registry);

} // namespace LUMERIX::decode
