#pragma once
// Real spherical harmonics of order n: bands l = 0 .. n-1, n^2 coefficients.
//
// Angles: theta is the polar angle from +z, phi the azimuth from +x towards +y
// in [0, 2 pi); the direction of (theta, phi) is
// (sin theta cos phi, sin theta sin phi, cos theta).
//
// Coefficient order: band l, index m (-l .. l) sits at position l^2 + l + m.
//
// Basis (Condon-Shortley phase included in P_l^m):
//   Y_l^0     = K(l, 0) P_l^0(cos theta)
//   Y_l^m     = sqrt(2) K(l, m)  cos(m phi)  P_l^m(cos theta),   m > 0
//   Y_l^m     = sqrt(2) K(l, -m) sin(-m phi) P_l^-m(cos theta),  m < 0
//   K(l, m)   = sqrt((2l + 1) (l - m)! / ((l + m)! 4 pi))
//
// Latitude-longitude textures (W x H texels, C channels): texel (row r,
// column c) has theta = (r + 0.5) pi / H (row 0 next to the +z pole) and
// phi = (c + 0.5) 2 pi / W; channel k is element (r W + c) C + k.
//
// Rotation tables: for a rotation R (row-major, applied to a direction as the
// row vector product d' = d R) each band l >= 1 has a (2l+1) x (2l+1) block
// B_l[m1][m2] = integral of Y_l^m1(d) Y_l^m2(d R) over the sphere, computed by
// midpoint quadrature on a q x q (theta, phi) grid. The blocks are stored one
// after the other by rows (m1 outer, m2 inner); band 0 (the value 1) is not
// stored, so a table holds (4n^3 - n)/3 - 1 values.
//
// An instance is immutable after construction and may be shared between
// threads. Instantiated for float and double; projectLatLong, fitDirections
// and evaluateGrid exist for float only, rotationMatrix for double only.

#include <boost/numeric/ublas/fwd.hpp>

#include <base/MathConstants.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace LUMERIX::utils {

template <typename T>
class Texture;

// (theta, phi) of a unit direction: theta = acos(clamp(z, -1, 1)),
// phi = atan2(y, x), plus 2 pi when negative.
inline void directionToAngles(const float direction[3], float& theta, float& phi) noexcept
{
    theta = std::acos(std::clamp(direction[2], -1.0f, 1.0f));
    phi = std::atan2(direction[1], direction[0]);
    if (phi < 0.0f)
        phi += 2.0f * base::kPiF;
}

template <typename T>
class SphericalHarmonics;

// The least-squares fit of SphericalHarmonics<float>::fitDirections for one
// fixed set of directions, decomposed once: each fit of values given at those
// directions is then a single product with the pseudo-inverse. Worth it when
// many value sets share the directions, as the grid points of an occlusion
// pass do. Immutable after construction; may be shared between threads.
class SphericalHarmonicsFit {
public:
    SphericalHarmonicsFit(const SphericalHarmonics<float>& harmonics, const std::vector<float>& directions);

    std::size_t directionCount() const noexcept { return m_directionCount; }
    // The coefficients (replaced) for one value per direction; raises
    // std::invalid_argument for fewer values than directions.
    void fit(std::vector<float>& coefficients, const std::vector<float>& values) const;

private:
    std::size_t m_coefficientCount = 0;
    std::size_t m_directionCount = 0;
    // coefficientCount x directionCount, row by row.
    std::vector<float> m_pseudoInverse;
};

template <typename T>
class SphericalHarmonics {
public:
    // Order n (bands 0 .. n-1). With a quadrature resolution q > 0 the rotation
    // tables for +90 and -90 degrees about the x axis are computed on a q x q
    // grid; otherwise (and for n = 1) they stay empty. With +90 degrees a
    // direction (x, y, z) goes to (x, z, -y).
    explicit SphericalHarmonics(int order, int quadratureResolution = 0);

    int order() const noexcept { return m_order; }
    int coefficientCount() const noexcept { return m_coefficientCount; }
    const std::vector<T>& rotationPlus90() const noexcept { return m_rotationPlus90; }
    const std::vector<T>& rotationMinus90() const noexcept { return m_rotationMinus90; }

    // K(l, m) for 0 <= m <= l < n.
    T normalization(int l, int m) const noexcept;
    // The associated Legendre function P_l^m(x), (-1)^m included, 0 <= m <= l,
    // x in [-1, 1], by the upward recurrence in T.
    static T legendre(int l, int m, T x) noexcept;
    // Y_l^m(theta, phi), |m| <= l < n.
    T basis(int l, int m, T theta, T phi) const noexcept;

    // The packed rotation blocks (layout above) of `rotation` (3 x 3, row-major)
    // on a q x q quadrature grid; `out` is replaced. Sums are taken in double.
    void computeRotationBlocks(std::vector<T>& out, const T rotation[9], int q) const;

    // The block-diagonal n^2 x n^2 matrix of a packed table (element (0, 0) is
    // 1). Raises std::invalid_argument when the table is shorter than the
    // order needs. double only.
    void rotationMatrix(boost::numeric::ublas::matrix<double>& out, const std::vector<T>& packed) const;

    // The n^2 coefficients of one channel of a latitude-longitude image,
    // integrated with the sin(theta) cell weights; texels that are not finite
    // are left out. Raises std::runtime_error "Empty image given to
    // SphericalHarmonics::projectLatLong" for an image without texels (the
    // output is then untouched). float only.
    void projectLatLong(std::vector<float>& coefficients, const Texture<float>& image, std::size_t channel) const;

    // The least-squares coefficients for values given at unit directions
    // (x, y, z per direction, one value per direction), by a singular value
    // decomposition. No directions give zero coefficients. float only.
    void fitDirections(std::vector<float>& coefficients, const std::vector<float>& directions,
                       const std::vector<float>& values) const;
    // The same operation under the name the rendering engine uses.
    void fitSamples(std::vector<float>& coefficients, const std::vector<float>& directions,
                    const std::vector<float>& values) const;

    // Writes the expansion (at least n^2 coefficients) into channel `channel`
    // of every texel of a latitude-longitude texture sized by the caller; other
    // channels are left as they are. float only.
    void evaluateGrid(const std::vector<float>& coefficients, Texture<float>& image, std::size_t channel) const;

private:
    friend class SphericalHarmonicsFit;

    // All n^2 basis values at (theta, phi), equal to basis() value by value.
    void basisAll(T theta, T phi, T* out) const noexcept;

    int m_order = 0;
    int m_coefficientCount = 0;
    std::vector<T> m_normalization;    // K(l, m) at l (l + 1) / 2 + m
    std::vector<T> m_rotationPlus90;
    std::vector<T> m_rotationMinus90;
};

template <>
void SphericalHarmonics<double>::rotationMatrix(boost::numeric::ublas::matrix<double>& out,
                                                const std::vector<double>& packed) const;
template <>
void SphericalHarmonics<float>::projectLatLong(std::vector<float>& coefficients, const Texture<float>& image,
                                               std::size_t channel) const;
template <>
void SphericalHarmonics<float>::fitDirections(std::vector<float>& coefficients, const std::vector<float>& directions,
                                              const std::vector<float>& values) const;
template <>
void SphericalHarmonics<float>::fitSamples(std::vector<float>& coefficients, const std::vector<float>& directions,
                                           const std::vector<float>& values) const;
template <>
void SphericalHarmonics<float>::evaluateGrid(const std::vector<float>& coefficients, Texture<float>& image,
                                             std::size_t channel) const;

extern template class SphericalHarmonics<float>;
extern template class SphericalHarmonics<double>;

} // namespace LUMERIX::utils
