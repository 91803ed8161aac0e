/*
 * Draws light directions for a given view and evaluates the density of drawing them, either from a
 * factorised half-vector table shared by the whole material or from a texture holding a normal,
 * two lobe weights and a roughness per texel. A sampler has to be filled first, from a stored
 * sampler node or from a CPU decoder; without data, sampling and density both answer 0. The
 * per-texel samplers pick the nearest texel, build a frame around its normal and mix a cosine lobe
 * with a Ward or GGX lobe. The factorised sampler can keep its view-dependent part in a float
 * cache held by the caller. Loading builds the new table or texture aside and moves it in last, so
 * a failed load leaves the earlier contents in place.
 */
#include <LUMERIX/decode/ImportanceSamplers.h>

#include <LUMERIX/decode/DecoderRegistry.h>
#include <LUMERIX/decode/SvbrdfCPU.h>

#include <LUMERIX/brdf/LambertBasedBrdfModel.h>
#include <LUMERIX/brdf/Svbrdf.h>
#include <LUMERIX/legacy/core/Sampling.h>
#include <LUMERIX/utils/FactorizedBRDFSampler.h>
#include <Wvf/WvfAuxiliaryNodes.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <base/Logging.h>

#include <boost/numeric/ublas/matrix.hpp>

#include <base/MathConstants.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <string>
#include <type_traits>

