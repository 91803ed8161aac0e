// The ambient-occlusion pass of scene objects: for each point of a grid over
// the object's texture coordinates, the scene is drawn white into a small
// stereographic hemisphere image seen from above the point, the image becomes
// one visibility per direction, and a spherical-harmonics fit of those values
// goes into the object's occlusion texture.
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneObject.h>
#include <LUMERIX/mview/utils/GLError.h>
#include <LUMERIX/mview/utils/GLSLShader.h>
#include <LUMERIX/mview/utils/GLTexture.h>
#include <LUMERIX/mview/utils/RenderTarget.h>

#include <LUMERIX/utils/ImageFreeImage.h>
#include <LUMERIX/utils/SphericalHarmonics.h>
#include <LUMERIX/utils/TextureHalf.h>
#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/Progress.h>

#include <base/Logging.h>

#include <GL/glew.h>

#include <glsl/HemisphereFragment.glsl.h>
#include <glsl/HemisphereVertex.glsl.h>

#include "../utils/GLScopes.h"

#include <boost/filesystem.hpp>

#include <Eigen/Dense>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace LUMERIX::mview {
namespace {

using base::Vector3f;

// Texels per side of the hemisphere image.
constexpr int kHemisphere = 128;
// How far above the surface point the hemisphere is centred, in model units.
constexpr float kCentreOffset = 10.0f;

// The direction from the centre to a vertex, projected stereographically:
// directions with a positive third component land inside the unit disk. The
// objects feed their positions through attribute 0, read as gl_Vertex.
const char* const kVertexSource = glsl::HemisphereVertex;

// Every covered texel becomes white.
const char* const kFragmentSource = glsl::HemisphereFragment;

// Texel (column j or row i) centre of the hemisphere image in [-1, 1].
float diskCoordinate(int index)
{
    return 2.0f * ((float(index) + 0.5f) / float(kHemisphere) - 0.5f);
}

// 1 - x^2 - y^2: positive exactly for the texels inside the unit disk. Both
// the direction list and the read-back walk use it, so they pair up.
float insideMeasure(float x, float y)
{
    return 1.0f - x * x - y * y;
}

// The unit directions of the texels inside the disk (inverse stereographic
// projection), row by row.
std::vector<float> hemisphereDirections()
{
    std::vector<float> directions;
    directions.reserve(3 * kHemisphere * kHemisphere);
    for (int i = 0; i < kHemisphere; ++i) {
        const float y = diskCoordinate(i);
        for (int j = 0; j < kHemisphere; ++j) {
            const float x = diskCoordinate(j);
            const float w = x * x + y * y + 1.0f;
            if (insideMeasure(x, y) / w > 0.0f) {
                directions.push_back(2.0f * x / w);
                directions.push_back(2.0f * y / w);
                directions.push_back(insideMeasure(x, y) / w);
            }
        }
    }
    return directions;
}

// Carries model points into the frame of the hemisphere centre c0 above the
// surface point: the frame (t, b, nrm) turned half a turn about t, so that
// the view looks from c0 along -nrm down to the surface. A vertex v lands at
// (t.(v - c0), b.(c0 - v), nrm.(c0 - v)) and the centre at the origin.
// The frame is a proper rotation, so the culling of single-sided objects
// drops the faces turned towards c0 (the point's own surface, the tops of
// things) and keeps the undersides of whatever hangs between c0 and the
// point: those occlude it. Column-major, for GL as it is.
std::array<float, 16> hemisphereTransform(const Vector3f& t, const Vector3f& b, const Vector3f& nrm,
                                          const Vector3f& c0)
{
    std::array<float, 16> m{};
    for (int c = 0; c < 3; ++c) {
        m[std::size_t(4 * c + 0)] = t[c];
        m[std::size_t(4 * c + 1)] = -b[c];
        m[std::size_t(4 * c + 2)] = -nrm[c];
    }
    m[12] = -base::dot(t, c0);
    m[13] = base::dot(b, c0);
    m[14] = base::dot(nrm, c0);
    m[15] = 1.0f;
    return m;
}

// The product a * b of two column-major 4 x 4 matrices.
std::array<float, 16> multiply(const std::array<float, 16>& a, const std::array<float, 16>& b)
{
    std::array<float, 16> m{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[std::size_t(4 * k + r)] * b[std::size_t(4 * c + k)];
            m[std::size_t(4 * c + r)] = sum;
        }
    return m;
}

// Where each object of the scene stands in the occluded object's model space:
// inverse(own model matrix) * (the other's model matrix). The object itself
// gets the exact identity. A degenerate own matrix (scale 0) leaves every
// other object out of place but cannot happen for an object that draws.
std::vector<std::array<float, 16>> placementsRelativeTo(const SceneObject& self, const Scene& scene,
                                                        const std::vector<std::shared_ptr<SceneObject>>& objects)
{
    const std::array<float, 16> own = self.getModelMatrix(scene);
    const Eigen::Matrix4d inverse = Eigen::Map<const Eigen::Matrix4f>(own.data()).cast<double>().inverse();
    std::array<float, 16> identity{};
    identity[0] = identity[5] = identity[10] = identity[15] = 1.0f;
    std::vector<std::array<float, 16>> placements;
    placements.reserve(objects.size());
    for (const auto& object : objects) {
        if (object.get() == &self) {
            placements.push_back(identity);
            continue;
        }
        const std::array<float, 16> other = object->getModelMatrix(scene);
        const Eigen::Matrix4d relative = inverse * Eigen::Map<const Eigen::Matrix4f>(other.data()).cast<double>();
        std::array<float, 16> m{};
        Eigen::Map<Eigen::Matrix4f>(m.data()) = relative.cast<float>();
        placements.push_back(m);
    }
    return placements;
}

// The debug images are a diagnosis aid: a working folder that cannot take
// them is reported once per pass and never stops the pass.
class DebugImages {
public:
    DebugImages()
    {
        boost::system::error_code error;
        boost::filesystem::create_directory("ao_debug", error);
        if (error && !boost::filesystem::is_directory("ao_debug"))
            disable("the folder \"ao_debug\" cannot be created: " + error.message());
    }

