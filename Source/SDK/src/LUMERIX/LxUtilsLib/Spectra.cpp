/*
 * Resamples, compares, hashes, weights and aligns single spectra and tables of spectra, where a
 * table has one row per spectrum and one column per wavelength. Changing the grid goes through the
 * resampler of the utils library, and is skipped in the in-place calls when the wavelengths
 * already match exactly. Comparison and hashing share quantize, so values that compare equivalent
 * at a given scale also hash alike at that scale. Alignment brings two objects onto one wavelength
 * grid, which operations that combine them by index, such as weighting, depend on.
 */
#include <LUMERIX/utils/Spectra.h>

#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/SpectralSampling.h>

#include <boost/container_hash/hash.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace wvf::resource {

// Wavelengths are compared exactly, so a tiny difference leads to a real resampling. An empty
// source or target returns the freshly constructed result without building a resampler.
Spectrum Spectrum::resampled(const std::vector<float>& targetWavelengths) const
{
    if (targetWavelengths == wavelengths) {
        return *this;
    }
    Spectrum result(targetWavelengths);
    if (values.empty() || targetWavelengths.empty()) {
        return result;
    }
    const LUMERIX::utils::SpectralResampler resampler(wavelengths, targetWavelengths);
    resampler.apply(values.data(), result.values.data());
    return result;
}

void Spectrum::resampleTo(const std::vector<float>& targetWavelengths)
{
    if (targetWavelengths == wavelengths) {
        return;
    }
    *this = resampled(targetWavelengths);
}

// Compares quantized values, not distances. With a scale of 100, 0.116 and 0.124 both become 12
// and match, while 0.124 and 0.126 become 12 and 13 and differ although they lie closer together.
bool Spectrum::isEquivalent(const Spectrum& other, float valueScale, float wavelengthScale) const
{
    if (values.size() != other.values.size() || wavelengths.size() != other.wavelengths.size()) {
        return false;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (quantize(values[i], valueScale) != quantize(other.values[i], valueScale)) {
            return false;
        }
    }
    for (std::size_t i = 0; i < wavelengths.size(); ++i) {
        if (quantize(wavelengths[i], wavelengthScale) != quantize(other.wavelengths[i], wavelengthScale)) {
            return false;
        }
    }
    return true;
}

void ReflectanceSpectra::appendRow(const std::vector<float>& rowValues)
{
    if (rowValues.size() != wavelengths.size()) {
        LX_THROW_INVALID_ARGUMENT("Cannot append a row of " + std::to_string(rowValues.size()) +
                                  " values to a table of " + std::to_string(wavelengths.size()) + " wavelengths");
    }
    const Eigen::Index n = static_cast<Eigen::Index>(wavelengths.size());
    // The conservative form keeps the existing rows; a plain resize would not preserve them.
    values.conservativeResize(values.rows() + 1, n);
    values.row(values.rows() - 1) = Eigen::Map<const Eigen::RowVectorXf>(rowValues.data(), n);
}

void ReflectanceSpectra::resampleTo(const std::vector<float>& targetWavelengths)
{
    if (targetWavelengths == wavelengths) {
        return;
    }
    *this = LUMERIX::utils::resampleSpectra(*this, targetWavelengths);
}

ReflectanceSpectra ReflectanceSpectra::resampled(const std::vector<float>& targetWavelengths) const
{
    return LUMERIX::utils::resampleSpectra(*this, targetWavelengths);
}

bool ReflectanceSpectra::isEquivalent(const ReflectanceSpectra& other, float valueScale, float wavelengthScale) const
{
    if (values.rows() != other.values.rows() || values.cols() != other.values.cols() ||
        wavelengths.size() != other.wavelengths.size()) {
        return false;
    }
    // A flat walk over both buffers pairs the right elements because the shapes were found equal
    // and both matrices have the same storage order.
    const float* a = values.data();
    const float* b = other.values.data();
    for (Eigen::Index i = 0; i < values.size(); ++i) {
        if (quantize(a[i], valueScale) != quantize(b[i], valueScale)) {
            return false;
        }
    }
    for (std::size_t i = 0; i < wavelengths.size(); ++i) {
        if (quantize(wavelengths[i], wavelengthScale) != quantize(other.wavelengths[i], wavelengthScale)) {
            return false;
        }
    }
    return true;
}

