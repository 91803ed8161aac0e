// The lobe fit of one texel at one view elevation.
//
// Samples: a 17 × 17 grid in the stereographic plane around the normal,
// mapped back to the hemisphere, covering about three lobe widths (at most
// half the plane). Only the brighter part of the samples is fitted: the tails
// of the analytic lobe carry little energy and would pull the Gaussians wide.
//
// Fit: with nearly isotropic roughness all lobe parameters are fitted at once.
// Strongly anisotropic lobes put the side lobes far out along the long axis,
// where a joint fit of widths and offsets tends to trade one against the
// other; widths and offsets are then fitted in turn, each with the
// amplitudes.

#include <LUMERIX/fitting/GaussianFit.h>

#include <base/MathConstants.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace LUMERIX::fitting::gaussian {

namespace {

constexpr int kGridSize = 17;
constexpr int kMaxSamples = kGridSize * kGridSize;
constexpr float kTolerance = 1e-8f;
constexpr int kJointLimit = 400;
constexpr int kAlternatingLimit = 200;
constexpr int kWardIndex = 4;  // wvf::ESpecularModel "Ward"
// Below this the approximation at the mirror direction cannot scale the
// central lobe.
constexpr float kTinyApproximation = 1e-20f;

using minimizer::MinimizerType;

// Runs one minimisation of `cost` from `lobes` and decodes the result back.
template <class Cost>
void runFit(Cost& cost, GaussianLobe* lobes, int limit)
{
    const int n = cost.numParameters();
    auto lm = minimizer::createMinimizer<float>(2, &cost, n, 1, false, nullptr, MinimizerType::LevenbergMarquardt);
    std::vector<float> parameters(static_cast<std::size_t>(n));
    cost.encode(lobes, parameters.data());
    lm->minimize(parameters.data(), nullptr, nullptr, kTolerance, limit);
    cost.decode(parameters.data(), lobes);
}

} // namespace

