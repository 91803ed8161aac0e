// A 256 x 256 RGB thumbnail made into a display pixmap through colord's sRGB
// profile, against LittleCMS's cmsDoTransform of the same pixels from a linear
// sRGB profile into a QImage.

#include <Libraries/Materials/Thumbnails/ThumbnailPixmap.h>

#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/ColorSpaceNonlinear_IccProfile.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Libraries::Materials::Thumbnails::Thumbnail;

const char* const kSrgbProfile = "/usr/share/color/icc/colord/sRGB.icc";
constexpr int kSize = 256;

// Slurps the whole ICC file in binary mode. A missing or unreadable file leaves the string empty,
// which is turned into an exception here, before either benchmark reaches its timed loop.
std::string readProfile()
{
    std::ifstream in(kSrgbProfile, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        throw std::runtime_error(std::string("cannot read ") + kSrgbProfile);
    return bytes;
}

// Built once on first use and shared by both benchmarks. The fixed seed gives the same 3 * 256 *
// 256 = 196,608 floats in every run, so the timings compare equal input.
const std::vector<float>& pixels()
{
    static std::vector<float> data = [] {
        std::vector<float> values(3 * kSize * kSize);
        std::mt19937 random(5);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        for (float& v : values)
            v = value(random);
        return values;
    }();
    return data;
}

void baselineCmsDoTransform(benchmark::State& state)
{
    const std::string bytes = readProfile();
    cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    // A gamma of 1.0 is the identity curve. All three channels point to this one curve, so it is
    // freed once at the end.
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE source = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsHPROFILE display = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    // QImage's ARGB32 lies in memory as B, G, R, A on this platform.
    cmsHTRANSFORM transform =
        cmsCreateTransform(source, TYPE_RGB_FLT, display, TYPE_BGRA_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    const std::vector<float>& in = pixels();
    for (auto _ : state) {
        QImage image(kSize, kSize, QImage::Format_ARGB32);
        // With flags 0 the transform writes B, G and R but leaves the fourth byte alone, so this
        // fill is what makes the alpha opaque.
        image.fill(Qt::black);
        // The size is a count of pixels, 65,536, not bytes. One call covers the image because its
        // rows of 256 * 4 = 1,024 bytes have no padding.
        cmsDoTransform(transform, in.data(), image.bits(), static_cast<cmsUInt32Number>(kSize * kSize));
        benchmark::DoNotOptimize(image.bits());
    }
    cmsDeleteTransform(transform);
    cmsCloseProfile(display);
    cmsCloseProfile(source);
    cmsFreeToneCurve(linear);
}

void createPixmap(benchmark::State& state)
{
    const std::string bytes = readProfile();
    // The colour space and the thumbnail are made before the loop, so only the pixmap's creation
    // is timed.
    const auto space = std::make_shared<LUMERIX::utils::ColorSpaceNonlinear_IccProfile>(
        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), 1, false,
        LUMERIX::utils::AdaptationMethod::Bradford, 0.0, 0.0, 0.0, LUMERIX::utils::ColorSpaceLinear::sRGB_D65().white);
    auto thumbnail = std::make_shared<Thumbnail>();
    thumbnail->copyPackedData(pixels().data(), kSize, kSize, 3);
    for (auto _ : state) {
        // The qualified name is needed: a plain createPixmap here would find this benchmark
        // function.
        auto pixmap = Libraries::Materials::Thumbnails::createPixmap(thumbnail, space);
        benchmark::DoNotOptimize(pixmap.get());
    }
}

} // namespace

BENCHMARK(baselineCmsDoTransform)->Name("ThumbnailPixmap256/baseline_cmsDoTransform")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(createPixmap)->Name("ThumbnailPixmap256/createPixmap")->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    // Pixmaps need a GUI application; the offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt sees only the program name, while the benchmark library gets the full argument list.
    // QGuiApplication keeps a reference to this count, so it must outlive app.
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
