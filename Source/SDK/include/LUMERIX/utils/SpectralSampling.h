#pragma once
// Wavelength samplings and the resampling of spectra between them.
//
// Spectra arrive on different samplings (1, 5, 10 nm; different ranges). A
// spectrum is moved onto another sampling by a natural cubic spline through
// its samples; when the target is coarser than the source, the source is
// first smoothed with a Gaussian whose width follows the ratio of the steps,
// so that fine detail the target cannot hold is averaged rather than aliased.
// Wavelengths are ascending nanometres.

#include <LUMERIX/utils/Spectra.h>

#include <cstddef>
#include <vector>

namespace LUMERIX::utils {

// `count` values spread evenly from first to last inclusive, where count is
// the integer part of (last - first) / step + 0.5, plus 1, and at least 2;
// computed in double precision. Empty when first >= last. The step is
// therefore only approximately `step` when the range is not a multiple of it.
// Throws std::invalid_argument (SDK error) for a step that is not positive.
std::vector<float> spectralSampling(float first, float last, float step);

// first, first + step, first + 2 step, ... (accumulated in float) while the
// value does not exceed last. Throws std::invalid_argument for a step that is
// not positive.
std::vector<float> wavelengthRange(float first, float last, float step);

// A sampling covered by both the spectrum's and the given wavelengths: the
// spectrum's own when its range lies inside the other's and its mean step is
// not coarser; else the other when that lies inside the spectrum's range and
// is not coarser; else an even sampling of the common range with the finer
// mean step. Both need at least two samples (std::invalid_argument).
std::vector<float> commonSampling(const Spectrum& spectrum, const std::vector<float>& wavelengths);

// Evaluates the natural cubic spline (second derivative 0 at both ends)
// through the n points (x, y) at m query positions; queries outside
// [x[0], x[n-1]] give 0. Queries are expected in ascending order (others
// are still correct, only slower). Two points interpolate linearly; one
// point gives its value at its own wavelength only.
void naturalSpline(int n, const float* x, const float* y, int m, const float* query, float* result);

// A prepared conversion from one sampling to another. When the target's
// first step is coarser than the source's (ratio r = target step / source
// step), every source value is replaced by a Gaussian-weighted mean of its
// neighbours up to c = ceil(2 r) samples away, with sigma = r / 3 source
// samples, before the spline is evaluated.
class SpectralResampler {
public:
    // Throws std::invalid_argument (SDK error) when the source has fewer than
    // two wavelengths or does not ascend at its start.
    SpectralResampler(const std::vector<float>& sourceWavelengths, const std::vector<float>& targetWavelengths);

    // Writes one resampled spectrum: `sourceValues` has one value per source
    // wavelength, `result` room for one per target wavelength.
    void apply(const float* sourceValues, float* result) const;

    bool smoothing() const noexcept { return m_smoothing; }
    // Samples on either side that smoothing reaches (0 without smoothing).
    int halfWidth() const noexcept { return m_halfWidth; }
    // Weight of source sample k in the smoothed value of sample j (rows sum
    // to 1; 0 outside the half width or without smoothing).
    float smoothingWeight(std::size_t j, std::size_t k) const noexcept;

    const std::vector<float>& sourceWavelengths() const noexcept { return m_source; }
    const std::vector<float>& targetWavelengths() const noexcept { return m_target; }

private:
    std::vector<float> m_source;
    std::vector<float> m_target;
    // The band of the smoothing matrix: row j holds the weights of samples
    // j - halfWidth .. j + halfWidth (zeros beyond the ends).
    std::vector<float> m_band;
    int m_halfWidth = 0;
    bool m_smoothing = false;
};

// The table on the given wavelengths: a copy when they equal its own element
// by element, otherwise every row resampled with one SpectralResampler.
wvf::resource::ReflectanceSpectra resampleSpectra(const wvf::resource::ReflectanceSpectra& table,
                                                  const std::vector<float>& wavelengths);

} // namespace LUMERIX::utils
