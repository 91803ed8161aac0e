#pragma once
// The 3 x 3 matrix that takes a car paint's colours from the colour
// specification they were measured in to the decoder's target colour space.
// Shared by both car paint generations.

#include <memory>
#include <string>

namespace wvf {
class WvfColorSpecNode;
namespace resource {
class ColorSpec;
}
} // namespace wvf

namespace LUMERIX::carpaint {

// Writes the row-major matrix applied to row vectors (out[j] = sum_i in[i]
// m[i][j]) into m. The identity: silently for an empty target text; with an
// error logged on the default logger when the text names no linear colour
// space ("Invalid/unsupported target color space string '<text>'"), when
// there is no source spec, or when no 3 x 3 transform exists between them
// ("Invalid/unsupported source color spec").
void colorMatrixFromSpec(const std::shared_ptr<const wvf::resource::ColorSpec>& source,
                         const std::string& targetColorSpace, float m[9]);
// The same from a colour spec node's shared spec (the file's cache); null
// counts as no source spec.
void colorMatrixFromSpecNode(wvf::WvfColorSpecNode* node, const std::string& targetColorSpace, float m[9]);

} // namespace LUMERIX::carpaint
