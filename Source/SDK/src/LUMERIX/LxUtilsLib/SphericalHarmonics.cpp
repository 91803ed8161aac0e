/*
 * Evaluates real spherical harmonics and uses them to turn directional data into coefficients and
 * back. The value for band l and index m sits at position l * l + l + m, and basisAll fills a
 * whole set in that order for one direction. Projection of latitude-longitude images,
 * least-squares fits, grid evaluation and the rotation tables are all built on it. The constructor
 * computes the normalization factors first, because basisAll reads them while the rotation tables
 * are integrated. SphericalHarmonicsFit factors a fixed set of directions once, so that later fits
 * cost only a matrix-vector product.
 */
#include <LUMERIX/utils/SphericalHarmonics.h>

#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/Texture.h>

#include <LUMERIX/utils/core/ParallelFor.h>

#include <Eigen/Dense>
#include <boost/numeric/ublas/matrix.hpp>

#include <base/MathConstants.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace LUMERIX::utils {

namespace {

// Declared without a body, so an instantiation with a type other than float or double fails to
// compile.
template <typename T>
struct Constants;
template <>
struct Constants<float> {
    static constexpr float kPi = base::kPiF;
    static constexpr float kHalfPi = base::kPiF / 2.0f;
    static constexpr float kSqrt2 = 1.41421356237309504880f;
};
template <>
struct Constants<double> {
    static constexpr double kPi = base::kPi;
    static constexpr double kHalfPi = base::kPi / 2.0;
    static constexpr double kSqrt2 = 1.41421356237309504880;
};

// Number of values in a packed rotation table of order n.
std::size_t packedSize(int order)
{
    // Band 0 is left out because rotation does not change it. Order 3 needs 3 * 3 + 5 * 5 = 34
    // values, and orders 0 and 1 need none.
    std::size_t size = 0;
    for (int l = 1; l < order; ++l)
        size += static_cast<std::size_t>(2 * l + 1) * static_cast<std::size_t>(2 * l + 1);
    return size;
}

// Fills r in row-major order. computeRotationBlocks multiplies the direction from the left, so it
// effectively applies the transpose of this matrix.
template <typename T>
void rotationAboutX(T alpha, T r[9])
{
    const T c = std::cos(alpha);
    const T s = std::sin(alpha);
    const T m[9] = {T(1), T(0), T(0), T(0), c, -s, T(0), s, c};
    std::copy(m, m + 9, r);
}

} // namespace

template <typename T>
SphericalHarmonics<T>::SphericalHarmonics(int order, int quadratureResolution)
    : m_order(order), m_coefficientCount(order * order)
{
    // Only m >= 0 is stored, because the factor for -m is the same. The entry for (l, m) is at l *
    // (l + 1) / 2 + m, so (2, 1) is at 4; basis and basisAll rely on this push order.
    for (int l = 0; l < order; ++l)
        for (int m = 0; m <= l; ++m)
            m_normalization.push_back(normalization(l, m));

    // With a resolution of 0 or an order below 2 the integration is skipped and no rotation tables
    // are computed.
    if (quadratureResolution > 0 && order > 1) {
        T r[9];
        rotationAboutX(Constants<T>::kHalfPi, r);
        computeRotationBlocks(m_rotationPlus90, r, quadratureResolution);
        rotationAboutX(-Constants<T>::kHalfPi, r);
        computeRotationBlocks(m_rotationMinus90, r, quadratureResolution);
    }
}

template <typename T>
T SphericalHarmonics<T>::normalization(int l, int m) const noexcept
{
    // (l - m)! / (l + m)! as a running quotient in double: the factorials
    // themselves overflow single precision from 35! on (order 18).
    double ratio = 1.0;
    // Only the factors that do not cancel are divided out. For l = 2, m = 1 these are 2 and 3, so
    // the ratio is 1/6 = 1!/3!; for m = 0 the loop does not run and the ratio stays 1.
    for (int k = l - m + 1; k <= l + m; ++k)
        ratio /= static_cast<double>(k);
    return static_cast<T>(std::sqrt(static_cast<double>(2 * l + 1) * ratio / (4.0 * base::kPi)));
}

