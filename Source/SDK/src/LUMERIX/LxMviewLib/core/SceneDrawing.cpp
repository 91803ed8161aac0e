// Drawing a prepared scene: background, shadow maps, objects in depth order
// with the selection strategy's hooks, and the colour matrices between the
// light colour systems and the rendering space.
#include <LUMERIX/mview/Scene.h>

#include "SceneParts.h"

#include <LUMERIX/mview/Camera.h>
#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/core/SelectionRendering.h>
#include <LUMERIX/mview/core/ShadowMapping.h>
#include <LUMERIX/mview/materials/GLSLMaterial.h>
#include <LUMERIX/mview/utils/GLSLShader.h>
#include <LUMERIX/mview/utils/VertexBufferObject.h>

#include <LUMERIX/utils/ColorMatrix.h>
#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/Matrix4.h>

#include <GL/glew.h>

#include "../utils/GLScopes.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <vector>

namespace LUMERIX::mview {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;
using base::Matrix33f;
using base::Matrix44f;
using base::Vector3f;

// Copies the nine floats in the order the matrix stores them, without transposing; the caller
// settles the order through the last argument of setUniform.
std::array<float, 9> toArray(const Matrix33f& m)
{
    std::array<float, 9> out{};
    std::copy(m.data(), m.data() + 9, out.begin());
    return out;
}

// Multiplies v as a row vector from the left, so nested calls apply their matrices from the inside
// out: the inner call's matrix acts first.
Vector3f rowTimes(const Vector3f& v, const Matrix33f& m)
{
    Vector3f out;
    base::vectorTimesMatrix(v, m, out);
    return out;
}

// Lives for one draw call. The raw pointer stays valid because the object collection owns the
// object and draw holds the scene lock. The sign of the key separates opaque (negative) from
// transparent (positive) objects.
struct DrawRecord {
    float key;
    TriangleMeshObject* object;
};

} // namespace

