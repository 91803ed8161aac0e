// Writes the program's own objects into a folder: "Sphere.obj", "Cube.obj"
// and "Plane.obj", with texture coordinates and normals, from the mesh
// builders the rendering tests draw.
//
// usage: lx_object_meshes <folder>

#include "MeshBuilders.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        meshbuilders::writeOBJ(meshbuilders::sphereMesh(64, 32), (folder / "Sphere.obj").string(),
                               "A unit sphere, 64 slices and 32 stacks");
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
