#pragma once
// The texture decoders of factorised BTFs, registered under "com.orvex.Dfmf"
// and "com.orvex.Dpvf": the factor matrices as half-float textures (spatial
// factors per texel, angular factors interpolated over the parabolic map of
// the light, and of the view for the full matrix), the uniforms, and the BTF
// shader block followed by the SVBRDF lighting body (target system 1).
//
// Y uses all factors the data and the shader allow (a multiple of 4), U and V
// their first four. The matrices come from a CPU decoder of the same node
// when one is given, else they are read and released once the textures are
// built.

#include <LUMERIX/decode/MatFac.h>
#include <LUMERIX/decode/TextureDecoding.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace LUMERIX::decode {

// The parabolic-map resolution of the angular textures.
constexpr int kPmapResolution = 14;

class DfmfTextures : public TextureDecoder, public MatFac {
public:
    DfmfTextures();
    ~DfmfTextures() override;

    void getProperties(ShaderParameterMap& out) override;
    int getNumTextures() override { return static_cast<int>(textures.size()); }
    // std::invalid_argument "index out of range" outside 0 .. count - 1.
    DecodedTexture& getTexture(int index) override;
    const DecodedTexture& getTexture(int index) const override;
    // Target 1: the defines, the DFMF block and the lighting body; target 3:
    // the three lines of its light setup; other targets: empty.
    std::string getShaderSource() override;
    std::string getExtraShaderSource() override { return std::string(); }

    // False, logged, for another node class or data that cannot be read.
    bool initFromWvf(wvf::WvfRepresentationNode* node, const std::string& targetColorSpace, int textureOrigin,
                     int targetSystem) override;
    // Builds from a DfmfCPU's matrices with its colour space and origin;
    // false for any other decoder.
    bool initFromCPUDecoder(wvf::WvfRepresentationNode* node,
                            wvf::decoding::v1_5::detail::CPUDecoderInterface* source, int targetSystem) override;
    bool initFromRepresentationItem(const wvf::resource::WvfRepresentationItem*, const std::string&, int,
                                    int) override
    {
        return false;
    }

    // Raises "Less than 4 components not allowed" for too few factors and
    // "Look-up table too large for its texture" for more than
    // kMaxLookupSamples synthesis tiles.
    // With `tables`, the interpolation tables are copied from there (a CPU
    // decoder of the same representation) instead of read or built again.
    bool buildFromMatrices(wvf::WvfRepresentationNode* node, const std::vector<btf::MFStore<float>>& matrices,
                           const std::string& targetColorSpace, int textureOrigin, int targetSystem,
                           const MatFac* tables = nullptr);

    // The spatial texture of one channel: spatialWidth x spatialHeight x G x
    // 4 with G = usable factors / 4 (sizedByData) or requested / 4, factors
    // the record lacks 0; re-tiled into tiles x G layers with a synthesis
    // table, rows mirrored with flipV.
    void spatialTexture(const btf::MFStore<float>& m, unsigned requested, bool sizedByData,
                        utils::Texture<half>& out) const;

    const ShaderParameterMap& uniforms() const noexcept { return m_uniforms; }
    // The synthesis table (empty without one).
    const SynthesisTable& synthesisTable() const noexcept { return m_synth; }
    void setSynthesisTable(SynthesisTable table) { m_synth = std::move(table); }

    std::uint64_t spatialWidth = 0;
    std::uint64_t spatialHeight = 0;
    std::vector<DecodedTexture> textures;
    bool usePmap = false;
    bool useBdi = false;
    bool useSynthLookup = false;

private:
    ShaderParameterMap m_uniforms;
    SynthesisTable m_synth;
};

class DpvfTextures : public TextureDecoder, public MatFac {
public:
    DpvfTextures();
    ~DpvfTextures() override;

    void getProperties(ShaderParameterMap& out) override;
    int getNumTextures() override { return static_cast<int>(textures.size()); }
    DecodedTexture& getTexture(int index) override;
    const DecodedTexture& getTexture(int index) const override;
    // Target 1: GAMMA_INV2 when Y is stored as its root, the DPVF block and
    // the lighting body; other targets: empty.
    std::string getShaderSource() override;
    std::string getExtraShaderSource() override { return std::string(); }

    bool initFromWvf(wvf::WvfRepresentationNode* node, const std::string& targetColorSpace, int textureOrigin,
                     int targetSystem) override;
    bool initFromCPUDecoder(wvf::WvfRepresentationNode* node,
                            wvf::decoding::v1_5::detail::CPUDecoderInterface* source, int targetSystem) override;
    bool initFromRepresentationItem(const wvf::resource::WvfRepresentationItem*, const std::string&, int,
                                    int) override
    {
        return false;
    }

    // The seven textures from record 3 view + channel of `matrices`. Raises
    // "Less than 4 components not allowed" and, for more than 256 views (the
    // view table holds 8-bit indices), "Look-up table too large for its
    // texture".
    void buildTextures(const std::vector<btf::MFStore<float>>& matrices);

    const ShaderParameterMap& uniforms() const noexcept { return m_uniforms; }

    std::vector<DecodedTexture> textures;
    // Luminance factors the Y textures hold (rounded down to groups of four);
    // the legacy DPVF files take their render count.
    unsigned luminanceFactors;

private:
    bool initCommonState(wvf::WvfRepresentationNode* node, const std::string& targetColorSpace, int textureOrigin,
                         int targetSystem);
    ShaderParameterMap m_uniforms;
};

class TextureDecoderRegistry;
void registerDfmfTextures(TextureDecoderRegistry& registry);
void registerDpvfTextures(TextureDecoderRegistry& registry);

} // namespace LUMERIX::decode
