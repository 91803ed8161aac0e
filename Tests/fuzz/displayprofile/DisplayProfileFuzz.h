#pragma once
// Harness body for a display profile: bytes that any X client may publish on
// the root window as a monitor's ICC profile. They are judged by the screen
// helper's usability test (parsed by LittleCMS, 'chad' tag), then turned into
// the display colour space the helper would make (the colour library's table
// built from the profile) and a few colours converted. Kept in a library of
// its own so that only it pulls the interface toolkit in.
#include "FuzzTargets.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lxfuzz {

// 0 for bytes that are no usable profile and give no colour space; else 1
// for a usable profile plus 1 for a colour space made from the bytes.
std::size_t runDisplayProfile(const std::uint8_t* data, std::size_t size);
int fuzzDisplayProfile(const std::uint8_t* data, std::size_t size);

// The harness "displayprofile".
const std::vector<Harness>& displayProfileHarnesses();

// A few of colord-data's monitor profiles (sRGB, a wide gamut, a gamma-only
// one, a tinted one) and the build's fallback display profile, into
// folder/displayprofile; scripts/fuzz.sh adds the rest of colord-data's for a
// campaign. Answers the number of files written.
std::size_t writeDisplayProfileSeeds(const std::string& folder);

} // namespace lxfuzz
