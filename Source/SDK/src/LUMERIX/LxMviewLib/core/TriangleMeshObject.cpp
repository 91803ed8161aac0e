/*
 * Holds a triangle mesh in main memory, draws it through OpenGL, answers ray and
 * texture-coordinate queries on it, and saves and loads it. The mesh keeps separate index triples
 * for positions, normals and texture coordinates; prepare merges them into one indexed vertex
 * stream and uploads that. The draw calls therefore need prepare to have run first, while the
 * queries and the file code work on the mesh itself and need no GL buffers. Bounds and the texture
 * scale are derived from the mesh and must be refreshed with updateDerivedData whenever it is
 * replaced.
 */
#include <LUMERIX/mview/TriangleMeshObject.h>

#include <LUMERIX/mview/Camera.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/materials/Material.h>
#include <LUMERIX/mview/utils/BinaryStream.h>
#include <LUMERIX/mview/utils/GLError.h>

#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/Progress.h>

#include <GL/glew.h>

#include "../utils/GLNames.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <istream>
#include <limits>
#include <ostream>
#include <stdexcept>

namespace LUMERIX::mview {
namespace {

using base::Vector2f;
using base::Vector3f;
using Triple = base::Vector3ui;

// Padding in one of these types would change the file format, because writeArray and readArray
// move count * sizeof(E) bytes without looking at single components.
static_assert(sizeof(Vector3f) == 12 && sizeof(Vector2f) == 8 && sizeof(Triple) == 12,
              "mesh arrays are stored as they lie in memory");

// Arrays up to this many bytes are stored raw, longer ones compressed.
constexpr std::uint64_t kRawArrayLimit = 1024;
// Version 2 added the normal index triples at the end of the block; readBlock handles older blocks
// separately.
constexpr std::uint32_t kMeshBlockVersion = 2;

// The element count comes first and is all that is written for an empty array. Nothing in the
// stream says whether the data is raw or compressed: the reader works that out from the byte
// count, so both sides must use the same limit. With 12-byte elements, 85 of them (1020 bytes) go
// raw and 86 (1032 bytes) compressed.
template <typename E>
void writeArray(std::ostream& out, const std::vector<E>& array)
{
    writeU64(out, array.size());
    const std::size_t bytes = array.size() * sizeof(E);
    if (bytes == 0)
        return;
    if (bytes <= kRawArrayLimit)
        writeExact(out, array.data(), bytes);
    else
        writeCompressedBlock(out, array.data(), bytes);
}

// Counterpart of writeArray. The count comes from the file, so it is checked against overflow, the
// block limit and the bytes left in the stream before memory is allocated for it.
template <typename E>
std::vector<E> readArray(std::istream& in)
{
    const std::uint64_t count = readU64(in);
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(count, sizeof(E), &bytes) || bytes > kMaxBlockBytes)
        throw std::runtime_error("File corrupt");
    // A raw array needs its bytes in the stream; deflate data inflates by at
    // most about 1032 times.
    const std::uint64_t left = bytesLeft(in);
    // A stream with 10 bytes left could yield at most 10 * 1032 + 1024 = 11344 bytes. When more
    // than kMaxBlockBytes remain, the product is not formed, since a huge value of left would
    // wrap; the cap then lets through every size that passed the check above.
    const std::uint64_t reachable =
        bytes <= kRawArrayLimit ? left : (left > kMaxBlockBytes ? kMaxBlockBytes : left * 1032 + 1024);
    if (bytes > reachable)
        throw std::runtime_error("File corrupt");
    std::vector<E> array(static_cast<std::size_t>(count));
    if (bytes == 0)
        return array;
    if (bytes <= kRawArrayLimit)
        readExact(in, array.data(), static_cast<std::size_t>(bytes));
    else
        readCompressedBlock(in, array.data(), static_cast<std::size_t>(bytes));
    return array;
}

// The components are unsigned, so the upper bound is enough. With a count of 0 no triple is valid.
bool tripleValid(const Triple& t, std::size_t count)
{
    return t[0] < count && t[1] < count && t[2] < count;
}

// Throws on the first triple that names an entry at or beyond count; an empty list passes.
void checkTriples(const std::vector<Triple>& triples, std::size_t count, const char* message)
{
    for (const Triple& t : triples)
        if (!tripleValid(t, count))
            LX_THROW_RUNTIME_ERROR(message);
}

// The callers pass barycentric weights that add up to 1, so three equal inputs give the same
// vector back.
Vector3f blend(const Vector3f& a, const Vector3f& b, const Vector3f& c, float wa, float wb, float wc)
{
    return wa * a + wb * b + wc * c;
}

Vector3f normalised(Vector3f v)
{
    v.normalize();
    return v;
}

// The three entries a triple names, or (0, 0, 1) each for a triple out of range.
void corners(const std::vector<Vector3f>& array, const std::vector<Triple>& triples, std::size_t i, Vector3f out[3])
{
    if (i < triples.size() && tripleValid(triples[i], array.size())) {
        for (int k = 0; k < 3; ++k)
            out[k] = array[triples[i][k]];
        return;
    }
    // Meshes without normals or tangents end up here. Three equal vectors blend to (0, 0, 1) for
    // any weights adding up to 1, so the queries still return a usable direction.
    for (int k = 0; k < 3; ++k)
        out[k] = Vector3f(0.0f, 0.0f, 1.0f);
}

// Row-major 4 x 4 product a * b.
base::Matrix44f product(const base::Matrix44f& a, const base::Matrix44f& b)
{
    base::Matrix44f r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += a(i, k) * b(k, j);
            r(i, j) = s;
        }
    return r;
}

} // namespace