    bool enabled() const noexcept { return m_enabled; }

    template <class Write>
    void write(Write&& write)
    {
        if (!m_enabled)
            return;
        try {
            write();
        } catch (const std::exception& e) {
            disable(e.what());
        }
    }

private:
    void disable(const std::string& reason)
    {
        m_enabled = false;
        BASE_LOG(base::logging::lumerixLogger(), base::logging::SeverityLevel::warning)
            << "Ambient occlusion writes no debug images: " << reason;
    }

    bool m_enabled = true;
};

std::wstring debugPath(int column, int row, const char* suffix)
{
    char text[64];
    std::snprintf(text, sizeof text, "ao_debug/occl_%03d_%03d%s", column, row, suffix);
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

} // namespace

void SceneObject::renderAmbientOcclusion(Scene& scene, int order, int resolution, utils::ProgressListener* progress)
{
    if (order <= 0)
        LX_THROW_INVALID_ARGUMENT("Ambient occlusion needs a positive order, got " + std::to_string(order));
    if (resolution <= 0)
        LX_THROW_INVALID_ARGUMENT("Ambient occlusion needs a positive grid resolution, got " +
                                  std::to_string(resolution));

    const utils::SphericalHarmonics<float> harmonics(order, kHemisphere);
    const int K = order * order;
    const int L = (K + 3) / 4;

    utils::Texture<half> volume;
    volume.resize(std::size_t(resolution), std::size_t(resolution), std::size_t(L), 4);
    {
        const half zero[4] = {half(0.0f), half(0.0f), half(0.0f), half(0.0f)};
        volume.fill(zero);
    }

    {
        // Declared first, so that it is given back after the objects below
        // are freed.
        // The attribute state and the frame-buffer binding, given back on
        // every way out of the pass.
        gl::AttribScope savedAttributes(GL_ALL_ATTRIB_BITS);
        gl::FramebufferScope savedFramebuffer;

        RenderTarget target;
        target.create(kHemisphere, kHemisphere, GL_RGB, false, false, 0);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glViewport(0, 0, kHemisphere, kHemisphere);

        utils::Texture<unsigned char> readback;
        readback.resize(kHemisphere, kHemisphere, 1, 3);
        GLSLShader vertexStage(GL_VERTEX_SHADER);
        GLSLShader fragmentStage(GL_FRAGMENT_SHADER);
        vertexStage.source = kVertexSource;
        fragmentStage.source = kFragmentSource;
        GLSLShaderProgram program;
        program.setVertexShader(&vertexStage);
        program.setFragmentShader(&fragmentStage);
        gl::ProgramScope inUse;
        program.bind();

        Vector3f min, max;
        getTexCoordBoundingBox(min, max);
        const Vector3f extent = max - min;

        std::vector<float> coefficients(std::size_t(K), 0.0f);
        const std::vector<float> directions = hemisphereDirections();
        std::vector<float> visibility(directions.size() / 3);
        // The directions are the same at every grid point: decompose once.
        const utils::SphericalHarmonicsFit fit(harmonics, directions);

        // Held for the whole pass, in collection order, with where each
        // stands relative to this object.
        const std::vector<std::shared_ptr<SceneObject>> objects = scene.objects();
        const std::vector<std::array<float, 16>> placements = placementsRelativeTo(*this, scene, objects);

        DebugImages debugImages;

        for (int r = 0; r < resolution; ++r) {
            for (int c = 0; c < resolution; ++c) {
                SurfacePoint point;
                point.texCoord = Vector3f((float(c) + 0.5f) / float(resolution) * extent[0] + min[0],
                                          (float(r) + 0.5f) / float(resolution) * extent[1] + min[1], 0.0f);
                if (!locateTexCoord(point, false))
                    continue;
                const Vector3f& nrm = point.normal;
                const Vector3f& t = point.tangent;
                Vector3f b = base::cross(nrm, t);
                const float length = b.length();
                if (length != 0.0f)
                    b = (1.0f / length) * b;
                const Vector3f c0 = point.position + kCentreOffset * nrm;
                const std::array<float, 16> transform = hemisphereTransform(t, b, nrm, c0);

                target.bind();
                glClear(GL_COLOR_BUFFER_BIT);
                for (std::size_t o = 0; o < objects.size(); ++o) {
                    const std::shared_ptr<SceneObject>& object = objects[o];
                    // An object that failed to prepare has no buffers to draw.
                    if (scene.failedToPrepare(*object))
                        continue;
                    program.setUniform(program.uniformLocation("m44_transform"), multiply(transform, placements[o]),
                                       false);
                    // The pass's program has no tessellation stages, so
                    // objects are drawn as plain triangles.
                    object->draw(false, true);
                }
                glFlush();
                target.unbind();

                glActiveTexture(GL_TEXTURE0);
                checkGLError("glActiveTexture");
                glBindTexture(GL_TEXTURE_2D, target.colorTexture());
                checkGLError("glBindTexture");
                glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, readback.data());
                checkGLError("glGetTexImage");
                glBindTexture(GL_TEXTURE_2D, 0);

                std::size_t kept = 0;
                int occluded = 0;
                for (int yy = 0; yy < kHemisphere; ++yy) {
                    const float y = diskCoordinate(yy);
                    for (int xx = 0; xx < kHemisphere; ++xx) {
                        const float x = diskCoordinate(xx);
                        if (!(insideMeasure(x, y) > 0.0f))
                            continue;
                        const unsigned char red = readback.texel(std::size_t(xx), std::size_t(yy))[0];
                        visibility[kept++] = 1.0f - float(red) / 255.0f;
                        if (red != 0)
                            ++occluded;
                    }
                }

                fit.fit(coefficients, visibility);

                if (occluded > 1) {
                    debugImages.write([&] {
                        if (!utils::saveImageFreeImage(debugPath(c, r, ".png"), readback))
                            throw std::runtime_error("cannot write ao_debug/ images");
                        utils::Texture<float> expansion;
                        expansion.resize(64, 32, 1, 3);
                        harmonics.evaluateGrid(coefficients, expansion, 0);
                        float* texels = expansion.data();
                        for (std::size_t i = 0; i < 64 * 32; ++i)
                            texels[3 * i + 1] = texels[3 * i + 2] = texels[3 * i];
                        if (!utils::saveImageFreeImage(debugPath(c, r, ".sh.exr"), expansion, false, false,
                                                       nullptr, false))
                            throw std::runtime_error("cannot write ao_debug/ images");
                    });
                }

                for (int k = 0; k < K; ++k)
                    volume.texel(std::size_t(c), std::size_t(r), std::size_t(k / 4))[k % 4] =
                        half(coefficients[std::size_t(k)]);
            }
            if (progress)
                progress->setProgress(double(r + 1) / double(resolution));
        }
    }

    m_occlusionTexture->setImage(GL_TEXTURE_2D_ARRAY, volume, true);
}

} // namespace LUMERIX::mview
