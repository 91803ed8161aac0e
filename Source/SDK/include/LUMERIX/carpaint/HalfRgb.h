#pragma once
// The colour-matrix transform of half-float RGB texels that both car paint
// texture decoders apply to their colour tables and flake atlases.

#include <Imath/half.h>

#include <cstddef>

namespace LUMERIX::decode {

// For each texel from begin to end (advancing by `stride` halves): its first
// three values as floats times the row-major 3 x 3 matrix (out[j] = sum_i
// in[i] m[i][j]), rounded to the nearest half (ties to even, zero keeps its
// sign) and written at `out`, which advances by the same stride. `out` may be
// `begin` (in place); other overlaps are not allowed. The last texel needs its
// three values, not a whole stride.
void transformHalfRgb(const float matrix[9], const half* begin, const half* end, half* out, std::size_t stride = 3);

} // namespace LUMERIX::decode
