// The GGX integrals and the per-group tables built from them.
//
// Integrand (L the light, V' the view or the horizon, ĥ = normalize(V' + L)):
//
//   f(L) = g(L) · F(V'·ĥ) · D'(ĥ)
//   F    = clamp((1 - V'·ĥ)^5 (1 - F0) + F0, 0, 1)          (Schlick)
//   D'   = 1 / (ĥx²/αx² + ĥy²/αy² + ĥz²)²                    (π αx αy × GGX D)
//   g    = cosθ / (sqrt(cos²θ (1 - a²) + a²) + cosθ)         (Smith G1 / 2)
//
// with a² the roughness along the light's azimuth. Grazing integrals are
// weighted by w = how far the view lies between 75° (0) and the horizon (1),
// measured on the Smith term G(x) = 1/(sqrt(x²(1 - a²) + a²) + x).

#include <LUMERIX/fitting/BrdfIntegralTables.h>

#include <base/MathConstants.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace LUMERIX::fitting::gaussian {

namespace {

constexpr double kPi = base::kPi;
constexpr double kHalfPi = kPi / 2.0;
constexpr double kDegree = kPi / 180.0;
// Views below 75° have no grazing share.
constexpr double kGrazingAngle = 1.3089969389957472;
constexpr double kFloatEpsilon = 1.1920928955078125e-7;
constexpr float kTinyRange = 1.1754944e-38f;
// Roughness at which the grazing share starts to fade in, and its width.
constexpr float kGrazingRoughness = 0.1f;

// Each table costs thousands of integrals, so counting them costs nothing.
std::atomic<std::uint64_t> g_tablesBuilt{0};

inline double smithTerm(double x, double a2)
{
    return 1.0 / (std::sqrt(x * x * (1.0 - a2) + a2) + x);
}

// The squared roughness along the azimuth of d (1 straight up).
inline double projectedA2(const double* d, double ax2, double ay2)
{
    const double c2 = d[2] * d[2];
    if (d[2] >= 1.0)
        return 1.0;
    return (d[1] * d[1] * ay2 + d[0] * d[0] * ax2) / (1.0 - c2);
}

struct Integrand {
    explicit Integrand(const IntegrandParameters& p) : p(p)
    {
        ax2 = p.alphaX * p.alphaX;
        ay2 = p.anisotropic ? p.alphaY * p.alphaY : ax2;
        if (p.grazing) {
            viewPrime[0] = 1.0;
            viewPrime[1] = 0.0;
            viewPrime[2] = 0.0;
            const double c75 = std::cos(kGrazingAngle);
            const double aV = p.anisotropic ? projectedA2(p.view, ax2, ay2) : ax2;
            const double gV = smithTerm(p.view[2], aV);
            const double g75 = smithTerm(c75, ax2);
            const double g0 = smithTerm(0.0, ax2);
            weight = std::max(0.0, (gV - g75) * g0 / ((g0 - g75) * gV));
        } else {
            viewPrime[0] = p.view[0];
            viewPrime[1] = p.view[1];
            viewPrime[2] = p.view[2];
        }
        if (p.anisotropic) {
            if (ax2 < ay2) {
                px = 1.0;
                py = ax2 / ay2;
                pz = ax2;
            } else if (ax2 > ay2) {
                px = ay2 / ax2;
                py = 1.0;
                pz = ay2;
            } else {
                px = 1.0;
                py = 1.0;
                pz = ax2;
            }
        }
        divisor = p.normalizedFresnel ? std::max(p.f0, static_cast<double>(kMinNormalizedF0)) : 1.0;
    }

    // The F0-free factors of the integrand at L: the Schlick power
    // (1 - V'·ĥ)^5 and the rest g · D' · weight of the lobe; false below the
    // horizon, where the integrand is 0.
    struct Terms {
        double power;
        double g;
        double distribution;
    };

    bool terms(const double* L, Terms& t) const
    {
        const double c = L[2];
        if (c <= 0.0)
            return false;
        double h[3] = {viewPrime[0] + L[0], viewPrime[1] + L[1], viewPrime[2] + L[2]};
        const double len = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
        if (len > 0.0) {
            h[0] /= len;
            h[1] /= len;
            h[2] /= len;
        }
        const double vh = viewPrime[0] * h[0] + viewPrime[1] * h[1] + viewPrime[2] * h[2];
        t.power = std::pow(1.0 - vh, 5.0);

        const double hz2 = h[2] * h[2];
        t.distribution = 1.0;
        if (hz2 < 1.0) {
            double ratio;
            if (p.anisotropic)
                ratio = pz / (h[1] * h[1] * py + h[0] * h[0] * px + hz2 * pz);
            else
                ratio = ax2 / (hz2 * ax2 + 1.0 - hz2);
            t.distribution = ratio * ratio;
        }
        const double a2 = p.anisotropic ? projectedA2(L, ax2, ay2) : ax2;
        t.g = c / (std::sqrt(c * c * (1.0 - a2) + a2) + c);
        return true;
    }

