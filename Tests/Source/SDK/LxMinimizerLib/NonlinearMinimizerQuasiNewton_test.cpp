#include <LUMERIX/minimizer/NonlinearMinimizerQuasiNewton.h>

#include "MinimizerTestProblems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace LUMERIX::minimizer;
using lxtest::minimizer::FunctionCost;

template <typename T = double>
std::unique_ptr<NonlinearMinimizer<T>> makeQn(NonlinearCostFunction<T>* fn, int n, int norm = 1,
                                              NonlinearCallback<T>* callback = nullptr)
{
    return createMinimizer<T>(norm, fn, n, 1, false, callback, MinimizerType::QuasiNewton);
}

struct QuasiNewtonRecorder final : NonlinearCallback<double> {
    explicit QuasiNewtonRecorder(int n) : n(n) {}
    void onIteration(int iteration, double cost, const double* parameters) override
    {
        iterations.push_back(iteration);
        costs.push_back(cost);
        points.emplace_back(parameters, parameters + n);
    }
    int n;
    std::vector<int> iterations;
    std::vector<double> costs;
    std::vector<std::vector<double>> points;
};

double distance(const std::vector<double>& a, const std::vector<double>& b)
{
    double s = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        s += (a[i] - b[i]) * (a[i] - b[i]);
    }
    return std::sqrt(s);
}

TEST(QuasiNewton, FlatStartStopsBeforeTheFirstIteration)
{
    FunctionCost<double> fn(2, 1, [](const double*, double* r) { r[0] = 5; });
    QuasiNewtonRecorder callback(2);
    auto qn = makeQn(&fn, 2, 1, &callback);
    double x[2] = {0.25, -0.5};
    double finalCost = 0;
    EXPECT_EQ(qn->minimize(x, &finalCost, nullptr, 1e-7, 100), 0);
    EXPECT_EQ(qn->status(), MinimizerStatus::Converged);
    EXPECT_EQ(x[0], 0.25);
    EXPECT_EQ(x[1], -0.5);
    EXPECT_EQ(finalCost, 5);
    ASSERT_EQ(callback.iterations.size(), 1u);
    EXPECT_EQ(callback.iterations[0], 0);
    EXPECT_EQ(callback.costs[0], 5);
    // Start: one value and one gradient evaluation per parameter.
    EXPECT_EQ(fn.evaluations, 3);
}

TEST(QuasiNewton, StepsStayInsideTheTrustRadius)
{
    // |x - 1| from 0: every step is at most 0.01 long, so it takes at least
    // 100 iterations to get there.
    FunctionCost<double> fn(1, 1, [](const double* x, double* r) { r[0] = x[0] - 1.0; });
    QuasiNewtonRecorder callback(1);
    auto qn = makeQn(&fn, 1, 1, &callback);
    double x = 0;
    const int iterations = qn->minimize(&x, nullptr, nullptr, 1e-7, 1000);
    EXPECT_EQ(qn->status(), MinimizerStatus::Converged);
    EXPECT_GE(iterations, 100);
    EXPECT_LT(iterations, 1000);
    EXPECT_NEAR(x, 1.0, 1e-4);
    ASSERT_EQ(callback.points.size(), static_cast<std::size_t>(iterations) + 1);
    EXPECT_LE(distance(callback.points[0], callback.points[1]), 0.001 + 1e-15);
    for (std::size_t i = 1; i < callback.points.size(); ++i) {
        EXPECT_LE(distance(callback.points[i - 1], callback.points[i]), 0.01 + 1e-15) << "iteration " << i;
        EXPECT_LE(callback.costs[i], callback.costs[i - 1]);  // only reductions are accepted
    }
}

TEST(QuasiNewton, IterationLimitIsNotConvergence)
{
    struct Case {
        int limit;
        int expectedIterations;
        MinimizerStatus expected;
    };
    for (const Case& c : {Case{0, 0, MinimizerStatus::IterationLimit}, Case{-3, 0, MinimizerStatus::IterationLimit},
                          Case{1, 1, MinimizerStatus::IterationLimit}, Case{50, 50, MinimizerStatus::IterationLimit}}) {
        SCOPED_TRACE(c.limit);
        FunctionCost<double> fn(1, 1, [](const double* x, double* r) { r[0] = x[0] - 1.0; });
        auto qn = makeQn(&fn, 1);
        double x = 0;
        EXPECT_EQ(qn->minimize(&x, nullptr, nullptr, 1e-7, c.limit), c.expectedIterations);
        EXPECT_EQ(qn->status(), c.expected) << toString(qn->status());
        if (c.limit <= 0) {
            EXPECT_EQ(x, 0);
        } else {
            EXPECT_GT(x, 0);
            EXPECT_LT(x, 1);
        }
    }
}

