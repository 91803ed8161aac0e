#include <LUMERIX/decode/CarPaintCPU.h>

#include <LUMERIX/decode/DecoderRegistry.h>
#include <LUMERIX/legacy/core/ColorHsv.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <base/Matrix.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace LUMERIX::decode {

namespace {
// The sine of 0.1 degree: directions closer to the horizon are black.
constexpr float kMinCosine = 0.0017453284f;
// Flake values a stack buffer holds; more channels take the heap.
constexpr std::size_t kStackChannels = 16;
} // namespace

CarPaintCPU::CarPaintCPU() = default;
CarPaintCPU::~CarPaintCPU() = default;

void CarPaintCPU::eval(float* rgb, float* alpha, const float lightDirection[3], const float viewDirection[3],
                       const float uv[2])
{
    if (alpha)
        *alpha = 1.0f;
    if (lightDirection[2] < kMinCosine || viewDirection[2] < kMinCosine) {
        for (std::uint64_t c = 0; c < colorChannels; ++c)
            rgb[c] = 0.0f;
        return;
    }
    const base::Vector3f wi(lightDirection[0], lightDirection[1], lightDirection[2]);
    const base::Vector3f wo(viewDirection[0], viewDirection[1], viewDirection[2]);
    // A paint whose table has fewer channels (none before loading) leaves
    // the rest black instead of passing the caller's memory on.
    for (std::uint64_t c = 0; c < colorChannels; ++c)
        rgb[c] = 0.0f;
    // The view goes first: the value includes the light's cosine.
    carpaint::evalColor(rgb, brdfScale, paint.brdf, paint.colorTable, wo, wi);

    const carpaint::CarPaintBTF& btf = paint.btf;
    if (!carpaint::hasNoFlakes(btf.patches)) {
        const std::size_t n = static_cast<std::size_t>(btf.channels);
        // The scratch buffer belongs to the call, so concurrent calls share nothing.
        float onStack[kStackChannels];
        std::vector<float> onHeap;
        float* flakes = onStack;
        if (n > kStackChannels) {
            onHeap.resize(n);
            flakes = onHeap.data();
        }
        btf.eval(flakes, wo, wi, base::Vector2f(uv[0], uv[1]), paint.brdf.binderIor);
        if (flakeBoost) {
            for (std::size_t c = 0; c < n; ++c) {
                const float v = flakes[c];
                flakes[c] = (v < 0.0f ? v : 5.0f * v * v + v) * flakeScale;
            }
        } else if (flakeScale != 1.0f) {
            for (std::size_t c = 0; c < n; ++c)
                flakes[c] *= flakeScale;
        }
        for (std::size_t c = 0; c < n; ++c)
            rgb[c] += flakes[c];
    }

    if (hueRotation != 0.0f && paint.colorTable.channels == 3) {
        float hsv[3];
        legacy::btfdecode::rgbToHsv(rgb, hsv);
        hsv[0] = std::fmod(hsv[0] + hueRotation, 360.0f);
        legacy::btfdecode::hsvToRgb(hsv, rgb);
    }

    base::Matrix33f m;
    std::copy(colorMatrix, colorMatrix + 9, m.data());
    const base::Vector3f in(rgb[0], rgb[1], rgb[2]);
    base::Vector3f out;
    base::vectorTimesMatrix(in, m, out);
    rgb[0] = out[0];
    rgb[1] = out[1];
    rgb[2] = out[2];
}

void CarPaintCPU::getBrdfTableLayout(int& numThetaO, int& numPhiO, int& numThetaH, int& numPhiH, int& numSamples)
{
    numThetaO = 16;
    numPhiO = 16;
    numThetaH = 128;
    numPhiH = 16;
    numSamples = 1;
}

bool CarPaintCPU::initFromWvf(wvf::WvfRepresentationNode* node, const std::string& targetColorSpace,
                              int textureOrigin)
{
    if (!CPUDecoder::initFromWvf(node, targetColorSpace, textureOrigin))
        return false;
    // Loading errors are the caller's: the creation function and the flat
    // interface above report them.
    loadFromWvf(node, false, paint, targetColorSpace);
    widthPixels = static_cast<std::int64_t>(std::max<std::uint64_t>(paint.btf.synthWidth, 1));
    heightPixels = static_cast<std::int64_t>(std::max<std::uint64_t>(paint.btf.synthHeight, 1));
    return true;
}

void registerCarPaintCPU(CPUDecoderRegistry& registry)
{
    registry.registerCreator(carPaintRegistryKey(), &createDecoder<CPUDecoderInterface, CarPaintCPU>);
}

} // namespace LUMERIX::decode
