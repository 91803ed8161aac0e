#include <LUMERIX/mview/utils/SphericalFilter.h>

#include <LUMERIX/utils/core/ParallelFor.h>
#include <LUMERIX/utils/TextureSampling.h>
#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/Progress.h>
#include <LUMERIX/utils/Texture.h>

#include <base/MathConstants.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

namespace LUMERIX::mview {

namespace {

constexpr double kPi = base::kPi;
constexpr std::size_t kMaxStackChannels = 16;

struct FilterSetup {
    double thetaMax;
    double dTheta;
    double scale;
};

// The pyramid level whose texel spacing matches the sample spacing
// min(dTheta, dPhi); the same for every sample of a ring.
std::size_t levelFor(const LatLongPyramid& pyramid, double dTheta, double dPhi)
{
    const utils::Texture<float>& level0 = pyramid[0];
    const double spacing = std::min(dTheta, dPhi);
    const double alongTheta = spacing / kPi * static_cast<double>(level0.height());
    const double alongPhi = spacing / (2.0 * kPi) * static_cast<double>(level0.width());
    double level = std::floor(std::log(std::min(alongTheta, alongPhi)) / std::log(2.0) + 0.5);
    level = std::clamp(level, 0.0, static_cast<double>(pyramid.size() - 1));
    return static_cast<std::size_t>(level);
}

// One pyramid level as the sampler reads it: its sizes are looked up once
// per filter run instead of once per sample.
struct Level {
    const float* data;
    long width, height;
    std::size_t rowStride;          // floats per row
    double widthD, heightD;
};

// The ring quadrature around the pole of a local frame; the same for every
// output texel, so it is laid out once per filter run.
struct Ring {
    double cosTheta;
    double weight;                  // k(theta) dOmega
    std::size_t level;              // matches the sample spacing
    std::size_t first, count;       // into the ring's (s cos phi, s sin phi)
};

struct Quadrature {
    std::vector<Ring> rings;
    std::vector<double> sinCos;     // pairs s cos phi, s sin phi
    std::vector<Level> levels;
};

template <typename Kernel>
Quadrature layOutRings(const LatLongPyramid& pyramid, const FilterSetup& setup, const Kernel& kernel)
{
    Quadrature q;
    for (const utils::Texture<float>& t : pyramid) {
        q.levels.push_back({t.data(), static_cast<long>(t.width()), static_cast<long>(t.height()),
                            t.width() * t.channels(), static_cast<double>(t.width()),
                            static_cast<double>(t.height())});
    }
    const int rings = static_cast<int>(std::ceil(setup.thetaMax / setup.dTheta));
    double theta = 0.1 * setup.dTheta;
    for (int ring = 0; ring < rings; ++ring, theta += setup.dTheta) {
        const double s = std::sin(theta);
        const int m = static_cast<int>(std::ceil(2.0 * kPi / (setup.dTheta / s)));
        if (m <= 0)
            continue;
        const double dPhi = 2.0 * kPi / m;
        const double dOmega = s * setup.dTheta * dPhi;
        const double w = kernel(theta) * dOmega;
        if (!std::isfinite(w))
            continue;
        Ring r{std::cos(theta), w, levelFor(pyramid, setup.dTheta, dPhi), q.sinCos.size() / 2,
               static_cast<std::size_t>(m)};
        double phi = 0.0;
        for (int k = 0; k < m; ++k, phi += dPhi) {
            q.sinCos.push_back(s * std::cos(phi));
            q.sinCos.push_back(s * std::sin(phi));
        }
        q.rings.push_back(r);
    }
    return q;
}

// One sample of the quadrature as every texel of an output row reads it.
// Rotating a texel's frame about the polar axis by the texel's longitude
// rotates all its sample directions alike: their polar angles stay and
// their longitudes grow by the texel's. So the directions are worked out
// once per row, for the row's texel at longitude zero, and each texel of
// the row only shifts the level columns. The rows and the bilinear weight
// across them are fixed per row as well.
struct RowSample {
    double x;                       // level column at longitude zero
    double fy;                      // weight of row1
    std::size_t row0, row1;         // offsets of the two level rows
};

// A ring of a row: its samples in `RowSample`s [first, first + count).
struct RowRing {
    const Level* level;
    double weight;
    std::size_t first, count;
};

// floor(v) as an integer, for the finite texel positions of the lookups
// (well inside the range of long): the same value as std::floor without a
// library call per sample.
inline long floorToLong(double v)
{
    long i = static_cast<long>(v);
    if (v < static_cast<double>(i))
        --i;
    return i;
}

// Samples of a ring are handled in batches of this many: first all their
// directions, then their angles, then their level positions. Each stage is
// a plain loop over independent samples (the arithmetic ones vectorise).
constexpr std::size_t kBatch = 64;

// Lays out the samples of the row at polar angle thetaC for its texel at
// longitude zero, in the frame (t1, t2, n) of the polar-angle and longitude
// directions there.
void layOutRow(const Quadrature& q, double thetaC, std::vector<RowRing>& rings, std::vector<RowSample>& samples)
{
    rings.clear();
    samples.clear();
    const double sinC = std::sin(thetaC), cosC = std::cos(thetaC);
    double dx[kBatch], dy[kBatch], dz[kBatch];
    for (const Ring& ring : q.rings) {
        const Level& level = q.levels[ring.level];
        rings.push_back({&level, ring.weight, samples.size(), ring.count});
        // n = (sinC, 0, cosC), t1 = (cosC, 0, -sinC), t2 = (0, 1, 0).
        const double cx = sinC * ring.cosTheta, cz = cosC * ring.cosTheta;
        const double* sinCos = q.sinCos.data() + 2 * ring.first;
        for (std::size_t first = 0; first < ring.count; first += kBatch) {
            const std::size_t count = std::min(kBatch, ring.count - first);
            const double* sc = sinCos + 2 * first;
            for (std::size_t k = 0; k < count; ++k) {
                const double a = sc[2 * k], b = sc[2 * k + 1];
                dx[k] = cosC * a + cx;
                dy[k] = b;
                // std::clamp spelt out: sanitizer builds leave it a call.
                const double z = cz - sinC * a;
                dz[k] = z < -1.0 ? -1.0 : (z > 1.0 ? 1.0 : z);
            }
            for (std::size_t k = 0; k < count; ++k) {
                const double theta = std::acos(dz[k]);
                double phi = std::atan2(dy[k], dx[k]);
                if (phi < 0.0)
                    phi += 2.0 * kPi;
                const double y = theta / kPi * level.heightD - 0.5;
                long y0 = floorToLong(y);
                double fy = y - static_cast<double>(y0);
                long y1;
                if (y0 < 0) {
                    y0 = y1 = 0;
                    fy = 0.0;
                } else if (y0 >= level.height) {
                    y0 = y1 = level.height - 1;
                    fy = 0.0;
                } else {
                    y1 = std::min(y0 + 1, level.height - 1);
                }
                samples.push_back({phi / (2.0 * kPi) * level.widthD - 0.5, fy,
                                   static_cast<std::size_t>(y0) * level.rowStride,
                                   static_cast<std::size_t>(y1) * level.rowStride});
            }
        }
    }
}

// The filtered value of the row's texel whose longitude moves the level
// columns by `shift` level widths: bilinear lookups with wrap-around across
// columns and clamping across rows, in double precision (the texel-position
// rules of the SDK's bilinear sampler); a channel whose value is not finite
// adds nothing. `Channels` is the channel count when it is known at compile
// time (0: `channels` at run time), so that the usual counts get their
// channel loops unrolled.
template <std::size_t Channels>
void integrate(const std::vector<RowRing>& rings, const std::vector<RowSample>& samples, std::size_t channels,
               double shift, double scale, double sum, float* out)
{
    const std::size_t c = Channels != 0 ? Channels : channels;
    double accumulator[kMaxStackChannels] = {};
    for (const RowRing& ring : rings) {
        const Level& t = *ring.level;
        const double w = ring.weight;
        const double offset = shift * t.widthD;
        const RowSample* s = samples.data() + ring.first;
        for (std::size_t k = 0; k < ring.count; ++k) {
            const double x = s[k].x + offset;
            long x0 = floorToLong(x);
            const double fx = x - static_cast<double>(x0);
            // Columns lie within one turn of the level's before the shift
            // and the shift is less than a turn: one step back suffices.
            if (x0 >= t.width)
                x0 -= t.width;
            else if (x0 < 0)
                x0 += t.width;
            if (x0 < 0 || x0 >= t.width) {
                x0 %= t.width;
                if (x0 < 0)
                    x0 += t.width;
            }
            const long x1 = x0 + 1 == t.width ? 0 : x0 + 1;
            const double fy = s[k].fy;
            const float* row0 = t.data + s[k].row0;
            const float* row1 = t.data + s[k].row1;
            const float* t00 = row0 + static_cast<std::size_t>(x0) * c;
            const float* t10 = row0 + static_cast<std::size_t>(x1) * c;
            const float* t01 = row1 + static_cast<std::size_t>(x0) * c;
            const float* t11 = row1 + static_cast<std::size_t>(x1) * c;
            for (std::size_t j = 0; j < c; ++j) {
                const float value = static_cast<float>((t11[j] * fx + t01[j] * (1.0 - fx)) * fy +
                                                       (t00[j] * (1.0 - fx) + t10[j] * fx) * (1.0 - fy));
                if (std::isfinite(value))
                    accumulator[j] += w * value;
            }
        }
    }
    // c, not channels: with the count known at compile time this loop's
    // indices of the accumulator are constants too, so that the compiler
    // need not keep the whole array addressable on the stack.
    for (std::size_t j = 0; j < c; ++j)
        out[j] = static_cast<float>(accumulator[j] * scale / sum);
}

using IntegrateFunction = void (*)(const std::vector<RowRing>&, const std::vector<RowSample>&, std::size_t, double,
                                   double, double, float*);

IntegrateFunction integrateFor(std::size_t channels)
{
    switch (channels) {
    case 1:
        return &integrate<1>;
    case 3:
        return &integrate<3>;
    case 4:
        return &integrate<4>;
    default:
        return &integrate<0>;
    }
}

template <typename Kernel>
void run(const LatLongPyramid& pyramid, utils::Texture<float>& out, const FilterSetup& setup, const Kernel& kernel,
         utils::ProgressListener* progress)
{
    if (pyramid.empty() || out.depth() != 1 || pyramid[0].depth() != 1)
        throw std::runtime_error("Spherical Filter: Not applicable to 3D images");
    if (pyramid[0].channels() != out.channels())
        throw std::runtime_error("Spherical Filter: Input and out #channels mismatch");
    if (out.channels() > kMaxStackChannels)
        throw std::runtime_error("Spherical Filter: too many channels");
    for (const auto& level : pyramid) {
        if (level.elementCount() == 0 || level.channels() != out.channels())
            throw std::runtime_error("Spherical Filter: incomplete pyramid");
    }
    const std::size_t wOut = out.width();
    const std::size_t hOut = out.height();
    if (wOut == 0 || hOut == 0)
        return;

    const Quadrature quadrature = layOutRings(pyramid, setup, kernel);
    const std::size_t channels = out.channels();
    const IntegrateFunction integrateTexel = integrateFor(channels);
    // The weights' sum, the same for every texel, added up sample by sample.
    double sum = 0.0;
    for (const Ring& ring : quadrature.rings) {
        for (std::size_t k = 0; k < ring.count; ++k)
            sum += ring.weight;
    }
    // Each row goes to whichever thread is free. Rows dealt out in turn would
    // hold the whole filter up to its least served thread whenever the
    // threads do not get equal time (in a program, its window composes on the
    // same cores). The calling thread, which reports and asks whether to
    // stop, is worker 0: it takes the first row itself and then keeps taking
    // rows until none is left.
    const std::ptrdiff_t rowCount = static_cast<std::ptrdiff_t>(hOut);
    utils::detail::LoopProgress rows(progress, rowCount);
    utils::detail::LoopSplit split;
    split.chunk = 1;
    split.inTurn = true;
    const std::ptrdiff_t workers = utils::detail::loopThreads(rowCount, split);
    std::atomic<std::ptrdiff_t> nextRow{1};
    utils::detail::parallelFor(0, workers, split, [&](std::ptrdiff_t worker, std::ptrdiff_t) {
        std::vector<RowRing> rowRings;
        std::vector<RowSample> rowSamples;
        rowRings.reserve(quadrature.rings.size());
        rowSamples.reserve(quadrature.sinCos.size() / 2);
        for (std::ptrdiff_t r = worker == 0 ? 0 : nextRow.fetch_add(1); r < rowCount; r = nextRow.fetch_add(1)) {
            if (rows.canceled())
                return;
            const double thetaC = (static_cast<double>(r) + 0.5) * kPi / static_cast<double>(hOut);
            layOutRow(quadrature, thetaC, rowRings, rowSamples);
            for (std::size_t c = 0; c < wOut; ++c) {
                // The texel's longitude (c + 0.5) 2 pi / wOut, in turns.
                const double shift = (static_cast<double>(c) + 0.5) / static_cast<double>(wOut);
                integrateTexel(rowRings, rowSamples, channels, shift, setup.scale, sum,
                               out.texel(c, static_cast<std::size_t>(r)));
            }
            rows.advance();
        }
    });
    // A canceled filter leaves no half-filtered image behind.
    if (rows.canceled()) {
        out.clear();
        LX_THROW_RUNTIME_ERROR("Spherical filter canceled");
    }
}

} // namespace

LatLongPyramid makeLatLongPyramid(const utils::Texture<float>& image)
{
    const double smaller = static_cast<double>(std::min(image.width(), image.height()));
    const double levels = smaller > 0.0 ? std::floor(std::log2(smaller)) : 1.0;
    LatLongPyramid pyramid(static_cast<std::size_t>(std::max(levels, 1.0)));
    pyramid[0] = image;
    return pyramid;
}

void completeLatLongPyramid(LatLongPyramid& pyramid, utils::ProgressListener* progress)
{
    if (pyramid.size() < 2 || pyramid[1].elementCount() != 0)
        return;
    const std::size_t n = pyramid.size();
    for (std::size_t k = 1; k < n; ++k) {
        // A canceled pyramid goes back to level 0 alone: levels 1 .. k-1
        // would otherwise make the next call believe it complete.
        if (progress && progress->isCanceled()) {
            for (std::size_t j = 1; j < k; ++j)
                pyramid[j].clear();
            LX_THROW_RUNTIME_ERROR("Environment pyramid canceled");
        }
        const utils::Texture<float>& prev = pyramid[k - 1];
        utils::resampleBox(prev, std::max<std::size_t>(prev.width() / 2, 1), std::max<std::size_t>(prev.height() / 2, 1),
                           pyramid[k]);
        if (progress)
            progress->setProgress(static_cast<double>(k) / static_cast<double>(n - 1));
    }
}

GaussianKernel::GaussianKernel(double sigmaRadians)
    : sigma(sigmaRadians), invSigma(1.0 / sigmaRadians),
      norm(2.0 * kPi -
           1.0 / (0.099737905375732 * std::pow(sigmaRadians, 4) + 0.007946787210079 * std::pow(sigmaRadians, 3) +
                  0.158426269593893 * sigmaRadians * sigmaRadians + 9.700369243e-6 * sigmaRadians +
                  0.159154921978428)),
      invNorm(1.0 / norm)
{
}

namespace SphericalFilter {

double ggxWeight(double a2, double theta)
{
    const double c = std::cos(theta);
    if (c <= 0.0)
        return 0.0;
    const double half = std::cos((theta + kPi / 2.0) / 2.0);
    const double b = half * half;
    double d = 1.0;
    if (b < 1.0) {
        const double q = a2 / (b * a2 + 1.0 - b);
        d = q * q;
    }
    return d * c / (std::sqrt((1.0 - a2) * c * c + a2) + c);
}

void diffuse(const LatLongPyramid& pyramid, utils::Texture<float>& out, utils::ProgressListener* progress)
{
    const FilterSetup setup{kPi / 2.0, kPi / 180.0, kPi};
    run(pyramid, out, setup, [](double theta) { return std::max(std::cos(theta), 0.0); }, progress);
}

void ggx(const LatLongPyramid& pyramid, utils::Texture<float>& out, double alphaSquared,
         utils::ProgressListener* progress)
{
    const FilterSetup setup{kPi / 2.0, kPi / 180.0, 1.0};
    run(pyramid, out, setup, [alphaSquared](double theta) { return ggxWeight(alphaSquared, theta); }, progress);
}

void gaussian(const LatLongPyramid& pyramid, utils::Texture<float>& out, const GaussianKernel& kernel,
              utils::ProgressListener* progress)
{
    const FilterSetup setup{std::min(3.0 * kernel.sigma, kPi / 2.0), 0.2 * kernel.sigma, 1.0};
    run(pyramid, out, setup,
        [&kernel](double theta) {
            const double u = theta * kernel.invSigma;
            return std::exp(-0.5 * u * u) * kernel.invNorm;
        },
        progress);
}

} // namespace SphericalFilter
} // namespace LUMERIX::mview
