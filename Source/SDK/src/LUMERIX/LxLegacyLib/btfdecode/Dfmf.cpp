/*
 * Decodes materials whose three colour bands are each stored as one factorised matrix, with a row
 * for each pair of view and light and a column for each texel. Reading fills the header and the
 * band stores first, then derives the render size, synthesis table and component counts from the
 * XML, and last builds the angular interpolation tables. Evaluation blends the measured directions
 * around the query and multiplies out the factors for one texel. The texture methods hand the same
 * factors to a renderer, with shader parameters that describe their layout. Both uses need a
 * completed read.
 */
#include <LUMERIX/legacy/Dfmf.h>

#include "../common/LegacyStream.h"
#include "LegacyGlsl.h"
#include "TexelLookup.h"

#include <LUMERIX/decode/DfmfKernels.h>
#include <LUMERIX/utils/HemisphereLerp.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/Progress.h>
#include <LUMERIX/utils/core/StringUtils.h>
#include <base/Logging.h>

#include <Imath/half.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <istream>

namespace LUMERIX::legacy::btfdecode {

namespace {

using common::corrupt;
using HalfTexture = utils::Texture<half>;

// Passed to the XML parser as the default pixel size in both directions.
constexpr float kPixelSize = 0.05615234375f;
// Upper limits for the components per band, indexed by the render quality 0 to 2. The Y limits
// fill whole four-channel layers in a square grid: 36 / 4 = 9 is 3 by 3, and 100 / 4 = 25 is 5 by
// 5, which getShaderParameters relies on.
constexpr unsigned kYCaps[3] = {36, 36, 100};
constexpr unsigned kUVCaps[3] = {4, 4, 8};

void status(utils::ProgressListener* progress, const wchar_t* text)
{
    if (progress)
        progress->setStatusText(text);
}

void progressTo(utils::ProgressListener* progress, double fraction)
{
    if (progress)
        progress->setProgress(fraction);
}

// The disc points of stored (theta, phi) directions.
std::vector<float> discPoints(const std::vector<Direction>& directions)
{
    // Flat list u0, v0, u1, v1 and so on, in the order of the directions, so that the indices from
    // the interpolation tables are also indices into the stored views or lights.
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

// Only the rows of one side, widened for the shared float kernels.
btf::MFStore<float> widened(const btf::MFStore<half>& s, bool leftSide)
{
    // The other side stays empty, so the result suits only a kernel that reads the requested side.
    // Leaving it out saves the memory of a second float copy.
    btf::MFStore<float> f;
    f.rows = s.rows;
    f.cols = s.cols;
    f.components = s.components;
    const std::vector<half>& from = leftSide ? s.left : s.right;
    std::vector<float>& to = leftSide ? f.left : f.right;
    to.resize(from.size());
    std::transform(from.begin(), from.end(), to.begin(), [](half h) { return float(h); });
    return f;
}


void resetTexture(decode::DecodedTexture& t)
{
    t.minFilter = decode::gl::LINEAR;
    t.magFilter = decode::gl::LINEAR;
    t.isTextureArray = false;
    t.wrapS = t.wrapT = t.wrapR = decode::gl::CLAMP_TO_EDGE;
    // Leaves exactly one empty level, which getTexture then fills through a reference to
    // halfLevels[0].
    t.halfLevels.assign(1, HalfTexture());
    t.byteLevels.clear();
    t.floatLevels.clear();
}

} // namespace

dfmf::dfmf() = default;
dfmf::~dfmf() = default;

// Reads the stream strictly in file order, so each field has to be consumed even if its value is
// not used. Inconsistent sizes are refused before any evaluation can index with them.
void dfmf::read(std::istream& in, const std::wstring& path, unsigned /*flags*/, utils::ProgressListener* progress,
                float scale)
{
    header.read(in, kSignature);
    common::LegacyStream s(in);
    // The number of components in the file, used below as the upper limit for loading.
    const std::uint32_t stored = s.u32();
    // Selects the colour transform in evalCoordinates: 1 to 3 mean luminance and chroma, other
    // values plain RGB.
    decorrelation = s.u32();
    for (int i = 0; i < 3; ++i)
        s.u32();
    // These 36 bytes are skipped by reading them; the first band store starts right after.
    char unused[36];
    s.bytes(unused, sizeof unused);
    status(progress, L"Loading matrices");

    const std::uint64_t viewCount = header.views.size();
    const std::uint64_t lightCount = header.lights.size();
    if (viewCount == 0)
        corrupt("view count");
    if (lightCount == 0)
        corrupt("light count");
    if (header.width == 0 || header.height == 0)
        corrupt("size");
    // Widened before the multiplication: 65536 by 65536 texels would wrap to 0 in 32 bits.
    const std::uint64_t texels = std::uint64_t(header.width) * header.height;

    // In double, where every u32 is exact: a float of 2^32 - 1 rounds up to
    // 2^32, which no unsigned holds.
    const double scaled = std::isfinite(scale) ? double(stored) * double(scale) : 1.0;
    // With 100 stored components a scale of 0.5 loads 50, 0.001 still loads 1, and 2 is held at
    // 100. A scale that is not finite gives 1.
    const unsigned maxComponents =
        std::min<unsigned>(stored, scaled >= 1.0 ? unsigned(std::min(scaled, double(stored))) : 1u);
    for (int b = 0; b < 3; ++b) {
        bandBlocks[b].read(in, maxComponents);
        // evalCoordinates computes its row as view * lightCount + light and its column from the
        // texel, so both dimensions must match the header exactly.
        if (bandBlocks[b].rows != viewCount * lightCount)
            corrupt("band " + std::to_string(b) + " rows");
        if (bandBlocks[b].cols != texels)
            corrupt("band " + std::to_string(b) + " texels");
        // The bands account for the first three of five steps, and the two interpolation tables
        // for the rest.
        progressTo(progress, double(b + 1) / 5.0);
    }

    status(progress, L"Parsing XML");
    const std::string narrow = utils::toNarrowString(path, utils::StringEncoding::FileSystem);
    const std::size_t slash = narrow.find_last_of('/');
    // Keeps the trailing slash, so "a/b.btf" gives "a/". A path without a slash gives an empty
    // folder.
    xmlHeader.sourceFolder = slash == std::string::npos ? std::string() : narrow.substr(0, slash + 1);
    // Has to come after the bands are loaded, because the render component counts are limited by
    // what the stores contain.
    setXmlText(header.xml);

    BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::info)
        << "Render components " << renderComponents[0] << ", " << renderComponents[1] << ", "
        << renderComponents[2];
    BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::info) << "Prepare Lerp-tables...";
    angular.viewCount = viewCount;
    angular.lightCount = lightCount;
    // Five steps in all with three done; each table build below reports inside its own step.
    utils::StepProgress steps{progress, 5, 3};
    utils::SubProgress sub;
    utils::makeStepProgress(steps, sub, 1);
    angular.viewLerp.build(discPoints(header.views), progress ? &sub : nullptr);
    progressTo(progress, 4.0 / 5.0);
    steps.done = 4;
    utils::makeStepProgress(steps, sub, 1);
    angular.lightLerp.build(discPoints(header.lights), progress ? &sub : nullptr);
    progressTo(progress, 1.0);
}

