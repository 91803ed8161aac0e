/*
 * Writes the GLSL stages of a material, links them into one program and fills its uniforms.
 * assemble comes first: it compares the settings, light counts and shadow map keys with those of
 * the last build, rewrites the stage texts where needed, links at most once and records what it
 * built. setFrameUniforms then works from that record, so the lights it uploads follow the
 * settings the program was written for. getShadowProgram creates shadow programs on demand from
 * the same stage objects, and a new link drops them. setDrawUniforms fills whichever program it is
 * handed.
 */
#include <LUMERIX/mview/materials/GLSLBase.h>

#include <LUMERIX/mview/Camera.h>
#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/core/ShadowMapping.h>
#include <LUMERIX/mview/materials/Material.h>

#include <LUMERIX/colorfit/RenderingMatrixFit.h>
#include <LUMERIX/utils/Spectra.h>
#include <LUMERIX/utils/core/StringUtils.h>

#include <base/Logging.h>

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

namespace LUMERIX::mview {

namespace {

// The level is tested before the push, but callers have already built the text by then, so a
// costly message is paid for even when its level is off.
void log(base::logging::SeverityLevel severity, const std::string& text)
{
    auto& logger = base::logging::defaultLogger();
    if (logger.enabled(severity))
        logger.push(static_cast<int>(severity), text);
}

// The nine values are copied in the matrix's own storage order; turning rows into the columns GL
// expects is left to the transpose flag of the upload.
std::array<float, 9> toArray(const base::Matrix33f& m)
{
    std::array<float, 9> out{};
    std::copy(m.data(), m.data() + 9, out.begin());
    return out;
}

std::array<float, 16> toArray(const base::Matrix44f& m)
{
    std::array<float, 16> out{};
    std::copy(m.data(), m.data() + 16, out.begin());
    return out;
}

// Computes a * b through (row, column) access, so the storage order does not matter. On a column
// vector b acts first, then a.
base::Matrix33f product(const base::Matrix33f& a, const base::Matrix33f& b)
{
    base::Matrix33f out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out(r, c) = a(r, 0) * b(0, c) + a(r, 1) * b(1, c) + a(r, 2) * b(2, c);
    return out;
}

base::Matrix44f product(const base::Matrix44f& a, const base::Matrix44f& b)
{
    base::Matrix44f out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out(r, c) = a(r, 0) * b(0, c) + a(r, 1) * b(1, c) + a(r, 2) * b(2, c) + a(r, 3) * b(3, c);
    return out;
}

std::array<float, 3> toArray(const base::Vector3f& v) { return {v[0], v[1], v[2]}; }

// Directions of length 0 are kept as they are.
std::array<float, 3> normalizedOrZero(const base::Vector3f& v)
{
    // (0, 3, 4) has length 5 and gives (0, 0.6, 0.8). The test for exactly 0 keeps a zero
    // direction from becoming NaN through 0 / 0.
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length == 0.0f)
        return toArray(v);
    return {v[0] / length, v[1] / length, v[2] / length};
}

// A light's colour as shaders take it; black (with an error record) unless it
// holds three values.
std::array<float, 3> trichromatic(const Light& light)
{
    if (light.color.size() != 3) {
        log(base::logging::SeverityLevel::error, "Shaders support trichromatic lighting only");
        return {0.0f, 0.0f, 0.0f};
    }
    return {light.color[0], light.color[1], light.color[2]};
}

// The light arrays of one type code, lights [first, count) of the scene.
struct LightArrays {
    std::vector<std::array<float, 3>> positions, directions, colors, vertices;
    std::vector<float> sizes, sqrRadii;
    // Spot lights: cone axis and the cosines of the half beam and falloff angles.
    std::vector<std::array<float, 3>> axes;
    std::vector<float> beamCosines, falloffCosines;
};

// Each light found adds one entry to every array, with a neutral value where its class lacks the
// property, so one index means the same light in all of them. With 5 lights and first = 2, lights
// 2, 3 and 4 land at indices 0, 1 and 2. When first is not below the count, the arrays stay empty.
LightArrays collectLights(const Scene& scene, int type, std::size_t first, float sizeScale)
{
    LightArrays out;
    const std::size_t count = scene.lightCountOfType(type);
    for (std::size_t i = first; i < count; ++i) {
        const std::shared_ptr<Light> light = scene.getLightById({type, i});
        // A light that is not found adds nothing to any array, so the arrays stay equally long and
        // later lights move up one index.
        if (!light)
            continue;
        out.colors.push_back(trichromatic(*light));
        // The size grows with the square root of the extent: an extent of 4 at scale 1 gives 2 *
        // 0.35 = 0.7.
        out.sizes.push_back(std::sqrt(light->extent) * 0.35f * sizeScale);
        const auto* point = dynamic_cast<const AbstractPointLight*>(light.get());
        out.positions.push_back(point ? toArray(point->position) : std::array<float, 3>{0.0f, 0.0f, 0.0f});
        const auto* sphere = dynamic_cast<const PointLight*>(light.get());
        // The radius is stored squared; lights of another class than PointLight count as having
        // radius 0.
        out.sqrRadii.push_back(sphere ? sphere->radius * sphere->radius : 0.0f);
        const auto* directional = dynamic_cast<const DirectionalLight*>(light.get());
        out.directions.push_back(directional ? normalizedOrZero(directional->direction)
                                             : std::array<float, 3>{0.0f, 0.0f, 0.0f});
        const auto* spot = dynamic_cast<const SpotLight*>(light.get());
        out.axes.push_back(spot ? normalizedOrZero(spot->direction) : std::array<float, 3>{0.0f, 0.0f, 0.0f});
        // Half the full cone angle is taken, in radians as std::cos expects: a beam angle of pi /
        // 2 gives cos(pi / 4), about 0.707. Lights that are not spots get 1, the cosine of a zero
        // angle.
        out.beamCosines.push_back(spot ? std::cos(0.5f * spot->beamAngle) : 1.0f);
        out.falloffCosines.push_back(spot ? std::cos(0.5f * spot->falloffAngle) : 1.0f);
    }
    return out;
}

void setVec3Array(GLSLShaderProgram& program, const char* name, const std::vector<std::array<float, 3>>& values)
{
    program.setUniform(program.uniformLocation(name), values.data(), static_cast<int>(values.size()));
}

void setFloatArray(GLSLShaderProgram& program, const char* name, const std::vector<float>& values)
{
    program.setUniform(program.uniformLocation(name), values);
}

} // namespace

