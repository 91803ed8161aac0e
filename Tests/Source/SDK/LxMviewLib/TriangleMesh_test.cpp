/*
 * Tests triangle meshes from the bare geometry up to the scene object and its file block. Small
 * meshes with known answers go through normals, tangents, index checks and the merging of separate
 * index lists into one, whose result feeds the interleaved vertex buffer. The block tests write an
 * object, or assemble its bytes by hand from the base block, a version and counted arrays, and
 * read them into another object. Where a test fills a mesh directly and then queries the object,
 * updateDerivedData has to run in between.
 */
#include "MeshTestSupport.h"
#include "StreamBytes.h"

#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/utils/BinaryStream.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>

using namespace LUMERIX::mview;
using namespace meshtest;

namespace {

// Compares by component, so a failure names the axis that is off.
void expectNear(const Vector3f& a, const Vector3f& b, float tolerance = 1e-6f)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

} // namespace

TEST(SimpleTriMesh, FaceNormalsAndTangentsMatchTheGeometry)
{
    // The edges from the first corner are (2, 0, 0) and (0, 3, 0); their cross product is (0, 0,
    // 6), hence the unit normal (0, 0, 1) in all cases. Only the texture coordinates change, and
    // with them the tangent, which points where u grows.
    Mesh m;
    m.positions = {Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(0, 3, 0)};
    m.vertexIndices = {Vector3ui(0, 1, 2)};
    struct Case {
        const char* name;
        std::vector<Vector2f> uv;
        Vector3f tangent;
    } cases[] = {
        {"u along x", {Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1)}, Vector3f(1, 0, 0)},
        // u falls towards c = (0, 3, 0), so it grows along -y.
        {"u along -y", {Vector2f(0, 0), Vector2f(0, 1), Vector2f(-1, 0)}, Vector3f(0, -1, 0)},
        // Degenerate texture coordinates: the perpendicular of the normal (0, 0, 1).
        {"degenerate", {Vector2f(0.5f, 0.5f), Vector2f(0.5f, 0.5f), Vector2f(0.5f, 0.5f)}, Vector3f(0, 1, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.texCoords = c.uv;
        m.texCoordIndices = {Vector3ui(0, 1, 2)};
        expectNear(m.faceNormal(0), Vector3f(0, 0, 1));
        expectNear(m.faceTangent(0), c.tangent);
    }
}

TEST(SimpleTriMesh, SmoothNormalsOfTheOctahedronPointAlongTheAxes)
{
    // Both kinds of mesh must get unit tangents perpendicular to the normals here, with or without
    // texture coordinates. computeTangents on its own behaves differently without them, as the
    // next test shows.
    for (bool uv : {false, true}) {
        SCOPED_TRACE(uv);
        Mesh m = octahedron(uv);
        m.computeSmoothNormalsAndTangents();
        ASSERT_EQ(m.normals.size(), 6u);
        for (std::size_t i = 0; i < 6; ++i) {
            // By symmetry the faces around a corner average to its axis, and the corners lie at
            // distance 1, so each position is its own expected normal.
            expectNear(m.normals[i], m.positions[i]);
            EXPECT_NEAR(base::dot(m.tangents[i], m.normals[i]), 0.0f, 1e-6f);
            EXPECT_NEAR(m.tangents[i].length(), 1.0f, 1e-6f);
        }
        // Smooth normals come one per position, so the vertex triples serve for both.
        EXPECT_EQ(m.normalIndices, m.vertexIndices);
        for (std::size_t f = 0; f < m.faceNormals.size(); ++f)
            EXPECT_NEAR(m.faceNormals[f].length(), 1.0f, 1e-6f);
    }
}

TEST(SimpleTriMesh, TangentsWithoutTexCoordsAreTheNormals)
{
    Mesh m = octahedron(false);
    // The normals have to exist before computeTangents, which copies them when there are no
    // texture coordinates to derive a direction from.
    m.computeVertexNormals();
    m.computeTangents();
    EXPECT_EQ(m.tangents, m.normals);
    EXPECT_EQ(m.faceTangents, m.faceNormals);
    Mesh empty;
    EXPECT_EQ(errorOf([&] { empty.computeFaceNormals(); }), "TriMesh is empty");
    EXPECT_EQ(errorOf([&] { empty.computeSmoothNormalsAndTangents(); }), "TriMesh is empty");
}

TEST(SimpleTriMesh, ValidateIndicesReportsOrRepairs)
{
    // Each case damages a fresh cube in one place. The two flags allow normals to be recomputed
    // and texture coordinates to be replaced by a planar mapping; a null error marks damage that
    // must be repaired. A bad vertex index is an error even with both flags set, since nothing
    // could replace it. An index list that is one triple short counts as an invalid index too.
    struct Case {
        const char* name;
        void (*damage)(Mesh&);
        bool recompute, planar;
        const char* error;
    } cases[] = {
        {"vertex", [](Mesh& m) { m.vertexIndices[3][1] = 8; }, true, true, "Invalid vertex index"},
        {"normal", [](Mesh& m) { m.normalIndices[0][0] = 6; }, false, true, "Invalid normal index"},
        {"normal recomputed", [](Mesh& m) { m.normalIndices[0][0] = 6; }, true, true, nullptr},
        {"texcoord", [](Mesh& m) { m.texCoordIndices[5][2] = SimpleTriMesh<float>::kMissing; }, false, false,
         "Invalid texcoord index"},
        {"texcoord planar", [](Mesh& m) { m.texCoordIndices[5][2] = 4; }, false, true, nullptr},
        {"short normal triples", [](Mesh& m) { m.normalIndices.pop_back(); }, false, true, "Invalid normal index"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m = cube();
        c.damage(m);
        const std::string error = errorOf([&] { m.validateIndices(c.recompute, c.planar); });
        if (c.error) {
            // The message starts with "EXCEPTION(" and ends with "): " and the text; what stands
            // between the parentheses is left open.
            EXPECT_TRUE(endsWith(error, std::string("): ") + c.error)) << error;
            EXPECT_EQ(error.rfind("EXCEPTION(", 0), 0u) << error;
            continue;
        }
        EXPECT_EQ(error, "");
        // The planar mapping makes one texture coordinate per position, 8 for the cube, so its
        // triples become the vertex triples. Recomputed normals follow the same pattern in the
        // other branch.
        if (std::string(c.name) == "texcoord planar") {
            ASSERT_EQ(m.texCoords.size(), 8u);
            EXPECT_EQ(m.texCoords[7], Vector2f(1, 1));
            EXPECT_EQ(m.texCoordIndices, m.vertexIndices);
        } else {
            EXPECT_EQ(m.normalIndices, m.vertexIndices);
            EXPECT_EQ(m.normals.size(), 8u);
        }
    }
}

TEST(SimpleTriMesh, CubeUnifiesToTwentyFourVertices)
{
    Mesh s = cube();
    s.computeTangents();
    Mesh u;
    unifyIndices(s, u);
    // Each of the 8 corners belongs to 3 faces with different normals, which gives 8 * 3 = 24
    // distinct vertices. The two triangles of a face share theirs, otherwise there would be 12 * 3
    // = 36.
    EXPECT_EQ(u.positions.size(), 24u);
    EXPECT_EQ(u.normals.size(), 24u);
    ASSERT_EQ(u.vertexIndices.size(), 12u);
    // After merging, one index selects the position, the normal and the texture coordinate
    // together, as an index buffer requires.
    EXPECT_EQ(u.normalIndices, u.vertexIndices);
    // Every corner keeps its position, normal and texture coordinate.
    for (std::size_t i = 0; i < 12; ++i)
        for (int k = 0; k < 3; ++k) {
            const unsigned e = u.vertexIndices[i][k];
            EXPECT_EQ(u.positions[e], s.positions[s.vertexIndices[i][k]]);
            EXPECT_EQ(u.normals[e], s.normals[s.normalIndices[i][k]]);
            EXPECT_EQ(u.texCoords[e], s.texCoords[s.texCoordIndices[i][k]]);
        }
    // The box is expected to be filled by unifyIndices itself, as nothing here updates it.
    EXPECT_EQ(u.bboxMin, Vector3f(0, 0, 0));
    EXPECT_EQ(u.bboxMax, Vector3f(1, 1, 1));
}

TEST(TriangleMeshObject, InterleavedVerticesAreFortyFourBytes)
{
    Mesh s = cube();
    // The source needs tangents before the merge, because the buffer below takes them from the
    // merged mesh.
    s.computeTangents();
    Mesh u;
    unifyIndices(s, u);
    std::vector<float> vertices;
    std::vector<std::uint32_t> indices;
    TriangleMeshObject::buildInterleaved(u, vertices, indices);
    EXPECT_EQ(kVertexStride, 44);
    // A vertex is 11 floats: position 3, normal 3, tangent 3 and texture coordinate 2, which is 44
    // bytes. The parts start at bytes 0, 12, 24 and 36.
    ASSERT_EQ(vertices.size() * sizeof(float), 24u * 44u);
    ASSERT_EQ(indices.size(), 36u);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(vertices.data());
    for (std::size_t e = 0; e < 24; ++e) {
        // Reading by byte offset, as a vertex layout does, also catches parts that are written in
        // the wrong order.
        float p[3], n[3], t[3], uv[2];
        std::memcpy(p, bytes + e * 44 + 0, 12);
        std::memcpy(n, bytes + e * 44 + 12, 12);
        std::memcpy(t, bytes + e * 44 + 24, 12);
        std::memcpy(uv, bytes + e * 44 + 36, 8);
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(p[a], u.positions[e][a]);
            EXPECT_EQ(n[a], u.normals[e][a]);
            EXPECT_EQ(t[a], u.tangents[e][a]);
        }
        EXPECT_EQ(uv[0], u.texCoords[e][0]);
        EXPECT_EQ(uv[1], u.texCoords[e][1]);
    }
}

TEST(TriangleMeshObject, DerivedDataAndRayQueries)
{
    TriangleMeshObject o;
    o.mesh() = cube();
    o.mesh().computeTangents();
    // Bounding boxes and the scale per texture unit come from this call, so it follows the last
    // change to the mesh.
    o.updateDerivedData();
    EXPECT_EQ(o.getLocalBoundingBox().max, Vector3f(1, 1, 1));
    Vector3f lo, hi;
    o.getTexCoordBoundingBox(lo, hi);
    EXPECT_EQ(lo, Vector3f(0, 0, 0));
    EXPECT_EQ(hi, Vector3f(1, 1, 0));
    // Each square face: model edges 1 + 1 + sqrt 2 per triangle, texture edges the same.
    EXPECT_FLOAT_EQ(o.getMillimetresPerUnit(), 1.0f);

    SurfacePoint hit;
    // Falling from z = 5 onto the top face at z = 1 gives a distance of 4; the later query with a
    // limit of 3.9 ends just short of it.
    const Ray down{Vector3f(0.25f, 0.5f, 5.0f), Vector3f(0, 0, -1)};
    ASSERT_TRUE(o.intersect(down, hit, 0.0f, 100.0f));
    EXPECT_FLOAT_EQ(hit.distance, 4.0f);
    expectNear(hit.position, Vector3f(0.25f, 0.5f, 1.0f));
    expectNear(hit.normal, Vector3f(0, 0, 1));
    EXPECT_FALSE(o.intersect(down, hit, 0.0f, 3.9f));

    TriangleMeshObject flat;
    // Without texture coordinates there is no texture length to divide by, and the scale is
    // reported as infinite.
    flat.mesh() = octahedron(false);
    flat.updateDerivedData();
    EXPECT_TRUE(std::isinf(flat.getMillimetresPerUnit()));
}

namespace {

// A fan of triangles over n positions on a circle (n >= 3).
Mesh fan(std::size_t n)
{
    Mesh m;
    for (std::size_t i = 0; i < n; ++i) {
        const float a = 6.2831853f * float(i) / float(n);
        // The height cycles through 0 to 0.06, so the fan is not flat and its normals differ from
        // vertex to vertex.
        m.positions.emplace_back(std::cos(a), std::sin(a), 0.01f * float(i % 7));
        m.texCoords.emplace_back(std::cos(a), std::sin(a));
    }
    // All triangles share position 0, so n positions give n - 2 triangles: 3 for n = 5.
    for (unsigned i = 1; i + 1 < n; ++i)
        m.vertexIndices.push_back(Vector3ui(0, i, i + 1));
    m.texCoordIndices = m.vertexIndices;
    m.computeSmoothNormalsAndTangents();
    // The box is emptied first so that nothing but this mesh's positions shapes it.
    m.makeBoxEmpty();
    m.updateBoundingBox(true);
    return m;
}

std::string baseBlockOf(const TriangleMeshObject& o)
{
    std::ostringstream out;
    // The qualified call bypasses the mesh's override and writes the base part alone. Taken from
    // the same object, its length is the offset at which the mesh part starts.
    o.SceneObject::writeBlock(out, nullptr);
    return out.str();
}

using streamtest::blockOf;

// The uncompressed array form: a 64-bit element count, then the elements' memory as it is. It
// suits only element types that are plain numbers without padding.
template <typename E>
void rawArray(std::ostream& out, const std::vector<E>& a)
{
    writeU64(out, a.size());
    writeExact(out, a.data(), a.size() * sizeof(E));
}

} // namespace

TEST(MeshBlock, PositionsGoRawUpTo85AndCompressedFrom86)
{
    // A position takes 12 bytes, so 85 of them are 1020 bytes and 86 are 1032; the switch to
    // compression falls between these two sizes.
    for (std::size_t n : {85u, 86u}) {
        SCOPED_TRACE(n);
        TriangleMeshObject o;
        o.setName(L"Fan");
        o.mesh() = fan(n);
        const std::string b = blockOf(o);
        std::istringstream in(b.substr(baseBlockOf(o).size()));
        EXPECT_EQ(readU32(in), 2u);
        EXPECT_EQ(readU64(in), n);
        if (n == 85) {
            // Skips the 85 * 12 raw bytes; landing on the next array's count proves that nothing
            // else was stored in between.
            in.seekg(1020, std::ios::cur);
            EXPECT_EQ(readU64(in), 85u);   // the normals follow the raw positions
        } else {
            // The compressed form puts a 16-bit 2 right behind the count, where the raw form
            // already has coordinates.
            EXPECT_EQ(readU16(in), 2u);
        }
    }
}

TEST(MeshBlock, RoundTripsByteForByte)
{
    // The smallest fan, both sides of the compression limit, and a mesh large enough for all its
    // arrays to be compressed.
    for (std::size_t n : {3u, 85u, 86u, 2000u}) {
        SCOPED_TRACE(n);
        TriangleMeshObject o;
        o.setName(L"Fan: " + std::to_wstring(n));
        o.setScale(2.0f);
        o.mesh() = fan(n);
        const std::string b = blockOf(o);
        std::istringstream in(b);
        TriangleMeshObject back;
        back.readBlock(in, nullptr);
        // The reader must stop exactly at the end of its block, since in a scene file other data
        // may follow directly.
        EXPECT_EQ(in.peek(), EOF);
        // Writing the result again covers whatever the block holds, name and scale included,
        // without comparing fields one by one.
        EXPECT_EQ(blockOf(back), b);
        EXPECT_EQ(back.mesh().normals, o.mesh().normals);
        EXPECT_EQ(back.mesh().tangents, o.mesh().tangents);
        // The object's box is ready after reading, without a call to updateDerivedData.
        EXPECT_EQ(back.getLocalBoundingBox().min, o.mesh().bboxMin);
    }
}

TEST(MeshBlock, VersionOneRecomputesSmoothNormals)
{
    TriangleMeshObject o;
    const Mesh oct = octahedron(true);
    std::ostringstream out;
    out << baseBlockOf(o);
    // Version 1 has six arrays and no normal triples, so the reader has to build these itself. The
    // stored normals are deliberately of length 7: keeping them would fail the comparison with the
    // positions.
    writeU32(out, 1);
    rawArray(out, oct.positions);
    rawArray(out, std::vector<Vector3f>(6, Vector3f(0, 0, 7)));   // stored normals, replaced
    rawArray(out, std::vector<Vector3f>(6, Vector3f(0, 7, 0)));
    rawArray(out, oct.texCoords);
    rawArray(out, oct.vertexIndices);
    rawArray(out, oct.texCoordIndices);
    std::istringstream in(out.str());
    o.readBlock(in, nullptr);
    ASSERT_EQ(o.mesh().normals.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
        expectNear(o.mesh().normals[i], oct.positions[i]);
    EXPECT_EQ(o.mesh().normalIndices, oct.vertexIndices);
}

TEST(MeshBlock, DamagedBlocksAreRefusedBeforeTheMeshChanges)
{
    TriangleMeshObject o;
    o.mesh() = fan(5);
    const std::string base = baseBlockOf(o);
    const Mesh m = fan(5);
    // Builds a block by hand so that it can hold what the writer would not produce. The patch
    // changes a copy of the good mesh, and the tangents are passed apart from it. With 5 positions
    // every array is small enough for the raw form.
    auto build = [&](std::uint32_t version, auto patch) {
        Mesh c = m;
        std::vector<Vector3f> tangents = c.tangents;
        patch(c, tangents);
        std::ostringstream out;
        out << base;
        writeU32(out, version);
        rawArray(out, c.positions);
        rawArray(out, c.normals);
        rawArray(out, tangents);
        rawArray(out, c.texCoords);
        rawArray(out, c.vertexIndices);
        rawArray(out, c.texCoordIndices);
        rawArray(out, c.normalIndices);
        return out.str();
    };
    using Tangents = std::vector<Vector3f>;
    // The fan has 5 positions and 3 triangles, so index 5 is the first one out of range. A tangent
    // count that differs from the positions is reported as corruption. The huge count must be
    // refused against the bytes left before memory is requested; its literals are given with their
    // lengths because they contain zero bytes.
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"version 3", build(3, [](Mesh&, Tangents&) {}), "Unsupported triangle mesh version in file"},
        {"vertex index", build(2, [](Mesh& c, Tangents&) { c.vertexIndices[1][2] = 5; }), "Invalid vertex index"},
        {"texcoord index", build(2, [](Mesh& c, Tangents&) { c.texCoordIndices[0][0] = 99; }),
         "Invalid texcoord index"},
        {"normal index", build(2, [](Mesh& c, Tangents&) { c.normalIndices[2][1] = 5; }), "Invalid normal index"},
        {"short texcoord triples", build(2, [](Mesh& c, Tangents&) { c.texCoordIndices.pop_back(); }),
         "Invalid texcoord index"},
        {"short normal triples", build(2, [](Mesh& c, Tangents&) { c.normalIndices.pop_back(); }),
         "Invalid normal index"},
        {"tangent count", build(2, [](Mesh&, Tangents& t) { t.pop_back(); }), "File corrupt"},
        {"huge count", base + std::string("\x02\0\0\0", 4) + std::string("\xff\xff\xff\xff\xff\xff\xff\x0f", 8),
         "File corrupt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TriangleMeshObject target;
        target.mesh() = cube();
        std::istringstream in(c.bytes);
        const std::string error = errorOf([&] { target.readBlock(in, nullptr); });
        EXPECT_TRUE(endsWith(error, c.error)) << error;
        // The cube's 8 positions must survive, where the fan would have left 5: everything is read
        // and checked before the mesh is replaced.
        EXPECT_EQ(target.mesh().positions.size(), 8u);
    }
    // Every cut of a good block is an error, never a crash or a half-read mesh.
    const std::string good = build(2, [](Mesh&, Tangents&) {});
    // The cuts start at the empty stream and run through the base block as well; the full length
    // is left out because it is valid.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        TriangleMeshObject target;
        std::istringstream in(good.substr(0, cut));
        EXPECT_FALSE(errorOf([&] { target.readBlock(in, nullptr); }).empty()) << cut;
        EXPECT_TRUE(target.mesh().positions.empty());
    }
}

