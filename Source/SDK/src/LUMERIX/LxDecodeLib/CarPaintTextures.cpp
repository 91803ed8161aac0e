/*
 * Turns a car paint measurement into what a renderer needs: a uniform map, up to four lookup
 * textures and, for desktop GL, shader text. initFromWvf loads the paint data and hands it to
 * buildFromPaint, which fills the uniforms, then the textures, then the source. targetSystem
 * steers all three steps: WebGL and iOS get 8-bit textures, while other accepted targets keep half
 * floats for colours and flakes. Building a texture may add uniforms of its own, so the map is
 * complete only once the textures are done.
 */
#include <LUMERIX/decode/CarPaintTextures.h>

#include <LUMERIX/carpaint/FlakeTextures.h>
#include <LUMERIX/carpaint/HalfRgb.h>
#include <LUMERIX/decode/DecoderRegistry.h>
#include <LUMERIX/utils/HemisphereLerp.h>
#include <LUMERIX/utils/TextureHalf.h>
#include <LUMERIX/utils/core/Error.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <base/Logging.h>

#include <Imath/half.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>
#include <stdexcept>

namespace LUMERIX::decode {

using base::logging::SeverityLevel;

namespace {

// These targets receive 8-bit colour and flake textures, so their values must be range-compressed
// by colorTableByte and flakeAtlasByte.
bool isByteTarget(int target)
{
    return target == ID_WEBGL || target == ID_IOS;
}

// Polar angle of a stereographic point.
float polarAngle(const base::Vector2f& p)
{
    float theta = 0.0f, phi = 0.0f;
    utils::stereographicToDirection(p.x(), p.y(), theta, phi);
    return theta;
}

// Applies the decoder's colour matrix in place, over all texels and slices at once. Images with
// fewer than three channels hold no RGB triple and stay as they are.
void transformImage(const carpaint::CarPaintBase& base, utils::Texture<half>& image)
{
    if (image.elementCount() == 0 || image.channels() < 3)
        return;
    const half* begin = image.data();
    transformHalfRgb(base.colorMatrix, begin, begin + image.elementCount(), image.data(), image.channels());
}

} // namespace

// Maps 0 to 3 linearly onto a byte and truncates: 1.0 gives 84, and 3.0 gives 254 because the
// factor lies just under 85.
unsigned char colorTableByte(float value)
{
    // Bright and negative values saturate instead of wrapping around.
    const float scaled = value * 84.99991f;
    // The negated comparison also catches NaN, whose conversion to int would be undefined.
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<unsigned char>(static_cast<int>(scaled));
}

// Maps -0.03 to 1.5 onto 0 to 1 (0.6535948 is 1 / 1.53), then stores the square root, which spends
// more of the byte steps on dark values. A value of 0 becomes 0.0196, its root 0.14, and the byte
// 36, so black is not stored as 0. The offset and range must agree with btf_min and btf_max in
// buildTexture.
unsigned char flakeAtlasByte(float value)
{
    float x = (value + 0.03f) * 0.6535948f;
    // Written as a negation so that NaN becomes 0 before the square root.
    if (!(x > 0.0f))
        x = 0.0f;
    x = std::min(x, 1.0f);
    return static_cast<unsigned char>(std::floor(std::sqrt(x) * 255.0f + 0.5f));
}

CarPaintTextures::CarPaintTextures() = default;
CarPaintTextures::~CarPaintTextures() = default;

// The caller may pass the decoder's own map, in which case there is nothing to copy.
void CarPaintTextures::getProperties(ShaderParameterMap& out)
{
    if (&out != &uniforms)
        out = uniforms;
}

int CarPaintTextures::getNumTextures()
{
    return static_cast<int>(textures.size());
}

// The reference points into the texture list, which buildFromPaint replaces, so it must not be
// kept across another initialisation.
DecodedTexture& CarPaintTextures::getTexture(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= textures.size())
        throw std::invalid_argument("index out of range");
    return textures[static_cast<std::size_t>(index)];
}

