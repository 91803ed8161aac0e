#include <LUMERIX/mview/materials/GLSLBase.h>

#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/materials/Material.h>

#include <GL/glew.h>

#include <algorithm>
#include <array>

namespace LUMERIX::mview {

GLSLBase::GLSLBase()
    : vertexShader(GL_VERTEX_SHADER), fragmentShader(GL_FRAGMENT_SHADER), shadowFragmentShader(GL_FRAGMENT_SHADER),
      tessControlShader(GL_TESS_CONTROL_SHADER), pointShadowTessControlShader(GL_TESS_CONTROL_SHADER),
      tessEvaluationShader(GL_TESS_EVALUATION_SHADER), pointShadowTessEvaluationShader(GL_TESS_EVALUATION_SHADER),
      geometryShader(GL_GEOMETRY_SHADER)
{
    program.setVertexShader(&vertexShader);
    program.setFragmentShader(&fragmentShader);
    program.attributeNames = {"in_vertex", "in_normal", "in_tangent", "in_texCoord"};
}

GLSLBase::~GLSLBase() = default;

std::string GLSLBase::geometryShaderSource(const RenderSettings&, Scene&) { return std::string(); }
std::string GLSLBase::extraShaderSource(const RenderSettings&, Scene&) { return std::string(); }

bool GLSLBase::programsOutdated(const RenderSettings& settings, const LightCounts& counts, const Scene& scene) const
{
    if (!(settings == assembledSettings) || counts != assembledLightCounts)
        return true;
    const auto maps = scene.shadowMaps();
    if (maps.size() != assembledShadowMaps.size())
        return true;
    for (const auto& key : assembledShadowMaps)
        if (maps.count(key) == 0)
            return true;
    return false;
}

void GLSLBase::assemble(const RenderSettings& settings, Scene& scene, Material& material)
{
    const ProgramLightCounts lights = programLightCounts(settings, scene.lightCountsByType());
    const bool outdated = programsOutdated(settings, lights.counts, scene);
    if (outdated)
        program.unlink();
    const double glslVersion =
        parseGLSLVersion(reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION)));
    const std::string geometrySource = glslVersion >= 3.2 ? geometryShaderSource(settings, scene) : std::string();
    const bool useGeom = !geometrySource.empty();
    const bool tessellate = settings.displacementEnabled && material.hasDisplacementMap();
    bool relink = false;

    if (vertexShader.source.empty() || outdated) {
        std::string text;
        if (tessellate) {
            if (glslVersion < 4.0) {
                text += "#define USE_VERTEX_DISPLACEMENT\n";
                if (material.displacementModifiesNormals())
                    text += "#define DISPLACEMENT_MOD_NORMALS\n";
            } else {
                text += "#define USE_TESS\n";
            }
        }
        if (useGeom)
            text += "#define USE_GEOM\n";
        text += vertexShaderSource(settings, scene);
        vertexShader.source = versionLine(text) + text;
        relink = true;
    }

    if (tessellate && glslVersion >= 4.0) {
        std::string prefix = "#version 400\n";
        if (material.displacementModifiesNormals())
            prefix += "#define DISPLACEMENT_MOD_NORMALS\n";
        if (outdated || tessControlShader.source.empty()) {
            tessControlShader.source = prefix + tessControlCode;
            program.setTessControlShader(&tessControlShader);
            pointShadowTessControlShader.source = prefix + "#define POINT_LIGHT_SHADOW_PASS\n" + tessControlCode;
            relink = true;
        }
        if (outdated || tessEvaluationShader.source.empty()) {
            tessEvaluationShader.source = prefix + (useGeom ? "#define USE_GEOM\n" : "") + tessEvaluationCode;
            program.setTessEvaluationShader(&tessEvaluationShader);
            pointShadowTessEvaluationShader.source = prefix + "#define USE_GEOM\n" + tessEvaluationCode;
            relink = true;
        }
        m_hasTessellation = true;
    } else if (m_hasTessellation) {
        program.setTessEvaluationShader(nullptr);
        program.setTessControlShader(nullptr);
        m_hasTessellation = false;
        relink = true;
    }

    if (useGeom) {
        geometryShader.source = versionLine(geometrySource) + geometrySource;
        program.setGeometryShader(&geometryShader);
        relink = true;
    }

    std::vector<std::pair<int, std::uint64_t>> recordedMaps = assembledShadowMaps;
    if (fragmentShader.source.empty() || outdated) {
        const auto coefficients = scene.shCoefficients();
        FragmentPreamble preamble;
        preamble.lights = lights;
        preamble.hasEnvironmentCubeMap = scene.hasEnvironmentCubeMap();
        preamble.shLighting = settings.shOrder > 0 && coefficients.size() == 3;
        const auto maps = scene.shadowMaps();
        if (settings.shadowsEnabled && !maps.empty()) {
            std::map<std::pair<int, std::uint64_t>, bool> entries;
            for (const auto& [key, map] : maps)
                entries[key] = map != nullptr;
            preamble.shadowBlock = shadowBlock(lights.counts, entries, recordedMaps);
        } else {
            recordedMaps.clear();
        }
        const std::string own = scene.lightingSource() + fragmentShaderSource(settings, scene);
        std::string text = fragmentStagePrefix(settings, preamble) + own;
        if (versionLine(own) != "#version 400\n")
            text.replace(0, std::string("#version 400\n").size(), versionLine(own));
        fragmentShader.source = std::move(text);
        program.setFragmentShader(&fragmentShader);
        relink = true;
    }

    if (shadowFragmentShader.source.empty() || outdated) {
        const std::string extra = extraShaderSource(settings, scene);
        if (!extra.empty())
            shadowFragmentShader.source = versionLine(extra) + sharedFragmentCode + extra;
    }

    if (relink) {
        std::string report;
        program.link(report);
        ++m_linkCount;
    }
    assembledSettings = settings;
    assembledLightCounts = lights.counts;
    assembledAmbientPointLights = lights.ambient;
    assembledShadowMaps = std::move(recordedMaps);
}

