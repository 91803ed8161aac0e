/*
 * Exercises the Levenberg-Marquardt minimiser through the common createMinimizer() factory and
 * checks answers, status codes and side effects. Accuracy is judged against published minima,
 * certified regression values and a run of Eigen's own solver on the same problems. Further tests
 * cover limits, unusable input, not-a-number residuals and exceptions from the cost function. Some
 * tests cast the minimiser to its concrete type to call its residual and Jacobian functions
 * directly, which pins down the L1 transformation and the finite-difference step. The cost
 * function is passed as a plain pointer, so it is declared before the minimiser and outlives it.
 */
#include <LUMERIX/minimizer/NonlinearMinimizerLevenbergMarquardt.h>

#include "MinimizerTestProblems.h"

#include <gtest/gtest.h>

// Eigen's newer, independent Levenberg-Marquardt module serves as the oracle.
#include <unsupported/Eigen/LevenbergMarquardt>
#include <unsupported/Eigen/NumericalDiff>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace LUMERIX::minimizer;
using lxtest::minimizer::FunctionCost;
using lxtest::minimizer::Problem;

// Defaults to the L2 norm, densely stored parameters and no callback, which is what most tests
// here need.
std::unique_ptr<NonlinearMinimizer<double>> makeLm(NonlinearCostFunction<double>* fn, int n, int norm = 2,
                                                   NonlinearCallback<double>* callback = nullptr, int stride = 1)
{
    return createMinimizer<double>(norm, fn, n, stride, false, callback, MinimizerType::LevenbergMarquardt);
}

// The same problem for Eigen's LevenbergMarquardt module.
struct EigenFunctor : Eigen::DenseFunctor<double> {
    // DenseFunctor takes the number of inputs first and the number of values second.
    EigenFunctor(const Problem& p) : Eigen::DenseFunctor<double>(p.n, p.m), problem(p) {}
    int operator()(const InputType& x, ValueType& f) const
    {
        // Writes straight into f, which must already have room for the problem's m residuals.
        problem.residuals(x.data(), f.data());
        // Zero tells Eigen to carry on; a negative value would stop the run.
        return 0;
    }
    // Held by reference, so the problem has to outlive the functor.
    const Problem& problem;
};

TEST(LevenbergMarquardt, SolvesMoreGarbowHillstromProblems)
{
    for (const Problem& p : lxtest::minimizer::mghProblems()) {
        SCOPED_TRACE(p.name);
        FunctionCost<double> fn(p.n, p.m, p.residuals);
        auto lm = makeLm(&fn, p.n);
        std::vector<double> x = p.start;
        // A norm cannot be negative, so a cost that was never written would fail the comparison
        // below.
        double finalCost = -1;
        const int evaluations = lm->minimize(x.data(), &finalCost, nullptr, 1e-12, 400);

        // Powell's singular function has a singular Jacobian at its zero, so
        // the residuals shrink only linearly and the solver's relative tests
        // never fire: the run ends on its evaluation limit and must say so.
        const MinimizerStatus expected =
            p.name == "PowellSingular" ? MinimizerStatus::IterationLimit : MinimizerStatus::Converged;
        EXPECT_EQ(lm->status(), expected) << toString(lm->status());
        EXPECT_GT(evaluations, 0);
        // The budget is 400 rounds of n + 1 evaluations, and the last round may overrun it by one
        // Jacobian and one trial. For n = 2 the bound is 1203.
        EXPECT_LE(evaluations, (p.n + 1) * 400 + p.n + 1);
        const double f = lxtest::minimizer::sumOfSquares(p, x);
        // The reported cost is the Euclidean norm of the final residuals.
        EXPECT_NEAR(finalCost, std::sqrt(f), 1e-12 * (1.0 + std::sqrt(f)));
        if (p.minimumSumOfSquares == 0.0) {
            EXPECT_LT(f, 1e-12);
        } else {
            // The published minima are given to six digits.
            EXPECT_NEAR(f, p.minimumSumOfSquares, 1e-5 * p.minimumSumOfSquares);
        }
        // Problems without a listed minimizer skip this loop and are judged by the function value
        // alone.
        for (std::size_t i = 0; i < p.minimizer.size(); ++i) {
            // The tolerance is relative above 1 and absolute below. For Brown's function that
            // allows 100 on the first parameter, so the sum-of-squares check above is the stricter
            // one there.
            EXPECT_NEAR(x[i], p.minimizer[i], 1e-4 * std::max(1.0, std::abs(p.minimizer[i]))) << "parameter " << i;
        }
    }
}

