#pragma once
// The spectrum containers of the colour code, and the names of the standard
// observers, illuminants and tristimulus methods. Wavelengths are ascending
// nanometres; values are single precision. The operations declared here are
// defined in the SDK utilities library (LxUtils).

#include <base/SmartEnum.h>

#include <Eigen/Core>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wvf::resource {

struct EObserverBase { static constexpr const char* kNames[] = {"CIE1931_2Degree", "CIE1960_10Degree", "CIE2006"}; };
struct EIlluminantBase { static constexpr const char* kNames[] = {"A", "D50", "D65", "E"}; };
struct ETristimulusMethodBase { static constexpr const char* kNames[] = {"Default"}; };
using EObserver = base::SmartEnum<EObserverBase>;
using EIlluminant = base::SmartEnum<EIlluminantBase>;
using ETristimulusMethod = base::SmartEnum<ETristimulusMethodBase>;

// Observer codes as selectors of the colour-matching tables.
enum ObserverId : int { CIE1931_2Degree = 0, CIE1960_10Degree = 1, CIE2006 = 2 };

// One spectrum: a value per wavelength.
struct Spectrum {
    std::vector<float> wavelengths;
    std::vector<float> values;

    Spectrum() = default;
    // n samples, wavelengths and values 0.
    explicit Spectrum(std::size_t n) : wavelengths(n, 0.0f), values(n, 0.0f) {}
    // The given wavelengths, values 0.
    explicit Spectrum(const std::vector<float>& lambdas) : wavelengths(lambdas), values(lambdas.size(), 0.0f) {}
    Spectrum(std::vector<float> lambdas, std::vector<float> vals)
        : wavelengths(std::move(lambdas)), values(std::move(vals)) {}

    void assign(const std::vector<float>& lambdas, const std::vector<float>& vals)
    {
        wavelengths = lambdas;
        values = vals;
    }
    std::size_t size() const noexcept { return wavelengths.size(); }
    bool empty() const noexcept { return wavelengths.empty(); }

    // This spectrum on the given wavelengths (see LUMERIX/utils/SpectralSampling.h):
    // an exact copy when they equal the spectrum's own, otherwise resampled by
    // a natural cubic spline, smoothed first when the target is coarser.
    Spectrum resampled(const std::vector<float>& targetWavelengths) const;
    // The same in place; nothing happens when the wavelengths are already
    // exactly these.
    void resampleTo(const std::vector<float>& targetWavelengths);

    // Same sizes and equal quantised integers (see quantize) for every value
    // (valueScale) and wavelength (wavelengthScale).
    bool isEquivalent(const Spectrum& other, float valueScale, float wavelengthScale) const;

    friend bool operator==(const Spectrum& a, const Spectrum& b)
    {
        return a.wavelengths == b.wavelengths && a.values == b.values;
    }
    friend bool operator!=(const Spectrum& a, const Spectrum& b) { return !(a == b); }
};

// Several spectra on one wavelength grid: one row per spectrum (or per channel
// of a response), one column per wavelength, rows stored contiguously.
struct ReflectanceSpectra {
    using Matrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

    std::vector<float> wavelengths;
    Matrix values;

    ReflectanceSpectra() = default;
    // wavelengthCount wavelengths and spectrumCount rows, all 0.
    ReflectanceSpectra(std::size_t wavelengthCount, std::size_t spectrumCount) { resize(wavelengthCount, spectrumCount); }
    // One row holding the spectrum.
    explicit ReflectanceSpectra(const Spectrum& spectrum)
        : wavelengths(spectrum.wavelengths),
          values(Eigen::Map<const Eigen::RowVectorXf>(spectrum.values.data(),
                                                      static_cast<Eigen::Index>(spectrum.values.size())))
    {
    }

