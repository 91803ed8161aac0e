// A 1024 x 1024 preview and the BRDF table of a four-map SVBRDF (diffuse
// colour, normal, specular colour, lobes of 256 x 256 texels) through the
// SVBRDF CPU decoder, each beside a plain loop of Svbrdf::evaluate over the
// same directions and positions, computed before the timing starts.

#include <LUMERIX/decode/DecoderRegistry.h>
#include <LUMERIX/decode/SvbrdfCPU.h>

#include <LUMERIX/brdf/Svbrdf.h>
#include <WvfSample/SampleMaterial.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfMaterialNodes.h>
#include <Wvf/WvfRepresentationNodes.h>

#include <boost/numeric/ublas/matrix.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Times the decoder's image and table generation against evaluating the same material one sample
// at a time. Both sides share one lazily built decoder, and the two sample builders repeat the
// directions and positions of the decoder calls, so a change to one side needs the same change on
// the other. The baselines walk a ready-made list inside the timed loop, while the decoder calls
// are given no such list.
constexpr int kPreview = 1024;
// Edge length of the material. The generated file, the sample positions and the preview size all
// use it, so that they stay on one scale.
constexpr double kMillimetres = 50.0;

// The decoder of a generated material, read from a file that is removed
// again once open.
struct Fixture {
    // Writes the material, opens it, makes the decoder and only then deletes the file, because
    // opening goes by path. A failed step throws, so a finished fixture always holds a decoder.
    Fixture()
    {
        // mkstemp overwrites the X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/lx_cpudecoders_bench_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            throw std::runtime_error("no temporary file");
        close(fd);
        wvf::sample::SampleOptions options;
        options.texels = 256;
        options.millimetres = kMillimetres;
        std::string error;
        if (!wvf::sample::writeSampleMaterial(name, options, error))
            throw std::runtime_error(error);
        file = std::make_unique<wvf::WvfFile>(std::wstring(name, name + std::strlen(name)), false, true, false);
        auto* node = file->findMaterials()->member("Sample")->findRepresentations()->member(0);
        // The cast gives null for a decoder of another type as well as for no decoder; the check
        // below turns both into an exception.
        decoder.reset(dynamic_cast<LUMERIX::decode::SvbrdfCPU*>(
            LUMERIX::decode::createCPUDecoder(node, "sRGB,E", 1)));
        std::remove(name);
        if (!decoder)
            throw std::runtime_error("no SVBRDF CPU decoder");
    }
    // Declared before the decoder, so it is destroyed after it.
    std::unique_ptr<wvf::WvfFile> file;
    std::unique_ptr<LUMERIX::decode::SvbrdfCPU> decoder;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

struct Sample {
    float light[3];
    float view[3];
    double positionMM[2];
};

// The preview's directions and positions (texture origin 1, preview origin 0).
const std::vector<Sample>& previewSamples()
{
    static const std::vector<Sample> samples = [] {
        std::vector<Sample> s;
        s.reserve(std::size_t(kPreview) * kPreview);
        for (int i = 0; i < kPreview; ++i)
            for (int j = 0; j < kPreview; ++j) {
                // Pixel centres: column 0 gives u = 0.5 / 1024, about 0.0005, and so x of about
                // -0.999. n is the reciprocal length of (x, y, 1), which makes the light a unit
                // vector.
                const double u = (j + 0.5) / kPreview, v = (i + 0.5) / kPreview;
                const double x = 2 * u - 1, y = 2 * v - 1, n = 1.0 / std::sqrt(x * x + y * y + 1);
                // v - 1 places the rows between -50 and 0 mm, while the columns run from 0 to 50
                // mm.
                s.push_back({{float(-x * n), float(-y * n), float(n)},
                             {0.0f, 0.0f, 1.0f},
                             {double(float(u)) * kMillimetres, double(float(v - 1.0)) * kMillimetres}});
            }
        return s;
    }();
    return samples;
}

// The table's directions: 16 x 16 views, 16 x 128 half vectors, one position.
const std::vector<Sample>& tableSamples()
{
    static const std::vector<Sample> samples = [] {
        std::vector<Sample> s;
        const float pi = 3.14159265358979323846f;
        for (int p = 0; p < 16; ++p)
            for (int q = 0; q < 16; ++q) {
                // Cell centres again: p = 0 is a polar angle of 2.8 degrees, q = 0 an azimuth of
                // 11.25 degrees.
                const float tv = (p + 0.5f) / 16 * (pi / 2), pv = (q + 0.5f) / 16 * (2 * pi);
                const float view[3] = {std::sin(tv) * std::cos(pv), std::sin(tv) * std::sin(pv), std::cos(tv)};
                for (int a = 0; a < 16; ++a)
                    for (int t = 0; t < 128; ++t) {
                        // The half vector's azimuth is counted from the view's, then brought back
                        // below a full turn.
                        float ph = (a + 0.5f) / 16 * (2 * pi) + pv;
                        if (ph > 2 * pi)
                            ph -= 2 * pi;
                        // Even steps in the cosine, not the angle: t = 0 lies near the surface at
                        // 89.8 degrees, t = 127 at 5.1 degrees from the normal.
                        const float th = std::acos((t + 0.5f) / 128);
                        float h[3] = {std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)};
                        float k = h[0] * view[0] + h[1] * view[1] + h[2] * view[2];
                        // Turns the half vector to the view's side, so that mirroring the view
                        // about it uses a positive cosine. The light may still end up below the
                        // surface; such samples are kept, so the count stays at 2048 per view.
                        if (k < 0)
                            for (float& e : h)
                                e = -e;
                        k = std::fabs(k);
                        Sample x{{2 * k * h[0] - view[0], 2 * k * h[1] - view[1], 2 * k * h[2] - view[2]},
                                 {view[0], view[1], view[2]},
                                 {0.3 * kMillimetres, 0.6 * kMillimetres}};
                        // The mirrored vector has unit length up to rounding; this removes the
                        // rounding error.
                        const float len = std::sqrt(x.light[0] * x.light[0] + x.light[1] * x.light[1] +
                                                    x.light[2] * x.light[2]);
                        for (float& e : x.light)
                            e /= len;
                        s.push_back(x);
                    }
            }
        return s;
    }();
    return samples;
}

