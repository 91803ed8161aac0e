#pragma once
// The material file checker's reads for loading one material onto an object:
// what the viewer's load reads, in the checker's reader.
//
// The engine's load as the viewer makes it (the file, its material and
// representation, every resource of the SVBRDF, the Gaussian high-gloss
// conversion with its k-means, lobe fits and integral texture layout, the
// decoders built from the converted item), then the CPU side of the
// material's preparation (a small preview and the CPU copies of the
// decoder's textures); the GPU work needs no file. The integral tables'
// values are not computed (fitting::gaussian::SkipIntegralValues): they
// read nothing from the file, only values the load has read already, and
// are most of a GGX material's load.

#include <string>

namespace LUMERIX::mview {
class WvfMaterial;
}

namespace wvf::probe {

// The reads into `material`; throws what the engine's load throws.
void readLoad(LUMERIX::mview::WvfMaterial& material, const std::wstring& path, const std::string& materialName,
              int representation, bool gaussianHighGloss);

} // namespace wvf::probe
