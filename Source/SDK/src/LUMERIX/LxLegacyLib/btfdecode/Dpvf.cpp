/*
 * Decodes materials that are factorised separately for each view: a band holds one store per view,
 * with a row for each texel and a column for each light. Reading checks and loads these stores,
 * applies the XML settings and then builds the interpolation tables for views and lights.
 * Evaluation interpolates over the lights inside each neighbouring view and then over the views.
 * Textures are built together on the first request and kept in m_textures, which has to be dropped
 * whenever the factors or the component counts change.
 */
#include <LUMERIX/legacy/Dpvf.h>

#include "../common/LegacyStream.h"
#include "LegacyGlsl.h"
#include "TexelLookup.h"

#include <LUMERIX/decode/DfmfKernels.h>
#include <LUMERIX/decode/DfmfTextures.h>
#include <LUMERIX/utils/HemisphereLerp.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/Progress.h>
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
// Limits per store, and thus per view, indexed by the render quality 0 to 2.
constexpr unsigned kYCaps[3] = {4, 8, 12};
constexpr unsigned kUVCaps[3] = {3, 4, 5};

std::vector<float> discPoints(const std::vector<Direction>& directions)
{
    // Two floats per direction in stored order, so that an index from the interpolation tables
    // selects the matching view store or light column.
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

// A store with its sides exchanged (lights as left rows, texels as right
// rows) and widened: the orientation of the current per-view factorisations,
// whose texture kernels take it.
btf::MFStore<float> exchanged(const btf::MFStore<half>& s)
{
    btf::MFStore<float> f;
    // The dimensions change places along with the sides; otherwise the element counts of left and
    // right would no longer agree with rows and cols.
    f.rows = s.cols;
    f.cols = s.rows;
    f.components = s.components;
    f.left.resize(s.right.size());
    f.right.resize(s.left.size());
    std::transform(s.right.begin(), s.right.end(), f.left.begin(), [](half h) { return float(h); });
    std::transform(s.left.begin(), s.left.end(), f.right.begin(), [](half h) { return float(h); });
    return f;
}

} // namespace

pvf::pvf() = default;
pvf::~pvf() = default;

void pvf::read(std::istream& in, const std::wstring& path, unsigned, utils::ProgressListener* progress, float scale)
{
    // Textures from an earlier read would show the old factors.
    m_textures.reset();
    header.read(in, kSignature);
    common::LegacyStream s(in);
    const std::uint32_t stored = s.u32();
    decorrelation = s.u32();
    // Skips 12 + 36 + 8 = 56 bytes. They must be consumed, since the first store follows directly.
    char unused[3 * 4 + 36 + 2 * 4];
    s.bytes(unused, sizeof unused);

    const std::uint64_t viewCount = header.views.size();
    const std::uint64_t lightCount = header.lights.size();
    if (viewCount == 0)
        corrupt("view count");
    if (lightCount == 0)
        corrupt("light count");
    if (header.width == 0 || header.height == 0)
        corrupt("size");
    // Every store takes at least its scalar size and three counts.
    s.require(viewCount * 3, 13, "view count");
    const std::uint64_t texels = std::uint64_t(header.width) * header.height;

    // Computed in double, where the stored count is exact: 12 components with a scale of 0.25 load
    // 3. A small scale still loads 1, and one above 1 loads no more than are stored.
    const double scaled = std::isfinite(scale) ? double(stored) * double(scale) : 1.0;
    const unsigned maxComponents =
        std::min<unsigned>(stored, scaled >= 1.0 ? unsigned(std::min(scaled, double(stored))) : 1u);
    BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::info)
        << "Load per-view factors per band...";
    for (int b = 0; b < 3; ++b) {
        std::vector<btf::MFStore<half>>& stores = bandBlocks[std::size_t(b)];
        // The view count has been held against the space its stores need before this creates one
        // store per view.
        stores.assign(std::size_t(viewCount), btf::MFStore<half>());
        // The file holds the stores of all views for one band before the next band begins.
        for (btf::MFStore<half>& store : stores) {
            store.read(in, maxComponents);
            // Texels are the rows and lights the columns here. evalCoordinates passes its indices
            // to dot in that order, so both sizes have to match.
            if (store.rows != texels)
                corrupt("band " + std::to_string(b) + " rows");
            if (store.cols != lightCount)
                corrupt("band " + std::to_string(b) + " cols");
        }
        renderComponents[std::size_t(b)] = unsigned(stores.front().components);
        // The bands take 80 percent of the progress, about 27 percent each, and the two tables 10
        // percent each.
        if (progress)
            progress->setProgress(double(b + 1) / 3.0 * 0.8);
    }

    BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::info) << "Parse Xml...";
    const std::string narrow = utils::toNarrowString(path, utils::StringEncoding::FileSystem);
    const std::size_t slash = narrow.find_last_of('/');
    xmlHeader.sourceFolder = slash == std::string::npos ? std::string() : narrow.substr(0, slash + 1);
    // Comes after the stores are loaded, because the component limits are applied to the counts
    // found in them.
    setXmlText(header.xml);
    BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::info)
        << "Render components " << renderComponents[0] << ", " << renderComponents[1] << ", "
        << renderComponents[2];

    BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::info) << "Prepare Lerp-tables...";
    // evalCoordinates compares interpolated indices with these counts before it uses them.
    angular.viewCount = viewCount;
    angular.lightCount = lightCount;
    angular.flipV = false;
    angular.viewLerp.build(discPoints(header.views), nullptr);
    if (progress)
        progress->setProgress(0.9);
    angular.lightLerp.build(discPoints(header.lights), nullptr);
    if (progress)
        progress->setProgress(1.0);
}