// Fetches the fixture and sizes the output before the loop, which leaves only evaluation and the
// writes of three floats per sample in the timing.
void plainLoop(benchmark::State& state, const std::vector<Sample>& samples)
{
    const LUMERIX::brdf::Svbrdf& svbrdf = *fixture().decoder->svbrdf();
    std::vector<float> out(3 * samples.size());
    for (auto _ : state) {
        float* rgb = out.data();
        for (const Sample& s : samples) {
            float alpha = 1.0f;
            svbrdf.evaluate(rgb, &alpha, s.light, s.view, s.positionMM, 1, 0, false);
            rgb += 3;
        }
        benchmark::ClobberMemory();
    }
}

void baselinePreview(benchmark::State& state)
{
    plainLoop(state, previewSamples());
}

void preview(benchmark::State& state)
{
    LUMERIX::decode::SvbrdfCPU& d = *fixture().decoder;
    std::vector<float> rgb(3 * std::size_t(kPreview) * kPreview);
    const int size[2] = {kPreview, kPreview};
    const float mm[2] = {float(kMillimetres), float(kMillimetres)};
    for (auto _ : state) {
        d.computePreviewImage(LUMERIX::decode::PixelOutput(rgb.data(), 3), LUMERIX::decode::PixelOutput(), size, mm,
                              0);
        benchmark::ClobberMemory();
    }
}

void baselineTable(benchmark::State& state)
{
    plainLoop(state, tableSamples());
}

void table(benchmark::State& state)
{
    LUMERIX::decode::SvbrdfCPU& d = *fixture().decoder;
    wvf::decoding::v1_5::detail::BrdfTable t;
    for (auto _ : state) {
        d.generateBrdfTable(t);
        benchmark::ClobberMemory();
    }
}

} // namespace

// Wall-clock time, so that work done on other threads is counted by its duration.
BENCHMARK(baselinePreview)->Name("SvbrdfPreview/baseline_evaluateLoop/1024")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(preview)->Name("SvbrdfPreview/computePreviewImage/1024")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(baselineTable)->Name("SvbrdfBrdfTable/baseline_evaluateLoop/2048x256")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(table)->Name("SvbrdfBrdfTable/generateBrdfTable/2048x256")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
