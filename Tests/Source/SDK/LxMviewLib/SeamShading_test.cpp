// A smooth surface shades smoothly across a texture seam: where a mesh splits
// a vertex into copies at one position with one normal that differ only in
// their texture coordinates (the shipped sphere's wrap of u from 1 to 0),
// the copies get one shading frame, as the program loads its objects. Hard
// edges (copies with different normals) and mirrored texture coordinates
// (tangents of opposite sense) keep their own.
#include "MeshBuilders.h"

#include <LUMERIX/mview/TriangleMeshObject.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace LUMERIX::mview;

namespace {

using base::Vector2f;
using base::Vector3f;
using base::Vector3ui;

constexpr double kPi = 3.14159265358979323846;

double angleDegrees(const Vector3f& a, const Vector3f& b)
{
    const double dot = double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
    const double la = std::sqrt(double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2]);
    const double lb = std::sqrt(double(b[0]) * b[0] + double(b[1]) * b[1] + double(b[2]) * b[2]);
    return std::acos(std::max(-1.0, std::min(1.0, dot / (la * lb)))) * 180.0 / kPi;
}

// The shipped sphere (64 slices, 32 stacks: the objects folder's Sphere.obj),
// written and read back as the program reads an object file.
std::shared_ptr<TriangleMeshObject> shippedSphere(const lxtest::TempDir& dir, bool recomputeNormals)
{
    const std::string path = dir.file("Sphere.obj");
    meshbuilders::writeOBJ(meshbuilders::sphereMesh(64, 32), path, "A unit sphere, 64 slices and 32 stacks");
    auto object = createTriangleMeshObject();
    object->loadOBJ(std::wstring(path.begin(), path.end()), recomputeNormals);
    return object;
}

// The normal a corner of `mesh` is drawn with.
Vector3f cornerNormal(const SimpleTriMesh<float>& mesh, std::size_t triangle, int corner)
{
    return mesh.normals[mesh.normalIndices[triangle][corner]];
}

class SeamShading : public ::testing::TestWithParam<bool> {};

// Slices 0 and 64 of each ring are the seam's two copies (u 0 and 1).
TEST_P(SeamShading, TheShippedSphereHasOneFrameOnBothSidesOfItsSeam)
{
    const bool recompute = GetParam();
    lxtest::TempDir dir;
    const auto sphere = shippedSphere(dir, recompute);
    const SimpleTriMesh<float>& mesh = sphere->mesh();
    ASSERT_EQ(mesh.positions.size(), 65u * 33u);
    ASSERT_EQ(mesh.tangents.size(), mesh.positions.size());
    // Each position's normal as its corners draw it.
    std::vector<Vector3f> normalOf(mesh.positions.size());
    for (std::size_t t = 0; t < mesh.triangleCount(); ++t)
        for (int k = 0; k < 3; ++k)
            normalOf[mesh.vertexIndices[t][k]] = cornerNormal(mesh, t, k);
    for (int ring = 1; ring < 32; ++ring) {
        SCOPED_TRACE("ring " + std::to_string(ring));
        const std::size_t start = std::size_t(ring) * 65, end = start + 64;
        ASSERT_LT(angleDegrees(mesh.positions[start], mesh.positions[end]), 1e-4);
        EXPECT_LT(angleDegrees(normalOf[start], normalOf[end]), 0.01) << "the normal creases at the seam";
        EXPECT_LT(angleDegrees(mesh.tangents[start], mesh.tangents[end]), 0.01) << "the tangent creases at the seam";
        // Smooth: the seam shades as the ring does away from it, here half
        // way round (phi = pi), where the normal leans from the radial and
        // the tangent from +phi (the direction in which u grows) as much.
        const std::size_t across = start + 32;
        EXPECT_NEAR(angleDegrees(normalOf[start], mesh.positions[start]),
                    angleDegrees(normalOf[across], mesh.positions[across]), 0.01);
        EXPECT_NEAR(angleDegrees(mesh.tangents[start], Vector3f(0.0f, 1.0f, 0.0f)),
                    angleDegrees(mesh.tangents[across], Vector3f(0.0f, -1.0f, 0.0f)), 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Normals, SeamShading, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Recomputed" : "AsWritten");
                         });

// The shipped cube's corners are copies at one position with the normals of
// three faces: its faces stay flat.
TEST(SeamShadingEdges, TheShippedCubeKeepsItsHardEdges)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("Cube.obj");
    meshbuilders::writeOBJ(meshbuilders::boxMesh(Vector3f(-1, -1, -1), Vector3f(1, 1, 1)), path, "A cube of side 2");
    auto cube = createTriangleMeshObject();
    cube->loadOBJ(std::wstring(path.begin(), path.end()), true);
    const SimpleTriMesh<float>& mesh = cube->mesh();
    for (std::size_t t = 0; t < mesh.triangleCount(); ++t)
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE("triangle " + std::to_string(t) + " corner " + std::to_string(k));
            EXPECT_LT(angleDegrees(cornerNormal(mesh, t, k), mesh.faceNormals[t]), 1e-3);
            const Vector3f tangent = mesh.tangents[mesh.vertexIndices[t][k]];
            EXPECT_NEAR(angleDegrees(tangent, mesh.faceNormals[t]), 90.0, 1e-3);
        }
}

// A flat strip whose right half mirrors the texture of its left half: the
// copies on the middle line (one position, one normal) have tangents of
// opposite sense, which must not cancel.
TEST(SeamShadingEdges, MirroredTextureCoordinatesKeepTheirTangentsSense)
{
    SimpleTriMesh<float> m;
    // Left square x 0..1 (u = x), right square x 1..2 (u = 2 - x); the middle
    // line's copies are 1 and 4, 2 and 7.
    const float xs[8] = {0, 1, 1, 0, 1, 2, 2, 1};
    const float ys[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    const float us[8] = {0, 1, 1, 0, 1, 0, 0, 1};
    for (int i = 0; i < 8; ++i) {
        m.positions.push_back(Vector3f(xs[i], ys[i], 0.0f));
        m.normals.push_back(Vector3f(0.0f, 0.0f, 1.0f));
        m.texCoords.push_back(Vector2f(us[i], ys[i]));
    }
    m.vertexIndices = {Vector3ui(0, 1, 2), Vector3ui(0, 2, 3), Vector3ui(4, 5, 6), Vector3ui(4, 6, 7)};
    m.normalIndices = m.vertexIndices;
    m.texCoordIndices = m.vertexIndices;
    for (const bool recompute : {true, false}) {
        SCOPED_TRACE(recompute ? "recomputed normals" : "given normals");
        SimpleTriMesh<float> mesh = m;
        mesh.validateIndices(false, false);
        if (recompute) {
            mesh.computeSmoothNormalsAndTangents();
        } else {
            mesh.computeFaceNormals();
            mesh.computeTangents();
        }
        for (const unsigned left : {0u, 1u, 2u, 3u})
            EXPECT_LT(angleDegrees(mesh.tangents[left], Vector3f(1, 0, 0)), 1e-3) << "vertex " << left;
        for (const unsigned right : {4u, 5u, 6u, 7u})
            EXPECT_LT(angleDegrees(mesh.tangents[right], Vector3f(-1, 0, 0)), 1e-3) << "vertex " << right;
    }
}

} // namespace