TEST(QuasiNewton, RejectedStepKeepsThePointAndHalvesTheRadius)
{
    // A 1-D objective with a cliff: it falls like -x but jumps to 1 from
    // x = 0.0006 on. The first trial step (length 0.001) lands on the cliff.
    struct Cliff final : CostFunction<double> {
        int dimension() const override { return 1; }
        void initialPoint(QnVector<double>& p) override { p = QnVector<double>::Zero(1); }
        double value(const QnVector<double>& p) override
        {
            trials.push_back(p[0]);
            return p[0] < 0.0006 ? -p[0] : 1.0;
        }
        void finish(const QnVector<double>& p) override { final = p[0]; }
        void gradient(const QnVector<double>& p, QnVector<double>& g, double) override
        {
            g.resize(1);
            g[0] = p[0] < 0.0006 ? -1.0 : 0.0;
        }
        std::vector<double> trials;
        double final = -1;
    } cliff;
    std::vector<double> iterates;
    int iterations = 0;
    trustRegionMinimize<double>({1e-7, 0.001, 0.01}, cliff, 3, iterations,
                                [&](int, double, const double* x) { iterates.push_back(x[0]); });
    ASSERT_EQ(iterations, 3);
    ASSERT_EQ(cliff.trials.size(), 4u);  // start and three trial points
    EXPECT_DOUBLE_EQ(cliff.trials[1], 0.001);
    EXPECT_DOUBLE_EQ(cliff.trials[2], 0.0005);  // rejected: the radius halved
    EXPECT_EQ(iterates[1], 0.0);                // and the point stayed
    EXPECT_DOUBLE_EQ(iterates[2], 0.0005);      // the shorter step was taken
    EXPECT_DOUBLE_EQ(cliff.final, 0.0005);  // the third trial hit the cliff again
}

TEST(QuasiNewton, GradientStepIsTheRealisedDifference)
{
    // At 1e8 a float step of 1e-5 vanishes; it doubles until 1e8 + h is the
    // next float, 8 further on. Dividing by that 8, not by the last h, gives
    // the exact slope 2 of |2x|.
    FunctionCost<float> fn(1, 1, [](const float* x, float* r) { r[0] = 2.0f * x[0]; });
    QuasiNewtonCostFunction<float, NormL<1>, 0> adapter(&fn, 1, 1);
    QnVector<float> x(1);
    x[0] = 1e8f;
    const float fx = adapter.value(x);
    QnVector<float> g;
    adapter.gradient(x, g, fx);
    ASSERT_EQ(g.size(), 1);
    EXPECT_EQ(g[0], 2.0f);
    EXPECT_EQ(fn.parameters()[0], 1e8f + 8.0f);
}

