/*
 * Bends a direction towards or away from the z axis by a power curve on its polar angle, keeping
 * its azimuth.
 */
#include <LUMERIX/legacy/core/NormalExaggeration.h>

#include <base/MathConstants.h>

#include <algorithm>
#include <cmath>

namespace LUMERIX::legacy::common {

void exaggerateNormal(float dir[3], float e)
{
    if (e == 0.0f)
        return;
    constexpr float kHalfPi = base::kPiF / 2.0f;
    constexpr float kTwoPi = 2.0f * base::kPiF;
    const float theta = std::acos(std::clamp(dir[2], -1.0f, 1.0f));
    float phi = std::atan2(dir[1], dir[0]);
    if (phi < 0.0f)
        phi += kTwoPi;
    // An angle of 90 degrees stays put; with e = 0.5, 22.5 degrees becomes 45.
    const float warped = std::pow(theta / kHalfPi, 1.0f - e) * kHalfPi;
    const float s = std::sin(warped);
    dir[0] = std::cos(phi) * s;
    dir[1] = std::sin(phi) * s;
    dir[2] = std::cos(warped);
}

} // namespace LUMERIX::legacy::common
