/*
 * Turns constant tables of spectral numbers into spectrum objects that carry their own
 * wavelengths. The tables hold no wavelengths, so these are derived from a start value and a fixed
 * step: 5 for observers and lights, 10 for reflectances. Destinations are resized or replaced
 * before they are filled, so their earlier contents do not matter.
 */
#include <LUMERIX/utils/SpectralData.h>

#include "SpectralTables.h"

#include <LUMERIX/utils/core/Error.h>

#include <string>

namespace LUMERIX::utils {

namespace {

// The table has one row per wavelength while out.values has one row per channel, hence the swapped
// indices. With firstWavelength 360, table row 2 lands in column 2 at wavelength 370.
template <std::size_t N>
void fillObserver(const float (&table)[N][3], float firstWavelength, wvf::resource::ReflectanceSpectra& out)
{
    out.resize(N, 3);
    for (std::size_t i = 0; i < N; ++i) {
        out.wavelengths[i] = firstWavelength + 5.0f * static_cast<float>(i);
        for (int c = 0; c < 3; ++c) {
            out.values(c, static_cast<Eigen::Index>(i)) = table[i][c];
        }
    }
}

void cie1931(wvf::resource::ReflectanceSpectra& table)
{
    fillObserver(tables::kCie1931_2Degree, 360.0f, table);
}

void cie1964(wvf::resource::ReflectanceSpectra& table)
{
    fillObserver(tables::kCie1964_10Degree, 360.0f, table);
}

void cie2006(wvf::resource::ReflectanceSpectra& table)
{
    fillObserver(tables::kCie2006_2Degree, 390.0f, table);
}

} // namespace

// Indexed by the observer enum, so the order of the entries must match its values.
const ObserverTableFunction cieObserverTable[3] = {&cie1931, &cie1964, &cie2006};

void builtInSpectrum(int column, Spectrum& spectrum)
{
    // Must precede the copy: the column indexes a raw array, which has no bounds check.
    if (column < 0 || column >= kBuiltInSpectrumCount) {
        LX_THROW_INVALID_ARGUMENT("No built-in light spectrum " + std::to_string(column));
    }
    constexpr std::size_t kCount = sizeof(tables::kLights) / sizeof(tables::kLights[0]);
    spectrum = Spectrum(kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        spectrum.wavelengths[i] = 380.0f + 5.0f * static_cast<float>(i);
        spectrum.values[i] = tables::kLights[i][column];
    }
}

void builtInReflectanceSpectra(wvf::resource::ReflectanceSpectra& table)
{
    constexpr std::size_t kRows = sizeof(tables::kReflectances) / sizeof(tables::kReflectances[0]);
    constexpr std::size_t kWavelengths = sizeof(tables::kReflectances[0]) / sizeof(float);
    table.resize(kWavelengths, kRows);
    for (std::size_t i = 0; i < kWavelengths; ++i) {
        table.wavelengths[i] = 380.0f + 10.0f * static_cast<float>(i);
    }
    for (std::size_t r = 0; r < kRows; ++r) {
        for (std::size_t i = 0; i < kWavelengths; ++i) {
            table.values(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(i)) = tables::kReflectances[r][i];
        }
    }
}

} // namespace LUMERIX::utils
