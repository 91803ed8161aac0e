// Reading a 4096 x 2048 RGB float EXR (ZIP and PIZ) into a texture, against
// OpenEXR's own RgbaInputFile reading the same file in the same run. Both use
// OpenEXR's thread pool with one thread per core.

#include <LUMERIX/utils/OpenExrImage.h>
#include <LUMERIX/utils/Texture.h>

#include <ImfArray.h>
#include <ImfRgbaFile.h>
#include <ImfThreading.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

using namespace LUMERIX::utils;

namespace {

constexpr std::size_t kWidth = 4096;
constexpr std::size_t kHeight = 2048;

// A smooth environment-like image with some fine detail, written once per
// compression into the temporary folder and removed at exit.
class ExrFile {
public:
    explicit ExrFile(int compression, const char* name)
    {
        initializeOpenEXR();
        // hardware_concurrency() may return 0 when the count is unknown; the lower bound of 1
        // keeps a worker thread in OpenEXR's pool even then.
        Imf::setGlobalThreadCount(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
        // The process id keeps two runs at the same time from overwriting or deleting each other's
        // files.
        m_path = "/tmp/lx-bench-" + std::to_string(::getpid()) + "-" + name + ".exr";
        Texture<float> t;
        t.resize(kWidth, kHeight, 1, 3);
        for (std::size_t y = 0; y < kHeight; ++y)
            for (std::size_t x = 0; x < kWidth; ++x) {
                float* p = t.texel(x, y);
                const float u = static_cast<float>(x) / kWidth, v = static_cast<float>(y) / kHeight;
                // The phase moves by 7 radians per column and 13 per row, so neighbouring texels
                // differ irregularly and the compressors do not see a pure gradient.
                const float detail = 0.05f * std::sin(static_cast<float>(x * 7 + y * 13));
                p[0] = 2.0f * u + detail;
                p[1] = 1.5f * v * v + detail;
                p[2] = 0.5f + 0.5f * std::sin(6.0f * u) + detail;
            }
        SaveOpenEXR(std::wstring(m_path.begin(), m_path.end()), t, ImageHeaderInfo(), compression);
    }
    ~ExrFile() { std::remove(m_path.c_str()); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// The first call writes both files, whichever is asked for. The benchmarks call this before their
// loops, so the writing is never timed. 3 and 4 are OpenEXR's values for ZIP and PIZ; anything but
// 3 returns the PIZ file.
const ExrFile& file(int compression)
{
    static const ExrFile zip(3, "zip");
    static const ExrFile piz(4, "piz");
    return compression == 3 ? zip : piz;
}

void baselineRgbaInputFile(benchmark::State& state)
{
    const std::string& path = file(static_cast<int>(state.range(0))).path();
    // Rows come first in Array2D. Each Rgba holds four half values, so this side fills 8 bytes per
    // pixel while LoadOpenEXR fills a float texture.
    Imf::Array2D<Imf::Rgba> pixels(kHeight, kWidth);
    for (auto _ : state) {
        // Opened inside the loop so that reading the header counts here too, as it does for
        // LoadOpenEXR, which starts from a path.
        Imf::RgbaInputFile in(path.c_str(), Imf::globalThreadCount());
        const Imath::Box2i dw = in.dataWindow();
        // OpenEXR finds pixel (x, y) at base + x + y * kWidth, so the base is shifted back to make
        // the window's first pixel land on pixels[0][0]. A window starting at (10, 2) would shift
        // it by 10 + 2 * 4096 = 8202 elements.
        in.setFrameBuffer(&pixels[0][0] - dw.min.x - dw.min.y * kWidth, 1, kWidth);
        in.readPixels(dw.min.y, dw.max.y);
        benchmark::ClobberMemory();
    }
}

void loadOpenExr(benchmark::State& state)
{
    const std::string& path = file(static_cast<int>(state.range(0))).path();
    const std::wstring wide(path.begin(), path.end());
    Texture<float> t;
    // An untimed load first, so the timed ones start with a texture that already has its final
    // size.
    LoadOpenEXR(wide, t, nullptr);
    for (auto _ : state) {
        LoadOpenEXR(wide, t, nullptr);
        benchmark::ClobberMemory();
    }
}

} // namespace

// The argument selects the file through state.range(0) and must agree with the compression in the
// name.
BENCHMARK(baselineRgbaInputFile)->Name("ExrRead/baseline_RgbaInputFile/zip")->Arg(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(loadOpenExr)->Name("ExrRead/LoadOpenEXR/zip")->Arg(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(baselineRgbaInputFile)->Name("ExrRead/baseline_RgbaInputFile/piz")->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(loadOpenExr)->Name("ExrRead/LoadOpenEXR/piz")->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
