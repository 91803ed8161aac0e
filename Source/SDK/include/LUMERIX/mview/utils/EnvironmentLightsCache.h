#pragma once
// The cache file of the directional lights extracted from an environment
// (extractEnvironmentLights): text in the classic locale, line 1 the format
// version 2, then one line per light (x y z of its direction, a tab before
// each colour value and before its solid angle), with the stream's default
// float formatting. A last line says what the lights were made from and by
// and carries a checksum of everything before it:
//   "source <16 hex digits> extractor <version> checksum <16 hex digits>"
// (the first a hash of the source's description, the checksum one of every
// byte before the word "checksum"). Readers of the plain format read the
// lights and stop before it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace LUMERIX::mview {

struct EnvironmentLightSet {
    std::vector<std::array<float, 3>> directions;
    std::vector<std::vector<float>> colors;
    std::vector<float> solidAngles;
};

// Raised whenever the extraction makes other lights from the same image.
constexpr int kEnvironmentLightsExtractorVersion = 1;

// The largest file n lights of that many channels can be written as; a
// larger one is refused by its size on disk, before it is read.
std::uint64_t environmentLightsCacheSizeLimit(std::size_t n, std::size_t channels);

// The file's text for the lights made from the environment that `source`
// describes (its key and size).
std::string environmentLightsCacheText(const EnvironmentLightSet& lights, const std::string& source);

// Reads the cache file at `path` (UTF-8) into `lights`, which must hold n
// lights of `channels` colour values made from `source` by this extractor.
// Failures are std::runtime_error, whose text the scene logs: "Cache is too
// old" (a version below 2), "Cannot read <path>" (cannot be opened, or the
// lights cannot be read), "Cache file is too large" (beyond
// environmentLightsCacheSizeLimit), "Cache is damaged" (no last line, or
// bytes that do not match its checksum), "Cache was made from another
// environment or extractor".
void readEnvironmentLightsCache(const std::string& path, std::size_t n, std::size_t channels,
                                const std::string& source, EnvironmentLightSet& lights);

} // namespace LUMERIX::mview