// Needs 0 <= m <= l and x within -1 to 1; basis passes the absolute value of its m.
template <typename T>
T SphericalHarmonics<T>::legendre(int l, int m, T x) noexcept
{
    // Starts from the closed form for l = m, whose factors are -1, -3, -5 and so on times the
    // sine. For m = 2 that gives (-s) * (-3s) = 3s², so the sign alternates with m.
    T pmm = T(1);
    if (m > 0) {
        const T s = std::sqrt((T(1) - x) * (T(1) + x));
        T f = T(1);
        for (int i = 0; i < m; ++i) {
            pmm = pmm * (-f * s);
            f = f + T(2);
        }
    }
    if (l == m)
        return pmm;
    T pmm1 = x * static_cast<T>(2 * m + 1) * pmm;
    if (l == m + 1)
        return pmm1;
    T pll = T(0);
    // Climbs in l at fixed m, with pmm and pmm1 as the two previous bands. For l = 2, m = 0 a
    // single step gives (3x * x - 1) / 2.
    for (int k = m + 2; k <= l; ++k) {
        pll = (x * static_cast<T>(2 * k - 1) * pmm1 - static_cast<T>(k + m - 1) * pmm) / static_cast<T>(k - m);
        pmm = pmm1;
        pmm1 = pll;
    }
    return pll;
}

// Positive m takes the cosine and negative m the sine of |m| * phi, both scaled by sqrt(2) so that
// they have the same norm as the m = 0 function.
template <typename T>
T SphericalHarmonics<T>::basis(int l, int m, T theta, T phi) const noexcept
{
    const T x = std::cos(theta);
    if (m == 0)
        return m_normalization[static_cast<std::size_t>(l * (l + 1) / 2)] * legendre(l, 0, x);
    if (m > 0)
        return Constants<T>::kSqrt2 * m_normalization[static_cast<std::size_t>(l * (l + 1) / 2 + m)] *
               std::cos(static_cast<T>(m) * phi) * legendre(l, m, x);
    return Constants<T>::kSqrt2 * m_normalization[static_cast<std::size_t>(l * (l + 1) / 2 - m)] *
           std::sin(static_cast<T>(-m) * phi) * legendre(l, -m, x);
}

// Needs room for order * order values in out, and writes each of them once. The scan over m keeps
// the recurrence going from band to band, where separate basis calls would restart it for every
// value.
template <typename T>
void SphericalHarmonics<T>::basisAll(T theta, T phi, T* out) const noexcept
{
    // The same recurrences and products as basis(), run once per index m for
    // all bands, so every value equals basis(l, m, theta, phi) bit for bit.
    const T x = std::cos(theta);
    const int n = m_order;
    for (int m = 0; m < n; ++m) {
        const T c = std::cos(static_cast<T>(m) * phi);
        const T s = std::sin(static_cast<T>(m) * phi);
        T pmm = T(1);
        if (m > 0) {
            const T sq = std::sqrt((T(1) - x) * (T(1) + x));
            T f = T(1);
            for (int i = 0; i < m; ++i) {
                pmm = pmm * (-f * sq);
                f = f + T(2);
            }
        }
        // These zeros never enter a result: the first two bands use their own formulas, and by l =
        // m + 2 both variables hold real values.
        T pPrev2 = T(0);
        T pPrev = T(0);
        for (int l = m; l < n; ++l) {
            T p;
            if (l == m) {
                p = pmm;
            } else if (l == m + 1) {
                p = x * static_cast<T>(2 * m + 1) * pmm;
            } else {
                p = (x * static_cast<T>(2 * l - 1) * pPrev - static_cast<T>(l + m - 1) * pPrev2) /
                    static_cast<T>(l - m);
            }
            pPrev2 = pPrev;
            pPrev = p;
            const T k = m_normalization[static_cast<std::size_t>(l * (l + 1) / 2 + m)];
            // Position of m = 0 in band l, with the cosine terms above it and the sine terms
            // below. For l = 2 the centre is 6, so m = 1 goes to 7 and m = -1 to 5.
            const std::size_t centre = static_cast<std::size_t>(l * l + l);
            if (m == 0) {
                out[centre] = k * p;
            } else {
                out[centre + static_cast<std::size_t>(m)] = Constants<T>::kSqrt2 * k * c * p;
                out[centre - static_cast<std::size_t>(m)] = Constants<T>::kSqrt2 * k * s * p;
            }
        }
    }
}

