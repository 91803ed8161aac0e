/*
 * Evaluates the second car paint model on the CPU for single light and view directions, and
 * registers that decoder. The init methods load m_data and then derive pixel sizes and texture
 * scaling from it, which eval depends on. For each call eval computes the base reflection, adds
 * the flake contribution and ends with the colour matrix.
 */
#include <LUMERIX/decode/Cpa2CPU.h>

#include <LUMERIX/carpaint/Cpa2_BRDF.h>
#include <LUMERIX/decode/DecoderRegistry.h>

#include <Wvf/resource/WvfItem.h>
#include <base/Logging.h>

#include <algorithm>
#include <exception>

namespace LUMERIX::decode {

using base::logging::SeverityLevel;

namespace {

// The sine of 0.1 degree: directions closer to the horizon give black.
constexpr float kMinCosine = 0.0017453284f;
// The flake values of one evaluation live on the stack; a flake BTF has as
// many channels as its colour table, which the loaders keep at three.
constexpr std::size_t kMaxFlakeChannels = 16;

} // namespace

Cpa2CPU::Cpa2CPU() = default;
Cpa2CPU::~Cpa2CPU() = default;

// Light and view directions are read with z as the cosine to the surface normal. alpha may be
// null; rgb must hold three floats.
void Cpa2CPU::eval(float* rgb, float* alpha, const float lightDirection[3], const float viewDirection[3],
                   const float uv[2])
{
    if (alpha)
        *alpha = 1.0f;
    if (lightDirection[2] < kMinCosine || viewDirection[2] < kMinCosine || m_data.brdfTable.elementCount() == 0) {
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        return;
    }
    // With the clear coat switched off, an index of 1 and no refraction leave the directions
    // unbent. The flake look-up gets the same two values, so both parts agree on the coat.
    const float ior = useClearCoat ? m_data.clearCoat.ior : 1.0f;
    const bool noRefraction = useClearCoat ? m_data.clearCoat.noRefraction : true;
    const base::Vector3f wi(lightDirection[0], lightDirection[1], lightDirection[2]);
    const base::Vector3f wo(viewDirection[0], viewDirection[1], viewDirection[2]);
    // The view direction goes before the light direction here and in the flake look-up, the
    // reverse of this method's own parameter order.
    cpa2::evaluateBrdf(rgb, brdfScale, m_data, m_data.brdfTable, ior, noRefraction, wo, wi);

    // Flakes of more channels than the stack buffer holds are left out.
    const std::size_t n = m_data.flakes.channels();
    if (n > 0 && n <= kMaxFlakeChannels) {
        float flakes[kMaxFlakeChannels];
        const float scaled[2] = {uv[0] * uvScale[0], uv[1] * uvScale[1]};
        m_data.flakes.lookup(flakes, viewDirection, lightDirection, scaled, ior, noRefraction);
        // The boost adds a squared term, so bright flakes gain more than dim ones: with boost 0.5,
        // 0.4 becomes 0.48, and the scale applies after that. Negative values are scaled but not
        // boosted, since squaring would push them upwards.
        if (btfFlakeBoost > 0.0f) {
            for (std::size_t k = 0; k < n; ++k) {
                if (flakes[k] >= 0.0f)
                    flakes[k] += btfFlakeBoost * flakes[k] * flakes[k];
                flakes[k] *= flakeScale;
            }
        } else if (flakeScale != 1.0f) {
            for (std::size_t k = 0; k < n; ++k)
                flakes[k] *= flakeScale;
        }
        for (std::size_t k = 0; k < n && k < 3; ++k)
            rgb[k] += flakes[k];
    }

    // The copy is needed because each output channel reads all three inputs while rgb is being
    // overwritten. Entries 0 to 2 of the matrix hold the contribution of red to the three outputs.
    const float in[3] = {rgb[0], rgb[1], rgb[2]};
    for (int j = 0; j < 3; ++j)
        rgb[j] = in[0] * colorMatrix[j] + in[1] * colorMatrix[3 + j] + in[2] * colorMatrix[6 + j];
}

// Renders the preview without the clear coat, then puts the flag back, also when the base class
// throws. eval reads the same member, so other evaluations of this object should not run
// meanwhile.
void Cpa2CPU::computePreviewImage(PixelOutput rgb, PixelOutput alpha, const int sizePixels[2], const float sizeMM[2],
                                  int previewOrigin)
{
    const bool coat = useClearCoat;
    useClearCoat = false;
    try {
        CPUDecoder::computePreviewImage(rgb, alpha, sizePixels, sizeMM, previewOrigin);
    } catch (...) {
        useClearCoat = coat;
        throw;
    }
    useClearCoat = coat;
}

void Cpa2CPU::getBrdfTableLayout(int& numThetaO, int& numPhiO, int& numThetaH, int& numPhiH, int& numSamples)
{
    numThetaO = 16;
    numPhiO = 16;
    numThetaH = 128;
    numPhiH = 16;
    numSamples = 1;
}

// Must run after m_data is loaded. The first flake row stands for the pixel size of all rows. A
// decoder 100 mm wide with a 50 mm patch gets a scale of 2, so u = 0.75 is looked up at 1.5.
void Cpa2CPU::takeFlakeSizes()
{
    const cpa2::FlakeBtf& flakes = m_data.flakes;
    const bool empty = flakes.isEmpty();
    widthPixels = empty ? 1 : std::max<std::int64_t>(1, static_cast<std::int64_t>(flakes.rows.front().width()));
    heightPixels = empty ? 1 : std::max<std::int64_t>(1, static_cast<std::int64_t>(flakes.rows.front().height()));
    uvScale[0] = uvScale[1] = 1.0f;
    // Only the widths are compared: a patch of the decoder's width keeps the
    // coordinates as they are whatever the heights.
    if (getWidthMM() != flakes.widthMM()) {
        uvScale[0] = getWidthMM() / flakes.widthMM();
        uvScale[1] = getHeightMM() / flakes.heightMM();
    }
}

// Unlike initFromRepresentationItem, this lets exceptions from loading pass to the caller.
bool Cpa2CPU::initFromWvf(wvf::WvfRepresentationNode* node, const std::string& targetColorSpace, int textureOrigin)
{
    if (!CPUDecoder::initFromWvf(node, targetColorSpace, textureOrigin))
        return false;
    loadFromWvf(node, m_data, targetColorSpace);
    takeFlakeSizes();
    return true;
}

bool Cpa2CPU::initFromRepresentationItem(const wvf::resource::WvfRepresentationItem* item,
                                         const std::string& targetColorSpace, int textureOrigin)
{
    if (!item)
        return false;
    // The class must be present before its index is read. Checking ahead of the base class call
    // means a rejected item does not alter the decoder.
    if (!item->representationClass || item->representationClass.index() != 2) {
        BASE_LOG(*logger, SeverityLevel::error) << "Unsupported representation class!";
        return false;
    }
    if (!CPUDecoder::initFromRepresentationItem(item, targetColorSpace, textureOrigin))
        return false;
    try {
        BASE_LOG(*logger, SeverityLevel::info) << "Cpa2CPU::initFromRepresentationItem(): get data...";
        loadFromRepresentationItem(item, m_data, targetColorSpace);
        takeFlakeSizes();
        return true;
    } catch (const std::exception& e) {
        BASE_LOG(*logger, SeverityLevel::error) << e.what();
    }
    return false;
}

void registerCpa2CPU(CPUDecoderRegistry& registry)
{
    registry.registerCreator(carPaint2RegistryKey(), &createDecoder<CPUDecoderInterface, Cpa2CPU>);
}

} // namespace LUMERIX::decode
