/*
 * Supplies solver tests with ready-made least-squares problems, a cost function object to run them
 * through, and two ways to judge the result. A Problem carries its own residual function, while a
 * NistDataSet holds raw observations and a model that nistResiduals() turns into such a function.
 * Either one goes into FunctionCost, which remembers the point last set and evaluates the
 * residuals there, so setParameters() has to come before residuals(). sumOfSquares() recomputes
 * the objective without the solver, and sharedDigits() measures agreement with a certified value.
 */
#pragma once
// Problems with published answers for the minimiser tests: functions of the
// Moré-Garbow-Hillstrom collection (ACM TOMS 7 (1981) 17-41) and data sets of
// NIST's Statistical Reference Datasets for nonlinear regression (StRD),
// typed in from their published tables with the certified values.

#include <LUMERIX/minimizer/NonlinearMinimizer.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lxtest::minimizer {

// A cost function over a function that writes all residuals at once.
template <typename T>
class FunctionCost final : public LUMERIX::minimizer::NonlinearCostFunction<T> {
public:
    using Residuals = std::function<void(const T* x, T* r)>;

    // The two counts fix the buffer sizes for the object's lifetime: numResiduals() reports the
    // size of m_r, and setParameters() copies as many values as m_x holds. Until the first
    // setParameters() the point is all zeros.
    FunctionCost(int numParameters, int numResiduals, Residuals fn)
        : m_x(static_cast<std::size_t>(numParameters)),
          m_r(static_cast<std::size_t>(numResiduals)),
          m_fn(std::move(fn))
    {
    }

    void setParameters(const T* parameters) override
    {
        // Copies the values, so the caller may reuse or change its array before the residuals are
        // evaluated.
        m_x.assign(parameters, parameters + m_x.size());
        ++setCalls;
    }
    std::int64_t numResiduals() const override { return static_cast<std::int64_t>(m_r.size()); }
    // With no gradient on offer, a solver has to build derivatives from differences of residuals,
    // and those extra calls show up in the evaluation count.
    bool hasGradient() const override { return false; }
    void prepare() override {}
    void residuals(T* out, int stride) override
    {
        // Counts full residual vectors, including those spent on difference quotients. The tests
        // compare this number with the count a solver returns.
        ++evaluations;
        m_fn(m_x.data(), m_r.data());
        for (std::size_t i = 0; i < m_r.size(); ++i) {
            // The function fills a dense scratch vector first and the values are then spread out.
            // With stride 3, residual 2 lands in out[6] and the slots between stay untouched.
            out[i * static_cast<std::size_t>(stride)] = m_r[i];
        }
    }
    void residual(std::int64_t index, T* out) override
    {
        // One residual costs a full evaluation here, because the wrapped function can only write
        // all of them. It is not added to the evaluations counter.
        m_fn(m_x.data(), m_r.data());
        *out = m_r[static_cast<std::size_t>(index)];
    }

    // The point of the latest setParameters() call, which lets a test see exactly where a solver
    // probed last.
    const std::vector<T>& parameters() const { return m_x; }

    int evaluations = 0;
    int setCalls = 0;

private:
    std::vector<T> m_x;
    std::vector<T> m_r;
    Residuals m_fn;
};

// A least-squares problem with its published minimum.
struct Problem {
    std::string name;
    int n = 0;                       // parameters
    int m = 0;                       // residuals
    // Reads n values and writes m values into buffers the caller has sized.
    std::function<void(const double*, double*)> residuals;
    std::vector<double> start;
    double minimumSumOfSquares = 0;  // published f* = sum of squared residuals
    std::vector<double> minimizer;   // published x*, empty when not unique
};

inline double sumOfSquares(const Problem& p, const std::vector<double>& x)
{
    std::vector<double> r(static_cast<std::size_t>(p.m));
    // Calls the problem's function directly rather than through FunctionCost, so checking a result
    // does not disturb the evaluation counter.
    p.residuals(x.data(), r.data());
    double s = 0;
    for (double v : r) {
        s += v * v;
    }
    return s;
}

// --- Moré-Garbow-Hillstrom -------------------------------------------------

