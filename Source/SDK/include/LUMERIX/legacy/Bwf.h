#pragma once
// The legacy BWF format ("!BWF08FCR"): clustered matrix factorisations of
// three colour bands, a texel's cluster and row and a direction pair's block
// and row selecting the factor rows. Evaluated on the CPU only: the GPU
// operations fail with "not implemented".

#include <LUMERIX/decode/MatFac.h>
#include <LUMERIX/legacy/BtfHeader.h>
#include <LUMERIX/legacy/DecodeWrapper.h>
#include <LUMERIX/legacy/XmlHeader.h>
#include <LUMERIX/legacy/core/MFStore.h>

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace LUMERIX::legacy::btfdecode {

class bwf {
public:
    static constexpr const char* kSignature = "!BWF08FCR";

    bwf();
    ~bwf();

    // Reads the whole file. Raises the SDK error on anything that does not
    // fit: a wrong signature, a short or corrupt header, no view, light or
    // block, "Per-channel cluster indices not supported" for bands whose
    // index arrays differ, and "Legacy file corrupt: <array>" for an index
    // beyond the clusters, the blocks or the rows of a block it selects.
    void read(std::istream& in, const std::wstring& path, unsigned flags, utils::ProgressListener* progress,
              float scale);
    void setXmlText(const std::string& text);

    void evalCoordinates(Vec3& rgb, float* alpha, const float view[2], const float light[2], const float uv[2],
                         bool reducedQuality, int encoding) const;
    void evalDirections(Vec3& rgb, float* alpha, const Vec3& view, const Vec3& light, const float uv[2],
                        bool reducedQuality) const;

    // No GPU path: each raises the SDK error "not implemented".
    unsigned getNumTextures(RenderTarget target) const;
    void getTexture(unsigned index, RenderTarget target, decode::DecodedTexture& texture,
                    ShaderParameterMap& parameters) const;
    void getShaderParameters(ShaderParameterMap& parameters, RenderTarget target) const;
    std::string getShaderSource(RenderTarget target) const;

    common::BtfHeader header;
    common::XmlHeader xmlHeader;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::array<unsigned, 3> renderComponents{};
    decode::MatFac angular;
    std::uint32_t numClusters = 0;
    std::uint32_t blocksPerCluster = 0;
    std::uint32_t decorrelation = 0;
    std::vector<std::uint32_t> texelCluster;
    std::vector<std::uint32_t> texelRow;
    std::vector<std::uint32_t> angularBlock;
    std::vector<std::uint32_t> angularRow;
    std::array<std::vector<btf::MFStore<half>>, 3> bandBlocks;
};

extern template class DecoderT<bwf>;

} // namespace LUMERIX::legacy::btfdecode
