#pragma once
// Any legacy BTF drawn as a thin transparent sheet, class key "TranspBTF":
// the BTF's shading plus the environment seen through the sheet (blurred by
// the sheet's thickness, attenuated per channel) and its Fresnel reflection.
// The shader composes the see-through colour itself: no blending.

#include <LUMERIX/mview/materials/LegacyMaterial.h>

#include <vector>

namespace LUMERIX::mview {

class SimpleTransparentBTFMaterial : public LegacyMaterial {
public:
    SimpleTransparentBTFMaterial();
    ~SimpleTransparentBTFMaterial() override;

    static Material* create();
    Material* clone() const override;
    bool isTransparent() const override { return true; }

    // LegacyMaterial's block, then version 2, the attenuation (u64 count; the
    // floats raw up to 1024 bytes, else one compressed block), thickness, ior,
    // blur sigma and reflection scale. Version 1 blocks end before the
    // reflection scale (1.0 then); above 2 throws "Unsupported
    // SimpleTransparentBTFMaterial version".
    void writeBlock(std::ostream& out, utils::ProgressListener* progress) const override;
    void readBlock(std::istream& in, utils::ProgressListener* progress) override;

    // LegacyMaterial's, then the scene's Gaussian prefiltered map (kind 0).
    void prePrepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress) override;
    // LegacyMaterial's bind, the transparency uniforms ("trans_att" is
    // (0.3, 0.3, 0.3) unless the attenuation holds exactly three values) and
    // the Gaussian map as "trans_env_gauss"; a map the scene never prepared
    // throws "Prefiltered environment map 0 requested, but it was not
    // prepared".
    void bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit) override;
    std::string fragmentShaderSource(const RenderSettings& settings, Scene& scene) override;

    std::vector<float> transAttenuation{0.0f, 0.0f, 0.0f};
    float transThickness = 1.0f;
    float transIor = 1.4f;
    float transBlurSigma = 1.0f;
    float transReflScale = 1.0f;
};

void registerSimpleTransparentBTFMaterial();

} // namespace LUMERIX::mview