    double operator()(const double* L) const
    {
        Terms t;
        if (!terms(L, t))
            return 0.0;
        const double schlick = t.power * (1.0 - p.f0) + p.f0;
        const double fresnel = std::clamp(schlick, 0.0, 1.0) / divisor;
        return t.g * fresnel * t.distribution * weight;
    }

    const IntegrandParameters& p;
    double viewPrime[3];
    double ax2 = 0.0;
    double ay2 = 0.0;
    double px = 1.0, py = 1.0, pz = 1.0;
    double divisor = 1.0;
    double weight = 1.0;
};

// The azimuths of the rings of the integration grid: cos and sin of
// 2π j / count for the counts that steps of a degree and more give (4 to 360,
// in fours). Every integral of every table walks the same rings, so they are
// computed once; finer grids compute their own.
constexpr int kMaxTabledRing = 360;

class RingTable {
public:
    RingTable()
    {
        for (int count = 4; count <= kMaxTabledRing; count += 4) {
            std::vector<double>& ring = m_rings[static_cast<std::size_t>(count / 4)];
            ring.resize(2 * static_cast<std::size_t>(count));
            for (int j = 0; j < count; ++j) {
                const double phi = 2.0 * kPi * j / count;
                ring[2 * static_cast<std::size_t>(j)] = std::cos(phi);
                ring[2 * static_cast<std::size_t>(j) + 1] = std::sin(phi);
            }
        }
    }

    // Interleaved (cos, sin) of the ring's azimuths, or null when not tabled.
    const double* ring(int count) const noexcept
    {
        return count % 4 == 0 && count >= 4 && count <= kMaxTabledRing
                   ? m_rings[static_cast<std::size_t>(count / 4)].data()
                   : nullptr;
    }

private:
    std::array<std::vector<double>, kMaxTabledRing / 4 + 1> m_rings;
};

const RingTable& ringTable()
{
    static const RingTable table;
    return table;
}

inline float clampedFraction(float value, float low, float high)
{
    return (std::clamp(value, low, high) - low) / (high - low);
}

// The quadratic through the integrals at the range's ends and middle.
template <class Integral>
QuadraticFit fitRange(float minimum, float maximum, const Integral& integral)
{
    QuadraticFit fit;
    fit.p0 = integral(minimum);
    fit.p1 = integral(maximum);
    const float middle = integral((minimum + maximum) * 0.5f);
    fit.p2 = -4.0f * (middle - (fit.p0 + fit.p1) * 0.5f);
    return fit;
}

inline void viewOf(float theta, double* view)
{
    const double t = static_cast<double>(theta);
    view[0] = std::sin(t);
    view[1] = 0.0;
    view[2] = std::cos(t);
}

inline bool tableHasGrazing(float maximum, const double* view)
{
    return maximum > kGrazingRoughness && view[2] < std::cos(kGrazingAngle) - kFloatEpsilon;
}

// Smooth fade-in of the grazing share between roughness 0.1 and 0.2.
inline float grazingFade(float roughness)
{
    const float k = std::clamp((roughness - kGrazingRoughness) / kGrazingRoughness, 0.0f, 1.0f);
    return (3.0f - 2.0f * k) * k * k;
}

} // namespace

int fresnelBin(float f0)
{
    // NaN fails both comparisons and is taken as 1.
    const float f = f0 < 0.0f ? 0.0f : (f0 <= 1.0f ? f0 : 1.0f);
    const float warped = std::pow(1.0108784f / (f + 0.010878444f), 1.1111112f) - 1.0f;
    return static_cast<int>(std::floor(warped + 0.5f));
}

float QuadraticFit::evaluate(float x, float minimum, float maximum) const noexcept
{
    const float range = maximum - minimum;
    const float t = range <= kTinyRange ? 0.5f : (x - minimum) / range;
    const float value = (1.0f - t) * p0 + t * p1 + ((t - 0.5f) * (t - 0.5f) - 0.25f) * p2;
    return std::clamp(value, std::min(p0, p1), std::max(p0, p1));
}

double integrationStep(double minimumRoughness)
{
    const double degrees = minimumRoughness / 0.15;
    // Not-a-number fails the comparison and takes the finest step.
    return (degrees > 1.0 ? degrees : 1.0) * kDegree;
}

