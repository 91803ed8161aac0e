/*
 * Turns factor matrices into half-float textures, shader uniforms and shader text for drawing on
 * the GPU. Both decoders take their matrices either from a node or from a matching CPU decoder,
 * check them against the counts and image size, and then build a fixed order of texture records.
 * Spatial factors are packed four to a texel with one layer per group of four, and angular factors
 * are resampled onto regular direction grids so that a shader can look them up. The shader text
 * and the uniforms depend on state set by initialisation, so they are to be read after it has
 * succeeded.
 */
#include <LUMERIX/decode/DfmfTextures.h>

#include <LUMERIX/decode/DecoderRegistry.h>
#include <LUMERIX/decode/DfmfKernels.h>
#include <LUMERIX/decode/DfmfCPU.h>
#include <LUMERIX/decode/FactorizedBtfShaderSources.h>
#include <LUMERIX/decode/SvbrdfShaderSources.h>

#include <LUMERIX/utils/TextureHalf.h>
#include <LUMERIX/utils/core/Error.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <base/Logging.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace LUMERIX::decode {

using base::logging::SeverityLevel;

namespace {

// Cells along each axis of a direction square when angular factors are resampled.
constexpr std::size_t R = kPmapResolution;
// 36 factors make 9 groups of four, which pmapAngular lays out as 3 by 3 tiles.
constexpr unsigned kDfmfYFactors = 36;
// 8 factors make two groups, so two layers for each view.
constexpr unsigned kDpvfYFactors = 8;
// Four factors fill exactly one texel of four channels.
constexpr unsigned kChromaFactors = 4;
// The view table of the per-view shader stores its indices in 8 bits.
constexpr std::uint64_t kMaxViewGridSamples = 256;

using HalfTexture = utils::Texture<half>;

// The record state before any texture is built into it.
void resetRecord(DecodedTexture& t, const char* name)
{
    // Everything from an earlier use is dropped, and a single empty level is added so that
    // halfLevels[0] can be filled at once. Sampling set before this call is lost, so setSampling
    // has to follow it.
    t = DecodedTexture();
    t.minFilter = gl::LINEAR;
    t.magFilter = gl::LINEAR;
    t.wrapS = t.wrapT = t.wrapR = gl::CLAMP_TO_EDGE;
    t.isTextureArray = false;
    t.halfLevels.assign(1, HalfTexture());
    t.byteLevels.clear();
    t.name = name;
}

void setSampling(DecodedTexture& t, std::int32_t minFilter, std::int32_t magFilter, std::int32_t wrapST, bool array)
{
    t.minFilter = minFilter;
    t.magFilter = magFilter;
    t.wrapS = t.wrapT = wrapST;
    // Layers hold unrelated factor groups or views, so the third axis stays clamped even where S
    // and T repeat.
    t.wrapR = gl::CLAMP_TO_EDGE;
    t.isTextureArray = array;
}

// Throws, so the code after a call is not reached.
void lookupTooLarge()
{
    LX_THROW_RUNTIME_ERROR("Look-up table too large for its texture");
}

// Mirrors the rows of every layer.
void flipRows(HalfTexture& t)
{
    const std::size_t w = t.width() * t.channels();
    const std::size_t h = t.height();
    std::vector<half> row(w);
    // Stopping at half the height leaves the middle row of an odd height in place: with 5 rows, 0
    // swaps with 4 and 1 with 3. Going further would swap the rows back.
    for (std::size_t z = 0; z < t.depth(); ++z)
        for (std::size_t y = 0; y < h / 2; ++y) {
            half* a = t.texel(0, y, z);
            half* b = t.texel(0, h - 1 - y, z);
            std::copy(a, a + w, row.data());
            std::copy(b, b + w, a);
            std::copy(row.data(), row.data() + w, b);
        }
}

} // namespace

