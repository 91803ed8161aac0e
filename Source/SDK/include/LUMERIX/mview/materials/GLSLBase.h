#pragma once
// The second base class of every GLSL material: owns the material's shader
// stages and program and assembles their texts from the engine's texts, the
// scene-dependent defines, the generated SH lighting function, the scene's
// lighting code and the material's own code.
//
// GL names rule: every GL name (texture, buffer, frame or render buffer,
// shader, program) is deleted on a thread where the context it was made in (or
// one sharing its objects) is current, whether by a release call or by a
// destructor; debug builds log and assert a missing context in the
// destructors that delete names.
// Here: the destructor deletes the stages and programs still owned
// (release() deletes them earlier).

#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/materials/GLSLSources.h>
#include <LUMERIX/mview/utils/GLSLShader.h>

#include <LUMERIX/utils/SpectralEstimation.h>

#include <base/Matrix.h>
#include <base/SizeT.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace LUMERIX::mview {

class Camera;
class Material;
class Scene;
class TriangleMeshObject;

// A uniform of `program` whose location is looked up once after each link;
// setting it does nothing while the location is -1.
struct CachedUniform {
    CachedUniform(GLSLShaderProgram* owner, std::string uniformName, bool transposeFlag = false)
        : program(owner), name(std::move(uniformName)), transpose(transposeFlag)
    {
    }
    void resolve();
    void set(const std::array<float, 4>& value);
    void set(const std::array<float, 9>& matrix);
    void set(const std::array<float, 16>& matrix);

    GLSLShaderProgram* program;
    std::string name;
    int location = -1;
    bool transpose;
};

class GLSLBase {
public:
    GLSLBase();
    virtual ~GLSLBase();
    GLSLBase(const GLSLBase&) = delete;
    GLSLBase& operator=(const GLSLBase&) = delete;

    virtual std::string vertexShaderSource(const RenderSettings& settings, Scene& scene) = 0;
    virtual std::string fragmentShaderSource(const RenderSettings& settings, Scene& scene) = 0;
    virtual std::string geometryShaderSource(const RenderSettings& settings, Scene& scene);
    virtual std::string extraShaderSource(const RenderSettings& settings, Scene& scene);
    // The colour matrices of the material, answered by Material in every
    // concrete class.
    virtual base::Matrix33f colorTransform(const RenderSettings& settings) const = 0;
    virtual const utils::DenseMatrix& colorSpaceMatrix(const RenderSettings& settings, const Scene& scene) = 0;
    virtual const utils::DenseMatrix& systemResponseMatrix(const RenderSettings& settings, const Scene& scene) = 0;
    virtual const utils::DenseMatrix& spectralMatrix(const Scene& scene) = 0;

    // The shading language version the driver reports (0 without a context).
    virtual double shadingLanguageVersion() const;

    // Builds the stage texts that are due and links when any changed.
    // Compile and link errors propagate as std::runtime_error; the recorded
    // settings and counts then keep their previous values.
    void assemble(const RenderSettings& settings, Scene& scene, Material& material);
    bool programsOutdated(const RenderSettings& settings, const LightCounts& counts, const Scene& scene) const;
    // Binds the program and sets the uniforms shared by all GLSL materials for
    // drawing `object` with `camera`: transforms, texture mapping,
    // displacement, lights, colour matrices, environment. `nextTextureUnit`
    // advances past every texture unit used. Nothing before a successful
    // assembly.
    void setFrameUniforms(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit);
    // The per-object uniforms in `target` (the material's program or one of
    // its shadow programs), for a target of `size` pixels.
    void setDrawUniforms(TriangleMeshObject& object, Scene& scene, GLSLShaderProgram& target,
                         const base::SizeT<unsigned int>& size, int& nextTextureUnit);
    // n vec3 values from exactly three channel vectors; nothing otherwise.
    void uploadSHCoefficients(const std::string& name, const std::vector<std::vector<float>>& coefficients);
    GLSLShaderProgram& getShadowProgram(int type);
    void release();
    void unprepareGL();

    // The number of links made by assemble (the unchanged case makes none).
    int linkCount() const noexcept { return m_linkCount; }
    // Whether `program` has tessellation stages or a geometry stage attached.
    bool hasTessellationStages() const noexcept { return m_hasTessellation; }
    bool hasGeometryStage() const noexcept { return m_hasGeometry; }

    GLSLShader vertexShader;
    // The vertex stage of the point-light shadow program without
    // tessellation: it feeds the layered geometry stage.
    GLSLShader pointShadowVertexShader;
    GLSLShader fragmentShader;
    GLSLShader shadowFragmentShader;
    GLSLShader tessControlShader;
    GLSLShader pointShadowTessControlShader;
    GLSLShader tessEvaluationShader;
    GLSLShader pointShadowTessEvaluationShader;
    GLSLShader geometryShader;
    GLSLShaderProgram program;
    std::map<int, GLSLShaderProgram> shadowPrograms;
    RenderSettings assembledSettings;
    LightCounts assembledLightCounts{};
    std::vector<std::pair<int, std::uint64_t>> assembledShadowMaps;
    std::size_t assembledAmbientPointLights = 0;
    // Spectral rendering: one 3 x 3 rendering matrix per output channel.
    std::vector<utils::DenseMatrix> spectralMatrices;
    CachedUniform centerOfProjectionUniform{&program, "v4_center_of_proj"};
    CachedUniform objTransformUniform{&program, "m44_obj_transform", false};
    CachedUniform mvpUniform{&program, "m44_mvp", true};
    CachedUniform texMatrixUniform{&program, "m33_tex", true};
    CachedUniform tangentMatrixUniform{&program, "m33_tangent", true};
    // Material and light colours (row vectors) to the rendering space.
    base::Matrix33f matToRSpace = base::Matrix33f::identity();
    base::Matrix33f lightToRSpace = base::Matrix33f::identity();

private:
    int m_linkCount = 0;
    bool m_hasTessellation = false;
    bool m_hasGeometry = false;
};

} // namespace LUMERIX::mview