namespace {

// Steps outside (0, π/2] (or not a number) would leave the grid empty or
// unbounded, and far finer steps than the tables use (1°) only cost time.
double usableStep(double step)
{
    return std::isfinite(step) ? std::clamp(step, 1e-4, kHalfPi) : kDegree;
}

// Walks the integration grid of `step` (already usable): visit(w, L) for
// every light direction L with its weight w (the grazing rings' lights, all
// in the view's plane, once with the ring's whole weight). Answers the
// grid's integral of the cosine, which scales the sums so that it is π.
template <class Visit>
double walkGrid(bool grazing, double step, Visit&& visit)
{
    const RingTable& rings = ringTable();
    const int thetaCount = static_cast<int>(std::ceil(kHalfPi / step));
    const double dTheta = kHalfPi / thetaCount;
    double norm = 0.0;
    for (int i = 0; i < thetaCount; ++i) {
        const double theta = (i + 0.1) * dTheta;
        const double sinTheta = std::sin(theta);
        const double cosTheta = std::cos(theta);
        const int phiCount = 4 * static_cast<int>(std::ceil(kHalfPi / (step / sinTheta)));
        const double weight = sinTheta * dTheta * 2.0 * kPi / phiCount;
        if (grazing) {
            // The grazing light stays in the view's plane for every azimuth.
            const double L[3] = {sinTheta, 0.0, cosTheta};
            visit(weight * phiCount, L);
        } else if (const double* ring = rings.ring(phiCount)) {
            for (int j = 0; j < phiCount; ++j) {
                const double* cs = ring + 2 * j;
                const double L[3] = {cs[0] * sinTheta, cs[1] * sinTheta, cosTheta};
                visit(weight, L);
            }
        } else {
            for (int j = 0; j < phiCount; ++j) {
                const double phi = 2.0 * kPi * j / phiCount;
                const double L[3] = {std::cos(phi) * sinTheta, std::sin(phi) * sinTheta, cosTheta};
                visit(weight, L);
            }
        }
        norm += weight * phiCount * cosTheta;
    }
    return norm;
}

} // namespace

float brdfIntegral(const IntegrandParameters& parameters, double step)
{
    const Integrand f(parameters);
    double sum = 0.0;
    const double norm = walkGrid(parameters.grazing, usableStep(step),
                                 [&](double weight, const double* L) { sum += weight * f(L); });
    return static_cast<float>(sum * kPi / norm);
}

float IntegralMemo::integral(const IntegrandParameters& parameters, double step)
{
    const double f0 = parameters.f0;
    // Outside [0, 1] the Schlick factor leaves [F0, 1] and its clamp can act.
    if (!(f0 >= 0.0 && f0 <= 1.0))
        return brdfIntegral(parameters, step);
    step = usableStep(step);
    const IntegrandParameters& q = parameters;
    const auto same = [&](const Entry& e) {
        return e.view[0] == q.view[0] && e.view[1] == q.view[1] && e.view[2] == q.view[2] &&
               e.grazing == q.grazing && e.anisotropic == q.anisotropic && e.alphaX == q.alphaX &&
               e.alphaY == q.alphaY && e.step == step;
    };
    auto it = std::find_if(m_entries.begin(), m_entries.end(), same);
    if (it == m_entries.end()) {
        Entry e;
        std::copy(q.view, q.view + 3, e.view);
        e.grazing = q.grazing;
        e.anisotropic = q.anisotropic;
        e.alphaX = q.alphaX;
        e.alphaY = q.alphaY;
        e.step = step;
        // The integrand's lobe and Schlick power do not read F0 (nor the
        // divisor, applied below).
        const Integrand f(parameters);
        double schlick = 0.0, plain = 0.0;
        e.norm = walkGrid(q.grazing, step, [&](double weight, const double* L) {
            Integrand::Terms t;
            if (!f.terms(L, t))
                return;
            const double lobe = weight * (t.g * t.distribution * f.weight);
            schlick += lobe * t.power;
            plain += lobe;
        });
        e.schlick = schlick;
        e.plain = plain;
        m_entries.push_back(e);
        it = m_entries.end() - 1;
    }
    const double divisor =
        q.normalizedFresnel ? std::max(f0, static_cast<double>(kMinNormalizedF0)) : 1.0;
    const double sum = ((1.0 - f0) * it->schlick + f0 * it->plain) / divisor;
    return static_cast<float>(sum * kPi / it->norm);
}

