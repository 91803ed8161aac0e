#pragma once
// Harness bodies for the car paint readers of outside input: the flake chunk
// payloads of legacy car paint files and the text of their BRDF chunk. Kept
// in a library of their own so that the other harness libraries do not pull
// the car paint code in. The car paint 2 harness reads material files. Each run function answers how many things it read
// (chunks, values), 0 when the reader refused the input as a whole; only a
// crash, a hang, an allocation beyond the input's bound or an exception other
// than std::exception escaping are findings. The seeds are made by our own
// byte builders.
#include "FuzzTargets.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lxfuzz {

// A 12-byte header for CarPaintBTF::setup (channels, patch size, synthesis
// size in texels, area foreshortening), then chunks, each a kind byte (1 SMPL,
// 2 SYNT, 3 PTCH, 4 LIPL), a little-endian u32 payload size and the payload.
// A fully read BTF is prepared and evaluated. Answers the chunks read.
std::size_t runCarpaintChunks(const std::uint8_t* data, std::size_t size);
// CarPaintBRDF::parse of the text, then the colour table prepared and both
// evaluated. Answers the values read.
std::size_t runCarpaintBrdf(const std::uint8_t* data, std::size_t size);

// A material file opened read-only; each of the first representations of its
// first materials loaded as a car paint 2 from its node and from its item, and
// a loaded paint evaluated. Answers the loads that succeeded plus the values
// evaluated.
std::size_t runCarpaint2(const std::uint8_t* data, std::size_t size);

int fuzzCarpaintChunks(const std::uint8_t* data, std::size_t size);
int fuzzCarpaintBrdf(const std::uint8_t* data, std::size_t size);
int fuzzCarpaint2(const std::uint8_t* data, std::size_t size);

// The car paint harnesses (carpaintchunks, carpaintbrdf, carpaint2), in a
// fixed order.
const std::vector<Harness>& carpaintHarnesses();

// Writes their seeds below `folder`, one sub-folder per harness name.
// Answers the number of files written.
std::size_t writeCarpaintSeeds(const std::string& folder);

std::vector<std::string> carpaintChunkSeeds();
std::vector<std::string> carpaintBrdfSeeds();
// The car paint 2 materials written by our node API into folder/carpaint2.
std::size_t writeCarpaint2Seeds(const std::string& folder);

} // namespace lxfuzz
