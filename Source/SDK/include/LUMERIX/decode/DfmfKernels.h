#pragma once
// The texture kernels of full-matrix factorised BTFs, shared by the decoder
// of the current files and the decoder of the legacy DFMF files.

#include <LUMERIX/legacy/core/MFStore.h>

#include <cstddef>

namespace LUMERIX::utils {
template <typename T>
class Texture;
}

namespace LUMERIX::decode {

class MatFac;
struct SynthesisTable;

// The angular texture over the parabolic maps of light (layers, R x R of
// kPmapResolution) and view (the R x R cells of each of the T x T factor
// tiles, T the integer part of sqrt(groups)): texel (tx R + j, ty R + i) of
// layer a R + b holds factors 4 (ty T + tx) .. + 3 interpolated from the
// rows view * lightCount + light of `m`; groups the record lacks are 0.
void pmapAngular(const MatFac& mf, const btf::MFStore<float>& m, std::size_t groups, utils::Texture<half>& out);

// groups layers of four factors each: texel (x, y, g) = right[t][4 g + k] of
// texel t = y width + x, 0 for factors the record does not have. `out` is
// sized by the caller (width x height x at least firstLayer + groups x 4).
void spatialLayers(const btf::MFStore<float>& m, std::size_t width, std::size_t height, std::size_t groups,
                   utils::Texture<half>& out, std::size_t firstLayer = 0);

// Re-tiles a spatial texture of `groups` layers into the stored tiles of a
// synthesis table: tile (ty, tx) of the image goes to layers
// (ty numTilesX + tx) groups .. + groups - 1 of a tileWidth x tileHeight
// texture. The table's tiles must lie inside the image.
void synthesisTiles(const SynthesisTable& table, std::size_t groups, utils::Texture<half>& img);

} // namespace LUMERIX::decode
