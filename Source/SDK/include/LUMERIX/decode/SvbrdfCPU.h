#pragma once
// The CPU decoder of SVBRDF representations, registered under "SVBRDF": it
// loads the representation into a LUMERIX::brdf::Svbrdf and evaluates it at
// the texture position converted to millimetres.
//
// The loaded SVBRDF is shared: the SVBRDF texture decoder builds its textures
// from it, the samplers read its parameter textures and the rendering engine
// fits lobes to it, and any of them may keep it beyond the decoder's life.

#include <LUMERIX/decode/CPUDecoding.h>

#include <memory>

namespace LUMERIX::brdf {
class Svbrdf;
}

namespace LUMERIX::decode {

class SvbrdfCPU : public CPUDecoder {
public:
    SvbrdfCPU();
    ~SvbrdfCPU() override;

    // The SVBRDF at (u widthMM, v heightMM) millimetres; texture coordinates
    // outside [0, 1) repeat the material.
    void eval(float* rgb, float* alpha, const float lightDirection[3], const float viewDirection[3],
              const float uv[2]) override;
    // 16, 16, 128, 16 and one sample: the positions of an SVBRDF average out
    // in its maps' mean, so one position per direction suffices.
    void getBrdfTableLayout(int& numThetaO, int& numPhiO, int& numThetaH, int& numPhiH, int& numSamples) override;
    // Whether the SVBRDF has an alpha parameter; false before loading.
    bool hasTransparency() override;
    // Loads the SVBRDF of the node in the target colour space; pixel sizes
    // become the largest parameter map's, millimetre sizes stay the node's.
    // False, with the reason logged, for another class, texture origin -1, an
    // unknown colour space or a failed load.
    bool initFromWvf(wvf::WvfRepresentationNode* node, const std::string& targetColorSpace,
                     int textureOrigin) override;
    // Loads the SVBRDF of the item; sizes become the largest parameter
    // map's. False, with the reason logged, for a null item, another class,
    // texture origin -1, a colour space text that names no linear space, or
    // a failed load.
    bool initFromRepresentationItem(const wvf::resource::WvfRepresentationItem* item,
                                    const std::string& targetColorSpace, int textureOrigin) override;

    // The loaded SVBRDF; empty until an initialisation loaded one.
    const std::shared_ptr<brdf::Svbrdf>& svbrdf() const noexcept { return sharedSvbrdf; }

    std::shared_ptr<brdf::Svbrdf> sharedSvbrdf;
};

// Enters the decoder into the registry under svbrdfRegistryKey().
class CPUDecoderRegistry;
void registerSvbrdfCPU(CPUDecoderRegistry& registry);

} // namespace LUMERIX::decode