// Locations belong to one link of the program, so assemble calls this again after each link.
// Without a program the location becomes -1, which turns the set overloads into no-ops.
void CachedUniform::resolve() { location = program ? program->uniformLocation(name) : -1; }

void CachedUniform::set(const std::array<float, 4>& value)
{
    if (location >= 0)
        program->setUniform(location, value);
}

void CachedUniform::set(const std::array<float, 9>& matrix)
{
    // The values go up in the order given; the transpose member tells GL whether they are stored
    // by rows.
    if (location >= 0)
        program->setUniform(location, matrix, transpose);
}

void CachedUniform::set(const std::array<float, 16>& matrix)
{
    if (location >= 0)
        program->setUniform(location, matrix, transpose);
}

GLSLBase::GLSLBase()
    : vertexShader(GL_VERTEX_SHADER), pointShadowVertexShader(GL_VERTEX_SHADER), fragmentShader(GL_FRAGMENT_SHADER), shadowFragmentShader(GL_FRAGMENT_SHADER),
      tessControlShader(GL_TESS_CONTROL_SHADER), pointShadowTessControlShader(GL_TESS_CONTROL_SHADER),
      tessEvaluationShader(GL_TESS_EVALUATION_SHADER), pointShadowTessEvaluationShader(GL_TESS_EVALUATION_SHADER),
      geometryShader(GL_GEOMETRY_SHADER)
{
    // The program keeps pointers to these members: assemble later changes vertexShader.source
    // without attaching the stage again. The object therefore has to stay at its address while the
    // program is in use. Tessellation and geometry stages are attached in assemble, when they are
    // needed.
    program.setVertexShader(&vertexShader);
    program.setFragmentShader(&fragmentShader);
    // getShadowProgram copies this list, so shadow programs name their vertex inputs in the same
    // order as the main program.
    program.attributeNames = {"in_vertex", "in_normal", "in_tangent", "in_texCoord"};
}