// Writes the spatial factors of one matrix into consecutive layers from firstLayer on, with
// factors 4g to 4g + 3 in layer g. The caller must have sized out to width by height with four
// channels and enough layers, and the matrix must have width * height columns, since neither is
// checked here.
void spatialLayers(const btf::MFStore<float>& m, std::size_t width, std::size_t height, std::size_t groups,
                   HalfTexture& out, std::size_t firstLayer)
{
    // The factors lie texel by texel, comps floats each. With 10 factors and 3 groups, present is
    // 2: the third layer becomes zeros and factors 8 and 9 are left out.
    const std::size_t comps = std::size_t(m.components);
    // Groups the record holds, then groups of zeros.
    const std::size_t present = std::min(groups, comps / 4);
    const std::size_t layerSize = width * height * 4;
    half* base = out.texel(0, 0, firstLayer);
    const float* sxv = m.right.data();
    const std::size_t n = width * height;
    // Blocks of texels: the block's rows are converted in one contiguous run
    // (which the compiler vectorises), then each layer takes its four halves
    // per texel in one sequential pass.
    constexpr std::size_t kBlock = 256;
    // Sized for a full block and reused; the last block may fill only part of it. With 600 texels
    // the blocks are 0 to 255, 256 to 511 and 512 to 599.
    std::vector<half> converted(kBlock * comps);
    for (std::size_t t0 = 0; t0 < n; t0 += kBlock) {
        const std::size_t t1 = std::min(n, t0 + kBlock);
        const float* src = sxv + t0 * comps;
        half* tmp = converted.data();
        for (std::size_t i = 0, count = (t1 - t0) * comps; i < count; ++i)
            tmp[i] = half(src[i]);
        for (std::size_t g = 0; g < present; ++g) {
            half* dst = base + g * layerSize + t0 * 4;
            // Starts at group g of the block's first texel; stepping by comps then reaches the
            // same group in the next texel.
            const half* from = tmp + 4 * g;
            for (std::size_t t = t0; t < t1; ++t, dst += 4, from += comps)
                std::memcpy(dst, from, 4 * sizeof(half));
        }
    }
    for (std::size_t g = present; g < groups; ++g)
        std::fill(base + g * layerSize, base + (g + 1) * layerSize, half(0.0f));
}

// Cuts the tile sheet apart so that each tile gets its own layers, which keeps filtering at a tile
// edge from reading the neighbouring tile. Tile (tx, ty) starts at layer (ty * ntx + tx) * groups:
// with 4 tiles per row and 9 groups, tile (2, 1) fills layers 54 to 62. img must be exactly the
// sheet of ntx * tw by nty * th texels.
void synthesisTiles(const SynthesisTable& table, std::size_t groups, HalfTexture& img)
{
    const std::size_t tw = table.tileWidth, th = table.tileHeight;
    const std::size_t ntx = table.numTilesX, nty = table.numTilesY;
    HalfTexture tiled;
    tiled.resize(tw, th, groups * ntx * nty, 4);
    for (std::size_t ty = 0; ty < nty; ++ty)
        for (std::size_t tx = 0; tx < ntx; ++tx)
            tiled.copyBlock(0, 0, (ty * ntx + tx) * groups, img, tx * tw, ty * th, 0, tw, th, groups);
    // The caller's texture takes over the new storage, and the old sheet is released with the
    // local object.
    img.swap(tiled);
}

// ---- Full-matrix factorisation ------------------------------------------------------

DfmfTextures::DfmfTextures() = default;
DfmfTextures::~DfmfTextures() = default;

// Replaces the whole content of out; passing the decoder's own map leaves it as it is.
void DfmfTextures::getProperties(ShaderParameterMap& out)
{
    if (&out != &m_uniforms)
        out = m_uniforms;
}

DecodedTexture& DfmfTextures::getTexture(int index)
{
    // The sign is tested before the cast, which would turn a negative index into a large one. The
    // reference is good until the texture list is built again.
    if (index < 0 || static_cast<std::size_t>(index) >= textures.size())
        throw std::invalid_argument("index out of range");
    return textures[static_cast<std::size_t>(index)];
}

const DecodedTexture& DfmfTextures::getTexture(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= textures.size())
        throw std::invalid_argument("index out of range");
    return textures[static_cast<std::size_t>(index)];
}

// The defines must come before the shader block, as the preprocessor reads them in order. They
// mirror useSynthLookup and gamma, so text fetched before initialisation may not fit the textures.
// Targets other than desktop GL and iOS get an empty string.
std::string DfmfTextures::getShaderSource()
{
    if (targetSystem == ID_IOS)
        return "#define NUM_POINT_LIGHTS 1\n#define NUM_DIR_LIGHTS   0\nprecision mediump float;\n";
    if (targetSystem != kTargetDesktopGL)
        return std::string();
    std::string text = "#define USE_PMAP\n";
    if (useSynthLookup)
        text += "#define USE_SYNTH_LOOKUP\n";
    if (gamma == 0.5f)
        text += "#define GAMMA_INV2\n";
    text += dfmfBtfShaderBlock;
    text += svbrdfLightingShaderBody;
    return text;
}