TEST(LevenbergMarquardt, MatchesCertifiedNistValues)
{
    for (const auto& set : lxtest::minimizer::nistDataSets()) {
        for (std::size_t s = 0; s < set.starts.size(); ++s) {
            SCOPED_TRACE(set.name + " start " + std::to_string(s + 1));
            const int n = static_cast<int>(set.certified.size());
            // The residual function refers to the data set, which stays alive because the loop
            // keeps the returned vector until it ends.
            FunctionCost<double> fn(n, static_cast<int>(set.x.size()), lxtest::minimizer::nistResiduals<double>(set));
            auto lm = makeLm(&fn, n);
            std::vector<double> b = set.starts[s];
            double finalCost = 0;
            std::vector<double> r(set.x.size());
            lm->minimize(b.data(), &finalCost, r.data(), 1e-14, 1000);

            EXPECT_EQ(lm->status(), MinimizerStatus::Converged) << toString(lm->status());
            // StRD results are graded by the digits they share with the
            // certified values; six for the residual sum of squares and four
            // for every parameter is the usual bar for a sound solver.
            EXPECT_GE(lxtest::minimizer::sharedDigits(finalCost * finalCost, set.certifiedRss), 6.0);
            for (int i = 0; i < n; ++i) {
                EXPECT_GE(lxtest::minimizer::sharedDigits(b[i], set.certified[i]), 4.0)
                    << "b" << i + 1 << " = " << b[i] << ", certified " << set.certified[i];
            }
            // Summing the returned residuals again shows that they belong to the same point as the
            // reported cost.
            double rss = 0;
            for (double v : r) {
                rss += v * v;
            }
            EXPECT_NEAR(rss, finalCost * finalCost, 1e-12);
        }
    }
}

TEST(LevenbergMarquardt, FloatInstanceConvergesToWorkingPrecision)
{
    // As the Gaussian-lobe fit runs it: float, L2, tolerance 1e-8, which is
    // below float resolution, so the solver ends on its "no further reduction
    // possible" tests; that is convergence, not a limit.
    const auto sets = lxtest::minimizer::nistDataSets();
    // Refers into the named vector above, which has to live as long as the residual function built
    // from it.
    const auto& danWood = sets[1];
    FunctionCost<float> fn(2, 6, lxtest::minimizer::nistResiduals<float>(danWood));
    auto lm = createMinimizer<float>(2, &fn, 2, 1, false, nullptr, MinimizerType::Automatic);
    // Automatic selection with the L2 norm has to yield this type. The extra parentheses keep the
    // comma in the template arguments from splitting the macro's arguments.
    ASSERT_NE((dynamic_cast<NonlinearMinimizerLevenbergMarquardt<float, NormL<2>>*>(lm.get())), nullptr);
    float b[2] = {0.7f, 4.0f};
    lm->minimize(b, nullptr, nullptr, 1e-8f, 400);
    EXPECT_EQ(lm->status(), MinimizerStatus::Converged) << toString(lm->status());
    EXPECT_GE(lxtest::minimizer::sharedDigits(b[0], danWood.certified[0]), 3.0);
    EXPECT_GE(lxtest::minimizer::sharedDigits(b[1], danWood.certified[1]), 3.0);
}