    void resize(std::size_t wavelengthCount, std::size_t spectrumCount)
    {
        wavelengths.assign(wavelengthCount, 0.0f);
        values.setZero(static_cast<Eigen::Index>(spectrumCount), static_cast<Eigen::Index>(wavelengthCount));
    }
    void clear()
    {
        wavelengths.clear();
        values.resize(0, 0);
    }
    std::size_t rows() const noexcept { return static_cast<std::size_t>(values.rows()); }
    std::size_t size() const noexcept { return wavelengths.size(); }
    // "Empty" means no rows.
    bool empty() const noexcept { return values.rows() == 0; }
    bool isEmpty() const noexcept { return values.rows() == 0; }

    // Copies `rowValues` (one value per wavelength) into row `row`. Throws
    // std::invalid_argument (SDK error) for a row outside the table or a
    // vector of another length.
    void setRow(std::size_t row, const std::vector<float>& rowValues);
    // Appends a row (one value per wavelength); a vector of another length
    // throws std::invalid_argument (SDK error).
    void appendRow(const std::vector<float>& rowValues);
    // Every row interpolated at the given wavelengths (nothing happens when
    // they are exactly the current ones).
    void resampleTo(const std::vector<float>& targetWavelengths);
    // A copy on the given wavelengths.
    ReflectanceSpectra resampled(const std::vector<float>& targetWavelengths) const;
    // Same sizes and equal quantised integers for every element.
    bool isEquivalent(const ReflectanceSpectra& other, float valueScale, float wavelengthScale) const;
    // The n x rows matrix W with W(i, k) = values(k, i) * w_i and trapezoid
    // weights w, so that a spectrum s on this grid projects as s * W. With
    // `uniform` (and n > 1) the weights are the mean step, halved at both ends;
    // otherwise w_i = (lambda[i + 1] - lambda[i - 1]) / 2 with the indices
    // clamped to the grid.
    Matrix integrationMatrix(bool uniform) const;
    // Multiplies every row element-wise by the spectrum's values (one per
    // column). A spectrum of another length throws std::invalid_argument.
    void weightBy(const Spectrum& spectrum);

    // The wavelengths with the mean of all rows, sample by sample (zeros when
    // there are no rows).
    Spectrum meanSpectrum() const;

    friend bool operator==(const ReflectanceSpectra& a, const ReflectanceSpectra& b)
    {
        return a.wavelengths == b.wavelengths && a.values.rows() == b.values.rows() &&
               a.values.cols() == b.values.cols() && a.values == b.values;
    }
    friend bool operator!=(const ReflectanceSpectra& a, const ReflectanceSpectra& b) { return !(a == b); }
};

// The spectrum's wavelengths with its values as the single row.
ReflectanceSpectra spectraFromSpectrum(const Spectrum& spectrum);

// The quantised integer of x under scale s: s * x + 0.5 computed in single
// precision, truncated to a signed 64-bit integer (0 for NaN; saturated at
// the ends of the range).
std::int64_t quantize(float x, float scale) noexcept;

// Folds the quantised integers of the values (in storage order, a matrix row
// by row) into the seed with boost::hash_combine.
std::uint64_t quantizedHash(const std::vector<float>& values, float scale, std::uint64_t seed) noexcept;
std::uint64_t quantizedHash(const ReflectanceSpectra::Matrix& values, float scale, std::uint64_t seed) noexcept;

// Puts both onto one wavelength grid. With first and last wavelengths fa, la
// and fb, lb and mean steps sa, sb: when a's range lies inside b's and is not
// coarser, b is resampled onto a's grid; when b's lies inside a's and is not
// coarser, a onto b's; otherwise both onto a common grid from max(fa, fb) to
// min(la, lb) with the finer step. With `uniform` both always go onto a
// common grid, of step 1 nm when both steps are at least 0.95 nm. A set with
// fewer than two wavelengths, or a grid whose step is not positive, is left
// as it is (no grid can be formed) and false is returned.
bool alignWavelengths(ReflectanceSpectra& a, ReflectanceSpectra& b, bool uniform);
bool alignWavelengths(ReflectanceSpectra& a, Spectrum& b, bool uniform);

} // namespace wvf::resource

namespace LUMERIX::utils {
using Spectrum = wvf::resource::Spectrum;
}