namespace {

// Also false for a null node. The callers rely on it before their unchecked static_cast.
bool isDfmf(wvf::WvfRepresentationNode* node)
{
    if (dynamic_cast<wvf::WvfDfmfNode*>(node))
        return true;
    BASE_LOG(base::logging::defaultLogger(), SeverityLevel::error)
        << "Corrupt Wvf structure: expected TypeKey " << wvf::WvfDfmfNode::staticTypeKey() << " not found";
    return false;
}

bool isDpvf(wvf::WvfRepresentationNode* node)
{
    if (dynamic_cast<wvf::WvfDpvfNode*>(node))
        return true;
    BASE_LOG(base::logging::defaultLogger(), SeverityLevel::error)
        << "Corrupt Wvf structure: expected TypeKey " << wvf::WvfDpvfNode::staticTypeKey() << " not found";
    return false;
}

} // namespace

// Resamples the angular factors over a 4D grid of light and view cells. Each layer is one light
// cell, and inside it every factor group has a tile of R by R view cells. The group count is taken
// to be a square number: 9 groups give T = 3 and layers of 3R by 3R texels.
void pmapAngular(const MatFac& mf, const btf::MFStore<float>& m, std::size_t groups, HalfTexture& out)
{
    const std::size_t T = std::size_t(std::sqrt(double(groups)));
    out.resize(R * T, R * T, R * R, 4);
    const std::size_t comps = std::size_t(m.components);
    const float* u = m.left.data();
    for (std::size_t a = 0; a < R; ++a)
        for (std::size_t b = 0; b < R; ++b) {
            std::int32_t li[3];
            float lw[3];
            // Cells are sampled at their centres, hence the added 0.5. The light cell depends only
            // on the layer, so it is worked out once for all its texels.
            lerpCell(mf.lightLerp, (float(b) + 0.5f) / float(R), (float(a) + 0.5f) / float(R), li, lw);
            const std::size_t z = a * R + b;
            for (std::size_t ty = 0; ty < T; ++ty)
                for (std::size_t tx = 0; tx < T; ++tx) {
                    const std::size_t g = ty * T + tx;
                    for (std::size_t i = 0; i < R; ++i)
                        for (std::size_t j = 0; j < R; ++j) {
                            half* dst = out.texel(tx * R + j, ty * R + i, z);
                            double sum[4] = {0, 0, 0, 0};
                            // Only a complete group of four is read: group 8 needs at least 36
                            // factors. For a missing group the sum stays zero, which is what is
                            // stored.
                            if (4 * g + 3 < comps) {
                                std::int32_t vi[3];
                                float vw[3];
                                lerpCell(mf.viewLerp, (float(j) + 0.5f) / float(R), (float(i) + 0.5f) / float(R),
                                         vi, vw);
                                for (int p = 0; p < 3; ++p) {
                                    if (vi[p] < 0 || std::uint64_t(vi[p]) >= mf.viewCount)
                                        continue;
                                    for (int q = 0; q < 3; ++q) {
                                        if (li[q] < 0 || std::uint64_t(li[q]) >= mf.lightCount)
                                            continue;
                                        // The same row layout as in DfmfCPU::eval, with lights
                                        // running fastest.
                                        const std::size_t row =
                                            std::size_t(std::uint64_t(vi[p]) * mf.lightCount + std::uint64_t(li[q]));
                                        const float* src = u + row * comps + 4 * g;
                                        // The two sets of three weights multiply to nine, and an
                                        // index outside the counts drops its share without
                                        // rescaling the rest.
                                        const double w = double(vw[p]) * double(lw[q]);
                                        for (int k = 0; k < 4; ++k)
                                            sum[k] += w * double(src[k]);
                                    }
                                }
                            }
                            for (int k = 0; k < 4; ++k)
                                dst[k] = half(float(sum[k]));
                        }
                }
        }
}

namespace {

// The explicit angular texture: texel (light, view, g).
void explicitAngular(const MatFac& mf, const btf::MFStore<float>& m, std::size_t groups, HalfTexture& out)
{
    // Here the measured samples are kept as they are, one texel for each light and view, so
    // blending is left to the lookup table built next to them.
    out.resize(std::size_t(mf.lightCount), std::size_t(mf.viewCount), groups, 4);
    const std::size_t comps = std::size_t(m.components);
    for (std::size_t g = 0; g < groups; ++g)
        for (std::size_t v = 0; v < mf.viewCount; ++v)
            for (std::size_t l = 0; l < mf.lightCount; ++l) {
                half* dst = out.texel(l, v, g);
                // A group the matrix does not fully hold is written as zeros.
                const bool present = 4 * g + 3 < comps;
                const float* src = m.left.data() + (v * mf.lightCount + l) * comps + 4 * g;
                for (int k = 0; k < 4; ++k)
                    dst[k] = present ? half(src[k]) : half(0.0f);
            }
}

} // namespace