const DecodedTexture& CarPaintTextures::getTexture(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= textures.size())
        throw std::invalid_argument("index out of range");
    return textures[static_cast<std::size_t>(index)];
}

// Building from a CPU decoder is not supported; the arguments are ignored and the decoder stays
// unchanged.
bool CarPaintTextures::initFromCPUDecoder(wvf::WvfRepresentationNode*,
                                          wvf::decoding::v1_5::detail::CPUDecoderInterface*, int)
{
    return false;
}

bool CarPaintTextures::initFromRepresentationItem(const wvf::resource::WvfRepresentationItem*, const std::string&,
                                                  int, int)
{
    return false;
}

// Exceptions from loading and building are logged and reported as false. The members may be partly
// filled by then, so the results count only after true. The base class call sits outside the try
// block, so anything it throws reaches the caller.
bool CarPaintTextures::initFromWvf(wvf::WvfRepresentationNode* node, const std::string& colorSpace, int origin,
                                   int target)
{
    if (!TextureDecoder::initFromWvf(node, colorSpace, origin, target))
        return false;
    try {
        BASE_LOG(*logger, SeverityLevel::info) << "CarpaintTextures::initFromWvf(): get data...";
        carpaint::CarPaintData paint;
        loadFromWvf(node, true, paint, colorSpace);
        buildFromPaint(paint);
        return true;
    } catch (const std::exception& e) {
        BASE_LOG(*logger, SeverityLevel::error) << e.what();
    }
    return false;
}

void CarPaintTextures::buildFromPaint(const carpaint::CarPaintData& paint)
{
    // Paint without a synthesis map still reports a size of at least 1 x 1.
    widthPixels = static_cast<std::int64_t>(std::max<std::uint64_t>(paint.btf.synthWidth, 1));
    heightPixels = static_cast<std::int64_t>(std::max<std::uint64_t>(paint.btf.synthHeight, 1));
    BASE_LOG(*logger, SeverityLevel::info) << "retrieve parameters...";
    buildUniforms(paint);
    BASE_LOG(*logger, SeverityLevel::info) << "compute textures...";
    // Only iOS without flakes drops the three flake textures; other targets get all four, so their
    // indices stay fixed.
    const int n = targetSystem == ID_IOS && carpaint::hasNoFlakes(paint.btf.patches) ? 1 : 4;
    textures.assign(static_cast<std::size_t>(n), DecodedTexture());
    for (int i = 0; i < n; ++i)
        buildTexture(i, paint);
    BASE_LOG(*logger, SeverityLevel::info) << "Assemble shader...";
    buildShaderSource(paint);
}

