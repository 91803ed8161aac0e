#include <LUMERIX/utils/ColorDifference.h>

#include <cmath>

namespace LUMERIX::utils {

namespace {

// Below the CIE threshold (6/29)^3 the cube root is replaced by its tangent
// line, so that dark colours keep a finite slope.
double labF(double t)
{
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 0.13793103448275862;
}

// Squares below this count as 0: keeps sqrt's derivative finite near 0 for the
// numerical gradients of the fits.
constexpr double kTiny = 1e-10;

double rootOrZero(double square)
{
    return square < kTiny ? 0.0 : std::sqrt(square);
}

} // namespace

Lab xyzToLab(const std::array<double, 3>& xyz, const std::array<double, 3>& white)
{
    const double fx = labF(xyz[0] / white[0]);
    const double fy = labF(xyz[1] / white[1]);
    const double fz = labF(xyz[2] / white[2]);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

double deltaE94(const Lab& first, const Lab& second)
{
    const double c2 = rootOrZero(second[1] * second[1] + second[2] * second[2]);
    const double c1 = rootOrZero(first[1] * first[1] + first[2] * first[2]);
    const double deltaC = c2 - c1;
    const double da = second[1] - first[1];
    const double db = second[2] - first[2];
    const double deltaH = rootOrZero(da * da + db * db - deltaC * deltaC);
    const double sC = 1.0 + 0.045 * c1;
    const double sH = 1.0 + 0.015 * c1;
    const double dL = second[0] - first[0];
    const double termC = deltaC / sC;
    const double termH = deltaH / sH;
    return rootOrZero(dL * dL + termC * termC + termH * termH);
}

} // namespace LUMERIX::utils