// Reads the matrices from the node and passes no tables, so buildFromMatrices loads those itself.
bool DfmfTextures::initFromWvf(wvf::WvfRepresentationNode* node, const std::string& colorSpace, int origin,
                               int target)
{
    if (!isDfmf(node))
        return false;
    auto& chunked = static_cast<wvf::WvfChunkedDataNode&>(*node);
    // The counts the reader checks the matrices against.
    MatFac counts;
    // A temporary holds the counts because this object's own are set only later, in
    // buildFromMatrices.
    counts.viewCount = chunked.viewCount();
    counts.lightCount = chunked.lightCount();
    std::vector<btf::MFStore<float>> matrices;
    if (!counts.readDfmfMatrices(chunked, matrices))
        return false;
    return buildFromMatrices(node, matrices, colorSpace, origin, target);
}

bool DfmfTextures::initFromCPUDecoder(wvf::WvfRepresentationNode* node,
                                      wvf::decoding::v1_5::detail::CPUDecoderInterface* source, int target)
{
    // A null source or another kind of decoder gives false, after which createTextureDecoder reads
    // the node instead.
    auto* cpu = dynamic_cast<DfmfCPU*>(source);
    if (!cpu)
        return false;
    // The matrices are used by reference and stay with the CPU decoder; only its interpolation
    // tables are copied.
    return buildFromMatrices(node, cpu->matrices, cpu->getTargetColorSpaceString(), cpu->getTextureOrigin(), target,
                             cpu);
}