namespace {

// A 2 x 2 square in z = 0 mapped onto the unit texture square, as two triangles.
void makeSquare(TriangleMeshObject& o)
{
    Mesh& m = o.mesh();
    m.positions = {Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(2, 2, 0), Vector3f(0, 2, 0)};
    m.texCoords = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(1, 1), Vector2f(0, 1)};
    // The diagonal from corner 0 to corner 2 splits the square, and a texture coordinate is half
    // the position.
    m.vertexIndices = {Vector3ui(0, 1, 2), Vector3ui(0, 2, 3)};
    m.texCoordIndices = m.vertexIndices;
    m.computeSmoothNormalsAndTangents();
    m.makeBoxEmpty();
    m.updateBoundingBox(true);
    // Comes last, because it derives its values from the finished mesh.
    o.updateDerivedData();
}

} // namespace

TEST(TriangleMeshObject, LocateTexCoordBlendsTheTriangleThatHoldsIt)
{
    TriangleMeshObject o;
    makeSquare(o);
    // At (0.75, 0.25) the first triangle's weights are 0.25, 0.5 and 0.25, which gives 0.5 * (2,
    // 0) + 0.25 * (2, 2) = (1.5, 0.5). At (2, 2) they are -1, 0 and 2, so the same sum runs on to
    // (4, 4).
    struct Case {
        Vector2f uv;
        bool allowOutside, found;
        Vector3f position;
    } cases[] = {
        {Vector2f(0.75f, 0.25f), false, true, Vector3f(1.5f, 0.5f, 0)},
        {Vector2f(0.25f, 0.75f), false, true, Vector3f(0.5f, 1.5f, 0)},
        {Vector2f(0.5f, 0.5f), false, true, Vector3f(1, 1, 0)},   // the shared edge
        {Vector2f(2, 2), false, false, Vector3f()},
        // Outside both: the first triangle (the best score so far) extrapolated.
        {Vector2f(2, 2), true, true, Vector3f(4, 4, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.uv[0] << ", " << c.uv[1] << (c.allowOutside ? " outside" : ""));
        SurfacePoint p;
        // The texture coordinate is the input; position, normal and tangent are filled in when a
        // triangle is found.
        p.texCoord = Vector3f(c.uv[0], c.uv[1], 0);
        ASSERT_EQ(o.locateTexCoord(p, c.allowOutside), c.found);
        if (c.found) {
            expectNear(p.position, c.position, 1e-5f);
            expectNear(p.normal, Vector3f(0, 0, 1));
            expectNear(p.tangent, Vector3f(1, 0, 0));
        }
    }
    TriangleMeshObject empty;
    SurfacePoint p;
    // Even with outside points allowed there has to be a triangle to extrapolate from.
    EXPECT_FALSE(empty.locateTexCoord(p, true));
}

TEST(TriangleMeshObject, CloneCopiesTheMeshAndAsksForNewBuffers)
{
    TriangleMeshObject o;
    makeSquare(o);
    o.setName(L"square");
    o.setSourcePath(L"/data/square.obj");
    o.setPosition(Vector3f(1, 2, 3));
    // clone returns a raw pointer that the caller owns.
    std::unique_ptr<SceneObject> copy(o.clone());
    auto* c = dynamic_cast<TriangleMeshObject*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getName(), L"square");
    EXPECT_EQ(c->sourcePath(), L"/data/square.obj");
    EXPECT_EQ(c->getPosition(), Vector3f(1, 2, 3));
    EXPECT_EQ(c->mesh().positions, o.mesh().positions);
    // The copy has no buffers filled yet, so it must report its geometry as changed to get them at
    // the next drawing.
    EXPECT_TRUE(c->geometryChanged());
    EXPECT_EQ(c->getLocalBoundingBox().max, Vector3f(2, 2, 0));
    // Per triangle the model edges are 2 + 2 + 2 sqrt 2 and the texture edges 1 + 1 + sqrt 2.
    EXPECT_FLOAT_EQ(c->getMillimetresPerUnit(), 2.0f);   // model edges twice the texture edges
}

