/*
 * Loads a material stored as three bands of factorised blocks and evaluates the colour of one
 * texel for a view and a light direction. Reading fills the header, the index arrays shared by the
 * bands, the blocks and finally the interpolation tables over the measured directions. It checks
 * the indices once, so that evaluation can use them without bounds tests. Evaluation by direction
 * vectors converts them to square coordinates and goes through the evaluation by coordinates,
 * which gives black until something has been read. The texture and shader queries throw.
 */
#include <LUMERIX/legacy/Bwf.h>

#include "../common/LegacyStream.h"
#include "TexelLookup.h"

#include <LUMERIX/utils/HemisphereLerp.h>
#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/StringUtils.h>
#include <base/Logging.h>

#include <Imath/half.h>

#include <algorithm>
#include <cmath>
#include <istream>

namespace LUMERIX::legacy::btfdecode {

namespace {

using common::corrupt;

constexpr float kPixelSize = 0.05615234375f;
// The smallest encoded store: scalar size and three counts.
constexpr std::uint64_t kMinStoreBytes = 13;

// Lays the points out as u, v pairs in the header's order, so direction i sits at 2 * i. The
// interpolation tables then return indices that are direction indices, which evalCoordinates
// relies on.
std::vector<float> discPoints(const std::vector<Direction>& directions)
{
    std::vector<float> points;
    points.reserve(directions.size() * 2);
    for (const Direction& d : directions) {
        float u = 0.0f, v = 0.0f;
        utils::directionToStereographic(d[0], d[1], u, v);
        points.push_back(u);
        points.push_back(v);
    }
    return points;
}

// The stream is asked for the bytes before the vector grows, so a count that the data cannot back
// fails without a large allocation.
void readIndices(common::LegacyStream& s, std::vector<std::uint32_t>& out, std::uint64_t count, const char* field)
{
    s.require(count, 4, field);
    out.resize(std::size_t(count));
    for (std::uint32_t& v : out)
        v = s.u32();
}

// The noreturn attribute lets the functions with a return value below end in this call without a
// return statement.
[[noreturn]] void notImplemented()
{
    LX_THROW_RUNTIME_ERROR("not implemented");
}

} // namespace

bwf::bwf() = default;
bwf::~bwf() = default;

// Path, flags and progress are ignored; scale sets the share of components to keep. The order of
// the reads is the file's layout and must not change.
void bwf::read(std::istream& in, const std::wstring&, unsigned, utils::ProgressListener*, float scale)
{
    header.read(in, kSignature);
    // Needs the header already read, since it also copies the texel size from it.
    setXmlText(header.xml);
    common::LegacyStream s(in);
    const std::uint32_t stored = s.u32();
    numClusters = s.u32();
    blocksPerCluster = s.u32();
    decorrelation = s.u32();
    // Three values are read and dropped, to bring the stream to the first index array.
    for (int i = 0; i < 3; ++i)
        s.u32();

    const std::uint64_t viewCount = header.views.size();
    const std::uint64_t lightCount = header.lights.size();
    if (viewCount == 0)
        corrupt("view count");
    if (lightCount == 0)
        corrupt("light count");
    if (header.width == 0 || header.height == 0)
        corrupt("size");
    // In 64 bits: neither product may wrap.
    const std::uint64_t texels = std::uint64_t(header.width) * header.height;
    const std::uint64_t pairs = viewCount * lightCount;
    const std::uint64_t blocks = std::uint64_t(numClusters) * blocksPerCluster;
    // At least one block must exist, because the component count of a band is taken from its first
    // store.
    if (blocks == 0)
        corrupt("block count");

    // With 8 stored components, a scale of 0.5 keeps 4, 0.05 keeps 1 and 2 keeps 8. A scale that
    // is not finite keeps 1. Limiting the double to the stored count before the cast keeps the
    // conversion in the range of unsigned.
    const double scaled = std::isfinite(scale) ? double(stored) * double(scale) : 1.0;
    const unsigned maxComponents =
        std::min<unsigned>(stored, scaled >= 1.0 ? unsigned(std::min(scaled, double(stored))) : 1u);
    BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::info) << "Load blocks per band...";
    for (int b = 0; b < 3; ++b) {
        std::vector<std::uint32_t> cluster, row, block, pairRow;
        readIndices(s, cluster, texels, "texel clusters");
        readIndices(s, row, texels, "texel rows");
        readIndices(s, block, pairs, "angular blocks");
        readIndices(s, pairRow, pairs, "angular rows");
        s.require(blocks, kMinStoreBytes, "block count");
        std::vector<btf::MFStore<half>>& stores = bandBlocks[std::size_t(b)];
        stores.assign(std::size_t(blocks), btf::MFStore<half>());
        // The stores read from the stream itself, going on where s stopped, so s must not read
        // ahead.
        for (btf::MFStore<half>& store : stores)
            store.read(in, maxComponents);
        renderComponents[std::size_t(b)] = unsigned(stores.front().components);
        BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::info)
            << "Band " << b << " has " << renderComponents[std::size_t(b)] << " components";
        // Evaluation uses one set of indices for all bands. The first band's arrays are kept, and
        // the others must be identical or the file is refused.
        if (b == 0) {
            texelCluster.swap(cluster);
            texelRow.swap(row);
            angularBlock.swap(block);
            angularRow.swap(pairRow);
        } else if (cluster != texelCluster || row != texelRow || block != angularBlock || pairRow != angularRow) {
            LX_THROW_RUNTIME_ERROR("Per-channel cluster indices not supported");
        }
    }
    // Every index must select a row that is there, in every band: a texel's
    // row in the right rows of each block of its cluster (a cluster beyond
    // the clusters stays black), a pair's block within the cluster's blocks
    // and its row in the left rows of that block of every cluster. The
    // smallest right row count of each cluster and the smallest left row
    // count of each block index, over the bands, decide these, so that each
    // block and each index is visited once: a file of many small blocks then
    // opens in time proportional to its size.
    std::vector<std::uint64_t> clusterCols(numClusters, UINT64_MAX), blockRows(blocksPerCluster, UINT64_MAX);
    for (const auto& stores : bandBlocks)
        for (std::uint64_t m = 0; m < numClusters; ++m)
            for (std::uint64_t b = 0; b < blocksPerCluster; ++b) {
                // Blocks lie cluster by cluster: with 4 blocks per cluster, block 1 of cluster 2
                // is store 9.
                const btf::MFStore<half>& store = stores[m * blocksPerCluster + b];
                clusterCols[m] = std::min(clusterCols[m], store.cols);
                blockRows[b] = std::min(blockRows[b], store.rows);
            }
    for (std::uint64_t t = 0; t < texels; ++t) {
        const std::uint64_t m = texelCluster[t];
        if (m < numClusters && texelRow[t] >= clusterCols[m])
            corrupt("texel rows");
    }
    for (std::uint64_t p = 0; p < pairs; ++p) {
        // The block must be tested first, as it indexes blockRows in the next test.
        if (angularBlock[p] >= blocksPerCluster)
            corrupt("angular blocks");
        if (angularRow[p] >= blockRows[angularBlock[p]])
            corrupt("angular rows");
    }

    BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::info) << "Prepare Lerp-tables...";
    angular.viewCount = viewCount;
    angular.lightCount = lightCount;
    angular.viewLerp.build(discPoints(header.views), nullptr);
    angular.lightLerp.build(discPoints(header.lights), nullptr);
}

