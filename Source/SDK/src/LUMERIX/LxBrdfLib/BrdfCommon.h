#pragma once
// Small helpers shared by the model sources (not part of the public interface).

#include <LUMERIX/brdf/LambertBasedBrdfModel.h>

#include <base/MathConstants.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace LUMERIX::brdf::detail {

inline float clampf(float x, float lo, float hi)
{
    return std::min(hi, std::max(lo, x));
}

inline Vec3<float> normalized(Vec3<float> v)
{
    v.normalize();
    return v;
}

// The angle θh between the normal and the half vector H = L + V enters the
// Ward, Beckmann and GGX lobes as sin²θh or tan²θh, multiplied by 1 / α²
// (up to several hundred) inside an exponential or a square, so its absolute
// error becomes the lobe's relative error. Near the specular peak sin²θh is
// small, and forming it in float as 1 - cos²θh or HoH / NoH² - 1 leaves an
// absolute error of about 1e-7, which the lobe turns into a few 1e-5. Both
// are therefore taken in double from the float vectors, whose products and
// sums are then nearly exact. N need not be exactly unit (a normalised float
// vector is off by an ulp); each function keeps the meaning of its formula
// for the N it is given.

// tan²θh = |N × H|² / (|N|² (N·H)²): the squared length of H's tangential
// part (against the direction of N) over its squared height along N.
// Requires N·H > 0.
template <class T>
T halfVectorTan2(const Vec3<T>& N, const Vec3<T>& L, const Vec3<T>& V)
{
    const double hx = double(L.x()) + double(V.x());
    const double hy = double(L.y()) + double(V.y());
    const double hz = double(L.z()) + double(V.z());
    const double nx = N.x(), ny = N.y(), nz = N.z();
    const double nh = nx * hx + ny * hy + nz * hz;
    const double nn = nx * nx + ny * ny + nz * nz;
    const double hh = hx * hx + hy * hy + hz * hz;
    return static_cast<T>(std::max(0.0, nn * hh - nh * nh) / (nn * nh * nh));
}

// sin²θh = 1 - (N·Ĥ)² with Ĥ = normalise(L + V).
template <class T>
T halfVectorSin2(const Vec3<T>& N, const Vec3<T>& L, const Vec3<T>& V)
{
    const double hx = double(L.x()) + double(V.x());
    const double hy = double(L.y()) + double(V.y());
    const double hz = double(L.z()) + double(V.z());
    const double nh = double(N.x()) * hx + double(N.y()) * hy + double(N.z()) * hz;
    const double hh = hx * hx + hy * hy + hz * hz;
    return static_cast<T>(std::max(0.0, 1.0 - nh * nh / hh));
}

// Turns an anisotropy rotation by a quarter turn towards 0.
inline float turnRotation(float rotation)
{
    constexpr float kHalfPi = base::kPiF / 2.0f;
    return rotation >= 0.0f ? rotation - kHalfPi : rotation + kHalfPi;
}

// The canonical order of a roughness pair with a near-isotropic snap: within
// a ratio of 1.05 both take their mean and the rotation is 0; otherwise the
// pair is swapped (rotation turned) when the first is the larger.
inline void snapOrSwapRoughness(float& a, float& b, float* rotation)
{
    const float ratio = std::max(a, b) / std::min(a, b);
    if (ratio < 1.05f) {
        const float mean = (a + b) * 0.5f;
        a = mean;
        b = mean;
        if (rotation)
            *rotation = 0.0f;
    } else if (a > b) {
        std::swap(a, b);
        if (rotation)
            *rotation = turnRotation(*rotation);
    }
}

// The half vector's slopes (t0·H, b0·H) / N·H in the unrotated tangent frame
// of the anisotropic Ward lobes and records, t0 = normalise(n.z, 0, -n.x),
// b0 = normalise(n × t0): the exponent's arguments. Near the peak both dot
// products are small differences of products of order 1, so they are taken
// in double, with the frame, from the float vectors.
inline void wardHalfSlopes(const Vec3<float>& n, const Vec3<float>& L, const Vec3<float>& V, float& hx, float& hy)
{
    const double nx = n.x(), ny = n.y(), nz = n.z();
    const double x = double(L.x()) + double(V.x());
    const double y = double(L.y()) + double(V.y());
    const double z = double(L.z()) + double(V.z());
    // t0 = (nz, 0, -nx) / r; n × t0 = (-ny nx, nx² + nz², -ny nz) / r.
    const double r = std::sqrt(nz * nz + nx * nx);
    if (r == 0.0) {
        // A normal along y has no frame: both axes are zero, so the slopes.
        hx = 0.0f;
        hy = 0.0f;
        return;
    }
    const double bx = -ny * nx, by = nx * nx + nz * nz, bz = -ny * nz;
    const double nh = nx * x + ny * y + nz * z;
    hx = static_cast<float>((nz * x - nx * z) / r / nh);
    hy = static_cast<float>((bx * x + by * y + bz * z) / std::sqrt(bx * bx + by * by + bz * bz) / nh);
}

// Regularisation weight of the Ward and GGX roughness values (threshold t).
float roughnessRegularization(const float* r0, const float* r1, float lo, float hi, float t);

// Penalty of roughness entries u = 0.1 / alpha outside the box of a bound set.
float roughnessBoxPenalty(const float* u0, const float* u1, float lo, float hi, const float* minimum);

} // namespace LUMERIX::brdf::detail