// Gives one row per wavelength and one column per spectrum, each value already multiplied by its
// integration weight. Multiplying a row of samples on the same grid by this matrix therefore
// yields its integral against each spectrum.
ReflectanceSpectra::Matrix ReflectanceSpectra::integrationMatrix(bool uniform) const
{
    const std::size_t n = wavelengths.size();
    const Eigen::Index r = values.rows();
    Matrix W(static_cast<Eigen::Index>(n), r);
    if (n == 0 || static_cast<std::size_t>(values.cols()) != n) {
        W.setZero();
        return W;
    }
    std::vector<float> w(n, 0.0f);
    if (uniform && n > 1) {
        // The step comes from the two ends alone, and the end samples count half: 400, 410, 420
        // give weights 5, 10, 5.
        const float step = (wavelengths[n - 1] - wavelengths[0]) / static_cast<float>(n - 1);
        std::fill(w.begin(), w.end(), step);
        w.front() *= 0.5f;
        w.back() *= 0.5f;
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            // Trapezoidal weights for uneven grids: half the distance between the two neighbours,
            // with the index clamped at the ends. 400, 410, 430 give 5, 15, 10, which add up to
            // the range of 30. A single wavelength gets weight 0.
            w[i] = (wavelengths[std::min(i + 1, n - 1)] - wavelengths[i == 0 ? 0 : i - 1]) * 0.5f;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (Eigen::Index k = 0; k < r; ++k) {
            W(static_cast<Eigen::Index>(i), k) = values(k, static_cast<Eigen::Index>(i)) * w[i];
        }
    }
    return W;
}

// Multiplies each column by the spectrum's value at that index. Only the counts are checked, not
// the wavelengths, so both must already be on the same grid.
void ReflectanceSpectra::weightBy(const Spectrum& spectrum)
{
    if (spectrum.values.size() != static_cast<std::size_t>(values.cols())) {
        LX_THROW_INVALID_ARGUMENT("Cannot weight a table of " + std::to_string(values.cols()) +
                                  " wavelengths by a spectrum of " + std::to_string(spectrum.values.size()));
    }
    const Eigen::Map<const Eigen::RowVectorXf> w(spectrum.values.data(), values.cols());
    for (Eigen::Index k = 0; k < values.rows(); ++k) {
        values.row(k).array() *= w.array();
    }
}

void ReflectanceSpectra::setRow(std::size_t row, const std::vector<float>& rowValues)
{
    if (row >= rows() || rowValues.size() != static_cast<std::size_t>(values.cols())) {
        LX_THROW_INVALID_ARGUMENT("Cannot set row " + std::to_string(row) + " with " +
                                  std::to_string(rowValues.size()) + " values in a table of " +
                                  std::to_string(rows()) + " rows and " + std::to_string(values.cols()) +
                                  " wavelengths");
    }
    values.row(static_cast<Eigen::Index>(row)) =
        Eigen::Map<const Eigen::RowVectorXf>(rowValues.data(), static_cast<Eigen::Index>(rowValues.size()));
}

Spectrum ReflectanceSpectra::meanSpectrum() const
{
    Spectrum mean(wavelengths);
    // A table without rows returns here, before the division by the row count.
    if (values.rows() == 0 || static_cast<std::size_t>(values.cols()) != wavelengths.size()) {
        return mean;
    }
    for (Eigen::Index c = 0; c < values.cols(); ++c) {
        float sum = 0.0f;
        for (Eigen::Index r = 0; r < values.rows(); ++r) {
            sum += values(r, c);
        }
        mean.values[static_cast<std::size_t>(c)] = sum / static_cast<float>(values.rows());
    }
    return mean;
}

ReflectanceSpectra spectraFromSpectrum(const Spectrum& spectrum)
{
    return ReflectanceSpectra(spectrum);
}

