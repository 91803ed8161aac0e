/*
 * Importance-samples a tabulated BRDF by splitting its table into a small sum of separable terms.
 * Building factorises the table by outgoing direction, then factorises every resulting column
 * again into a cosine profile and an azimuth profile of the half vector, kept as
 * piecewise-constant 1D densities with a weight per outgoing bin. At run time componentDensity
 * must come first: it turns wo into a selection density over the components, which sampleDirection
 * and pdf then take. Both evaluate the same mixture, so a drawn direction and a queried one get
 * matching densities.
 */
#include <LUMERIX/utils/FactorizedBRDFSampler.h>

#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/MatrixFactorization.h>
#include <LUMERIX/utils/core/ParallelFor.h>

#include <boost/numeric/ublas/matrix.hpp>

#include <base/MathConstants.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace LUMERIX::utils {

namespace {

constexpr float kPi = base::kPiF;
constexpr float kTwoPi = 2.0f * base::kPiF;
constexpr float kHalfPi = base::kPiF / 2.0f;

// Moves atan2's negative half up by a full turn, so azimuths run from 0 to 2 pi as the table
// lookups need: -pi/2 becomes 3 pi/2. A direction along the z axis gives 0.
float azimuth(const float* d) noexcept
{
    float phi = std::atan2(d[1], d[0]);
    if (phi < 0.0f)
        phi += kTwoPi;
    return phi;
}

void normalize(float* d) noexcept
{
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A zero vector stays zero instead of turning into NaNs.
    if (length == 0.0f)
        return;
    const float inv = 1.0f / length;
    d[0] *= inv;
    d[1] *= inv;
    d[2] *= inv;
}

} // namespace

static_assert(sizeof(HalfVectorDensity) == 1040, "a half-vector density is a fixed record of 1040 bytes");
static_assert(sizeof(SelectionDensity) == 80, "a selection density is a fixed record of 20 floats");

// ---- Density1D ----------------------------------------------------------------

template <int N>
void Density1D<N>::build(const float* source, int n) noexcept
{
    // Source values beyond the capacity N are dropped, and a count of zero or less leaves an empty
    // density that samples and evaluates to 0.
    count = std::clamp(n, 0, N);
    std::copy(source, source + count, values);
    cdf[0] = 0.0f;
    const float nf = static_cast<float>(count);
    for (int b = 0; b < count; ++b)
        cdf[b + 1] = cdf[b] + values[b] / nf;
    sum = cdf[count];
    // Negated so that a NaN sum stops here too. The early return leaves invSum as it was, which is
    // why callers that reuse a record reset it first.
    if (!(sum > 0.0f))
        return;
    invSum = 1.0f / sum;
    for (int b = 1; b < count; ++b)
        cdf[b] *= invSum;
    // Set outright, since the rounded product could miss 1 slightly. With values {1, 3} the
    // finished cdf is 0, 0.25, 1.
    cdf[count] = 1.0f;
}

template <int N>
float Density1D<N>::density(float t) const noexcept
{
    if (count <= 0)
        return 0.0f;
    const float clamped = std::clamp(t, 0.0f, 1.0f);
    // t = 1 would index one past the last bin, hence the min.
    const int b = std::min(static_cast<int>(static_cast<float>(count) * clamped), count - 1);
    return binDensity(b);
}

template <int N>
float Density1D<N>::sample(float xi, float& pdf) const noexcept
{
    if (count <= 0) {
        pdf = 0.0f;
        return 0.0f;
    }
    int b;
    // The two end bins are settled first, which sets up the bracket the bisection relies on and
    // also covers a single-bin density.
    if (xi <= cdf[0]) {
        b = 0;
    } else if (xi >= cdf[count - 1]) {
        b = count - 1;
    } else {
        int lo = 0;
        int hi = count - 1;   // cdf[lo] <= xi < cdf[hi]
        while (hi - lo > 1) {
            const int mid = (lo + hi) / 2;
            if (cdf[mid] <= xi)
                lo = mid;
            else
                hi = mid;
        }
        b = lo;
    }
    pdf = binDensity(b);
    // A bin without density has no cdf height to divide by, so its left edge is returned and the
    // caller sees the zero pdf.
    if (!(pdf > 0.0f))
        return static_cast<float>(b) / static_cast<float>(count);
    return (static_cast<float>(b) + (xi - cdf[b]) / (cdf[b + 1] - cdf[b])) / static_cast<float>(count);
}

// The member templates are defined in this source file, so other translation units can link only
// against the sizes instantiated here.
template struct Density1D<128>;
template struct Density1D<8>;

