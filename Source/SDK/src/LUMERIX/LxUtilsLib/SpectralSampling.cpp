/*
 * Builds wavelength samplings and moves spectra from one sampling to another. A SpectralResampler
 * is set up once for a source and target pair and then applied to many spectra. When the target
 * step is coarser than the source step, it first smooths with a precomputed Gaussian band and then
 * interpolates with naturalSpline; otherwise it only interpolates. Queries outside the source
 * range give 0 rather than an extrapolated value. resampleSpectra runs one such resampler over the
 * rows of a table.
 */
#include <LUMERIX/utils/SpectralSampling.h>

#include <LUMERIX/utils/core/Error.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace LUMERIX::utils {

namespace {

void checkStep(float step)
{
    // The negated comparison also rejects NaN. A zero step would keep the loop in wavelengthRange
    // from ever ending.
    if (!(step > 0.0f) || !std::isfinite(step)) {
        LX_THROW_INVALID_ARGUMENT("Wavelength step must be positive, got " + std::to_string(step));
    }
}

// Needs at least two wavelengths, otherwise the divisor is zero or wraps; commonSampling checks
// this before calling.
double meanStep(const std::vector<float>& wavelengths)
{
    return (static_cast<double>(wavelengths.back()) - wavelengths.front()) /
           static_cast<double>(wavelengths.size() - 1);
}

} // namespace

std::vector<float> spectralSampling(float first, float last, float step)
{
    checkStep(step);
    if (first >= last) {
        return {};
    }
    const double range = static_cast<double>(last) - static_cast<double>(first);
    // The step is only a request: the count is rounded to the nearest whole number of intervals
    // and the samples are spread evenly, so both ends are kept. From 400 to 700 with step 7, 300 /
    // 7 + 0.5 truncates to 43 intervals, which gives 44 samples about 6.98 apart.
    const std::size_t count =
        std::max<std::size_t>(2, static_cast<std::size_t>(range / static_cast<double>(step) + 0.5) + 1);
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = static_cast<float>(static_cast<double>(first) +
                                       static_cast<double>(i) * range / static_cast<double>(count - 1));
    }
    return values;
}

std::vector<float> wavelengthRange(float first, float last, float step)
{
    checkStep(step);
    std::vector<float> values;
    // Unlike spectralSampling, this keeps the step exactly as given and may stop short of last:
    // 400 to 410 with step 4 gives 400, 404 and 408. It is empty when first lies above last.
    for (float value = first; value <= last; value += step) {
        values.push_back(value);
    }
    return values;
}

std::vector<float> commonSampling(const Spectrum& spectrum, const std::vector<float>& wavelengths)
{
    const std::vector<float>& own = spectrum.wavelengths;
    if (own.size() < 2 || wavelengths.size() < 2) {
        LX_THROW_INVALID_ARGUMENT("A common sampling needs at least two wavelengths on either side");
    }
    const double ownStep = meanStep(own);
    const double otherStep = meanStep(wavelengths);
    // A sampling that lies within the other's range and is at least as fine is returned unchanged,
    // so data already on it need no resampling.
    if (own.front() >= wavelengths.front() && own.back() <= wavelengths.back() && ownStep <= otherStep) {
        return own;
    }
    if (wavelengths.front() >= own.front() && wavelengths.back() <= own.back() && otherStep <= ownStep) {
        return wavelengths;
    }
    // Otherwise the overlap is sampled at the finer mean step. 380 to 730 by 10 against 400 to 780
    // by 5 gives 400 to 730 by 5, 67 values. Ranges that do not overlap give an empty result.
    return spectralSampling(std::max(own.front(), wavelengths.front()), std::min(own.back(), wavelengths.back()),
                            static_cast<float>(std::min(ownStep, otherStep)));
}

