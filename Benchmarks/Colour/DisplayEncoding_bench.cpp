// Encoding linear float RGB for an 8-bit sRGB display: the SDK's sRGB
// encoding and its ICC-profile path (colord's sRGB profile), against
// LittleCMS's own cmsDoTransform of the same pixels from a linear sRGB profile
// to the same ICC profile.

#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/ColorSpaceNonlinear_IccProfile.h>
#include <LUMERIX/utils/ColorSpaceNonlinear_sRGB.h>

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace LUMERIX::utils;

// A fixed system path: the baseline and the ICC benchmark need this file, while encodeSrgb runs
// without it.
const char* const kSrgbProfile = "/usr/share/color/icc/colord/sRGB.icc";

// A file that cannot be opened yields no bytes, just like an empty one, so the single check below
// catches both and throws.
std::string readProfile()
{
    std::ifstream in(kSrgbProfile, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        throw std::runtime_error(std::string("cannot read ") + kSrgbProfile);
    }
    return bytes;
}

// Linear RGB in [0, 1], three floats per pixel, made once for all benchmarks.
const std::vector<float>& pixels(std::size_t count)
{
    static std::vector<float> data;
    // Data is drawn anew when another count is asked for, always from the same seed. The returned
    // reference is to the one shared vector, so a call with a different count also changes what
    // earlier callers see.
    if (data.size() != 3 * count) {
        data.resize(3 * count);
        std::mt19937 random(11);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        for (float& v : data) {
            v = value(random);
        }
    }
    return data;
}

// Builds the profiles and the transform before the loop, so that the time covers the pixel
// conversion alone.
void baselineCmsDoTransform(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<float>& in = pixels(count);
    std::vector<std::uint8_t> out(3 * count);
    const std::string bytes = readProfile();

    // The white point and primaries of sRGB as xyY chromaticities, so that the source profile
    // describes the same linear space as the SDK's sRGB_D65.
    cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    // Gamma 1.0 is the identity curve, which makes the source profile linear. The one curve serves
    // all three channels and is therefore freed once, not three times.
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE source = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsHPROFILE display = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    // Float input has 1.0 as full scale, which matches the range of pixels; the output is three
    // bytes per pixel.
    cmsHTRANSFORM transform =
        cmsCreateTransform(source, TYPE_RGB_FLT, display, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    for (auto _ : state) {
        // The size is given in pixels, not in floats or bytes.
        cmsDoTransform(transform, in.data(), out.data(), static_cast<cmsUInt32Number>(count));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    cmsDeleteTransform(transform);
    cmsCloseProfile(display);
    cmsCloseProfile(source);
    cmsFreeToneCurve(linear);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

// Times the space's encoding of the pixels, given as linear sRGB, to 8 bits.
void encodeWith(benchmark::State& state, const ColorSpaceNonlinear& space)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<float>& in = pixels(count);
    std::vector<std::uint8_t> out(3 * count);
    // Tells convert how to read the input: the matrix takes the linear sRGB values to XYZ.
    const base::Matrix33f& linearToXyz = ColorSpaceLinear::sRGB_D65().matrix;
    for (auto _ : state) {
        // The input range ends after 3 * count floats. The output has no end of its own, so out
        // must already hold that many bytes.
        space.convert(StridedRange<float>(in.data(), in.data() + in.size()), StridedOutput<std::uint8_t>(out.data()),
                      &linearToXyz, AdaptationOptions());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

// The colour space is a temporary that lives until encodeWith returns, and it is built before the
// timed loop starts. Its white is that of the pixels' own space.
void encodeSrgb(benchmark::State& state)
{
    encodeWith(state, ColorSpaceNonlinear_sRGB(false, AdaptationMethod::Bradford, ColorSpaceLinear::sRGB_D65().white));
}

// Reading the file and constructing the space from its bytes both come before encodeWith, so
// neither is timed. The local bytes outlives the space.
void encodeIccProfile(benchmark::State& state)
{
    const std::string bytes = readProfile();
    encodeWith(state, ColorSpaceNonlinear_IccProfile(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                     static_cast<std::uint32_t>(bytes.size()), 1, false,
                                                     AdaptationMethod::Bradford, 0.0, 0.0, 0.0,
                                                     ColorSpaceLinear::sRGB_D65().white));
}

// 16,777,216 pixels: 192 MiB of float input and 48 MiB of 8-bit output.
constexpr std::int64_t kPixels = 16 * 1024 * 1024;

} // namespace

// The argument arrives as state.range(0). All three benchmarks pass the same one, so pixels draws
// its data once and they encode identical input. Two fixed iterations bound the run time, and
// wall-clock time also counts work done on other threads.
BENCHMARK(baselineCmsDoTransform)->Name("EncodeLinearRgb8/baseline_cmsDoTransform")->Arg(kPixels)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(encodeSrgb)->Name("EncodeLinearRgb8/sRGB")->Arg(kPixels)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(encodeIccProfile)->Name("EncodeLinearRgb8/IccProfile")->Arg(kPixels)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
