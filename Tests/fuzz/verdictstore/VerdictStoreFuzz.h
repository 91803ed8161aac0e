#pragma once
// Harness body for the file checker's verdict store: the bytes as the store's
// file in the cache folder, read as the gate reads it at its first look-up,
// then looked up; and parsed under a tight bound; then as the marks of a run
// that ended uncleanly, beside a store. Kept in a library of its own
// so that only it pulls the material library in. Seeds: stores and marks written
// by the store's own writer.
#include "FuzzTargets.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lxfuzz {

// 0 for bytes read as nothing; otherwise the entries read as a store, or for
// marks the marked files and one.
std::size_t runVerdictStore(const std::uint8_t* data, std::size_t size);
int fuzzVerdictStore(const std::uint8_t* data, std::size_t size);

// The harness "verdictstore".
const std::vector<Harness>& verdictStoreHarnesses();

// Writes its seeds into folder/verdictstore. Answers the number of files written.
std::size_t writeVerdictStoreSeeds(const std::string& folder);

} // namespace lxfuzz
