/*
 * Checks the minimiser library from the outside: which solver the factory hands back, how a solver
 * turns residuals into a cost, and how parameters move between a bounded range and a free one. The
 * solver tests wrap a small lambda in a cost object, build a minimiser on it and ask for its cost
 * at a fixed point, without running a minimisation. The bound tests call free functions directly,
 * mostly from tables of inputs and expected results. SCOPED_TRACE names the current row, so that a
 * failure inside a loop can be traced to its case.
 */
#include <LUMERIX/minimizer/NonlinearMinimizer.h>

#include <LUMERIX/minimizer/NonlinearMinimizerLevenbergMarquardt.h>
#include <LUMERIX/minimizer/NonlinearMinimizerQuasiNewton.h>

#include "MinimizerTestProblems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using namespace LUMERIX::minimizer;
using lxtest::minimizer::FunctionCost;

enum class Kind { Null, QuasiNewtonL1, QuasiNewtonL2, LevenbergMarquardtL1, LevenbergMarquardtL2 };

// The factory returns a base class pointer, so the solver and its norm are recovered by trying a
// dynamic_cast to each of the four concrete types.
template <typename T>
Kind kindOf(const NonlinearMinimizer<T>* m)
{
    if (!m) {
        return Kind::Null;
    }
    if (dynamic_cast<const NonlinearMinimizerQuasiNewton<T, NormL<1>>*>(m)) {
        return Kind::QuasiNewtonL1;
    }
    if (dynamic_cast<const NonlinearMinimizerQuasiNewton<T, NormL<2>>*>(m)) {
        return Kind::QuasiNewtonL2;
    }
    if (dynamic_cast<const NonlinearMinimizerLevenbergMarquardt<T, NormL<1>>*>(m)) {
        return Kind::LevenbergMarquardtL1;
    }
    if (dynamic_cast<const NonlinearMinimizerLevenbergMarquardt<T, NormL<2>>*>(m)) {
        return Kind::LevenbergMarquardtL2;
    }
    // An object of some other class also ends here, so Null means "none of the four known solvers"
    // and not strictly "no object".
    return Kind::Null;
}

template <typename T>
void checkFactory()
{
    struct Case {
        int norm;
        int method;
        Kind expected;
    };
    // Method 0 leaves the choice to the norm: norm 1 gives quasi-Newton and norm 2 gives
    // Levenberg-Marquardt. Methods 1 and 2 force Levenberg-Marquardt and quasi-Newton for either
    // norm. Norms 0 and 3 and methods -1 and 3 must produce no minimiser.
    const Case cases[] = {
        {1, 0, Kind::QuasiNewtonL1},        {1, 1, Kind::LevenbergMarquardtL1}, {1, 2, Kind::QuasiNewtonL1},
        {2, 0, Kind::LevenbergMarquardtL2}, {2, 1, Kind::LevenbergMarquardtL2}, {2, 2, Kind::QuasiNewtonL2},
        {3, 0, Kind::Null},                 {0, 2, Kind::Null},                 {1, 3, Kind::Null},
        {2, -1, Kind::Null},
    };
    FunctionCost<T> fn(1, 1, [](const T* x, T* r) { r[0] = x[0]; });
    for (const Case& c : cases) {
        SCOPED_TRACE("norm " + std::to_string(c.norm) + ", method " + std::to_string(c.method));
        // The cast passes the plain number on, which lets the table try methods such as -1 and 3
        // as well.
        auto m = createMinimizer<T>(c.norm, &fn, 1, 1, false, nullptr, static_cast<MinimizerType>(c.method));
        EXPECT_EQ(kindOf<T>(m.get()), c.expected);
        if (m) {
            EXPECT_EQ(m->status(), MinimizerStatus::NotRun);
        }
    }
}

TEST(NonlinearMinimizer, FactoryChoosesByNormAndMethod)
{
    {
        SCOPED_TRACE("double");
        checkFactory<double>();
    }
    {
        SCOPED_TRACE("float");
        checkFactory<float>();
    }
}