// Only the buffer targets are fixed here; prepare creates the GL buffers, so constructing an
// object needs no GL context.
TriangleMeshObject::TriangleMeshObject() : m_vertexBuffer(GL_ARRAY_BUFFER), m_indexBuffer(GL_ELEMENT_ARRAY_BUFFER) {}

// The context check is made only when a buffer exists, so an object that was never prepared can be
// destroyed without a GL context.
TriangleMeshObject::~TriangleMeshObject()
{
    if (m_vertexBuffer.bufferId() != 0 || m_indexBuffer.bufferId() != 0)
        gl::checkContextForDelete("TriangleMeshObject");
    releaseGL();
}

std::shared_ptr<TriangleMeshObject> createTriangleMeshObject()
{
    return std::make_shared<TriangleMeshObject>();
}

// Copies the mesh but not the GL buffers or the sort records; the copy builds its own in its first
// prepare. The caller owns the returned object.
SceneObject* TriangleMeshObject::clone() const
{
    auto* copy = new TriangleMeshObject();
    copyBaseTo(*copy);
    copy->m_localBounds = m_localBounds;
    copy->m_sourcePath = m_sourcePath;
    copy->m_mesh = m_mesh;
    copy->m_geometryChanged = true;
    copy->updateDerivedData();
    return copy;
}

void TriangleMeshObject::getTexCoordBoundingBox(Vector3f& min, Vector3f& max) const
{
    min = m_texCoordBoundsMin;
    max = m_texCoordBoundsMax;
}

