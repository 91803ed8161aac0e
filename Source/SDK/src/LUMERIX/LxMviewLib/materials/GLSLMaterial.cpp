/*
 * Connects the material interface to GLSLBase: prepareGL builds the program, and bind then uploads
 * the frame's uniforms and adds the colour adjustments. Both bases offer members of the same kind,
 * so the short forwarding methods name the one that answers: Material for the colour matrices,
 * GLSLBase for releasing and for the draw uniforms.
 */
#include <LUMERIX/mview/materials/GLSLMaterial.h>

#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/utils/CubeMapTexture.h>

#include <GL/glew.h>

#include <array>

namespace LUMERIX::mview {

GLSLMaterial::GLSLMaterial() = default;
GLSLMaterial::~GLSLMaterial() = default;

bool GLSLMaterial::usesTessellation() const { return hasTessellationStages(); }
bool GLSLMaterial::usesGeometryShader() const { return hasGeometryStage(); }

void GLSLMaterial::prePrepareGL(const RenderSettings&, Scene&, utils::ProgressListener*) {}

void GLSLMaterial::prepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener*)
{
    // The object is passed as its own material, so assemble reads displacement and colour data
    // from the same instance whose stages it builds.
    assemble(settings, scene, *this);
}

void GLSLMaterial::bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit)
{
    setFrameUniforms(object, scene, camera, nextTextureUnit);
    // Without a linked program there is nothing to receive the colour adjustments.
    if (program.programId() == 0)
        return;
    program.setUniform(program.uniformLocation("v3_tweak_color"), tweakColor);
    // The shift is uploaded as a fraction of a full turn: 90 becomes 0.25.
    program.setUniform(program.uniformLocation("f_hue_shift"), hueShift / 360.0f);
    program.setUniform(program.uniformLocation("f_contrast_scale"), contrastScale);
    program.setUniform(program.uniformLocation("f_contrast_exp"), contrastExponent);
}

void GLSLMaterial::release(TriangleMeshObject&, Scene&) { GLSLBase::release(); }

void GLSLMaterial::unprepareGL() { GLSLBase::unprepareGL(); }

void GLSLMaterial::setDrawUniforms(TriangleMeshObject& object, Scene& scene, GLSLShaderProgram& target,
                                   const base::SizeT<unsigned int>& size, int& nextTextureUnit)
{
    GLSLBase::setDrawUniforms(object, scene, target, size, nextTextureUnit);
}

base::Matrix33f GLSLMaterial::colorTransform(const RenderSettings& settings) const
{
    return Material::colorTransform(settings);
}

const utils::DenseMatrix& GLSLMaterial::colorSpaceMatrix(const RenderSettings& settings, const Scene& scene)
{
    return Material::colorSpaceMatrix(settings, scene);
}

const utils::DenseMatrix& GLSLMaterial::systemResponseMatrix(const RenderSettings& settings, const Scene& scene)
{
    return Material::systemResponseMatrix(settings, scene);
}

const utils::DenseMatrix& GLSLMaterial::spectralMatrix(const Scene& scene) { return Material::spectralMatrix(scene); }

void GLSLMaterial::bindFilteredEnvironment(Scene& scene, int kind, const char* sampler, int& nextTextureUnit)
{
    const CubeMapTexture& map = scene.getFilteredEnvironment(kind);
    // Without a texture the method leaves early and takes no texture unit, so the caller's counter
    // stays right for the next texture.
    if (map.textureId() == 0)
        return;
    glEnable(GL_TEXTURE_CUBE_MAP);
    program.bindTextures(sampler, GL_TEXTURE_CUBE_MAP, GL_TEXTURE0 + static_cast<unsigned int>(nextTextureUnit),
                         map.textureId());
    ++nextTextureUnit;
}

} // namespace LUMERIX::mview