// ---- FactorizedBRDFSampler ----------------------------------------------------

void FactorizedBRDFSampler::build(int nThetaO, int nPhiO, int nCosH, int nDeltaPhi, int K1, int K2, const Matrix& V,
                                  Matrix* firstFactor, Matrix* secondFactor)
{
    // Multiplied in 64 bits so that large K1 and K2 cannot overflow past the check. Testing before
    // factorizeMatrix also spares the costly step for sizes that would be refused anyway.
    if (nCosH > kMaxBins || nDeltaPhi > kMaxBins || static_cast<long long>(K1) * K2 > kMaxComponents)
        LX_THROW_RUNTIME_ERROR("Static data assumption violated (Density1D)");
    if (nThetaO < 1 || nPhiO < 1 || nCosH < 1 || nDeltaPhi < 1 || K1 < 1 || K2 < 1)
        LX_THROW_INVALID_ARGUMENT("Invalid BRDF sampler sizes");
    if (V.size1() != static_cast<std::size_t>(nCosH) * static_cast<std::size_t>(nDeltaPhi) ||
        V.size2() != static_cast<std::size_t>(nThetaO) * static_cast<std::size_t>(nPhiO))
        LX_THROW_INVALID_ARGUMENT("BRDF table of " + std::to_string(V.size1()) + " x " + std::to_string(V.size2()) +
                                  " values does not match the sampler's bins (" +
                                  std::to_string(nCosH * nDeltaPhi) + " x " + std::to_string(nThetaO * nPhiO) + ")");

    auto factors = factorizeMatrix(V, K1);
    if (firstFactor)
        *firstFactor = factors.first;
    if (secondFactor)
        *secondFactor = factors.second;
    buildFromFactors(nThetaO, nPhiO, nCosH, nDeltaPhi, K2, factors.first, factors.second);
}

// Second stage, usable on its own with factors computed earlier. W1 has a row per half-vector bin
// and a column per first-level component; H1 has a row per component and a column per outgoing
// bin.
void FactorizedBRDFSampler::buildFromFactors(int nThetaO, int nPhiO, int nCosH, int nDeltaPhi, int K2,
                                             const Matrix& W1, const Matrix& H1)
{
    const long long K1 = static_cast<long long>(W1.size2());
    // The fixed capacities are checked here, once, so that sampling never has to.
    if (nCosH > kMaxBins || nDeltaPhi > kMaxBins || K1 * K2 > kMaxComponents)
        LX_THROW_RUNTIME_ERROR("Static data assumption violated (Density1D)");
    if (nThetaO < 1 || nPhiO < 1 || nCosH < 1 || nDeltaPhi < 1 || K2 < 1 || K1 < 1)
        LX_THROW_INVALID_ARGUMENT("Invalid BRDF sampler sizes");
    const std::size_t m = static_cast<std::size_t>(nCosH) * static_cast<std::size_t>(nDeltaPhi);
    const std::size_t n = static_cast<std::size_t>(nThetaO) * static_cast<std::size_t>(nPhiO);
    if (W1.size1() != m || H1.size1() != W1.size2() || H1.size2() != n)
        LX_THROW_INVALID_ARGUMENT("BRDF sampler factors of " + std::to_string(W1.size1()) + " x " +
                                  std::to_string(W1.size2()) + " and " + std::to_string(H1.size1()) + " x " +
                                  std::to_string(H1.size2()) + " values do not match its bins (" + std::to_string(m) +
                                  " half-vector bins, " + std::to_string(n) + " outgoing bins)");

    const int componentCount = static_cast<int>(K1) * K2;
    std::vector<HalfVectorDensity> cosDensities(static_cast<std::size_t>(componentCount));
    std::vector<HalfVectorDensity> phiDensities(static_cast<std::size_t>(componentCount));
    // Laid out component by component, n outgoing bins each.
    std::vector<float> weights(static_cast<std::size_t>(componentCount) * n);

    // The K1 second-level factorisations are independent (component i writes
    // only its own densities and weight tables), so they share out over the
    // threads the budget allows; each is single-threaded inside.
    detail::LoopSplit split;
    split.chunk = 1;
    detail::parallelFor(0, static_cast<std::ptrdiff_t>(K1), split, [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        Matrix S(static_cast<std::size_t>(nCosH), static_cast<std::size_t>(nDeltaPhi));
        std::vector<float> column(static_cast<std::size_t>(nCosH));
        std::vector<float> row(static_cast<std::size_t>(nDeltaPhi));
        for (auto i = static_cast<std::size_t>(first); i < static_cast<std::size_t>(last); ++i) {
            for (std::size_t a = 0; a < static_cast<std::size_t>(nCosH); ++a)
                for (std::size_t b = 0; b < static_cast<std::size_t>(nDeltaPhi); ++b)
                    S(a, b) = W1(b * static_cast<std::size_t>(nCosH) + a, i);
            const auto second = factorizeMatrix(S, K2);
            const Matrix& W2 = second.first;
            const Matrix& H2 = second.second;
            for (std::size_t j = 0; j < static_cast<std::size_t>(K2); ++j) {
                // Flat component index: with K2 = 2, i = 1 and j = 0 give r = 2. No two values of
                // i share an r, so threads never write the same element.
                const std::size_t r = i * static_cast<std::size_t>(K2) + j;
                for (std::size_t a = 0; a < column.size(); ++a)
                    column[a] = W2(a, j);
                for (std::size_t b = 0; b < row.size(); ++b)
                    row[b] = H2(j, b);
                HalfVectorDensity& cosDensity = cosDensities[r];
                HalfVectorDensity& phiDensity = phiDensities[r];
                cosDensity.build(column.data(), nCosH);
                phiDensity.build(row.data(), nDeltaPhi);
                // Integral of the unnormalised product over cosine 0 to 1 and a full turn of
                // azimuth. The densities are normalised, so this magnitude has to move into the
                // weights or components could not be compared.
                const float z = cosDensity.sum * phiDensity.sum * 2.0f * kPi;
                float factor = z;
                if (!std::isfinite(z)) {
                    const float zero = 0.0f;
                    // Reset before rebuilding, because building from a zero leaves the old invSum
                    // in place. The component keeps its slot, with a single empty bin and a zero
                    // factor, so the indices of the others do not shift.
                    cosDensity = HalfVectorDensity();
                    phiDensity = HalfVectorDensity();
                    cosDensity.build(&zero, 1);
                    phiDensity.build(&zero, 1);
                    factor = 0.0f;
                }
                float* table = weights.data() + r * n;
                for (std::size_t c = 0; c < n; ++c)
                    table[c] = factor * H1(i, c);
            }
        }
    });

    // Members change only once all tables are complete, so an exception thrown earlier leaves the
    // previous state intact.
    m_nThetaO = nThetaO;
    m_nPhiO = nPhiO;
    m_nCosH = nCosH;
    m_nDeltaPhi = nDeltaPhi;
    m_cosThetaDensities = std::move(cosDensities);
    m_deltaPhiDensities = std::move(phiDensities);
    m_weights = std::move(weights);
    m_componentCount = componentCount;
}

