#pragma once
// Harness body for the legacy measurement files: the bytes as a file opened
// through the legacy decoder factory, then a few evaluations, the textures,
// the uniforms and the shader text of the decoder that took it. Kept in a
// library of its own so that only it pulls the legacy decoders in.
#include "FuzzTargets.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lxfuzz {

// 0 for a refused file; 1 plus what the decoder produced for one it read.
std::size_t runLegacy(const std::uint8_t* data, std::size_t size);
int fuzzLegacy(const std::uint8_t* data, std::size_t size);

// The harness "legacy".
const std::vector<Harness>& legacyHarnesses();

// Files of the legacy test writer into folder/legacy. Answers the number of
// files written.
std::size_t writeLegacySeeds(const std::string& folder);

} // namespace lxfuzz
