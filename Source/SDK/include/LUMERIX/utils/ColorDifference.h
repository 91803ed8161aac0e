#pragma once
// CIELAB and the CIE 1994 colour difference.

#include <array>

namespace LUMERIX::utils {

using Lab = std::array<double, 3>;   // L*, a*, b*

// CIE 1976 L*a*b* of `xyz` relative to the white `white` (both CIE XYZ):
// f(t) = t^(1/3) above 0.008856, else 7.787 t + 16/116;
// L* = 116 f(Y/Yw) - 16, a* = 500 (f(X/Xw) - f(Y/Yw)), b* = 200 (f(Y/Yw) - f(Z/Zw)).
Lab xyzToLab(const std::array<double, 3>& xyz, const std::array<double, 3>& white);

// CIE 1994 colour difference with the graphic-arts weights (kL = kC = kH = 1,
// K1 = 0.045, K2 = 0.015). Not symmetric: the chroma weights S_C = 1 + K1 C1
// and S_H = 1 + K2 C1 come from the first colour, the reference (in a fit, the
// predicted colour).
double deltaE94(const Lab& first, const Lab& second);

} // namespace LUMERIX::utils
