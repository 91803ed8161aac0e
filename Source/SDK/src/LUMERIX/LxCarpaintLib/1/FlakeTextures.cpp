/*
 * Packs the flake patches of a car paint BTF into atlas textures and writes the companion texture
 * that names the tile of each synthesis entry. selectPatches() picks patch indices,
 * layoutPatches() gives them tiles in an atlas sized by atlasSize(), and both build functions run
 * these steps themselves before writing texels and uniforms. The two results only match if both
 * builders get the same threshold and power-of-two setting, since the tile numbers in one are
 * positions in the other. A BTF without flakes gives one black pixel and leaves the uniforms
 * untouched.
 */
#include <LUMERIX/carpaint/FlakeTextures.h>

#include <LUMERIX/utils/TextureHalf.h>
#include <LUMERIX/utils/core/Error.h>

#include <Imath/half.h>

#include <base/Logging.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace LUMERIX::carpaint {

namespace {

[[noreturn]] void atlasTooLarge()
{
    LX_THROW_RUNTIME_ERROR("Flake atlas too large");
}

// The largest tile column or row the byte channels of the synthesis texture hold.
constexpr std::int64_t kMaxTileIndex = 255;

// Edge lengths from 128 up to 8192, or up to 14336 with the steps in between. The finer list is
// not sorted, it starts 128, 192, 160, 224, 256, but its last entry is the largest, which
// atlasSize() relies on.
std::vector<std::uint64_t> candidateSizes(bool powerOfTwoOnly)
{
    std::vector<std::uint64_t> sizes;
    for (int e = 7; e <= 13; ++e) {
        const std::uint64_t l = std::uint64_t(1) << e;
        sizes.push_back(l);
        if (!powerOfTwoOnly) {
            sizes.push_back(l + l / 2);
            sizes.push_back(l + l / 4);
            sizes.push_back(l + l / 4 + l / 2);
        }
    }
    return sizes;
}

// Whether a w x h atlas of tileWidth x tileHeight tiles holds `count` tiles.
bool holds(const AtlasSize& size, std::uint64_t count, std::uint64_t tileWidth, std::uint64_t tileHeight)
{
    return (size.width / tileWidth) * (size.height / tileHeight) >= count;
}

void zero(utils::Texture<half>& t)
{
    if (t.elementCount() != 0)
        std::memset(static_cast<void*>(t.data()), 0, t.elementCount() * sizeof(half));
}

void blackPixel(utils::Texture<half>& t)
{
    t.resize(1, 1, 1, 3);
    zero(t);
}

// Counts level 0 as well. The first patch stands for all: 100 x 60 truncates to log2 values of 6
// and 5, so 7 levels, 6 of them from patchMipLevels. The checks here let patchAt() and
// levelPatchSize() index without their own.
int levelCount(const CarPaintBTF& btf, bool mipmaps)
{
    if (!mipmaps)
        return 1;
    const utils::Texture<half>& first = btf.patches.front();
    // Single precision, truncated, as the shader's level count is derived.
    const auto log2Of = [](std::size_t v) {
        return static_cast<int>(std::log(static_cast<float>(v)) / std::log(2.0f));
    };
    const int n = std::max(log2Of(first.height()), log2Of(first.width())) + 1;
    if (n < 1 || static_cast<std::size_t>(n - 1) > btf.patchMipLevels.size())
        LX_THROW_RUNTIME_ERROR("Flake patches have " + std::to_string(btf.patchMipLevels.size()) +
                               " mip levels prepared, " + std::to_string(std::max(n - 1, 0)) + " needed");
    for (int l = 1; l < n; ++l)
        if (btf.patchMipLevels[static_cast<std::size_t>(l - 1)].size() != btf.patches.size())
            LX_THROW_RUNTIME_ERROR("Flake mip level " + std::to_string(l) + " does not hold every patch");
    return n;
}

const utils::Texture<half>& patchAt(const CarPaintBTF& btf, int level, std::uint32_t patch)
{
    return level == 0 ? btf.patches[patch] : btf.patchMipLevels[static_cast<std::size_t>(level - 1)][patch];
}

// The square patch size of a level: patchWidth at level 0, the first mip
// image's extent beyond.
void levelPatchSize(const CarPaintBTF& btf, int level, std::uint64_t& w, std::uint64_t& h)
{
    if (level == 0) {
        w = h = btf.patchWidth;
        return;
    }
    const utils::Texture<half>& first = btf.patchMipLevels[static_cast<std::size_t>(level - 1)][0];
    w = first.width();
    h = first.height();
}

// Placements are in tile units, so one layout serves every level: column 3 starts at x0 + 96 for
// 32-texel patches and at x0 + 48 for 16-texel ones. Tiles without a selected patch keep the
// caller's zeros.
void copyPatches(const CarPaintBTF& btf, int level, const std::vector<std::uint32_t>& selected,
                 const std::vector<TilePlacement>& placements, std::uint64_t x0, std::uint64_t y0, std::uint64_t pw,
                 std::uint64_t ph, bool flipRows, utils::Texture<half>& atlas)
{
    for (std::uint32_t s : selected) {
        const TilePlacement& tile = placements[s];
        atlas.pasteRows(static_cast<std::size_t>(x0 + pw * static_cast<std::uint64_t>(tile.column)),
                        static_cast<std::size_t>(y0 + ph * static_cast<std::uint64_t>(tile.row)),
                        patchAt(btf, level, s), flipRows);
    }
}

} // namespace

