/*
 * Turns an SVBRDF into what a GPU needs to draw it: packed textures, a map of shader parameters
 * and GLSL source text. Three init routes, from a representation node, a CPU decoder or an item
 * tree, each obtain an SVBRDF and hand it to loadData, which does the packing. The parameter map
 * m_uniforms links the steps: it is collected first, is passed to the packing, and its channel
 * ranges become the macros through which the shader finds its values. The getters describe a
 * complete load only after an init call has returned true. Shader text is produced for the desktop
 * GL target alone.
 */
#include <LUMERIX/decode/SvbrdfTextures.h>

#include <LUMERIX/brdf/Svbrdf.h>
#include <LUMERIX/decode/DecoderBase.h>
#include <LUMERIX/decode/SvbrdfCPU.h>
#include <LUMERIX/decode/SvbrdfShaderSources.h>
#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/resource/ColorSpec.h>
#include <Wvf/resource/WvfItem.h>
#include <base/Logging.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <variant>

namespace LUMERIX::decode {

using base::logging::SeverityLevel;

namespace {

// Positions of the specular model and Fresnel variant enumerations.
constexpr int kGaussian = 0;
constexpr int kGaussian2 = 1;
constexpr int kGgx = 6;
constexpr int kSchlick1994 = 0;
constexpr int kSchlick1994Normalized = 1;

const wvf::ERepresentationClass& svbrdfClass()
{
    static const wvf::ERepresentationClass value = wvf::ERepresentationClass::fromIndex(0);
    return value;
}

// The isNone test comes first, so an unset model matches no index, not even 0.
bool isModel(const wvf::ESpecularModel& model, int index) { return !model.isNone() && model.index() == index; }

bool isGaussianModel(const wvf::ESpecularModel& model)
{
    return isModel(model, kGaussian) || isModel(model, kGaussian2);
}

void logUnsupportedClass(base::logging::Logger& logger)
{
    BASE_LOG(logger, SeverityLevel::error) << "Unsupported representation class!";
}

void logCaught(base::logging::Logger& logger, const std::exception& e)
{
    BASE_LOG(logger, SeverityLevel::error) << e.what();
}

// A well-formed channel range: two ints, first below last, neither negative.
bool channelRange(const ShaderParameter& value, int& first, int& last)
{
    // get_if gives null when the variant holds another type, so scalars and other values are
    // turned down without an exception.
    const auto* list = std::get_if<std::vector<int>>(&value);
    if (!list || list->size() != 2)
        return false;
    first = (*list)[0];
    last = (*list)[1];
    // last is exclusive: {0, 4} covers four channels, while {2, 2} is empty and refused.
    return first >= 0 && first < last;
}

// compare stops at the end of a shorter key, so a key such as "PAR" simply does not match.
bool startsWithParam(const std::string& key) { return key.compare(0, 6, "PARAM_") == 0; }

} // namespace

SvbrdfTextures::SvbrdfTextures() = default;
SvbrdfTextures::~SvbrdfTextures() = default;

void SvbrdfTextures::getProperties(ShaderParameterMap& out)
{
    // A caller may pass the decoder's own map; it already holds the answer, so the copy is
    // skipped.
    if (&out != &m_uniforms)
        out = m_uniforms;
}

int SvbrdfTextures::getNumTextures() { return static_cast<int>(m_textures.size()); }

// The reference points into m_textures and becomes invalid when loadData clears that vector.
DecodedTexture& SvbrdfTextures::getTexture(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_textures.size())
        throw std::invalid_argument("index out of range");
    return m_textures[static_cast<std::size_t>(index)];
}

const DecodedTexture& SvbrdfTextures::getTexture(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_textures.size())
        throw std::invalid_argument("index out of range");
    return m_textures[static_cast<std::size_t>(index)];
}