// Scales, adds a half and truncates toward zero, so nonnegative values round to the nearest
// integer. At scale 1, 2.6 becomes 3, while -1.4 becomes 0 and -1.6 becomes -1.
std::int64_t quantize(float x, float scale) noexcept
{
    const float q = scale * x + 0.5f;
    // NaN is handled first because it would fail both range tests below and reach the cast.
    if (std::isnan(q)) {
        return 0;
    }
    // Truncation of a float outside the range of the integer is undefined;
    // the ends stand for everything beyond them.
    if (q >= 9.2233720368547758e18f) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (q <= -9.2233720368547758e18f) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(q);
}

namespace {

// boost::hash_combine itself, so that the seeds are those of every other
// user of Boost's hash (for 64-bit seeds it mixes in the Murmur way).
std::uint64_t hashRange(const float* v, std::size_t count, float scale, std::uint64_t seed) noexcept
{
    std::size_t s = static_cast<std::size_t>(seed);
    // The order of the values matters, and their count is not mixed in. An empty range returns the
    // seed unchanged.
    for (std::size_t i = 0; i < count; ++i) {
        boost::hash_combine(s, quantize(v[i], scale));
    }
    return static_cast<std::uint64_t>(s);
}

struct Grid {
    float first = 0.0f;
    float last = 0.0f;
    float step = 0.0f;
};

// The first and last wavelength and the mean step; false when the grid cannot
// take part in an alignment (fewer than two samples, not ascending at its
// ends, or not finite).
bool gridOf(const std::vector<float>& w, Grid& g)
{
    if (w.size() < 2) {
        return false;
    }
    g.first = w.front();
    g.last = w.back();
    // 81 samples from 380 to 780 give a mean step of 5. Only the ends are looked at, so uneven
    // spacing between them goes unnoticed.
    g.step = (g.last - g.first) / static_cast<float>(w.size() - 1);
    return std::isfinite(g.first) && std::isfinite(g.last) && g.step > 0.0f;
}

// Brings both objects onto a common grid, changing either or both in place. False means one of the
// grids was unusable and neither object was touched.
template <class A, class B>
bool align(A& a, B& b, bool uniform)
{
    Grid ga;
    Grid gb;
    if (!gridOf(a.wavelengths, ga) || !gridOf(b.wavelengths, gb)) {
        return false;
    }
    float h = std::min(ga.step, gb.step);
    if (uniform) {
        // Two grids with steps of 5 and 10 are both put on a step of 1. If either is finer than
        // 0.95, the smaller of the two steps is kept.
        h = (ga.step >= 0.95f && gb.step >= 0.95f) ? 1.0f : h;
    } else if (ga.first >= gb.first && ga.last <= gb.last && ga.step <= gb.step) {
        // The range of a lies within that of b and its step is no coarser, so a stays as it is and
        // only b is resampled. The next branch is the mirror case.
        b.resampleTo(a.wavelengths);
        return true;
    } else if (ga.first <= gb.first && ga.last >= gb.last && ga.step >= gb.step) {
        a.resampleTo(b.wavelengths);
        return true;
    }
    // Otherwise both move to the overlap at the chosen step: 380 to 780 by 5 and 400 to 700 by 10
    // meet on 400 to 700 by 5.
    const float first = std::max(ga.first, gb.first);
    const float last = std::min(ga.last, gb.last);
    std::vector<float> grid;
    // Ranges that do not overlap, or touch at one point only, leave the grid empty. Both objects
    // are then resampled to no wavelengths and the result is still true.
    if (first < last) {
        grid = LUMERIX::utils::spectralSampling(first, last, h);
    }
    a.resampleTo(grid);
    b.resampleTo(grid);
    return true;
}

} // namespace

std::uint64_t quantizedHash(const std::vector<float>& values, float scale, std::uint64_t seed) noexcept
{
    return hashRange(values.data(), values.size(), scale, seed);
}

// Hashes the elements in storage order. The numbers of rows and columns do not enter the hash.
std::uint64_t quantizedHash(const ReflectanceSpectra::Matrix& values, float scale, std::uint64_t seed) noexcept
{
    return hashRange(values.data(), static_cast<std::size_t>(values.size()), scale, seed);
}

bool alignWavelengths(ReflectanceSpectra& a, ReflectanceSpectra& b, bool uniform) { return align(a, b, uniform); }

bool alignWavelengths(ReflectanceSpectra& a, Spectrum& b, bool uniform) { return align(a, b, uniform); }

} // namespace wvf::resource
