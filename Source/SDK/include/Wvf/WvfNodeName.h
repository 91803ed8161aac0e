#pragma once
// The name of a node of a material file as the interface layers pass it
// around: the encoded (narrow) node name, as encodeNodeName makes it.

#include <string>

namespace wvf {

using WvfNodeName = std::string;

} // namespace wvf
