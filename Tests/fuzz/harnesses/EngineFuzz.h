#pragma once
// Harness bodies for the engine's readers of outside input, kept apart from
// the material file and image harnesses so that those do not pull the engine
// in. Each run function feeds one input to its reader and answers how many
// things it read (triangles, elements, blocks), 0 when the reader refused the
// input as a whole; only a crash, a hang, an allocation beyond the input's
// bound or an exception other than std::runtime_error escaping are findings.
// The seeds are made by our own writers.
#include "FuzzTargets.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lxfuzz {

// A scene object block with its mesh block (TriangleMeshObject::readBlock);
// answers the triangles read.
std::size_t runMeshBlock(const std::uint8_t* data, std::size_t size);
// An OBJ file through both readers and what both loaders do after them;
// answers the triangles both readers found.
std::size_t runObjReader(const std::uint8_t* data, std::size_t size);
// The first byte picks the reader: compressed block, texture blocks (float,
// half, skip), strings, wide strings, spectral table, colour meta data block
// or material base block; the rest is its stream. Answers the elements
// (bytes, texture values, characters) or blocks read.
std::size_t runStreamBlocks(const std::uint8_t* data, std::size_t size);
// A diffuse material's scene-file block (base block, then versions 1 to 3);
// answers the albedo and displacement values read, plus one.
std::size_t runMaterialBlock(const std::uint8_t* data, std::size_t size);
// A material file loaded as the material of a Wvf file (its first material,
// the preferred representation and the one numbered 1), then the CPU side of
// its preparation: a small preview and the CPU copies of its textures.
// Answers the materials loaded plus the textures copied.
std::size_t runWvfMaterial(const std::uint8_t* data, std::size_t size);
// The same file listed and then loaded as a drop loads it, in a process that
// first listed and loaded the project's kept damaged files (as a viewer that
// listed a folder of them): each read only where the material file checker
// admits it. Answers 1 when the material was loaded.
std::size_t runPrimedLoad(const std::uint8_t* data, std::size_t size);

// A scene file read by Scene::read with every material class registered (a
// Wvf material restores its carried file and loads it); answers the
// materials, objects and camera read, plus one.
std::size_t runSceneFile(const std::uint8_t* data, std::size_t size);

// A prefiltered environment's cache file as the scene reads it back
// (CubeMapTexture::readCacheEntry); the first byte picks the shape the entry
// must have, the rest is the file. Answers the values read, 0 when the entry
// was refused.
std::size_t runEnvironmentCache(const std::uint8_t* data, std::size_t size);

// The environment lights' cache file as the scene reads it back
// (readEnvironmentLightsCache); the first byte picks the number of lights and
// channels it must hold, the rest is the file. Answers the lights read, 0
// when the file was refused.
std::size_t runEnvironmentLightsCache(const std::uint8_t* data, std::size_t size);

// The libFuzzer bodies: the run function, answering 0 as libFuzzer expects.
int fuzzMeshBlock(const std::uint8_t* data, std::size_t size);
int fuzzObjReader(const std::uint8_t* data, std::size_t size);
int fuzzStreamBlocks(const std::uint8_t* data, std::size_t size);
int fuzzMaterialBlock(const std::uint8_t* data, std::size_t size);
int fuzzWvfMaterial(const std::uint8_t* data, std::size_t size);
int fuzzPrimedLoad(const std::uint8_t* data, std::size_t size);
int fuzzSceneFile(const std::uint8_t* data, std::size_t size);
int fuzzEnvironmentCache(const std::uint8_t* data, std::size_t size);
int fuzzEnvironmentLightsCache(const std::uint8_t* data, std::size_t size);

// The engine's harnesses (meshblock, obj, streamblocks, materialblock,
// wvfmaterial, scenefile, envcache, envlights), in a fixed order.
const std::vector<Harness>& engineHarnesses();

// Writes the seeds of the engine's harnesses below `folder`, one sub-folder
// per harness name. Answers the number of files written.
std::size_t writeEngineSeeds(const std::string& folder);
// The same for the Wvf material's harness alone (its share of the above).
std::size_t writeWvfMaterialSeeds(const std::string& folder);
// The same seeds for the primed load's harness.
std::size_t writePrimedLoadSeeds(const std::string& folder);

std::vector<std::string> meshBlockSeeds();
std::vector<std::string> objReaderSeeds();
std::vector<std::string> streamBlockSeeds();
std::vector<std::string> materialBlockSeeds();
// Blocks of the legacy material classes (kind 0 BTF, 1 car paint, 2
// transparent BTF), each carrying a small legacy file.
struct LegacySeed {
    int kind;
    std::string block;
};
std::vector<LegacySeed> legacyMaterialSeeds();
// Files of the sample-material generator, one per variant.
std::vector<std::string> wvfMaterialSeeds();
// Scene::save of an empty scene, a named one with a camera, one with an
// environment, a diffuse material and a triangle, and one carrying a Wvf file.
std::vector<std::string> sceneFileSeeds();
// Cache files as the engine writes them, one per entry shape, each after
// the byte that picks its shape.
std::vector<std::string> environmentCacheSeeds();
// Lights cache files as the engine writes them, one per shape, each after the
// byte that picks its shape.
std::vector<std::string> environmentLightsCacheSeeds();

} // namespace lxfuzz
