#pragma once
// Harness body for metadata definition files: the bytes as one definition
// file through WvfMetaDataDefinitionsReader::readFile, then the loaded set
// used as the property tree uses it. Kept in a library of its own so that
// only it pulls the material library in. Seeds: the program's definition set
// and the failure fixtures of the definition tests.
#include "FuzzTargets.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lxfuzz {

// 0 when the bytes are no XML document; 1 for a document the reader refused;
// for a loaded set, 1 plus the definitions, dependency lists and keys it used.
std::size_t runDefinitions(const std::uint8_t* data, std::size_t size);
int fuzzDefinitions(const std::uint8_t* data, std::size_t size);

// The harness "definitions".
const std::vector<Harness>& definitionsHarnesses();

// Copies its seeds into folder/definitions. Answers the number of files written.
std::size_t writeDefinitionsSeeds(const std::string& folder);

} // namespace lxfuzz
