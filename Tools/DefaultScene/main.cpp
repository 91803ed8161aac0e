// Writes the viewer's default scene, "Default Scene.mvs", into a folder: a
// UV sphere with texture coordinates wearing a procedural sample material,
// carried in the scene file as its Wvf file. The scene holds no environment
// map: the viewer lights it with its default environment.
//
// usage: lx_default_scene <folder>

#include "MeshBuilders.h"

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneFile.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/materials/WvfMaterial.h>

#include <WvfSample/SampleMaterial.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;
using namespace LUMERIX::mview;

// Removes the material file written on the way, whatever happens.
struct TemporaryFile {
    fs::path path;
    ~TemporaryFile()
    {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
};

void writeDefaultScene(const fs::path& folder)
{
    fs::create_directories(folder);
    const TemporaryFile materialFile{folder / "Default Scene.material.wvf.tmp"};
    wvf::sample::SampleOptions sample;
    sample.texels = 64;
    sample.millimetres = 50.0;
    sample.materialName = "Sample";
    std::string error;
    if (!wvf::sample::writeSampleMaterial(materialFile.path.string(), sample, error))
        throw std::runtime_error("cannot write the sample material: " + error);

    Scene scene;
    scene.setDisplayName(L"Default Scene");
    auto material = std::make_shared<WvfMaterial>();
    // The whole file travels in the scene, so the scene needs nothing beside it.
    material->load(materialFile.path.wstring(), "", -1, nullptr, true);
    scene.addMaterial(material);

    // A sphere of radius 50, the size of the sample material's square.
    auto mesh = meshbuilders::sphereMesh(96, 48);
    // Poles on y instead of z, so that the home view, which looks along z,
    // sees the sphere's side: a rotation by -90 degrees about x, for
    // positions, normals and tangents alike.
    const auto turned = [](const meshbuilders::Mesh::Vec3& v) { return meshbuilders::Mesh::Vec3(v[0], v[2], -v[1]); };
    for (auto& position : mesh.positions)
        position = turned(position) * 50.0f;
    for (auto& normal : mesh.normals)
        normal = turned(normal);
    for (auto& tangent : mesh.tangents)
        tangent = turned(tangent);
    for (auto& normal : mesh.faceNormals)
        normal = turned(normal);
    for (auto& tangent : mesh.faceTangents)
        tangent = turned(tangent);
    mesh.makeBoxEmpty();
    mesh.updateBoundingBox(false);
    auto sphere = createTriangleMeshObject();
    sphere->mesh() = mesh;
    sphere->updateDerivedData();
    sphere->setName(L"Sphere");
    // The sphere's texture coordinates run from 0 to 1 around it and from
    // pole to pole; the material's coordinates are millimetres. 150 lays the
    // 50 mm square three times around the sphere (circumference 314).
    sphere->setTextureScale(150.0f);
    sphere->material = material;
    scene.addObject(sphere);

    SceneFileOptions options;
    options.saveEnvironment = false;
    options.saveCamera = false;
    scene.save((folder / "Default Scene.mvs").wstring(), options);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    try {
        if (!MaterialRegistry::create("WVF"))
            LUMERIX::mview::initialize(nullptr);
        writeDefaultScene(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lx_default_scene: %s\n", e.what());
        return 1;
    }
    return 0;
}
