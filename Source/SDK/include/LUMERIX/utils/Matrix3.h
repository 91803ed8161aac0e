#pragma once
// Two small helpers of the legacy measurement readers: the rotation matrix of an
// axis-angle vector, and reading a 3 x 3 matrix from a text stream. They are
// header-only so that the camera calibration of the SDK utilities and the legacy
// XML header can both use them without either library linking the other.

#include <base/Matrix.h>

#include <array>
#include <cmath>
#include <istream>

namespace LUMERIX::legacy {

// Rodrigues' formula: the rotation about the unit axis rotationVector/|rotationVector|
// by the angle |rotationVector| in radians, as nine floats row by row. Vectors
// shorter than 1e-9 give the identity (the axis would be undefined). The matrix
// is base::rotationMatrix's, built in double and rounded once to float.
inline std::array<float, 9> rotationMatrixFromVector(const std::array<float, 3>& rotationVector)
{
    const double x0 = rotationVector[0];
    const double y0 = rotationVector[1];
    const double z0 = rotationVector[2];
    const double theta = std::sqrt(x0 * x0 + y0 * y0 + z0 * z0);
    if (!(theta >= 1e-9)) {
        return {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    }
    const base::Vector3d axis(x0 / theta, y0 / theta, z0 / theta);
    base::Matrix33T<double> rotation;
    base::rotationMatrix(axis, std::cos(theta), std::sin(theta), rotation);
    std::array<float, 9> out{};
    for (int i = 0; i < 9; ++i) {
        out[static_cast<std::size_t>(i)] = static_cast<float>(rotation[static_cast<std::size_t>(i)]);
    }
    return out;
}

// Reads nine numbers, row by row, with ordinary stream extraction (white space is
// skipped before each). Reading stops at the first failure; the caller inspects
// the stream state. Elements not read keep their previous values.
inline std::istream& readMatrix3(std::istream& in, std::array<float, 9>& matrix)
{
    for (float& element : matrix) {
        if (!(in >> element)) {
            break;
        }
    }
    return in;
}

} // namespace LUMERIX::legacy