// Fills the uniforms that depend on the paint alone. It runs before any texture is built, so a
// target it rejects ends the build early.
void CarPaintTextures::buildUniforms(const carpaint::CarPaintData& paint)
{
    const carpaint::CarPaintBRDF& brdf = paint.brdf;
    const carpaint::CarPaintBTF& btf = paint.btf;
    // Bounds the loop by the fixed lobe array, whatever count the data carries; a negative count
    // gives empty lists.
    const int lobes = std::clamp(brdf.numLobes, 0, carpaint::CarPaintBRDF::kMaxLobes);
    std::vector<float> coefficients, f0s, spreads;
    for (int l = 0; l < lobes; ++l) {
        coefficients.push_back(brdf.lobes[l].coefficient);
        f0s.push_back(brdf.lobes[l].f0);
        spreads.push_back(brdf.lobes[l].spread);
    }
    const bool flakes = !carpaint::hasNoFlakes(btf.patches);
    // Size of the synthesis map in whole patches: 2048 pixels with patches of 128 give 16. Without
    // flakes, or with a zero patch size, it is 0 x 0, which also avoids the division.
    const std::vector<int> synthSize =
        flakes && btf.patchWidth != 0 && btf.patchHeight != 0
            ? std::vector<int>{static_cast<int>(static_cast<std::uint64_t>(widthPixels) / btf.patchWidth),
                               static_cast<int>(static_cast<std::uint64_t>(heightPixels) / btf.patchHeight)}
            : std::vector<int>{0, 0};
    const bool twoViews = btf.viewPoints.size() >= 2;
    // Distance between the first two view points in the stereographic plane. With fewer than two
    // points there is no spacing to measure, and 1 stands in.
    float parabolicDistance = 1.0f;
    if (twoViews) {
        const base::Vector2f d = btf.viewPoints[1] - btf.viewPoints[0];
        parabolicDistance = std::sqrt(d.x() * d.x() + d.y() * d.y());
    }

    const auto common = [&] {
        uniforms["IOR"] = brdf.binderIor;
        uniforms["CT_diffuse"] = brdf.diffuse;
        uniforms["CT_coeffs"] = coefficients;
        uniforms["CT_F0s"] = f0s;
        uniforms["CT_spreads"] = spreads;
        uniforms["btf_num_light_dirs"] = static_cast<int>(btf.lightPoints.size());
        uniforms["btf_num_view_dirs"] = static_cast<int>(btf.viewPoints.size());
        uniforms["btf_synth_size"] = synthSize;
        uniforms["brdf_scale"] = brdfScale;
        uniforms["flake_scale"] = flakeScale;
        uniforms["btf_view_parab_dist"] = parabolicDistance;
    };
    if (targetSystem == 0 || targetSystem == kTargetDesktopGL) {
        common();
        uniforms["btf_patch_size"] =
            std::vector<int>{static_cast<int>(btf.patchWidth), static_cast<int>(btf.patchHeight)};
        uniforms["btf_rough_scale"] = btf.roughScale;
        uniforms["btf_spatial_scale"] = btf.spatialScale;
        uniforms["hue_rot"] = hueRotation;
        uniforms["clearcoat_scale"] = clearcoatScale;
        uniforms["btf_flake_boost"] = flakeBoost ? 1 : 0;
        // Set under the same flag that makes buildShaderSource emit AREA_FORESHORTENING, so
        // uniform and define appear together.
        if (btf.areaForeshortening)
            uniforms["btf_view_polar_dist"] =
                twoViews ? polarAngle(btf.viewPoints[1]) - polarAngle(btf.viewPoints[0]) : 1.0f;
        uniforms["btf_lightsigma_sqr"] = lightSpacing * lightSpacing;
        return;
    }
    if (isByteTarget(targetSystem)) {
        // A different lobe count is only reported; the uniforms are still filled and the build
        // goes on.
        if (brdf.numLobes != 3)
            std::cerr << "error: CPA BRDF has " << brdf.numLobes << " lobes, but only 3 are supported." << std::endl;
        common();
        return;
    }
    LX_THROW_RUNTIME_ERROR("Not implemented yet");
}

