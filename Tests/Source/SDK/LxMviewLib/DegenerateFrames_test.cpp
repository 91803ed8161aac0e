// Frames at triangles without area: the shipped sphere written without
// texture coordinates has its poles as one copy per longitude, and one copy
// at each pole lies only on triangles whose two corners share the pole. Its
// normal and tangent sum to nothing there; they must still come out finite,
// of unit length and at the pole pointing outwards, never as no number
// (which the shaders draw black). A file may also give a corner the normal
// "vn 0 0 0": kept as written it has no direction either.
#include "MeshBuilders.h"

#include <LUMERIX/mview/TriangleMeshObject.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

using namespace LUMERIX::mview;

namespace {

using base::Vector3f;

constexpr double kPi = 3.14159265358979323846;

double length(const Vector3f& a)
{
    return std::sqrt(double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2]);
}

double angleDegrees(const Vector3f& a, const Vector3f& b)
{
    const double dot = double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
    return std::acos(std::max(-1.0, std::min(1.0, dot / (length(a) * length(b))))) * 180.0 / kPi;
}

bool finite(const Vector3f& a)
{
    return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

// The shipped sphere as OBJ text without its vt lines: faces v//vn, or
// plain v without normals; with `zeroNormals` the normals at the poles and
// every fifth other one written as 0 0 0.
std::string sphereWithoutTexture(bool withNormals, bool zeroNormals = false)
{
    const meshbuilders::Mesh m = meshbuilders::sphereMesh(64, 32);
    std::ostringstream out;
    out.precision(9);
    for (const auto& p : m.positions)
        out << "v " << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
    if (withNormals)
        for (std::size_t i = 0; i < m.normals.size(); ++i) {
            const auto& n = m.normals[i];
            if (zeroNormals && (std::fabs(m.positions[i][2]) > 0.999999f || i % 5 == 0))
                out << "vn 0 0 0\n";
            else
                out << "vn " << n[0] << ' ' << n[1] << ' ' << n[2] << '\n';
        }
    for (std::size_t f = 0; f < m.vertexIndices.size(); ++f) {
        out << 'f';
        for (int k = 0; k < 3; ++k) {
            out << ' ' << m.vertexIndices[f][k] + 1;
            if (withNormals)
                out << "//" << m.normalIndices[f][k] + 1;
        }
        out << '\n';
    }
    return out.str();
}

} // namespace

TEST(DegenerateFrames, ThePolesCopiesWithoutTextureCoordinatesGetFiniteOutwardFrames)
{
    struct Case {
        const char* name;
        bool withNormals, zeroNormals, recompute;
        double poleDegrees;   // how far a pole's normal may lean from the pole
    } cases[] = {
        {"v//vn, normals recomputed", true, false, true, 3.0},
        {"v//vn, normals as written", true, false, false, 1e-3},
        {"v only, normals recomputed", false, false, true, 3.0},
        {"v//vn, some normals 0 0 0, as written", true, true, false, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lxtest::TempDir dir;
        const std::string path = dir.file("Sphere.obj");
        ASSERT_TRUE(lxtest::writeFileBytes(path, sphereWithoutTexture(c.withNormals, c.zeroNormals)));
        auto object = createTriangleMeshObject();
        object->loadOBJ(lxtest::widePath(path), c.recompute);
        const SimpleTriMesh<float>& mesh = object->mesh();
        ASSERT_EQ(mesh.triangleCount(), 2u * 64u * 32u);
        ASSERT_EQ(mesh.tangents.size(), mesh.positions.size());
        int bad = 0, poleCorners = 0;
        for (std::size_t t = 0; t < mesh.triangleCount() && bad < 5; ++t)
            for (int k = 0; k < 3; ++k) {
                const std::size_t v = mesh.vertexIndices[t][k];
                const Vector3f& p = mesh.positions[v];
                const Vector3f& n = mesh.normals[mesh.normalIndices[t][k]];
                const Vector3f& tangent = mesh.tangents[v];
                const std::string where = "triangle " + std::to_string(t) + " corner " + std::to_string(k);
                if (!finite(n) || std::fabs(length(n) - 1.0) > 1e-4 || !finite(tangent) ||
                    std::fabs(length(tangent) - 1.0) > 1e-4) {
                    ADD_FAILURE() << where << ": normal " << n[0] << ' ' << n[1] << ' ' << n[2] << ", tangent "
                                  << tangent[0] << ' ' << tangent[1] << ' ' << tangent[2];
                    ++bad;
                    continue;
                }
                EXPECT_NEAR(angleDegrees(n, tangent), 90.0, 0.01) << where;
                // Outwards everywhere: the unit sphere's normal is its place.
                EXPECT_LT(angleDegrees(n, p), 5.0) << where;
                if (std::fabs(p[2]) > 0.999999f) {
                    ++poleCorners;
                    EXPECT_LT(angleDegrees(n, Vector3f(0.0f, 0.0f, p[2] > 0.0f ? 1.0f : -1.0f)), c.poleDegrees)
                        << where;
                }
            }
        EXPECT_EQ(poleCorners, 2 * 2 * 64 + 2 * 64) << "three corners of each pole's two triangles per slice";
    }
}