// Searches pairs of candidate edges for the smallest area that holds count tiles, with the width
// at most one list entry past the height, or three in the finer list. For 10 tiles of 64 x 64 this
// gives 256 x 256 with powers of two and 256 x 192 otherwise. If no pair fits, the largest square
// comes back unchecked, so callers must test it with holds().
AtlasSize atlasSize(std::uint64_t count, std::uint64_t tileWidth, std::uint64_t tileHeight, bool powerOfTwoOnly)
{
    if (tileWidth == 0 || tileHeight == 0)
        atlasTooLarge();
    const std::vector<std::uint64_t> c = candidateSizes(powerOfTwoOnly);
    const std::size_t window = powerOfTwoOnly ? 1 : 3;
    AtlasSize result{c.back(), c.back()};
    std::uint64_t best = c.back() * c.back();
    for (std::size_t k = 0; k < c.size(); ++k) {
        const std::uint64_t h = c[k];
        const std::uint64_t rows = h / tileHeight;
        for (std::size_t j = k; j <= std::min(k + window, c.size() - 1); ++j) {
            const std::uint64_t w = c[j];
            if ((w / tileWidth) * rows >= count && w * h < best) {
                result = {w, h};
                best = w * h;
            }
        }
    }
    return result;
}

// Stops at the first deviation below the threshold, so patchOrder must run from largest to
// smallest: 0.9, 0.5, 0.2 with a threshold of 0.5 selects the first two. A NaN deviation also
// stops it. A threshold that is not above zero selects every patch in index order.
void CarPaintBTF::selectPatches(float threshold, std::vector<std::uint32_t>& selected) const
{
    selected.clear();
    if (threshold > 0.0f && !hasNoFlakes(patches)) {
        for (const PatchDeviation& entry : patchOrder) {
            if (!(threshold <= entry.deviation))
                break;
            if (entry.patch >= 0 && static_cast<std::size_t>(entry.patch) < patches.size())
                selected.push_back(static_cast<std::uint32_t>(entry.patch));
        }
        return;
    }
    selected.resize(patches.size());
    for (std::size_t i = 0; i < patches.size(); ++i)
        selected[i] = static_cast<std::uint32_t>(i);
}

// The resulting placements are indexed by patch number, not by position in selected.
void CarPaintBTF::layoutPatches(const std::vector<std::uint32_t>& selected, bool powerOfTwoOnly, AtlasSize& size,
                                std::vector<TilePlacement>& placements) const
{
    placements.assign(patches.size(), TilePlacement());
    // One tile more than selected; it stays black and all unselected patches share it.
    const std::uint64_t tiles = static_cast<std::uint64_t>(selected.size()) + 1;
    size = atlasSize(tiles, patchWidth, patchHeight, powerOfTwoOnly);
    // The largest atlas is the last resort; tiles beyond it would be written
    // below the image.
    if (!holds(size, tiles, patchWidth, patchHeight))
        atlasTooLarge();
    std::uint64_t x = 0, y = 0;
    for (std::uint32_t s : selected) {
        if (s >= placements.size())
            LX_THROW_RUNTIME_ERROR("Selected flake patch " + std::to_string(s) + " does not exist");
        placements[s] = {static_cast<std::int64_t>(x / patchWidth), static_cast<std::int64_t>(y / patchHeight)};
        x += patchWidth;
        // Wraps once a whole tile no longer fits, in line with the rounded-down column count in
        // holds(): 160 texels take two 64-texel tiles and leave 32 unused.
        if (x + patchWidth > size.width) {
            x = 0;
            y += patchHeight;
        }
    }
    // x and y now point at the tile after the last selected one, which goes to the entries still
    // at -1, -1.
    const TilePlacement free{static_cast<std::int64_t>(x / patchWidth), static_cast<std::int64_t>(y / patchHeight)};
    for (TilePlacement& p : placements)
        if (p.column == -1 && p.row == -1)
            p = free;
}

