#pragma once
// A transparent interface that shows only the Fresnel reflection of the
// scene's environment and lets what lies behind it through by blending
// (GL_ONE, GL_ONE_MINUS_SRC_ALPHA with alpha = reflectance). One index of
// refraction per colour channel; the shader uses the green one. Registered
// under the class key "Dielectric".
//
// GL names rule: every GL name (texture, buffer, frame or render buffer,
// shader, program) is deleted on a thread where the context it was made in (or
// one sharing its objects) is current, whether by a release call or by a
// destructor; debug builds log and assert a missing context in the
// destructors that delete names.
// Here: unprepareGL and the destructor delete the stages and programs.

#include <LUMERIX/mview/materials/GLSLBase.h>
#include <LUMERIX/mview/materials/Material.h>

#include <vector>

namespace LUMERIX::mview {

class DielectricMaterial : public Material, public GLSLBase {
public:
    // Index 1.4 in every channel.
    DielectricMaterial();
    ~DielectricMaterial() override;

    static Material* create();

    Material* clone() const override;
    bool isTransparent() const override { return true; }
    // The base block, then the number of indices (u64) and the indices as
    // raw floats (up to 1024 bytes) or one compressed block. No version of
    // its own. A block with fewer than three indices is refused ("File
    // corrupt"): drawing needs three.
    void writeBlock(std::ostream& out, utils::ProgressListener* progress) const override;
    void readBlock(std::istream& in, utils::ProgressListener* progress) override;
    void prepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress) override;
    // The shared uniforms, blending on, "v_ior".
    void bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit) override;
    // Blending off, program unbound.
    void release(TriangleMeshObject& object, Scene& scene) override;
    void unprepareGL() override;
    // Nothing is reflected without an environment: zero per index, alpha 1.
    void evaluate(float* value, float* alpha, const float view[3], const float light[3], const float uv[2],
                  int mode, std::size_t channels) override;

    std::string vertexShaderSource(const RenderSettings& settings, Scene& scene) override;
    std::string fragmentShaderSource(const RenderSettings& settings, Scene& scene) override;
    base::Matrix33f colorTransform(const RenderSettings& settings) const override;
    const utils::DenseMatrix& colorSpaceMatrix(const RenderSettings& settings, const Scene& scene) override;
    const utils::DenseMatrix& systemResponseMatrix(const RenderSettings& settings, const Scene& scene) override;
    const utils::DenseMatrix& spectralMatrix(const Scene& scene) override;

    void setIor(float value) { ior.assign(3, value); }
    void setIor(float r, float g, float b) { ior = {r, g, b}; }

    std::vector<float> ior;
};

void registerDielectricMaterial();

} // namespace LUMERIX::mview