TEST(LevenbergMarquardt, AgreesWithEigensLevenbergMarquardtModule)
{
    for (const Problem& p : lxtest::minimizer::mghProblems()) {
        SCOPED_TRACE(p.name);
        FunctionCost<double> fn(p.n, p.m, p.residuals);
        auto lm = makeLm(&fn, p.n);
        std::vector<double> ours = p.start;
        const double tol = 1e-10;
        lm->minimize(ours.data(), nullptr, nullptr, tol, 400);

        EigenFunctor functor(p);
        Eigen::NumericalDiff<EigenFunctor> numDiff(functor);
        Eigen::LevenbergMarquardt<Eigen::NumericalDiff<EigenFunctor>> eigenLm(numDiff);
        eigenLm.setFactor(100);
        // The same evaluation budget as a limit of 400 for the solver under test, with one
        // Jacobian and one trial counted as n + 1.
        eigenLm.setMaxfev((p.n + 1) * 400);
        eigenLm.setFtol(tol);
        eigenLm.setXtol(std::sqrt(std::numeric_limits<double>::epsilon()));
        // With zero here, the gradient test stops the run only when the gradient measure is
        // exactly zero.
        eigenLm.setGtol(0);
        // Makes an owned copy, because minimize() overwrites its argument with the solution.
        Eigen::VectorXd theirs = Eigen::Map<const Eigen::VectorXd>(p.start.data(), p.n);
        eigenLm.minimize(theirs);

        const double fOurs = lxtest::minimizer::sumOfSquares(p, ours);
        const std::vector<double> theirsVec(theirs.data(), theirs.data() + p.n);
        const double fTheirs = lxtest::minimizer::sumOfSquares(p, theirsVec);
        // Absolute near zero and relative for large minima: with the Jennrich-Sampson value of
        // 124.362 the two may differ by about 1.25e-7.
        EXPECT_NEAR(fOurs, fTheirs, 1e-9 * (1.0 + fTheirs));
        if (!p.minimizer.empty()) {  // where the minimum is unique
            for (int i = 0; i < p.n; ++i) {
                EXPECT_NEAR(ours[static_cast<std::size_t>(i)], theirs[i], 1e-5 * std::max(1.0, std::abs(theirs[i])));
            }
        }
    }
}

TEST(LevenbergMarquardt, IterationLimitIsNotConvergence)
{
    // Copied out, since the vector of problems is gone after this statement.
    const Problem rosenbrock = lxtest::minimizer::mghProblems()[0];
    struct Case {
        int limit;
        MinimizerStatus expected;
    };
    for (const Case& c : {Case{1, MinimizerStatus::IterationLimit}, Case{3, MinimizerStatus::IterationLimit},
                          Case{400, MinimizerStatus::Converged}}) {
        SCOPED_TRACE(c.limit);
        FunctionCost<double> fn(2, 2, rosenbrock.residuals);
        auto lm = makeLm(&fn, 2);
        std::vector<double> x = rosenbrock.start;
        const int evaluations = lm->minimize(x.data(), nullptr, nullptr, 1e-12, c.limit);
        EXPECT_EQ(lm->status(), c.expected) << toString(lm->status());
        // The cap is checked after each trial step, so the count passes it by
        // at most one Jacobian plus one trial.
        EXPECT_LE(evaluations, 3 * c.limit + 3 + 1);
        // The returned number has to include the evaluations spent on Jacobians, because the cost
        // function counts those too.
        EXPECT_EQ(evaluations, fn.evaluations);
    }
}

TEST(LevenbergMarquardt, TooFewResidualsLeavesParametersUnchanged)
{
    // Three unknowns with two residuals are underdetermined, which the solver has to reject before
    // it takes a step.
    FunctionCost<double> fn(3, 2, [](const double* x, double* r) {
        r[0] = x[0] - 1;
        r[1] = x[1] + x[2];
    });
    auto lm = makeLm(&fn, 3);
    double x[3] = {5, 6, 7};
    EXPECT_EQ(lm->minimize(x, nullptr, nullptr, 1e-8, 100), 0);
    EXPECT_EQ(lm->status(), MinimizerStatus::InvalidInput);
    EXPECT_EQ(x[0], 5);
    EXPECT_EQ(x[1], 6);
    EXPECT_EQ(x[2], 7);

    struct Case {
        const char* name;
        double tolerance;
        int limit;
    };
    // A well-posed problem, so that a rejection below can come only from the tolerance or the
    // limit.
    FunctionCost<double> ok(1, 1, [](const double* x, double* r) { r[0] = x[0] - 1; });
    for (const Case& c : {Case{"limit 0", 1e-8, 0}, Case{"negative limit", 1e-8, -5},
                          Case{"negative tolerance", -1.0, 100}}) {
        SCOPED_TRACE(c.name);
        auto m = makeLm(&ok, 1);
        // Away from the minimum at 1, so any step taken despite the bad input would change it.
        double y = 3;
        EXPECT_EQ(m->minimize(&y, nullptr, nullptr, c.tolerance, c.limit), 0);
        EXPECT_EQ(m->status(), MinimizerStatus::InvalidInput);
        EXPECT_EQ(y, 3);
    }
}