GLSLBase::~GLSLBase() = default;

double GLSLBase::shadingLanguageVersion() const
{
    // Needs a current GL context. A null answer is parsed as 0.0, which is below both 3.2 and 4.0,
    // so assemble then uses neither geometry nor tessellation stages.
    return parseGLSLVersion(reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION)));
}

// An empty text means no geometry stage; a derived class that returns one gets USE_GEOM defined in
// its vertex and evaluation stages.
std::string GLSLBase::geometryShaderSource(const RenderSettings&, Scene&) { return std::string(); }
// An empty text means that shadow programs get no fragment stage of their own.
std::string GLSLBase::extraShaderSource(const RenderSettings&, Scene&) { return std::string(); }

// The counts compared are those the program was written for, after programLightCounts has taken
// off any left-out point lights, not the raw counts of the scene.
bool GLSLBase::programsOutdated(const RenderSettings& settings, const LightCounts& counts, const Scene& scene) const
{
    if (!(settings == assembledSettings) || counts != assembledLightCounts)
        return true;
    const auto maps = scene.shadowMaps();
    // The keys on both sides are unique, so equal sizes together with every recorded key being
    // found prove that the two sets are the same.
    if (maps.size() != assembledShadowMaps.size())
        return true;
    for (const auto& key : assembledShadowMaps)
        if (maps.count(key) == 0)
            return true;
    return false;
}

