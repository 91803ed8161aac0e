// Writes the program's own objects into a folder: "Sphere.obj", "Cube.obj"
// and "Plane.obj", with texture coordinates and normals, from the mesh
// builders the rendering tests draw.
//
// The sphere's poles lie on y and its texture seam (where u wraps) at -z,
// behind it as the home view, which looks along -z, sees it: a material
// meets itself across the seam where it does not fit a whole number of
// times around the sphere, and the home view looks at the sphere's front,
// not at a pole with the seam running from it to the edge.
//
// usage: lx_object_meshes <folder>

#include "MeshBuilders.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

namespace {

// The builder's sphere (poles on z, the seam at +x) turned so that its
// poles lie on y and its seam at -z: (x, y, z) becomes (-y, z, -x), for
// positions, normals and tangents alike.
meshbuilders::Mesh shippedSphere()
{
    meshbuilders::Mesh mesh = meshbuilders::sphereMesh(64, 32);
    // Adding 0 writes a zero without its sign.
    const auto turned = [](const meshbuilders::Mesh::Vec3& v) {
        return meshbuilders::Mesh::Vec3(0.0f - v[1], v[2], 0.0f - v[0]);
    };
    for (auto* vectors : {&mesh.positions, &mesh.normals, &mesh.tangents, &mesh.faceNormals, &mesh.faceTangents})
        for (auto& v : *vectors)
            v = turned(v);
    mesh.makeBoxEmpty();
    mesh.updateBoundingBox(false);
    return mesh;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        meshbuilders::writeOBJ(shippedSphere(), (folder / "Sphere.obj").string(),
                               "A unit sphere, 64 slices and 32 stacks, poles on y, texture seam at -z");
        meshbuilders::writeOBJ(meshbuilders::boxMesh(base::Vector3f(-1, -1, -1), base::Vector3f(1, 1, 1)),
                               (folder / "Cube.obj").string(), "A cube of side 2");
        meshbuilders::writeOBJ(meshbuilders::planeMesh(2.0f), (folder / "Plane.obj").string(),
                               "A square of side 2 facing +z");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lx_object_meshes: %s\n", e.what());
        return 1;
    }
    return 0;
}
