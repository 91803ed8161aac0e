#pragma once
// The harness of the material item reader, the SVBRDF loader and the flat
// decoding interface, kept apart from the material file and image harnesses
// (lx_fuzz_targets) so that those do not pull the reflectance models and the
// decoders in.
#include "FuzzTargets.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lxfuzz {

// The bytes as a material file: opened through the flat decoding interface
// (materials, preferred and numbered representations, classes, type keys)
// and through WvfFile, every material's representations read into item
// trees, SVBRDF representations loaded into Svbrdf objects that pack their
// shader textures and are evaluated, and decoders created for every
// representation. Answers the materials, representations, items and
// textures read, 0 when the file cannot be opened at all.
std::size_t runWvfItems(const std::uint8_t* data, std::size_t size);

// The libFuzzer body: the run function, answering 0 as libFuzzer expects.
int fuzzWvfItems(const std::uint8_t* data, std::size_t size);

// The harnesses of this library (wvfitems), in a fixed order.
const std::vector<Harness>& itemsHarnesses();

// Writes the seeds of this library's harnesses below `folder`, one
// sub-folder per harness name: the sample materials of every variant and the
// material file seeds. Answers the number of files written.
std::size_t writeItemsSeeds(const std::string& folder);

} // namespace lxfuzz
