#include <LUMERIX/utils/Spectra.h>

#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/SpectralSampling.h>

#include <string>

namespace wvf::resource {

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

} // namespace wvf::resource
