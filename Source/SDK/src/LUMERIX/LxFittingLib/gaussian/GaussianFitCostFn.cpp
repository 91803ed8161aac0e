// The three lobe-fit cost functions: parameter encoding, ordered decoding and
// the residuals.

#include <LUMERIX/fitting/GaussianFit.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace LUMERIX::fitting::gaussian {

namespace {

// The minimiser works on w = 0.1 / width, which keeps narrow lobes (the
// glossy ones, whose shape matters most) well resolved.
constexpr float kWidthScale = 0.1f;
// These two limits serve both directions: they bound the width before it is turned into a
// parameter, and the parameter before it is turned back. Neither division can therefore meet a
// zero.
constexpr float kMinWidth = 1e-5f;
constexpr float kMaxWidth = 1000.0f;
// Axis components no larger than this are not used as divisors when an offset is projected back
// onto the axis.
constexpr float kAxisEpsilon = 0.001f;

// A width of 0.05 becomes w = 2, and a width of 0 is first raised to 1e-5, so w stays finite.
// Smaller widths give larger parameters.
inline float widthParameter(float sigma)
{
    return kWidthScale / std::clamp(sigma, kMinWidth, kMaxWidth);
}

} // namespace

// An isotropic model gets its first roughness in both slots, so the second entry of the problem is
// not read for it. The lobe array holds at least one element even for a lobe count of zero.
GaussianFitCostFnBase::GaussianFitCostFnBase(const LobeFitProblem& problem)
    : m_count(problem.count),
      m_specular{problem.specular[0], problem.evaluator.anisotropic ? problem.specular[1] : problem.specular[0]},
      m_lobes(new GaussianLobe[static_cast<std::size_t>(std::max(problem.evaluator.lobeCount, 1))]),
      m_lobeCount(problem.evaluator.lobeCount),
      m_normal(problem.normal),
      m_view(problem.view),
      m_axis{problem.axis[0], problem.axis[1]},
      m_directions(problem.directions),
      m_targets(problem.targets),
      m_evaluator(problem.evaluator)
{
}

// Evaluates the lobes left by the last setParameters call, so the parameters must be set before
// any residual is asked for. The difference is formed in double and rounded once on output.
void GaussianFitCostFnBase::residual(std::int64_t index, float* out)
{
    const std::size_t i = static_cast<std::size_t>(index);
    const float approximation = evaluateGaussianLobes(m_evaluator, m_normal, m_rotation, m_specular, m_lobes.get(),
                                                      m_directions[i], m_view);
    // Signed (see the header): only its square enters the cost.
    *out = static_cast<float>(static_cast<double>(m_targets[i]) - static_cast<double>(approximation));
}

// Residual i goes to out[i * stride], with the entries between left untouched: for a stride of 3,
// residual 2 lands in out[6].
void GaussianFitCostFnBase::residuals(float* out, int stride)
{
    const std::int64_t count = static_cast<std::int64_t>(m_count);
    for (std::int64_t i = 0; i < count; ++i)
        residual(i, out + i * stride);
}

// The result is the constrained lobes rather than the raw parameters, because it passes through
// setParameters. This also replaces the working lobes that later residuals use. The output needs
// room for m_lobeCount lobes.
void GaussianFitCostFnBase::decode(const float* parameters, GaussianLobe* out)
{
    setParameters(parameters);
    std::copy(m_lobes.get(), m_lobes.get() + m_lobeCount, out);
}

// Inverse of the step in placeLobe that multiplies t by the axis; it assumes the lobe's offset
// lies on that axis. With axis (0.6, 0.8) and offsetX = 0.3 the result is 0.5. When the x
// component is near zero the unit axis has a y component near ±1, which is then the sound divisor.
float GaussianFitCostFnBase::offsetParameter(const GaussianLobe& lobe) const noexcept
{
    const float along = std::fabs(m_axis[0]) > kAxisEpsilon ? lobe.offsetX / m_axis[0] : lobe.offsetY / m_axis[1];
    return std::clamp(along, -1.0f, 1.0f);
}

// Keeps the widths from growing with the lobe index: lobe 0 is capped by the upper bound, a later
// one by its predecessor. Lobe i - 1 must already be placed. The cap is applied last and wins over
// the lower bound: w = 0.5 gives 0.2, but after a lobe of width 0.15 the result is 0.15.
float GaussianFitCostFnBase::widthFromParameter(int i, float w, float lower, float upper) const noexcept
{
    const float cap = i == 0 ? upper : m_lobes[static_cast<std::size_t>(i - 1)].sigma;
    const float sigma = kWidthScale / std::clamp(w, kMinWidth, kMaxWidth);
    return std::min(std::max(sigma, lower), cap);
}

