// One anisotropic texel: the lobe fit of three Gaussians to a GGX lobe
// (ratio 1.5, view 30°) as the joint fit runs it, by the SDK's
// Levenberg-Marquardt minimiser and by Eigen's MINPACK port with numerical
// differences on the same residual functor, from the same start.
// "GaussianFit/fitTexel" adds the sampling around the mirror direction and
// the final error, i.e. the whole work of one texel and angle.

#include <LUMERIX/brdf/GGXBrdfModel.h>
#include <LUMERIX/fitting/GaussianFit.h>

#include <benchmark/benchmark.h>
#include <unsupported/Eigen/NonLinearOptimization>
#include <unsupported/Eigen/NumericalDiff>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace LUMERIX::fitting::gaussian;

// The view angle is fixed here once: Texel builds its view vector from it and fitTexel passes it
// on, so all three benchmarks see the same geometry.
constexpr float kTheta = 0.5235988f;  // 30°
// The SDK's minimiser takes this limit as it stands. baseline multiplies it by the parameter count
// plus one, because Eigen also counts the evaluations spent on numerical differences.
constexpr int kLimit = 400;

// The problem keeps raw pointers into this object's own arrays, so a copied or moved Texel would
// still point at the old one. It is therefore built in place and handed out by const reference
// only.
struct Texel {
    std::shared_ptr<const BrdfModel> model = std::make_shared<LUMERIX::brdf::GGXBrdfModelSmithFSchlick<float, 0>>();
    float specular[2] = {0.12f, 0.18f};
    std::vector<Vec3f> directions;
    std::vector<float> targets;
    LobeFitProblem problem;
    GaussianLobe start[3];

    Texel()
    {
        const Vec3f n(0.0f, 0.0f, 1.0f);
        const Vec3f V(std::sin(kTheta), 0.0f, std::cos(kTheta));
        // The brighter 60 % of a 17 × 17 grid around the normal.
        std::vector<float> all;
        for (int i = 0; i < 17; ++i)
            for (int j = 0; j < 17; ++j) {
                const float e = 0.3f;
                // Both p and q run from -0.6 to 0.6, with i = 8 or j = 8 giving exactly 0.
                const float p = 2.0f * e * (i / 8.0f - 1.0f), q = 2.0f * e * (j / 8.0f - 1.0f);
                const float d = 1.0f + p * p + q * q;
                // This inverse stereographic projection gives unit vectors without normalising.
                // The centre p = q = 0 maps to the normal (0, 0, 1), and the corner p = q = 0.6
                // gives d = 1.72 and z = 0.28 / 1.72 = 0.16, so each direction stays above the
                // surface.
                const Vec3f L(2.0f * q / d, 2.0f * p / d, (1.0f - q * q - p * p) / d);
                directions.push_back(L);
                targets.push_back(model->evaluateSpecular(n, 0.0f, specular, nullptr, L, V, L.z()));
            }
        all = targets;
        std::sort(all.begin(), all.end());
        // With 17 × 17 = 289 samples the index is 578 / 5 = 115, so at most 115 samples fall below
        // the threshold and at least 174 are kept. Ties with the threshold are kept too.
        const float threshold = all[all.size() * 2 / 5];
        std::vector<Vec3f> keptDirections;
        std::vector<float> keptTargets;
        for (std::size_t k = 0; k < targets.size(); ++k)
            if (targets[k] >= threshold) {
                keptDirections.push_back(directions[k]);
                keptTargets.push_back(targets[k]);
            }
        // The swap has to come before data() is taken below, or the problem would point into the
        // unfiltered arrays that are freed at the end of the constructor.
        directions.swap(keptDirections);
        targets.swap(keptTargets);
        problem.evaluator = LobeEvaluator(model, 3);
        problem.specular = specular;
        problem.view = V;
        problem.axis[0] = 0.0f;
        problem.axis[1] = 1.0f;
        problem.directions = directions.data();
        problem.targets = targets.data();
        problem.count = directions.size();
        const float r = 0.12f * 1.4142135f;
        // The three lobes share the width r = 0.1697 and differ in their second and fourth values,
        // so that they do not start as identical copies.
        start[0] = {0.0f, 0.0f, r, 1.0f};
        start[1] = {0.0f, 0.1f, r, 0.05f};
        start[2] = {0.0f, 0.2f, r, 0.05f};
    }
};