// Clears to black with zero alpha when no environment is to be shown. When one is wanted but its
// texture or program has no GL name yet, it returns without touching the colour buffer.
void Scene::drawBackground(Camera& camera)
{
    Guard guard(m_mutex);
    if (m_preparation->busy)
        return;
    const RenderSettings& settings = m_preparation->renderSettings;
    if (!settings.environmentLighting || !settings.showEnvironment || !m_environment->map.hasData()) {
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    if (m_environment->map.textureId() == 0 || m_environment->backgroundProgram->programId() == 0)
        return;
    GLSLShaderProgram& program = *m_environment->backgroundProgram;
    program.bind();
    glEnable(GL_TEXTURE_CUBE_MAP);
    program.bindTextures("cubeMap", GL_TEXTURE_CUBE_MAP, GL_TEXTURE0, m_environment->map.textureId());
    const base::VectorT<float, 4> centre = camera.getCenterOfProjection();
    program.setUniform(program.uniformLocation("v4_center_of_proj"),
                       std::array<float, 4>{centre[0], centre[1], centre[2], centre[3]});
    program.setUniform("m33_light_to_rspace", toArray(lightToRenderingMatrix(settings)), true);
    // The sphere must neither be hidden by old depth values nor leave its own, or it could cover
    // objects drawn later. Afterwards depth test and depth writes are set to on, not to what they
    // were before the call.
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    drawSolidSphere(m_collections->sceneRadius, 20, 20);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    program.release();
}

void Scene::renderShadowMaps()
{
    Guard guard(m_mutex);
    const RenderSettings settings = m_preparation->renderSettings;
    if (!settings.shadowsEnabled)
        return;
    const auto objects = m_collections->objects->list();
    // The callback captures locals by reference, so a technique may run it during renderShadowMaps
    // but must not keep it. The technique picks the shader program per material through select,
    // and the callback supplies the scene's objects.
    ShadowDrawFunction draw = [this, &objects, &settings](ShadowProgramSelector& select,
                                                          const base::SizeT<unsigned int>& size) {
        for (const auto& object : objects) {
            const auto& material = object->material;
            // Objects with transparent materials are left out of the shadow maps, as are those
            // recorded as failed in preparation.
            if (!material || !material->isOpaque() || m_preparation->failedObjects.count(object) != 0)
                continue;
            if (settings.shadowCastersOnly && !object->castsShadowFlag)
                continue;
            GLSLShaderProgram& program = select(material.get());
            auto* mesh = dynamic_cast<TriangleMeshObject*>(object.get());
            // Uniforms are set just for a GLSL material on a triangle mesh; other combinations are
            // still drawn with the selected program. The texture unit count starts again at 0 for
            // each object.
            if (auto* glsl = dynamic_cast<GLSLMaterial*>(material.get()); glsl && mesh) {
                int unit = 0;
                glsl->setDrawUniforms(*mesh, *this, program, size, unit);
            }
            object->draw(true, false);
            program.release();
        }
    };
    // The switch that filters casters in the callback also picks the box given to the technique.
    // Change both together, or the box no longer fits the objects drawn.
    const BoundingBox bounds =
        settings.shadowCastersOnly ? m_collections->shadowCasterBounds : m_collections->sceneBounds;
    for (const auto& [id, map] : m_shadows->maps) {
        const auto technique = shadowTechnique(id.first);
        if (!technique || !map)
            continue;
        technique->renderShadowMaps(draw, bounds, getLightById(id), map);
    }
}

void Scene::draw(Camera& camera)
{
    Guard guard(m_mutex);
    if (m_preparation->busy)
        return;
    const RenderSettings& settings = m_preparation->renderSettings;
    // The depth, polygon and enable state draw changes, given back on every exit.
    gl::AttribScope state(GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT | GL_ENABLE_BIT);
    glEnable(GL_DEPTH_TEST);
    // With GL_LEQUAL a fragment at exactly the stored depth still passes, so geometry drawn again
    // at the same depth is not rejected.
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glCullFace(GL_BACK);
    glEnable(GL_CULL_FACE);
    // Holding a shared pointer keeps one strategy alive from beginFrame to endFrame, even if the
    // scene's own pointer is replaced meanwhile.
    const std::shared_ptr<SelectionRendering> selection = m_preparation->selectionRendering;
    if (selection)
        selection->beginFrame();

    Matrix44f pv;
    utils::multiplyMatrix4(pv, camera.getProjectionMatrix(0), camera.getViewMatrix(0));

    // Up to 63 records stay on the stack.
    std::array<DrawRecord, 63> stackRecords{};
    std::vector<DrawRecord> heapRecords;
    const auto& objects = m_collections->objects->list();
    // Decided from the full object count before filtering, so the index into the stack array
    // cannot run past its end. 63 objects use the array; 64 use the vector, even if few of them
    // pass the filters.
    const bool onStack = objects.size() <= stackRecords.size();
    if (!onStack)
        heapRecords.reserve(objects.size());
    std::size_t count = 0;
    for (const auto& object : objects) {
        auto* mesh = dynamic_cast<TriangleMeshObject*>(object.get());
        if (!mesh || !mesh->material || m_preparation->failedObjects.count(object) != 0)
            continue;
        // The model matrix comes column after column.
        const std::array<float, 16> columns = mesh->getModelMatrix(*this);
        Matrix44f model;
        // Element (r, c) is read from index c * 4 + r; the x translation at (0, 3), for example,
        // comes from index 12.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                model(r, c) = columns[std::size_t(c * 4 + r)];
        Matrix44f mvp;
        utils::multiplyMatrix4(mvp, pv, model);
        const BoundingBox& box = mesh->getLocalBoundingBox();
        // Collects the largest normalised depth among the box corners, so an object is ordered by
        // its farthest visible-side corner, not by its centre.
        float m = -FLT_MAX;
        // The bits of k choose min or max per axis: k = 5 takes max x, min y and max z.
        for (int k = 0; k < 8; ++k) {
            const float p[3] = {(k & 1) ? box.max[0] : box.min[0], (k & 2) ? box.max[1] : box.min[1],
                                (k & 4) ? box.max[2] : box.min[2]};
            const float z = mvp(2, 0) * p[0] + mvp(2, 1) * p[1] + mvp(2, 2) * p[2] + mvp(2, 3);
            const float w = mvp(3, 0) * p[0] + mvp(3, 1) * p[1] + mvp(3, 2) * p[2] + mvp(3, 3);
            // A corner with w of zero or less lies at or behind the eye; dividing by w there would
            // give a meaningless depth.
            if (w > 0.0f)
                m = std::max(m, z / w);
        }
        // Drops objects with no corner beyond the near plane. If no corner had a positive w, m is
        // still -FLT_MAX and fails here too. The other clip planes are not tested.
        if (!(m > -1.0f))
            continue;
        // Ascending keys give opaque objects front to back, then transparent ones back to front.
        // For m = 0 and m = 1 the opaque keys are -0.5 and -0.33, so the nearer comes first; the
        // transparent keys are 0.5 and 0.33, so the farther comes first. As m exceeds -1, the
        // divisor is above 1.
        const float key = (mesh->material->isTransparent() ? 1.0f : -1.0f) / (m + 2.0f);
        if (onStack)
            stackRecords[count] = {key, mesh};
        else
            heapRecords.push_back({key, mesh});
        ++count;
    }
    DrawRecord* records = onStack ? stackRecords.data() : heapRecords.data();
    // A stable sort keeps objects with equal keys in list order, so their order does not flip from
    // frame to frame.
    std::stable_sort(records, records + count,
                     [](const DrawRecord& a, const DrawRecord& b) { return a.key < b.key; });

    if (settings.wireframe)
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    bool depthWritesOff = false;
    for (std::size_t i = 0; i < count; ++i) {
        TriangleMeshObject& object = *records[i].object;
        Material& material = *object.material;
        const bool selected = std::any_of(m_collections->selection.begin(), m_collections->selection.end(),
                                          [&object](const auto& s) { return s.get() == &object; });
        if (selected && selection)
            selection->beginObject();
        const bool transparent = material.isTransparent();
        // One switch is enough because the sort puts transparent objects last. Depth writes then
        // stay off through the highlight pass, until the attribute scope restores them.
        if (transparent && !depthWritesOff) {
            glDepthMask(GL_FALSE);
            depthWritesOff = true;
        }
        int unit = 0;
        material.bind(object, *this, camera, unit);
        if (transparent)
            object.drawTransparent(*this, camera);
        else
            object.draw(false, false);
        material.release(object, *this);
        if (selected && selection)
            selection->endObject(object, *this, camera, unit);
    }
    // Filled polygons come back before the highlight pass, so the wireframe setting does not carry
    // over into it.
    if (settings.wireframe)
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if (!m_collections->selection.empty() && selection) {
        selection->beginHighlight();
        for (const auto& object : m_collections->selection) {
            int unit = 0;
            selection->drawHighlight(*object, *this, camera, unit);
        }
        selection->endHighlight();
    }
    if (selection)
        selection->endFrame();
}

// Gives an XYZ colour: the image's mean through the environment's colour system, or the scene
// lights' colours through the point light system.
Vector3f Scene::averageLightColor(const RenderSettings& settings) const
{
    Guard guard(m_mutex);
    if (settings.environmentLighting)
        return rowTimes(m_environment->averageColor, m_lights->environmentLight.cameraToXYZ);
    if (m_lights->entries.empty())
        return Vector3f();
    Vector3f sum;
    for (const LightEntry& entry : m_lights->entries) {
        if (!entry.light || entry.light->color.size() != 3)
            continue;
        const auto& c = entry.light->color;
        sum = sum + rowTimes(Vector3f(c[0], c[1], c[2]), m_lights->pointLight.cameraToXYZ);
    }
    return sum * (1.0f / float(m_lights->entries.size()));
}

// Despite its name, this prefers the single brightest environment light, going from the light
// system to rendering space and then to XYZ. Without a usable one it falls back to
// averageLightColor.
Vector3f Scene::environmentAverageColor(const RenderSettings& settings) const
{
    Guard guard(m_mutex);
    if (settings.environmentLighting && !m_lights->environmentEntries.empty()) {
        const Light* brightest = nullptr;
        float best = 0.0f;
        for (const LightEntry& entry : m_lights->environmentEntries) {
            if (!entry.light || entry.light->color.size() != 3)
                continue;
            const auto& c = entry.light->color;
            const float sum = c[0] + c[1] + c[2];
            // The first usable light is taken even if its sum is 0; later ones must be strictly
            // brighter, so a tie keeps the earlier light.
            if (!brightest || sum > best) {
                brightest = entry.light.get();
                best = sum;
            }
        }
        if (brightest) {
            const auto& c = brightest->color;
            return rowTimes(rowTimes(Vector3f(c[0], c[1], c[2]), lightToRenderingMatrix(settings)),
                            settings.renderingToXYZ);
        }
    }
    return averageLightColor(settings);
}

Matrix33f Scene::environmentAdaptationMatrix(const RenderSettings& settings, bool chromaticAdaptation,
                                             bool brightnessNormalization) const
{
    if (!chromaticAdaptation && !brightnessNormalization)
        return Matrix33f::identity();
    const Vector3f xyz = environmentAverageColor(settings);
    const float s = xyz[0] + xyz[1] + xyz[2];
    // Written as a negated comparison so that NaN, as well as black or negative sums, yields the
    // identity instead of reaching the divisions below.
    if (!(s > 1e-6f))
        return Matrix33f::identity();
    Matrix33f m = Matrix33f::identity();
    // X / s and Y / s are the chromaticity to adapt from. For XYZ (0.95, 1.0, 1.09), s is 3.04 and
    // the pair is about (0.3125, 0.3289).
    if (chromaticAdaptation) {
        static const utils::ColorSpaceLinear sRGB("sRGB,D65");
        m = utils::chromaticAdaptationMatrix(base::Vector2f(xyz[0] / s, xyz[1] / s), sRGB.white,
                                             utils::AdaptationMethod::Bradford);
    }
    // Brightness is scaled by X + Y + Z, not by Y alone. This also works on the plain identity
    // when no chromatic adaptation was asked for.
    if (brightnessNormalization)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m(r, c) /= s;
    return m;
}

} // namespace LUMERIX::mview