TEST(NonlinearMinimizer, CostIsTheNormOfTheResiduals)
{
    struct Case {
        int norm;
        int method;
        double cost;
        double normalized;
    };
    // At x = 1 the residuals are 3 and -4, so the L1 cost is 3 + 4 = 7 and the L2 cost is sqrt(9 +
    // 16) = 5. Normalising divides by the residual count 2 for L1 and by its square root for L2.
    // Both solvers must agree for the same norm.
    const Case cases[] = {
        {1, 2, 7.0, 3.5},
        {1, 1, 7.0, 3.5},
        {2, 2, 5.0, 5.0 / std::sqrt(2.0)},
        {2, 1, 5.0, 5.0 / std::sqrt(2.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("norm " + std::to_string(c.norm) + ", method " + std::to_string(c.method));
        FunctionCost<double> fn(1, 2, [](const double* x, double* r) {
            r[0] = 3.0 * x[0];
            r[1] = -4.0 * x[0];
        });
        auto m = createMinimizer<double>(c.norm, &fn, 1, 1, false, nullptr, static_cast<MinimizerType>(c.method));
        ASSERT_NE(m, nullptr);
        const double one = 1.0;
        EXPECT_DOUBLE_EQ(m->cost(&one, nullptr), c.cost);
        EXPECT_DOUBLE_EQ(m->normalizedCost(&one, nullptr), c.normalized);

        // With a buffer the residuals come back as they are, not as the norm
        // (nor the square roots the L1 Levenberg-Marquardt solver works on).
        double r[2] = {0, 0};
        EXPECT_DOUBLE_EQ(m->cost(&one, r), c.cost);
        EXPECT_EQ(r[0], 3.0);
        EXPECT_EQ(r[1], -4.0);
        EXPECT_EQ(fn.parameters()[0], 1.0);  // setParameters came first
    }
}

TEST(NonlinearMinimizer, StridedResidualsAreNormedOverTheWholeBuffer)
{
    for (int method : {1, 2}) {
        SCOPED_TRACE("method " + std::to_string(method));
        FunctionCost<double> fn(1, 2, [](const double*, double* r) {
            r[0] = 3.0;
            r[1] = -4.0;
        });
        // The fourth argument is 2 here, the distance between residuals in the buffer, so two
        // residuals span 2 * 2 = 4 positions.
        auto m = createMinimizer<double>(1, &fn, 1, 2, false, nullptr, static_cast<MinimizerType>(method));
        ASSERT_NE(m, nullptr);
        const double x = 0;
        // The cost function writes positions 0 and 2; 1 and 3 keep what the
        // buffer held, and the norm covers all four.
        double buffer[4] = {9, 10, 9, 20};
        EXPECT_DOUBLE_EQ(m->cost(&x, buffer), 3.0 + 10.0 + 4.0 + 20.0);
        EXPECT_EQ(buffer[0], 3.0);
        EXPECT_EQ(buffer[2], -4.0);
        // The minimiser's own buffer starts at zero between the residuals.
        EXPECT_DOUBLE_EQ(m->cost(&x, nullptr), 7.0);
        // The divisor is the length of the whole buffer, 4, and not the residual count 2: 7 / 4 =
        // 1.75.
        EXPECT_DOUBLE_EQ(m->normalizedCost(&x, nullptr), 7.0 / 4.0);
    }
}

TEST(NonlinearMinimizer, StatusHasNames)
{
    // EXPECT_STREQ compares the characters; EXPECT_EQ on C strings would compare addresses.
    EXPECT_STREQ(toString(MinimizerStatus::NotRun), "NotRun");
    EXPECT_STREQ(toString(MinimizerStatus::Converged), "Converged");
    EXPECT_STREQ(toString(MinimizerStatus::IterationLimit), "IterationLimit");
    EXPECT_STREQ(toString(MinimizerStatus::InvalidInput), "InvalidInput");
    EXPECT_STREQ(toString(MinimizerStatus::NotFinite), "NotFinite");
}

TEST(NonlinearMinimizer, NormsOfEdgeVectors)
{
    // A count of 0 must give 0 for both norms. Over all three values L1 is 1.5 + 2 + 6 = 9.5,
    // exact in binary and so compared with EXPECT_EQ, while L2 is sqrt(42.25) = 6.5.
    const double values[3] = {-1.5, 2.0, -6.0};
    EXPECT_EQ(NormL<1>::norm(values, 0), 0.0);
    EXPECT_EQ(NormL<2>::norm(values, 0), 0.0);
    EXPECT_EQ(NormL<1>::norm(values, 3), 9.5);
    EXPECT_DOUBLE_EQ(NormL<2>::norm(values, 3), std::sqrt(2.25 + 4.0 + 36.0));
}

// --- Bounded parameters ------------------------------------------------------

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(BoundTransform, FromUnboundedCases)
{
    struct Case {
        const char* name;
        float u;
        float lower;
        float upper;
        BoundTransform kind;
        float expected;
    };
    // For SinSqrt a free value of 0 means the middle of two bounds, (2 + 4) / 2 = 3, but the bound
    // itself when there is only one. Square gives 2 + 4 * 0.5 * 0.5 = 3 on [2, 6]. Infinite input
    // lands on the matching bound even for Periodic and Reflect, which have no remainder to work
    // with there.
    const Case cases[] = {
        {"reflect above", 1.25f, 0, 1, BoundTransform::Reflect, 0.75f},
        {"reflect below", -0.25f, 0, 1, BoundTransform::Reflect, 0.25f},
        {"reflect two widths up", 2.25f, 0, 1, BoundTransform::Reflect, 0.25f},
        {"reflect three widths up", 3.25f, 0, 1, BoundTransform::Reflect, 0.75f},
        {"reflect two widths down", -1.25f, 0, 1, BoundTransform::Reflect, 0.75f},
        {"reflect inside", 0.4f, 0, 1, BoundTransform::Reflect, 0.4f},
        {"reflect huge value stays inside", 3.0e9f, 0, 1, BoundTransform::Reflect, 0.0f},
        {"reflect at lower bound only", -3, 0, kInf, BoundTransform::Reflect, 3},
        {"reflect at upper bound only", 7, -kInf, 5, BoundTransform::Reflect, 3},
        {"reflect without bounds", -7, -kInf, kInf, BoundTransform::Reflect, -7},
        {"periodic above", 1.25f, 0, 1, BoundTransform::Periodic, 0.25f},
        {"periodic below", -0.25f, 0, 1, BoundTransform::Periodic, 0.75f},
        {"clamp above", 1.25f, 0, 1, BoundTransform::Clamp, 1},
        {"clamp below", -0.25f, 0, 1, BoundTransform::Clamp, 0},
        {"none is not clamped", 5, 0, 1, BoundTransform::None, 5},
        {"unknown kind clamps", 5, 0, 1, static_cast<BoundTransform>(17), 1},
        {"equal bounds", 5, 1, 1, BoundTransform::Reflect, 1},
        {"equal bounds sinsqrt", 5, 1, 1, BoundTransform::SinSqrt, 1},
        {"sinsqrt both bounds at 0", 0, 2, 4, BoundTransform::SinSqrt, 3},
        {"sinsqrt upper only", 0, -kInf, 4, BoundTransform::SinSqrt, 4},
        {"sinsqrt lower only", 0, 2, kInf, BoundTransform::SinSqrt, 2},
        {"square", 0.5f, 2, 6, BoundTransform::Square, 3},
        {"+inf gives upper", kInf, 0, 1, BoundTransform::Clamp, 1},
        {"-inf gives lower", -kInf, 0, 1, BoundTransform::SinSqrt, 0},
        {"+inf periodic", kInf, 0, 1, BoundTransform::Periodic, 1},
        {"-inf reflect", -kInf, -2, 1, BoundTransform::Reflect, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(fromUnbounded(c.u, c.lower, c.upper, c.kind), c.expected);
    }
    // Not-a-number compares unequal even to itself, so this case cannot be a row of the table.
    EXPECT_TRUE(std::isnan(fromUnbounded(std::nanf(""), 0, 1, BoundTransform::Clamp)));
}

TEST(BoundTransform, SinSqrtRoundTrips)
{
    // Steps of 0.125 are exact in binary, so the loop reaches 1.0 itself and both bounds are
    // tried.
    for (float v = 0.0f; v <= 1.0f; v += 0.125f) {
        SCOPED_TRACE(v);
        const float u = toUnbounded(v, 0, 1, BoundTransform::SinSqrt);
        EXPECT_NEAR(fromUnbounded(u, 0, 1, BoundTransform::SinSqrt), v, 1e-6f);
    }
    EXPECT_EQ(toUnbounded(0.5f, 0, 1, BoundTransform::SinSqrt), 0.0f);
    // Here v is the distance from the only bound, with 0 standing for the bound itself. Results go
    // up to 12, where neighbouring floats are about 1e-6 apart, hence the wider tolerance.
    for (float v : {0.0f, 0.5f, 3.0f, 10.0f}) {
        SCOPED_TRACE(v);
        const float fromLower = toUnbounded(2.0f + v, 2.0f, kInf, BoundTransform::SinSqrt);
        EXPECT_NEAR(fromUnbounded(fromLower, 2.0f, kInf, BoundTransform::SinSqrt), 2.0f + v, 1e-5f);
        const float fromUpper = toUnbounded(-1.0f - v, -kInf, -1.0f, BoundTransform::SinSqrt);
        EXPECT_NEAR(fromUnbounded(fromUpper, -kInf, -1.0f, BoundTransform::SinSqrt), -1.0f - v, 1e-5f);
    }
    // The inverse of Square is a root: 2.5 on [2, 6] lies 0.5 / 4 = 0.125 of the way up, so the
    // free value is sqrt(0.125), about 0.354, up to its sign.
    for (float v : {2.0f, 2.5f, 6.0f}) {
        SCOPED_TRACE(v);
        const float u = toUnbounded(v, 2, 6, BoundTransform::Square);
        EXPECT_NEAR(fromUnbounded(u, 2, 6, BoundTransform::Square), v, 1e-6f);
    }
}

TEST(BoundTransform, ToUnboundedLeavesTheOtherKindsAlone)
{
    // These kinds have no inverse step, and an unknown kind passes through as well, although
    // fromUnbounded clamps for unknown kinds.
    for (BoundTransform kind : {BoundTransform::None, BoundTransform::Clamp, BoundTransform::Reflect,
                                BoundTransform::Periodic, static_cast<BoundTransform>(9)}) {
        EXPECT_EQ(toUnbounded(0.3f, 0, 1, kind), 0.3f);
    }
    // SinSqrt itself changes nothing when the bounds coincide or when neither is finite.
    EXPECT_EQ(toUnbounded(0.3f, 0.3f, 0.3f, BoundTransform::SinSqrt), 0.3f);
    EXPECT_EQ(toUnbounded(-4.0f, -kInf, kInf, BoundTransform::SinSqrt), -4.0f);
    // Outside the bounds the maps have no value.
    const float outside = toUnbounded(2.0f, 0, 1, BoundTransform::SinSqrt);
    EXPECT_TRUE(std::isnan(outside));
    // A not-a-number free variable is handed back as it is, so the fault stays
    // visible instead of turning into a plausible bound.
    EXPECT_TRUE(std::isnan(fromUnbounded(outside, 0, 1, BoundTransform::SinSqrt)));
}

TEST(BoundTransform, SquareNeedsBothBounds)
{
    struct Case {
        const char* name;
        float lower;
        float upper;
    };
    for (const Case& c : {Case{"no upper", 0, kInf}, Case{"no lower", -kInf, 1}, Case{"none", -kInf, kInf}}) {
        SCOPED_TRACE(c.name);
        // Both directions must throw, so a missing bound cannot go unnoticed whichever function is
        // called first.
        for (bool forward : {true, false}) {
            try {
                const float r = forward ? toUnbounded(0.5f, c.lower, c.upper, BoundTransform::Square)
                                        : fromUnbounded(0.5f, c.lower, c.upper, BoundTransform::Square);
                (void)r;
                ADD_FAILURE() << "nothing thrown";
            } catch (const std::runtime_error& e) {
                const std::string text = e.what();
                // rfind with position 0 can match only at the very start, which makes it a test
                // for the prefix.
                EXPECT_EQ(text.rfind("EXCEPTION(", 0), 0u) << text;
                EXPECT_NE(text.find("NonlinearMinimizer.cpp:"), std::string::npos) << text;
                // Only the beginning, the file name and this ending are fixed; what stands between
                // them, such as a line number, is free to change.
                const std::string tail = "): Not implemented!";
                // Without this stop a shorter text would make the subtraction below wrap around
                // and substr throw.
                ASSERT_GE(text.size(), tail.size());
                EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
            }
        }
    }
}

TEST(BoundTransform, OutOfBoundsPenalty)
{
    struct Case {
        const char* name;
        float v;
        float lower;
        float upper;
        float expected;
    };
    // The expected values follow 10000 * (exp(d) - 1), with d the distance to the nearer bound,
    // capped at the smaller of 3 and twice the width. For v = 5 on [0, 0.25] the distance 4.75 is
    // cut to 0.5. On or inside the bounds d is 0, and so is the penalty.
    const Case cases[] = {
        {"inside", 0.5f, 0, 1, 0},
        {"on the bound", 1.0f, 0, 1, 0},
        {"one above", 2, 0, 1, 10000.0f * (std::exp(1.0f) - 1.0f)},
        {"far above, capped at 3", 100, 0, 10, 10000.0f * (std::exp(3.0f) - 1.0f)},
        {"far below, capped at 3", -50, 0, 10, 10000.0f * (std::exp(3.0f) - 1.0f)},
        {"narrow interval caps at twice its width", 5, 0, 0.25f, 10000.0f * (std::exp(0.5f) - 1.0f)},
        {"half below", -0.5f, 0, 1, 10000.0f * (std::exp(0.5f) - 1.0f)},
        {"unbounded above", 1e6f, 0, kInf, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(outOfBoundsPenalty(c.v, c.lower, c.upper), c.expected);
    }
}

} // namespace