// Each pair of view and light direction takes a strip one texel wide and synthRows * synthColumns
// texels tall.
AtlasSize CarPaintBTF::synthTextureSize(bool powerOfTwoOnly) const
{
    return atlasSize(static_cast<std::uint64_t>(viewDirections.size()) * lightDirections.size(), 1,
                     synthRows * synthColumns, powerOfTwoOnly);
}

// Writes either one atlas that holds all kept mip levels or one texture per level. Selection,
// layout and level count come first, so when they throw, out has not been changed.
void buildPatchTextures(const CarPaintBTF& btf, std::vector<utils::Texture<half>>& out, float threshold,
                        bool mipmaps, bool flipRows, bool powerOfTwoOnly, bool singleAtlas, int sizeLimit,
                        decode::ShaderParameterMap& uniforms)
{
    if (hasNoFlakes(btf.patches)) {
        out.assign(1, utils::Texture<half>());
        blackPixel(out[0]);
        return;
    }
    std::vector<std::uint32_t> selected;
    btf.selectPatches(threshold, selected);
    AtlasSize size;
    std::vector<TilePlacement> placements;
    btf.layoutPatches(selected, powerOfTwoOnly, size, placements);
    BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::info)
        << "  Use " << selected.size() << " of " << btf.patches.size() << " Patches!";

    const int N = levelCount(btf, mipmaps);
    const std::uint64_t W = size.width;
    const std::uint64_t H = size.height;
    const std::size_t channels = static_cast<std::size_t>(btf.channels);

    if (singleAtlas) {
        out.assign(1, utils::Texture<half>());
        utils::Texture<half>& atlas = out[0];
        std::vector<float> offsets;
        std::uint64_t x0 = 0, y0 = 0;
        int f = -1;
        std::uint64_t pwf = 0, phf = 0, Wf = 0, Hf = 0;
        for (int l = 0; l < N; ++l) {
            const std::uint64_t Wl = W >> l;
            const std::uint64_t Hl = H >> l;
            // The extra half height is the strip for the smaller levels; a negative limit turns
            // the test off. With 1024 x 1024 and a limit of 1024, level 0 needs 1536 rows and is
            // dropped, while level 1 needs 768 and becomes the first kept.
            if (sizeLimit >= 0 &&
                (Wl > static_cast<std::uint64_t>(sizeLimit) || Hl + Hl / 2 > static_cast<std::uint64_t>(sizeLimit)))
                continue;
            std::uint64_t pw = 0, ph = 0;
            levelPatchSize(btf, l, pw, ph);
            BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::info)
                << "  Flakes-MipLevel " << l << ": patch-size=" << pw << "x" << ph << ", offset=" << x0 << ","
                << y0;
            offsets.push_back(static_cast<float>(x0));
            offsets.push_back(static_cast<float>(y0));
            if (f < 0) {
                f = l;
                pwf = pw;
                phf = ph;
                Wf = Wl;
                Hf = Hl;
                atlas.resize(static_cast<std::size_t>(Wf), static_cast<std::size_t>(Hf + Hf / 2), 1, channels);
                zero(atlas);
            }
            if (!(pw == 1 && ph == 1))
                copyPatches(btf, l, selected, placements, x0, y0, pw, ph, flipRows, atlas);
            // The first kept level fills the top, and later ones line up in the strip below it.
            // For Wf = Hf = 512 they start at (0, 512), (256, 512) and (384, 512); as the widths
            // halve, the line stays within Wf.
            if (l == f) {
                x0 = 0;
                y0 = Hf;
            } else {
                x0 += std::max<std::uint64_t>(Wf >> (l - f), 1);
            }
        }
        // Skipped levels added no offsets, so zeros at the end restore two floats per level. If no
        // level was kept, f is still -1, the list stays empty and the sizes below are zero.
        if (f > 0)
            offsets.insert(offsets.end(), static_cast<std::size_t>(2 * f), 0.0f);
        uniforms["NUM_MIP_LEVELS"] = f < 0 ? 0 : N - f;
        uniforms["btf_mip_offsets"] = offsets;
        uniforms["btf_patch_size"] = std::vector<int>{static_cast<int>(pwf), static_cast<int>(phf)};
        uniforms["btf_patchtex_size"] = std::vector<int>{static_cast<int>(Wf), static_cast<int>(Hf)};
        return;
    }

    uniforms["btf_patchtex_size"] = std::vector<int>{static_cast<int>(W), static_cast<int>(H)};
    out.assign(static_cast<std::size_t>(N), utils::Texture<half>());
    std::uint64_t Wl = W, Hl = H;
    for (int l = 0; l < N; ++l) {
        if (l > 0) {
            Wl /= 2;
            Hl /= 2;
        }
        std::uint64_t pw = 0, ph = 0;
        levelPatchSize(btf, l, pw, ph);
        BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::info)
            << "  Flakes-MipLevel " << l << ": patch-size=" << pw << "x" << ph << ", mipmap-size=" << Wl << "x"
            << Hl;
        utils::Texture<half>& level = out[static_cast<std::size_t>(l)];
        level.resize(static_cast<std::size_t>(Wl), static_cast<std::size_t>(Hl), 1, channels);
        zero(level);
        if (!(pw == 1 && ph == 1))
            copyPatches(btf, l, selected, placements, 0, 0, pw, ph, flipRows, level);
    }
}