// Integrates numerically, for each pair of functions in a band, the product of the first at a
// direction and the second at its rotated image. Bands do not mix under rotation, so only the
// square block of each band is stored, one after the other from band 1. The work grows with q * q
// grid points times the table size, and the scratch memory with q times the table size.
template <typename T>
void SphericalHarmonics<T>::computeRotationBlocks(std::vector<T>& out, const T rotation[9], int q) const
{
    const int n = m_order;
    const std::size_t size = packedSize(n);
    out.assign(size, T(0));
    if (size == 0 || q <= 0)
        return;

    // The grid has q rows in theta and q columns in phi, sampled at cell centres, so no sample
    // falls on a pole.
    const T dTheta = Constants<T>::kPi / static_cast<T>(q);
    const T dPhi = T(2) * Constants<T>::kPi / static_cast<T>(q);
    const T cellWeight = dPhi * dTheta;
    const std::size_t nc = static_cast<std::size_t>(m_coefficientCount);

    // The basis values at a grid point and at its rotated image are computed
    // once per point and shared by all block entries; each grid row sums into
    // its own partial table, and the rows are added in order afterwards, so the
    // result does not depend on the number of threads.
    std::vector<double> partial(static_cast<std::size_t>(q) * size, 0.0);
    // Rows of the grid, at least some 256k multiply-adds per thread.
    detail::LoopSplit split;
    // For order 3 and q = 64 a row is taken as 64 * 34 = 2176 multiply-adds, which gives a minimum
    // of 121 rows per thread.
    split.minItemsPerThread =
        static_cast<std::ptrdiff_t>(262144.0 / std::max(1.0, static_cast<double>(q) * static_cast<double>(size))) + 1;
    detail::parallelFor(0, q, split, [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        std::vector<T> y(nc), yr(nc);   // basis values, once per call of the body
        for (std::ptrdiff_t a = first; a < last; ++a) {
            // The row's own slice of partial, so threads working on different rows never write to
            // the same element.
            double* acc = partial.data() + static_cast<std::size_t>(a) * size;
            const T theta = (static_cast<T>(a) + T(0.5)) * dTheta;
            // The sine accounts for the cells shrinking towards the poles; without it the
            // directions near them would count too much.
            const double w = static_cast<double>(cellWeight * std::sin(theta));
            for (int b = 0; b < q; ++b) {
                const T phi = (static_cast<T>(b) + T(0.5)) * dPhi;
                const T d[3] = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
                // Row vector times matrix: with the +90 degree rotation, d = (0, 1, 0) becomes (0,
                // 0, -1).
                T dr[3];
                for (int j = 0; j < 3; ++j)
                    dr[j] = d[0] * rotation[j] + d[1] * rotation[3 + j] + d[2] * rotation[6 + j];
                // Rounding can push the component slightly beyond 1, where acos would return NaN
                // and spoil the sums of the whole row.
                const T thetaR = std::acos(std::clamp(dr[2], T(-1), T(1)));
                T phiR = std::atan2(dr[1], dr[0]);
                if (phiR < T(0))
                    phiR += T(2) * Constants<T>::kPi;
                basisAll(theta, phi, y.data());
                basisAll(thetaR, phiR, yr.data());

                // Runs through the blocks in the order that packedSize counts and rotationMatrix
                // unpacks: by band, then row, then column. The three must change together.
                std::size_t pos = 0;
                for (int l = 1; l < n; ++l) {
                    const std::size_t base = static_cast<std::size_t>(l * l);
                    const int width = 2 * l + 1;
                    for (int i = 0; i < width; ++i) {
                        const double left = static_cast<double>(y[base + static_cast<std::size_t>(i)]) * w;
                        const T* right = yr.data() + base;
                        double* row = acc + pos;
                        for (int j = 0; j < width; ++j)
                            row[j] += left * static_cast<double>(right[j]);
                        pos += static_cast<std::size_t>(width);
                    }
                }
            }
        }
    });
    std::vector<double> sum(size, 0.0);
    for (int a = 0; a < q; ++a) {
        const double* acc = partial.data() + static_cast<std::size_t>(a) * size;
        for (std::size_t k = 0; k < size; ++k)
            sum[k] += acc[k];
    }
    for (std::size_t k = 0; k < size; ++k)
        out[k] = static_cast<T>(sum[k]);
}

