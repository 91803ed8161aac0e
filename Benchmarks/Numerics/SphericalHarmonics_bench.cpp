// Construction of the spherical-harmonic rotation tables (+90 and -90 degrees
// about x). The baseline sums every block entry over the whole quadrature grid
// on its own, evaluating both basis functions afresh for each entry; the
// measured construction evaluates the basis once per grid point and shares it
// between all entries.

#include <LUMERIX/utils/SphericalHarmonics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

using LUMERIX::utils::SphericalHarmonics;

namespace {

// Returns the blocks for l = 1 to order - 1 one after another, each (2l + 1) by (2l + 1) with m1
// as the row. For order 8 that is 9 + 25 + ... + 225 = 679 entries, each summed over q * q grid
// points.
std::vector<double> perEntryTable(const SphericalHarmonics<double>& sh, double alpha, int q)
{
    const double pi = 3.14159265358979323846;
    const double c = std::cos(alpha), s = std::sin(alpha);
    // Row-major rotation about x. The loop below multiplies d from the left, which applies the
    // transpose: for alpha = +90 degrees, (x, y, z) becomes (x, z, -y).
    const double r[9] = {1, 0, 0, 0, c, -s, 0, s, c};
    const double dTheta = pi / q, dPhi = 2 * pi / q;
    std::vector<double> out;
    for (int l = 1; l < sh.order(); ++l)
        for (int m1 = -l; m1 <= l; ++m1)
            for (int m2 = -l; m2 <= l; ++m2) {
                double sum = 0.0;
                for (int a = 0; a < q; ++a) {
                    // Cell midpoints keep the samples off the poles: with q = 64 the first theta
                    // is pi / 128.
                    const double theta = (a + 0.5) * dTheta;
                    for (int b = 0; b < q; ++b) {
                        const double phi = (b + 0.5) * dPhi;
                        const double d[3] = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                                             std::cos(theta)};
                        double e[3];
                        for (int j = 0; j < 3; ++j)
                            e[j] = d[0] * r[j] + d[1] * r[3 + j] + d[2] * r[6 + j];
                        // atan2 returns angles from -pi to pi, while the grid's phi lies between 0
                        // and 2 pi; -pi / 2 becomes 3 pi / 2.
                        double phiR = std::atan2(e[1], e[0]);
                        if (phiR < 0)
                            phiR += 2 * pi;
                        // sin(theta) is the sphere's area weight. Rounding can push e[2] just past
                        // 1, where acos would return NaN and spoil the whole sum, hence the clamp.
                        sum += sh.basis(l, m1, theta, phi) * dPhi * dTheta * std::sin(theta) *
                               sh.basis(l, m2, std::acos(std::clamp(e[2], -1.0, 1.0)), phiR);
                    }
                }
                out.push_back(sum);
            }
    return out;
}

void perEntry(benchmark::State& state)
{
    const int q = static_cast<int>(state.range(0));
    // Built outside the timed loop, since only its basis function is needed here.
    const SphericalHarmonics<double> sh(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(perEntryTable(sh, 3.14159265358979323846 / 2, q));
        benchmark::DoNotOptimize(perEntryTable(sh, -3.14159265358979323846 / 2, q));
    }
}

void construct(benchmark::State& state)
{
    for (auto _ : state) {
        // The constructor takes the order first and the grid size second, the reverse of the
        // benchmark's arguments.
        SphericalHarmonics<double> sh(static_cast<int>(state.range(1)), static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(sh.rotationPlus90().data());
    }
}

} // namespace

BENCHMARK(perEntry)->Name("SHRotation/baseline_per_entry")->Args({64, 8})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// The 256 grid has 16 times the points of the 64 one; only the 64 run has a baseline counterpart.
BENCHMARK(construct)->Name("SHRotation/tables")->Args({64, 8})->Args({256, 8})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