inline std::vector<Problem> mghProblems()
{
    std::vector<Problem> problems;

    // (1) Rosenbrock.
    problems.push_back({"Rosenbrock", 2, 2,
                        [](const double* x, double* f) {
                            // At the start (-1.2, 1) the residuals are 10 * (1 - 1.44) = -4.4 and
                            // 2.2, a sum of squares of 24.2.
                            f[0] = 10.0 * (x[1] - x[0] * x[0]);
                            f[1] = 1.0 - x[0];
                        },
                        {-1.2, 1.0}, 0.0, {1.0, 1.0}});

    // (4) Brown badly scaled.
    problems.push_back({"BrownBadlyScaled", 2, 3,
                        [](const double* x, double* f) {
                            // The solution's components differ by more than eleven orders of
                            // magnitude. At the start (1, 1) the first residual is -999999 while
                            // the other two are about 1 in size.
                            f[0] = x[0] - 1e6;
                            f[1] = x[1] - 2e-6;
                            f[2] = x[0] * x[1] - 2.0;
                        },
                        {1.0, 1.0}, 0.0, {1e6, 2e-6}});

    // (5) Beale.
    problems.push_back({"Beale", 2, 3,
                        [](const double* x, double* f) {
                            const double y[3] = {1.5, 2.25, 2.625};
                            for (int i = 0; i < 3; ++i) {
                                // At (3, 0.5) the subtracted terms are 3 * 0.5, 3 * 0.75 and 3 *
                                // 0.875, which equal the three y values, so the minimum is zero.
                                f[i] = y[i] - x[0] * (1.0 - std::pow(x[1], i + 1));
                            }
                        },
                        {1.0, 1.0}, 0.0, {3.0, 0.5}});

    // (6) Jennrich and Sampson, m = 10: f* = 124.362 at x1 = x2 = 0.2578.
    problems.push_back({"JennrichSampson", 2, 10,
                        [](const double* x, double* f) {
                            for (int i = 1; i <= 10; ++i) {
                                f[i - 1] = 2.0 + 2.0 * i - (std::exp(i * x[0]) + std::exp(i * x[1]));
                            }
                        },
                        {0.3, 0.4}, 124.362, {0.2578, 0.2578}});

    // (7) Helical valley.
    problems.push_back({"HelicalValley", 3, 3,
                        [](const double* x, double* f) {
                            const double pi = 3.14159265358979323846;
                            double theta = std::atan(x[1] / x[0]) / (2.0 * pi);
                            // atan() of the quotient covers just half a turn, so points with
                            // negative x0 need another 0.5 to get the right angle, measured in
                            // turns. The start (-1, 0, 0) gives theta = 0.5 and a first residual
                            // of -50.
                            if (x[0] < 0) {
                                theta += 0.5;
                            }
                            f[0] = 10.0 * (x[2] - 10.0 * theta);
                            f[1] = 10.0 * (std::sqrt(x[0] * x[0] + x[1] * x[1]) - 1.0);
                            f[2] = x[2];
                        },
                        {-1.0, 0.0, 0.0}, 0.0, {1.0, 0.0, 0.0}});

    // (8) Bard: f* = 8.21487e-3.
    problems.push_back({"Bard", 3, 15,
                        [](const double* x, double* f) {
                            const double y[15] = {0.14, 0.18, 0.22, 0.25, 0.29, 0.32, 0.35, 0.39,
                                                  0.37, 0.58, 0.73, 0.96, 1.34, 2.10, 4.39};
                            for (int i = 1; i <= 15; ++i) {
                                const double u = i;
                                const double v = 16 - i;
                                // w rises and then falls again: i = 3 gives u = 3, v = 13, w = 3,
                                // and i = 12 gives u = 12, v = 4, w = 4.
                                const double w = std::min(u, v);
                                f[i - 1] = y[i - 1] - (x[0] + u / (v * x[1] + w * x[2]));
                            }
                        },
                        {1.0, 1.0, 1.0}, 8.21487e-3, {}});

    // (12) Box three-dimensional, m = 10: f* = 0 at (1, 10, 1) among others.
    problems.push_back({"Box3D", 3, 10,
                        [](const double* x, double* f) {
                            for (int i = 1; i <= 10; ++i) {
                                // t runs from 0.1 to 1. Every point with x0 = x1 and x2 = 0 also
                                // makes all residuals zero, so no minimizer is listed.
                                const double t = 0.1 * i;
                                f[i - 1] = std::exp(-t * x[0]) - std::exp(-t * x[1]) -
                                           x[2] * (std::exp(-t) - std::exp(-10.0 * t));
                            }
                        },
                        {0.0, 10.0, 20.0}, 0.0, {}});

    // (13) Powell singular: singular Jacobian at the minimum, so convergence
    // is only linear.
    problems.push_back({"PowellSingular", 4, 4,
                        [](const double* x, double* f) {
                            f[0] = x[0] + 10.0 * x[1];
                            f[1] = std::sqrt(5.0) * (x[2] - x[3]);
                            // This residual and the next are squares of linear terms, so their
                            // derivatives vanish at the origin and the Jacobian drops to rank 2
                            // there.
                            f[2] = (x[1] - 2.0 * x[2]) * (x[1] - 2.0 * x[2]);
                            f[3] = std::sqrt(10.0) * (x[0] - x[3]) * (x[0] - x[3]);
                        },
                        {3.0, -1.0, 0.0, 1.0}, 0.0, {}});

    // (14) Wood.
    problems.push_back({"Wood", 4, 6,
                        [](const double* x, double* f) {
                            f[0] = 10.0 * (x[1] - x[0] * x[0]);
                            f[1] = 1.0 - x[0];
                            f[2] = std::sqrt(90.0) * (x[3] - x[2] * x[2]);
                            f[3] = 1.0 - x[2];
                            f[4] = std::sqrt(10.0) * (x[1] + x[3] - 2.0);
                            f[5] = (x[1] - x[3]) / std::sqrt(10.0);
                        },
                        {-3.0, -1.0, -3.0, -1.0}, 0.0, {1.0, 1.0, 1.0, 1.0}});
    // The order is part of the contract: tests pick Rosenbrock as entry 0 and Brown's function as
    // entry 1, so new problems belong at the end.
    return problems;
}

