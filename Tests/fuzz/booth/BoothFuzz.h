#pragma once
// Harness body for the light booth's configuration file: the bytes as one
// configuration read by readBoothConfiguration. The files a configuration
// names are not opened. Kept in a library of its own so that only it pulls
// the scene viewer library in.
#include "FuzzTargets.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lxfuzz {

// 0 for a refused file; 1 plus the objects of a configuration that was read.
std::size_t runBoothConfiguration(const std::uint8_t* data, std::size_t size);
int fuzzBoothConfiguration(const std::uint8_t* data, std::size_t size);

// The harness "boothconfig".
const std::vector<Harness>& boothHarnesses();

// Configurations as the booth tests write them, into folder/boothconfig.
// Answers the number of files written.
std::size_t writeBoothSeeds(const std::string& folder);

} // namespace lxfuzz
