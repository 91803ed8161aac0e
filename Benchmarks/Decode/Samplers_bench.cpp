// Ward and GGX importance sampling (sample) of a 64 x 64 texture of lobe
// parameters, beside a reference GGX sampler written here: the same texel
// look-up, frame, lobe choice, half-vector inversion (Walter et al. 2007) and
// density, in one plain inlined function. The texture stays in the cache, so
// that the figures compare the sampling and not the memory system; the
// random numbers, view directions and texture coordinates are made before
// the timing starts.

#include <LUMERIX/decode/ImportanceSamplers.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Measures how fast light directions are drawn from a diffuse and a glossy lobe, with a
// hand-written sampler as the yardstick for the library's two. All runs read the same fixed-seed
// draws and an identically filled texture, so their figures differ by the sampling code alone.
// Each iteration goes through the whole list of draws and adds up the returned densities, which
// keeps the calls from being optimised away.
constexpr std::size_t kTexels = 64;
constexpr std::size_t kDraws = 4096;
constexpr float kPi = 3.14159265f;

// The first random number picks the lobe, the other two place the direction within it.
struct Draw {
    float random[3];
    float view[3];
    float uv[2];
};

const std::vector<Draw>& draws()
{
    static const std::vector<Draw> all = [] {
        std::mt19937 engine(7);
        // Staying below 1 keeps 1 - u above zero in the half-vector inversion, so its cosine does
        // not drop to 0.
        std::uniform_real_distribution<float> unit(0.0f, 0.99999f);
        std::vector<Draw> d(kDraws);
        for (Draw& x : d) {
            for (float& r : x.random)
                r = unit(engine);
            // Views reach 1.4 rad, about 80 degrees, from the z axis.
            const float theta = 1.4f * unit(engine), phi = 2.0f * kPi * unit(engine);
            x.view[0] = std::sin(theta) * std::cos(phi);
            x.view[1] = std::sin(theta) * std::sin(phi);
            x.view[2] = std::cos(theta);
            // Coordinates from -1 to just under 2 make the look-up wrap on both sides.
            x.uv[0] = 3.0f * unit(engine) - 1.0f;
            x.uv[1] = 3.0f * unit(engine) - 1.0f;
        }
        return d;
    }();
    return all;
}

