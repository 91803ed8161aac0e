#pragma once
// The CPU decoders of factorised BTFs, registered under the node type keys
// "com.orvex.Dfmf" (full-matrix factorisation) and "com.orvex.Dpvf" (per-view
// factorisation). Both evaluate the colour of a texture position for a light
// and a view direction by blending the three nearest measured views and
// lights of the interpolation tables, and reconstruct the raw (Y, U, V)
// image of one measured view and light.
//
// The factor matrices stay with the decoder; the texture decoders of the same
// node build their textures from them.

#include <LUMERIX/decode/CPUDecoding.h>
#include <LUMERIX/decode/MatFac.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace LUMERIX::decode {

class DfmfCPU : public CPUDecoder, public MatFac {
public:
    DfmfCPU();
    ~DfmfCPU() override;

    // The colour at uv (positions snap to the nearest texel and repeat; with
    // a synthesis table the output tile picks its stored tile); black before
    // loading. alpha, when given, is 1.
    void eval(float* rgb, float* alpha, const float lightDirection[3], const float viewDirection[3],
              const float uv[2]) override;
    // The raw Y, U, V of every stored texel (interleaved, texel order) for the
    // 1-based "CameraID" and "LampID" (names in any case); Y over all its
    // factors, U and V over four. False (nothing written) for a missing or
    // out-of-range id or a null output.
    bool computeImage(float* rgb, float* alpha, const std::map<std::string, double>& parameters) override;
    // Loads a full-matrix factorisation. False, logged, for another node
    // class, a failed base initialisation, unusable interpolation or colour
    // data, corrupt factor matrices or an unusable synthesis table.
    bool initFromWvf(wvf::WvfRepresentationNode* node, const std::string& targetColorSpace,
                     int textureOrigin) override;

    // One record per channel Y, U, V; empty before loading.
    std::vector<btf::MFStore<float>> matrices;
    std::uint64_t spatialWidth = 0;
    std::uint64_t spatialHeight = 0;
    std::uint64_t tileWidth = 0;
    std::uint64_t tileHeight = 0;
    std::uint64_t numTilesX = 0;
    std::uint64_t numTilesY = 0;
    // Empty without a synthesis table.
    SynthesisTable synthLut;
};

class DpvfCPU : public CPUDecoder, public MatFac {
public:
    DpvfCPU();
    ~DpvfCPU() override;

    // As DfmfCPU, each view with its own matrices over all their factors.
    void eval(float* rgb, float* alpha, const float lightDirection[3], const float viewDirection[3],
              const float uv[2]) override;
    // As DfmfCPU, from the three records of the view.
    bool computeImage(float* rgb, float* alpha, const std::map<std::string, double>& parameters) override;
    bool initFromWvf(wvf::WvfRepresentationNode* node, const std::string& targetColorSpace,
                     int textureOrigin) override;

    // Record 3 view + channel; empty before loading.
    std::vector<btf::MFStore<float>> matrices;
};

// out = in x m (row vectors).
void applyColorTransform(const MatFacMatrix3& m, const float in[3], float out[3]);

class CPUDecoderRegistry;
// Enter the decoders under dfmfRegistryKey() and dpvfRegistryKey().
void registerDfmfCPU(CPUDecoderRegistry& registry);
void registerDpvfCPU(CPUDecoderRegistry& registry);

} // namespace LUMERIX::decode