// Can replace the text after loading. The size comes from the binary header, not from the XML, and
// pixel sizes fall back to the defaults set here.
void bwf::setXmlText(const std::string& text)
{
    header.xml = text;
    common::XmlHeaderDefaults defaults;
    defaults.pixelSizeX = defaults.pixelSizeY = kPixelSize;
    xmlHeader.parse(text, defaults);
    width = header.width;
    height = header.height;
}

// Sums up to nine combinations of three view and three light neighbours. Each adds, per band, the
// dot product of the pair's left row and the texel's right row, weighted by both interpolation
// weights. The alpha pointer may be null.
void bwf::evalCoordinates(Vec3& rgb, float* alpha, const float view[2], const float light[2], const float uv[2],
                          bool reducedQuality, int encoding) const
{
    if (alpha)
        *alpha = 1.0f;
    rgb = {0.0f, 0.0f, 0.0f};
    if (texelCluster.empty())
        return;
    // The second coordinate is negated, so it runs against the order of the stored rows. Row 3,
    // column 5 at width 256 is texel 773.
    const std::uint64_t t = wrappedTexel(-uv[1], height) * width + wrappedTexel(uv[0], width);
    const std::uint64_t m = texelCluster[t], r = texelRow[t];
    // Such texels are let through by read and stay black; the test must come before m selects a
    // block.
    if (m >= numClusters)
        return;
    if (encoding != ENCODING_PARABOLIC && encoding != ENCODING_SPHERICAL)
        LX_THROW_RUNTIME_ERROR("Unsupported direction encoding " + std::to_string(encoding));
    const int mode = encoding == ENCODING_PARABOLIC ? utils::kPointDisc : utils::kPointAngles;
    std::int32_t vi[3], li[3];
    float vw[3], lw[3];
    angular.viewLerp.weights(view, vi, vw, mode);
    angular.lightLerp.weights(light, li, lw, mode);
    // Only the first band is shortened for reduced quality, in whole components: 7 become 3.
    const std::size_t nY = reducedQuality ? renderComponents[0] / 2 : renderComponents[0];
    const std::size_t nU = renderComponents[1], nV = renderComponents[2];
    float Y = 0.0f, U = 0.0f, V = 0.0f;
    for (int a = 0; a < 3; ++a) {
        // Skips corners without weight or without a measured direction. The remaining weights are
        // not rescaled.
        if (vw[a] == 0.0f || vi[a] < 0 || std::uint64_t(vi[a]) >= angular.viewCount)
            continue;
        for (int b = 0; b < 3; ++b) {
            if (lw[b] == 0.0f || li[b] < 0 || std::uint64_t(li[b]) >= angular.lightCount)
                continue;
            // Pairs are ordered by view, then light: with 151 lights, view 2 and light 5 give pair
            // 307.
            const std::uint64_t p = std::uint64_t(vi[a]) * angular.lightCount + std::uint64_t(li[b]);
            const std::size_t block = std::size_t(m * blocksPerCluster + angularBlock[p]);
            const std::size_t row = angularRow[p];
            const float w = vw[a] * lw[b];
            Y += w * bandBlocks[0][block].dot(row, r, nY);
            U += w * bandBlocks[1][block].dot(row, r, nU);
            V += w * bandBlocks[2][block].dot(row, r, nV);
        }
    }
    // Here the bands hold a brightness and two colour differences. Y = 0.5, U = 0.1, V = 0 gives
    // about (0.5, 0.461, 0.703). Any other value of decorrelation returns the bands as they are.
    if (decorrelation == 1)
        rgb = {Y + 1.13983f * V, Y - 0.39465f * U - 0.5806f * V, Y + 2.03211f * U};
    else
        rgb = {Y, U, V};
}

void bwf::evalDirections(Vec3& rgb, float* alpha, const Vec3& view, const Vec3& light, const float uv[2],
                         bool reducedQuality) const
{
    float v[2], l[2];
    decode::directionToSquare(view.data(), v[0], v[1]);
    decode::directionToSquare(light.data(), l[0], l[1]);
    evalCoordinates(rgb, alpha, v, l, uv, reducedQuality, ENCODING_PARABOLIC);
}

unsigned bwf::getNumTextures(RenderTarget) const
{
    notImplemented();
}

void bwf::getTexture(unsigned, RenderTarget, decode::DecodedTexture&, ShaderParameterMap&) const
{
    notImplemented();
}

void bwf::getShaderParameters(ShaderParameterMap&, RenderTarget) const
{
    notImplemented();
}

std::string bwf::getShaderSource(RenderTarget) const
{
    notImplemented();
}

} // namespace LUMERIX::legacy::btfdecode
