#pragma once
// The 3 x 3 matrix toolkit of the colour code and chromatic adaptation.
//
// Convention: colour matrices are nine floats stored row by row, and colours
// are row vectors multiplied from the left, v * M. A chain of first A, then B
// is therefore the product A * B.

#include <base/Matrix.h>
#include <base/Vector.h>

namespace LUMERIX::utils {

// The cone-response model of a chromatic adaptation.
enum class AdaptationMethod : int {
    Bradford = 0,
    Sharp = 1,
    CMCCAT2000 = 2,
    CAT02 = 3,
    None = 4, // no adaptation
};

// Pointer to the element at index 3 * row + column.
float* matrixElement3x3(base::Matrix33f& matrix, int row, int column) noexcept;
const float* matrixElement3x3(const base::Matrix33f& matrix, int row, int column) noexcept;

// Multiplies all nine elements by s in place.
void scale3x3(base::Matrix33f& matrix, float s) noexcept;

// The cofactor inverse. Writes the determinant; when |determinant| <= epsilon
// returns false and leaves the unscaled adjugate in `result`. `result` may be
// `matrix`.
bool invert3x3(const base::Matrix33f& matrix, base::Matrix33f& result, float& determinant, float epsilon) noexcept;

// The inverse with epsilon 2^-23, or the zero matrix when the matrix is
// (numerically) singular.
base::Matrix33f invert3x3(const base::Matrix33f& matrix) noexcept;

// Smallest determinant magnitude that invert3x3 accepts by default (2^-23).
constexpr float kInvertEpsilon = 1.1920929e-7f;

// result = A * B: row i of the result is row i of A times B. `result` may be
// A or B.
void multiply3x3(base::Matrix33f& result, const base::Matrix33f& A, const base::Matrix33f& B) noexcept;

// The matrix C such that xyz * C re-expresses XYZ seen under the source white
// as XYZ under the target white (both as CIE 1931 x, y), by the von Kries
// scaling of the method's cone responses: P * D * P^-1 with P the cone matrix
// in row-vector form and D = diag(cone(target) / cone(source)). The identity
// for AdaptationMethod::None or identical whites. Throws std::invalid_argument
// (SDK error) for an unknown method or a white whose y is not positive and finite.
base::Matrix33f chromaticAdaptationMatrix(const base::Vector2f& sourceWhite, const base::Vector2f& targetWhite,
                                          AdaptationMethod method);

} // namespace LUMERIX::utils