// Expands a packed table into a full square matrix with the band blocks along the diagonal and
// zeros elsewhere. A table longer than needed is accepted and its tail ignored.
template <>
void SphericalHarmonics<double>::rotationMatrix(boost::numeric::ublas::matrix<double>& out,
                                                const std::vector<double>& packed) const
{
    const std::size_t n = static_cast<std::size_t>(m_coefficientCount);
    if (packed.size() < packedSize(m_order))
        LX_THROW_INVALID_ARGUMENT("Rotation table of " + std::to_string(packed.size()) + " values is too short for order " +
                                  std::to_string(m_order));
    // The false argument drops the old contents without defining the new ones, so the clear that
    // follows is needed for the zeros between the blocks.
    out.resize(n, n, false);
    out.clear();
    if (n == 0)
        return;
    // Band 0 is constant over the sphere and maps to itself, which is why the packed table does
    // not hold it.
    out(0, 0) = 1.0;
    std::size_t pos = 0;
    for (int l = 1; l < m_order; ++l) {
        const std::size_t centre = static_cast<std::size_t>(l * l + l);   // position of m = 0
        // Adding l before the cast keeps the value non-negative. For l = 1 the centre is 2, so the
        // block fills rows and columns 1 to 3.
        for (int m1 = -l; m1 <= l; ++m1)
            for (int m2 = -l; m2 <= l; ++m2)
                out(centre + static_cast<std::size_t>(m1 + l) - l, centre + static_cast<std::size_t>(m2 + l) - l) =
                    packed[pos++];
    }
}

// Integrates one channel of the image against the basis functions, with rows running over theta
// from 0 to pi and columns over phi from 0 to 2 pi. The channel must be below the image's channel
// count, as it is used directly as an offset.
template <>
void SphericalHarmonics<float>::projectLatLong(std::vector<float>& coefficients, const Texture<float>& image,
                                               std::size_t channel) const
{
    if (image.data() == nullptr)
        LX_THROW_RUNTIME_ERROR("Empty image given to SphericalHarmonics::projectLatLong");

    const std::size_t nc = static_cast<std::size_t>(m_coefficientCount);
    const std::size_t width = image.width();
    const std::size_t height = image.height();
    const std::size_t channels = image.channels();
    const float dTheta = Constants<float>::kPi / static_cast<float>(height);
    const float dPhi = 2.0f * Constants<float>::kPi / static_cast<float>(width);
    const float* texels = image.data();

    std::vector<double> acc(nc, 0.0);
    std::vector<float> y(nc);
    for (std::size_t r = 0; r < height; ++r) {
        const float theta = (static_cast<float>(r) + 0.5f) * dTheta;
        // Solid angle of a texel in this row, taken at its centre.
        const float w = std::sin(theta) * dPhi * dTheta;
        for (std::size_t c = 0; c < width; ++c) {
            const float v = texels[(r * width + c) * channels + channel];
            // A single NaN or infinity would spoil every coefficient. Skipped texels count as
            // zero, since the remaining weights are not scaled up to make good for them.
            if (!std::isfinite(v))
                continue;
            const float phi = (static_cast<float>(c) + 0.5f) * dPhi;
            basisAll(theta, phi, y.data());
            const double wv = static_cast<double>(w) * static_cast<double>(v);
            for (std::size_t k = 0; k < nc; ++k)
                acc[k] += static_cast<double>(y[k]) * wv;
        }
    }
    coefficients.resize(nc);
    for (std::size_t k = 0; k < nc; ++k)
        coefficients[k] = static_cast<float>(acc[k]);
}