// Second derivatives by the tridiagonal recurrence of the natural spline
// (Press et al., Numerical Recipes, section 3.3), then the cubic of the
// interval holding each query.
void naturalSpline(int n, const float* x, const float* y, int m, const float* query, float* result)
{
    if (n < 2) {
        for (int q = 0; q < m; ++q) {
            result[q] = n == 1 && query[q] == x[0] ? y[0] : 0.0f;
        }
        return;
    }
    constexpr int kStackSize = 1024;
    std::array<float, 2 * kStackSize> stackScratch;
    std::vector<float> heapScratch;
    float* y2 = stackScratch.data();
    if (n > kStackSize) {
        heapScratch.resize(2 * static_cast<std::size_t>(n));
        y2 = heapScratch.data();
    }
    // The second half of the scratch space: offset 1024 in the stack array, or n in the heap
    // buffer, which is used only when n exceeds 1024.
    float* u = y2 + std::max(n, kStackSize);

    y2[0] = 0.0f;
    u[0] = 0.0f;
    // Forward elimination; y2 holds the factors for the back substitution below until that
    // overwrites them with second derivatives. The x values must be strictly ascending, since
    // their differences are divisors.
    for (int i = 1; i < n - 1; ++i) {
        const float sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        const float p = sig * y2[i - 1] + 2.0f;
        y2[i] = (sig - 1.0f) / p;
        u[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
        u[i] = (6.0f * u[i] / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
    }
    y2[n - 1] = 0.0f;
    for (int k = n - 2; k >= 0; --k) {
        y2[k] = y2[k] * y2[k + 1] + u[k];
    }

    int i = 1;
    for (int q = 0; q < m; ++q) {
        const float t = query[q];
        // Written as negations so that a NaN query also ends up as 0.
        if (!(t >= x[0]) || !(t <= x[n - 1])) {
            result[q] = 0.0f;
            continue;
        }
        if (t < x[i - 1]) {
            i = 1; // a query below the last one: search again from the start
        }
        // The interval index carries over between queries, so ascending queries cross the source
        // only once. The bound n - 1 keeps hi a valid index.
        while (i < n - 1 && x[i] < t) {
            ++i;
        }
        const int hi = i;
        const int lo = i - 1;
        const float h = x[hi] - x[lo];
        const float a = (x[hi] - t) / h;
        const float b = (t - x[lo]) / h;
        result[q] = a * y[lo] + b * y[hi] + ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[hi]) * (h * h) / 6.0f;
    }
}

SpectralResampler::SpectralResampler(const std::vector<float>& sourceWavelengths,
                                     const std::vector<float>& targetWavelengths)
    : m_source(sourceWavelengths), m_target(targetWavelengths)
{
    if (m_source.size() < 2 || !(m_source[1] > m_source[0])) {
        LX_THROW_INVALID_ARGUMENT("Resampling needs at least two ascending source wavelengths");
    }
    const float sourceStep = m_source[1] - m_source[0];
    // Only the first step of either side is compared. A target that is not coarser, or has fewer
    // than two wavelengths, needs no band.
    if (m_target.size() < 2 || !(m_target[1] - m_target[0] > sourceStep)) {
        return;
    }
    const float targetStep = m_target[1] - m_target[0];
    m_smoothing = true;
    const float ratio = targetStep / sourceStep;
    const std::size_t n = m_source.size();
    // Smoothing cannot reach past the ends of the source, so the band is never
    // wider than the source: a hair-thin first step (wavelengths come from
    // files) would otherwise ask for a band of billions of samples or
    // overflow the int.
    m_halfWidth = static_cast<int>(std::min(static_cast<double>(std::ceil(2.0f * ratio)), static_cast<double>(n - 1)));
    // The Gaussian's width is r / 3 source samples. Distances are measured in
    // source samples too (wavelength difference / source step), so that a
    // 5 nm or 10 nm source is smoothed as much as a 1 nm one.
    const float sigma = ratio / 3.0f;
    // A band row covers m_halfWidth neighbours on either side plus the centre. A step of 1
    // resampled to 5 gives ratio 5, half width 10 and 21 weights per row, provided the source has
    // at least 11 samples.
    const std::size_t width = 2 * static_cast<std::size_t>(m_halfWidth) + 1;
    m_band.assign(n * width, 0.0f);
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t first = j >= static_cast<std::size_t>(m_halfWidth) ? j - m_halfWidth : 0;
        const std::size_t last = std::min(n - 1, j + m_halfWidth);
        float* row = m_band.data() + j * width;
        float sum = 0.0f;
        for (std::size_t k = first; k <= last; ++k) {
            const float distance = (m_source[k] - m_source[j]) / sourceStep / sigma;
            const float weight = std::exp(-0.5f * distance * distance);
            row[k + m_halfWidth - j] = weight;
            sum += weight;
        }
        // Dividing by the sum makes the weights of a row add up to 1, also near the ends where the
        // band is cut off, so a constant spectrum keeps its level.
        for (std::size_t w = 0; w < width; ++w) {
            row[w] /= sum;
        }
    }
}

float SpectralResampler::smoothingWeight(std::size_t j, std::size_t k) const noexcept
{
    const std::size_t n = m_source.size();
    if (!m_smoothing || j >= n || k >= n) {
        return 0.0f;
    }
    const std::size_t h = static_cast<std::size_t>(m_halfWidth);
    // Compared by addition because k - j would wrap around for unsigned indices when k is below j.
    if (k + h < j || k > j + h) {
        return 0.0f;
    }
    return m_band[j * (2 * h + 1) + (k + h - j)];
}

void SpectralResampler::apply(const float* sourceValues, float* result) const
{
    const int n = static_cast<int>(m_source.size());
    const int m = static_cast<int>(m_target.size());
    if (!m_smoothing) {
        naturalSpline(n, m_source.data(), sourceValues, m, m_target.data(), result);
        return;
    }
    // Smoothing goes into a separate buffer, since later samples still need the unsmoothed
    // neighbours.
    const std::size_t width = 2 * static_cast<std::size_t>(m_halfWidth) + 1;
    std::vector<float> smoothed(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        const float* row = m_band.data() + static_cast<std::size_t>(j) * width;
        const int first = std::max(0, j - m_halfWidth);
        const int last = std::min(n - 1, j + m_halfWidth);
        float value = 0.0f;
        for (int k = first; k <= last; ++k) {
            value += row[k + m_halfWidth - j] * sourceValues[k];
        }
        smoothed[static_cast<std::size_t>(j)] = value;
    }
    naturalSpline(n, m_source.data(), smoothed.data(), m, m_target.data(), result);
}

wvf::resource::ReflectanceSpectra resampleSpectra(const wvf::resource::ReflectanceSpectra& table,
                                                  const std::vector<float>& wavelengths)
{
    if (wavelengths == table.wavelengths) {
        return table;
    }
    wvf::resource::ReflectanceSpectra result(wavelengths.size(), table.rows());
    result.wavelengths = wavelengths;
    // Returns before the resampler is built, because its constructor throws for a source with
    // fewer than two wavelengths.
    if (table.rows() == 0) {
        return result;
    }
    const SpectralResampler resampler(table.wavelengths, wavelengths);
    // apply reads and writes consecutive floats from these pointers, so the values of a row must
    // be contiguous in memory.
    for (Eigen::Index r = 0; r < table.values.rows(); ++r) {
        resampler.apply(table.values.row(r).data(), result.values.row(r).data());
    }
    return result;
}

} // namespace LUMERIX::utils