// Replaces the settings without reading the factors again. This format has no synthesis map, so
// the rendered size is the stored size.
void pvf::setXmlText(const std::string& text)
{
    header.xml = text;
    common::XmlHeaderDefaults defaults;
    defaults.pixelSizeX = defaults.pixelSizeY = kPixelSize;
    xmlHeader.parse(text, defaults);
    width = header.width;
    height = header.height;
    applyRenderCaps();
    // The cached textures were built with the former number of luminance components.
    m_textures.reset();
}

// Takes the smaller of the stored count and the limit of the quality: at quality 1, ten stored
// components give 8 for the first band and 4 for the others. The first view's store speaks for its
// whole band, and without stores the count is 0.
void pvf::applyRenderCaps()
{
    const int q = std::clamp(xmlHeader.renderQuality, 0, 2);
    for (int b = 0; b < 3; ++b) {
        const std::vector<btf::MFStore<half>>& stores = bandBlocks[std::size_t(b)];
        const unsigned have = stores.empty() ? 0u : unsigned(stores.front().components);
        renderComponents[std::size_t(b)] = std::min(have, b == 0 ? kYCaps[q] : kUVCaps[q]);
    }
}

// Works on up to three views and three lights. The unnamed flag for reduced quality has no effect
// in this format.
void pvf::evalCoordinates(Vec3& rgb, float* alpha, const float view[2], const float light[2], const float uv[2],
                          bool, int encoding) const
{
    if (alpha)
        *alpha = 1.0f;
    if (encoding != ENCODING_PARABOLIC && encoding != ENCODING_SPHERICAL)
        LX_THROW_RUNTIME_ERROR("Unsupported direction encoding " + std::to_string(encoding));
    const int mode = encoding == ENCODING_PARABOLIC ? utils::kPointDisc : utils::kPointAngles;
    std::int32_t vi[3], li[3];
    float vw[3], lw[3];
    angular.viewLerp.weights(view, vi, vw, mode);
    angular.lightLerp.weights(light, li, lw, mode);
    // Row times width plus column. The negated v makes the stored rows run against the v axis.
    const std::uint64_t texel = wrappedTexel(-uv[1], height) * width + wrappedTexel(uv[0], width);
    float Y = 0.0f, U = 0.0f, V = 0.0f;
    for (int p = 0; p < 3; ++p) {
        // Views without weight or outside the stored range are passed over, as the index selects a
        // store directly.
        if (vw[p] == 0.0f || vi[p] < 0 || std::uint64_t(vi[p]) >= angular.viewCount)
            continue;
        const std::size_t v = std::size_t(vi[p]);
        // Sums over the lights of this one view, which are weighted by the view as a whole after
        // the inner loop.
        float sy = 0.0f, su = 0.0f, sv = 0.0f;
        for (int q = 0; q < 3; ++q) {
            if (lw[q] == 0.0f || li[q] < 0 || std::uint64_t(li[q]) >= angular.lightCount)
                continue;
            const std::size_t l = std::size_t(li[q]);
            float y = bandBlocks[0][v].dot(texel, l, renderComponents[0]);
            float u = bandBlocks[1][v].dot(texel, l, renderComponents[1]);
            float w = bandBlocks[2][v].dot(texel, l, renderComponents[2]);
            // The luminance is stored as a root and the chroma relative to it, so y is squared
            // before it scales the others: 0.5 and 0.2 become 0.25 and 0.05.
            if (decorrelation == 3) {
                y *= y;
                u *= y;
                w *= y;
            }
            sy += lw[q] * y;
            su += lw[q] * u;
            sv += lw[q] * w;
        }
        Y += vw[p] * sy;
        U += vw[p] * su;
        V += vw[p] * sv;
    }
    // Modes 1 to 3 hold luminance and chroma and are converted to RGB; mode 2 holds roots, which
    // are squared after the conversion. For other values the bands already are RGB.
    if (decorrelation >= 1 && decorrelation <= 3) {
        rgb = {Y + 1.13983f * V, Y - 0.39465f * U - 0.5806f * V, Y + 2.03211f * U};
        if (decorrelation == 2)
            for (float& c : rgb)
                c *= c;
    } else {
        rgb = {Y, U, V};
    }
    // The negated test turns NaN into 0 as well as negative values.
    for (float& c : rgb)
        if (!(c >= 0.0f))
            c = 0.0f;
}