float fitTexelAtAngle(const std::shared_ptr<const BrdfModel>& model, float* destination, const float* specular,
                      int lobeCount, bool anisotropic, float theta, float phi)
{
    if (!anisotropic) {
        destination[0] = kIsotropicLobeWidth;
        destination[1] = kIsotropicLobeAmplitude;
        return 0.0f;
    }
    const int N = std::max(lobeCount, 1);
    const Vec3f n(0.0f, 0.0f, 1.0f);
    const Vec3f V(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
    const Vec3f R = n * (2.0f * base::dot(V, n)) - V;
    const LobeEvaluator evaluator(model, N);
    constexpr float rotation = 0.0f;

    // Roughness scale of the lobe and the side lobes' axis along the rougher
    // direction.
    float r = model->convertRoughness(specular);
    float rMax = r;
    float ratio = 1.0f;
    float axis[2] = {1.0f, 0.0f};
    float spread = r;
    float pair[2];
    model->convertRoughnessPair(pair, specular);
    const float ax = pair[0];
    const float ay = pair[1];
    if (model->specularModel().index() != kWardIndex) {
        r = std::min(ax, ay);
        rMax = std::max(ax, ay);
    }
    if (ay > ax) {
        axis[0] = 0.0f;
        axis[1] = 1.0f;
        ratio = ay / ax;
        spread = std::min(ay, static_cast<float>(N) * ax);
    } else {
        ratio = ax / ay;
        spread = std::min(ax, static_cast<float>(N) * ay);
    }
    const float lowerSigma = std::clamp(0.5f * r, kMinLobeSigma, kMaxLobeSigma);
    const float upperSigma = std::clamp(1.5f * r, kMinLobeSigma, kMaxLobeSigma);

    // Start: all lobes as wide as the smaller roughness, side lobes spread
    // evenly along the axis up to the larger one.
    std::vector<GaussianLobe> lobes(static_cast<std::size_t>(N));
    for (int j = 0; j < N; ++j) {
        const float t = N > 1 ? static_cast<float>(j) / static_cast<float>(N - 1) * std::min(spread, 0.7f) : 0.0f;
        lobes[static_cast<std::size_t>(j)] = {axis[0] * t, axis[1] * t, r, j == 0 ? 1.0f : 0.05f};
    }
    // Match the model at the mirror direction with the central lobe. Where the
    // approximation vanishes there (or is not a number) the quotient says
    // nothing, and the central lobe keeps its unit amplitude.
    {
        const float modelValue = model->evaluateSpecular(n, rotation, specular, nullptr, R, V,
                                                         std::max(base::dot(R, n), 0.0f));
        const float approximation = evaluateGaussianLobes(evaluator, n, rotation, specular, lobes.data(), R, V);
        const float amplitude = modelValue / approximation;
        lobes[0].amplitude =
            (std::isfinite(approximation) && approximation > kTinyApproximation && std::isfinite(amplitude))
                ? amplitude
                : 1.0f;
    }

    // The sampling grid.
    std::array<Vec3f, kMaxSamples> gridDirections;
    std::array<float, kMaxSamples> gridTargets;
    std::array<float, kMaxSamples> sorted;
    int valid = 0;
    const float extent = std::min(3.0f * rMax / base::kPiF, 0.5f);
    for (int i = 0; i < kGridSize; ++i) {
        for (int j = 0; j < kGridSize; ++j) {
            const float p = 2.0f * extent * (2.0f * static_cast<float>(i) / 16.0f - 1.0f);
            const float q = 2.0f * extent * (2.0f * static_cast<float>(j) / 16.0f - 1.0f);
            const float d = 1.0f + p * p + q * q;
            const Vec3f L(2.0f * q / d, 2.0f * p / d, (1.0f - q * q - p * p) / d);
            const float cosL = base::dot(L, n);
            if (!(static_cast<double>(cosL) > 1e-6))
                continue;
            const float target = model->evaluateSpecular(n, rotation, specular, nullptr, L, V, cosL);
            // A sample without a finite target carries no information (and
            // would break the ordering below).
            if (!std::isfinite(target))
                continue;
            gridDirections[static_cast<std::size_t>(valid)] = L;
            gridTargets[static_cast<std::size_t>(valid)] = target;
            sorted[static_cast<std::size_t>(valid)] = target;
            ++valid;
        }
    }
    std::array<Vec3f, kMaxSamples> directions;
    std::array<float, kMaxSamples> targets;
    std::size_t count = 0;
    if (valid > 0) {
        std::sort(sorted.begin(), sorted.begin() + valid);
        const double fraction = ratio > 2.0f ? 0.6 : 0.4;
        const float threshold = sorted[static_cast<std::size_t>(static_cast<double>(valid) * fraction)];
        for (int k = 0; k < valid; ++k) {
            if (gridTargets[static_cast<std::size_t>(k)] >= threshold) {
                directions[count] = gridDirections[static_cast<std::size_t>(k)];
                targets[count] = gridTargets[static_cast<std::size_t>(k)];
                ++count;
            }
        }
    }

    LobeFitProblem problem;
    problem.evaluator = evaluator;
    problem.specular = specular;
    problem.normal = n;
    problem.view = V;
    problem.axis[0] = axis[0];
    problem.axis[1] = axis[1];
    problem.directions = directions.data();
    problem.targets = targets.data();
    problem.count = count;

    if (count > 0) {
        if (ratio < 2.0f) {
            GaussianFitCostFnAll all(problem, lowerSigma, upperSigma);
            runFit(all, lobes.data(), kJointLimit);
        } else {
            GaussianFitCostFnSigmaScale widths(problem, lowerSigma, upperSigma);
            GaussianFitCostFnOffsetScale offsets(problem);
            runFit(widths, lobes.data(), kAlternatingLimit);
            runFit(offsets, lobes.data(), kAlternatingLimit);
            runFit(widths, lobes.data(), kAlternatingLimit);
            runFit(offsets, lobes.data(), kAlternatingLimit);
        }
    }

    // Side lobes in order of their offset along the axis.
    const auto key = [&](const GaussianLobe& lobe) {
        const float along = std::fabs(axis[0]) > 0.001f ? lobe.offsetX / axis[0] : lobe.offsetY / axis[1];
        return std::clamp(along, -1.0f, 1.0f);
    };
    std::sort(lobes.begin() + 1, lobes.end(),
              [&](const GaussianLobe& a, const GaussianLobe& b) { return key(a) < key(b); });
    std::memcpy(destination, lobes.data(), sizeof(GaussianLobe) * static_cast<std::size_t>(N));

    if (count == 0)
        return 0.0f;
    double sum = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        const float approximation =
            evaluateGaussianLobes(evaluator, n, rotation, specular, lobes.data(), directions[k], V);
        const double difference = static_cast<double>(approximation) - static_cast<double>(targets[k]);
        sum += difference * difference;
    }
    return static_cast<float>(std::sqrt(sum) / static_cast<double>(count));
}

} // namespace LUMERIX::fitting::gaussian
