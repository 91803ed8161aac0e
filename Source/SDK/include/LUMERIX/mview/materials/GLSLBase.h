#pragma once
// The second base class of every GLSL material: owns the material's shader
// stages and program and assembles their texts from the engine's texts, the
// scene-dependent defines, the generated SH lighting function, the scene's
// lighting code and the material's own code.

#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/materials/GLSLSources.h>
#include <LUMERIX/mview/utils/GLSLShader.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace LUMERIX::mview {

class Material;
class Scene;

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

    // Builds the stage texts that are due and links when any changed.
    // Compile and link errors propagate as std::runtime_error; the recorded
    // settings and counts then keep their previous values.
    void assemble(const RenderSettings& settings, Scene& scene, Material& material);
    bool programsOutdated(const RenderSettings& settings, const LightCounts& counts, const Scene& scene) const;
    // n vec3 values from exactly three channel vectors; nothing otherwise.
    void uploadSHCoefficients(const std::string& name, const std::vector<std::vector<float>>& coefficients);
    GLSLShaderProgram& getShadowProgram(int type);
    void release();
    void unprepareGL();

    // The number of links made by assemble (the unchanged case makes none).
    int linkCount() const noexcept { return m_linkCount; }

    GLSLShader vertexShader;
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

private:
    int m_linkCount = 0;
    bool m_hasTessellation = false;
};

} // namespace LUMERIX::mview
