/*
 * Multiplies 4x4 float matrices and scales 3-vectors to unit length.
 */
#include <LUMERIX/utils/Matrix4.h>

#include <cmath>

namespace LUMERIX::utils {

// The result must be a different object from a and b, since entries are written while later sums
// still read both.
base::Matrix44f& multiplyMatrix4(base::Matrix44f& result, const base::Matrix44f& a, const base::Matrix44f& b) noexcept
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a(r, k) * b(k, c);
            result(r, c) = sum;
        }
    }
    return result;
}

base::Vector3f normalized(const base::Vector3f& v) noexcept
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Avoids dividing by zero; otherwise (3, 0, 4), of length 5, becomes about (0.6, 0, 0.8).
    if (length == 0.0f)
        return v;
    return v * (1.0f / length);
}

} // namespace LUMERIX::utils
