/*
 * Creates the minimizer that fits a norm and maps bounded parameters to free ones and back.
 * toUnbounded turns a start value into the free variable, and fromUnbounded turns a free value
 * into one within the bounds; both must be given the same bounds and kind for the round trip to
 * hold. outOfBoundsPenalty takes another way and puts a cost on values outside the bounds.
 */
#include <LUMERIX/minimizer/NonlinearMinimizer.h>

#include <LUMERIX/minimizer/NonlinearMinimizerLevenbergMarquardt.h>
#include <LUMERIX/minimizer/NonlinearMinimizerQuasiNewton.h>
#include <LUMERIX/utils/core/Error.h>

#include <cmath>
#include <limits>

namespace LUMERIX::minimizer {

const char* toString(MinimizerStatus status) noexcept
{
    switch (status) {
    case MinimizerStatus::NotRun:
        return "NotRun";
    case MinimizerStatus::Converged:
        return "Converged";
    case MinimizerStatus::IterationLimit:
        return "IterationLimit";
    case MinimizerStatus::InvalidInput:
        return "InvalidInput";
    case MinimizerStatus::NotFinite:
        return "NotFinite";
    }
    // Reached only by a value that is none of the enumerators above.
    return "Unknown";
}

template <typename T>
std::unique_ptr<NonlinearMinimizer<T>> createMinimizer(int norm, NonlinearCostFunction<T>* costFunction,
                                                       int numParameters, int stride, bool flag,
                                                       NonlinearCallback<T>* callback, MinimizerType method)
{
    const bool automatic = method == MinimizerType::Automatic;
    const bool lm = method == MinimizerType::LevenbergMarquardt;
    const bool qn = method == MinimizerType::QuasiNewton;
    // An unknown method or a norm other than 1 or 2 yields a null pointer, not an exception, so
    // callers have to test the result.
    if (!automatic && !lm && !qn) {
        return nullptr;
    }
    // Automatic picks the method that suits the norm: the L1 norm is not a
    // sum of squares, so Levenberg-Marquardt only sees it through square roots.
    if (norm == 1) {
        if (lm) {
            return std::make_unique<NonlinearMinimizerLevenbergMarquardt<T, NormL<1>>>(costFunction, numParameters,
                                                                                        stride, flag, callback);
        }
        // Quasi-Newton serves both the automatic and the explicit choice here; it takes no flag,
        // so that argument has no effect on this path.
        return std::make_unique<NonlinearMinimizerQuasiNewton<T, NormL<1>>>(costFunction, numParameters, stride,
                                                                            callback);
    }
    if (norm == 2) {
        if (qn) {
            return std::make_unique<NonlinearMinimizerQuasiNewton<T, NormL<2>>>(costFunction, numParameters, stride,
                                                                                callback);
        }
        return std::make_unique<NonlinearMinimizerLevenbergMarquardt<T, NormL<2>>>(costFunction, numParameters,
                                                                                    stride, flag, callback);
    }
    return nullptr;
}

template std::unique_ptr<NonlinearMinimizer<float>>
createMinimizer<float>(int, NonlinearCostFunction<float>*, int, int, bool, NonlinearCallback<float>*, MinimizerType);
template std::unique_ptr<NonlinearMinimizer<double>>
createMinimizer<double>(int, NonlinearCostFunction<double>*, int, int, bool, NonlinearCallback<double>*,
                        MinimizerType);

// ---------------------------------------------------------------------------
// Bounded parameters, all in single precision.

namespace {

// An infinite or not-a-number bound counts as no bound on that side.
bool isFiniteBound(float bound) noexcept
{
    return std::isfinite(bound);
}

// lower unless r > lower (so not-a-number becomes lower), then at most upper.
float clampToBounds(float r, float lower, float upper) noexcept
{
    float c = r > lower ? r : lower;
    if (c > upper) {
        c = upper;
    }
    return c;
}

} // namespace

float toUnbounded(float value, float lower, float upper, BoundTransform kind)
{
    // Equal bounds would divide by a zero width below. The value passes through, and fromUnbounded
    // returns the bound whatever it is given.
    if (kind == BoundTransform::None || lower == upper) {
        return value;
    }
    const bool hasLower = isFiniteBound(lower);
    const bool hasUpper = isFiniteBound(upper);
    switch (kind) {
    case BoundTransform::SinSqrt:
        if (hasLower && hasUpper) {
            // The interval is scaled to -1..1 for the arcsine: with bounds 0 and 10, 7.5 becomes
            // 0.5 and then asin(0.5) = 0.524, which fromUnbounded turns back into 7.5. A value
            // outside the bounds has no arcsine and gives not-a-number.
            return std::asin(2.0f * (value - lower) / (upper - lower) - 1.0f);
        }
        if (hasUpper) {
            // d is 1 plus the distance to the bound, so at the bound the root is 0. With upper = 5
            // and value = 3, d = 3 and the result is sqrt(8); the way back gives 6 - sqrt(9) = 3.
            const float d = upper - value + 1.0f;
            return std::sqrt(d * d - 1.0f);
        }
        if (hasLower) {
            const float d = value - lower + 1.0f;
            return std::sqrt(d * d - 1.0f);
        }
        return value;
    case BoundTransform::Square:
        if (hasLower && hasUpper) {
            // The root of the relative position: 2.5 between 0 and 10 gives 0.5, and 10 * 0.5²
            // restores 2.5.
            return std::sqrt((value - lower) / (upper - lower));
        }
        LX_THROW_RUNTIME_ERROR("Not implemented!");
    // Reflect and Periodic need no start mapping, since a value from lower up to just below upper
    // maps to itself, apart from rounding.
    default:
        return value;
    }
}

float fromUnbounded(float u, float lower, float upper, BoundTransform kind)
{
    if (kind == BoundTransform::None) {
        return u;
    }
    if (lower == upper) {
        return lower;
    }
    // Returned before the clamp at the end, which would turn not-a-number into lower and hide it.
    if (std::isnan(u)) {
        return u;
    }
    // Sine and fmod have no finite result for an infinite argument, so the bound on that side is
    // taken directly.
    if (std::isinf(u)) {
        return u < 0.0f ? lower : upper;
    }
    const bool hasLower = isFiniteBound(lower);
    const bool hasUpper = isFiniteBound(upper);
    float r = u;
    switch (kind) {
    case BoundTransform::Reflect:
        if (hasLower && hasUpper) {
            // Count the interval widths between lower and u: the value is
            // mirrored once per width crossed, so an even count mirrors the
            // wrapped value and an odd one keeps it. Parity is taken on the
            // float itself, so a huge u never overflows an integer.
            const float w = fromUnbounded(u, lower, upper, BoundTransform::Periodic);
            const float widths = std::floor(std::abs(u - lower) / (upper - lower));
            const bool widthsOdd = std::fmod(widths, 2.0f) != 0.0f;
            const bool countOdd = (u >= lower) ? !widthsOdd : widthsOdd;
            // With bounds 0 and 10, u = 13 wraps to 3 and is mirrored to 7; u = -3 wraps to 7 and
            // is mirrored to 3; u = -13 wraps to 7 and stays, having been mirrored twice.
            r = countOdd ? w : upper + lower - w;
        } else if (hasLower) {
            // With a single bound one mirroring is enough: lower = 2 and u = -1 give 5.
            r = u < lower ? (lower - u) + lower : u;
        } else if (hasUpper) {
            r = u > upper ? upper - (u - upper) : u;
        }
        break;
    case BoundTransform::SinSqrt:
        if (hasLower && hasUpper) {
            r = (std::sin(u) + 1.0f) * (upper - lower) * 0.5f + lower;
        } else if (hasUpper) {
            r = upper + 1.0f - std::sqrt(u * u + 1.0f);
        } else if (hasLower) {
            r = std::sqrt(u * u + 1.0f) + (lower - 1.0f);
        }
        break;
    case BoundTransform::Square:
        if (!(hasLower && hasUpper)) {
            LX_THROW_RUNTIME_ERROR("Not implemented!");
        }
        // Both signs of u give the same value, and a magnitude above 1 overshoots upper and is cut
        // back by the final clamp.
        r = (upper - lower) * u * u + lower;
        break;
    case BoundTransform::Periodic:
        // fmod keeps the sign of u - lower, so an offset below lower is added to upper: with
        // bounds 0 and 10, u = 23 gives 3 and u = -3 gives -3 + 10 = 7.
        r = std::fmod(u - lower, upper - lower) + (u < lower ? upper : lower);
        break;
    default:
        break;
    }
    return clampToBounds(r, lower, upper);
}

float outOfBoundsPenalty(float value, float lower, float upper)
{
    // The excess that counts is limited to twice the interval width and at most 3, which keeps the
    // exponential from overflowing.
    float cap = 2.0f * (upper - lower);
    if (3.0f <= cap) {
        cap = 3.0f;
    }
    float e = 0.0f;
    if (value < lower) {
        e = lower - value;
    } else if (value > upper) {
        e = value - upper;
    } else {
        return 0.0f;
    }
    if (e > cap) {
        e = cap;
    }
    // Subtracting 1 makes the penalty start at 0 on the bound: an excess of 0.1 costs about 1052,
    // and the cap of 3 limits it to about 190855.
    return 10000.0f * (std::exp(e) - 1.0f);
}

} // namespace LUMERIX::minimizer