// Can be called again after reading, for instance to change the render quality, without touching
// the stored factors. A synthesis map that does not fit the texture is refused.
void dfmf::setXmlText(const std::string& text)
{
    header.xml = text;
    common::XmlHeaderDefaults defaults;
    defaults.pixelSizeX = defaults.pixelSizeY = kPixelSize;
    xmlHeader.parse(text, defaults);
    deriveFromXml();
}

void dfmf::deriveFromXml()
{
    // Start from the state without a map, so that an XML text lacking one also undoes an earlier
    // synthesis and returns to the stored size.
    synthesis = decode::SynthesisTable();
    width = header.width;
    height = header.height;
    const utils::Texture<unsigned char>& map = xmlHeader.synthMap();
    if (map.elementCount() > 0) {
        decode::SynthesisTable t;
        // dims[0] counts the map's rows and dims[1] its columns; the lookups and the size below
        // use the same order.
        t.dims[0] = map.height();
        t.dims[1] = map.width();
        t.entries.assign(map.data(), map.data() + map.width() * map.height());
        // Negative values turn huge, which the check refuses.
        t.numTilesX = std::uint64_t(std::int64_t(xmlHeader.numTilesX));
        t.numTilesY = std::uint64_t(std::int64_t(xmlHeader.numTilesY));
        t.tileWidth = std::uint64_t(std::int64_t(xmlHeader.tileWidth));
        t.tileHeight = std::uint64_t(std::int64_t(xmlHeader.tileHeight));
        // The stored tiles must lie inside the stored texture, and the
        // rendered size must fit its 32-bit fields.
        if (decode::synthesisTableFault(t) || t.numTilesX * t.tileWidth > header.width ||
            t.numTilesY * t.tileHeight > header.height || t.dims[1] * t.tileWidth > UINT32_MAX ||
            t.dims[0] * t.tileHeight > UINT32_MAX)
            corrupt("synthesis map");
        // Each map entry stands for one tile: a map 8 wide and 4 high with tiles of 64 by 64
        // renders as 512 by 256, whatever the size of the stored texture. The casts fit because of
        // the check above.
        width = std::uint32_t(t.dims[1] * t.tileWidth);
        height = std::uint32_t(t.dims[0] * t.tileHeight);
        synthesis = std::move(t);
    }
    // An out-of-range quality is clamped, as it indexes the limits. With 60 stored Y components,
    // quality 0 renders 36 and quality 2 all 60.
    const int q = std::clamp(xmlHeader.renderQuality, 0, 2);
    renderComponents[0] = std::min<unsigned>(unsigned(bandBlocks[0].components), kYCaps[q]);
    renderComponents[1] = std::min<unsigned>(unsigned(bandBlocks[1].components), kUVCaps[q]);
    renderComponents[2] = std::min<unsigned>(unsigned(bandBlocks[2].components), kUVCaps[q]);
}

