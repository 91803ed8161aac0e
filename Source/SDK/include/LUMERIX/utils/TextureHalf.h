#pragma once
// Textures of Imath's `half` (IEEE 754 binary16) elements and the operations
// that need the full half type. Texture.h only declares half; include this
// header wherever half values are read, written or converted, and nowhere
// else: Imath's half.h brings the standard streams and the x86 intrinsics.

#include <LUMERIX/utils/Texture.h>

#include <Imath/half.h>

#include <cstddef>

namespace LUMERIX::utils {

// For k < n: dst[k * stride] = half(dst[k * stride] + src[k * stride] * s),
// computed in float.
void addScaled(half* dst, const half* src, half s, std::size_t n, std::size_t stride);

// The q-quantile of the count values at 0, stride, 2 * stride, ...: the
// value at position floor(q * count) (q taken as float, the product in
// double, at most the last position) of the values sorted ascending. NaN
// values are left out (they have no place in the order and would break the
// sort); 0 when no value is left.
half quantileOfHalfValues(float q, const half* values, std::size_t count, std::size_t stride);

extern template class Texture<half>;

} // namespace LUMERIX::utils
