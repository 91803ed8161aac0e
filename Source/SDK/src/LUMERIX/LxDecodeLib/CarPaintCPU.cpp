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

void rotateHue(float rgb[3], float degrees)
{
    float hsv[3];
    legacy::btfdecode::rgbToHsv(rgb, hsv);
    float hue = std::fmod(hsv[0] + degrees, 360.0f);
    if (hue < 0.0f)
        hue += 360.0f;
    // -tiny + 360 rounds to 360 in float, which no sector holds.
    hsv[0] = hue < 360.0f ? hue : 0.0f;
    legacy::btfdecode::hsvToRgb(hsv, rgb);
}

void evalCarPaintColour(float* out, std::size_t count, const carpaint::CarPaintBase& settings,
                        const carpaint::CarPaintData& paint, const base::Vector3f& view, const base::Vector3f& light,
                        const base::Vector2f& uv, float scale)
{
    std::fill(out, out + count, 0.0f);
    if (light.z() < kMinCosine || view.z() < kMinCosine)
        return;
    const carpaint::CarPaintBTF& btf = paint.btf;
    const bool flakes = !carpaint::hasNoFlakes(btf.patches);
    const std::size_t tableChannels = static_cast<std::size_t>(std::max(paint.colorTable.channels, 0));
    const std::size_t flakeChannels = flakes ? static_cast<std::size_t>(btf.channels) : 0u;
    // The paint's own channel counts may exceed the caller's: the scratch
    // buffer holds all of them, and the call owns it, so concurrent calls
    // share nothing.
    const std::size_t n = std::max({tableChannels, flakeChannels, count, std::size_t(3)});
    float onStack[kStackChannels];
    std::vector<float> onHeap;
    float* colour = onStack;
    if (n > kStackChannels) {
        onHeap.resize(n);
        colour = onHeap.data();
    }
    std::fill(colour, colour + n, 0.0f);
    // The view goes first: the value includes the light's cosine.
    carpaint::evalColor(colour, scale, paint.brdf, paint.colorTable, view, light);

    if (flakes) {
        std::vector<float> values(flakeChannels);
        btf.eval(values.data(), view, light, uv, paint.brdf.binderIor);
        for (std::size_t c = 0; c < flakeChannels; ++c) {
            float v = values[c];
            if (settings.flakeBoost)
                v = (v < 0.0f ? v : 5.0f * v * v + v) * settings.flakeScale;
            else if (settings.flakeScale != 1.0f)
                v *= settings.flakeScale;
            colour[c] += v;
        }
    }

    if (settings.hueRotation != 0.0f && paint.colorTable.channels == 3)
        rotateHue(colour, settings.hueRotation);
    std::copy(colour, colour + count, out);
}

void CarPaintCPU::eval(float* rgb, float* alpha, const float lightDirection[3], const float viewDirection[3],
                       const float uv[2])
{
    if (alpha)
        *alpha = 1.0f;
    const base::Vector3f wi(lightDirection[0], lightDirection[1], lightDirection[2]);
    const base::Vector3f wo(viewDirection[0], viewDirection[1], viewDirection[2]);
    // A paint whose table has fewer channels (none before loading) leaves
    // the rest black instead of passing the caller's memory on.
    evalCarPaintColour(rgb, static_cast<std::size_t>(colorChannels), *this, paint, wo, wi,
                       base::Vector2f(uv[0], uv[1]), brdfScale);
    if (lightDirection[2] < kMinCosine || viewDirection[2] < kMinCosine)
        return;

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