// Shared end of both init methods. It returns false for data that does not fit but throws where a
// lookup table is too large, and neither init method catches that. Uniforms and textures are
// rebuilt from scratch, so a second attempt on the same object does not mix with the first.
bool DfmfTextures::buildFromMatrices(wvf::WvfRepresentationNode* node, const std::vector<btf::MFStore<float>>& matrices,
                                     const std::string& colorSpace, int origin, int target, const MatFac* tables)
{
    if (!isDfmf(node))
        return false;
    auto& chunked = static_cast<wvf::WvfChunkedDataNode&>(*node);
    BASE_LOG(*logger, SeverityLevel::info)
        << "Load data for WvfRepresention " << node->name() << " (" << node->typeKey() << ")";
    // The interpolation tables once the data passed every check below.
    if (!TextureDecoder::initFromWvf(node, colorSpace, origin, target) ||
        !initCommonWithoutTables(chunked, colorSpace, origin))
        return false;
    // Only the Y matrix is tested for its rows here; the texel counts of all three are tested
    // below, once the stored size is known.
    if (matrices.size() != 3 || matrices[0].rows != viewCount * lightCount) {
        BASE_LOG(*logger, SeverityLevel::error) << "WvfDfmfNode corrupt: the factor matrices do not fit the counts";
        return false;
    }
    // A negative size would become a huge unsigned number, so it is raised to 0 and then refused
    // by the check for empty matrices.
    spatialWidth = std::uint64_t(std::max<std::int64_t>(widthPixels, 0));
    spatialHeight = std::uint64_t(std::max<std::int64_t>(heightPixels, 0));

    const btf::MFStore<float>& Y = matrices[0];
    const bool sizedByData = target == kTargetDesktopGL;
    const unsigned usableY = Y.usableComponents(kDfmfYFactors);
    // Desktop GL gets as many luminance factors as the data offers, up to 36. Other targets always
    // get 36, with zeros for those missing.
    const unsigned NY = sizedByData ? usableY : kDfmfYFactors;

    if (!readSynthesisTable(chunked, true, m_synth))
        return false;
    useSynthLookup = !m_synth.empty();
    if (useSynthLookup) {
        // Tested before any texture is built, because the tile numbers have to be kept in a
        // texture later on.
        if (m_synth.numTilesX * m_synth.numTilesY > kMaxLookupSamples)
            lookupTooLarge();
        // From here on the stored image is the tile sheet and no longer the output image.
        spatialWidth = m_synth.numTilesX * m_synth.tileWidth;
        spatialHeight = m_synth.numTilesY * m_synth.tileHeight;
    }
    // All three planes must cover the stored image exactly, since spatialLayers reads the factors
    // by that size alone.
    for (const auto& m : matrices)
        if (m.cols != spatialWidth * spatialHeight || m.cols == 0) {
            BASE_LOG(*logger, SeverityLevel::error)
                << "WvfDfmfNode corrupt: the stored image of " << spatialWidth << " x " << spatialHeight
                << " texels is not the " << m.cols << " texels of the factors";
            return false;
        }
    if (tables) {
        // The CPU decoder read or built them from this representation: the
        // dense grids are costly to build a second time.
        viewLerp = tables->viewLerp;
        lightLerp = tables->lightLerp;
    } else if (!loadInterpolationTables(chunked)) {
        return false;
    }
    usePmap = true;
    // The explicit angular textures and their joined lookup table are built for target 0 only.
    useBdi = target == 0;

    m_uniforms.clear();
    // Must agree with the tile count pmapAngular derives from the group count: 36 factors give 9
    // groups and 3 tiles each way.
    const int tiles = int(std::sqrt(double(NY / 4)));
    m_uniforms["i_num_components"] = int(NY);
    m_uniforms["m33_yuv2rgb"] = std::vector<float>(colorTransform.begin(), colorTransform.end());
    // These two targets take the resolution as a float under another name, so a shader has to ask
    // for the name of its target.
    if (target == ID_WEBGL || target == ID_IOS)
        m_uniforms["f_pmap_resolution"] = float(R);
    else
        m_uniforms["i_pmap_resolution"] = int(R);
    m_uniforms["i_num_comp_tiles_y"] = tiles;
    m_uniforms["i_num_comp_tiles_x"] = tiles;
    if (useSynthLookup) {
        m_uniforms["i_size_synth_map"] = int(m_synth.dims[0]);
        m_uniforms["i_num_synth_tiles"] = int(m_synth.numTilesX * m_synth.numTilesY);
    }

    // Records 0 to 2 are spatial and 3 to 5 angular, followed by the four explicit records if
    // built, with the synthesis map last. All of them together make 11. The full size is set at
    // once, so references into the list stay valid while it is being filled.
    textures.assign(6 + (useBdi ? 4 : 0) + (useSynthLookup ? 1 : 0), DecodedTexture());
    static const char* const kSpatial[] = {"SpatialComponentsY", "SpatialComponentsU", "SpatialComponentsV"};
    static const char* const kAngular[] = {"AngularComponentsY", "AngularComponentsU", "AngularComponentsV"};
    static const char* const kBdi[] = {"AngularComponentsBdiY", "AngularComponentsBdiU", "AngularComponentsBdiV"};
    for (std::size_t c = 0; c < 3; ++c) {
        DecodedTexture& t = textures[c];
        resetRecord(t, kSpatial[c]);
        // U and V are sized by their four factors.
        spatialTexture(matrices[c], c == 0 ? NY : kChromaFactors, c == 0 ? sizedByData : true, t.halfLevels[0]);
        // Y is marked as an array even with one layer. U and V have a single group and become
        // arrays only when synthesis tiles give them more layers.
        setSampling(t, gl::LINEAR_MIPMAP_LINEAR, gl::LINEAR, gl::REPEAT, c == 0 || t.halfLevels[0].depth() > 1);
    }
    for (std::size_t c = 0; c < 3; ++c) {
        const btf::MFStore<float>& m = matrices[c];
        const unsigned requested = c == 0 ? NY : kChromaFactors;
        const unsigned n = m.usableComponents(requested);
        // When Y is not sized by the data it keeps the full requested groups, the missing ones as
        // zeros, so that the tile uniforms stay true.
        const std::size_t groups = (c == 0 && !sizedByData) ? requested / 4 : n / 4;
        DecodedTexture& t = textures[3 + c];
        resetRecord(t, kAngular[c]);
        // No setSampling follows, so the linear, clamped state from resetRecord remains in force.
        pmapAngular(*this, m, groups, t.halfLevels[0]);
    }
    std::size_t next = 6;
    if (useBdi) {
        for (std::size_t c = 0; c < 3; ++c) {
            const btf::MFStore<float>& m = matrices[c];
            const unsigned n = m.usableComponents(c == 0 ? NY : kChromaFactors);
            DecodedTexture& t = textures[next++];
            resetRecord(t, kBdi[c]);
            explicitAngular(*this, m, n / 4, t.halfLevels[0]);
            // Neighbouring texels are separate measured samples, so nearest filtering keeps them
            // from being mixed.
            setSampling(t, gl::NEAREST, gl::NEAREST, gl::CLAMP_TO_EDGE, c == 0);
        }
        DecodedTexture& t = textures[next++];
        resetRecord(t, "AngularIplIndicesWeightsLightView");
        // Both tables go into one texture with a single width and height, so their grids must have
        // equal size.
        if (lightLerp.gridSize() != viewLerp.gridSize()) {
            BASE_LOG(*logger, SeverityLevel::error) << "Light and view tables of different resolutions";
            return false;
        }
        DecodedTexture light, view;
        resetRecord(light, "");
        resetRecord(view, "");
        packLookupIndexTexture(*this, lightLerp, false, light, true, true);
        packLookupIndexTexture(*this, viewLerp, false, view, true, true);
        const HalfTexture& l = light.halfLevels[0];
        const HalfTexture& v = view.halfLevels[0];
        HalfTexture& joined = t.halfLevels[0];
        // Two layers are taken from each table: 0 and 1 belong to the light, 2 and 3 to the view.
        // The three channels match the three samples of a cell.
        joined.resize(v.width(), v.height(), 4, 3);
        joined.copyBlock(0, 0, 0, l, 0, 0, 0, l.width(), l.height(), 2);
        joined.copyBlock(0, 0, 2, v, 0, 0, 0, v.width(), v.height(), 2);
        setSampling(t, gl::NEAREST, gl::NEAREST, gl::CLAMP_TO_EDGE, true);
    }
    if (useSynthLookup) {
        DecodedTexture& t = textures[next++];
        resetRecord(t, "SynthMap");
        HalfTexture& img = t.halfLevels[0];
        img.resize(m_synth.dims[0], m_synth.dims[1], 1, 1);
        half* dst = img.data();
        // Tile numbers are stored as plain values, not scaled to 0 to 1. Half floats hold whole
        // numbers exactly up to 2048.
        for (std::size_t k = 0; k < m_synth.entries.size(); ++k)
            dst[k] = half(float(m_synth.entries[k]));
        // Blending two tile numbers would name an unrelated tile, so filtering is nearest.
        // Repeating matches the modulo that DfmfCPU::eval applies to positions beyond the table.
        setSampling(t, gl::NEAREST, gl::NEAREST, gl::REPEAT, false);
    }
    return true;
}

