#pragma once
// Harness body for the material file handler: the bytes as a material file
// read as the material browser reads it (what the file holds, each material
// with its thumbnails, metadata and approval, the catalog and multi-layered
// descriptors). Read in this process, as the file checker's helper does.
// Seeds: sample files of every kind the browser lists.
#include "FuzzTargets.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lxfuzz {

// 0 when the handler refuses the file; otherwise 1 plus the descriptors and
// thumbnails it made.
std::size_t runMaterialHandler(const std::uint8_t* data, std::size_t size);
int fuzzMaterialHandler(const std::uint8_t* data, std::size_t size);

// The harness "materialhandler".
const std::vector<Harness>& materialHandlerHarnesses();

// Writes its seeds into folder/materialhandler. Answers the number of files written.
std::size_t writeMaterialHandlerSeeds(const std::string& folder);

} // namespace lxfuzz
