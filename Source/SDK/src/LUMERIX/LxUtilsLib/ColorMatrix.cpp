/*
 * Builds and combines 3x3 colour matrices for colours held as row vectors: a colour stands to the
 * left of its matrix, and the leftmost factor of a product acts first. Chromatic adaptation draws
 * the helpers together, going from XYZ to cone responses, scaling these from one white to the
 * other and returning through the inverted cone matrix. Nothing is kept between calls.
 */
#include <LUMERIX/utils/ColorMatrix.h>

#include <LUMERIX/utils/core/Error.h>

#include <cmath>
#include <string>

namespace LUMERIX::utils {

namespace {

// Published cone-response matrices (column-vector form, rows = cone responses,
// four decimals): Bradford (Lam 1985), Sharp (Finlayson & Suesstrunk 2000),
// CMCCAT2000 (Li et al. 2002) and CAT02 (CIECAM02, CIE 159:2004). Stored
// transposed below, because colours here are row vectors.
constexpr float kConeMatrices[4][9] = {
    {0.8951f, 0.2664f, -0.1614f, -0.7502f, 1.7135f, 0.0367f, 0.0389f, -0.0685f, 1.0296f},
    {1.2694f, -0.0988f, -0.1706f, -0.8364f, 1.8006f, 0.0357f, 0.0297f, -0.0315f, 1.0018f},
    {0.7982f, 0.3389f, -0.1371f, -0.5918f, 1.5512f, 0.0406f, 0.0008f, 0.0239f, 0.9753f},
    {0.7328f, 0.4296f, -0.1624f, -0.7036f, 1.6975f, 0.0061f, 0.0030f, 0.0136f, 0.9834f},
};

// The swapped indices transpose the table: for Bradford, m(0, 1) is published[3] = -0.7502. The
// method serves directly as the row index, so None and unknown codes must be turned away before
// this call.
base::Matrix33f coneMatrixRowForm(AdaptationMethod method)
{
    const float* published = kConeMatrices[static_cast<int>(method)];
    base::Matrix33f m;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            m(r, c) = published[c * 3 + r];
        }
    }
    return m;
}

// XYZ of the white scaled to Y = 1; (0.3127, 0.329) gives about (0.9505, 1, 1.0891). It divides by
// y, so checkWhite has to run first.
base::Vector3f whiteXyz(const base::Vector2f& white)
{
    const float x = white[0];
    const float y = white[1];
    return base::Vector3f(x / y, 1.0f, (1.0f - x - y) / y);
}

void checkWhite(const base::Vector2f& white, const char* which)
{
    // The negated comparison also catches a NaN y, which a plain test for y <= 0 would let
    // through.
    if (!(white[1] > 0.0f) || !std::isfinite(white[0]) || !std::isfinite(white[1])) {
        LX_THROW_INVALID_ARGUMENT(std::string("Invalid ") + which + " white point for chromatic adaptation: (" +
                                  std::to_string(white[0]) + ", " + std::to_string(white[1]) + ")");
    }
}

} // namespace

// Elements lie row by row, so (1, 2) is offset 5. The indices are not checked.
float* matrixElement3x3(base::Matrix33f& matrix, int row, int column) noexcept
{
    return matrix.data() + 3 * row + column;
}

const float* matrixElement3x3(const base::Matrix33f& matrix, int row, int column) noexcept
{
    return matrix.data() + 3 * row + column;
}

void scale3x3(base::Matrix33f& matrix, float s) noexcept
{
    for (float& e : matrix.m) {
        e *= s;
    }
}

// Divides the adjugate by the determinant. On false, result holds the undivided adjugate and
// determinant is still set. The adjugate is built in a local, so result may be the same object as
// matrix.
bool invert3x3(const base::Matrix33f& matrix, base::Matrix33f& result, float& determinant, float epsilon) noexcept
{
    const base::Matrix33f& a = matrix;
    base::Matrix33f adj;
    adj(0, 0) = a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1);
    adj(0, 1) = a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2);
    adj(0, 2) = a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1);
    adj(1, 0) = a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2);
    adj(1, 1) = a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0);
    adj(1, 2) = a(0, 2) * a(1, 0) - a(0, 0) * a(1, 2);
    adj(2, 0) = a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0);
    adj(2, 1) = a(0, 1) * a(2, 0) - a(0, 0) * a(2, 1);
    adj(2, 2) = a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
    determinant = a(0, 0) * adj(0, 0) + a(0, 1) * adj(1, 0) + a(0, 2) * adj(2, 0);
    result = adj;
    // Negated so that a NaN determinant counts as not invertible.
    if (!(std::abs(determinant) > epsilon)) {
        return false;
    }
    for (float& e : result.m) {
        e /= determinant;
    }
    return true;
}

base::Matrix33f invert3x3(const base::Matrix33f& matrix) noexcept
{
    base::Matrix33f result;
    float determinant = 0.0f;
    if (!invert3x3(matrix, result, determinant, kInvertEpsilon)) {
        return base::Matrix33f();
    }
    return result;
}

void multiply3x3(base::Matrix33f& result, const base::Matrix33f& A, const base::Matrix33f& B) noexcept
{
    // Collected in a local so that result may also be A or B, as in the second multiplication of
    // chromaticAdaptationMatrix.
    base::Matrix33f product;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            product(i, j) = A(i, 0) * B(0, j) + A(i, 1) * B(1, j) + A(i, 2) * B(2, j);
        }
    }
    result = product;
}

base::Matrix33f chromaticAdaptationMatrix(const base::Vector2f& sourceWhite, const base::Vector2f& targetWhite,
                                          AdaptationMethod method)
{
    const int code = static_cast<int>(method);
    if (code < 0 || code > static_cast<int>(AdaptationMethod::None)) {
        LX_THROW_INVALID_ARGUMENT("Unknown chromatic adaptation method " + std::to_string(code));
    }
    // Returns before the white checks, since these cases do not use the white points at all.
    if (method == AdaptationMethod::None || sourceWhite == targetWhite) {
        return base::Matrix33f::identity();
    }
    checkWhite(sourceWhite, "source");
    checkWhite(targetWhite, "target");

    const base::Matrix33f cone = coneMatrixRowForm(method);
    const base::Matrix33f coneInverse = invert3x3(cone);
    base::Vector3f source;
    base::Vector3f target;
    base::vectorTimesMatrix(whiteXyz(sourceWhite), cone, source);
    base::vectorTimesMatrix(whiteXyz(targetWhite), cone, target);

    // Each cone response is scaled by target over source, so the finished product takes the source
    // white to the target white.
    base::Matrix33f scaling;
    for (int i = 0; i < 3; ++i) {
        scaling(i, i) = target[i] / source[i];
    }
    base::Matrix33f result;
    multiply3x3(result, cone, scaling);
    multiply3x3(result, result, coneInverse);
    return result;
}

} // namespace LUMERIX::utils