void CarPaintTextures::buildTexture(int index, const carpaint::CarPaintData& paint)
{
    DecodedTexture& T = textures.at(static_cast<std::size_t>(index));
    T.wrapS = gl::CLAMP_TO_EDGE;
    T.wrapT = gl::CLAMP_TO_EDGE;
    T.isTextureArray = false;
    // Index 1 is left out because buildPatchTextures receives the whole level list and fills it.
    if (index != 1)
        T.halfLevels.resize(1);
    T.byteLevels.clear();
    const bool bytes = isByteTarget(targetSystem);
    // The colour table's channel count decides for the flake patches too, not just for the table
    // itself.
    const bool transform = paint.colorTable.channels == 3 && !targetColorSpace.empty();

    switch (index) {
    case 0: {
        T.name = "BRDFcolors";
        T.minFilter = T.magFilter = bytes ? gl::NEAREST : gl::LINEAR;
        if (!bytes)
            T.wrapR = gl::REPEAT;
        utils::Texture<half>& table = T.halfLevels[0];
        paint.colorTable.toHalfTexture(table, false);
        // The matrix must act on the half values, before colorTableByte clips and truncates them.
        if (transform)
            transformImage(*this, table);
        if (bytes) {
            uniforms["BRDFcolors_phid_slices"] = static_cast<float>(table.depth());
            T.byteLevels.resize(1);
            utils::Texture<unsigned char>& out = T.byteLevels[0];
            // Stacks the depth slices below each other in a 2D image: 64 x 64 x 16 becomes 64 x
            // 1024. The element order does not change, so the loop below copies straight through.
            out.resize(table.width(), table.height() * table.depth(), 1, table.channels());
            const half* in = table.data();
            for (std::size_t i = 0, n = out.elementCount(); i < n; ++i)
                out.data()[i] = colorTableByte(static_cast<float>(in[i]));
            T.halfLevels.clear();
        }
        break;
    }
    case 1: {
        T.name = "BTFpatches";
        T.minFilter = targetSystem == ID_IOS ? gl::NEAREST : gl::NEAREST_MIPMAP_LINEAR;
        T.magFilter = gl::NEAREST;
        carpaint::buildPatchTextures(paint.btf, T.halfLevels, flakeLevelThreshold, true, false, false, bytes, -1,
                                     uniforms);
        if (transform)
            for (utils::Texture<half>& image : T.halfLevels)
                transformImage(*this, image);
        if (bytes) {
            // The value range flakeAtlasByte encodes; change both together.
            uniforms["btf_min"] = -0.03f;
            uniforms["btf_max"] = 1.5f;
            const utils::Texture<half>& atlas = T.halfLevels.at(0);
            T.byteLevels.resize(1);
            utils::Texture<unsigned char>& out = T.byteLevels[0];
            // The byte atlas comes from level 0 alone and has three channels whatever the source
            // has; absent ones are written as 0. The half levels are dropped afterwards.
            out.resize(atlas.width(), atlas.height(), 1, 3);
            const std::size_t channels = atlas.channels();
            const std::size_t used = std::min<std::size_t>(channels, 3);
            std::size_t k = 0;
            for (std::size_t t = 0, n = atlas.width() * atlas.height(); t < n; ++t) {
                const half* texel = atlas.data() + t * channels;
                for (std::size_t c = 0; c < 3; ++c)
                    out.data()[k++] = c < used ? flakeAtlasByte(static_cast<float>(texel[c])) : 0;
            }
            T.halfLevels.clear();
        }
        break;
    }
    case 2: {
        T.name = "BTFsynth";
        T.minFilter = T.magFilter = gl::NEAREST;
        T.halfLevels.clear();
        T.byteLevels.resize(1);
        carpaint::buildSynthTexture(paint.btf, T.byteLevels[0], flakeLevelThreshold, false, false, uniforms);
        break;
    }
    case 3: {
        T.name = "BTFLightIndicesAndWeights";
        T.minFilter = T.magFilter = gl::NEAREST;
        packLookupIndexTexture(*this, paint.btf.lightInterpolation, false, T, false, false);
        break;
    }
    default:
        throw std::invalid_argument("index out of range");
    }
}

void CarPaintTextures::buildShaderSource(const carpaint::CarPaintData& paint)
{
    shaderSource.clear();
    if (targetSystem != kTargetDesktopGL)
        return;
    char line[48];
    // The defines must precede the body, which is compiled under them. The line needs at most 31
    // characters with its terminator.
    std::snprintf(line, sizeof line, "#define NUM_LOBES %d\n", static_cast<int>(paint.brdf.numLobes));
    shaderSource = line;
    if (paint.btf.synthWidth < 2)
        shaderSource += "#define NO_FLAKES\n";
    if (paint.btf.areaForeshortening)
        shaderSource += "#define AREA_FORESHORTENING\n";
    shaderSource += carPaintShaderBody();
}

void registerCarPaintTextures(TextureDecoderRegistry& registry)
{
    registry.registerCreator(carPaintRegistryKey(), &createDecoder<TextureDecoderInterface, CarPaintTextures>);
}

} // namespace LUMERIX::decode