// The node must not be null. Both callers run TextureDecoder::initFromWvf first, which turns a
// null node away.
bool SvbrdfTextures::checkNodeClass(wvf::WvfRepresentationNode* node)
{
    if (node->representationClass() != svbrdfClass()) {
        logUnsupportedClass(*logger);
        return false;
    }
    BASE_LOG(*logger, SeverityLevel::info) << "Load data for WvfRepresention " << node->name() << " ("
                                           << node->representationDescription() << ")";
    return true;
}

bool SvbrdfTextures::initFromWvf(wvf::WvfRepresentationNode* node, const std::string& colorSpace, int origin,
                                 int target)
{
    // Cleared ahead of every early return, so a failed load does not leave the parameters of the
    // previous one visible.
    m_uniforms.clear();
    if (!TextureDecoder::initFromWvf(node, colorSpace, origin, target))
        return false;
    try {
        if (!checkNodeClass(node))
            return false;
        brdf::Svbrdf svbrdf;
        const utils::ColorSpaceLinear space(colorSpace);
        svbrdf.initFromNode(node, wvf::resource::makeColorSpecFromColorSpace(space, false, "custom"));
        return loadData(svbrdf, colorSpace, origin, target);
    } catch (const std::exception& e) {
        logCaught(*logger, e);
        return false;
    }
}

bool SvbrdfTextures::initFromCPUDecoder(wvf::WvfRepresentationNode* node,
                                        wvf::decoding::v1_5::detail::CPUDecoderInterface* source, int target)
{
    m_uniforms.clear();
    if (!source)
        return false;
    // Origin and colour space come from the source decoder, so the textures are packed with the
    // settings it was loaded with.
    const int origin = source->getTextureOrigin();
    const std::string colorSpace = source->getTargetColorSpaceString();
    if (!TextureDecoder::initFromWvf(node, colorSpace, origin, target))
        return false;
    try {
        if (!checkNodeClass(node))
            return false;
    } catch (const std::exception& e) {
        logCaught(*logger, e);
        return false;
    }
    // An SVBRDF CPU decoder of the same node has the representation loaded
    // already: pack from it instead of reading the node again. Any other
    // source leaves it to the registry, which reads the node.
    const auto* cpu = dynamic_cast<const SvbrdfCPU*>(source);
    if (!cpu || !cpu->svbrdf())
        return false;
    return loadData(*cpu->svbrdf(), colorSpace, origin, target);
}

bool SvbrdfTextures::initFromRepresentationItem(const wvf::resource::WvfRepresentationItem* item,
                                                const std::string& colorSpace, int origin, int target)
{
    m_uniforms.clear();
    if (!item)
        return false;
    if (item->representationClass != svbrdfClass()) {
        logUnsupportedClass(*logger);
        return false;
    }
    // TextureDecoder::initFromWvf is not run on this route. loadData sets the other fields which
    // that would have set, but not colorChannels. The colour spec is dropped here so that a read
    // that throws leaves no stale one.
    targetColorSpec.reset();
    colorChannels = 3;
    try {
        brdf::Svbrdf svbrdf;
        // The SVBRDF reads the tree without changing or keeping it.
        svbrdf.initFromRepresentationItem(const_cast<wvf::resource::WvfRepresentationItem*>(item));
        return loadData(svbrdf, colorSpace, origin, target);
    } catch (const std::exception& e) {
        logCaught(*logger, e);
        return false;
    }
}