// Recomputes everything that depends on m_mesh: the local box, the texture-coordinate box and the
// texture scale. It takes over the mesh's stored box as it is, so that box must be up to date
// before the call.
void TriangleMeshObject::updateDerivedData()
{
    m_localBounds.min = m_mesh.bboxMin;
    m_localBounds.max = m_mesh.bboxMax;
    // Starting from an inverted box lets the first coordinate set both ends. A mesh without
    // texture coordinates keeps min = +inf and max = -inf in the first two components; the third
    // stays 0.
    const float inf = std::numeric_limits<float>::infinity();
    m_texCoordBoundsMin = Vector3f(inf, inf, 0.0f);
    m_texCoordBoundsMax = Vector3f(-inf, -inf, 0.0f);
    for (const Vector2f& t : m_mesh.texCoords)
        for (int a = 0; a < 2; ++a) {
            m_texCoordBoundsMin[a] = std::min(m_texCoordBoundsMin[a], t[a]);
            m_texCoordBoundsMax[a] = std::max(m_texCoordBoundsMax[a], t[a]);
        }
    // The scale is the summed edge length of the triangles in model space over the same sum in
    // texture space. A triangle with sides 3, 4, 5 mapped to sides 0.3, 0.4, 0.5 gives 12 / 1.2 =
    // 10. Doubles keep the small terms of a large mesh from being lost in the sum.
    double modelSum = 0.0, textureSum = 0.0;
    const auto& p = m_mesh.positions;
    const auto& uv = m_mesh.texCoords;
    const auto& vi = m_mesh.vertexIndices;
    const auto& ti = m_mesh.texCoordIndices;
    auto edges3 = [](const Vector3f& a, const Vector3f& b, const Vector3f& c) {
        return double((a - b).length()) + double((a - c).length()) + double((b - c).length());
    };
    auto edges2 = [](const Vector2f& a, const Vector2f& b, const Vector2f& c) {
        return double((a - b).length()) + double((a - c).length()) + double((b - c).length());
    };
    for (const Triple& v : vi)
        if (tripleValid(v, p.size()))
            modelSum += edges3(p[v[0]], p[v[1]], p[v[2]]);
    // The two index lists can differ in length, and triangles without a valid texture triple add
    // nothing to the texture sum.
    const std::size_t withTexture = std::min(vi.size(), ti.size());
    for (std::size_t i = 0; i < withTexture; ++i)
        if (tripleValid(ti[i], uv.size()))
            textureSum += edges2(uv[ti[i][0]], uv[ti[i][1]], uv[ti[i][2]]);
    m_millimetresPerUnit = static_cast<float>(modelSum / textureSum);
}

// Packs one vertex as position (floats 0 to 2), normal (3 to 5), tangent (6 to 8) and texture
// coordinate (9 and 10). The attribute offsets in draw, 0, 12, 24 and 36 bytes, repeat this
// layout, so both must change together. All four arrays of u are read with the same index and need
// an entry for every position.
void TriangleMeshObject::buildInterleaved(const SimpleTriMesh<float>& u, std::vector<float>& vertices,
                                          std::vector<std::uint32_t>& indices)
{
    const std::size_t n = u.positions.size();
    vertices.resize(n * kVertexFloats);
    float* out = vertices.data();
    for (std::size_t e = 0; e < n; ++e, out += kVertexFloats) {
        for (int a = 0; a < 3; ++a) {
            out[a] = u.positions[e][a];
            out[3 + a] = u.normals[e][a];
            out[6 + a] = u.tangents[e][a];
        }
        out[9] = u.texCoords[e][0];
        out[10] = u.texCoords[e][1];
    }
    indices.resize(u.vertexIndices.size() * 3);
    for (std::size_t i = 0; i < u.vertexIndices.size(); ++i)
        for (int k = 0; k < 3; ++k)
            indices[3 * i + k] = u.vertexIndices[i][k];
}

// Builds and uploads the buffers, or returns at once when they exist and the geometry has not
// changed since. It also fills m_drawIndices and m_sortRecords, which drawTransparent needs later,
// so these stay in memory after the upload.
void TriangleMeshObject::prepare(const RenderSettings&, Scene&, utils::ProgressListener*)
{
    if (m_vertexBuffer.bufferId() != 0 && !m_geometryChanged)
        return;
    releaseGL();
    SimpleTriMesh<float> unified;
    // GL takes a single index per vertex, whereas the mesh has separate ones for position, normal
    // and texture coordinate; the unified copy has one index list for all of them.
    unifyIndices(m_mesh, unified);
    std::vector<float> vertices;
    buildInterleaved(unified, vertices, m_drawIndices);
    m_sortRecords.resize(unified.vertexIndices.size());
    for (std::size_t i = 0; i < unified.vertexIndices.size(); ++i) {
        SortRecord& r = m_sortRecords[i];
        const Triple& t = unified.vertexIndices[i];
        r.depth = 0.0f;
        // The centroid stays in model space, so it remains valid while the camera or the object
        // moves; drawTransparent transforms it anew for each draw.
        r.centroid = (unified.positions[t[0]] + unified.positions[t[1]] + unified.positions[t[2]]) * 0.33333334f;
        for (int k = 0; k < 3; ++k)
            r.indices[k] = t[k];
    }
    m_vertexBuffer.create();
    m_vertexBuffer.upload(static_cast<std::int64_t>(vertices.size() * sizeof(float)), vertices.data(),
                          GL_STATIC_DRAW);
    m_indexBuffer.create();
    m_indexBuffer.upload(static_cast<std::int64_t>(m_drawIndices.size() * sizeof(std::uint32_t)),
                         m_drawIndices.data(), GL_STATIC_DRAW);
    // Cleared only after both uploads, so if one of them throws, the next prepare still sees the
    // change and starts over.
    m_geometryChanged = false;
}

