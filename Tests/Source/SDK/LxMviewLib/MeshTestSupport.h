#pragma once
// Small meshes with known geometry for the mesh tests.
#include <LUMERIX/mview/utils/SimpleTriMesh.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace meshtest {

using Mesh = LUMERIX::mview::SimpleTriMesh<float>;
using base::Vector2f;
using base::Vector3f;
using base::Vector3ui;

// The unit cube: 8 positions, one normal per face named by its own normal
// triples, four texture coordinates; each face is two triangles that agree
// on their shared corners.
inline Mesh cube()
{
    Mesh m;
    for (int i = 0; i < 8; ++i)
        m.positions.emplace_back(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1));
    m.texCoords = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(1, 1), Vector2f(0, 1)};
    // Each face: four corners counter-clockwise seen from outside, its normal.
    const unsigned faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    const Vector3f normals[6] = {Vector3f(0, 0, -1), Vector3f(0, 0, 1), Vector3f(0, -1, 0),
                                 Vector3f(0, 1, 0),  Vector3f(-1, 0, 0), Vector3f(1, 0, 0)};
    for (unsigned f = 0; f < 6; ++f) {
        m.normals.push_back(normals[f]);
        const unsigned* q = faces[f];
        m.vertexIndices.push_back(Vector3ui(q[0], q[1], q[2]));
        m.vertexIndices.push_back(Vector3ui(q[0], q[2], q[3]));
        m.normalIndices.push_back(Vector3ui(f, f, f));
        m.normalIndices.push_back(Vector3ui(f, f, f));
        m.texCoordIndices.push_back(Vector3ui(0, 1, 2));
        m.texCoordIndices.push_back(Vector3ui(0, 2, 3));
    }
    m.computeFaceNormals();
    m.makeBoxEmpty();
    m.updateBoundingBox(true);
    return m;
}

// The regular octahedron with corners on the axes: every corner lies in four
// faces whose normals sum to its own direction.
inline Mesh octahedron(bool withTexCoords)
{
    Mesh m;
    m.positions = {Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
                   Vector3f(0, -1, 0), Vector3f(0, 0, 1), Vector3f(0, 0, -1)};
    const unsigned tris[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                 {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    for (const auto& t : tris)
        m.vertexIndices.push_back(Vector3ui(t[0], t[1], t[2]));
    if (withTexCoords) {
        for (const Vector3f& p : m.positions)
            m.texCoords.emplace_back(p[0] + 0.5f * p[2], p[1] + 0.25f * p[2]);
        m.texCoordIndices = m.vertexIndices;
    }
    m.computeFaceNormals();
    m.makeBoxEmpty();
    m.updateBoundingBox(true);
    return m;
}

// The text of the runtime_error that f() throws; empty when it throws none.
template <typename F>
std::string errorOf(F f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

inline bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace meshtest