// Turns a surface coordinate into the column of the band stores. The position is found in the
// rendered image first and then moved to the stored tile that the map names there.
std::uint64_t dfmf::texelRow(const float uv[2]) const noexcept
{
    const std::uint64_t x = wrappedTexel(uv[0], width);
    // The negated v makes the stored rows run against the v axis.
    const std::uint64_t y = wrappedTexel(-uv[1], height);
    if (synthesis.empty())
        return y * header.width + x;
    const std::uint64_t tw = synthesis.tileWidth, th = synthesis.tileHeight;
    // The map cell is found from the whole tiles before the texel. With 64 by 64 tiles, x = 70 and
    // y = 10 fall into column 1 of row 0.
    const std::uint64_t s = std::uint64_t(synthesis.entries[(y / th) * synthesis.dims[1] + x / tw]);
    // Keeps the position inside the tile and moves it to stored tile s, counted row by row. For x
    // = 70, y = 10, s = 6 and numTilesX = 4 this gives tx = 6 + 64 * 2 = 134 and ty = 10 + 64 * 1
    // = 74.
    const std::uint64_t tx = x % tw + tw * (s % synthesis.numTilesX);
    const std::uint64_t ty = y % th + th * (s / synthesis.numTilesX);
    return ty * header.width + tx;
}

// Blends up to three views with up to three lights, so at most nine products of factors per band.
// The encoding only tells how the two direction pairs are to be read.
void dfmf::evalCoordinates(Vec3& rgb, float* alpha, const float view[2], const float light[2], const float uv[2],
                           bool reducedQuality, int encoding) const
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
    // Reduced quality halves the luminance components, say 36 to 18, and leaves the chroma bands
    // as they are.
    const std::size_t nY = reducedQuality ? renderComponents[0] / 2 : renderComponents[0];
    const std::size_t nU = renderComponents[1], nV = renderComponents[2];
    const std::uint64_t texel = texelRow(uv);
    float Y = 0.0f, U = 0.0f, V = 0.0f;
    for (int p = 0; p < 3; ++p) {
        // Skips neighbours without weight, and indices outside the stored views, which would
        // address a row beyond the store.
        if (vw[p] == 0.0f || vi[p] < 0 || std::uint64_t(vi[p]) >= angular.viewCount)
            continue;
        for (int q = 0; q < 3; ++q) {
            if (lw[q] == 0.0f || li[q] < 0 || std::uint64_t(li[q]) >= angular.lightCount)
                continue;
            // Lights run fastest: with 100 lights, view 2 and light 5 are row 205.
            const std::uint64_t row = std::uint64_t(vi[p]) * angular.lightCount + std::uint64_t(li[q]);
            float y = bandBlocks[0].dot(row, texel, nY);
            float u = bandBlocks[1].dot(row, texel, nU);
            float v = bandBlocks[2].dot(row, texel, nV);
            // In this mode the Y band holds the root of the luminance and the chroma is relative
            // to it. The square must come first: y = 0.5 and u = 0.2 become 0.25 and 0.05. It is
            // undone per measured pair because squaring after the blend would give another result.
            if (decorrelation == 3) {
                y *= y;
                u *= y;
                v *= y;
            }
            const float w = vw[p] * lw[q];
            Y += w * y;
            U += w * u;
            V += w * v;
        }
    }
    // Converts luminance and chroma to RGB: Y = 0.5, U = 0 and V = 0.1 give about 0.614, 0.442 and
    // 0.5. Mode 2 stores roots of the RGB values, so its squares come after the conversion.
    if (decorrelation >= 1 && decorrelation <= 3) {
        rgb = {Y + 1.13983f * V, Y - 0.39465f * U - 0.5806f * V, Y + 2.03211f * U};
        if (decorrelation == 2)
            for (float& c : rgb)
                c *= c;
    } else {
        rgb = {Y, U, V};
    }
    // Written as a negated comparison so that NaN becomes 0 along with the negative values that a
    // truncated factorisation can produce.
    for (float& c : rgb)
        if (!(c >= 0.0f))
            c = 0.0f;
}

