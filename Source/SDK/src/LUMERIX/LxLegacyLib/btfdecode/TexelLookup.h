#pragma once
// The texel look-up the legacy decoders share: a texture coordinate wrapped
// into [0, 1) and rounded to one of n positions.

#include <cmath>
#include <cstdint>

namespace LUMERIX::legacy::btfdecode {

// (integer part of (fract(c) n + 0.5)) mod n; 0 for a coordinate that is not
// finite or an empty axis.
inline std::uint64_t wrappedTexel(float c, std::uint64_t n)
{
    if (!std::isfinite(c) || n == 0)
        return 0;
    const float p = (c - std::floor(c)) * float(n) + 0.5f;
    return std::uint64_t(p) % n;
}

} // namespace LUMERIX::legacy::btfdecode
