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

// A material file opened read-only; the factorised, Ward and GGX samplers
// read the sampler node of each of its first representations, and each that
// takes one draws and judges a few directions. Answers the samplers that took
// a node.
std::size_t runSampler(const std::uint8_t* data, std::size_t size);

int fuzzSampler(const std::uint8_t* data, std::size_t size);

// Writes the sampler harness's seeds (a generated material with a sampler
// node of each kind) below `folder`/sampler. Answers the number of files.
std::size_t writeSamplerSeeds(const std::string& folder);

// The decoders' harnesses (cpudecoder, sampler).
const std::vector<Harness>& decodeHarnesses();

// Writes a material with one factorised BTF representation (per view or
// full matrix, the latter with a synthesis table when asked), small enough
// for fuzzing; false when a write failed.
bool writeFactorizedBtfSeed(const std::string& path, bool perView, bool synthesis);

// Writes the seeds of the decoders' harnesses below `folder`, one sub-folder
// per harness name. Answers the number of files written.
std::size_t writeDecodeSeeds(const std::string& folder);

} // namespace lxfuzz