void pvf::evalDirections(Vec3& rgb, float* alpha, const Vec3& view, const Vec3& light, const float uv[2],
                         bool reducedQuality) const
{
    float v[2], l[2];
    decode::directionToSquare(view.data(), v[0], v[1]);
    decode::directionToSquare(light.data(), l[0], l[1]);
    evalCoordinates(rgb, alpha, v, l, uv, reducedQuality, ENCODING_PARABOLIC);
}

// The first call builds all textures at once, and later calls only copy from the cache until a new
// read or XML text clears it.
void pvf::getTexture(unsigned index, RenderTarget target, decode::DecodedTexture& texture,
                     ShaderParameterMap&) const
{
    if (!m_textures) {
        auto builder = std::make_shared<decode::DpvfTextures>();
        // Copies the interpolation tables and counts into the base part of the builder.
        static_cast<decode::MatFac&>(*builder) = angular;
        builder->widthPixels = std::int64_t(header.width);
        builder->heightPixels = std::int64_t(header.height);
        builder->luminanceFactors = renderComponents[0];
        // One matrix per view and band with the bands running fastest, so view 2, band 1 is at 2 *
        // 3 + 1 = 7.
        std::vector<btf::MFStore<float>> matrices;
        matrices.reserve(std::size_t(angular.viewCount) * 3);
        for (std::size_t v = 0; v < angular.viewCount; ++v)
            for (std::size_t b = 0; b < 3; ++b)
                matrices.push_back(exchanged(bandBlocks[b][v]));
        builder->buildTextures(matrices);
        // Stored only after the build has finished, so an exception leaves the cache empty and the
        // next call tries again.
        m_textures = std::move(builder);
    }
    // An index past the set gives an empty level instead of an error.
    if (index >= m_textures->textures.size()) {
        texture.halfLevels.assign(1, utils::Texture<half>());
        texture.byteLevels.clear();
        return;
    }
    texture = m_textures->textures[index];
    // The suffix is added to the caller's texture, and the cached one keeps its plain name for
    // other targets.
    if (target == RENDER_CGFX)
        texture.name += "Sampler";
}

void pvf::getShaderParameters(ShaderParameterMap& parameters, RenderTarget) const
{
    parameters["i_num_components"] = int(renderComponents[0]);
    parameters["i_num_view_factors"] = int(angular.viewCount);
    parameters["i_decorrelation"] = int(decorrelation);
}

// Returns shading code for GLSL only. CGFX throws, and the remaining targets, WebGL among them,
// get a comment padded with spaces to 512 characters.
std::string pvf::getShaderSource(RenderTarget target) const
{
    if (target == RENDER_CGFX)
        LX_THROW_RUNTIME_ERROR("RENDER_CGFX not supported");
    if (target == RENDER_GLSL)
        return std::string(dpvfGlslText()) + legacyMainGlslText();
    std::string text = "// no shading for this target\n";
    text.resize(512, ' ');
    return text;
}

} // namespace LUMERIX::legacy::btfdecode
