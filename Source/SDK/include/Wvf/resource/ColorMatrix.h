#pragma once
// The 3 x 3 matrix that takes a colour spec's channels into a linear colour
// space named by a text such as "sRGB,E": what decoders apply to the colours
// they hand out when a target colour space is asked for.

#include <array>
#include <memory>
#include <string>

namespace wvf {
class WvfColorSpecNode;
}

namespace wvf::resource {

class ColorSpec;

// A row-major 3 x 3 matrix applied to row vectors (out[j] = sum_i in[i] m[i][j]).
using ColorMatrix3 = std::array<float, 9>;

// The matrix from the source spec's channels to the linear colour space the
// target text names. The identity: silently for an empty target text; with
// an error logged (on the SDK's default logger) when the text names no colour
// space, when there is no source spec, or when no 3 x 3 transform exists
// between them.
ColorMatrix3 colorMatrixFromSpec(const std::shared_ptr<const ColorSpec>& source, const std::string& targetColorSpace);
// The same from a colour spec node's shared spec (the file's cache).
ColorMatrix3 colorMatrixFromSpecNode(WvfColorSpecNode* node, const std::string& targetColorSpace);

} // namespace wvf::resource