void buildSynthTexture(const CarPaintBTF& btf, utils::Texture<unsigned char>& out, float threshold, bool flipRows,
                       bool powerOfTwoOnly, decode::ShaderParameterMap& uniforms)
{
    if (hasNoFlakes(btf.patches)) {
        out.resize(1, 1, 1, 3);
        std::memset(out.data(), 0, 3);
        return;
    }
    std::vector<std::uint32_t> selected;
    btf.selectPatches(threshold, selected);
    AtlasSize atlas;
    std::vector<TilePlacement> placements;
    btf.layoutPatches(selected, powerOfTwoOnly, atlas, placements);
    // Tiles beyond what a byte addresses would wrap onto other tiles.
    for (const TilePlacement& p : placements)
        if (p.column > kMaxTileIndex || p.row > kMaxTileIndex)
            atlasTooLarge();

    const std::uint64_t block = btf.synthRows * btf.synthColumns;
    const std::uint64_t maps = btf.synthMaps.size();
    const AtlasSize size = btf.synthTextureSize(powerOfTwoOnly);
    if (block == 0 || !holds(size, maps, 1, block))
        atlasTooLarge();
    out.resize(static_cast<std::size_t>(size.width), static_cast<std::size_t>(size.height), 1, 3);
    std::memset(out.data(), 0, out.elementCount());
    uniforms["btf_synthtex_size"] = std::vector<int>{static_cast<int>(size.width), static_cast<int>(size.height)};

    // Strips fill the width first and then move down by one block: with a width of 128 and a block
    // of 64, map 130 sits in column 2 and starts at row 64.
    std::uint64_t column = 0, top = 0;
    for (const SynthMap& map : btf.synthMaps) {
        // Entries beyond one block are ignored, so a long map cannot run into the strip below;
        // texels without an entry keep 0, 0.
        const std::size_t n = std::min<std::size_t>(map.entries.size(), static_cast<std::size_t>(block));
        for (std::size_t j = 0; j < n; ++j) {
            const std::uint32_t patch = map.entries[j];
            if (patch >= placements.size())
                LX_THROW_RUNTIME_ERROR("Synthesis entry names flake patch " + std::to_string(patch) + " of " +
                                       std::to_string(placements.size()));
            const TilePlacement& tile = placements[patch];
            unsigned char* texel =
                out.texel2D(static_cast<std::size_t>(column), static_cast<std::size_t>(top + j), flipRows);
            texel[0] = static_cast<unsigned char>(tile.column);
            texel[1] = static_cast<unsigned char>(tile.row);
        }
        if (++column == size.width) {
            column = 0;
            top += block;
        }
    }
}

} // namespace LUMERIX::carpaint