TEST(LevenbergMarquardt, NonFiniteResidualsAreNeverConvergence)
{
    FunctionCost<double> fn(2, 2, [](const double* x, double* r) {
        r[0] = std::log(x[0] - 10.0);  // not a number for x0 < 10
        r[1] = x[1];
    });
    auto lm = makeLm(&fn, 2);
    double x[2] = {1, 1};
    // The starting point already gives log(-9). The test leaves open which status is reported, as
    // long as it is not Converged.
    lm->minimize(x, nullptr, nullptr, 1e-10, 50);
    EXPECT_NE(lm->status(), MinimizerStatus::Converged) << toString(lm->status());
}

TEST(LevenbergMarquardt, L1SolverSeesSquareRootsAndReportsTheSumOfMagnitudes)
{
    // Residuals that do not depend on the parameters: the start is the
    // solution, the gradient is zero.
    FunctionCost<double> fn(1, 2, [](const double*, double* r) {
        // The L1 solver works on the square root of each magnitude, so that its sum of squares is
        // the sum of magnitudes: 4 and -9 become 2 and 3, and 2² + 3² = 13.
        r[0] = 4;
        r[1] = -9;
    });
    auto lm = createMinimizer<double>(1, &fn, 1, 1, false, nullptr, MinimizerType::LevenbergMarquardt);
    auto* functor = dynamic_cast<NonlinearMinimizerLevenbergMarquardt<double, NormL<1>>*>(lm.get());
    ASSERT_NE(functor, nullptr);
    Eigen::VectorXd x(1);
    x << 0.5;
    Eigen::VectorXd values;
    (*functor)(x, values);
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[0], 2);
    EXPECT_EQ(values[1], 3);

    double p = 0.5;
    double finalCost = 0;
    double r[2] = {0, 0};
    lm->minimize(&p, &finalCost, r, 1e-8, 100);
    EXPECT_EQ(finalCost, 13);
    // The caller gets the cost function's own residuals back, with their signs and without the
    // square root.
    EXPECT_EQ(r[0], 4);
    EXPECT_EQ(r[1], -9);
    EXPECT_EQ(lm->status(), MinimizerStatus::Converged);
}

TEST(LevenbergMarquardt, L1JacobianIsFiniteAtZeroResiduals)
{
    FunctionCost<double> fn(2, 2, [](const double* x, double* r) {
        r[0] = x[0] - 1;
        r[1] = 2 * (x[1] + 3);
    });
    auto lm = createMinimizer<double>(1, &fn, 2, 1, false, nullptr, MinimizerType::LevenbergMarquardt);
    auto* functor = dynamic_cast<NonlinearMinimizerLevenbergMarquardt<double, NormL<1>>*>(lm.get());
    ASSERT_NE(functor, nullptr);
    Eigen::VectorXd x(2);
    // Both residuals are exactly zero here, where the square root has an infinite slope.
    x << 1, -3;
    Eigen::MatrixXd J;
    // Three evaluations: one at x and one for each of the two shifted parameters.
    EXPECT_EQ(functor->df(x, J), 3);
    ASSERT_EQ(J.rows(), 2);
    ASSERT_EQ(J.cols(), 2);
    EXPECT_TRUE(J.allFinite());
    // d sqrt|r| / dx over the forward step h: sqrt(h)/h for r = x - 1 at 1.
    const double h = std::sqrt(std::numeric_limits<double>::epsilon());
    // The step is 2^-26, about 1.5e-8, so the expected entry is 2^13 = 8192: large, but finite.
    EXPECT_NEAR(J(0, 0), std::sqrt(h) / h, 1e-6 * std::sqrt(h) / h);
    EXPECT_EQ(J(0, 1), 0);
    EXPECT_EQ(J(1, 0), 0);

    // The L1 fit itself reaches the zero-residual point.
    double p[2] = {0, 0};
    lm->minimize(p, nullptr, nullptr, 1e-12, 500);
    EXPECT_NEAR(p[0], 1, 1e-6);
    EXPECT_NEAR(p[1], -3, 1e-6);
}