TEST(SimpleTriMesh, TranslateMovesPositionsAndBoxOnly)
{
    struct Case {
        base::Vector3f offset;
    };
    for (const Case& c : {Case{{1.5f, -2.0f, 0.25f}}, Case{{0.0f, 0.0f, 0.0f}}, Case{{-1e3f, 0.0f, 7.0f}}}) {
        meshtest::Mesh mesh = meshtest::octahedron(true);
        // Normals, tangents and box are filled before the copy is taken, so that the comparisons
        // below have something to compare.
        mesh.computeSmoothNormalsAndTangents();
        mesh.makeBoxEmpty();
        mesh.updateBoundingBox(true);
        const meshtest::Mesh before = mesh;
        mesh.translate(c.offset);
        ASSERT_EQ(mesh.positions.size(), before.positions.size());
        // Moved values are compared with a few units of rounding allowed, while the directions and
        // texture coordinates further down must be untouched to the bit.
        for (std::size_t i = 0; i < mesh.positions.size(); ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_FLOAT_EQ(mesh.positions[i][k], before.positions[i][k] + c.offset[k]);
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(mesh.bboxMin[k], before.bboxMin[k] + c.offset[k]);
            EXPECT_FLOAT_EQ(mesh.bboxMax[k], before.bboxMax[k] + c.offset[k]);
        }
        ASSERT_EQ(mesh.normals.size(), before.normals.size());
        ASSERT_EQ(mesh.tangents.size(), before.tangents.size());
        ASSERT_EQ(mesh.texCoords.size(), before.texCoords.size());
        for (std::size_t i = 0; i < mesh.normals.size(); ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(mesh.normals[i][k], before.normals[i][k]);
        for (std::size_t i = 0; i < mesh.tangents.size(); ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(mesh.tangents[i][k], before.tangents[i][k]);
        for (std::size_t i = 0; i < mesh.texCoords.size(); ++i)
            for (int k = 0; k < 2; ++k)
                EXPECT_EQ(mesh.texCoords[i][k], before.texCoords[i][k]);
    }
}
