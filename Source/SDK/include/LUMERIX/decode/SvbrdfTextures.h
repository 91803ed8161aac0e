#pragma once
// The texture decoder of SVBRDF representations: the packed parameter
// textures ("svbrdfTex", then "clearcoatTex", "displacementTex" and
// "gaussianTex" when the SVBRDF has them), the uniforms with the channel
// ranges of the packed parameters (keys "PARAM_..." holding [first, last)),
// and the generated defines in front of the SVBRDF shader library's texts.
//
// Target systems: 1 (desktop OpenGL) gets the packed textures and both shader
// texts; 0 gets one plain texture per parameter and empty texts.
//
// Every initialisation and loadData starts from an empty uniform map, so a
// second load never keeps a parameter range of the first. The decoder does
// not keep the SVBRDF it was filled from.

#include <LUMERIX/decode/TextureDecoding.h>

#include <iosfwd>
#include <string>
#include <vector>

namespace LUMERIX::brdf {
class Svbrdf;
}

namespace LUMERIX::decode {

class SvbrdfTextures : public TextureDecoder {
public:
    SvbrdfTextures();
    ~SvbrdfTextures() override;

    // Replaces `out` by a copy of the uniforms (nothing when `out` is them).
    void getProperties(ShaderParameterMap& out) override;
    int getNumTextures() override;
    // std::invalid_argument "index out of range" outside 0 .. count - 1.
    DecodedTexture& getTexture(int index) override;
    const DecodedTexture& getTexture(int index) const override;
    std::string getShaderSource() override { return m_shaderSource; }
    std::string getExtraShaderSource() override { return m_alphaTestShaderSource; }

    // Reads the SVBRDF below the node converted into the target colour space.
    // False, logged, for another representation class or a load failure.
    bool initFromWvf(wvf::WvfRepresentationNode* node, const std::string& targetColorSpace, int textureOrigin,
                     int targetSystem) override;
    // Checks the node like initFromWvf, then answers false: the SVBRDF is
    // read again from the node by the registry's fallback.
    bool initFromCPUDecoder(wvf::WvfRepresentationNode* node,
                            wvf::decoding::v1_5::detail::CPUDecoderInterface* source, int targetSystem) override;
    // Reads the SVBRDF from an item tree; false for a null item (silently),
    // another class or a load failure (logged).
    bool initFromRepresentationItem(const wvf::resource::WvfRepresentationItem* item,
                                    const std::string& targetColorSpace, int textureOrigin,
                                    int targetSystem) override;

    // Fills the decoder from a loaded SVBRDF. Texture origin -1 is refused
    // (logged, false, nothing changed). Errors of the SVBRDF (an invalid
    // model among them) propagate to the caller.
    bool loadData(const brdf::Svbrdf& svbrdf, const std::string& targetColorSpace, int textureOrigin,
                  int targetSystem);

    // The SVBRDF has no clear coat: the diffuse part may come from a
    // prefiltered diffuse environment map.
    bool supportsPrefiltering() const noexcept { return m_supportsPrefiltering; }
    // The specular model is Gaussian or Gaussian2.
    bool usesGaussianLobes() const noexcept { return m_usesGaussianLobes; }
    // Gaussian2 lobes fitted to a GGX model.
    bool usesGgxGaussian2() const noexcept { return m_usesGgxGaussian2; }

    // The generated defines followed by the BRDF and lighting bodies (target
    // 1); the defines are computed for every target, so an invalid model
    // throws for every target, but other targets get the empty text.
    std::string buildShaderSource(const brdf::Svbrdf& svbrdf, int targetSystem) const;
    // The parameter defines, HAS_ALPHA and the alpha-test body (target 1).
    std::string buildAlphaTestShaderSource(const brdf::Svbrdf& svbrdf, int targetSystem) const;
    // One "#define PARAM_..." line per well-formed range in the uniforms and
    // the readBrdfParams macro that reads every layer they use.
    void writeParameterDefines(const brdf::Svbrdf& svbrdf, std::ostream& out) const;

    const ShaderParameterMap& uniforms() const noexcept { return m_uniforms; }

private:
    bool checkNodeClass(wvf::WvfRepresentationNode* node);

    std::vector<DecodedTexture> m_textures;
    ShaderParameterMap m_uniforms;
    bool m_supportsPrefiltering = false;
    bool m_usesGaussianLobes = false;
    bool m_usesGgxGaussian2 = false;
    std::string m_shaderSource;
    std::string m_alphaTestShaderSource;
};

// The parameter defines of a uniform map, as writeParameterDefines writes
// them (the SVBRDF itself is not needed for them).
std::string parameterDefines(const ShaderParameterMap& uniforms);

} // namespace LUMERIX::decode