// Builds one spatial texture for a plane. The sheet is filled first, then cut into tiles, and
// flipped last.
void DfmfTextures::spatialTexture(const btf::MFStore<float>& m, unsigned requested, bool sizedByData,
                                  HalfTexture& img) const
{
    const unsigned n = m.usableComponents(requested);
    // Without sizedByData the layer count follows the request, and spatialLayers fills the surplus
    // with zeros.
    const std::size_t groups = sizedByData ? n / 4 : requested / 4;
    if (m.cols != spatialWidth * spatialHeight)
        LX_THROW_RUNTIME_ERROR("WvfDfmfNode corrupt: the factors do not cover the stored image");
    img.resize(spatialWidth, spatialHeight, groups, 4);
    spatialLayers(m, spatialWidth, spatialHeight, groups, img);
    if (!m_synth.empty())
        synthesisTiles(m_synth, groups, img);
    // Flipping after the cut mirrors each tile within its own layers. On the whole sheet it would
    // also reverse the tile rows, and the numbers in the synthesis map would point to other tiles.
    if (flipV)
        flipRows(img);
}

// ---- Per-view factorisation ---------------------------------------------------------

DpvfTextures::DpvfTextures() : luminanceFactors(kDpvfYFactors) {}
DpvfTextures::~DpvfTextures() = default;

void DpvfTextures::getProperties(ShaderParameterMap& out)
{
    if (&out != &m_uniforms)
        out = m_uniforms;
}

DecodedTexture& DpvfTextures::getTexture(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= textures.size())
        throw std::invalid_argument("index out of range");
    return textures[static_cast<std::size_t>(index)];
}

const DecodedTexture& DpvfTextures::getTexture(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= textures.size())
        throw std::invalid_argument("index out of range");
    return textures[static_cast<std::size_t>(index)];
}

// Only desktop GL has shader text for this variant; other targets get an empty string. gamma must
// have been set by initialisation for the define to be right.
std::string DpvfTextures::getShaderSource()
{
    if (targetSystem != kTargetDesktopGL)
        return std::string();
    std::string text = gamma == 0.5f ? "#define GAMMA_INV2\n" : "";
    text += dpvfBtfShaderBlock;
    text += svbrdfLightingShaderBody;
    return text;
}

namespace {

// Raises what buildTextures raises for matrices it cannot use.
void checkDpvfMatrices(const DpvfTextures& d, const std::vector<btf::MFStore<float>>& matrices)
{
    // The 256 views allowed give the indices 0 to 255, which just fit the 8-bit values
    // buildTextures takes from the view table.
    if (d.viewCount > kMaxViewGridSamples)
        lookupTooLarge();
    const std::size_t views = std::size_t(d.viewCount);
    // Expects a Y, U, V triple for each view. Zero views are refused by themselves, since an empty
    // list would otherwise match.
    if (views == 0 || matrices.size() != views * 3)
        LX_THROW_RUNTIME_ERROR("WvfDpvfNode corrupt: the factor matrices do not fit the views");
    const std::size_t W = std::size_t(std::max<std::int64_t>(d.widthPixels, 0));
    const std::size_t H = std::size_t(std::max<std::int64_t>(d.heightPixels, 0));
    // Each matrix has a row per light and a column per texel. buildTextures addresses both without
    // further tests, so this check protects its loops.
    for (const auto& m : matrices)
        if (m.cols != W * H || m.rows != d.lightCount)
            LX_THROW_RUNTIME_ERROR("WvfDpvfNode corrupt: the factor matrices do not fit the stored image");
}

} // namespace