// Each stage text is rewritten when it is empty or the build is outdated, and every change that
// affects the main program sets relink, so that several changes cost one link. The assembled...
// members are written after the link: if linking throws, they still describe the last build that
// succeeded.
void GLSLBase::assemble(const RenderSettings& settings, Scene& scene, Material& material)
{
    const ProgramLightCounts lights = programLightCounts(settings, scene.lightCountsByType());
    // This must be decided before the assembled... members are overwritten further down, since it
    // compares against them.
    const bool outdated = programsOutdated(settings, lights.counts, scene);
    if (outdated)
        program.unlink();
    const double glslVersion = shadingLanguageVersion();
    const std::string geometrySource = glslVersion >= 3.2 ? geometryShaderSource(settings, scene) : std::string();
    const bool useGeom = !geometrySource.empty();
    const bool tessellate = settings.displacementEnabled && material.hasDisplacementMap();
    bool relink = false;

    if (vertexShader.source.empty() || outdated) {
        std::string text;
        if (tessellate) {
            // GLSL below 4.0 has no tessellation stages, so the displacement is done in the vertex
            // stage there; otherwise the vertex stage hands over to the tessellation stages.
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
        const std::string own = vertexShaderSource(settings, scene);
        text += own;
        // The version line goes in last but stands first, because GLSL allows no #define before
        // #version.
        vertexShader.source = versionLine(text) + text;
        // The vertex stage for point-light shadows needs USE_GEOM in any case. When the main text
        // has it already, it is reused as it is, so the macro is not defined twice.
        std::string shadowText = useGeom ? text : "#define USE_GEOM\n" + text;
        pointShadowVertexShader.source = versionLine(shadowText) + shadowText;
        relink = true;
    }

    if (tessellate && glslVersion >= 4.0) {
        // The prefix holds the version line, so any further #define has to be appended after it
        // and before the stage code, as done for both stages below.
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
            // Unlike the main evaluation stage, the one for point-light shadows defines USE_GEOM
            // whether or not the material has a geometry stage, because its output feeds the
            // layered geometry stage.
            pointShadowTessEvaluationShader.source = prefix + "#define USE_GEOM\n" + tessEvaluationCode;
            relink = true;
        }
        // Remembered so that a later call without displacement knows it has stages to detach, and
        // so that getShadowProgram attaches the matching ones.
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
        m_hasGeometry = true;
        relink = true;
    }

    // Starts from the last record and changes only when the fragment text is rewritten, so that
    // the recorded keys keep describing the shadow maps that text was written for.
    std::vector<std::pair<int, std::uint64_t>> recordedMaps = assembledShadowMaps;
    if (fragmentShader.source.empty() || outdated) {
        const auto coefficients = scene.shCoefficients();
        FragmentPreamble preamble;
        preamble.lights = lights;
        preamble.hasEnvironmentCubeMap = scene.hasEnvironmentCubeMap();
        // Spherical harmonics need a positive order and exactly three coefficient lists, one per
        // colour channel.
        preamble.shLighting = settings.shOrder > 0 && coefficients.size() == 3;
        const auto maps = scene.shadowMaps();
        if (settings.shadowsEnabled && !maps.empty()) {
            std::map<std::pair<int, std::uint64_t>, bool> entries;
            // A key without a map is passed on as false: shadowBlock records it but gives its
            // light no shadow index.
            for (const auto& [key, map] : maps)
                entries[key] = map != nullptr;
            // The number of leading point lights the program omits: 5 in the scene and 3 in the
            // program leave out 2. The program's count never exceeds the scene's, so the unsigned
            // difference cannot wrap.
            const std::size_t leftOut = scene.lightCountsByType()[0] - lights.counts[0];
            preamble.shadowBlock = shadowBlock(lights.counts, entries, recordedMaps, leftOut);
        } else {
            recordedMaps.clear();
        }
        const std::string own = scene.lightingSource() + fragmentShaderSource(settings, scene);
        std::string text = fragmentStagePrefix(settings, preamble) + own;
        // The prefix starts with exactly "#version 400\n", so replacing that many characters swaps
        // the first line alone when the material's own code needs the compatibility profile.
        if (versionLine(own) != "#version 400\n")
            text.replace(0, std::string("#version 400\n").size(), versionLine(own));
        fragmentShader.source = std::move(text);
        program.setFragmentShader(&fragmentShader);
        relink = true;
    }

    // This stage belongs to the shadow programs and not to the main one, so it does not ask for a
    // link itself.
    if (shadowFragmentShader.source.empty() || outdated) {
        const std::string extra = extraShaderSource(settings, scene);
        if (!extra.empty())
            shadowFragmentShader.source = versionLine(extra) + sharedFragmentCode + extra;
    }

    if (relink) {
        log(base::logging::SeverityLevel::info, "Compiling shaders for " + utils::toNarrowString(material.getName(), utils::StringEncoding::FileSystem));
        std::string report;
        try {
            program.link(report);
        } catch (const std::exception& e) {
            log(base::logging::SeverityLevel::error, e.what());
            // The error is logged and passed on, so none of the records below are updated and the
            // caller learns that there is no usable program.
            throw;
        }
        ++m_linkCount;
        // The shadow programs share the stages just rebuilt.
        shadowPrograms.clear();
        log(base::logging::SeverityLevel::debug, "Shader compile and link info: " + report);
        // A new link may move uniforms, so the cached locations are looked up again before
        // anything is uploaded.
        for (CachedUniform* uniform :
             {&centerOfProjectionUniform, &objTransformUniform, &mvpUniform, &texMatrixUniform, &tangentMatrixUniform})
            uniform->resolve();
    }
    assembledSettings = settings;
    assembledLightCounts = lights.counts;
    assembledAmbientPointLights = lights.ambient;
    assembledShadowMaps = std::move(recordedMaps);

    // The fit is repeated only for an outdated build; otherwise the matrices of the earlier fit
    // stay in use. Clearing them first keeps results for former settings from lingering.
    if (settings.spectralRendering && outdated) {
        const auto& cmf = scene.colorMatchingFunctions();
        const utils::DenseMatrix observer = cmf.values.cast<double>();
        spectralMatrices.clear();
        utils::fitRenderingMatrix(scene.wavelengths(), material.systemResponseMatrix(settings, scene),
                                  material.spectralMatrix(scene), scene.systemResponseFor(settings),
                                  scene.spectralSamplesFor(settings), observer, spectralMatrices);
    }
    // Unlike the spectral matrices, these two are taken on every call, so a changed colour
    // transform reaches the next upload without a rebuild.
    matToRSpace = material.colorTransform(settings);
    lightToRSpace = scene.lightToRenderingMatrix(settings);
}

