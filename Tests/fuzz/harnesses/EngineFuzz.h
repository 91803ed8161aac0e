#pragma once
// libFuzzer bodies for the engine's readers of outside input. Each takes one
// input, returns 0, and lets nothing but a crash, a hang, an allocation
// beyond the input's bound or an exception other than std::runtime_error
// escape (those are findings). The seeds are made by our own writers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lxfuzz {

// A scene object block with its mesh block (TriangleMeshObject::readBlock).
int fuzzMeshBlock(const std::uint8_t* data, std::size_t size);
// An OBJ file through both readers and what both loaders do after them.
int fuzzObjReader(const std::uint8_t* data, std::size_t size);
// The first byte picks the reader: compressed block, texture blocks (float,
// half, skip), strings, wide strings, spectral table, colour meta data block
// or material base block; the rest is its stream.
int fuzzStreamBlocks(const std::uint8_t* data, std::size_t size);

std::vector<std::string> meshBlockSeeds();
std::vector<std::string> objReaderSeeds();
std::vector<std::string> streamBlockSeeds();

} // namespace lxfuzz