// Finds the coefficients that fit the values best in the least-squares sense. Directions are
// packed as x, y, z triples, and one or two floats left over at the end are ignored.
template <>
void SphericalHarmonics<float>::fitDirections(std::vector<float>& coefficients, const std::vector<float>& directions,
                                              const std::vector<float>& values) const
{
    const std::size_t count = directions.size() / 3;
    if (values.size() < count)
        LX_THROW_INVALID_ARGUMENT("fitDirections needs one value per direction (" + std::to_string(count) +
                                  " directions, " + std::to_string(values.size()) + " values)");
    const Eigen::Index nc = m_coefficientCount;
    // Done before the early return so that an empty set of directions still yields a full set of
    // zeros.
    coefficients.assign(static_cast<std::size_t>(nc), 0.0f);
    if (count == 0 || nc == 0)
        return;

    Eigen::MatrixXf a(static_cast<Eigen::Index>(count), nc);
    Eigen::VectorXf b(static_cast<Eigen::Index>(count));
    std::vector<float> y(static_cast<std::size_t>(nc));
    for (std::size_t i = 0; i < count; ++i) {
        float theta, phi;
        directionToAngles(&directions[3 * i], theta, phi);
        basisAll(theta, phi, y.data());
        for (Eigen::Index k = 0; k < nc; ++k)
            a(static_cast<Eigen::Index>(i), k) = y[static_cast<std::size_t>(k)];
        b(static_cast<Eigen::Index>(i)) = values[i];
    }
    // The SVD also copes with fewer directions than coefficients or with repeated ones, where it
    // picks the solution of smallest norm.
    const Eigen::JacobiSVD<Eigen::MatrixXf> svd(a, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const Eigen::VectorXf c = svd.solve(b);
    for (Eigen::Index k = 0; k < nc; ++k)
        coefficients[static_cast<std::size_t>(k)] = c(k);
}

// The pseudo-inverse keeps exactly the singular values JacobiSVD::solve uses
// (its rank), so a fit here equals fitDirections up to rounding.
SphericalHarmonicsFit::SphericalHarmonicsFit(const SphericalHarmonics<float>& harmonics,
                                             const std::vector<float>& directions)
    : m_coefficientCount(static_cast<std::size_t>(harmonics.coefficientCount())),
      m_directionCount(directions.size() / 3)
{
    const Eigen::Index nc = harmonics.coefficientCount();
    const auto count = static_cast<Eigen::Index>(m_directionCount);
    // One row per coefficient and one column per direction. The zeros remain if there are no
    // directions.
    m_pseudoInverse.assign(m_coefficientCount * m_directionCount, 0.0f);
    if (count == 0 || nc == 0)
        return;
    Eigen::MatrixXf a(count, nc);
    std::vector<float> y(m_coefficientCount);
    for (Eigen::Index i = 0; i < count; ++i) {
        float theta, phi;
        directionToAngles(&directions[3 * static_cast<std::size_t>(i)], theta, phi);
        harmonics.basisAll(theta, phi, y.data());
        for (Eigen::Index k = 0; k < nc; ++k)
            a(i, k) = y[static_cast<std::size_t>(k)];
    }
    const Eigen::JacobiSVD<Eigen::MatrixXf> svd(a, Eigen::ComputeThinU | Eigen::ComputeThinV);
    // Singular values come sorted from largest to smallest, so the first rank entries are the ones
    // kept. Inverting the negligible rest would blow up noise in the values.
    const Eigen::Index rank = svd.rank();
    const Eigen::VectorXf inverted = svd.singularValues().head(rank).cwiseInverse();
    const Eigen::MatrixXf pseudoInverse =
        svd.matrixV().leftCols(rank) * inverted.asDiagonal() * svd.matrixU().leftCols(rank).transpose();
    // Eigen matrices are column-major by default; the row-major map stores the result in the
    // layout that fit walks through.
    Eigen::Map<Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(m_pseudoInverse.data(), nc,
                                                                                       count) = pseudoInverse;
}

// Values must be in the same order as the directions given to the constructor; any beyond that
// count are ignored.
void SphericalHarmonicsFit::fit(std::vector<float>& coefficients, const std::vector<float>& values) const
{
    if (values.size() < m_directionCount)
        LX_THROW_INVALID_ARGUMENT("SphericalHarmonicsFit needs one value per direction (" +
                                  std::to_string(m_directionCount) + " directions, " +
                                  std::to_string(values.size()) + " values)");
    coefficients.assign(m_coefficientCount, 0.0f);
    for (std::size_t k = 0; k < m_coefficientCount; ++k) {
        const float* row = m_pseudoInverse.data() + k * m_directionCount;
        // Summed in double because large terms of opposite sign can cancel, which would cost
        // precision in float.
        double sum = 0.0;
        for (std::size_t i = 0; i < m_directionCount; ++i)
            sum += double(row[i]) * double(values[i]);
        coefficients[k] = static_cast<float>(sum);
    }
}

template <>
void SphericalHarmonics<float>::fitSamples(std::vector<float>& coefficients, const std::vector<float>& directions,
                                           const std::vector<float>& values) const
{
    fitDirections(coefficients, directions, values);
}

// The counterpart of projectLatLong, with angles taken at the same texel centres. It writes only
// the given channel and leaves the others as they are. The coefficients must hold at least order *
// order values, and an image without data is left alone instead of raising an error.
template <>
void SphericalHarmonics<float>::evaluateGrid(const std::vector<float>& coefficients, Texture<float>& image,
                                             std::size_t channel) const
{
    const std::size_t nc = static_cast<std::size_t>(m_coefficientCount);
    const std::size_t width = image.width();
    const std::size_t height = image.height();
    const std::size_t channels = image.channels();
    float* texels = image.data();
    if (texels == nullptr)
        return;
    std::vector<float> y(nc);
    for (std::size_t r = 0; r < height; ++r) {
        const float theta = ((static_cast<float>(r) + 0.5f) / static_cast<float>(height)) * Constants<float>::kPi;
        for (std::size_t c = 0; c < width; ++c) {
            const float phi = ((static_cast<float>(c) + 0.5f) / static_cast<float>(width)) * Constants<float>::kPi * 2.0f;
            basisAll(theta, phi, y.data());
            float sum = 0.0f;
            for (std::size_t k = 0; k < nc; ++k)
                sum += coefficients[k] * y[k];
            texels[(r * width + c) * channels + channel] = sum;
        }
    }
}

// The member templates are defined in this source file, so other files can link only against the
// types instantiated here. The specializations above must stay ahead of these lines, since C++
// requires them before the first instantiation.
template class SphericalHarmonics<float>;
template class SphericalHarmonics<double>;

} // namespace LUMERIX::utils