void GLSLBase::setFrameUniforms(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit)
{
    // An empty vertex text means that assemble has not built anything yet, so there is nothing to
    // bind or fill.
    if (vertexShader.source.empty())
        return;
    program.bind();
    const RenderSettings& settings = assembledSettings;
    // View first, then projection, as the product applies its right factor first.
    const base::Matrix44f mvp = product(camera.getProjectionMatrix(0), camera.getViewMatrix(0));
    const base::VectorT<float, 4> centre = camera.getCenterOfProjection();
    centerOfProjectionUniform.set(std::array<float, 4>{centre[0], centre[1], centre[2], centre[3]});
    mvpUniform.set(toArray(mvp));
    program.setUniform(program.uniformLocation("v2_screen_resolution"),
                       std::array<int, 2>{camera.screenWidth, camera.screenHeight});
    program.setUniform(program.uniformLocation("f_tess_granularity"), settings.tessellationGranularity);
    program.setUniform(program.uniformLocation("f_tess_contour_factor"), settings.tessellationContourFactor);
    objTransformUniform.set(object.getModelMatrix(scene));
    if (!object.material || object.hasFixedTexCoords()) {
        texMatrixUniform.set(toArray(base::Matrix33f::identity()));
        tangentMatrixUniform.set(toArray(base::Matrix33f::identity()));
    } else {
        // The object's texture transform is the right factor, so it acts before the material's
        // texture matrix.
        texMatrixUniform.set(toArray(product(object.material->getTextureMatrix(), object.textureTransform())));
        tangentMatrixUniform.set(toArray(object.texCoordRotation()));
    }
    // With 10 millimetres per unit and a texture scale of 2 this is 5.
    const float toWorldMM = object.getMillimetresPerUnit() / object.getTextureScale();
    program.setUniform(program.uniformLocation("f_to_world_mm"), toWorldMM);
    const bool displaced = object.material && object.material->hasDisplacementMap();
    if (displaced) {
        program.setUniform(program.uniformLocation("f_displacement_offset"),
                           object.material->getDisplacementOffset() + object.getDisplacementOffset());
        // With displacement the bias follows the texture scale: a factor of 5 gives 15. Without
        // it, the bias follows the scene's size instead.
        program.setUniform(program.uniformLocation("f_shadow_map_bias"), 3.0f * toWorldMM);
    } else {
        const BoundingBox box = scene.sceneBounds();
        const float extent = (box.max[0] - box.min[0]) + (box.max[1] - box.min[1]) + (box.max[2] - box.min[2]);
        program.setUniform(program.uniformLocation("f_displacement_offset"), 0.0f);
        // The mean edge of the scene's box divided by 2000: edges of 1, 2 and 3 give 6 / 3 / 2000
        // = 0.001.
        program.setUniform(program.uniformLocation("f_shadow_map_bias"), extent / 3.0f / 2000.0f);
    }

    // Lights; without hasAmbient the program leaves the first point lights out.
    const float sizeScale = settings.lightSizeScale;
    const std::size_t points = scene.lightCountOfType(PointLightType);
    // Has to match what programLightCounts takes off, or the arrays would not fit the lengths
    // compiled into the program. With 5 point lights, 2 of them ambient and hasAmbient off, lights
    // 2 to 4 are uploaded to indices 0 to 2. The std::max keeps a negative setting from turning
    // into a huge unsigned number.
    const std::size_t skipped =
        settings.hasAmbient ? 0
                            : std::min(points, static_cast<std::size_t>(std::max(settings.ambientPointLightCount, 0)));
    if (points > skipped) {
        const LightArrays a = collectLights(scene, PointLightType, skipped, sizeScale);
        setVec3Array(program, "v_ptlight_pos", a.positions);
        setVec3Array(program, "v_ptlight_intensities", a.colors);
        setFloatArray(program, "f_ptlight_sizes", a.sizes);
        setFloatArray(program, "f_ptlight_sqr_radii", a.sqrRadii);
    }
    // The engine has no spot, surfel or quad light class: of lights filed
    // under those codes, what the common light classes carry is uploaded.
    if (scene.lightCountOfType(SpotLightType) > 0) {
        const LightArrays a = collectLights(scene, SpotLightType, 0, sizeScale);
        setVec3Array(program, "v_splight_pos", a.positions);
        setVec3Array(program, "v_splight_intensities", a.colors);
        setVec3Array(program, "v_splight_dir", a.axes);
        setFloatArray(program, "f_splight_beam_angle", a.beamCosines);
        setFloatArray(program, "f_splight_falloff_angle", a.falloffCosines);
        setFloatArray(program, "f_splight_sizes", a.sizes);
        setFloatArray(program, "f_splight_sqr_radii", a.sqrRadii);
    }
    if (scene.lightCountOfType(SurfelLightType) > 0) {
        const LightArrays a = collectLights(scene, SurfelLightType, 0, sizeScale);
        setVec3Array(program, "v_srflight_pos", a.positions);
        setVec3Array(program, "v_srflight_intensities", a.colors);
        setFloatArray(program, "f_srflight_sizes", a.sizes);
        setFloatArray(program, "f_srflight_sqr_radii", a.sqrRadii);
    }
    if (scene.lightCountOfType(QuadLightType) > 0) {
        const LightArrays a = collectLights(scene, QuadLightType, 0, sizeScale);
        setFloatArray(program, "f_quadlight_sizes", a.sizes);
    }
    if (scene.lightCountOfType(DirectionalLightType) > 0) {
        const LightArrays a = collectLights(scene, DirectionalLightType, 0, sizeScale);
        setVec3Array(program, "v_dirlight_dirs", a.directions);
        setVec3Array(program, "v_dirlight_irradiances", a.colors);
        setFloatArray(program, "f_dirlight_sizes", a.sizes);
    }
    if (settings.hasAmbient)
        program.setUniform(program.uniformLocation("v_ambient_radiance"), toArray(scene.ambientRadiance()));

    if (settings.spectralRendering && spectralMatrices.size() == 3) {
        static const char* const names[3] = {"Mspec_X", "Mspec_Y", "Mspec_Z"};
        for (std::size_t k = 0; k < 3; ++k) {
            const utils::DenseMatrix& m = spectralMatrices[k];
            // A matrix of another shape is left out, since the copy below reads exactly 3 by 3
            // entries.
            if (m.rows() != 3 || m.cols() != 3)
                continue;
            std::array<float, 9> values{};
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    values[static_cast<std::size_t>(r * 3 + c)] = static_cast<float>(m(r, c));
            program.setUniform(names[k], values, true);
        }
    }
    // The shadow maps of every kind the program was assembled with.
    if (settings.shadowsEnabled && !assembledShadowMaps.empty()) {
        for (int code = 0; code < 5; ++code) {
            const auto technique = scene.shadowTechnique(code);
            // Type codes without a shadow technique are passed over, and their uniforms stay
            // untouched.
            if (!technique)
                continue;
            technique->setUniforms(scene.shadowMapsOfType(code), program, nextTextureUnit);
        }
    }
    program.setUniform("m33_mat_to_rspace", toArray(matToRSpace), true);
    program.setUniform("m33_light_to_rspace", toArray(lightToRSpace), true);

    const unsigned int cubeMap = scene.environmentCubeMapName();
    if (cubeMap != 0 && settings.environmentLighting) {
        glEnable(GL_TEXTURE_CUBE_MAP);
        program.bindTextures("cubeMap", GL_TEXTURE_CUBE_MAP, GL_TEXTURE0 + static_cast<unsigned int>(nextTextureUnit),
                             cubeMap);
        // The unit is taken now; moving the counter on keeps the next texture from replacing the
        // cube map.
        ++nextTextureUnit;
        // Nested in the cube map case, just as fragmentStagePrefix defines the parallax macro only
        // along with USE_CUBE_MAP.
        if (settings.parallaxCorrectedEnvironment) {
            const BoundingBox box = scene.sceneBounds();
            program.setUniform(program.uniformLocation("v_env_gauss_aabb_min"), toArray(box.min));
            program.setUniform(program.uniformLocation("v_env_gauss_aabb_max"), toArray(box.max));
            program.setUniform(program.uniformLocation("v_env_gauss_position_world"),
                               toArray(scene.environmentPosition()));
        }
    }
    const auto coefficients = scene.shCoefficients();
    if (!coefficients.empty() && settings.shOrder > 0) {
        uploadSHCoefficients("env_SH_coeffs", coefficients);
        ++nextTextureUnit;
    }
}