TEST(LevenbergMarquardt, JacobianUsesTheSolversForwardStep)
{
    // A quadratic residual: the forward difference at x with step h is
    // 2x + h exactly (up to rounding), which pins the step down.
    FunctionCost<double> fn(2, 2, [](const double* x, double* r) {
        r[0] = x[0] * x[0];
        r[1] = x[1] * x[1];
    });
    auto lm = makeLm(&fn, 2);
    auto* functor = dynamic_cast<LevenbergMarquardtNS<double>*>(lm.get());
    ASSERT_NE(functor, nullptr);
    Eigen::VectorXd x(2);
    // The step scales with the parameter, which would make it zero at x = 0, so there the plain
    // eps is expected instead.
    x << 1000.0, 0.0;
    Eigen::MatrixXd J;
    functor->df(x, J);
    const double eps = std::sqrt(std::numeric_limits<double>::epsilon());
    // Squares near 1e6 are rounded to about 1e-10, and dividing by a step of 1.5e-5 leaves noise
    // near 1e-5, so this entry needs a much wider tolerance than the next.
    EXPECT_NEAR(J(0, 0), 2000.0 + eps * 1000.0, 1e-3);
    EXPECT_NEAR(J(1, 1), eps, 1e-12);
}

// Keeps copies of what each call reports, so the sequence can be examined after the runs have
// finished.
struct RecordingCallback final : NonlinearCallback<double> {
    void onIteration(int iteration, double cost, const double* parameters) override
    {
        iterations.push_back(iteration);
        costs.push_back(cost);
        firstParameter.push_back(parameters[0]);
    }
    std::vector<int> iterations;
    std::vector<double> costs;
    std::vector<double> firstParameter;
};

TEST(LevenbergMarquardt, CallbackNumbersJacobiansAcrossRuns)
{
    const Problem rosenbrock = lxtest::minimizer::mghProblems()[0];
    FunctionCost<double> fn(2, 2, rosenbrock.residuals);
    RecordingCallback callback;
    auto lm = makeLm(&fn, 2, 2, &callback);
    std::vector<double> x = rosenbrock.start;
    lm->minimize(x.data(), nullptr, nullptr, 1e-10, 400);
    ASSERT_FALSE(callback.iterations.empty());
    const std::size_t firstRun = callback.iterations.size();
    EXPECT_EQ(callback.firstParameter.front(), -1.2);

    // Starting again from the same point makes the second run repeat the first, so exactly twice
    // as many calls are expected.
    x = rosenbrock.start;
    lm->minimize(x.data(), nullptr, nullptr, 1e-10, 400);
    ASSERT_EQ(callback.iterations.size(), 2 * firstRun);
    for (std::size_t i = 0; i < callback.iterations.size(); ++i) {
        // The number carries on over runs of the same minimiser: if the first run makes k calls,
        // the second begins at k, not at 0.
        EXPECT_EQ(callback.iterations[i], static_cast<int>(i));
        // The solver passes -1 in place of a cost on every call, so a callback cannot read
        // progress from this argument.
        EXPECT_EQ(callback.costs[i], -1.0);
    }
}

TEST(LevenbergMarquardt, ExceptionsOfTheCostFunctionLeaveTheStartValues)
{
    // Captured by reference, because FunctionCost keeps its own copy of the lambda and the count
    // has to live outside it.
    int calls = 0;
    FunctionCost<double> fn(2, 2, [&calls](const double* x, double* r) {
        if (++calls > 5) {  // start, Jacobian (3), first trial; then the next Jacobian
            throw std::runtime_error("cost function failed");
        }
        r[0] = x[0] - 3;
        r[1] = x[1] - 4;
    });
    auto lm = makeLm(&fn, 2);
    double x[2] = {0.5, 0.25};
    EXPECT_THROW(lm->minimize(x, nullptr, nullptr, 1e-12, 1000), std::runtime_error);
    // The exception arrives after a trial step, so unchanged values show that intermediate points
    // are not written to the caller's array.
    EXPECT_EQ(x[0], 0.5);
    EXPECT_EQ(x[1], 0.25);
}

TEST(LevenbergMarquardt, FinalResidualsAreWrittenWithoutTheFinalCost)
{
    FunctionCost<double> fn(1, 1, [](const double* x, double* r) { r[0] = x[0] - 2; });
    auto lm = makeLm(&fn, 1);
    double x = 0;
    // An arbitrary value that reveals whether the residual is written at all when no final cost is
    // requested.
    double r = 123;
    lm->minimize(&x, nullptr, &r, 1e-10, 100);
    EXPECT_NEAR(x, 2, 1e-8);
    // Compared exactly, so the residual must have been evaluated at the returned x and not at some
    // other trial point.
    EXPECT_EQ(r, x - 2);
}

} // namespace