void GLSLBase::uploadSHCoefficients(const std::string& name, const std::vector<std::vector<float>>& coefficients)
{
    if (coefficients.size() != 3)
        return;
    const std::size_t n = coefficients[0].size();
    if (coefficients[1].size() < n || coefficients[2].size() < n)
        return;
    std::vector<std::array<float, 3>> values(n);
    for (std::size_t k = 0; k < n; ++k)
        values[k] = {coefficients[0][k], coefficients[1][k], coefficients[2][k]};
    program.setUniform(program.uniformLocation(name), values.data(), static_cast<int>(n));
}

GLSLShaderProgram& GLSLBase::getShadowProgram(int type)
{
    const auto found = shadowPrograms.find(type);
    if (found != shadowPrograms.end())
        return found->second;
    GLSLShaderProgram& shadow = shadowPrograms[type];
    shadow.attributeNames = program.attributeNames;
    shadow.setVertexShader(&vertexShader);
    if (m_hasTessellation) {
        shadow.setTessControlShader(type == 0 ? &pointShadowTessControlShader : &tessControlShader);
        shadow.setTessEvaluationShader(type == 0 ? &pointShadowTessEvaluationShader : &tessEvaluationShader);
    }
    if (!shadowFragmentShader.source.empty())
        shadow.setFragmentShader(&shadowFragmentShader);
    return shadow;
}

void GLSLBase::release() { program.release(); }

void GLSLBase::unprepareGL()
{
    program.unlink();
    fragmentShader.release();
    vertexShader.release();
    geometryShader.release();
    tessEvaluationShader.release();
    tessControlShader.release();
    pointShadowTessControlShader.release();
    shadowFragmentShader.release();
    pointShadowTessEvaluationShader.release();
    shadowPrograms.clear();
}

} // namespace LUMERIX::mview