// Interpolates each component's weight bilinearly in the polar angle and azimuth of wo, then
// builds the selection density from these weights.
void FactorizedBRDFSampler::componentDensity(const float wo[3], SelectionDensity& selection) const noexcept
{
    float values[kMaxComponents];
    const int count = m_componentCount;
    if (count > 0) {
        // Rounding can push wo[2] just past 1, where acos would return NaN.
        const float theta = std::acos(std::clamp(wo[2], -1.0f, 1.0f));
        const float phi = azimuth(wo);
        // Position in rows over a polar range of pi/2. With 8 rows, theta = 5 pi/32 gives 2.5, an
        // even blend of rows 2 and 3.
        const float g = static_cast<float>(m_nThetaO) * theta / kHalfPi;
        const float e = static_cast<float>(m_nPhiO) * phi / kTwoPi;
        const int l0 = std::min(static_cast<int>(g), m_nThetaO - 1);
        // At the last row both indices coincide, so the fraction cancels out; angles beyond pi/2
        // hold that row's value.
        const int l1 = std::min(l0 + 1, m_nThetaO - 1);
        const int p0 = std::min(static_cast<int>(e), m_nPhiO - 1);
        const int p1 = std::min(p0 + 1, m_nPhiO - 1);
        const float ft = g - std::trunc(g);
        const float fp = e - std::trunc(e);
        for (int r = 0; r < count; ++r) {
            const float* t = weightTable(r);
            auto at = [&](int l, int p) { return t[l * m_nPhiO + p]; };
            values[r] = (ft * at(l1, p0) + (1.0f - ft) * at(l0, p0)) * (1.0f - fp) +
                        (ft * at(l1, p1) + (1.0f - ft) * at(l0, p1)) * fp;
        }
    }
    // Clears whatever the caller's record held, since a build whose weights sum to zero would keep
    // its old invSum.
    selection = SelectionDensity();
    selection.build(values, count);
}