// Draws the uploaded triangles with whatever program and uniforms are bound at the time. It needs
// a preceding prepare and leaves the four attribute arrays disabled again, but not the culling
// state, which it sets on each call.
void TriangleMeshObject::draw(bool, bool noTessellation)
{
    if (m_doubleSided)
        glDisable(GL_CULL_FACE);
    else
        glEnable(GL_CULL_FACE);
    // Drops an error flag left by earlier GL calls, which the first check below would otherwise
    // blame on this draw.
    glGetError();
    static const char* const enableSteps[4] = {"Enable vertex attribute array 0", "Enable vertex attribute array 1",
                                               "Enable vertex attribute array 2", "Enable vertex attribute array 3"};
    for (GLuint a = 0; a < 4; ++a) {
        glEnableVertexAttribArray(a);
        checkGLError(enableSteps[a]);
    }
    m_vertexBuffer.bind();
    // With a buffer bound to GL_ARRAY_BUFFER, the last argument is a byte offset into it and not
    // an address, so the bind has to come first.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kVertexStride, reinterpret_cast<const void*>(0));
    checkGLError("Set vertex attribute pointer");
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, kVertexStride, reinterpret_cast<const void*>(12));
    checkGLError("Set normal vertex attribute pointer");
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, kVertexStride, reinterpret_cast<const void*>(24));
    checkGLError("Set tangent vertex attribute pointer");
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, kVertexStride, reinterpret_cast<const void*>(36));
    checkGLError("Set texcoord vertex attribute pointer");
    m_indexBuffer.bind();
    GLenum primitive = GL_TRIANGLES;
    // A program with tessellation stages accepts only patches, here of three vertices each. The
    // default levels apply when it has no tessellation control shader, and a level of 1 leaves
    // each triangle undivided.
    if (!noTessellation && material && material->usesTessellation()) {
        glPatchParameteri(GL_PATCH_VERTICES, 3);
        const GLfloat levels[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        glPatchParameterfv(GL_PATCH_DEFAULT_OUTER_LEVEL, levels);
        glPatchParameterfv(GL_PATCH_DEFAULT_INNER_LEVEL, levels);
        primitive = GL_PATCHES;
    }
    // The count comes from m_mesh but the index buffer from the unified copy, so the two must hold
    // the same number of triangles.
    glDrawElements(primitive, static_cast<GLsizei>(3 * m_mesh.triangleCount()), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(0));
    checkGLError("Draw indexed triangles");
    for (GLuint a = 0; a < 4; ++a)
        glDisableVertexAttribArray(a);
}

