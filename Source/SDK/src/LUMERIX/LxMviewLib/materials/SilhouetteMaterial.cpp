/*
 * Draws a mesh with a vertex, geometry and fragment shader of its own and passes a scale and a
 * colour to them. prepareGL assembles the program from the three source methods, and bind sets the
 * uniforms afterwards; there is no evaluation on the CPU.
 */
#include <LUMERIX/mview/materials/SilhouetteMaterial.h>

#include <LUMERIX/mview/utils/GLError.h>

#include <LUMERIX/utils/core/Error.h>

#include <GL/glew.h>

#include <glsl/SilhouetteFragment.glsl.h>
#include <glsl/SilhouetteGeometry.glsl.h>

namespace LUMERIX::mview {

SilhouetteMaterial::SilhouetteMaterial() { setName(L"__Silhouette__"); }

SilhouetteMaterial::~SilhouetteMaterial() = default;

Material* SilhouetteMaterial::clone() const { return new SilhouetteMaterial(); }

void SilhouetteMaterial::prepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener*)
{
    // The material passes itself as the object that assemble asks for the shader texts.
    assemble(settings, scene, *this);
    checkGLError("SilhouetteMaterial::prepareGL()");
}

void SilhouetteMaterial::bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit)
{
    GLSLMaterial::bind(object, scene, camera, nextTextureUnit);
    // Without an assembled program there is nothing to set uniforms on.
    if (program.programId() == 0)
        return;
    program.setUniform(program.uniformLocation("f_silhouette_scale"), silhouetteScale);
    program.setUniform(program.uniformLocation("v_silhouette_color"), silhouetteColor);
}

// Throws whatever the arguments are, so callers must not use this material for previews or other
// images computed through evaluate.
void SilhouetteMaterial::evaluate(float*, float*, const float*, const float*, const float*, int, std::size_t)
{
    utils::throwRuntimeError("mview/materials/SilhouetteMaterial", 24,
                             "CPU decoding not implemented for SilhouetteMaterial!");
}

std::string SilhouetteMaterial::vertexShaderSource(const RenderSettings&, Scene&) { return standardVertexCode; }

std::string SilhouetteMaterial::fragmentShaderSource(const RenderSettings&, Scene&)
{
    // shaders/SilhouetteFragment.glsl
    return glsl::SilhouetteFragment;
}

std::string SilhouetteMaterial::geometryShaderSource(const RenderSettings&, Scene&)
{
    // shaders/SilhouetteGeometry.glsl
    return glsl::SilhouetteGeometry;
}

} // namespace LUMERIX::mview
