#pragma once
// A material drawn by one assembled GLSL program: joins Material and
// GLSLBase, runs the GL life cycle through the assembly and sets the shared
// per-frame and per-object uniforms when an object is bound.
//
// GL names rule: every GL name (texture, buffer, frame or render buffer,
// shader, program) is deleted on a thread where the context it was made in (or
// one sharing its objects) is current, whether by a release call or by a
// destructor; debug builds log and assert a missing context in the
// destructors that delete names.
// Here: unprepareGL and the destructor delete the stages and programs.

#include <LUMERIX/mview/materials/GLSLBase.h>
#include <LUMERIX/mview/materials/Material.h>

namespace LUMERIX::mview {

class GLSLMaterial : public Material, public GLSLBase {
public:
    GLSLMaterial();
    ~GLSLMaterial() override;

    // True while the program has tessellation stages, respectively a geometry
    // stage, attached.
    bool usesTessellation() const override;
    bool usesGeometryShader() const override;
    void prePrepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress) override;
    // Assembles and links the program (the progress listener is not used).
    void prepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress) override;
    // The shared uniforms (setFrameUniforms), then the material's colour look:
    // v3_tweak_color, f_hue_shift (degrees / 360), f_contrast_scale and
    // f_contrast_exp.
    void bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit) override;
    void release(TriangleMeshObject& object, Scene& scene) override;
    using GLSLBase::release;
    void unprepareGL() override;
    // The per-object uniforms in `target` (this program or a shadow program).
    virtual void setDrawUniforms(TriangleMeshObject& object, Scene& scene, GLSLShaderProgram& target,
                                 const base::SizeT<unsigned int>& size, int& nextTextureUnit);

    // One answer for both bases' colour matrices: the Material ones.
    base::Matrix33f colorTransform(const RenderSettings& settings) const override;
    const utils::DenseMatrix& colorSpaceMatrix(const RenderSettings& settings, const Scene& scene) override;
    const utils::DenseMatrix& systemResponseMatrix(const RenderSettings& settings, const Scene& scene) override;
    const utils::DenseMatrix& spectralMatrix(const Scene& scene) override;

protected:
    // Binds the scene's prefiltered environment map of `kind` as a cube map
    // under `sampler` of the program on unit `nextTextureUnit`, which then
    // counts on; nothing while the map has no GL texture. A kind the scene
    // never prepared makes the scene throw.
    void bindFilteredEnvironment(Scene& scene, int kind, const char* sampler, int& nextTextureUnit);
};

} // namespace LUMERIX::mview
