#pragma once
// The legacy DPVF format ("!DPVF10FCR"): per colour band one matrix
// factorisation per view direction, its left rows over the texels and its
// right rows over the light directions. Evaluated on the CPU between the
// three nearest views and lights, and given to the engine as seven textures
// built by the kernels of the current per-view decoder.

#include <LUMERIX/decode/MatFac.h>
#include <LUMERIX/legacy/BtfHeader.h>
#include <LUMERIX/legacy/DecodeWrapper.h>
#include <LUMERIX/legacy/XmlHeader.h>
#include <LUMERIX/legacy/core/MFStore.h>

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace LUMERIX::decode {
class DpvfTextures;
}

namespace LUMERIX::legacy::btfdecode {

class pvf {
public:
    static constexpr const char* kSignature = "!DPVF10FCR";

    pvf();
    ~pvf();

    // Reads the whole file. Raises the SDK error on anything that does not
    // fit: a wrong signature, a short or corrupt header, no view or light,
    // a store whose rows are not the texel count ("Legacy file corrupt:
    // band b rows") or whose columns are not the light count ("... cols").
    void read(std::istream& in, const std::wstring& path, unsigned flags, utils::ProgressListener* progress,
              float scale);
    void setXmlText(const std::string& text);

    void evalCoordinates(Vec3& rgb, float* alpha, const float view[2], const float light[2], const float uv[2],
                         bool reducedQuality, int encoding) const;
    void evalDirections(Vec3& rgb, float* alpha, const Vec3& view, const Vec3& light, const float uv[2],
                        bool reducedQuality) const;

    unsigned getNumTextures(RenderTarget) const { return 7; }
    // The seven textures are built together on the first call and kept.
    void getTexture(unsigned index, RenderTarget target, decode::DecodedTexture& texture,
                    ShaderParameterMap& parameters) const;
    void getShaderParameters(ShaderParameterMap& parameters, RenderTarget target) const;
    std::string getShaderSource(RenderTarget target) const;

    common::BtfHeader header;
    common::XmlHeader xmlHeader;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t decorrelation = 0;
    std::array<unsigned, 3> renderComponents{};
    std::uint32_t pmapResolution = 14;
    decode::MatFac angular;
    // bandBlocks[band][view].
    std::array<std::vector<btf::MFStore<half>>, 3> bandBlocks;

private:
    void applyRenderCaps();
    mutable std::shared_ptr<decode::DpvfTextures> m_textures;
};

extern template class DecoderT<pvf>;

} // namespace LUMERIX::legacy::btfdecode
