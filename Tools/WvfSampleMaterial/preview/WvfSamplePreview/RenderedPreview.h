#pragma once
// Previews rendered by the CPU decoders for sample files: the step above the
// sample-material library, which links no decoder (the reflectance-model and
// fitting tests link that library).

#include <string>

namespace wvf::sample {

// Replaces the preview MIP map of every material's preferred representation
// in the file by a 256-pixel image the material's CPU decoder computes (with
// alpha when the material has transparency). False with a message.
bool renderPreviews(const std::string& path, std::string& error);

} // namespace wvf::sample