// Blending depends on the drawing order, so the triangles are sorted from back to front for this
// camera, the index buffer is rewritten and the normal draw follows. The order is per triangle, by
// centroid; the vertex buffer is not touched.
void TriangleMeshObject::drawTransparent(const Scene& scene, const Camera& camera)
{
    const std::array<float, 16> columns = getModelMatrix(scene);
    base::Matrix44f model;
    // The scene hands the matrix over column by column: the element at row r and column c is
    // columns[c * 4 + r], so row 0, column 3 is entry 12.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            model(r, c) = columns[c * 4 + r];
    const base::Matrix44f m = product(product(camera.getProjectionMatrix(0), camera.getViewMatrix(0)), model);
    for (SortRecord& r : m_sortRecords) {
        const Vector3f& p = r.centroid;
        const float w = m(3, 0) * p[0] + m(3, 1) * p[1] + m(3, 2) * p[2] + m(3, 3);
        const float z = m(2, 0) * p[0] + m(2, 1) * p[1] + m(2, 2) * p[2] + m(2, 3);
        // After the perspective division a larger z lies farther away. For w <= 0 the centroid is
        // not in front of the camera and the division would mean nothing, so such triangles get
        // the lowest depth and are drawn last.
        r.depth = w > 0.0f ? z / w : -FLT_MAX;
    }
    // The records are sorted in place, so each call starts from the order of the one before. A
    // stable sort keeps triangles of equal depth in that order, which avoids flicker between
    // frames.
    std::stable_sort(m_sortRecords.begin(), m_sortRecords.end(),
                     [](const SortRecord& a, const SortRecord& b) { return a.depth > b.depth; });
    m_drawIndices.resize(m_sortRecords.size() * 3);
    for (std::size_t i = 0; i < m_sortRecords.size(); ++i)
        for (int k = 0; k < 3; ++k)
            m_drawIndices[3 * i + k] = m_sortRecords[i].indices[k];
    // The triangle count is the same as in prepare, so the new indices fit the buffer allocated
    // there.
    m_indexBuffer.update(static_cast<std::int64_t>(m_drawIndices.size() * sizeof(std::uint32_t)),
                         m_drawIndices.data());
    draw(false, false);
}

// Frees only the GL buffers; the mesh, the draw indices and the sort records stay.
void TriangleMeshObject::releaseGL()
{
    m_vertexBuffer.destroy();
    m_indexBuffer.destroy();
}

// Tests every triangle against the ray in model space and keeps the nearest hit between tMin and
// tMax. The hit is converted back to scene space once, at the end, and the caller's SurfacePoint
// is left alone when nothing is hit.
bool TriangleMeshObject::intersect(const Ray& sceneRay, SurfacePoint& hit, float tMin, float tMax) const
{
    const Ray ray = modelRay(sceneRay);
    const Vector3f& o = ray.origin;
    const Vector3f& d = ray.direction;
    const auto& p = m_mesh.positions;
    bool found = false;
    SurfacePoint best;
    for (std::size_t i = 0; i < m_mesh.vertexIndices.size(); ++i) {
        const Triple& v = m_mesh.vertexIndices[i];
        if (!tripleValid(v, p.size()))
            continue;
        // The length of n cancels out in t, so the face normal need not have unit length for the
        // distance. A zero normal, from a degenerate triangle, and a ray almost parallel to the
        // plane are passed over before the division.
        const Vector3f n = i < m_mesh.faceNormals.size() ? m_mesh.faceNormals[i] : m_mesh.faceNormal(i);
        const float dn = base::dot(d, n);
        if ((n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f) || std::fabs(dn) < 1e-6f)
            continue;
        const Vector3f& a = p[v[0]];
        const float t = base::dot(a - o, n) / dn;
        if (t < tMin || t > tMax)
            continue;
        const Vector3f h = o + t * d;
        const Vector3f e1 = p[v[1]] - a, e2 = p[v[2]] - a, q = h - a;
        const float d00 = base::dot(e1, e1), d01 = base::dot(e1, e2), d11 = base::dot(e2, e2);
        const float d20 = base::dot(q, e1), d21 = base::dot(q, e2);
        // Solves q = s1 * e1 + s2 * e2 from dot products. For e1 = (1, 0, 0), e2 = (0, 1, 0) and q
        // = (0.25, 0.5, 0), z is -1, s1 = -0.25 / -1 = 0.25 and s2 = -0.5 / -1 = 0.5, which leaves
        // s0 = 0.25 for the first corner.
        const float z = d01 * d01 - d11 * d00;
        const float s1 = (d21 * d01 - d11 * d20) / z;
        const float s2 = (d01 * d20 - d21 * d00) / z;
        // The small tolerance keeps rays from slipping through between two triangles along their
        // shared edge. No upper test on s2 is needed, since the bounds on s1 and on the sum
        // already limit it.
        if (s1 < -1e-4f || s1 > 1.0001f || s2 < -1e-4f || s1 + s2 > 1.0001f)
            continue;
        const float s0 = 1.0f - s1 - s2;
        best.distance = t;
        best.position = h;
        best.texCoord = Vector3f();
        if (i < m_mesh.texCoordIndices.size() && tripleValid(m_mesh.texCoordIndices[i], m_mesh.texCoords.size())) {
            const Triple& k = m_mesh.texCoordIndices[i];
            const Vector2f uv = s0 * m_mesh.texCoords[k[0]] + s1 * m_mesh.texCoords[k[1]] + s2 * m_mesh.texCoords[k[2]];
            best.texCoord = Vector3f(uv[0], uv[1], 0.0f);
        }
        Vector3f c[3];
        corners(m_mesh.normals, m_mesh.normalIndices, i, c);
        best.normal = normalised(blend(c[0], c[1], c[2], s0, s1, s2));
        // Tangents are stored per position and so use the vertex triples, unlike normals, which
        // have triples of their own.
        corners(m_mesh.tangents, m_mesh.vertexIndices, i, c);
        best.tangent = normalised(blend(c[0], c[1], c[2], s0, s1, s2));
        // Pulling in the far limit makes later triangles count only if they are at least as near;
        // at equal distance the later one wins.
        tMax = t;
        found = true;
    }
    if (!found)
        return false;
    hitToScene(best);
    hit = best;
    return true;
}