// Fills the program passed in, which may be a shadow program, so locations are looked up by name:
// the cached ones belong to the main program. Lights, colour matrices and the shadow bias are not
// set here, and target is not bound either.
void GLSLBase::setDrawUniforms(TriangleMeshObject& object, Scene& scene, GLSLShaderProgram& target,
                               const base::SizeT<unsigned int>& size, int&)
{
    target.setUniform(target.uniformLocation("m44_obj_transform"), object.getModelMatrix(scene), false);
    target.setUniform(target.uniformLocation("v2_screen_resolution"),
                      std::array<int, 2>{static_cast<int>(size.first), static_cast<int>(size.second)});
    target.setUniform(target.uniformLocation("f_tess_granularity"), assembledSettings.tessellationGranularity);
    target.setUniform(target.uniformLocation("f_tess_contour_factor"), assembledSettings.tessellationContourFactor);
    if (!object.material || object.hasFixedTexCoords()) {
        target.setUniform("m33_tex", toArray(base::Matrix33f::identity()), true);
        target.setUniform("m33_tangent", toArray(base::Matrix33f::identity()), true);
    } else {
        target.setUniform("m33_tex", toArray(product(object.material->getTextureMatrix(), object.textureTransform())),
                          true);
        target.setUniform("m33_tangent", toArray(object.texCoordRotation()), true);
    }
    const float toWorldMM = object.getMillimetresPerUnit() / object.getTextureScale();
    target.setUniform(target.uniformLocation("f_to_world_mm"), toWorldMM);
    const bool displaced = object.material && object.material->hasDisplacementMap();
    // Without a displacement map the offset is 0, even if the object has an offset of its own.
    const float offset =
        displaced ? object.material->getDisplacementOffset() + object.getDisplacementOffset() : 0.0f;
    target.setUniform(target.uniformLocation("f_displacement_offset"), offset);
}

