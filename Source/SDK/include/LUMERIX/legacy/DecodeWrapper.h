#pragma once
// The one interface through which the engine uses a decoder of an older
// measurement file, the adapter of the format classes to it, the file factory
// that tries the decoders in a fixed order, and BtfInterfaceSimple, the owner
// the engine's legacy materials hold (which also builds an importance sampler
// over the average BRDF when the file brought none).

#include <LUMERIX/decode/core/DecodedTexture.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <boost/numeric/ublas/fwd.hpp>

namespace LUMERIX::utils {
class ProgressListener;
class FactorizedBRDFSampler;
template <typename T>
class Texture;
} // namespace LUMERIX::utils

namespace LUMERIX::legacy::common {
class XmlHeader;
}

namespace LUMERIX::legacy::btfdecode {

// The same type as the XML header's Vec3.
using Vec3 = std::array<float, 3>;
using decode::ShaderParameterMap;
// A direction sample as stored: (theta, phi) in radians.
using Direction = std::array<float, 2>;

// The shading language that texture and shader operations produce for.
using RenderTarget = int;
constexpr RenderTarget RENDER_CGFX = 0;
constexpr RenderTarget RENDER_GLSL = 1;
constexpr RenderTarget RENDER_WEBGL = 2;
constexpr RenderTarget RENDER_GLES = 3;

// How evalCoordinates reads its direction pairs.
constexpr int ENCODING_PARABOLIC = 1;   // (u, w) of the paraboloid map in [0, 1]^2
constexpr int ENCODING_SPHERICAL = 2;   // (theta, phi) in radians

class DecodeWrapper {
public:
    virtual ~DecodeWrapper();

    // Reads the whole file; true when this decoder understands it and read it
    // completely. After false the object is only destroyed.
    virtual bool open(const std::wstring& path, unsigned flags, utils::ProgressListener* progress) = 0;
    virtual unsigned getHeight() = 0;
    virtual unsigned getWidth() = 0;
    virtual float getWidthMM();
    virtual float getHeightMM();
    // Components per colour band (Y, U, V) that rendering uses.
    virtual void getRenderComponents(int components[3]) = 0;
    virtual common::XmlHeader& getXmlHeader() = 0;
    virtual const std::string& getXmlText() = 0;
    // Stores and parses the text (pixel size 0.05615234375 mm by default).
    virtual void setXmlText(const std::string& text) = 0;
    // Linear RGB at texture coordinate uv (wrapped into [0, 1)) for a view and
    // a light given in `encoding`; alpha (when not null) becomes 1.
    // reducedQuality halves the luminance components of factorised formats.
    virtual void evalCoordinates(Vec3& rgb, float* alpha, const float view[2], const float light[2],
                                 const float uv[2], bool reducedQuality, int encoding) = 0;
    // The same for unit directions in the surface frame (z the normal).
    // Safe to call from several threads at once on an opened decoder.
    virtual void evalDirections(Vec3& rgb, float* alpha, const Vec3& view, const Vec3& light, const float uv[2],
                                bool reducedQuality) = 0;
    // width x height x 1 x 3; texel (x, y) = evalCoordinates at spherical
    // view and light and uv (x / width, y / height), the texel's corner.
    virtual void renderImage(const float view[2], const float light[2], utils::Texture<float>& image);
    virtual const std::vector<Direction>& getViewDirections() = 0;
    virtual const std::vector<Direction>& getLightDirections() = 0;
    virtual unsigned getNumTextures(RenderTarget target) = 0;
    virtual void getTexture(unsigned index, RenderTarget target, decode::DecodedTexture& texture,
                            ShaderParameterMap& parameters) = 0;
    virtual void getShaderParameters(ShaderParameterMap& parameters, RenderTarget target) = 0;
    virtual std::string getShaderSource(RenderTarget target) = 0;
    virtual void hook() {}
    // Importance sampling: 0 and no output unless the format samples.
    virtual float sample(const Vec3& random, const Vec3& given, const float uv[2], Vec3& sampled);
    virtual float pdf(const Vec3& given, const Vec3& sampled, const float uv[2]);
    // The sampler lives in the XML header.
    virtual void setBrdfSampler(std::shared_ptr<utils::FactorizedBRDFSampler> sampler);
    virtual std::shared_ptr<utils::FactorizedBRDFSampler> getBrdfSampler();
};

// Adapts a format class F (holding `header`, `xmlHeader`, `width`, `height`,
// `renderComponents` and the format operations) to DecodeWrapper.
template <typename F>
class DecoderT : public DecodeWrapper {
public:
    bool open(const std::wstring& path, unsigned flags, utils::ProgressListener* progress) override;
    unsigned getHeight() override;
    unsigned getWidth() override;
    void getRenderComponents(int components[3]) override;
    common::XmlHeader& getXmlHeader() override;
    const std::string& getXmlText() override;
    void setXmlText(const std::string& text) override;
    void evalCoordinates(Vec3& rgb, float* alpha, const float view[2], const float light[2], const float uv[2],
                         bool reducedQuality, int encoding) override;
    void evalDirections(Vec3& rgb, float* alpha, const Vec3& view, const Vec3& light, const float uv[2],
                        bool reducedQuality) override;
    const std::vector<Direction>& getViewDirections() override;
    const std::vector<Direction>& getLightDirections() override;
    unsigned getNumTextures(RenderTarget target) override;
    void getTexture(unsigned index, RenderTarget target, decode::DecodedTexture& texture,
                    ShaderParameterMap& parameters) override;
    void getShaderParameters(ShaderParameterMap& parameters, RenderTarget target) override;
    std::string getShaderSource(RenderTarget target) override;

