/*
 * Reads a serialized triangle mesh from the input, unifies its indices and writes it again,
 * answering the number of triangles or 0 for a refused block; the seeds are two flat discs written
 * by the same class.
 */
#include "EngineFuzz.h"

#include <LUMERIX/mview/TriangleMeshObject.h>

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace lxfuzz {

std::size_t runMeshBlock(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    LUMERIX::mview::TriangleMeshObject object;
    try {
        object.readBlock(in, nullptr);
    } catch (const std::runtime_error&) {
        return 0;
    }
    // What was accepted must be usable: unify it and write it again.
    LUMERIX::mview::SimpleTriMesh<float> unified;
    LUMERIX::mview::unifyIndices(object.mesh(), unified);
    std::ostringstream out;
    object.writeBlock(out, nullptr);
    return object.mesh().vertexIndices.size();
}

std::vector<std::string> meshBlockSeeds()
{
    std::vector<std::string> seeds;
    for (std::size_t n : {3u, 86u}) {
        LUMERIX::mview::TriangleMeshObject object;
        object.setName(L"seed");
        auto& m = object.mesh();
        for (std::size_t i = 0; i < n; ++i) {
            const float a = 6.2831853f * float(i) / float(n);
            m.positions.emplace_back(std::cos(a), std::sin(a), 0.0f);
            m.texCoords.emplace_back(std::cos(a), std::sin(a));
        }
        // A fan around vertex 0 with n - 2 triangles: n = 3 gives (0, 1, 2) alone, n = 86 gives
        // 84.
        for (unsigned i = 1; i + 1 < n; ++i)
            m.vertexIndices.push_back(base::Vector3ui(0, i, i + 1));
        // Each position has its own texture coordinate at the same index, so the triangles can be
        // shared.
        m.texCoordIndices = m.vertexIndices;
        m.computeSmoothNormalsAndTangents();
        std::ostringstream out;
        object.writeBlock(out, nullptr);
        seeds.push_back(out.str());
    }
    return seeds;
}

} // namespace lxfuzz