// Goes the other way from intersect: given a texture coordinate in point, finds the triangle
// covering it and fills in position, normal and tangent, in model space. With allowOutside a
// coordinate beside the mesh is extrapolated from the best-fitting triangle. On false, point is
// unchanged.
bool TriangleMeshObject::locateTexCoord(SurfacePoint& point, bool allowOutside) const
{
    if (m_mesh.vertexIndices.empty())
        return false;
    const Vector2f target(point.texCoord[0], point.texCoord[1]);
    bool kept = false;
    float bestScore = -std::numeric_limits<float>::infinity();
    std::size_t bestTriangle = 0;
    float bestS1 = 0.0f, bestS2 = 0.0f;
    const auto& uv = m_mesh.texCoords;
    for (std::size_t i = 0; i < m_mesh.vertexIndices.size(); ++i) {
        if (i >= m_mesh.texCoordIndices.size() || !tripleValid(m_mesh.texCoordIndices[i], uv.size()) ||
            !tripleValid(m_mesh.vertexIndices[i], m_mesh.positions.size()))
            continue;
        const Triple& k = m_mesh.texCoordIndices[i];
        const Vector2f ta = uv[k[0]];
        const Vector2f e1 = uv[k[1]] - ta, e2 = uv[k[2]] - ta, q = target - ta;
        const float a = base::dot(e2, e1), bb = base::dot(e2, e2), cc = base::dot(e1, e1);
        // This is minus the square of twice the triangle's area in texture space; when it is near
        // zero the division below would blow up.
        const float det = a * a - bb * cc;
        if (std::fabs(det) < 1e-5f)
            continue;
        const float qe1 = base::dot(q, e1), qe2 = base::dot(q, e2);
        const float s1 = (qe2 * a - bb * qe1) / det;
        const float s2 = (a * qe1 - qe2 * cc) / det;
        if (!allowOutside && (s1 < -1e-4f || s1 > 1.0001f || s2 < -1e-4f || s1 + s2 > 1.0001f))
            continue;
        // The smallest barycentric weight is 0 or more inside the triangle and falls below 0
        // outside it. Weights 0.5, 0.7, -0.2 score -0.2 and beat a triangle scoring -0.6.
        const float score = std::min({1.0f - s1 - s2, s1, s2});
        if (!kept || score > bestScore) {
            kept = true;
            bestScore = score;
            bestTriangle = i;
            bestS1 = s1;
            bestS2 = s2;
        }
        // The target lies within this triangle, so the search stops; where texture triangles
        // overlap, the first in mesh order wins.
        if (score >= 0.0f)
            break;
    }
    if (!kept)
        return false;
    const float s0 = 1.0f - bestS1 - bestS2;
    Vector3f c[3];
    const Triple& v = m_mesh.vertexIndices[bestTriangle];
    point.position = blend(m_mesh.positions[v[0]], m_mesh.positions[v[1]], m_mesh.positions[v[2]], s0, bestS1, bestS2);
    corners(m_mesh.normals, m_mesh.normalIndices, bestTriangle, c);
    point.normal = normalised(blend(c[0], c[1], c[2], s0, bestS1, bestS2));
    corners(m_mesh.tangents, m_mesh.vertexIndices, bestTriangle, c);
    point.tangent = normalised(blend(c[0], c[1], c[2], s0, bestS1, bestS2));
    return true;
}