TEST(QuasiNewton, RankOneUpdateSkipsAZeroDenominator)
{
    using Mat = Eigen::MatrixXd;
    using Vec = Eigen::VectorXd;
    struct Case {
        const char* name;
        Mat B;
        Vec p;
        Vec y;
        bool updated;
    };
    Mat singular(2, 2);
    singular << 0, 0, 0, 1;  // B p = 0 along p = e0
    Vec e0(2);
    e0 << 1e-3, 0;
    Vec zero = Vec::Zero(2);
    Vec y(2);
    y << 0.5, 0.25;
    Vec tiny(2);  // v orthogonal to p: the SR1 safeguard refuses
    tiny << 0, 1;
    const Case cases[] = {
        {"gradient unchanged, B p = 0 (0/0)", singular, e0, zero, false},
        {"v orthogonal to p", Mat::Identity(2, 2), e0, Vec(e0 + tiny), false},
        {"regular update", Mat::Identity(2, 2), e0, y, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mat B = c.B;
        EXPECT_EQ(symmetricRankOneUpdate<double>(B, c.p, c.y), c.updated);
        EXPECT_TRUE(B.allFinite());
        if (!c.updated) {
            EXPECT_EQ(B, c.B);
        } else {
            // The secant condition B p = y holds after an SR1 update.
            EXPECT_TRUE((B * c.p).isApprox(c.y, 1e-12));
            EXPECT_TRUE(B.isApprox(B.transpose()));
        }
    }
}

TEST(QuasiNewton, L1CostWithUnchangedGradientKeepsMoving)
{
    // On one linear piece of an L1 cost the forward-difference gradient is the
    // same at every point, so the gradient change y between two steps is 0.
    // After the first rank-one update B p is exactly 0 along the step
    // direction too, and the second update would be 0/0: B turned into
    // not-a-number, every later step was rejected and the run sat at its
    // second point until the iteration limit.
    struct Case {
        const char* name;
        double slope;
        double offset;
        double start;
        double optimum;
    };
    const Case cases[] = {
        {"|x - 1| from 0", 1.0, -1.0, 0.0, 1.0},
        {"|3x + 0.6| from 0", 3.0, 0.6, 0.0, -0.2},
        {"|-2x + 0.5| from 0.4", -2.0, 0.5, 0.4, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FunctionCost<double> fn(1, 1, [&c](const double* x, double* r) { r[0] = c.slope * x[0] + c.offset; });
        QuasiNewtonRecorder callback(1);
        auto qn = makeQn(&fn, 1, 1, &callback);
        double x = c.start;
        double finalCost = -1;
        const int iterations = qn->minimize(&x, &finalCost, nullptr, 1e-7, 1000);
        EXPECT_EQ(qn->status(), MinimizerStatus::Converged) << toString(qn->status());
        EXPECT_LT(iterations, 1000);
        EXPECT_NEAR(x, c.optimum, 1e-4);
        EXPECT_TRUE(std::isfinite(finalCost));
        EXPECT_NEAR(finalCost, 0, 1e-4 * std::abs(c.slope));
        EXPECT_FALSE(callback.costs.empty());   // no start is optimal: it took steps
        for (double cost : callback.costs) {
            EXPECT_TRUE(std::isfinite(cost));
        }
    }
}

TEST(QuasiNewton, L1ProblemStartedAtItsOptimumStaysThere)
{
    FunctionCost<double> fn(2, 4, [](const double* x, double* r) {
        r[0] = x[0] - 0.3;
        r[1] = 2.0 * (x[1] + 0.2);
        r[2] = 0.5 * (x[0] - 0.3);
        r[3] = x[0] + x[1] - 0.1;
    });
    auto qn = makeQn(&fn, 2);
    double x[2] = {0.3, -0.2};  // the optimum, cost 0
    double finalCost = -1;
    qn->minimize(x, &finalCost, nullptr, 1e-7, 100);
    EXPECT_EQ(qn->status(), MinimizerStatus::Converged) << toString(qn->status());
    EXPECT_NEAR(x[0], 0.3, 1e-4);
    EXPECT_NEAR(x[1], -0.2, 1e-4);
    EXPECT_NEAR(finalCost, 0, 1e-3);
}

TEST(QuasiNewton, L1RegressionIgnoresOutliers)
{
    // Least absolute deviations: with two gross outliers among 21 points on
    // the line y = 0.5 + 0.25 t, the L1 fit is that line exactly.
    std::vector<double> t;
    std::vector<double> y;
    for (int i = 0; i <= 20; ++i) {
        t.push_back(0.1 * i);
        y.push_back(0.5 + 0.25 * t.back());
    }
    y[3] += 40.0;
    y[15] -= 25.0;
    FunctionCost<double> fn(2, 21, [&](const double* b, double* r) {
        for (std::size_t i = 0; i < t.size(); ++i) {
            r[i] = b[0] + b[1] * t[i] - y[i];
        }
    });
    auto qn = makeQn(&fn, 2);
    double b[2] = {0, 0};
    double finalCost = 0;
    qn->minimize(b, &finalCost, nullptr, 1e-7, 2000);
    EXPECT_EQ(qn->status(), MinimizerStatus::Converged) << toString(qn->status());
    EXPECT_NEAR(b[0], 0.5, 2e-3);
    EXPECT_NEAR(b[1], 0.25, 2e-3);
    EXPECT_NEAR(finalCost, 65.0, 0.05);
}

TEST(QuasiNewton, EuclideanNormOnDanWood)
{
    // The Euclidean norm has the same minimiser as the sum of squares, so the
    // certified DanWood values apply. Capped steepest-descent steps reach
    // about four digits of the certified sum of squares.
    const auto sets = lxtest::minimizer::nistDataSets();
    const auto& danWood = sets[1];
    FunctionCost<double> fn(2, 6, lxtest::minimizer::nistResiduals<double>(danWood));
    auto qn = makeQn(&fn, 2, 2);
    ASSERT_NE((dynamic_cast<NonlinearMinimizerQuasiNewton<double, NormL<2>>*>(qn.get())), nullptr);
    std::vector<double> b = danWood.starts[0];
    double finalCost = 0;
    qn->minimize(b.data(), &finalCost, nullptr, 1e-12, 20000);
    EXPECT_EQ(qn->status(), MinimizerStatus::Converged) << toString(qn->status());
    EXPECT_GE(lxtest::minimizer::sharedDigits(finalCost * finalCost, danWood.certifiedRss), 4.0);
    EXPECT_GE(lxtest::minimizer::sharedDigits(b[0], danWood.certified[0]), 3.0);
    EXPECT_GE(lxtest::minimizer::sharedDigits(b[1], danWood.certified[1]), 3.0);
    // The reported final cost is what cost() gives at the result.
    EXPECT_DOUBLE_EQ(finalCost, qn->cost(b.data(), nullptr));
}

TEST(QuasiNewton, EuclideanNormOnMoreGarbowHillstromProblems)
{
    // Smooth problems the Cauchy-point method can finish from the standard
    // start. Its steps follow the steepest descent, so the answers are good
    // to the first few digits, not to working precision.
    struct Case {
        const char* name;
        double sumOfSquaresTolerance;  // absolute for zero minima, else relative
    };
    const Case cases[] = {
        {"Rosenbrock", 1e-4}, {"Beale", 1e-6}, {"JennrichSampson", 1e-5},
        {"HelicalValley", 1e-6}, {"Bard", 1e-4}, {"Box3D", 1e-5},
    };
    const auto problems = lxtest::minimizer::mghProblems();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* p = &problems[0];
        for (const auto& q : problems) {
            if (q.name == c.name) {
                p = &q;
            }
        }
        ASSERT_EQ(p->name, c.name);
        FunctionCost<double> fn(p->n, p->m, p->residuals);
        auto qn = makeQn(&fn, p->n, 2);
        std::vector<double> x = p->start;
        const int iterations = qn->minimize(x.data(), nullptr, nullptr, 1e-10, 50000);
        EXPECT_EQ(qn->status(), MinimizerStatus::Converged) << toString(qn->status());
        EXPECT_LT(iterations, 50000);
        const double f = lxtest::minimizer::sumOfSquares(*p, x);
        if (p->minimumSumOfSquares == 0.0) {
            EXPECT_LT(f, c.sumOfSquaresTolerance);
        } else {
            EXPECT_NEAR(f, p->minimumSumOfSquares, c.sumOfSquaresTolerance * p->minimumSumOfSquares);
        }
    }
}

TEST(QuasiNewton, IterationLimitOnAHardProblemSaysSo)
{
    // Brown's badly scaled function needs x1 = 1e6 with steps of at most
    // 0.01: far out of reach of 1000 iterations.
    const auto problems = lxtest::minimizer::mghProblems();
    const auto& brown = problems[1];
    ASSERT_EQ(brown.name, "BrownBadlyScaled");
    FunctionCost<double> fn(brown.n, brown.m, brown.residuals);
    auto qn = makeQn(&fn, brown.n, 2);
    std::vector<double> x = brown.start;
    EXPECT_EQ(qn->minimize(x.data(), nullptr, nullptr, 1e-10, 1000), 1000);
    EXPECT_EQ(qn->status(), MinimizerStatus::IterationLimit);
}

TEST(QuasiNewton, NonFiniteCostIsReported)
{
    FunctionCost<double> fn(1, 1, [](const double* x, double* r) { r[0] = std::log(x[0]); });
    auto qn = makeQn(&fn, 1);
    double x = -1;  // log of a negative number
    qn->minimize(&x, nullptr, nullptr, 1e-7, 20);
    EXPECT_EQ(qn->status(), MinimizerStatus::NotFinite);
    EXPECT_EQ(x, -1);  // no not-a-number step is ever accepted
}

TEST(QuasiNewton, ExceptionsOfTheCostFunctionLeaveTheStartValues)
{
    int calls = 0;
    FunctionCost<double> fn(1, 1, [&calls](const double* x, double* r) {
        if (++calls > 10) {
            throw std::runtime_error("cost function failed");
        }
        r[0] = x[0] - 1;
    });
    auto qn = makeQn(&fn, 1);
    double x = 0;
    EXPECT_THROW(qn->minimize(&x, nullptr, nullptr, 1e-7, 100), std::runtime_error);
    EXPECT_EQ(x, 0);
}

TEST(QuasiNewton, FinalResidualsWithoutFinalCost)
{
    FunctionCost<double> fn(1, 2, [](const double* x, double* r) {
        r[0] = x[0] - 0.02;
        r[1] = 3.0;
    });
    auto qn = makeQn(&fn, 1);
    double x = 0;
    double r[2] = {0, 0};
    qn->minimize(&x, nullptr, r, 1e-7, 100);
    EXPECT_EQ(r[0], x - 0.02);
    EXPECT_EQ(r[1], 3.0);
}

} // namespace
