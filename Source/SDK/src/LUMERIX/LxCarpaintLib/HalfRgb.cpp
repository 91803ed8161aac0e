/*
 * Multiplies strided half-float RGB texels, taken as row vectors, by a 3x3 matrix.
 */
#include <LUMERIX/carpaint/HalfRgb.h>

namespace LUMERIX::decode {

void transformHalfRgb(const float matrix[9], const half* begin, const half* end, half* out, std::size_t stride)
{
    if (stride < 3 || !begin || end <= begin)
        return;
    const float m00 = matrix[0], m01 = matrix[1], m02 = matrix[2];
    const float m10 = matrix[3], m11 = matrix[4], m12 = matrix[5];
    const float m20 = matrix[6], m21 = matrix[7], m22 = matrix[8];
    // A last texel needs its three values, not a whole stride.
    const std::size_t length = static_cast<std::size_t>(end - begin);
    // Seven halves at stride 4 give (7 - 3) / 4 + 1 = 2 texels; the test keeps the unsigned
    // subtraction from wrapping.
    const std::size_t texels = length < 3 ? 0 : (length - 3) / stride + 1;
    for (std::size_t i = 0; i < texels; ++i, begin += stride, out += stride) {
        // Read before any write, so out may equal begin.
        const float r = begin[0];
        const float g = begin[1];
        const float b = begin[2];
        out[0] = half(r * m00 + g * m10 + b * m20);
        out[1] = half(r * m01 + g * m11 + b * m21);
        out[2] = half(r * m02 + g * m12 + b * m22);
    }
}

} // namespace LUMERIX::decode
