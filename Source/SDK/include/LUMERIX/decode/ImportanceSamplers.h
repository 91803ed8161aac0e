#pragma once
// Importance samplers: they draw light directions for a view direction in
// proportion to a material's reflectance and report the density (per unit
// solid angle) of a direction.
//
//   - FactorizedSamplerCPU: any material, from a factorised table of its
//     averaged BRDF (LUMERIX::utils::FactorizedBRDFSampler); the texture
//     coordinate is ignored.
//   - WardSamplerCPU, GGXSamplerCPU: SVBRDF materials, from per-texel lobe
//     parameters: a mixture of a cosine lobe around the texel's normal with
//     weight kd and a Ward or GGX half-vector lobe with weight ks.
//
// A sampler is made from the sampler node stored below a representation
// ("com.orvex.Sampler", initFromWvf) or from a CPU decoder of the
// representation (initFromCPUDecoder). Directions are unit 3-vectors in the
// surface frame, z along the geometric normal; texture coordinates count
// material repeats. Before a successful initialisation `sample` and `pdf`
// answer 0.
//
// Threads: `sample` and `pdf` only read; concurrent calls on one sampler are
// safe when each caller passes its own cache.

#include <LUMERIX/decode/CPUSampler.h>
#include <LUMERIX/utils/Texture.h>

#include <memory>

namespace LUMERIX::utils {
class FactorizedBRDFSampler;
}

namespace LUMERIX::decode {

class SamplerRegistry;

class FactorizedSamplerCPU : public CPUSampler {
public:
    // Floats of the per-view cache: the component weights of one view
    // direction (the bytes of a utils::SelectionDensity).
    static constexpr int kCacheFloats = 20;

    FactorizedSamplerCPU();
    ~FactorizedSamplerCPU() override;

    // With a cache, it must have been filled by viewDensities for the same
    // view direction; without one, a local cache is filled for the call.
    float sample(const float random[3], const float viewDirection[3], const float uv[2], float lightDirection[3],
                 float* cache) override;
    float pdf(const float lightDirection[3], const float viewDirection[3], const float uv[2], float* cache) override;
    // Reads "NumThetaO", "NumPhiO", "NumThetaH", "NumPhiH", "K" (scalar
    // 32-bit integers) and the factors "G" (NumThetaH x NumPhiH rows, one
    // column per factor) and "F" (one row per factor, NumThetaO x NumPhiO
    // columns) of a factorised sampler node. False, with the reason logged,
    // for another node kind, a count below 1, factor sizes that disagree
    // with the counts or each other, or an unreadable dataset.
    bool initFromWvf(wvf::WvfRepresentationNode* node) override;
    // Factorises the decoder's BRDF table into 4 factors (K = 1) and, when a
    // node is given, stores the result as its sampler node (replacing one
    // there). A sampler that cannot be stored is still usable (a warning is
    // logged). False for a null decoder; an exception of the decoder's
    // table generation reaches the caller.
    bool initFromCPUDecoder(wvf::WvfRepresentationNode* node,
                            wvf::decoding::v1_5::detail::CPUDecoderInterface* source) override;

    // Fills a cache of kCacheFloats floats for the view direction; leaves
    // it untouched before initialisation.
    void viewDensities(const float viewDirection[3], float* cache) const;
    // The factorised table; null before initialisation.
    const utils::FactorizedBRDFSampler* table() const noexcept { return m_table.get(); }

private:
    std::unique_ptr<utils::FactorizedBRDFSampler> m_table;
};

// Channels of a texel: normal x, y, z, kd, ks, roughness alpha.
class WardSamplerCPU : public CPUSampler {
public:
    WardSamplerCPU();
    ~WardSamplerCPU() override;

    // u0 < kd draws a cosine-weighted direction around the texel's normal,
    // otherwise a Ward half-vector sample reflects the view direction. The
    // answer is ks times the Ward density plus kd times the cosine density,
    // 0 when the direction lies below the surface.
    float sample(const float random[3], const float viewDirection[3], const float uv[2], float lightDirection[3],
                 float* cache) override;
    // 0 when either direction lies below the surface.
    float pdf(const float lightDirection[3], const float viewDirection[3], const float uv[2], float* cache) override;
    // Reads the 3-D dataset "ndsa" (height, width, 6 channels) of a Ward
    // sampler node. False, with the reason logged, for another node kind, a
    // dataset of another shape or an unreadable one.
    bool initFromWvf(wvf::WvfRepresentationNode* node) override;
    // From an SVBRDF CPU decoder's normal, diffuse and specular colour and
    // lobe maps at its pixel size (the node is not used). False without a
    // message for another decoder; "Creating from CPU decoder failed" when a
    // map is missing.
    bool initFromCPUDecoder(wvf::WvfRepresentationNode* node,
                            wvf::decoding::v1_5::detail::CPUDecoderInterface* source) override;

    // Per-texel parameters, width x height x 1 x 6.
    utils::Texture<float> parameters;
};

// Channels of a texel: normal x, y, z, kd, ks, GGX roughness alpha and, when
// the SVBRDF has a Fresnel map, its value clamped to [0, 1] (stored, not used
// for sampling). The roughness grows with the viewing angle: alpha at normal
// view, 1.2 alpha at grazing view.
class GGXSamplerCPU : public CPUSampler {
public:
    GGXSamplerCPU();
    ~GGXSamplerCPU() override;

    float sample(const float random[3], const float viewDirection[3], const float uv[2], float lightDirection[3],
                 float* cache) override;
    float pdf(const float lightDirection[3], const float viewDirection[3], const float uv[2], float* cache) override;
    // Reads the 3-D dataset "ndsaf" (height, width, 6 or 7 channels) of a GGX
    // sampler node; failures as for the Ward sampler.
    bool initFromWvf(wvf::WvfRepresentationNode* node) override;
    // As the Ward sampler, with an optional Fresnel map; non-finite
    // parameters are logged and replaced by defaults.
    bool initFromCPUDecoder(wvf::WvfRepresentationNode* node,
                            wvf::decoding::v1_5::detail::CPUDecoderInterface* source) override;

    // Per-texel parameters, width x height x 1 x 6 or 7.
    utils::Texture<float> parameters;
};

// Enters the three samplers into the registry under the type keys of their
// sampler nodes (factorised, Ward, GGX).
void registerSamplers(SamplerRegistry& registry);

} // namespace LUMERIX::decode
