#pragma once
// Harness bodies for the CPU decoders, kept apart from the material file and
// image harnesses so that those do not pull the decoders and reflectance
// models in. The seeds are made by the sample-material generator.
#include "FuzzTargets.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lxfuzz {

// A material file opened read-only; a CPU decoder is created for each of its
// first representations (SVBRDF and layered ones have one) and renders a
// small preview. Answers the preview pixels rendered.
std::size_t runCpuDecoder(const std::uint8_t* data, std::size_t size);

int fuzzCpuDecoder(const std::uint8_t* data, std::size_t size);

// The decoders' harnesses (cpudecoder).
const std::vector<Harness>& decodeHarnesses();

// Writes a material with one factorised BTF representation (per view or
// full matrix, the latter with a synthesis table when asked), small enough
// for fuzzing; false when a write failed.
bool writeFactorizedBtfSeed(const std::string& path, bool perView, bool synthesis);

// Writes the seeds of the decoders' harnesses below `folder`, one sub-folder
// per harness name. Answers the number of files written.
std::size_t writeDecodeSeeds(const std::string& folder);

} // namespace lxfuzz
