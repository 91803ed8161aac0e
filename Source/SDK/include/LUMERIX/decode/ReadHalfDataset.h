#pragma once
// Reading half-float datasets of the Wvf tree into Imath half arrays.

#include <LUMERIX/utils/TextureFwd.h>

#include <cstdint>
#include <string>

namespace wvf {

class WvfBaseNode;

// Reads the node's dataset `name` into `values` when it holds exactly `count`
// elements: 16-bit datasets (the format stores half floats as their bit
// patterns) bit for bit, float datasets rounded to the nearest half. False,
// with `values` untouched, when the dataset is missing, holds another number
// of elements or cannot be read.
bool readHalfDataset(const WvfBaseNode& node, const std::string& name, half* values, std::uint64_t count);

} // namespace wvf
