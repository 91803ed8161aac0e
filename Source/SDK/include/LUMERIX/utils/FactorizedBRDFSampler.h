#pragma once
// Importance sampling of a tabulated BRDF through a twofold non-negative
// factorisation.
//
// The table V is parameterised by the half vector h: row j * nCosH + i holds
// the bin (delta-phi bin j, cos(theta_h) bin i), column l * nPhiO + p the
// outgoing bin (theta_o bin l over [0, pi/2], phi_o bin p over [0, 2 pi)).
// Here theta_h is the polar angle of h and delta-phi its azimuth relative to
// the outgoing azimuth, as a fraction of 2 pi. V ~ W1 . H1 gives K1 components
// (a half-vector table times an outgoing weight); each half-vector table is
// factorised again into K2 products of a density over cos(theta_h) and one
// over delta-phi. Sampling picks a component by its weight at the outgoing
// direction, draws cos(theta_h) and delta-phi from its two densities and
// reflects the outgoing direction about h.
//
// Directions are unit float triples with z along the surface normal; outgoing
// and incident directions lie on the upper hemisphere.
//
// A built sampler is read-only: any number of threads may call
// componentDensity, sampleDirection and pdf at once, each with its own
// selection density. Building may also run on several threads for different
// samplers.

#include <boost/numeric/ublas/fwd.hpp>

#include <cstdint>
#include <vector>

namespace LUMERIX::utils {

// A piecewise-constant density over [0, 1] with at most N bins and its
// cumulative table; a plain record that callers keep on the stack.
template <int N>
struct Density1D {
    float values[N];
    float cdf[N + 1];
    std::int32_t count = 0;   // bins in use, at most N
    float sum = 0.0f;
    float invSum = 0.0f;

    // Builds from n <= N values. When the values sum to nothing positive the
    // density stays unnormalised (and all its bins have density 0).
    void build(const float* source, int n) noexcept;
    // Density of bin b on [0, 1].
    float binDensity(int b) const noexcept { return values[b] * invSum; }
    // Density at t (clamped to [0, 1]); 0 for an empty density.
    float density(float t) const noexcept;
    // Draws t with a uniform xi in [0, 1); `pdf` receives the density of the
    // bin drawn (0 for an empty density, when t is meaningless).
    float sample(float xi, float& pdf) const noexcept;
};

using HalfVectorDensity = Density1D<128>;
using SelectionDensity = Density1D<8>;

extern template struct Density1D<128>;
extern template struct Density1D<8>;

class FactorizedBRDFSampler {
public:
    using Matrix = boost::numeric::ublas::matrix<float>;

    static constexpr int kMaxBins = 128;        // bins of a half-vector density
    static constexpr int kMaxComponents = 8;    // K1 * K2

    FactorizedBRDFSampler() = default;

    // Factorises V (nCosH * nDeltaPhi rows, nThetaO * nPhiO columns) into K1
    // components, stores W1 and H1 in `firstFactor` / `secondFactor` when
    // given, then buildFromFactors with K2.
    void build(int nThetaO, int nPhiO, int nCosH, int nDeltaPhi, int K1, int K2, const Matrix& V,
               Matrix* firstFactor = nullptr, Matrix* secondFactor = nullptr);

    // Builds the densities and weights from first-level factors W1
    // (nCosH * nDeltaPhi x K1) and H1 (K1 x nThetaO * nPhiO).
    // Errors, raised before anything changes:
    //  - std::runtime_error "Static data assumption violated (Density1D)" when
    //    nCosH or nDeltaPhi exceeds 128 or K1 * K2 exceeds 8;
    //  - std::invalid_argument when a count is below 1 or the factor sizes do
    //    not match the counts.
    void buildFromFactors(int nThetaO, int nPhiO, int nCosH, int nDeltaPhi, int K2, const Matrix& W1, const Matrix& H1);
    // The same under the name the decoders use.
    void initFromFactors(int nThetaO, int nPhiO, int nCosH, int nDeltaPhi, int K2, const Matrix& W1, const Matrix& H1)
    {
        buildFromFactors(nThetaO, nPhiO, nCosH, nDeltaPhi, K2, W1, H1);
    }

    // The component selection density at outgoing direction wo: each
    // component's weight, blended bilinearly over the outgoing bins (the
    // azimuth does not wrap).
    void componentDensity(const float wo[3], SelectionDensity& selection) const noexcept;
    // The same under the name the decoders use.
    void viewDensities(const float wo[3], SelectionDensity& selection) const noexcept
    {
        componentDensity(wo, selection);
    }

    // Draws an incident direction into wi with three uniform numbers in [0, 1)
    // and returns its density (per solid angle); 0 when nothing is drawn (a
    // bin of density 0, or wi below the horizon). `selection` is the one made
    // by componentDensity for the same wo.
    float sampleDirection(const SelectionDensity& selection, const float wo[3], float xi1, float xi2, float xi3,
                          float wi[3]) const noexcept;
    // The density of incident direction wi for outgoing direction wo; 0 below
    // the horizon.
    float pdf(const SelectionDensity& selection, const float wo[3], const float wi[3]) const noexcept;

    int nThetaO() const noexcept { return m_nThetaO; }
    int nPhiO() const noexcept { return m_nPhiO; }
    int nCosH() const noexcept { return m_nCosH; }
    int nDeltaPhi() const noexcept { return m_nDeltaPhi; }
    int componentCount() const noexcept { return m_componentCount; }
    const std::vector<HalfVectorDensity>& cosThetaDensities() const noexcept { return m_cosThetaDensities; }
    const std::vector<HalfVectorDensity>& deltaPhiDensities() const noexcept { return m_deltaPhiDensities; }
    // Weight table of component r: nThetaO rows of nPhiO values.
    const float* weightTable(int r) const noexcept
    {
        return m_weights.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(m_nThetaO) *
                                      static_cast<std::size_t>(m_nPhiO);
    }

private:
    float mixtureDensity(const SelectionDensity& selection, float cosThetaH, float deltaPhi) const noexcept;

    std::int32_t m_nThetaO = 0;
    std::int32_t m_nPhiO = 0;
    std::int32_t m_nCosH = 0;
    std::int32_t m_nDeltaPhi = 0;
    std::vector<HalfVectorDensity> m_cosThetaDensities;
    std::vector<HalfVectorDensity> m_deltaPhiDensities;
    std::vector<float> m_weights;   // componentCount tables of nThetaO x nPhiO
    std::int32_t m_componentCount = 0;
};

} // namespace LUMERIX::utils