const Texel& texel()
{
    // Built on the first call. Each benchmark calls this ahead of its loop, which keeps the
    // sampling out of the measured time.
    static const Texel t;
    return t;
}

// Adapts the cost function to the interface that Eigen's NumericalDiff and LevenbergMarquardt
// expect: the nested types, the sizes and a call that fills the residuals. Copies of the functor
// share one cost object, which they do not own.
struct EigenFunctor {
    using Scalar = float;
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
    using InputType = Eigen::VectorXf;
    using ValueType = Eigen::VectorXf;
    using JacobianType = Eigen::MatrixXf;
    GaussianFitCostFnAll* cost;
    int inputs() const { return cost->numParameters(); }
    int values() const { return static_cast<int>(cost->numResiduals()); }
    int operator()(const InputType& x, ValueType& f) const
    {
        // The parameters must be set first, since residuals takes none itself. The call is const,
        // yet it changes the shared cost object through the pointer.
        cost->setParameters(x.data());
        cost->residuals(f.data(), 1);
        // A negative value would make Eigen stop the minimisation.
        return 0;
    }
};

void baseline(benchmark::State& state)
{
    const Texel& t = texel();
    const float r = t.start[0].sigma;
    // The limits around the start width are 0.085 and 0.255. minimize uses the same ones, so both
    // minimisers solve the same problem.
    GaussianFitCostFnAll cost(t.problem, 0.5f * r, 1.5f * r);
    Eigen::VectorXf start(cost.numParameters());
    cost.encode(t.start, start.data());
    Eigen::VectorXf x;
    for (auto _ : state) {
        // Without this reset the second iteration would start from the solution of the first and
        // finish too early.
        x = start;
        EigenFunctor functor{&cost};
        Eigen::NumericalDiff<EigenFunctor> numDiff(functor);
        Eigen::LevenbergMarquardt<Eigen::NumericalDiff<EigenFunctor>, float> lm(numDiff);
        lm.parameters.factor = 100.0f;
        lm.parameters.maxfev = (cost.numParameters() + 1) * kLimit;
        lm.parameters.ftol = 1e-8f;
        lm.parameters.xtol = std::sqrt(std::numeric_limits<float>::epsilon());
        // Zero in effect switches the gradient test off, leaving the residual, step and evaluation
        // limits to end the fit.
        lm.parameters.gtol = 0.0f;
        lm.minimize(x);
        benchmark::DoNotOptimize(x.data());
    }
}

void minimize(benchmark::State& state)
{
    const Texel& t = texel();
    const float r = t.start[0].sigma;
    GaussianFitCostFnAll cost(t.problem, 0.5f * r, 1.5f * r);
    std::vector<float> start(static_cast<std::size_t>(cost.numParameters()));
    cost.encode(t.start, start.data());
    std::vector<float> x;
    for (auto _ : state) {
        x = start;
        // The minimiser is created inside the loop, as the Eigen one is, so both figures include
        // the set-up.
        auto lm = LUMERIX::minimizer::createMinimizer<float>(2, &cost, cost.numParameters(), 1, false, nullptr,
                                                             LUMERIX::minimizer::MinimizerType::LevenbergMarquardt);
        lm->minimize(x.data(), nullptr, nullptr, 1e-8f, kLimit);
        benchmark::DoNotOptimize(x.data());
    }
}

void fitTexel(benchmark::State& state)
{
    const Texel& t = texel();
    GaussianLobe lobes[3];
    for (auto _ : state) {
        // The lobes are passed as one run of floats starting at the first field, which requires
        // GaussianLobe to stay a plain sequence of floats without padding.
        const float error = fitTexelAtAngle(t.model, &lobes[0].offsetX, t.specular, 3, true, kTheta, 0.0f);
        benchmark::DoNotOptimize(error);
    }
}

} // namespace

BENCHMARK(baseline)->Name("GaussianFit/baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(minimize)->Name("GaussianFit/minimize")->Unit(benchmark::kMicrosecond);
BENCHMARK(fitTexel)->Name("GaussianFit/fitTexel")->Unit(benchmark::kMicrosecond);
