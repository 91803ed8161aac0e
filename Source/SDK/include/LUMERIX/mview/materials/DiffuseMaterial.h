#pragma once
// The Lambertian material: an albedo given as a uniform colour or a texture,
// an optional displacement (height) map and the texture resolution that fixes
// the physical size of one albedo tile. The grey default material of new
// objects, and the fallback of materials that cannot decode their data.
// Registered under the class key "Diffuse".
//
// GL names rule: every GL name (texture, buffer, frame or render buffer,
// shader, program) is deleted on a thread where the context it was made in (or
// one sharing its objects) is current, whether by a release call or by a
// destructor; debug builds log and assert a missing context in the
// destructors that delete names.
// Here: unprepareGL deletes the textures; the destructor deletes only the
// stages and programs (GLTexture deletes nothing by itself).

#include <LUMERIX/mview/materials/GLSLMaterial.h>
#include <LUMERIX/mview/utils/GLTexture.h>
#include <LUMERIX/utils/TextureFwd.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace LUMERIX::mview {

class Texture;

class DiffuseMaterial : public GLSLMaterial {
public:
    // A 1 x 1 albedo of 0.5 in three channels ("sRGB,E"), 30 texels per mm.
    DiffuseMaterial();
    ~DiffuseMaterial() override;

    // The registry's creator.
    static Material* create();

    // Copies the base part, both images, the resolution and the SH
    // coefficients; the copy uploads its images at its next preparation.
    Material* clone() const override;
    bool hasDisplacementMap() const override;
    // The base block, then version 3: albedo texture block, 8 reserved bytes,
    // resolution, displacement texture block. Versions 1 (albedo values) and 2
    // (no displacement) are read too; above 3 throws "Unsupported diffuse
    // material version in file".
    void writeBlock(std::ostream& out, utils::ProgressListener* progress) const override;
    void readBlock(std::istream& in, utils::ProgressListener* progress) override;
    // With environment lighting (and the diffuse environment not skipped)
    // asks the scene for its prefiltered diffuse environment.
    void prePrepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress) override;
    void prepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress) override;
    // Binds the diffuse environment as "env_diffuse" (when the assembled
    // settings light with the environment), the albedo and the displacement.
    void bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit) override;
    void unprepareGL() override;
    // light.z / pi times the albedo sampled bilinearly (wrapping) at uv; zero
    // below the horizon; alpha 1.
    void evaluate(float* value, float* alpha, const float view[3], const float light[3], const float uv[2],
                  int mode, std::size_t channels) override;

    std::string vertexShaderSource(const RenderSettings& settings, Scene& scene) override;
    std::string fragmentShaderSource(const RenderSettings& settings, Scene& scene) override;

    // A uniform albedo, one value per channel, in linear "sRGB,E".
    void setAlbedoValues(const std::vector<float>& values);
    void setAlbedo(float r, float g, float b);
    // Per channel the mean over the first layer's texels.
    std::vector<float> getAlbedo() const;
    // The texture's image (bytes scaled to 0..1) and colour meta data; a
    // filter argument of 0 leaves that filter unchanged.
    void setAlbedoTexture(const Texture& texture, int minFilter, int magFilter);
    // Texels per millimetre along u and v; a change notifies size listeners.
    void setResolution(float u, float v);
    // physicalSize = albedo extents / resolution.
    void updatePhysicalSize();

    // The albedo image and the displacement (height) map; an empty
    // displacement means none.
    utils::Texture<half>& albedo() noexcept { return *m_albedo; }
    const utils::Texture<half>& albedo() const noexcept { return *m_albedo; }
    utils::Texture<half>& displacement() noexcept { return *m_displacement; }
    const utils::Texture<half>& displacement() const noexcept { return *m_displacement; }

    GLTexture albedoTexture;
    bool albedoDirty = false;
    GLTexture displacementTexture;
    bool displacementDirty = false;
    std::array<float, 2> resolution{{30.0f, 30.0f}};
    // Per colour channel; uploaded as brdf_SH_coeffs when there are three.
    std::vector<std::vector<float>> brdfSHCoefficients;

private:
    // Never null. Held through pointers so that this header, which the scene
    // and viewer code include widely, need not define the texture type.
    std::unique_ptr<utils::Texture<half>> m_albedo;
    std::unique_ptr<utils::Texture<half>> m_displacement;
};

// Registers "Diffuse" with the material registry.
void registerDiffuseMaterial();

} // namespace LUMERIX::mview