// Slightly tilted normals, a third diffuse, roughness 0.05 to 0.55.
void fillParameters(LUMERIX::utils::Texture<float>& t)
{
    t.resize(kTexels, kTexels, 1, 6);
    std::mt19937 engine(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (std::size_t y = 0; y < kTexels; ++y)
        for (std::size_t x = 0; x < kTexels; ++x) {
            float* p = t.texel(x, y);
            // Offsets within 0.1 on each axis tilt the normal by at most about 8 degrees, which
            // also keeps it well away from the x axis that the tangent is built from.
            const float a = 0.2f * (unit(engine) - 0.5f), b = 0.2f * (unit(engine) - 0.5f);
            const float len = std::sqrt(a * a + b * b + 1.0f);
            p[0] = a / len;
            p[1] = b / len;
            p[2] = 1.0f / len;
            // Lobe weights, which add up to 1. The diffuse one doubles as the selection threshold:
            // a random number of 0.2 picks diffuse, 0.5 specular.
            p[3] = 0.33f;
            p[4] = 0.67f;
            p[5] = 0.05f + 0.5f * unit(engine);
        }
}

// ---- The reference GGX sampler ---------------------------------------------------

inline float dot3(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Nearest texel with repeat. For n = 64, 1.25 gives 16 and -0.25 gives 48; 0.995 rounds up to 64,
// which the modulo takes back to 0.
inline std::size_t wrap(float c, std::size_t n)
{
    const float f = c - std::floor(c);
    return static_cast<std::size_t>(f * static_cast<float>(n) + 0.5f) % n;
}

// Writes the drawn light direction and returns its density under both lobes together, whichever
// lobe drew it.
inline float referenceGgxSample(const LUMERIX::utils::Texture<float>& t, const Draw& d, float light[3])
{
    const float* p = t.texel(wrap(d.uv[0], t.width()), wrap(-d.uv[1], t.height()));
    const float* n = p;
    // Tangent from the x axis, bitangent n x t.
    float tx = 1.0f - n[0] * n[0], ty = -n[0] * n[1], tz = -n[0] * n[2];
    const float tl = 1.0f / std::sqrt(tx * tx + ty * ty + tz * tz);
    tx *= tl, ty *= tl, tz *= tl;
    const float bx = n[1] * tz - n[2] * ty, by = n[2] * tx - n[0] * tz, bz = n[0] * ty - n[1] * tx;
    // Widens the lobe towards grazing views: roughness 0.3 at a cosine of 0.25 becomes 0.3 * 1.1 =
    // 0.33.
    const float alpha = p[5] * (1.2f - 0.2f * std::sqrt(std::max(dot3(n, d.view), 0.0f)));
    const float a2 = alpha * alpha;
    // Density of the half vector, divided by 4k to make it a density of light directions.
    auto ggx = [a2](float c, float k) {
        const float e = (a2 - 1.0f) * c * c + 1.0f;
        return a2 * c / (kPi * e * e) / (4.0f * k);
    };
    float spec = 0.0f, diff = 0.0f;
    if (p[3] > d.random[0]) {
        // A uniform point on the unit disc, raised to the hemisphere, is cosine-distributed, hence
        // the density z / pi.
        const float r = std::sqrt(d.random[1]), phi = 2.0f * kPi * d.random[2];
        const float x = r * std::cos(phi), y = r * std::sin(phi), z = std::sqrt(std::max(1.0f - x * x - y * y, 0.0f));
        light[0] = x * tx + y * bx + z * n[0];
        light[1] = x * ty + y * by + z * n[1];
        light[2] = x * tz + y * bz + z * n[2];
        diff = z / kPi;
        // The specular density needs the half vector, which this branch has to recover from light
        // and view.
        float h[3] = {light[0] + d.view[0], light[1] + d.view[1], light[2] + d.view[2]};
        const float hl = 1.0f / std::sqrt(dot3(h, h));
        h[0] *= hl, h[1] *= hl, h[2] *= hl;
        spec = ggx(dot3(h, n), dot3(h, d.view));
    } else {
        const float u = d.random[1];
        // With a2 = 0.25 and u = 0.5 this is sqrt(0.5 / 0.625), about 0.89; u = 0 gives the normal
        // itself.
        const float c = std::sqrt((1.0f - u) / ((a2 - 1.0f) * u + 1.0f)), s = std::sqrt(1.0f - c * c);
        const float phi = 2.0f * kPi * d.random[2];
        const float hx = s * std::cos(phi), hy = s * std::sin(phi);
        const float h[3] = {hx * tx + hy * bx + c * n[0], hx * ty + hy * by + c * n[1], hx * tz + hy * bz + c * n[2]};
        // k stays positive for the density, while k * sign is the signed cosine that the mirroring
        // needs.
        const float k = std::abs(dot3(h, d.view));
        const float sign = dot3(h, d.view) < 0.0f ? -1.0f : 1.0f;
        for (int i = 0; i < 3; ++i)
            light[i] = 2.0f * k * sign * h[i] - d.view[i];
        spec = ggx(c, k);
        diff = dot3(n, light) / kPi;
    }
    // Tests the z axis, not the tilted normal: a light at or below the surface plane gets density
    // 0.
    return light[2] > 0.0f ? p[4] * spec + p[3] * diff : 0.0f;
}

void BM_referenceGgx(benchmark::State& state)
{
    LUMERIX::utils::Texture<float> t;
    fillParameters(t);
    const std::vector<Draw>& all = draws();
    for (auto _ : state) {
        float sum = 0.0f;
        for (const Draw& d : all) {
            float light[3];
            sum += referenceGgxSample(t, d, light);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}

// Sampler needs a parameters texture in the layout of fillParameters and a sample method that
// returns the density.
template <class Sampler>
void BM_sampler(benchmark::State& state)
{
    Sampler sampler;
    fillParameters(sampler.parameters);
    const std::vector<Draw>& all = draws();
    for (auto _ : state) {
        float sum = 0.0f;
        for (const Draw& d : all) {
            float light[3];
            sum += sampler.sample(d.random, d.view, d.uv, light, nullptr);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}

} // namespace

// The reference is a GGX sampler, so the Ward figure is set against a different lobe.
BENCHMARK(BM_referenceGgx)->Name("Samplers/baselineGgx");
BENCHMARK_TEMPLATE(BM_sampler, LUMERIX::decode::WardSamplerCPU)->Name("Samplers/ward");
BENCHMARK_TEMPLATE(BM_sampler, LUMERIX::decode::GGXSamplerCPU)->Name("Samplers/ggx");

BENCHMARK_MAIN();