// Converts both unit vectors to the square coordinates of the parabolic encoding and leaves the
// rest to evalCoordinates, so both entry points share one evaluation.
void dfmf::evalDirections(Vec3& rgb, float* alpha, const Vec3& view, const Vec3& light, const float uv[2],
                          bool reducedQuality) const
{
    float v[2], l[2];
    decode::directionToSquare(view.data(), v[0], v[1]);
    decode::directionToSquare(light.data(), l[0], l[1]);
    evalCoordinates(rgb, alpha, v, l, uv, reducedQuality, ENCODING_PARABOLIC);
}

void dfmf::angularTexture(int band, unsigned n, HalfTexture& out) const
{
    // The left factors belong to the view and light pairs. Four components share the channels of a
    // texel, hence n / 4 layers.
    decode::pmapAngular(angular, widened(bandBlocks[std::size_t(band)], true), n / 4, out);
}

void dfmf::spatialTexture(int band, unsigned n, HalfTexture& out) const
{
    const btf::MFStore<half>& s = bandBlocks[std::size_t(band)];
    // Whole groups of four only: 36 usable components give 9 layers.
    const std::size_t layers = s.usableComponents(n) / 4;
    out.resize(header.width, header.height, layers, 4);
    decode::spatialLayers(widened(s, false), header.width, header.height, layers, out);
    if (!synthesis.empty())
        decode::synthesisTiles(synthesis, layers, out);
}

// Three angular and three spatial textures, one per band, and the synthesis map as a seventh where
// the target can use it.
unsigned dfmf::getNumTextures(RenderTarget target) const
{
    if (synthesis.empty())
        return 6;
    if (target == RENDER_WEBGL || target == RENDER_GLES) {
        std::fputs("warning: Synth map not supported.\n", stderr);
        return 6;
    }
    return 7;
}

