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

extern template class Texture<half>;

} // namespace LUMERIX::utils
