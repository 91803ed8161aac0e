/*
 * Evaluates an SVBRDF on the CPU at a texture coordinate and a pair of directions. Two loading
 * routes, from a representation node or from an item tree, fill sharedSvbrdf together with the
 * size, origin and colour fields of the decoder; eval and hasTransparency then read that state.
 * Loading therefore has to succeed before eval gives real colours. Both routes turn a standard
 * exception thrown during the load into a logged error and a false result. The function at the end
 * offers the class to a CPU decoder registry.
 */
#include <LUMERIX/decode/SvbrdfCPU.h>

#include <LUMERIX/decode/DecoderRegistry.h>
#include <LUMERIX/decode/TextureDecoding.h>

#include <LUMERIX/brdf/Svbrdf.h>
#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/resource/ColorSpec.h>
#include <Wvf/resource/SpectralProjectionSpec.h>
#include <Wvf/resource/WvfItem.h>
#include <base/Logging.h>

#include <exception>

namespace LUMERIX::decode {

using base::logging::SeverityLevel;

namespace {

// Index 0 is the one representation class this decoder accepts; both loading routes test it before
// they build the SVBRDF.
bool isSvbrdfClass(const wvf::ERepresentationClass& value)
{
    return value.index() == 0;
}

// The colour spec the SVBRDF is converted into: the linear space the text
// names, under the name "custom". Throws for a text that names none.
std::shared_ptr<const wvf::resource::ColorSpec> customSpec(const std::string& targetColorSpace)
{
    const utils::ColorSpaceLinear space(targetColorSpace);
    return wvf::resource::makeColorSpecFromColorSpace(space, false, "custom");
}

// Only converts to signed 64 bits; nothing is compared.
std::int64_t largest(std::size_t a)
{
    return static_cast<std::int64_t>(a);
}

} // namespace

SvbrdfCPU::SvbrdfCPU() = default;
SvbrdfCPU::~SvbrdfCPU() = default;

void SvbrdfCPU::eval(float* rgb, float* alpha, const float lightDirection[3], const float viewDirection[3],
                     const float uv[2])
{
    if (!sharedSvbrdf) {
        // Not loaded: black and opaque rather than a crash.
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        if (alpha)
            *alpha = 1.0f;
        return;
    }
    // evaluate takes a position in millimetres, so uv is scaled by the physical size: u = 0.5 on a
    // 20 mm wide material gives 10 mm.
    const double positionMM[2] = {static_cast<double>(uv[0]) * widthMM, static_cast<double>(uv[1]) * heightMM};
    sharedSvbrdf->evaluate(rgb, alpha, lightDirection, viewDirection, positionMM, textureOrigin, 0, false);
}

// Fixed counts that do not depend on the loaded SVBRDF; together they span 16 * 16 * 128 * 16 * 1
// = 524288 combinations.
void SvbrdfCPU::getBrdfTableLayout(int& numThetaO, int& numPhiO, int& numThetaH, int& numPhiH, int& numSamples)
{
    numThetaO = 16;
    numPhiO = 16;
    numThetaH = 128;
    numPhiH = 16;
    numSamples = 1;
}

// False while nothing is loaded, which agrees with the alpha of 1 that eval reports then.
bool SvbrdfCPU::hasTransparency()
{
    return sharedSvbrdf && sharedSvbrdf->hasAlpha();
}

bool SvbrdfCPU::initFromWvf(wvf::WvfRepresentationNode* node, const std::string& colorSpace, int origin)
{
    if (!CPUDecoder::initFromWvf(node, colorSpace, origin))
        return false;
    if (!isSvbrdfClass(node->representationClass())) {
        BASE_LOG(*logger, SeverityLevel::error) << "Unsupported representation class!";
        return false;
    }
    BASE_LOG(*logger, SeverityLevel::info)
        << "Load data for WvfRepresention " << node->name() << " (" << node->representationDescription() << L")";
    try {
        sharedSvbrdf = std::make_shared<brdf::Svbrdf>();
        // customSpec throws for a text that names no colour space; the handler below logs that
        // like a failed read.
        sharedSvbrdf->initFromNode(node, customSpec(colorSpace));
        widthPixels = largest(wvf::resource::Resource::maxWidthAtLevel(sharedSvbrdf->resources, 0));
        heightPixels = largest(wvf::resource::Resource::maxHeightAtLevel(sharedSvbrdf->resources, 0));
        targetColorSpec = sharedSvbrdf->colorSpec;
        return true;
    } catch (const std::exception& e) {
        BASE_LOG(*logger, SeverityLevel::error) << e.what();
    }
    // Only the exception path gets here. Dropping the partly loaded object puts eval back to black
    // and opaque.
    sharedSvbrdf.reset();
    return false;
}

bool SvbrdfCPU::initFromRepresentationItem(const wvf::resource::WvfRepresentationItem* item,
                                           const std::string& colorSpace, int origin)
{
    if (!item)
        return false;
    if (!isSvbrdfClass(item->representationClass)) {
        BASE_LOG(*logger, SeverityLevel::error) << "Unsupported representation class!";
        return false;
    }
    // checkTextureOrigin would refuse -1 as well, but only after the whole item had been loaded.
    if (origin == -1) {
        BASE_LOG(base::logging::defaultLogger(), SeverityLevel::error) << "Invalid value for texture origin argument";
        return false;
    }
    BASE_LOG(*logger, SeverityLevel::info) << "Load data from Wvf representation item " << item->description;
    try {
        // Filled through a local pointer, so an exception before the assignment below leaves
        // sharedSvbrdf as it was.
        auto loaded = std::make_shared<brdf::Svbrdf>();
        // Loading reads the item's resources; it changes nothing of the item.
        loaded->initFromRepresentationItem(const_cast<wvf::resource::WvfRepresentationItem*>(item));
        utils::ColorSpaceLinear space;
        const bool named = utils::ColorSpaceLinear::parse(colorSpace, space, false);
        if (named)
            loaded->colorSpec = wvf::resource::makeColorSpecFromColorSpace(space, false, "custom");
        sharedSvbrdf = loaded;
        // The SVBRDF evaluates into its colour spec: the text must name the
        // same projection, or the colours would be reported in a space the
        // caller did not ask for.
        if (!named || !loaded->colorSpec || !loaded->colorSpec->projection() ||
            *wvf::resource::makeSpectralProjectionSpec(space, false) != *loaded->colorSpec->projection()) {
            BASE_LOG(base::logging::defaultLogger(), SeverityLevel::error)
                << "SvbrdfCPU: Target color space string does not coincide with SVBRDF target color spec";
            return false;
        }
        double sizeMM[2] = {0.0, 0.0};
        loaded->maxSizeMM(sizeMM);
        const int sizePixels[2] = {
            static_cast<int>(wvf::resource::Resource::maxWidthAtLevel(loaded->resources, 0)),
            static_cast<int>(wvf::resource::Resource::maxHeightAtLevel(loaded->resources, 0))};
        const float sizeMMf[2] = {static_cast<float>(sizeMM[0]), static_cast<float>(sizeMM[1])};
        // Writes sizes, colour spec, colour space text and origin into the decoder in one go; the
        // base class initFromWvf is not called on this route.
        return checkTextureOrigin(*this, sizePixels, sizeMMf, loaded->colorSpec, colorSpace, origin);
    } catch (const std::exception& e) {
        BASE_LOG(*logger, SeverityLevel::error) << e.what();
    }
    return false;
}

void registerSvbrdfCPU(CPUDecoderRegistry& registry)
{
    registry.registerCreator(svbrdfRegistryKey(), &createDecoder<CPUDecoderInterface, SvbrdfCPU>);
}

} // namespace LUMERIX::decode
