#pragma once
// The built-in spectral tables: colour-matching functions of three standard
// observers, ten light spectra and 24 reflectance spectra.

#include <LUMERIX/utils/Spectra.h>

namespace LUMERIX::utils {

// Fills a table with the three colour-matching functions (rows x, y, z) of
// one observer, indexed by wvf::resource::ObserverId:
//   CIE1931_2Degree   95 wavelengths, 360-830 nm in 5 nm steps;
//   CIE1960_10Degree  the CIE 1964 10-degree observer, 95 wavelengths, 360-830 nm;
//   CIE2006           the CIE 2006 (CIE 170-2) 2-degree functions, 89 wavelengths, 390-830 nm.
using ObserverTableFunction = void (*)(wvf::resource::ReflectanceSpectra& table);
extern const ObserverTableFunction cieObserverTable[3];

// Number of built-in light spectra.
constexpr int kBuiltInSpectrumCount = 10;

// Sets the spectrum to the 81 wavelengths 380-780 nm (5 nm steps) and the
// light of the given column, scaled to a mean of 1: 0 CIE A, 1 CIE D65, 2 CIE
// D50, 3 CIE D75, 4 CIE F1, 5 CIE F4, 6 CIE F8, 7 CIE F12, 8 a sodium-like and
// 9 a metal-halide-like lamp. Throws std::invalid_argument (SDK error) for
// another column.
void builtInSpectrum(int column, Spectrum& spectrum);

// Fills the table with 24 reflectance spectra over 380-730 nm in 10 nm steps:
// row 0 near-black, rows 12, 16 and 20 neutrals from dark to near-white, the
// others chromatic (the 15 CIE test colour samples among them).
void builtInReflectanceSpectra(wvf::resource::ReflectanceSpectra& table);

} // namespace LUMERIX::utils