IsotropicIntegralTable buildIsotropicTable(float minimum, float maximum, float f0, float viewTheta,
                                           const IntegralTableSettings& settings, IntegralMemo* memo)
{
    g_tablesBuilt.fetch_add(1, std::memory_order_relaxed);
    IsotropicIntegralTable table;
    table.minimum = minimum;
    table.maximum = maximum;
    IntegrandParameters p;
    viewOf(viewTheta, p.view);
    p.f0 = f0;
    p.normalizedFresnel = settings.normalizedFresnel;
    table.hasGrazing = tableHasGrazing(maximum, p.view);
    const double step = integrationStep(minimum);
    const auto integral = [&](float alpha) {
        p.alphaX = alpha;
        p.alphaY = alpha;
        return memo ? memo->integral(p, step) : brdfIntegral(p, step);
    };
    table.base = fitRange(minimum, maximum, integral);
    if (table.hasGrazing) {
        p.grazing = true;
        table.grazing = fitRange(minimum, maximum, integral);
    }
    return table;
}

AnisotropicIntegralTable buildAnisotropicTable(float minimum, float maximum, float pairY, float pairX, float f0,
                                               float viewTheta, const IntegralTableSettings& settings,
                                               IntegralMemo* memo)
{
    g_tablesBuilt.fetch_add(1, std::memory_order_relaxed);
    AnisotropicIntegralTable table;
    table.minimum = minimum;
    table.maximum = maximum;
    IntegrandParameters p;
    viewOf(viewTheta, p.view);
    p.f0 = f0;
    p.normalizedFresnel = settings.normalizedFresnel;
    p.anisotropic = true;
    table.hasGrazing = tableHasGrazing(maximum, p.view);
    const double step = integrationStep(minimum);
    const auto integral = [&](float ax, float ay) {
        p.alphaX = ax;
        p.alphaY = ay;
        return memo ? memo->integral(p, step) : brdfIntegral(p, step);
    };
    const auto isotropic = [&](float alpha) { return integral(alpha, alpha); };

    // Fits the range and the weights that place the anisotropic pair between
    // the isotropic values at its two roughness values.
    const auto build = [&](QuadraticFit& fit, float& weightXY, float& weightYX) {
        fit = fitRange(minimum, maximum, isotropic);
        const float b = pairY == minimum ? fit.p0 : fit.evaluate(pairY, minimum, maximum);
        const float d = pairX == maximum ? fit.p1 : fit.evaluate(pairX, minimum, maximum);
        if (b < d) {
            weightXY = clampedFraction(integral(pairY, pairX), b, d);
            weightYX = clampedFraction(integral(pairX, pairY), b, d);
        } else {
            weightXY = 0.5f;
            weightYX = 0.5f;
        }
    };
    build(table.base, table.baseWeightXY, table.baseWeightYX);
    if (table.hasGrazing) {
        p.grazing = true;
        build(table.grazing, table.grazingWeightXY, table.grazingWeightYX);
    }
    return table;
}

void IsotropicIntegralTable::lookup(float x, float* out) const noexcept
{
    const float a = base.evaluate(x, minimum, maximum);
    float g = 0.0f;
    if (hasGrazing)
        g = std::min(a, grazing.evaluate(x, minimum, maximum) * grazingFade(x));
    out[0] = a - g;
    out[1] = g;
}

void AnisotropicIntegralTable::lookup(float x, float y, float* out) const noexcept
{
    const float low = std::min(x, y);
    const float high = std::max(x, y);
    const bool ordered = x <= y;
    const auto blend = [&](const QuadraticFit& fit, float own, float swapped, float* values) {
        const float c = fit.evaluate(low, minimum, maximum);
        const float d = fit.evaluate(high, minimum, maximum);
        const float wOwn = ordered ? own : swapped;
        const float wSwap = ordered ? swapped : own;
        values[0] = (1.0f - wOwn) * c + wOwn * d;
        values[1] = (1.0f - wSwap) * c + wSwap * d;
    };
    float v[2];
    blend(base, baseWeightXY, baseWeightYX, v);
    float g[2] = {0.0f, 0.0f};
    if (hasGrazing) {
        float raw[2];
        blend(grazing, grazingWeightXY, grazingWeightYX, raw);
        const float fade = grazingFade(low);
        g[0] = std::min(v[0], raw[0] * fade);
        g[1] = std::min(v[1], raw[1] * fade);
    }
    out[0] = v[0] - g[0];
    out[1] = v[1] - g[1];
    out[2] = g[0];
    out[3] = g[1];
}

std::uint64_t integralTablesBuilt() noexcept
{
    return g_tablesBuilt.load(std::memory_order_relaxed);
}

} // namespace LUMERIX::fitting::gaussian
