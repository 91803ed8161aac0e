// Speed-up of the rendering-matrix fit, whose output channels are fitted in
// parallel, at 1, 2 and all cores against the same fit on one thread.
//
// "RenderingMatrixFit/baseline" runs on one thread; "RenderingMatrixFit/
// threads:N" on N. Besides the time ratio that scripts/bench.sh prints, each
// run reports `speedup` = time of the one-thread fit / its own time, both
// measured in this process.

#include <LUMERIX/colorfit/RenderingMatrixFit.h>

#include <benchmark/benchmark.h>

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace {

using LUMERIX::utils::DenseMatrix;

struct Problem {
    std::vector<float> sampling;
    DenseMatrix material;
    DenseMatrix light;
    DenseMatrix renderer;
    DenseMatrix noTraining;
};

// Three smooth channel sensitivities peaking at the given wavelengths.
DenseMatrix gaussianSensitivities(const std::vector<float>& sampling, double blue, double green, double red)
{
    const double peaks[3] = {red, green, blue};
    DenseMatrix c(3, static_cast<Eigen::Index>(sampling.size()));
    for (int k = 0; k < 3; ++k) {
        for (Eigen::Index j = 0; j < c.cols(); ++j) {
            const double d = (sampling[static_cast<std::size_t>(j)] - peaks[k]) / 40.0;
            c(k, j) = std::exp(-0.5 * d * d);
        }
    }
    return c;
}

const Problem& problem()
{
    static const Problem p = [] {
        Problem q;
        for (float w = 400.0f; w <= 700.0f; w += 5.0f) {
            q.sampling.push_back(w);
        }
        q.material = gaussianSensitivities(q.sampling, 450, 540, 610);
        q.light = gaussianSensitivities(q.sampling, 455, 545, 600);
        q.renderer = gaussianSensitivities(q.sampling, 445, 550, 605);
        return q;
    }();
    return p;
}

// Built-in training sets: 24 reflectances times 3 lights, 72 pairs.
void fitOnce(std::vector<DenseMatrix>& out)
{
    const Problem& p = problem();
    LUMERIX::utils::fitRenderingMatrix(p.sampling, p.material, p.noTraining, p.light, p.noTraining, p.renderer,
                                       out);
}

double secondsPerFit(int threads, int repeats)
{
    omp_set_num_threads(threads);
    std::vector<DenseMatrix> out;
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        fitOnce(out);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

double baselineSeconds()
{
    static const double seconds = secondsPerFit(1, 3);
    return seconds;
}

void runFit(benchmark::State& state, int threads)
{
    const double baseline = baselineSeconds();
    omp_set_num_threads(threads);
    std::vector<DenseMatrix> out;
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        fitOnce(out);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["threads"] = threads;
    state.counters["speedup"] = baseline / (total / static_cast<double>(state.iterations()));
}

const int kRegistered = [] {
    const int all = omp_get_num_procs();
    benchmark::RegisterBenchmark("RenderingMatrixFit/baseline", runFit, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
    for (int threads : {1, 2, all}) {
        const std::string name = "RenderingMatrixFit/threads:" + (threads == all ? std::string("all") : std::to_string(threads));
        benchmark::RegisterBenchmark(name.c_str(), runFit, threads)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    return 0;
}();

} // namespace

BENCHMARK_MAIN();
