/*
 * Builds each mesh as parallel arrays: a vertex adds one position, normal, tangent and texture
 * coordinate together, and triangles go into the position indices only. finish() then reuses those
 * indices for normals and texture coordinates and computes the box, so a builder calls it last.
 * writeOBJ() takes a finished mesh, since it reads all three index arrays.
 */
#include "MeshBuilders.h"

#include <cmath>
#include <fstream>
#include <locale>
#include <stdexcept>

namespace meshbuilders {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Sharing the indices holds only while the arrays grow in step: a vertex added without its normal
// would shift the normals of all later ones.
void finish(Mesh& m)
{
    m.normalIndices = m.vertexIndices;
    m.texCoordIndices = m.vertexIndices;
    m.validateIndices(false, false);
    m.makeBoxEmpty();
    m.updateBoundingBox(true);
}

} // namespace

// Gives (slices + 1) * (stacks + 1) vertices: 64 by 32 makes 65 * 33 = 2145. Both counts are
// divisors and must be at least 1. The extra column repeats the first one's place with u = 1
// instead of 0, so the texture does not run backwards across the last slice.
Mesh sphereMesh(int slices, int stacks)
{
    Mesh m;
    for (int j = 0; j <= stacks; ++j) {
        const double theta = kPi * j / stacks;
        for (int i = 0; i <= slices; ++i) {
            const double phi = 2.0 * kPi * i / slices;
            const base::Vector3f p(float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)),
                                   float(std::cos(theta)));
            m.positions.push_back(p);
            m.normals.push_back(p);
            // The direction of growing phi, without theta in it, so it keeps unit length even at
            // the poles, where the circle shrinks to a point.
            m.tangents.push_back(base::Vector3f(float(-std::sin(phi)), float(std::cos(phi)), 0.0f));
            m.texCoords.push_back(base::Vector2f(float(i) / slices, float(j) / stacks));
        }
    }
    const auto index = [slices](int i, int j) { return unsigned(j * (slices + 1) + i); };
    for (int j = 0; j < stacks; ++j)
        for (int i = 0; i < slices; ++i) {
            // At a pole one edge of the quad shrinks to a point, so one triangle has no area: the
            // first in the top row, the second in the bottom row.
            const unsigned a = index(i, j), b = index(i + 1, j), c = index(i + 1, j + 1), d = index(i, j + 1);
            // Counter-clockwise seen from outside: theta, then phi.
            m.vertexIndices.push_back(base::Vector3ui(a, d, b));
            m.vertexIndices.push_back(base::Vector3ui(b, d, c));
        }
    finish(m);
    return m;
}

// Six faces with four corners of their own give 24 vertices, so each face keeps its flat normal.
// lo must lie below hi on each axis: normals and winding follow the side, not the coordinates.
Mesh boxMesh(const base::Vector3f& lo, const base::Vector3f& hi)
{
    Mesh m;
    // Per face: the axis, the side and two in-plane axes forming a right-handed
    // frame with the outward normal.
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            // Cyclic order keeps the frame right-handed: for axis y (1), u is z (2) and v is x
            // (0), and z cross x is y.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            base::Vector3f n(0, 0, 0);
            n[axis] = side ? 1.0f : -1.0f;
            const unsigned first = unsigned(m.positions.size());
            const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (const auto& c : corners) {
                base::Vector3f p;
                p[axis] = side ? hi[axis] : lo[axis];
                p[u] = c[0] ? hi[u] : lo[u];
                p[v] = c[1] ? hi[v] : lo[v];
                m.positions.push_back(p);
                m.normals.push_back(n);
                base::Vector3f t(0, 0, 0);
                t[u] = 1.0f;
                m.tangents.push_back(t);
                m.texCoords.push_back(base::Vector2f(c[0], c[1]));
            }
            // (u, v, n) is right-handed for the + side; the - side flips.
            if (side) {
                m.vertexIndices.push_back(base::Vector3ui(first, first + 1, first + 2));
                m.vertexIndices.push_back(base::Vector3ui(first, first + 2, first + 3));
            } else {
                m.vertexIndices.push_back(base::Vector3ui(first, first + 2, first + 1));
                m.vertexIndices.push_back(base::Vector3ui(first, first + 3, first + 2));
            }
        }
    finish(m);
    return m;
}

Mesh planeMesh(float size)
{
    Mesh m;
    const float h = size / 2.0f;
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners) {
        // u runs along +x, v along +y, so (u, v, +z) is right-handed.
        m.positions.push_back(base::Vector3f(c[0] ? h : -h, c[1] ? h : -h, 0.0f));
        m.normals.push_back(base::Vector3f(0.0f, 0.0f, 1.0f));
        m.tangents.push_back(base::Vector3f(1.0f, 0.0f, 0.0f));
        m.texCoords.push_back(base::Vector2f(c[0], c[1]));
    }
    // The two triangles share the diagonal from corner 0 to corner 2.
    m.vertexIndices.push_back(base::Vector3ui(0, 1, 2));
    m.vertexIndices.push_back(base::Vector3ui(0, 2, 3));
    finish(m);
    return m;
}

void writeOBJ(const Mesh& mesh, const std::string& path, const std::string& comment)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("Cannot write " + path);
    // A stream starts with the global locale, which could write a decimal comma or group the
    // digits of an index, so this precedes the first number.
    out.imbue(std::locale::classic());
    out.precision(9);
    out << "# " << comment << "\n";
    for (const auto& p : mesh.positions)
        out << "v " << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
    for (const auto& t : mesh.texCoords)
        out << "vt " << t[0] << ' ' << t[1] << '\n';
    for (const auto& n : mesh.normals)
        out << "vn " << n[0] << ' ' << n[1] << ' ' << n[2] << '\n';
    for (std::size_t f = 0; f < mesh.vertexIndices.size(); ++f) {
        out << 'f';
        for (int k = 0; k < 3; ++k)
            out << ' ' << mesh.vertexIndices[f][k] + 1 << '/' << mesh.texCoordIndices[f][k] + 1 << '/'
                << mesh.normalIndices[f][k] + 1;
        out << '\n';
    }
    // Buffered text may fail only when it is written out; flushing here lets the check below see
    // that, whereas the destructor would not report it.
    out.flush();
    if (!out)
        throw std::runtime_error("Cannot write " + path);
}

} // namespace meshbuilders
