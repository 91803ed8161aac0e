#pragma once
// The legacy car paint decoder: a "CPAC" car paint file read into a
// first-generation car paint, evaluated on the CPU, and handed to the engine
// as the four car paint textures, their uniforms and the fixed car paint
// program. The engine's car paint material reaches into it through
// DecoderT<cpa>::format().

#include <LUMERIX/carpaint/CarPaint.h>
#include <LUMERIX/legacy/BtfHeader.h>
#include <LUMERIX/legacy/DecodeWrapper.h>
#include <LUMERIX/legacy/XmlHeader.h>

#include <array>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace LUMERIX::legacy::btfdecode {

class cpa : public carpaint::CarPaintBase {
public:
    cpa();
    ~cpa() override;

    // Reads the file (progress 0 .. 0.8, "Reading "), parses its XML text
    // and prepares the paint (0.8 .. 1, "Preparing "): colour table, flake
    // resynthesis with mip levels, the edit values (names in any letter
    // case) and the light spacing. Errors of the file reader are raised.
    void read(std::istream& in, const std::wstring& path, unsigned flags, utils::ProgressListener* progress,
              float scale);
    void setXmlText(const std::string& text);

    void evalCoordinates(Vec3& rgb, float* alpha, const float view[2], const float light[2], const float uv[2],
                         bool reducedQuality, int encoding) const;
    // Black within 0.1 degree of the horizon; else the colour-table BRDF,
    // the flakes and the hue rotation (no BRDF scale).
    void evalDirections(Vec3& rgb, float* alpha, const Vec3& view, const Vec3& light, const float uv[2],
                        bool reducedQuality) const;
    // The clear-coat BRDF without flakes, one value per colour-table channel
    // into rgb, times the BRDF scale; with a colour (and three channels) the
    // colour replaces the table's, weighted by the table colour's luminance.
    void evalBrdf(float* rgb, const Vec3& view, const Vec3& light,
                  const std::optional<std::array<float, 3>>& colour = std::nullopt) const;
    // The BRDF table of the importance sampler: (nThetaH nPhiH) rows of
    // half vectors by (nThetaO nPhiO) columns of views.
    void tabulateBrdf(boost::numeric::ublas::matrix<float>& table, int nThetaO, int nPhiO, int nThetaH, int nPhiH,
                      bool halfVectors) const;

    unsigned getNumTextures(RenderTarget target) const;
    void getTexture(unsigned index, RenderTarget target, decode::DecodedTexture& texture,
                    ShaderParameterMap& parameters) const;
    void getShaderParameters(ShaderParameterMap& parameters, RenderTarget target) const;
    std::string getShaderSource(RenderTarget target) const;

    common::XmlHeader xmlHeader;
    carpaint::CarPaintData data;
    int patchTextureArgument = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::array<unsigned, 3> renderComponents{};
    // What DecoderT hands out: the XML text (data.text) and the flake BTF's
    // view and light samples as (theta, phi).
    common::BtfHeader header;
};

extern template class DecoderT<cpa>;

} // namespace LUMERIX::legacy::btfdecode
