#pragma once
// The legacy SVBRDF file ("!SVBRDFR"): a BTF header, one model word, then
// per texel a shading normal, diffuse and specular albedo, the parameters of
// one analytic model and optionally those of a self-shadowing model.
// Evaluated and sampled on the CPU, and packed into the engine's textures
// with a GLSL text that evaluates the same model.

#include <LUMERIX/legacy/BtfHeader.h>
#include <LUMERIX/legacy/DecodeWrapper.h>
#include <LUMERIX/legacy/XmlHeader.h>

#include <array>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace LUMERIX::brdf {
class SVBRDFShadowModel;
}

namespace LUMERIX::legacy::common {
class LambertBasedBrdfModel;
}

namespace LUMERIX::legacy::btfdecode {

class svbrdf : public DecodeWrapper {
public:
    static constexpr const char* kSignature = "!SVBRDFR";

    svbrdf();
    ~svbrdf() override;

    bool open(const std::wstring& path, unsigned flags, utils::ProgressListener* progress) override;
    // Reads the whole file. Raises the SDK error for another signature, a
    // short or corrupt header, "unsupported BRDF model!" for a model code of
    // 22 or more, "given number of color channels not supported yet" for a
    // channel count other than 1 and 3, and "Legacy file corrupt: texels"
    // when the texel block does not fit the bytes left.
    void load(std::istream& in, const std::wstring& path, unsigned flags, utils::ProgressListener* progress,
              float scale);

    unsigned getHeight() override { return header.height; }
    unsigned getWidth() override { return header.width; }
    void getRenderComponents(int components[3]) override;
    common::XmlHeader& getXmlHeader() override { return xmlHeader; }
    const std::string& getXmlText() override { return header.xml; }
    void setXmlText(const std::string& text) override;
    void evalCoordinates(Vec3& rgb, float* alpha, const float view[2], const float light[2], const float uv[2],
                         bool reducedQuality, int encoding) override;
    void evalDirections(Vec3& rgb, float* alpha, const Vec3& view, const Vec3& light, const float uv[2],
                        bool reducedQuality) override;
    const std::vector<Direction>& getViewDirections() override { return header.views; }
    const std::vector<Direction>& getLightDirections() override { return header.lights; }
    unsigned getNumTextures(RenderTarget target) override;
    void getTexture(unsigned index, RenderTarget target, decode::DecodedTexture& texture,
                    ShaderParameterMap& parameters) override;
    void getShaderParameters(ShaderParameterMap& parameters, RenderTarget target) override;
    std::string getShaderSource(RenderTarget target) override;
    // A direction drawn from the texel's diffuse and Ward lobes around the
    // given direction, and its density; pdf the density of `other`.
    float sample(const Vec3& random, const Vec3& given, const float uv[2], Vec3& sampled) override;
    float pdf(const Vec3& given, const Vec3& other, const float uv[2]) override;

    // Replaces the model unless both the code and the shadow type are the
    // current ones; levelCount empty levels.
    void setModel(int modelCode, int shadowType, int channels, int levelCount);
    // A texture of (width >> level) x (height >> level) with floatsPerTexel
    // (level 0) or floatsWithoutShadow channels; "invalid map level" beyond
    // the levels.
    std::shared_ptr<utils::Texture<float>> createLevel(int level);
    void setTextureCaching(bool enabled);
    // Whether the shading reads the scene's prefiltered environment maps
    // (diffuse and Gaussian lobes). No file of this format asks for them, and
    // the format's GLSL has no prefiltered term: false unless set in code.
    bool usesPrefilteredEnvironment() const noexcept { return prefilteredEnvironment; }

    // The texel floats of texture coordinate uv at level 0 (null without a
    // level) and its exaggerated normal.
    const float* texel(const float uv[2], Vec3& normal) const;

    common::BtfHeader header;
    common::XmlHeader xmlHeader;
    int modelCode = 22;
    std::unique_ptr<common::LambertBasedBrdfModel> model;
    std::shared_ptr<brdf::SVBRDFShadowModel> shadowModel;
    int shadowType = 0;
    int channels = 3;
    unsigned floatsPerTexel = 0;
    unsigned floatsWithoutShadow = 0;
    unsigned textureChannels = 0;
    std::vector<std::shared_ptr<utils::Texture<float>>> levels;
    int numGaussians = 3;
    int numGaussianAngles = 3;
    std::vector<decode::DecodedTexture> extraTextures;
    bool textureCaching = false;
    bool prefilteredEnvironment = false;
    float normalExaggeration = 0.0f;
    bool hasShadowTexture = false;
    std::array<float, 3> diffuseColor{0.5f, 0.5f, 0.5f};
    std::array<float, 3> specularColor{1.0f, 1.0f, 1.0f};

private:
    // The diffuse and specular weights and the Ward alpha of sampling.
    bool samplingLobes(const float* t, float& wd, float& ws, float& alpha) const;
};

} // namespace LUMERIX::legacy::btfdecode