// --- NIST StRD nonlinear regression -----------------------------------------

struct NistDataSet {
    std::string name;
    // x and y run in parallel and must have the same length.
    std::vector<double> x;
    std::vector<double> y;
    std::function<double(const double* b, double x)> model;
    // Each start needs as many values as certified, whose size is taken as the number of
    // parameters.
    std::vector<std::vector<double>> starts;
    std::vector<double> certified;  // certified parameter values
    double certifiedRss = 0;        // certified residual sum of squares
};

inline std::vector<NistDataSet> nistDataSets()
{
    std::vector<NistDataSet> sets;

    // Misra1a (lower difficulty): y = b1 (1 - exp(-b2 x)).
    sets.push_back({"Misra1a",
                    {77.6, 114.9, 141.1, 190.8, 239.9, 289.0, 332.8, 378.4, 434.8, 477.3, 536.8, 593.1, 689.1, 760.0},
                    {10.07, 14.73, 17.94, 23.93, 29.61, 35.18, 40.02, 44.82, 50.76, 55.05, 61.01, 66.40, 75.47, 81.78},
                    [](const double* b, double x) { return b[0] * (1.0 - std::exp(-b[1] * x)); },
                    {{500.0, 1e-4}, {250.0, 5e-4}},
                    {2.3894212918E+02, 5.5015643181E-04},
                    1.2455138894E-01});

    // DanWood (lower difficulty): y = b1 x^b2.
    sets.push_back({"DanWood",
                    {1.309, 1.471, 1.490, 1.565, 1.611, 1.680},
                    {2.138, 3.421, 3.597, 4.340, 4.882, 5.660},
                    [](const double* b, double x) { return b[0] * std::pow(x, b[1]); },
                    {{1.0, 5.0}, {0.7, 4.0}},
                    {7.6886226176E-01, 3.8604055871E+00},
                    4.3173084083E-03});

    // MGH09, Kowalik and Osborne (higher difficulty):
    // y = b1 (x² + x b2) / (x² + x b3 + b4).
    sets.push_back({"MGH09",
                    {4.0, 2.0, 1.0, 0.5, 0.25, 0.167, 0.125, 0.1, 0.0833, 0.0714, 0.0625},
                    {0.1957, 0.1947, 0.1735, 0.1600, 0.0844, 0.0627, 0.0456, 0.0342, 0.0323, 0.0235, 0.0246},
                    [](const double* b, double x) { return b[0] * (x * x + x * b[1]) / (x * x + x * b[2] + b[3]); },
                    {{25.0, 39.0, 41.5, 39.0}, {0.25, 0.39, 0.415, 0.39}},
                    {1.9280693458E-01, 1.9128232873E-01, 1.2305650693E-01, 1.3606233068E-01},
                    3.0750560385E-04});
    // Tests take DanWood as entry 1, so the order must stay as it is.
    return sets;
}

// Residuals model(x_i) - y_i of a data set, in the scalar type T.
template <typename T>
std::function<void(const T*, T*)> nistResiduals(const NistDataSet& set)
{
    // The data set is captured by reference and must outlive the returned function, along with any
    // FunctionCost built from it.
    return [&set](const T* b, T* r) {
        // The model runs in double even when T is float, so rounding to T happens once, on the
        // finished difference.
        std::vector<double> bd(b, b + set.certified.size());
        for (std::size_t i = 0; i < set.x.size(); ++i) {
            r[i] = static_cast<T>(set.model(bd.data(), set.x[i]) - set.y[i]);
        }
    };
}

// Number of significant digits two values share (the log relative error used
// to grade StRD results); 15 when they are equal.
inline double sharedDigits(double value, double reference)
{
    // Equal values would otherwise give log10(0) and an infinite result.
    if (value == reference) {
        return 15.0;
    }
    // A value of 1.001 against 1 shares about 3 digits. The reference must not be zero. A
    // not-a-number value yields not-a-number, which fails any "at least" check.
    return -std::log10(std::abs(value - reference) / std::abs(reference));
}

} // namespace lxtest::minimizer