// Sums selection density times both half-vector densities over the components. The result is
// relative to the unit cube; the callers divide by the component count and the change of
// variables.
float FactorizedBRDFSampler::mixtureDensity(const SelectionDensity& selection, float cosThetaH,
                                            float deltaPhi) const noexcept
{
    const int count = m_componentCount;
    const int nSel = selection.count;
    if (nSel <= 0)
        return 0.0f;
    float sum = 0.0f;
    for (int r = 0; r < count; ++r) {
        // Equals r when the selection has one bin per component.
        const int bin = std::min(nSel * r / count, nSel - 1);
        sum += selection.binDensity(bin) * m_cosThetaDensities[static_cast<std::size_t>(r)].density(cosThetaH) *
               m_deltaPhiDensities[static_cast<std::size_t>(r)].density(deltaPhi);
    }
    return sum;
}

// Uses xi1 to pick a component, xi2 for the half vector's cosine and xi3 for its azimuth, then
// mirrors wo about that half vector. Returns the density of wi, or 0 for a failed draw; wi is then
// either untouched or a direction not above the surface, so callers must test the result before
// using it.
float FactorizedBRDFSampler::sampleDirection(const SelectionDensity& selection, const float wo[3], float xi1,
                                             float xi2, float xi3, float wi[3]) const noexcept
{
    const int count = m_componentCount;
    if (count <= 0)
        return 0.0f;
    float pdfSelection;
    const float t = selection.sample(xi1, pdfSelection);
    if (!(pdfSelection > 0.0f))
        return 0.0f;
    // Maps t back to a component: with 4 components, t = 0.6 gives 2. The min covers t = 1.
    const int r = std::min(static_cast<int>(t * static_cast<float>(count)), count - 1);

    float pdfCos;
    const float x = m_cosThetaDensities[static_cast<std::size_t>(r)].sample(xi2, pdfCos);
    if (!(pdfCos > 0.0f))
        return 0.0f;
    float pdfPhi;
    const float s = m_deltaPhiDensities[static_cast<std::size_t>(r)].sample(xi3, pdfPhi);
    if (!(pdfPhi > 0.0f))
        return 0.0f;

    const float thetaH = std::acos(x);
    // The azimuth table is relative to wo, so the azimuth of wo is added to return to the surface
    // frame.
    float phiH = kTwoPi * s + azimuth(wo);
    if (phiH > kTwoPi)
        phiH -= kTwoPi;
    float h[3] = {std::sin(thetaH) * std::cos(phiH), std::sin(thetaH) * std::sin(phiH), std::cos(thetaH)};
    float d = h[0] * wo[0] + h[1] * wo[1] + h[2] * wo[2];
    // Mirroring about h or -h gives the same wi; the flip keeps d non-negative for the divisor
    // below. If wo lies above the surface, a flipped h sends wi below it, and the next test
    // rejects it.
    if (d < 0.0f) {
        h[0] = -h[0];
        h[1] = -h[1];
        h[2] = -h[2];
        d = -d;
    }
    for (int k = 0; k < 3; ++k)
        wi[k] = 2.0f * d * h[k] - wo[k];
    normalize(wi);
    if (!(wi[2] > 0.0f))
        return 0.0f;
    // 1 / count turns the selection density into a probability, 1 / (2 pi) converts turns to
    // radians, and 1 / (4 d) converts from half vector to reflected direction. Any change here
    // must be repeated in pdf.
    return mixtureDensity(selection, x, s) / (d * 4.0f * (2.0f * static_cast<float>(count)) * kPi);
}

// Recovers the half vector from wo and wi and evaluates the mixture there, with the same divisor
// as sampleDirection. The selection must have been built for this same wo.
float FactorizedBRDFSampler::pdf(const SelectionDensity& selection, const float wo[3], const float wi[3]) const noexcept
{
    const int count = m_componentCount;
    if (count <= 0 || !(wi[2] > 0.0f))
        return 0.0f;
    float h[3] = {wo[0] + wi[0], wo[1] + wi[1], wo[2] + wi[2]};
    normalize(h);
    float delta = azimuth(h) - azimuth(wo);
    // Wraps the difference into one turn: azimuths 0.5 for h and 6.0 for wo give -5.5, then about
    // 0.783, so s is about 0.125.
    if (delta < 0.0f)
        delta += kTwoPi;
    const float s = delta / kTwoPi;
    // The half vector makes equal angles with unit wo and wi, so this matches the d that
    // sampleDirection takes from wo.
    const float d = std::fabs(wi[0] * h[0] + wi[1] * h[1] + wi[2] * h[2]);
    return mixtureDensity(selection, h[2], s) / (d * 4.0f * (2.0f * static_cast<float>(count)) * kPi);
}

} // namespace LUMERIX::utils
