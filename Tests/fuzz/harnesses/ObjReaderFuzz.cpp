#include "EngineFuzz.h"

#include <LUMERIX/mview/utils/OBJReader.h>

#include <stdexcept>

namespace lxfuzz {
namespace {

// The steps both loaders run after reading.
void finish(LUMERIX::mview::SimpleTriMesh<float>& mesh)
{
    mesh.validateIndices(true, true);
    mesh.computeSmoothNormalsAndTangents();
    LUMERIX::mview::SimpleTriMesh<float> unified;
    LUMERIX::mview::unifyIndices(mesh, unified);
}

} // namespace

std::size_t runObjReader(const std::uint8_t* data, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    std::size_t triangles = 0;
    try {
        LUMERIX::mview::SimpleTriMesh<float> mesh;
        LUMERIX::mview::parseOBJ(text, size, mesh);
        triangles += mesh.vertexIndices.size();
        finish(mesh);
    } catch (const std::runtime_error&) {
    }
    try {
        for (const auto& group : LUMERIX::mview::parseOBJGroups(text, size)) {
            triangles += group->vertexIndices.size();
            finish(*group);
        }
    } catch (const std::runtime_error&) {
    }
    return triangles;
}

std::vector<std::string> objReaderSeeds()
{
    return {
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\n"
        "g a\nf 1/1/1 2/2/1 3/3/1 4/1/1\ng b\nf 1//1 3//1 4//1\nf 1 2 3 4\r\n",
        "v 1 2.5e1 -3\nv .5 +2. 3\nv 0 0 1\nf 1/1 2/2 3/3\nf 1/1/ 2/2/ 3/3/\nf 1 1 2\ng\ng  x \nf 3 2 1 \n",
        // Values that are no finite number, which the index check refuses.
        "v 1e309 0 0\nv nan 0 0\nv 0 1e39 -inf\nv 0 0 0\nvn nan 0 1\nvt inf 0\n"
        "f 1 2 3\nf 4/1/1 4/1/1 1/1/1\ng a\nf 1//1 2//1 4//1\n",
        // A pole as copies without texture coordinates (triangles without
        // area), and copies crowded at one place with normals of their own.
        "v 0 0 1\nv 0 0 1\nv 0 0 1\nv 1 0 0\nv 0 1 0\nv -1 0 0\nvn 0 0 1\nvn 0 0 -1\n"
        "f 1//1 4//1 2//1\nf 2//1 4//1 5//1\nf 2//1 5//1 3//1\nf 3//2 5//2 6//2\nf 1 2 3\nf 1 3 6\n",
    };
}

} // namespace lxfuzz
