// The analytic BRDF models over 1,024 direction pairs per call: a scalar
// loop of evaluateSpecular through the family root (the baseline of each
// group), the batch evaluation, and, for the classes with their own geometry
// records, the record evaluation against the direct one. "Specular/<class>"
// times one evaluateSpecular call.

#include <LUMERIX/brdf/CookTorranceBrdfModel.h>
#include <LUMERIX/brdf/GGXBrdfModel.h>
#include <LUMERIX/brdf/GaussianBrdfModel.h>
#include <LUMERIX/brdf/PhongBrdfModel.h>
#include <LUMERIX/brdf/WardBrdfModel.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace LUMERIX::brdf;
using Model = LambertBasedBrdfModel<float>;
using V3 = Vec3<float>;

// Must stay a power of two, because single wraps its index with & (kPairs - 1): 1023 + 1 = 1024,
// and 1024 & 1023 = 0. With a count such as 1000 the mask would pass over some of the pairs.
constexpr int kPairs = 1024;

// L, V and weight run in parallel: entry i of the three belongs to one pair. N is shared by all
// pairs.
struct Workload {
    V3 N;
    std::vector<V3> L, V;
    std::vector<float> weight;
};

V3 unit(float x, float y, float z)
{
    V3 v(x, y, z);
    v.normalize();
    return v;
}

// Built on the first call and kept for the whole run. The benchmarks call it ahead of their timed
// loops, so drawing the pairs is not measured, and the fixed seed gives them all the same input.
const Workload& workload()
{
    static const Workload w = [] {
        Workload w;
        w.N = unit(0.1f, -0.2f, 0.95f);
        std::mt19937 rng(2024);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        while (static_cast<int>(w.L.size()) < kPairs) {
            // The third component lies between 0.05 and 1.05, so no vector has length zero when it
            // is normalized. N is tilted, however, so a direction can still fall below its plane:
            // (-1, 1, 0.05) gives -0.1 - 0.2 + 0.0475 < 0 before scaling. That is why the loops
            // clamp cosL.
            const V3 l = unit(u(rng), u(rng), std::abs(u(rng)) + 0.05f);
            const V3 v = unit(u(rng), u(rng), std::abs(u(rng)) + 0.05f);
            w.L.push_back(l);
            w.V.push_back(v);
            w.weight.push_back(0.5f + 0.5f * std::abs(u(rng)));
        }
        return w;
    }();
    return w;
}

// One row of the comparison. The length and order of params must suit the model, which gets a bare
// pointer without a count. fresnel is handed over by address as a single float, and ownRecords
// decides whether the two record benchmarks are registered.
struct Setup {
    std::string group;
    std::shared_ptr<Model> model;
    std::vector<float> params;
    float fresnel;
    bool ownRecords;
};

std::vector<Setup> setups()
{
    // Two equal blocks of three lobes with four floats each, 24 floats in all. Lobe 2, for
    // example, adds 0.2, -0.2, 0.4, 1.
    std::vector<float> gauss;
    for (int block = 0; block < 2; ++block)
        for (int lobe = 0; lobe < 3; ++lobe)
            gauss.insert(gauss.end(), {0.1f * lobe, -0.1f * lobe, 0.2f + 0.1f * lobe, 1.0f});
    // The fresnel value goes with the model's Fresnel form: the FresnelSchlick models get 0.04,
    // the FresnelFull one 1.5. A new row needs the kind of value its own form expects.
    return {
        {"Ward92Isotropic", std::make_shared<Ward92BrdfModel<float, 0, FresnelSchlick>>(), {0.2f}, 0.04f, true},
        {"WardBalanced10Anisotropic", std::make_shared<WardBalanced10BrdfModel<float, 1, FresnelSchlick>>(),
         {0.2f, 0.35f}, 0.04f, true},
        {"WardDuer06Covariance", std::make_shared<WardDuer06BrdfModel<float, 2, FresnelFull>>(), {0.2f, 0.01f, 0.3f},
         1.5f, true},
        {"CookTorranceIsotropic", std::make_shared<CookTorranceBrdfModelClassic<float, 1, 1>>(), {0.3f}, 1.5f, false},
        {"CookTorranceAnisotropic", std::make_shared<CookTorranceBrdfModelFSchlick<float, 1, 0>>(), {0.2f, 0.4f}, 0.04f,
         false},
        {"GGXIsotropic", std::make_shared<GGXBrdfModelSmithFSchlickNormalizedIsotropic<float>>(), {0.25f}, 0.04f, true},
        {"GGXAnisotropic", std::make_shared<GGXBrdfModelSmithFSchlickNormalizedAnisotropic<float>>(), {0.2f, 0.35f},
         0.04f, true},
        {"PhongNormalized", std::make_shared<PhongNormalizedBrdfModel<float>>(), {4.0f}, 1.0f, false},
        {"BlinnPhongAnisotropic", std::make_shared<BlinnPhongNormalizedASBrdfModel<float, 0>>(), {4.0f, 6.0f}, 1.0f,
         false},
        {"Gaussian", std::make_shared<GaussianBrdfModel<float, 1>>(3, 4, std::vector<float>{0.2f, 1.0f}), gauss, 1.0f,
         false},
    };
}