bool SvbrdfTextures::loadData(const brdf::Svbrdf& svbrdf, const std::string& colorSpace, int origin, int target)
{
    // Repeated here for the item route, which has not passed through checkTextureOrigin.
    if (origin == -1) {
        BASE_LOG(base::logging::defaultLogger(), SeverityLevel::error) << "Invalid value for texture origin argument";
        return false;
    }
    targetColorSpace = colorSpace;
    textureOrigin = origin;
    targetSystem = target;

    std::uint32_t maxPixels[2] = {0, 0};
    double maxMM[2] = {0.0, 0.0};
    // Each axis takes its own maximum, so the size may belong to no single texture: 512 x 128 and
    // 256 x 256 give 512 x 256. A resource without levels still counts with its physical size.
    for (const auto& resource : svbrdf.resources) {
        if (!resource)
            continue;
        if (resource->levelCount() > 0) {
            std::uint32_t size[2] = {0, 0};
            resource->levelSize(0, size);
            maxPixels[0] = std::max(maxPixels[0], size[0]);
            maxPixels[1] = std::max(maxPixels[1], size[1]);
        }
        double mm[2] = {0.0, 0.0};
        resource->physicalSize(mm);
        maxMM[0] = std::max(maxMM[0], mm[0]);
        maxMM[1] = std::max(maxMM[1], mm[1]);
    }
    widthPixels = maxPixels[0];
    heightPixels = maxPixels[1];
    widthMM = static_cast<float>(maxMM[0]);
    heightMM = static_cast<float>(maxMM[1]);
    targetColorSpec = svbrdf.colorSpec;

    const brdf::BrdfModelInfo& info = svbrdf.modelInfo;
    m_supportsPrefiltering = !svbrdf.hasClearcoat();
    m_usesGaussianLobes = isGaussianModel(info.model);
    m_usesGgxGaussian2 = isModel(info.model, kGaussian2) && isModel(info.originalModel, kGgx);

    // A load replaces everything the previous one wrote: a parameter range
    // left from an SVBRDF with more parameters would make the shader read
    // channels that are no longer packed.
    m_uniforms.clear();
    BASE_LOG(*logger, SeverityLevel::info) << "retrieve parameters";
    // Has to run before the packing loop and the two shader builders, since they all work from
    // m_uniforms.
    svbrdf.collectShaderUniforms(target, m_uniforms);

    // A negative count would become a huge size in the cast to size_t below.
    const int count = std::max(0, svbrdf.shaderTextureCount(target));
    m_textures.clear();
    m_textures.resize(static_cast<std::size_t>(count));
    BASE_LOG(*logger, SeverityLevel::info) << "compute textures...";
    for (int i = 0; i < count; ++i)
        svbrdf.packShaderTextures(static_cast<unsigned>(i), target, m_textures[static_cast<std::size_t>(i)], origin,
                                  m_uniforms);

    BASE_LOG(*logger, SeverityLevel::info) << "Assemble shader...";
    m_shaderSource = buildShaderSource(svbrdf, target);
    m_alphaTestShaderSource = buildAlphaTestShaderSource(svbrdf, target);
    return true;
}

// Writes one macro for each PARAM_ key with a valid range, then readBrdfParams, which declares the
// v4_layer variables those macros refer to; shader code must therefore invoke it in scope before
// using a PARAM_ macro. Four channels share a layer: a range {3, 6} becomes vec3(v4_layer0.w,
// v4_layer1.x, v4_layer1.y) and makes readBrdfParams fetch layers 0 and 1.
std::string parameterDefines(const ShaderParameterMap& uniforms)
{
    static const char kComponents[] = "xyzw";
    std::string text;
    int lastLayer = -1;
    for (const auto& [key, value] : uniforms) {
        int first = 0;
        int last = 0;
        if (!startsWithParam(key) || !channelRange(value, first, last))
            continue;
        text += "#define " + key + " ";
        // One channel gets plain parentheses, since GLSL has no vec1.
        const int count = last - first;
        if (count > 1)
            text += "vec" + std::to_string(count);
        text += "(";
        for (int c = first; c < last; ++c) {
            if (c != first)
                text += ", ";
            text += "v4_layer" + std::to_string(c / 4) + "." + kComponents[c % 4];
        }
        text += ")\n";
        // last is exclusive, so last - 1 is the highest channel read: {0, 4} needs layer 3 / 4 = 0
        // only.
        lastLayer = std::max(lastLayer, (last - 1) / 4);
    }
    // One line: continued lines need GLSL 4.20, the program is version 4.00.
    text += "#define readBrdfParams(UV)";
    // Without a valid range lastLayer stays -1 and the macro expands to nothing.
    for (int k = 0; k <= lastLayer; ++k) {
        const std::string layer = std::to_string(k);
        text += " vec4 v4_layer" + layer + " = texture(svbrdfTex, vec3(UV, " + layer + ".0));";
    }
    text += "\n";
    return text;
}

