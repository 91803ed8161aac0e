#pragma once
// A surface that shows an emission image whatever the scene's lights do: the
// objects of a viewing set-up and of an environment. The image covers one
// tile of texelsPerMillimetre resolution; the shader raises the scaled image
// to 1 / gamma. Registered under the class key "DiffuseEmitter".
//
// BoothWallMaterial, the wall of a light booth, darkens the emission by the
// scene's global shadow and adds the diffuse reflection of the ambient point
// lights. Registered under "BoothWall".
//
// GL names rule: every GL name (texture, buffer, frame or render buffer,
// shader, program) is deleted on a thread where the context it was made in (or
// one sharing its objects) is current, whether by a release call or by a
// destructor; debug builds log and assert a missing context in the
// destructors that delete names.
// Here: unprepareGL deletes the stages and programs but keeps the emission
// texture (releaseGLTextures deletes it); the destructor deletes the stages
// and programs.

#include <LUMERIX/mview/materials/GLSLBase.h>
#include <LUMERIX/mview/materials/Material.h>
#include <LUMERIX/mview/utils/GLTexture.h>

#include <LUMERIX/utils/TextureFwd.h>

#include <array>
#include <memory>

namespace LUMERIX::mview {

class Texture;

class DiffuseEmitterMaterial : public Material, public GLSLBase {
public:
    // A 1 x 1 emission of 0.5 in three channels, 30 texels per mm.
    DiffuseEmitterMaterial();
    ~DiffuseEmitterMaterial() override;

    static Material* create();

    Material* clone() const override;
    // The base block, then version 2: emission texture block, offset,
    // resolution, gamma (from version 2). Version 1 is read with gamma 1; above
    // 2 throws "Unsupported diffuse emitter material version in file". After
    // reading the scale is (1, 1, 1).
    void writeBlock(std::ostream& out, utils::ProgressListener* progress) const override;
    void readBlock(std::istream& in, utils::ProgressListener* progress) override;
    // Uploads the emission anew, then assembles.
    void prepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress) override;
    // The shared uniforms, "emit_texture", "v_offset" (the offset divided by
    // the object's texture scale), "f_gamma", "v_scale".
    void bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit) override;
    void release(TriangleMeshObject& object, Scene& scene) override;
    void unprepareGL() override;
    // light.z / pi times the emission sampled bilinearly (wrapping) at uv
    // times the scale (1 beyond the third channel); zero below the horizon.
    void evaluate(float* value, float* alpha, const float view[3], const float light[3], const float uv[2],
                  int mode, std::size_t channels) override;

    std::string vertexShaderSource(const RenderSettings& settings, Scene& scene) override;
    std::string fragmentShaderSource(const RenderSettings& settings, Scene& scene) override;
    base::Matrix33f colorTransform(const RenderSettings& settings) const override;
    const utils::DenseMatrix& colorSpaceMatrix(const RenderSettings& settings, const Scene& scene) override;
    const utils::DenseMatrix& systemResponseMatrix(const RenderSettings& settings, const Scene& scene) override;
    const utils::DenseMatrix& spectralMatrix(const Scene& scene) override;

    // A 1 x 1 emission of three channels.
    void setEmissionColor(float r, float g, float b);
    // The texture's colour meta data and its byte (mapped to 0..1), half or
    // float image, in that order of preference; without any the emission is
    // emptied.
    void setEmissionTexture(const Texture& texture);
    // physicalSize = emission extents / texelsPerMillimetre.
    void updatePhysicalSize();

    // The emission image, scaled to 0..1.
    utils::Texture<float>& emissionTexture() noexcept { return *m_emissionTexture; }
    const utils::Texture<float>& emissionTexture() const noexcept { return *m_emissionTexture; }

    GLTexture emissionGLTexture;
    bool hasEmissionTexture = false;
    std::array<float, 2> emissionOffset{{0.0f, 0.0f}};
    std::array<float, 2> texelsPerMillimetre{{30.0f, 30.0f}};
    float emissionGamma = 1.0f;
    std::array<float, 3> emissionScale{{1.0f, 1.0f, 1.0f}};

protected:
    // The emitter's part of a clone.
    void copyEmitterTo(DiffuseEmitterMaterial& target) const;
    // Into the first `valueChannels` values of `value`.
    void evaluateEmission(float* value, std::size_t valueChannels, float* alpha, const float light[3],
                          const float uv[2], bool scaled) const;

private:
    // Never null. Held through a pointer so that this header, which the scene
    // and environment code include widely, need not define the texture type.
    std::unique_ptr<utils::Texture<float>> m_emissionTexture;
};

class BoothWallMaterial : public DiffuseEmitterMaterial {
public:
    // The emitter's defaults with clamped wraps; black albedo and specular,
    // roughness 1.
    BoothWallMaterial();
    ~BoothWallMaterial() override;

    static Material* create();

    // The emitter's copy and the albedo.
    Material* clone() const override;
    // The emitter's block, then version 1; reading 2 or more throws
    // "Unsupported booth wall material version in file".
    void writeBlock(std::ostream& out, utils::ProgressListener* progress) const override;
    void readBlock(std::istream& in, utils::ProgressListener* progress) override;
    // With environment lighting (and the diffuse environment not skipped)
    // asks the scene for its prefiltered diffuse environment.
    void prePrepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress) override;
    // The emitter's bind, the diffuse environment when the assembled settings
    // ask for it, "albedo", "specular", "roughness".
    void bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit) override;
    // The emitter's without the scale.
    void evaluate(float* value, float* alpha, const float view[3], const float light[3], const float uv[2],
                  int mode, std::size_t channels) override;
    std::string fragmentShaderSource(const RenderSettings& settings, Scene& scene) override;

    std::array<float, 3> wallAlbedo{{0.0f, 0.0f, 0.0f}};
    std::array<float, 3> wallSpecular{{0.0f, 0.0f, 0.0f}};
    float wallRoughness = 1.0f;
};

void registerDiffuseEmitterMaterial();
void registerBoothWallMaterial();

} // namespace LUMERIX::mview