// Adds the diffuse term to the specular one with the same kd and ks that batch hands to
// evaluateBatch, so both rows are timed on the full sum.
void scalarLoop(benchmark::State& state, const Setup* s)
{
    const Workload& w = workload();
    const Model& model = *s->model;
    std::vector<float> out(kPairs);
    const float kd = 0.3f, ks = 0.7f;
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            // A light below the surface gets cosL = 0, which removes the diffuse term. The
            // specular call is still made, so the work per iteration stays at kPairs calls.
            const float cosL = std::max(0.0f, dot(w.N, w.L[i]));
            out[i] = kd * cosL * kInvPi +
                     ks * model.evaluateSpecular(w.N, 0.3f, s->params.data(), &s->fresnel, w.L[i], w.V[i], cosL);
        }
        // The first call lets the buffer's address escape, the second counts as a read of all
        // memory. Together they keep the compiler from dropping the stores to out.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Counts pairs instead of loop passes, so the reported rate is pairs per second and can be
    // compared between the rows of a group.
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void batch(benchmark::State& state, const Setup* s)
{
    const Workload& w = workload();
    std::vector<float> out(kPairs);
    const float kd = 0.3f, ks = 0.7f;
    for (auto _ : state) {
        // Passes the whole arrays and the pair count in one call. No cosL goes in, unlike in
        // scalarLoop, so what depends on it has to come from N and L.
        s->model->evaluateBatch(w.N, 0.3f, &kd, &ks, s->params.data(), &s->fresnel, w.L.data(), w.V.data(),
                                out.data(), kPairs);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

// The direct evaluation a record replaces: (kd cosL/π + ks specular) × weight.
void directWeighted(benchmark::State& state, const Setup* s)
{
    const Workload& w = workload();
    const Model& model = *s->model;
    std::vector<float> out(kPairs);
    const float kd = 0.3f, ks = 0.7f;
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            const float cosL = std::max(0.0f, dot(w.N, w.L[i]));
            // The weight is multiplied in here because records gives it to fillGeometryRecord;
            // without it the two sides would not compute the same quantity.
            out[i] = (kd * cosL * kInvPi +
                      ks * model.evaluateSpecular(w.N, 0.3f, s->params.data(), &s->fresnel, w.L[i], w.V[i], cosL)) *
                     w.weight[i];
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

// Fills all records once, ahead of the timed loop, so that the time covers the evaluation from
// stored geometry and not the filling.
void records(benchmark::State& state, const Setup* s)
{
    const Workload& w = workload();
    const Model& model = *s->model;
    // The record size is in bytes and the buffer holds floats: a 32-byte record would give a
    // stride of 8, with pair 3 starting at recs[24]. The size must be a multiple of sizeof(float),
    // or neighbouring records would overlap.
    const std::size_t stride = static_cast<std::size_t>(model.geometryRecordSize()) / sizeof(float);
    std::vector<float> recs(stride * kPairs);
    for (int i = 0; i < kPairs; ++i)
        model.fillGeometryRecord(w.N, 0.3f, w.weight[i], w.L[i], w.V[i], &recs[stride * i]);
    std::vector<float> out(kPairs);
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i)
            model.evaluateGeometryRecord(&out[i], 0.3f, 0.7f, s->params.data(), &s->fresnel, &recs[stride * i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

// Moves on to another pair in each iteration, so the time is spread over many directions instead
// of one. The clamped dot product is part of what is timed.
void single(benchmark::State& state, const Setup* s)
{
    const Workload& w = workload();
    const Model& model = *s->model;
    int i = 0;
    for (auto _ : state) {
        const float cosL = std::max(0.0f, dot(w.N, w.L[i]));
        benchmark::DoNotOptimize(
            model.evaluateSpecular(w.N, 0.3f, s->params.data(), &s->fresnel, w.L[i], w.V[i], cosL));
        i = (i + 1) & (kPairs - 1);
    }
}

// The initializer runs before main, so the benchmarks are registered by the time BENCHMARK_MAIN
// looks for them. The int itself carries no information.
const int registered = [] {
    // Static because the registered benchmarks keep pointers to its elements and run long after
    // this lambda has returned. The vector must not change once the loop below has taken those
    // addresses.
    static const std::vector<Setup> all = setups();
    for (const Setup& s : all) {
        benchmark::RegisterBenchmark(("Specular/" + s.group).c_str(), single, &s);
        benchmark::RegisterBenchmark((s.group + "/baseline_scalar/1024").c_str(), scalarLoop, &s);
        benchmark::RegisterBenchmark((s.group + "/batch/1024").c_str(), batch, &s);
        if (s.ownRecords) {
            benchmark::RegisterBenchmark((s.group + "Record/baseline_direct/1024").c_str(), directWeighted, &s);
            benchmark::RegisterBenchmark((s.group + "Record/record/1024").c_str(), records, &s);
        }
    }
    return 0;
}();

} // namespace

BENCHMARK_MAIN();