// Turns three lists, one per channel, into n triples: entry k takes the k-th value of each list.
// The first list sets n, and longer second or third lists are cut to it. With any other number of
// lists, or a shorter second or third one, nothing is uploaded and the uniform keeps its value.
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

// Creates the program for a light type at the first request and answers the same one afterwards.
// It comes back with its stages attached but not linked. The reference ends when assemble links
// again or unprepareGL runs, as both clear the map.
GLSLShaderProgram& GLSLBase::getShadowProgram(int type)
{
    const auto found = shadowPrograms.find(type);
    if (found != shadowPrograms.end())
        return found->second;
    GLSLShaderProgram& shadow = shadowPrograms[type];
    shadow.attributeNames = program.attributeNames;
    // Point-light shadows go through a layered geometry stage: without
    // tessellation the vertex stage feeds it, else the evaluation stage does.
    shadow.setVertexShader(type == 0 && !m_hasTessellation && !pointShadowVertexShader.source.empty()
                               ? &pointShadowVertexShader
                               : &vertexShader);
    if (m_hasTessellation) {
        shadow.setTessControlShader(type == 0 ? &pointShadowTessControlShader : &tessControlShader);
        shadow.setTessEvaluationShader(type == 0 ? &pointShadowTessEvaluationShader : &tessEvaluationShader);
    }
    // Without a text for it, the shadow program goes without a fragment stage, which is enough for
    // writing depth.
    if (!shadowFragmentShader.source.empty())
        shadow.setFragmentShader(&shadowFragmentShader);
    return shadow;
}

void GLSLBase::release() { program.release(); }

void GLSLBase::unprepareGL()
{
    // The program is unlinked before the stages it uses are released. The shadow programs point at
    // the same stages, so they are dropped too and getShadowProgram creates them anew.
    program.unlink();
    fragmentShader.release();
    vertexShader.release();
    pointShadowVertexShader.release();
    geometryShader.release();
    tessEvaluationShader.release();
    tessControlShader.release();
    pointShadowTessControlShader.release();
    shadowFragmentShader.release();
    pointShadowTessEvaluationShader.release();
    shadowPrograms.clear();
}

} // namespace LUMERIX::mview