// Lobe 0 ignores the offset and stays at the centre, with no upper limit on its amplitude. Later
// lobes are placed relative to their predecessor, so calls must run in ascending index order.
void GaussianFitCostFnBase::placeLobe(int i, float sigma, float offset, float amplitude) noexcept
{
    GaussianLobe& lobe = m_lobes[static_cast<std::size_t>(i)];
    float t = 0.0f;
    float cap = std::numeric_limits<float>::max();
    if (i > 0) {
        const GaussianLobe& previous = m_lobes[static_cast<std::size_t>(i - 1)];
        // D is a unit axis, so the previous offset along it is the projection.
        const float tPrevious = previous.offsetX * m_axis[0] + previous.offsetY * m_axis[1];
        // A narrower lobe moves out at least by half the width it lost, and no
        // lobe leaves a gap of more than 1.5 combined widths to its neighbour:
        // the side lobes stay ordered and overlapping.
        const float nearest = tPrevious + (previous.sigma - sigma) * 0.5f;
        // For a previous lobe of width 0.2 at t = 0 and a new width of 0.1, nearest is 0.05 and
        // farthest 0.45, so a requested offset of 0.6 becomes 0.45. For positive widths farthest
        // exceeds nearest, so the two limits cannot cross.
        const float farthest = tPrevious + 1.5f * (previous.sigma + sigma);
        t = std::clamp(std::min(std::max(offset, nearest), farthest), 0.0f, kMaxLobeOffset);
        cap = previous.amplitude;
    }
    lobe.sigma = sigma;
    lobe.offsetX = t * m_axis[0];
    lobe.offsetY = t * m_axis[1];
    // Negative amplitudes become 0, and a side lobe cannot be stronger than the one before it.
    lobe.amplitude = std::min(cap, std::max(amplitude, 0.0f));
}

// ---------------------------------------------------------------------------

GaussianFitCostFnAll::GaussianFitCostFnAll(const LobeFitProblem& problem, float lowerSigma, float upperSigma)
    : GaussianFitCostFnBase(problem), m_lowerSigma(lowerSigma), m_upperSigma(upperSigma)
{
}

// Each lobe takes three consecutive values: width parameter, offset along the axis, amplitude.
// setParameters reads the same layout, so the two must change together.
void GaussianFitCostFnAll::encode(const GaussianLobe* lobes, float* parameters) const
{
    for (int i = 0; i < m_lobeCount; ++i) {
        float* p = parameters + kParametersPerLobe * i;
        p[0] = widthParameter(lobes[i].sigma);
        p[1] = offsetParameter(lobes[i]);
        p[2] = lobes[i].amplitude;
    }
}

// The width of lobe i is computed from lobe i - 1 as placed in this same pass, hence the ascending
// loop.
void GaussianFitCostFnAll::setParameters(const float* parameters)
{
    for (int i = 0; i < m_lobeCount; ++i) {
        const float* p = parameters + kParametersPerLobe * i;
        placeLobe(i, widthFromParameter(i, p[0], m_lowerSigma, m_upperSigma), p[1], p[2]);
    }
}

// ---------------------------------------------------------------------------

GaussianFitCostFnSigmaScale::GaussianFitCostFnSigmaScale(const LobeFitProblem& problem, float lowerSigma,
                                                         float upperSigma)
    : GaussianFitCostFnBase(problem),
      m_lowerSigma(lowerSigma),
      m_upperSigma(upperSigma),
      m_fixedOffsets(static_cast<std::size_t>(std::max(m_lobeCount, 0)), 0.0f)
{
}

// Besides writing the two free values per lobe, this stores the offsets that setParameters reuses.
// It has to run before the first decode; until then the stored offsets are zero.
void GaussianFitCostFnSigmaScale::encode(const GaussianLobe* lobes, float* parameters)
{
    for (int i = 0; i < m_lobeCount; ++i) {
        float* p = parameters + kParametersPerLobe * i;
        p[0] = widthParameter(lobes[i].sigma);
        p[1] = lobes[i].amplitude;
        m_fixedOffsets[static_cast<std::size_t>(i)] = offsetParameter(lobes[i]);
    }
}

// The stored offset is only a request: placeLobe still limits it by the current widths, so a side
// lobe can move while its width is being fitted.
void GaussianFitCostFnSigmaScale::setParameters(const float* parameters)
{
    for (int i = 0; i < m_lobeCount; ++i) {
        const float* p = parameters + kParametersPerLobe * i;
        placeLobe(i, widthFromParameter(i, p[0], m_lowerSigma, m_upperSigma),
                  m_fixedOffsets[static_cast<std::size_t>(i)], p[1]);
    }
}

// ---------------------------------------------------------------------------

GaussianFitCostFnOffsetScale::GaussianFitCostFnOffsetScale(const LobeFitProblem& problem)
    : GaussianFitCostFnBase(problem), m_fixedSigmas(static_cast<std::size_t>(std::max(m_lobeCount, 0)), 0.0f)
{
}

// Stores the widths for setParameters and must precede it, since the stored widths start at zero.
// Only offset and amplitude are left to the minimiser.
void GaussianFitCostFnOffsetScale::encode(const GaussianLobe* lobes, float* parameters)
{
    for (int i = 0; i < m_lobeCount; ++i) {
        float* p = parameters + kParametersPerLobe * i;
        p[0] = offsetParameter(lobes[i]);
        p[1] = lobes[i].amplitude;
        m_fixedSigmas[static_cast<std::size_t>(i)] = lobes[i].sigma;
    }
}

// The stored widths go to placeLobe directly, without the bounds and the ordering of
// widthFromParameter, so the order of the widths given to encode is kept as it is.
void GaussianFitCostFnOffsetScale::setParameters(const float* parameters)
{
    for (int i = 0; i < m_lobeCount; ++i) {
        const float* p = parameters + kParametersPerLobe * i;
        placeLobe(i, m_fixedSigmas[static_cast<std::size_t>(i)], p[0], p[1]);
    }
}

} // namespace LUMERIX::fitting::gaussian