// The part that both init methods share: it sets the counts, sizes, gamma and colour transform,
// and then the uniforms taken from them. It must come before the matrices are read or checked,
// because both steps use these counts.
bool DpvfTextures::initCommonState(wvf::WvfRepresentationNode* node, const std::string& colorSpace, int origin,
                                   int target)
{
    if (!isDpvf(node))
        return false;
    BASE_LOG(*logger, SeverityLevel::info)
        << "Load data for WvfRepresention " << node->name() << " (" << node->typeKey() << ")";
    // The interpolation tables come once the matrices passed their checks.
    if (!TextureDecoder::initFromWvf(node, colorSpace, origin, target) ||
        !initCommonWithoutTables(static_cast<wvf::WvfChunkedDataNode&>(*node), colorSpace, origin))
        return false;
    m_uniforms.clear();
    m_uniforms["i_num_components"] = int(kDpvfYFactors);
    m_uniforms["i_num_view_factors"] = int(viewCount);
    m_uniforms["m33_yuv2rgb"] = std::vector<float>(colorTransform.begin(), colorTransform.end());
    return true;
}

// Refuses with false for a wrong node or unreadable data, but matrices that do not fit raise an
// exception that is not caught here.
bool DpvfTextures::initFromWvf(wvf::WvfRepresentationNode* node, const std::string& colorSpace, int origin,
                               int target)
{
    if (!initCommonState(node, colorSpace, origin, target))
        return false;
    auto& chunked = static_cast<wvf::WvfChunkedDataNode&>(*node);
    std::vector<btf::MFStore<float>> matrices;
    if (!readDpvfMatrices(chunked, matrices))
        return false;
    checkDpvfMatrices(*this, matrices);
    if (!loadInterpolationTables(chunked))
        return false;
    buildTextures(matrices);
    return true;
}

bool DpvfTextures::initFromCPUDecoder(wvf::WvfRepresentationNode* node,
                                      wvf::decoding::v1_5::detail::CPUDecoderInterface* source, int target)
{
    // The source is tested for null before it is asked for its colour space and origin.
    if (!source || !initCommonState(node, source->getTargetColorSpaceString(), source->getTextureOrigin(), target))
        return false;
    // A decoder of another kind ends here with false, although the common state is already set.
    // createTextureDecoder then runs initFromWvf on this object, which sets that state again.
    auto* cpu = dynamic_cast<DpvfCPU*>(source);
    if (!cpu)
        return false;
    checkDpvfMatrices(*this, cpu->matrices);
    // The CPU decoder read or built the tables from this representation.
    viewLerp = cpu->viewLerp;
    lightLerp = cpu->lightLerp;
    buildTextures(cpu->matrices);
    return true;
}