// Indices 0 to 2 are the angular factors, 3 to 5 the spatial ones and 6 the synthesis map; an
// index without a texture yields an empty level. For the two web targets the data moves to
// byteLevels, and parameters receives the ranges needed to decode it.
void dfmf::getTexture(unsigned index, RenderTarget target, decode::DecodedTexture& texture,
                      ShaderParameterMap& parameters) const
{
    static const char* const kAngular[] = {"AngularComponentsY", "AngularComponentsU", "AngularComponentsV"};
    static const char* const kSpatial[] = {"SpatialComponentsY", "SpatialComponentsU", "SpatialComponentsV"};
    static const char* const kFactors[] = {"af2_angular_Y_factors", "f2_angular_U_factors", "f2_angular_V_factors",
                                           "af2_spatial_Y_factors", "f2_spatial_U_factors", "f2_spatial_V_factors"};
    resetTexture(texture);
    const bool eightBit = target == RENDER_WEBGL || target == RENDER_GLES;
    HalfTexture& level = texture.halfLevels[0];
    if (index <= 2) {
        texture.name = kAngular[index];
        // Chroma is exported with four components, one layer, independent of the render component
        // counts.
        angularTexture(int(index), index == 0 ? renderComponents[0] : 4u, level);
    } else if (index <= 5) {
        const int band = int(index) - 3;
        texture.name = kSpatial[band];
        spatialTexture(band, band == 0 ? renderComponents[0] : 4u, level);
        // Luminance is marked as an array even with a single layer, so its kind does not change
        // with the quality.
        texture.isTextureArray = band == 0 || level.depth() > 1;
        texture.minFilter = decode::gl::LINEAR_MIPMAP_LINEAR;
        // The surface repeats, whereas the angular textures keep the clamping set by resetTexture.
        texture.wrapS = texture.wrapT = decode::gl::REPEAT;
    } else if (index == 6 && !synthesis.empty()) {
        texture.name = "SynthMap";
        level.resize(synthesis.dims[1], synthesis.dims[0], 1, 1);
        half* dst = level.data();
        for (std::size_t k = 0; k < synthesis.entries.size(); ++k)
            dst[k] = half(float(synthesis.entries[k]));
        // The values are tile indices, and a filtered mean of two indices would name an unrelated
        // tile.
        texture.minFilter = texture.magFilter = decode::gl::NEAREST;
        texture.wrapS = texture.wrapT = decode::gl::REPEAT;
    } else if (index == 8) {
        if (xmlHeader.perturbation.size >= 1)
            LX_THROW_RUNTIME_ERROR("KESTO_DFMF_TEXID_NORMAL_MAP not supported");
    } else {
        level = HalfTexture();
    }
    if (eightBit && index <= 5) {
        // No 3D textures there: the slices side by side, each quantised to
        // bytes with its (minimum, range) pair in a float list.
        HalfTexture atlas;
        std::size_t tilesX = 0, tilesY = 0;
        level.tileSlices(atlas, tilesX, tilesY);
        texture.byteLevels.assign(1, utils::Texture<unsigned char>());
        utils::Texture<unsigned char>& bytes = texture.byteLevels[0];
        bytes.resize(atlas.width(), atlas.height(), 1, atlas.channels());
        // The slices need not fill the whole grid, so the cells left over are defined as 0.
        std::fill(bytes.data(), bytes.data() + bytes.elementCount(), static_cast<unsigned char>(0));
        auto& list = parameters[kFactors[index]];
        if (!std::holds_alternative<std::vector<float>>(list))
            list = std::vector<float>();
        std::vector<float>& factors = std::get<std::vector<float>>(list);
        // Slices fill the grid row by row: with tilesX = 3, slice 4 goes to column 1 of row 1. Its
        // pair is appended in the same order, so in a list that began empty it sits at positions 8
        // and 9.
        for (std::size_t i = 0; i < level.depth(); ++i) {
            float pair[2];
            const std::size_t x = level.width() * (i % tilesX), y = level.height() * (i / tilesX);
            atlas.quantizeBlock(x, y, level.width(), level.height(), bytes, -1, -1, pair);
            factors.push_back(pair[0]);
            factors.push_back(pair[1]);
        }
        if (target == RENDER_WEBGL)
            bytes.flip(false, true, false);
        // level refers into this vector, so it must not be used after this line.
        texture.halfLevels.assign(1, HalfTexture());
        texture.isTextureArray = false;
        // Linear filtering or mipmaps would mix texels of neighbouring slices, whose bytes have
        // different ranges.
        if (index >= 3)
            texture.minFilter = texture.magFilter = decode::gl::NEAREST;
    }
    if (target == RENDER_CGFX && !texture.name.empty())
        texture.name += "Sampler";
}

void dfmf::getShaderParameters(ShaderParameterMap& parameters, RenderTarget target) const
{
    if (target == 5) {
        // The share of the stored luminance components in use, for example 36 of 100 as 0.36. The
        // lower limit of 1 avoids a division by zero for an empty band.
        parameters["quality"] = float(renderComponents[0]) / float(std::max<std::uint64_t>(bandBlocks[0].components, 1));
        return;
    }
    parameters["i_num_components"] = int(renderComponents[0]);
    if (target == RENDER_WEBGL || target == RENDER_GLES)
        parameters["f_pmap_resolution"] = float(pmapResolution);
    else
        parameters["i_pmap_resolution"] = int(pmapResolution);
    // Edge length of the square grid of layers: 36 components are 9 layers and give 3, 100
    // components give 5.
    const int tiles = int(std::sqrt(double(renderComponents[0] / 4)));
    parameters["i_num_comp_tiles_x"] = tiles;
    parameters["i_num_comp_tiles_y"] = tiles;
    parameters["i_decorrelation"] = int(decorrelation);
    if (!synthesis.empty()) {
        parameters["i_size_synth_map"] = int(synthesis.dims[1]);
        parameters["i_num_synth_tiles"] = int(synthesis.numTilesX * synthesis.numTilesY);
    }
}

// Only GLSL gets real shading code, with a variant chosen by the presence of a synthesis map. CGFX
// and WebGL throw.
std::string dfmf::getShaderSource(RenderTarget target) const
{
    if (target == RENDER_CGFX)
        LX_THROW_RUNTIME_ERROR("RENDER_CGFX not supported");
    if (target == RENDER_WEBGL)
        LX_THROW_RUNTIME_ERROR("RENDER_WEBGL not supported");
    if (target == RENDER_GLSL)
        return dfmfGlslText(!synthesis.empty()) + legacyMainGlslText();
    // Other targets have no shading here: a fixed text of 512 characters.
    std::string text = "// no shading for this target\n";
    text.resize(512, ' ');
    return text;
}

} // namespace LUMERIX::legacy::btfdecode
