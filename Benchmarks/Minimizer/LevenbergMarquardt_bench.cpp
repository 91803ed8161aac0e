// Levenberg-Marquardt on a 6-parameter, 10,000-residual curve fit: the SDK's
// minimiser against Eigen's own LevenbergMarquardt module on the same problem,
// with the same settings and forward-difference Jacobians.
//
// The model is a damped oscillation with an offset,
//   y(t) = p0 + p1 exp(-p2 t) cos(p3 t + p4) + p5 t,
// sampled at t in [0, 10] with deterministic pseudo-noise, fitted from a start
// about 10-20 % off the true values.

#include <LUMERIX/minimizer/NonlinearMinimizer.h>

#include <benchmark/benchmark.h>

#include <unsupported/Eigen/LevenbergMarquardt>
#include <unsupported/Eigen/NumericalDiff>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kParameters = 6;
constexpr double kTolerance = 1e-10;
constexpr int kLimit = 200;

// Parallel arrays: sample i is the pair t[i], y[i], so both must keep the same length. residualsOf
// takes its count from t alone.
struct Data {
    std::vector<double> t;
    std::vector<double> y;
};

inline double model(const double* p, double t)
{
    return p[0] + p[1] * std::exp(-p[2] * t) * std::cos(p[3] * t + p[4]) + p[5] * t;
}

// Parameters p0 to p5 in the model's order. kTrue both generates the samples and serves as the
// reference in checkFit, so changing it moves the two together.
const double kTrue[kParameters] = {0.5, 2.0, 0.3, 3.0, 0.4, 0.05};
const double kStart[kParameters] = {0.4, 1.7, 0.35, 2.8, 0.5, 0.04};

// The fixed seed gives both benchmarks identical samples. m must be at least 2, because the
// spacing divides by m - 1; with m = 10000 the times run from 0 to exactly 10 in steps of 10/9999.
Data makeData(int m)
{
    Data d;
    d.t.resize(static_cast<std::size_t>(m));
    d.y.resize(static_cast<std::size_t>(m));
    std::mt19937 gen(12345);
    std::normal_distribution<double> noise(0.0, 0.01);
    for (int i = 0; i < m; ++i) {
        const double t = 10.0 * i / (m - 1);
        d.t[static_cast<std::size_t>(i)] = t;
        d.y[static_cast<std::size_t>(i)] = model(kTrue, t) + noise(gen);
    }
    return d;
}

// Writes model minus sample for each point. stride counts doubles between consecutive residuals,
// so r needs room for (m - 1) * stride + 1 values; the gaps are left untouched.
inline void residualsOf(const Data& d, const double* p, double* r, int stride)
{
    const std::size_t m = d.t.size();
    const double* t = d.t.data();
    const double* y = d.y.data();
    for (std::size_t i = 0; i < m; ++i) {
        r[i * static_cast<std::size_t>(stride)] = model(p, t[i]) - y[i];
    }
}

class CurveCost final : public LUMERIX::minimizer::NonlinearCostFunction<double> {
public:
    explicit CurveCost(const Data& d) : m_data(d) {}
    // Copies the values, so later residual calls use the parameters set last, even if the caller
    // changes its array meanwhile.
    void setParameters(const double* p) override
    {
        for (int i = 0; i < kParameters; ++i) {
            m_p[i] = p[i];
        }
    }
    std::int64_t numResiduals() const override { return static_cast<std::int64_t>(m_data.t.size()); }
    // Without an analytic gradient the minimiser has to difference the residuals, which matches
    // the NumericalDiff wrapper on the Eigen side.
    bool hasGradient() const override { return false; }
    void prepare() override {}
    void residuals(double* out, int stride) override { residualsOf(m_data, m_p, out, stride); }
    void residual(std::int64_t i, double* out) override
    {
        *out = model(m_p, m_data.t[static_cast<std::size_t>(i)]) - m_data.y[static_cast<std::size_t>(i)];
    }

private:
    // Held by reference: the Data must outlive this object.
    const Data& m_data;
    double m_p[kParameters] = {};
};

struct EigenCurve : Eigen::DenseFunctor<double> {
    explicit EigenCurve(const Data& d) : Eigen::DenseFunctor<double>(kParameters, static_cast<int>(d.t.size())), data(d) {}
    int operator()(const InputType& x, ValueType& f) const
    {
        residualsOf(data, x.data(), f.data(), 1);
        // Eigen treats a negative return value as a request to stop, so 0 lets the fit continue.
        return 0;
    }
    const Data& data;
};

void checkFit(benchmark::State& state, const double* p)
{
    for (int i = 0; i < kParameters; ++i) {
        // The tolerance mixes absolute and relative error: 0.03 for the true value 2.0, 0.0105 for
        // 0.05. Negating the less-than makes a NaN parameter fail too.
        if (!(std::abs(p[i] - kTrue[i]) < 0.01 * (1.0 + std::abs(kTrue[i])))) {
            state.SkipWithError("fit did not reach the true parameters");
            return;
        }
    }
}

void baseline(benchmark::State& state)
{
    const Data data = makeData(static_cast<int>(state.range(0)));
    Eigen::VectorXd x(kParameters);
    Eigen::Index evaluations = 0;
    for (auto _ : state) {
        // minimize overwrites x with its result, so each iteration must restore the start or it
        // would begin at the solution.
        x = Eigen::Map<const Eigen::VectorXd>(kStart, kParameters);
        EigenCurve functor(data);
        Eigen::NumericalDiff<EigenCurve> numDiff(functor);
        Eigen::LevenbergMarquardt<Eigen::NumericalDiff<EigenCurve>> lm(numDiff);
        lm.setFactor(100);
        // Eigen limits residual evaluations, and one forward-difference Jacobian takes seven: the
        // base point plus one per parameter. The budget is therefore 7 * 200 = 1400.
        lm.setMaxfev((kParameters + 1) * kLimit);
        lm.setFtol(kTolerance);
        lm.setXtol(std::sqrt(std::numeric_limits<double>::epsilon()));
        // With 0 the gradient test can pass only on an exactly zero gradient, leaving the other
        // two tolerances to end the fit.
        lm.setGtol(0);
        lm.minimize(x);
        evaluations = lm.nfev();
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["evaluations"] = static_cast<double>(evaluations);
    checkFit(state, x.data());
}

void minimize(benchmark::State& state)
{
    const Data data = makeData(static_cast<int>(state.range(0)));
    CurveCost cost(data);
    // Created once outside the timed loop, so its construction is not measured. It works through
    // the pointer to cost, which must stay alive as long as it does.
    auto lm = LUMERIX::minimizer::createMinimizer<double>(2, &cost, kParameters, 1, false, nullptr,
                                                          LUMERIX::minimizer::MinimizerType::LevenbergMarquardt);
    double p[kParameters];
    int evaluations = 0;
    for (auto _ : state) {
        for (int i = 0; i < kParameters; ++i) {
            p[i] = kStart[i];
        }
        evaluations = lm->minimize(p, nullptr, nullptr, kTolerance, kLimit);
        benchmark::DoNotOptimize(p);
    }
    state.counters["evaluations"] = evaluations;
    // Converging does not prove that the right minimum was found, so checkFit still compares the
    // parameters afterwards. Both checks see only the last iteration's result.
    if (lm->status() != LUMERIX::minimizer::MinimizerStatus::Converged) {
        state.SkipWithError("the minimiser did not converge");
        return;
    }
    checkFit(state, p);
}

} // namespace

BENCHMARK(baseline)->Name("LevenbergMarquardt/baseline")->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(minimize)->Name("LevenbergMarquardt/minimize")->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