// The order of the arrays is the file format and must match readBlock. Face normals and the
// bounding box are not stored, because readBlock computes them again.
void TriangleMeshObject::writeBlock(std::ostream& out, utils::ProgressListener* progress) const
{
    utils::SubProgress baseProgress(progress, 0.0, 0.05);
    SceneObject::writeBlock(out, progress ? &baseProgress : nullptr);
    utils::SubProgress meshProgress(progress, 0.05, 1.0);
    auto step = [&](int k) {
        if (progress)
            meshProgress.setProgress(k / 7.0);
    };
    writeU32(out, kMeshBlockVersion);
    writeArray(out, m_mesh.positions);
    step(1);
    writeArray(out, m_mesh.normals);
    step(2);
    writeArray(out, m_mesh.tangents);
    step(3);
    writeArray(out, m_mesh.texCoords);
    step(4);
    writeArray(out, m_mesh.vertexIndices);
    step(5);
    writeArray(out, m_mesh.texCoordIndices);
    step(6);
    writeArray(out, m_mesh.normalIndices);
    step(7);
}

// Reads into a local mesh and moves it into the object only at the end, so a block with bad mesh
// data throws and leaves the old mesh in place. The base part has already been read by then.
void TriangleMeshObject::readBlock(std::istream& in, utils::ProgressListener* progress)
{
    utils::SubProgress baseProgress(progress, 0.0, 0.05);
    SceneObject::readBlock(in, progress ? &baseProgress : nullptr);
    utils::SubProgress meshProgress(progress, 0.05, 1.0);
    auto step = [&](double f) {
        if (progress)
            meshProgress.setProgress(f);
    };
    const std::uint32_t version = readU32(in);
    if (version > kMeshBlockVersion)
        throw std::runtime_error("Unsupported triangle mesh version in file");
    SimpleTriMesh<float> read;
    read.positions = readArray<Vector3f>(in);
    step(1.0 / 7);
    // Normals and tangents stay outside the mesh until their sizes and indices have been checked.
    std::vector<Vector3f> normals = readArray<Vector3f>(in);
    step(2.0 / 7);
    std::vector<Vector3f> tangents = readArray<Vector3f>(in);
    step(3.0 / 7);
    read.texCoords = readArray<Vector2f>(in);
    step(4.0 / 7);
    read.vertexIndices = readArray<Triple>(in);
    step(5.0 / 7);
    read.texCoordIndices = readArray<Triple>(in);
    step(version >= 2 ? 6.0 / 7 : 1.0);
    std::vector<Triple> normalIndices;
    if (version >= 2) {
        normalIndices = readArray<Triple>(in);
        step(1.0);
    }
    // Everything is checked before the object's mesh changes.
    const std::size_t triangles = read.vertexIndices.size();
    read.validateIndices(false, false);
    // Tangents are looked up with the vertex triples, so there must be one per position or none at
    // all.
    if (!tangents.empty() && tangents.size() != read.positions.size())
        throw std::runtime_error("File corrupt");
    if (version >= 2) {
        if (!normalIndices.empty() && normalIndices.size() != triangles)
            LX_THROW_RUNTIME_ERROR("Invalid normal index");
        checkTriples(normalIndices, normals.size(), "Invalid normal index");
    }
    read.normals = std::move(normals);
    read.tangents = std::move(tangents);
    if (version >= 2) {
        read.normalIndices = std::move(normalIndices);
        // Computed once here because intersect takes the stored face normals when there are any.
        read.computeFaceNormals();
    } else {
        read.computeSmoothNormalsAndTangents();
    }
    // The box is emptied first so that it encloses only the positions just read.
    read.makeBoxEmpty();
    read.updateBoundingBox(true);
    // The block holds no mesh name, so the present one is carried over before the old mesh is
    // replaced.
    read.name = m_mesh.name;
    m_mesh = std::move(read);
    updateDerivedData();
}

} // namespace LUMERIX::mview