namespace LUMERIX::decode {

using base::logging::SeverityLevel;
using wvf::decoding::v1_5::detail::CPUDecoderInterface;
namespace lobes = legacy::btfdecode;

namespace {

constexpr float kPi = base::kPiF;
constexpr float kTwoPi = 2.0f * base::kPiF;
// 1 / pi, which turns the cosine to the normal into the density of a cosine-weighted direction.
constexpr float kInvPi = 0.31830987f;

// The cache handed through the interface holds a selection density.
static_assert(sizeof(utils::SelectionDensity) == FactorizedSamplerCPU::kCacheFloats * sizeof(float),
              "the per-view cache is the selection density's bytes");
// viewDensities and selectionOf carry the struct through a plain float array with memcpy, which
// the language defines only for trivially copyable types.
static_assert(std::is_trivially_copyable_v<utils::SelectionDensity>, "the cache is copied bytewise");

float dot(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void normalise(float v[3])
{
    const float length = std::sqrt(dot(v, v));
    // A zero vector stays zero instead of turning into NaNs. ggxPairDensity relies on this when
    // light and view are exactly opposite: h stays zero, h . V is 0 and the density comes out as
    // 0.
    if (length == 0.0f)
        return;
    const float inverse = 1.0f / length;
    v[0] *= inverse;
    v[1] *= inverse;
    v[2] *= inverse;
}

// ---- Per-texel parameters ----------------------------------------------------

// The texel's index along one axis for a texture coordinate counted in
// repeats: the nearest texel centre of the fractional part, wrapping.
std::size_t wrappedIndex(float coordinate, std::size_t size)
{
    // Converting a NaN or an infinity to an integer is undefined behaviour, so such coordinates
    // are read as 0.
    if (!std::isfinite(coordinate))
        coordinate = 0.0f;
    // Subtracting the floor also brings negative coordinates into range: -0.25 gives 0.75. A tiny
    // negative one such as -1e-9 rounds to exactly 1, which is why 1 is included in the range
    // below.
    const float fraction = coordinate - std::floor(coordinate);
    // fraction lies in [0, 1], so the index lies in [0, size]: only size wraps.
    const auto index = static_cast<std::size_t>(std::floor(fraction * static_cast<float>(size) + 0.5f));
    // With 4 texels, 0.6 gives floor(2.4 + 0.5) = 2, while 0.9 gives floor(3.6 + 0.5) = 4, which
    // wraps to texel 0 because that centre is the nearest one across the repeat.
    return index >= size ? index - size : index;
}

// The texel at (u, v); rows are mirrored (v runs up, rows down). Null for an
// empty texture.
inline const float* texelAt(const utils::Texture<float>& texture, const float uv[2])
{
    // lobeOf reads channels 0 to 5 without checking, so a texture with fewer than six channels is
    // refused here along with an empty one. Callers turn the null into a density of 0.
    if (texture.width() == 0 || texture.height() == 0 || texture.channels() < 6 || !uv)
        return nullptr;
    const std::size_t column = wrappedIndex(uv[0], texture.width());
    // Negating v mirrors the rows: with 4 rows, v = 0.25 becomes -0.25, whose fractional part 0.75
    // gives row 3, and v = 0 stays at row 0.
    const std::size_t row = wrappedIndex(-uv[1], texture.height());
    return texture.texel(column, row);
}

// A texel's lobe: its normal with the frame around it, and the weights.
struct Lobe {
    // Tangent, bitangent and normal, in the same space as the view and light directions, so a
    // local direction (x, y, z) becomes x t + y b + z n.
    float t[3];
    float b[3];
    float n[3];
    // Weight of the cosine lobe. The samplers compare it with a random number, so it is also the
    // probability of drawing from that lobe; ks weighs the specular density in the mixture.
    float kd;
    float ks;
    // Roughness as stored in the texel. The Ward sampler uses it directly, the GGX sampler scales
    // it by the view angle first.
    float alpha;
};

// The frame around n with the tangent as close to (1, 0, 0) as may be (the
// frame of brdf::buildFrame): t = normalise((1, 0, 0) - n.x n) and, since
// n x n vanishes, b = normalise(n x t) = normalise(0, n.z, -n.y); the two
// lengths do not wait for each other. A normal along the x axis takes the
// general function.
void generalFrame(const float n[3], float t[3], float b[3])
{
    const brdf::Vec3<float> normal(n[0], n[1], n[2]);
    brdf::Vec3<float> tangent, bitangent;
    brdf::buildFrame(normal, brdf::Vec3<float>(1.0f, 0.0f, 0.0f), tangent, bitangent);
    for (int i = 0; i < 3; ++i) {
        t[i] = tangent[i];
        b[i] = bitangent[i];
    }
}

inline void frameAround(const float n[3], float t[3], float b[3])
{
    const float e = n[0];
    // Close to the x axis, (1, 0, 0) - n.x n nearly vanishes and its direction would be mostly
    // rounding error. Writing the test as a negated comparison also sends a NaN to the general
    // function.
    if (!(std::abs(e) <= 0.99999f)) {
        generalFrame(n, t, b);
        return;
    }
    // For n = (0.6, 0, 0.8) this gives (0.64, 0, -0.48) of length 0.8, hence t = (0.8, 0, -0.6)
    // and b = (0, 1, 0).
    t[0] = 1.0f - e * n[0];
    t[1] = -e * n[1];
    t[2] = -e * n[2];
    const float tangentLength = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    const float bitangentLength = std::sqrt(n[1] * n[1] + n[2] * n[2]);
    // A zero length, as a zero normal gives for the bitangent, scales by 1 and leaves that vector
    // at zero rather than dividing by zero.
    const float tangentInverse = tangentLength != 0.0f ? 1.0f / tangentLength : 1.0f;
    const float bitangentInverse = bitangentLength != 0.0f ? 1.0f / bitangentLength : 1.0f;
    t[0] *= tangentInverse;
    t[1] *= tangentInverse;
    t[2] *= tangentInverse;
    b[0] = 0.0f;
    b[1] = n[2] * bitangentInverse;
    b[2] = -n[1] * bitangentInverse;
}

inline Lobe lobeOf(const float* texel)
{
    Lobe lobe{};
    // The channel order is fixed: normal in 0 to 2, then kd, ks and alpha. Both initFromCPUDecoder
    // methods that fill a texture write this layout, and a stored dataset must follow it too.
    for (int i = 0; i < 3; ++i)
        lobe.n[i] = texel[i];
    frameAround(lobe.n, lobe.t, lobe.b);
    lobe.kd = texel[3];
    lobe.ks = texel[4];
    lobe.alpha = texel[5];
    return lobe;
}

// A cosine-weighted direction around the lobe's normal; answers its density.
inline float sampleCosine(const Lobe& lobe, float u1, float u2, float light[3])
{
    float local[3];
    float density = 0.0f;
    // The local direction is drawn around +z; the loop below turns it into the lobe's frame, which
    // keeps the density unchanged as long as the frame is orthonormal.
    lobes::sampleCosineHemisphere(u1, u2, local, density);
    for (int i = 0; i < 3; ++i)
        light[i] = lobe.t[i] * local[0] + lobe.b[i] * local[1] + lobe.n[i] * local[2];
    return density;
}

// ---- GGX lobe ------------------------------------------------------------------

// Density of the direction reflected about a half vector at cosine c from the
// normal, k = h . V: the distribution D(h) cos(theta_h) over 4 k.
inline float ggxDensity(float alpha2, float k, float c)
{
    // k is a divisor below. A view perpendicular to the half vector gets density 0 rather than an
    // infinite value.
    if (std::abs(k) < 1e-8f)
        return 0.0f;
    // With D = alpha2 / (pi e^2), the result is D c / (4 k). For alpha2 = 1 and c = k = 1, e is 1
    // and the density is 1 / (4 pi), about 0.08.
    const float e = (alpha2 - 1.0f) * c * c + 1.0f;
    // The lower bound on pi e^2 matters for a perfectly smooth lobe: alpha2 = 0 and c = 1 make e =
    // 0, and the bound turns 0 / 0 into 0.
    const float d = alpha2 * c / (std::max(kPi * e * e, 1e-10f) * (4.0f * k));
    // Besides dropping negligible values, this maps a negative density to 0, which arises when
    // exactly one of k and c is negative.
    return d < 1e-8f ? 0.0f : d;
}

inline float ggxPairDensity(float alpha2, const float light[3], const float view[3], const float n[3])
{
    // The half vector is the normalised sum of the two directions, so this can rate a pair however
    // the light direction was drawn. The GGX sampler uses it in pdf and after drawing from the
    // cosine lobe.
    float h[3] = {view[0] + light[0], view[1] + light[1], view[2] + light[2]};
    normalise(h);
    // Rounding can push the cosine of two unit vectors slightly past 1, hence the clamp.
    const float c = std::clamp(dot(h, n), -1.0f, 1.0f);
    return ggxDensity(alpha2, dot(h, view), c);
}

// The roughness at this view: alpha at normal view, 1.2 alpha at grazing view.
inline float viewRoughness(const Lobe& lobe, const float view[3])
{
    // For alpha = 0.5 and a cosine of 0.25 to the normal, the factor is 1.2 - 0.2 * 0.5 = 1.1 and
    // the roughness 0.55. A view below the texel's normal counts as grazing, so the square root
    // never sees a negative number.
    return lobe.alpha * (1.2f - 0.2f * std::sqrt(std::max(dot(lobe.n, view), 0.0f)));
}

// ---- Reading ---------------------------------------------------------------------

void logFailure(const std::string& message)
{
    BASE_LOG(base::logging::defaultLogger(), SeverityLevel::error) << message;
}

// Reads a per-texel parameter dataset (height, width, channels) whose channel
// count lies in [minChannels, maxChannels] into `out`.
bool readParameterTexture(const wvf::WvfBaseNode& node, const std::string& name, std::uint64_t minChannels,
                          std::uint64_t maxChannels, const char* sampler, utils::Texture<float>& out)
{
    std::uint64_t dims[3] = {0, 0, 0};
    // The rank is checked before the extents are used, since the code below takes exactly three of
    // them: rows, columns and channels.
    if (node.datasetRank(name) != 3 || !node.datasetDims(name, dims, 3)) {
        logFailure(std::string(sampler) + ": no 3-D dataset '" + name + "'");
        return false;
    }
    if (dims[0] < 1 || dims[1] < 1 || dims[2] < minChannels || dims[2] > maxChannels) {
        logFailure(std::string(sampler) + ": dataset '" + name + "' of " + std::to_string(dims[0]) + " x " +
                   std::to_string(dims[1]) + " texels with " + std::to_string(dims[2]) + " channels");
        return false;
    }
    constexpr std::uint64_t kMaxExtent = 65536;
    // Bounding both extents also keeps the element count far from overflow: 65536 * 65536 * 7 is
    // below 2^35 and fits easily in 64 bits.
    if (dims[0] > kMaxExtent || dims[1] > kMaxExtent) {
        logFailure(std::string(sampler) + ": dataset '" + name + "' is too large");
        return false;
    }
    const std::uint64_t count = dims[0] * dims[1] * dims[2];
    // Checked before the texture is resized, so that a small file with huge claimed extents cannot
    // trigger a huge allocation.
    if (!node.plausibleDatasetRead(name, count, sizeof(float))) {
        logFailure(std::string(sampler) + ": dataset '" + name + "' claims more data than the file holds");
        return false;
    }
    utils::Texture<float> texture;
    // The dataset lists height first, while the texture takes width first, hence dims[1] before
    // dims[0].
    texture.resize(dims[1], dims[0], 1, dims[2]);
    if (!node.readFloatArray(name, texture.data(), count)) {
        logFailure(std::string(sampler) + ": dataset '" + name + "' cannot be read");
        return false;
    }
    // `out` is replaced only after the whole read has succeeded, so on failure the caller keeps
    // its previous texture.
    out = std::move(texture);
    return true;
}

// The scalar 32-bit integer dataset, 0 when missing or not one value.
std::int32_t readCount(const wvf::WvfBaseNode& node, const char* name)
{
    std::int32_t value = 0;
    // Callers need no separate test for a missing dataset, because they require at least 1 and 0
    // fails that.
    if (!node.readIntArray(name, &value, 1))
        return 0;
    return value;
}

// ---- From CPU decoders -------------------------------------------------------------

// The maps of an SVBRDF CPU decoder at its pixel size.
struct SvbrdfMaps {
    std::size_t width = 0;
    std::size_t height = 0;
    std::shared_ptr<brdf::Svbrdf::Model> model;
    // One entry per pixel at the common width and height, so the same (x, y) addresses matching
    // values in each map. Only fresnel may still be null when the result is Complete.
    std::shared_ptr<utils::Texture<float>> normal, diffuse, specular, lobe, fresnel;
};

// NotSvbrdf means that the source is of another kind and lets the samplers decline without
// logging; Missing means an SVBRDF lacking something required, which they log as an error.
enum class MapsResult { NotSvbrdf, Missing, Complete };

MapsResult svbrdfMaps(CPUDecoderInterface* source, bool withFresnel, SvbrdfMaps& maps)
{
    // A null source also ends here: the cast yields null and the answer is NotSvbrdf.
    auto* decoder = dynamic_cast<SvbrdfCPU*>(source);
    if (!decoder)
        return MapsResult::NotSvbrdf;
    const std::shared_ptr<brdf::Svbrdf>& svbrdf = decoder->svbrdf();
    if (!svbrdf || !svbrdf->model || decoder->getWidthPixels() < 1 || decoder->getHeightPixels() < 1)
        return MapsResult::Missing;
    maps.width = static_cast<std::size_t>(decoder->getWidthPixels());
    maps.height = static_cast<std::size_t>(decoder->getHeightPixels());
    maps.model = svbrdf->model;
    const int origin = decoder->getTextureOrigin();
    const auto map = [&](int parameter, std::size_t channels) -> std::shared_ptr<utils::Texture<float>> {
        if (channels == 0)
            return nullptr;
        // Asking for the decoder's pixel size brings the maps onto one grid, even where their own
        // resolutions differ.
        brdf::Svbrdf::LevelDimensions format;
        format.width = maps.width;
        format.height = maps.height;
        format.depth = 1;
        format.channels = channels;
        std::shared_ptr<utils::Texture<float>> texture = svbrdf->parameterTexture(parameter, origin, 0, &format, nullptr);
        // A map that did not come out at the requested format counts as missing.
        if (texture && (texture->width() != maps.width || texture->height() != maps.height ||
                        texture->channels() != channels || !texture->data()))
            return nullptr;
        return texture;
    };
    const int lobeChannels = maps.model->numSpecularParameters();
    maps.normal = map(wvf::resource::DiffuseNormal, 3);
    maps.diffuse = map(wvf::resource::DiffuseColor, 3);
    maps.specular = map(wvf::resource::SpecularColor, 3);
    // A model without specular parameters asks for 0 channels, which the lambda answers with null,
    // and the result is then Missing.
    maps.lobe = map(wvf::resource::SpecularLobes, lobeChannels > 0 ? static_cast<std::size_t>(lobeChannels) : 0);
    if (withFresnel)
        maps.fresnel = map(wvf::resource::SpecularFresnel, 1);
    // The Fresnel map is deliberately not tested: without it the GGX sampler simply builds a
    // texture with one channel fewer.
    if (!maps.normal || !maps.diffuse || !maps.specular || !maps.lobe)
        return MapsResult::Missing;
    return MapsResult::Complete;
}

float mean3(const float* v)
{
    return (v[0] + v[1] + v[2]) / 3.0f;
}

// The texel's normal; a map of one texel is taken as flat.
void copyNormal(const SvbrdfMaps& maps, std::size_t x, std::size_t y, float* out)
{
    if (maps.width == 1 && maps.height == 1) {
        out[0] = 0.0f;
        out[1] = 0.0f;
        out[2] = 1.0f;
        return;
    }
    const float* n = maps.normal->texel(x, y);
    out[0] = n[0];
    out[1] = n[1];
    out[2] = n[2];
}

} // namespace

// ---- Factorised sampler --------------------------------------------------------------

FactorizedSamplerCPU::FactorizedSamplerCPU() = default;
FactorizedSamplerCPU::~FactorizedSamplerCPU() = default;

void FactorizedSamplerCPU::viewDensities(const float viewDirection[3], float* cache) const
{
    // Without a table the cache is left untouched, so the caller must not take its contents for a
    // valid selection.
    if (!m_table || !cache)
        return;
    utils::SelectionDensity selection;
    m_table->viewDensities(viewDirection, selection);
    // Copying bytes rather than casting the pointer avoids reading or writing a float array
    // through an unrelated type.
    std::memcpy(cache, &selection, sizeof(selection));
}

namespace {
// The selection density of a cache, or of the view direction when none is given.
utils::SelectionDensity selectionOf(const utils::FactorizedBRDFSampler& table, const float viewDirection[3],
                                    const float* cache)
{
    // With a cache filled once by viewDensities, repeated calls for the same view skip that work.
    // The cache carries no mark of its view, so the caller must fill it again whenever the view
    // changes.
    utils::SelectionDensity selection;
    if (cache) {
        std::memcpy(static_cast<void*>(&selection), cache, sizeof(selection));
        // A cache of foreign content must not lead the sampler out of its tables.
        if (selection.count < 0 || selection.count > static_cast<std::int32_t>(std::size(selection.values)))
            selection.count = 0;
    } else {
        table.viewDensities(viewDirection, selection);
    }
    return selection;
}
} // namespace

float FactorizedSamplerCPU::sample(const float random[3], const float viewDirection[3], const float*,
                                   float lightDirection[3], float* cache)
{
    if (!m_table)
        return 0.0f;
    // The texture coordinate parameter is unnamed because one table serves the whole material.
    const utils::SelectionDensity selection = selectionOf(*m_table, viewDirection, cache);
    return m_table->sampleDirection(selection, viewDirection, random[0], random[1], random[2], lightDirection);
}

float FactorizedSamplerCPU::pdf(const float lightDirection[3], const float viewDirection[3], const float*,
                                float* cache)
{
    if (!m_table)
        return 0.0f;
    // Using the same selection as sample, cached or recomputed, is what makes this density belong
    // to the directions drawn there.
    const utils::SelectionDensity selection = selectionOf(*m_table, viewDirection, cache);
    return m_table->pdf(selection, viewDirection, lightDirection);
}

bool FactorizedSamplerCPU::initFromWvf(wvf::WvfRepresentationNode* node)
{
    try {
        // A null node or a sampler node of another type gives false without a log entry; problems
        // inside a matching node are logged.
        auto* stored = dynamic_cast<wvf::WvfFactorizedSamplerNode*>(node ? node->sampler() : nullptr);
        if (!stored)
            return false;
        const std::int32_t nThetaO = readCount(*stored, "NumThetaO");
        const std::int32_t nPhiO = readCount(*stored, "NumPhiO");
        const std::int32_t nThetaH = readCount(*stored, "NumThetaH");
        const std::int32_t nPhiH = readCount(*stored, "NumPhiH");
        const std::int32_t k = readCount(*stored, "K");
        if (nThetaO < 1 || nPhiO < 1 || nThetaH < 1 || nPhiH < 1 || k < 1) {
            logFailure("FactorizedSampler: the counts NumThetaO, NumPhiO, NumThetaH, NumPhiH and K must be at "
                       "least 1");
            return false;
        }
        std::uint64_t g[2] = {0, 0}, f[2] = {0, 0};
        if (stored->datasetRank("G") != 2 || !stored->datasetDims("G", g, 2) || stored->datasetRank("F") != 2 ||
            !stored->datasetDims("F", f, 2)) {
            logFailure("FactorizedSampler: no 2-D datasets 'G' and 'F'");
            return false;
        }
        // Widening before multiplying matters, since the product of two 32-bit counts can exceed
        // 32 bits.
        const std::uint64_t halfVectorBins = std::uint64_t(nThetaH) * std::uint64_t(nPhiH);
        const std::uint64_t viewBins = std::uint64_t(nThetaO) * std::uint64_t(nPhiO);
        // G has one row per half-vector bin, F one column per view bin, and they share the
        // component count. With 8 x 16 half-vector bins, 4 x 8 view bins and 5 components, G must
        // be 128 x 5 and F 5 x 32.
        if (g[0] != halfVectorBins || f[1] != viewBins || g[1] != f[0] || g[1] < 1) {
            logFailure("FactorizedSampler: 'G' of " + std::to_string(g[0]) + " x " + std::to_string(g[1]) +
                       " and 'F' of " + std::to_string(f[0]) + " x " + std::to_string(f[1]) +
                       " do not match the counts");
            return false;
        }
        if (!stored->plausibleDatasetRead("G", g[0] * g[1], sizeof(float)) ||
            !stored->plausibleDatasetRead("F", f[0] * f[1], sizeof(float))) {
            logFailure("FactorizedSampler: the factors claim more data than the file holds");
            return false;
        }
        // The sampler's tables have room for a bounded number of bins and
        // components; larger factors are refused before anything is allocated.
        if (g[1] * std::uint64_t(k) > std::uint64_t(utils::FactorizedBRDFSampler::kMaxComponents) ||
            nThetaH > utils::FactorizedBRDFSampler::kMaxBins || nPhiH > utils::FactorizedBRDFSampler::kMaxBins) {
            logFailure("FactorizedSampler: more bins or factors than the sampler supports");
            return false;
        }
        utils::FactorizedBRDFSampler::Matrix G(g[0], g[1]), F(f[0], f[1]);
        if (!stored->readFloatArray("G", &G.data()[0], g[0] * g[1]) ||
            !stored->readFloatArray("F", &F.data()[0], f[0] * f[1])) {
            logFailure("FactorizedSampler: the factors cannot be read");
            return false;
        }
        // The new table replaces the old one only after it is fully built. If building throws, the
        // handlers below log it and return false with m_table unchanged.
        auto table = std::make_unique<utils::FactorizedBRDFSampler>();
        table->initFromFactors(nThetaO, nPhiO, nThetaH, nPhiH, k, G, F);
        m_table = std::move(table);
        return true;
    } catch (const std::exception& e) {
        logFailure(std::string("FactorizedSampler: ") + e.what());
    } catch (...) {
        logFailure("FactorizedSampler: Unknown internal error");
    }
    return false;
}

bool FactorizedSamplerCPU::initFromCPUDecoder(wvf::WvfRepresentationNode* node, CPUDecoderInterface* source)
{
    if (!source)
        return false;
    int nThetaO = 0, nPhiO = 0, nThetaH = 0, nPhiH = 0, samples = 0;
    // The bin counts obtained here describe the table generated next; build needs both, and they
    // are also what gets stored in the node.
    source->getBrdfTableLayout(nThetaO, nPhiO, nThetaH, nPhiH, samples);
    wvf::decoding::v1_5::detail::BrdfTable brdfTable;
    source->generateBrdfTable(brdfTable);

    constexpr int kFactors = 4;
    constexpr std::int32_t kSecondLevel = 1;
    utils::FactorizedBRDFSampler::Matrix G, F;
    auto table = std::make_unique<utils::FactorizedBRDFSampler>();
    table->build(nThetaO, nPhiO, nThetaH, nPhiH, kFactors, kSecondLevel, brdfTable, &G, &F);
    m_table = std::move(table);

    // The node is only a place to store the result. Without one, the sampler is ready for use and
    // nothing is written.
    if (!node)
        return true;
    auto* stored = dynamic_cast<wvf::WvfFactorizedSamplerNode*>(
        node->createSampler(wvf::WvfFactorizedSamplerNode::staticTypeKey()));
    // Stays true only while each write succeeds. The first failure short-circuits the remaining
    // writes, and a single warning covers them all.
    bool written = stored != nullptr;
    if (stored) {
        // These names and the factors F and G are the datasets initFromWvf reads back, so both
        // methods must change together. Rank 0 with null extents writes a scalar, as readCount
        // expects one value.
        const std::pair<const char*, std::int32_t> counts[] = {
            {"NumThetaO", nThetaO}, {"NumPhiO", nPhiO}, {"NumThetaH", nThetaH}, {"NumPhiH", nPhiH}, {"K", kSecondLevel}};
        for (const auto& count : counts) {
            written = written &&
                      stored->writeDataset(count.first, &count.second, wvf::nativeInt32Type(), sizeof(std::int32_t), 0,
                                           nullptr) &&
                      stored->clearDatasetDatatype(count.first);
        }
        const std::pair<const char*, const utils::FactorizedBRDFSampler::Matrix*> factors[] = {{"F", &F}, {"G", &G}};
        for (const auto& factor : factors) {
            const std::uint64_t dims[2] = {factor.second->size1(), factor.second->size2()};
            written = written &&
                      stored->writeDataset(factor.first, &factor.second->data()[0], wvf::nativeFloatType(),
                                           sizeof(float), 2, dims) &&
                      stored->clearDatasetDatatype(factor.first);
        }
    }
    if (!written) {
        BASE_LOG(base::logging::defaultLogger(), SeverityLevel::warning)
            << "FactorizedSampler could not be stored in file";
    }
    // A failed write still counts as success, because the table in memory is complete and usable.
    return true;
}

// ---- Ward sampler ----------------------------------------------------------------------

WardSamplerCPU::WardSamplerCPU() = default;
WardSamplerCPU::~WardSamplerCPU() = default;

float WardSamplerCPU::sample(const float random[3], const float viewDirection[3], const float uv[2],
                             float lightDirection[3], float*)
{
    const float* texel = texelAt(parameters, uv);
    if (!texel)
        return 0.0f;
    const Lobe lobe = lobeOf(texel);
    float diffuse = 0.0f;
    float specular = 0.0f;
    // random[0] selects the lobe and random[1] and random[2] place the direction within it. With
    // kd = 0.7, a uniform random[0] picks the cosine lobe in 70 % of the calls.
    if (lobe.kd > random[0]) {
        diffuse = sampleCosine(lobe, random[1], random[2], lightDirection);
        // The density of the lobe that was not drawn is needed as well: either lobe could have
        // produced this direction, so the answer is the weighted sum of both, not the density of
        // the chosen one alone.
        specular = lobes::wardDensity(lobe.alpha, viewDirection, lightDirection, lobe.n);
    } else {
        specular = lobes::sampleWardLobe(lobe.alpha, random[1], random[2], viewDirection, lightDirection, lobe.t,
                                         lobe.b, lobe.n);
        diffuse = dot(lobe.n, lightDirection) * kInvPi;
    }
    // A direction at or below the horizon has density 0 and is to be discarded, although
    // lightDirection has been written. The negated test rejects a NaN as well.
    if (!(lightDirection[2] > 0.0f))
        return 0.0f;
    return lobe.ks * specular + lobe.kd * diffuse;
}

float WardSamplerCPU::pdf(const float lightDirection[3], const float viewDirection[3], const float uv[2], float*)
{
    const float* texel = texelAt(parameters, uv);
    // Both directions must lie above the horizon of the surface itself, measured along z and not
    // along the texel's normal.
    if (!texel || !(lightDirection[2] > 0.0f) || !(viewDirection[2] > 0.0f))
        return 0.0f;
    const Lobe lobe = lobeOf(texel);
    return lobe.ks * lobes::wardDensity(lobe.alpha, viewDirection, lightDirection, lobe.n) +
           lobe.kd * lightDirection[2] * kInvPi;
}

bool WardSamplerCPU::initFromWvf(wvf::WvfRepresentationNode* node)
{
    try {
        auto* stored = dynamic_cast<wvf::WvfWardSamplerNode*>(node ? node->sampler() : nullptr);
        if (!stored)
            return false;
        // Exactly six channels, the ones lobeOf reads. The reader logs its own failures, so only
        // exceptions are logged here.
        return readParameterTexture(*stored, "ndsa", 6, 6, "WardSampler", parameters);
    } catch (const std::exception& e) {
        logFailure(std::string("WardSampler: ") + e.what());
    } catch (...) {
        logFailure("WardSampler: Unknown internal error");
    }
    return false;
}

bool WardSamplerCPU::initFromCPUDecoder(wvf::WvfRepresentationNode*, CPUDecoderInterface* source)
{
    SvbrdfMaps maps;
    const MapsResult result = svbrdfMaps(source, false, maps);
    // A source of another kind is no error, so this stays silent. The node parameter is unused:
    // unlike the factorised sampler, this one stores nothing.
    if (result == MapsResult::NotSvbrdf)
        return false;
    if (result == MapsResult::Missing) {
        logFailure("Creating from CPU decoder failed");
        return false;
    }
    utils::Texture<float> texture;
    texture.resize(maps.width, maps.height, 1, 6);
    for (std::size_t i = 0; i < maps.height; ++i) {
        for (std::size_t j = 0; j < maps.width; ++j) {
            float* out = texture.texel(j, i);
            copyNormal(maps, j, i, out);
            const float d = mean3(maps.diffuse->texel(j, i));
            const float s = mean3(maps.specular->texel(j, i));
            // Colours are reduced to their channel means, and the weights are the shares of the
            // sum. For a black texel this is 0 / 0, a NaN that the negated tests below replace by
            // 0.1, so it ends up with 0.5 and 0.5.
            float kd = d / (d + s);
            float ks = s / (d + s);
            // Neither lobe is ever left out entirely.
            if (!(kd > 0.1f))
                kd = 0.1f;
            if (!(ks > 0.1f))
                ks = 0.1f;
            // Renormalised because raising one weight breaks the sum of 1. Means of 0.95 and 0.05
            // give 0.95 and 0.1, then about 0.905 and 0.095.
            out[3] = kd / (kd + ks);
            out[4] = ks / (kd + ks);
            float alpha = maps.model->convertRoughnessScaled(maps.lobe->texel(j, i));
            if (!std::isfinite(alpha)) {
                BASE_LOG(base::logging::defaultLogger(), SeverityLevel::info)
                    << "Pixel " << j << "," << i << " in Ward sampler has !finite alpha";
                // A NaN or infinite roughness would spread into each density computed from this
                // texel, so a moderate value takes its place.
                alpha = 0.3f;
            }
            out[5] = alpha;
        }
    }
    parameters = std::move(texture);
    return true;
}

// ---- GGX sampler -----------------------------------------------------------------------

GGXSamplerCPU::GGXSamplerCPU() = default;
GGXSamplerCPU::~GGXSamplerCPU() = default;

float GGXSamplerCPU::sample(const float random[3], const float viewDirection[3], const float uv[2],
                            float lightDirection[3], float*)
{
    const float* texel = texelAt(parameters, uv);
    if (!texel)
        return 0.0f;
    const Lobe lobe = lobeOf(texel);
    // The roughness depends only on the texel and the view, not on the light, so sample and pdf
    // arrive at the same lobe for the same view.
    const float alpha = viewRoughness(lobe, viewDirection);
    const float alpha2 = alpha * alpha;
    float diffuse = 0.0f;
    float specular = 0.0f;
    if (lobe.kd > random[0]) {
        diffuse = sampleCosine(lobe, random[1], random[2], lightDirection);
        specular = ggxPairDensity(alpha2, lightDirection, viewDirection, lobe.n);
    } else {
        // The half vector's polar angle by inverting the GGX distribution of
        // cos(theta_h), its azimuth uniform. Its sine follows from the cosine
        // without going through the angle.
        const float u1 = random[1];
        // For alpha2 = 0.25 and u1 = 0.5 the fraction is 0.5 / 0.625 = 0.8, so c is about 0.894.
        // Smaller alpha2 pulls c towards 1 and the half vector towards the normal; the bound of 1
        // absorbs rounding.
        const float c = std::min(std::sqrt((1.0f - u1) / ((alpha2 - 1.0f) * u1 + 1.0f)), 1.0f);
        const float sinThetaH = std::sqrt(std::max(1.0f - c * c, 0.0f));
        const float phi = kTwoPi * random[2];
        const float x = sinThetaH * std::cos(phi);
        const float y = sinThetaH * std::sin(phi);
        float h[3];
        for (int i = 0; i < 3; ++i)
            h[i] = x * lobe.t[i] + y * lobe.b[i] + c * lobe.n[i];
        float k = 0.0f;
        // Writes the light direction and also k, which ggxDensity needs, so the half vector need
        // not be rebuilt from the two directions as ggxPairDensity does.
        lobes::reflectAboutHalfVector(lightDirection, h, viewDirection, k);
        // c is already the cosine between h and the normal, since h was built in the lobe's frame.
        specular = lightDirection[2] > 0.0f ? ggxDensity(alpha2, k, c) : 0.0f;
        diffuse = dot(lobe.n, lightDirection) * kInvPi;
    }
    if (!(lightDirection[2] > 0.0f))
        return 0.0f;
    return lobe.ks * specular + lobe.kd * diffuse;
}

float GGXSamplerCPU::pdf(const float lightDirection[3], const float viewDirection[3], const float uv[2], float*)
{
    const float* texel = texelAt(parameters, uv);
    if (!texel || !(lightDirection[2] > 0.0f) || !(viewDirection[2] > 0.0f))
        return 0.0f;
    const Lobe lobe = lobeOf(texel);
    // The roughness must be scaled for the view before it is squared, as in sample; the texel's
    // own alpha would describe a narrower lobe at oblique views.
    const float alpha = viewRoughness(lobe, viewDirection);
    return lobe.ks * ggxPairDensity(alpha * alpha, lightDirection, viewDirection, lobe.n) +
           lobe.kd * lightDirection[2] * kInvPi;
}

bool GGXSamplerCPU::initFromWvf(wvf::WvfRepresentationNode* node)
{
    try {
        auto* stored = dynamic_cast<wvf::WvfGGXSamplerNode*>(node ? node->sampler() : nullptr);
        if (!stored)
            return false;
        // The seventh channel is optional, and sample and pdf here read only the first six.
        return readParameterTexture(*stored, "ndsaf", 6, 7, "GGXSampler", parameters);
    } catch (const std::exception& e) {
        logFailure(std::string("GGXSampler: ") + e.what());
    } catch (...) {
        logFailure("GGXSampler: Unknown internal error");
    }
    return false;
}

bool GGXSamplerCPU::initFromCPUDecoder(wvf::WvfRepresentationNode*, CPUDecoderInterface* source)
{
    SvbrdfMaps maps;
    const MapsResult result = svbrdfMaps(source, true, maps);
    if (result == MapsResult::NotSvbrdf)
        return false;
    if (result == MapsResult::Missing) {
        logFailure("Creating from CPU decoder failed");
        return false;
    }
    const bool anisotropic = maps.model->isAnisotropic();
    // The channel count is settled once for the whole texture: either each texel has a Fresnel
    // value or none has.
    const std::size_t channels = maps.fresnel ? 7 : 6;
    // Defaults of the parameters in channels 3 to 6 where a map is not finite.
    constexpr float kDefaults[4] = {0.0f, 0.0f, 0.3f, 0.5f};
    utils::Texture<float> texture;
    texture.resize(maps.width, maps.height, 1, channels);
    for (std::size_t i = 0; i < maps.height; ++i) {
        for (std::size_t j = 0; j < maps.width; ++j) {
            float* out = texture.texel(j, i);
            copyNormal(maps, j, i, out);
            float d = mean3(maps.diffuse->texel(j, i));
            float s = mean3(maps.specular->texel(j, i));
            // Keeps a black texel from dividing 0 by 0: both means become 0.1 and the weights 0.5
            // each. Unlike in the Ward sampler, other texels get no minimum weight, so a lobe with
            // a mean of 0 is never drawn.
            if (std::abs(d + s) < 1e-8f) {
                if (!(d > 0.1f))
                    d = 0.1f;
                if (!(s > 0.1f))
                    s = 0.1f;
            }
            out[3] = d / (d + s);
            out[4] = s / (d + s);
            const float* lobe = maps.lobe->texel(j, i);
            // Two roughnesses are merged into one isotropic value by their geometric mean: 0.1 and
            // 0.4 give 0.2. Clamping first keeps the product from being negative under the square
            // root.
            out[5] = anisotropic ? std::sqrt(std::clamp(lobe[1], 0.0f, 1.0f) * std::clamp(lobe[0], 0.0f, 1.0f))
                                 : std::clamp(lobe[0], 0.0f, 1.0f);
            if (maps.fresnel)
                out[6] = std::clamp(*maps.fresnel->texel(j, i), 0.0f, 1.0f);
            // std::clamp passes a NaN through unchanged, so the clamped channels need this check
            // too. Channel c uses entry c - 3, which means the defaults need one entry for each
            // channel from 3 up to the largest possible count.
            for (std::size_t c = 3; c < channels; ++c) {
                if (std::isfinite(out[c]))
                    continue;
                BASE_LOG(base::logging::defaultLogger(), SeverityLevel::info)
                    << "Pixel " << j << "," << i << " in GGX sampler has !finite parameter";
                out[c] = kDefaults[c - 3];
            }
        }
    }
    parameters = std::move(texture);
    return true;
}

// ---- Registration ------------------------------------------------------------------------

void registerSamplers(SamplerRegistry& registry)
{
    // The keys are what callers use to ask for a sampler, each tied to one class behind the common
    // SamplerInterface. A new sampler class needs its own entry here to be found through the
    // registry.
    registry.registerCreator(factorizedSamplerRegistryKey(),
                             &createDecoder<SamplerInterface, FactorizedSamplerCPU>);
    registry.registerCreator(wardSamplerRegistryKey(), &createDecoder<SamplerInterface, WardSamplerCPU>);
    registry.registerCreator(ggxSamplerTypeKey(), &createDecoder<SamplerInterface, GGXSamplerCPU>);
}

} // namespace LUMERIX::decode