// Builds seven records: the view table at 0, angular factors at 1 to 3 and spatial factors at 4 to
// 6. The interpolation tables must be loaded before this call, as both are read here.
void DpvfTextures::buildTextures(const std::vector<btf::MFStore<float>>& matrices)
{
    checkDpvfMatrices(*this, matrices);
    const std::size_t views = std::size_t(viewCount);
    const std::size_t W = std::size_t(std::max<std::int64_t>(widthPixels, 0));
    const std::size_t H = std::size_t(std::max<std::int64_t>(heightPixels, 0));
    textures.assign(7, DecodedTexture());

    // Kind 0: the view table, indices in rows 0 .. S - 1, weights below.
    {
        DecodedTexture& t = textures[0];
        resetRecord(t, "AngularIplLookupWeights");
        std::vector<std::uint8_t> indices;
        std::vector<float> weights;
        viewLerp.denseGrid(indices, weights);
        const std::size_t S = std::size_t(viewLerp.gridSize());
        HalfTexture& img = t.halfLevels[0];
        // The table has S by S cells with three samples each. Doubling the height puts the weights
        // of a cell S rows below its indices.
        img.resize(S, 2 * S, 1, 3);
        for (std::size_t cell = 0; cell < S * S; ++cell) {
            half* idx = img.data() + cell * 3;
            half* wgt = img.data() + (S * S + cell) * 3;
            for (std::size_t k = 0; k < 3; ++k) {
                // Stores the middle of the view's slot in the range 0 to 1. With 100 views, index
                // 20 becomes 0.205, and times 100 that is 20.5, so the rounding to half precision
                // cannot push it into a neighbouring view.
                idx[k] = half((float(indices[cell * 3 + k]) + 0.5f) / float(views));
                wgt[k] = half(weights[cell * 3 + k]);
            }
        }
        // Indices must not be blended, and linear filtering at the seam would mix them with the
        // weights below.
        setSampling(t, gl::NEAREST, gl::NEAREST, gl::CLAMP_TO_EDGE, false);
    }
    static const char* const kAngular[] = {"AngularComponentsY", "AngularComponentsU", "AngularComponentsV"};
    static const char* const kSpatial[] = {"SpatialComponentsY", "SpatialComponentsU", "SpatialComponentsV"};
    for (std::size_t c = 0; c < 3; ++c) {
        // The factor count comes from the first view's matrix, since the records of all views
        // share one layout.
        const unsigned n = matrices[c].usableComponents(c == 0 ? luminanceFactors : kChromaFactors);
        const std::size_t groups = n / 4;
        // Every view's record is read with the first view's count.
        for (std::size_t w = 0; w < views; ++w)
            if (matrices[w * 3 + c].components < n)
                LX_THROW_RUNTIME_ERROR("Less than 4 components not allowed");
        DecodedTexture& a = textures[1 + c];
        resetRecord(a, kAngular[c]);
        HalfTexture& ang = a.halfLevels[0];
        // Layers are grouped by view: with two groups, view 5 uses layers 10 and 11. The spatial
        // texture follows the same order, so one layer number fits both.
        ang.resize(R, R, views * groups, 4);
        for (std::size_t j = 0; j < R; ++j)
            for (std::size_t k = 0; k < R; ++k) {
                std::int32_t li[3];
                float lw[3];
                // The light cell depends only on the texel, so it is worked out once and serves
                // every view and group.
                lerpCell(lightLerp, (float(k) + 0.5f) / float(R), (float(j) + 0.5f) / float(R), li, lw);
                for (std::size_t w = 0; w < views; ++w) {
                    const btf::MFStore<float>& m = matrices[w * 3 + c];
                    const std::size_t comps = std::size_t(m.components);
                    for (std::size_t g = 0; g < groups; ++g) {
                        double sum[4] = {0, 0, 0, 0};
                        for (int q = 0; q < 3; ++q) {
                            // A sample outside the light count is skipped, and the remaining
                            // weights are used as they are.
                            if (li[q] < 0 || std::uint64_t(li[q]) >= lightCount)
                                continue;
                            // The view is fixed by the matrix, so the light index is the row; 4 *
                            // g then leads to the group within it.
                            const float* src = m.left.data() + std::size_t(li[q]) * comps + 4 * g;
                            for (int e = 0; e < 4; ++e)
                                sum[e] += double(lw[q]) * double(src[e]);
                        }
                        half* dst = ang.texel(k, j, w * groups + g);
                        for (int e = 0; e < 4; ++e)
                            dst[e] = half(float(sum[e]));
                    }
                }
            }
        // Only lights are blended by the filter, inside a layer. Views lie in separate layers and
        // are combined through the view table.
        setSampling(a, gl::LINEAR, gl::LINEAR, gl::CLAMP_TO_EDGE, true);

        DecodedTexture& s = textures[4 + c];
        resetRecord(s, kSpatial[c]);
        HalfTexture& spa = s.halfLevels[0];
        spa.resize(W, H, views * groups, 4);
        for (std::size_t w = 0; w < views; ++w)
            spatialLayers(matrices[w * 3 + c], W, H, groups, spa, w * groups);
        // Runs once after all views are in place, as flipRows mirrors every layer; a call for each
        // view would flip the earlier ones again.
        if (flipV)
            flipRows(spa);
        setSampling(s, gl::LINEAR_MIPMAP_LINEAR, gl::LINEAR, gl::REPEAT, true);
    }
}

// The key is the one DfmfCPU is registered under, in a separate registry, so one node leads to
// both decoders.
void registerDfmfTextures(TextureDecoderRegistry& registry)
{
    registry.registerCreator(dfmfRegistryKey(), &createDecoder<TextureDecoderInterface, DfmfTextures>);
}

void registerDpvfTextures(TextureDecoderRegistry& registry)
{
    registry.registerCreator(dpvfRegistryKey(), &createDecoder<TextureDecoderInterface, DpvfTextures>);
}

} // namespace LUMERIX::decode
