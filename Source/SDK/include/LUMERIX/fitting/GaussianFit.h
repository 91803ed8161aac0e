#pragma once
// Fitting the Gaussian lobes of one texel to its analytic specular lobe.
//
// fitTexelAtAngle samples the analytic model around the mirror direction of
// one view elevation, keeps the brighter samples and fits N lobes to them with
// the Levenberg-Marquardt minimiser through one of three cost functions:
//
//   GaussianFitCostFnAll          width, offset and amplitude of every lobe
//   GaussianFitCostFnSigmaScale   widths and amplitudes, offsets held fixed
//   GaussianFitCostFnOffsetScale  offsets and amplitudes, widths held fixed
//
// Parameters per lobe, in lobe order (w = 0.1 / width, a = offset along the
// lobe axis D, both as encode() writes them):
//
//   GaussianFitCostFnAll          (w, a, amplitude)
//   GaussianFitCostFnSigmaScale   (w, amplitude)
//   GaussianFitCostFnOffsetScale  (a, amplitude)
//
// Decoding keeps the lobes ordered whatever the minimiser proposes: widths
// stay in [lower, upper] and never grow along the list, offsets never
// decrease, stay within [0, 0.99] and lobe 0 sits at the centre, amplitudes are
// non-negative and never grow.
//
// Residual i is target_i - approximation_i at sample direction i (computed in
// double, stored as float), signed: the minimiser sums its square, and the
// sign keeps the difference quotients of its Jacobian pointing the right way
// where approximation and target cross (a magnitude would flip them there and
// stall the fit well short of the minimum). Evaluation allocates nothing.
//
// Threading: a cost function serves one minimiser on one thread; fits of
// different texels run in parallel over one shared model instance.

#include <LUMERIX/fitting/GaussianLobes.h>
#include <LUMERIX/minimizer/NonlinearMinimizer.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace LUMERIX::brdf {
class Svbrdf;
class BrdfModelInfo;
} // namespace LUMERIX::brdf

namespace LUMERIX::fitting::gaussian {

// Width bounds of a fit: never narrower than this (a zero width has no
// Gaussian), never wider than this.
inline constexpr float kMinLobeSigma = 0.0007071068f;
inline constexpr float kMaxLobeSigma = 0.8485281f;
// Largest lobe offset along its axis.
inline constexpr float kMaxLobeOffset = 0.99f;

// What every cost function is fitted against: the samples, the texel and the
// geometry. Directions and targets are borrowed and must outlive the cost
// function.
struct LobeFitProblem {
    LobeEvaluator evaluator;    // its lobeCount is N
    const float* specular = nullptr;  // the texel's specular values (2 read)
    Vec3f normal{0.0f, 0.0f, 1.0f};
    Vec3f view{0.0f, 0.0f, 1.0f};
    float axis[2] = {1.0f, 0.0f};     // the side lobes' axis D in the tangent plane
    const Vec3f* directions = nullptr;
    const float* targets = nullptr;
    std::size_t count = 0;
};

// State and residuals shared by the three cost functions.
class GaussianFitCostFnBase : public minimizer::NonlinearCostFunction<float> {
public:
    std::int64_t numResiduals() const override { return static_cast<std::int64_t>(m_count); }
    bool hasGradient() const override { return false; }
    void prepare() override {}
    void residuals(float* out, int stride) override;
    void residual(std::int64_t index, float* out) override;

    // The lobes the last setParameters decoded (N of them).
    const GaussianLobe* lobes() const noexcept { return m_lobes.get(); }
    int lobeCount() const noexcept { return m_lobeCount; }
    // Decodes `parameters` and copies the lobes to `out` (N records).
    void decode(const float* parameters, GaussianLobe* out);

protected:
    explicit GaussianFitCostFnBase(const LobeFitProblem& problem);
    ~GaussianFitCostFnBase() = default;
    GaussianFitCostFnBase(const GaussianFitCostFnBase&) = delete;
    GaussianFitCostFnBase& operator=(const GaussianFitCostFnBase&) = delete;