void SvbrdfTextures::writeParameterDefines(const brdf::Svbrdf&, std::ostream& out) const
{
    out << parameterDefines(m_uniforms);
}

// Puts the macros ahead of the GLSL bodies, because the preprocessor sees a definition only from
// its line onwards. Optional features of the SVBRDF become macros that are either defined or
// absent; counts are written as values.
std::string SvbrdfTextures::buildShaderSource(const brdf::Svbrdf& svbrdf, int target) const
{
    std::ostringstream out;
    writeParameterDefines(svbrdf, out);
    const brdf::BrdfModelInfo& info = svbrdf.modelInfo;
    std::string text = out.str();
    text += "#define MODEL " + std::to_string(info.shaderModelId()) + "\n";
    text += "#define SHADOWMODEL " + std::to_string(svbrdf.shadowModelType()) + "\n";
    text += "#define GLOBAL_CHROMA 0\n";
    // Other targets get an empty string, not an error; loadData still returns true.
    if (target != kTargetDesktopGL)
        return std::string();

    const bool gaussian = isGaussianModel(info.model);
    text += "#define NUM_GAUSSIAN_PARAMS " + std::to_string(gaussian ? info.numGaussParams : 0) + "\n";
    if (gaussian) {
        if (isModel(info.model, kGaussian))
            text += "#define OLD_GAUSSIAN_MODEL\n";
        text += "#define NUM_GAUSSIANS " + std::to_string(info.numGaussLobes) + "\n";
        text += "#define NUM_GAUSSIAN_THETA_ANGLES " + std::to_string(info.gaussThetaAngles.size()) + "\n";
        text += "#define NUM_INTEGRAL_THETA_ANGLES " + std::to_string(info.integralThetaAngles.size()) + "\n";
    }
    if (svbrdf.hasClearcoat())
        text += "#define CLEARCOAT_WVF_1_1\n";
    if (svbrdf.hasSubsurfaceScattering())
        text += "#define SSS_SIMPLE_V1 1\n";
    if (info.anisotropic)
        text += "#define IS_ANISOTROPIC\n";
    // The isNone test guards index(). kSchlick1994Normalized yields both macros, kSchlick1994 only
    // the first, other variants none.
    if (info.fresnel && !info.fresnelVariant.isNone()) {
        const int variant = info.fresnelVariant.index();
        if (variant == kSchlick1994 || variant == kSchlick1994Normalized)
            text += "#define HAS_FRESNEL_SCHLICK\n";
        if (variant == kSchlick1994Normalized)
            text += "#define HAS_NORMALIZED_FRESNEL\n";
    }
    if (svbrdf.hasAlpha())
        text += "#define HAS_ALPHA\n";
    text += svbrdfBrdfShaderBody;
    text += svbrdfLightingShaderBody;
    return text;
}

// Shares the parameter macros with the main shader, so both use the same packed channel positions,
// but carries no model macros.
std::string SvbrdfTextures::buildAlphaTestShaderSource(const brdf::Svbrdf& svbrdf, int target) const
{
    if (target != kTargetDesktopGL)
        return std::string();
    std::ostringstream out;
    writeParameterDefines(svbrdf, out);
    std::string text = out.str();
    if (svbrdf.hasAlpha())
        text += "#define HAS_ALPHA\n";
    text += svbrdfAlphaTestShaderBody;
    return text;
}

} // namespace LUMERIX::decode