    F& format() noexcept { return *m_format; }

private:
    // Held by pointer so that this header needs only the format's name.
    std::unique_ptr<F> m_format = std::make_unique<F>();
};

class dfmf;
extern template class DecoderT<dfmf>;
class cpa;

// The first decoder that reads the file, in the order DFMF, BWF, DPVF, car
// paint, SVBRDF (of those built in); null when none does. Each candidate rereads the
// file from its start with the same listener.
std::unique_ptr<DecodeWrapper> createDecoder(const std::wstring& path, unsigned flags,
                                             utils::ProgressListener* progress);

// Tabulates the average BRDF of a BTF decoder over 128 texture coordinates,
// in the half-vector parametrisation: table (nThetaH nPhiH) x (nThetaO nPhiO),
// row p nThetaH + q (half-vector azimuth p, polar q), column i nPhiO + j (view
// polar i, azimuth j); each cell the mean over the coordinates of l.z times
// the luminance, at least 2^-23. Coordinate k comes from a generator of its
// own seeded with k, so the table depends neither on the thread count nor on
// other users of a process-wide generator. The values already in the table
// are kept and added to.
void tabulateBtfBrdf(DecodeWrapper& decoder, boost::numeric::ublas::matrix<float>& table, int nThetaO, int nPhiO,
                     int nThetaH, int nPhiH);
// The texture coordinate (u, v) of iteration k, in [0, 1).
std::array<float, 2> tabulationCoordinate(unsigned iteration);

class BtfInterfaceSimple {
public:
    // The engine's deleter: destroys the object and its decoder.
    struct Deleter {
        void operator()(BtfInterfaceSimple* p) const { delete p; }
    };

    // Opens the file with createDecoder (progress 0 .. 0.9 of `progress`);
    // null, with the progress at 1, when no decoder reads it.
    static std::unique_ptr<BtfInterfaceSimple> create(const std::wstring& path, unsigned flags,
                                                      utils::ProgressListener* progress);
    // Takes the decoder over and, unless its XML header brought a sampler,
    // tabulates the average BRDF and builds one into it.
    explicit BtfInterfaceSimple(std::unique_ptr<DecodeWrapper> decoder);
    ~BtfInterfaceSimple();

    DecodeWrapper& decoder() noexcept { return *m_decoder; }
    bool isSvbrdf() const noexcept { return m_isSvbrdf; }

    float getWidthMM() { return m_decoder->getWidthMM(); }
    float getHeightMM() { return m_decoder->getHeightMM(); }
    unsigned getNumTextures(RenderTarget target) { return m_decoder->getNumTextures(target); }
    void getTexture(unsigned index, RenderTarget target, decode::DecodedTexture& texture,
                    ShaderParameterMap& parameters)
    {
        m_decoder->getTexture(index, target, texture, parameters);
    }
    void getShaderParameters(ShaderParameterMap& parameters, RenderTarget target)
    {
        m_decoder->getShaderParameters(parameters, target);
    }
    std::string getShaderSource(RenderTarget target) { return m_decoder->getShaderSource(target); }
    // Note the order: evalDirections(rgb, alpha, view, light, uv, false).
    void eval(Vec3& rgb, float* alpha, const Vec3& light, const Vec3& view, const float uv[2])
    {
        m_decoder->evalDirections(rgb, alpha, view, light, uv, false);
    }

private:
    std::unique_ptr<DecodeWrapper> m_decoder;
    bool m_isSvbrdf = false;
};

} // namespace LUMERIX::legacy::btfdecode