    // a: the lobe's offset along D, clamped to [-1, 1].
    float offsetParameter(const GaussianLobe& lobe) const noexcept;
    // Places scratch lobe i from its width, offset parameter and amplitude
    // parameter (lobes 0 .. i-1 already placed).
    void placeLobe(int i, float sigma, float offset, float amplitude) noexcept;
    // The width of lobe i from its parameter w, within [lower, cap].
    float widthFromParameter(int i, float w, float lower, float upper) const noexcept;

    std::size_t m_count;
    float m_specular[2];
    std::unique_ptr<GaussianLobe[]> m_lobes;
    int m_lobeCount;
    Vec3f m_normal;
    Vec3f m_view;
    float m_rotation = 0.0f;
    float m_axis[2];
    const Vec3f* m_directions;
    const float* m_targets;
    LobeEvaluator m_evaluator;
};

class GaussianFitCostFnAll final : public GaussianFitCostFnBase {
public:
    GaussianFitCostFnAll(const LobeFitProblem& problem, float lowerSigma, float upperSigma);
    ~GaussianFitCostFnAll() = default;

    static constexpr int kParametersPerLobe = 3;
    int numParameters() const noexcept { return kParametersPerLobe * m_lobeCount; }
    void encode(const GaussianLobe* lobes, float* parameters) const;
    void setParameters(const float* parameters) override;

private:
    float m_lowerSigma;
    float m_upperSigma;
};

class GaussianFitCostFnSigmaScale final : public GaussianFitCostFnBase {
public:
    GaussianFitCostFnSigmaScale(const LobeFitProblem& problem, float lowerSigma, float upperSigma);
    ~GaussianFitCostFnSigmaScale() = default;

    static constexpr int kParametersPerLobe = 2;
    int numParameters() const noexcept { return kParametersPerLobe * m_lobeCount; }
    // Also takes the lobes' offsets as the fixed ones.
    void encode(const GaussianLobe* lobes, float* parameters);
    void setParameters(const float* parameters) override;

private:
    float m_lowerSigma;
    float m_upperSigma;
    std::vector<float> m_fixedOffsets;
};

class GaussianFitCostFnOffsetScale final : public GaussianFitCostFnBase {
public:
    explicit GaussianFitCostFnOffsetScale(const LobeFitProblem& problem);
    ~GaussianFitCostFnOffsetScale() = default;

    static constexpr int kParametersPerLobe = 2;
    int numParameters() const noexcept { return kParametersPerLobe * m_lobeCount; }
    // Also takes the lobes' widths as the fixed ones.
    void encode(const GaussianLobe* lobes, float* parameters);
    void setParameters(const float* parameters) override;

private:
    std::vector<float> m_fixedSigmas;
};

// Fits the lobes of one texel for the view of elevation theta and azimuth phi
// (radians) and returns the fit error: the root of the summed squared
// differences between approximation and model over the samples, divided by
// their count.
//
// `destination` receives lobeCount GaussianLobe records (4 floats each), or,
// when `anisotropic` is false, the isotropic record (1.4142135, 1.0) with error
// 0 (isotropic lobes need no fit). `specular` holds the texel's specular lobe
// values as the model reads them. The model is only read; calls for different
// texels may run concurrently on one model.
float fitTexelAtAngle(const std::shared_ptr<const BrdfModel>& model, float* destination, const float* specular,
                      int lobeCount, bool anisotropic, float theta, float phi);

// The same against the SVBRDF's model instance, with the lobe count of the
// new (Gaussian) description.
float fitTexelAtAngle(const brdf::Svbrdf& svbrdf, float* destination, const float* specular,
                      const brdf::BrdfModelInfo& description, bool anisotropic, float theta, float phi);

} // namespace LUMERIX::fitting::gaussian
