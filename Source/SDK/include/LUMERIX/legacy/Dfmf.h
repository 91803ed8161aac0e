#pragma once
// The legacy DFMF format ("!DFMF08FCR"): one matrix factorisation per colour
// band over all view-light pairs and texels, optionally tiled over the
// surface by the synthesis map of the XML header. Evaluated on the CPU, and
// resampled into the engine's textures with the kernels of the current
// factorised BTF decoder.

#include <LUMERIX/decode/MatFac.h>
#include <LUMERIX/legacy/BtfHeader.h>
#include <LUMERIX/legacy/DecodeWrapper.h>
#include <LUMERIX/legacy/XmlHeader.h>
#include <LUMERIX/legacy/core/MFStore.h>

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace LUMERIX::legacy::btfdecode {

class dfmf {
public:
    static constexpr const char* kSignature = "!DFMF08FCR";

    dfmf();
    ~dfmf();

    // Reads the whole file (after the signature and BTF header: components,
    // decorrelation, 3 words, 36 bytes, then the Y, U and V stores). Raises
    // the SDK error on anything that does not fit: a wrong signature, a short
    // or corrupt header, stores that do not match the direction counts or the
    // texel count, an unusable synthesis map ("Legacy file corrupt:
    // synthesis map").
    void read(std::istream& in, const std::wstring& path, unsigned flags, utils::ProgressListener* progress,
              float scale);
    // Parses a new XML text and derives the size and the render caps again.
    void setXmlText(const std::string& text);

    void evalCoordinates(Vec3& rgb, float* alpha, const float view[2], const float light[2], const float uv[2],
                         bool reducedQuality, int encoding) const;
    void evalDirections(Vec3& rgb, float* alpha, const Vec3& view, const Vec3& light, const float uv[2],
                        bool reducedQuality) const;

    unsigned getNumTextures(RenderTarget target) const;
    void getTexture(unsigned index, RenderTarget target, decode::DecodedTexture& texture,
                    ShaderParameterMap& parameters) const;
    void getShaderParameters(ShaderParameterMap& parameters, RenderTarget target) const;
    std::string getShaderSource(RenderTarget target) const;

    // The angular texture of band b with n components (RENDER_GLSL layout)
    // and the spatial texture of band b with n components.
    void angularTexture(int band, unsigned n, utils::Texture<half>& out) const;
    void spatialTexture(int band, unsigned n, utils::Texture<half>& out) const;

    bool hasSynthesis() const noexcept { return !synthesis.empty(); }
    // The right row of texture coordinate uv.
    std::uint64_t texelRow(const float uv[2]) const noexcept;

    common::BtfHeader header;
    common::XmlHeader xmlHeader;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t decorrelation = 0;
    std::array<unsigned, 3> renderComponents{};
    std::uint32_t pmapResolution = 14;
    // The direction counts and the interpolation tables, shared in form with
    // the current decoder so that its texture kernels apply unchanged.
    decode::MatFac angular;
    std::array<btf::MFStore<half>, 3> bandBlocks;
    // Empty without a synthesis map; entry (row, column) of the map.
    decode::SynthesisTable synthesis;

private:
    void deriveFromXml();
};

} // namespace LUMERIX::legacy::btfdecode
