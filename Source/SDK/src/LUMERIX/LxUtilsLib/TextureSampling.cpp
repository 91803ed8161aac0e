// Sampling between texels and resampling of float textures.

#include <LUMERIX/utils/TextureSampling.h>

#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/TextureHalf.h>

#include "CpuFeatures.h"
#include <LUMERIX/utils/core/ParallelFor.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace LUMERIX::utils {
namespace {

// Resampling is bound by memory: a few threads, each writing at least this
// many target elements, taking `rowsPerCall` rows at a time.
detail::LoopSplit rowSplit(std::size_t rowElements, std::ptrdiff_t rowsPerCall)
{
    // 2^14 is 16384 elements. With rows of 3000 elements the rounding up below gives (16384 +
    // 2999) / 3000 = 6 rows per thread, so a thread's share never falls below the minimum.
    constexpr std::size_t kMinElementsPerThread = std::size_t(1) << 14;
    detail::LoopSplit split;
    // A row without elements counts as one, which keeps the division below defined.
    const std::size_t perRow = std::max<std::size_t>(rowElements, 1);
    split.minItemsPerThread = static_cast<std::ptrdiff_t>((kMinElementsPerThread + perRow - 1) / perRow);
    split.chunk = rowsPerCall;
    split.maxThreads = detail::kMemoryBoundThreads;
    return split;
}

// Guards the code that follows it: an extent of zero would make bilinearAxis compute extent - 1
// and a remainder modulo zero.
void requireNonEmpty(const TextureBase& t, const char* operation)
{
    if (t.elementCount() == 0)
        LX_THROW_RUNTIME_ERROR(std::string(operation) + ": the texture is empty");
}

// Non-negative remainder of p modulo a positive extent.
inline std::int64_t wrapIndex(std::int64_t p, std::int64_t extent)
{
    // The C++ remainder takes the sign of p: with extent 4, -1 % 4 is -1 and becomes 3, while -4 %
    // 4 is 0 and stays 0.
    const std::int64_t r = p % extent;
    return r < 0 ? r + extent : r;
}

// One axis of the bilinear sample: the two texel indices and the blend factor.
struct Axis {
    // Both indices are valid texels; they are equal where the sample has no second neighbour, and
    // f then has no effect.
    std::size_t i0, i1;
    float f;
};

// Whole numbers fall exactly on texels. With extent 4, x = 2.25 gives texels 2 and 3 with f =
// 0.25. At x = 3.5 the wrapped axis blends texels 3 and 0, while the unwrapped one uses texel 3
// twice. The extent must not be zero.
inline Axis bilinearAxis(float x, std::size_t extent, bool wrap)
{
    const float fl = std::floor(x);
    Axis a;
    a.f = x - fl;
    const auto n = static_cast<std::int64_t>(extent);
    // Clamp before converting so that huge or non-finite positions stay defined.
    const float limit = 4.0e18f;
    // NaN fails the first comparison and becomes -1, as do hugely negative positions; hugely
    // positive ones become n. Both values are just outside the texture, so the branches below
    // treat them like ordinary outside positions.
    const std::int64_t x0 = fl > -limit ? (fl < limit ? static_cast<std::int64_t>(fl) : n) : -1;
    if (wrap) {
        const std::int64_t i0 = wrapIndex(x0, n);
        a.i0 = static_cast<std::size_t>(i0);
        a.i1 = static_cast<std::size_t>((i0 + 1) % n);
        // Written as a negated range test because NaN fails both comparisons and so ends up here
        // too.
        if (!(a.f >= 0.0f && a.f < 1.0f))
            a.f = 0.0f;   // NaN or infinite position
    } else if (x0 >= n) {
        // Also +infinity, whose fraction is NaN: it lies beyond the last texel.
        a.i0 = a.i1 = extent - 1;
        a.f = 0.0f;
    } else if (x0 < 0 || !(a.f == a.f)) {
        // Left of the first texel the sample is held at texel 0. NaN positions arrive here as
        // well, since they were turned into -1 above.
        a.i0 = a.i1 = 0;
        a.f = 0.0f;
    } else {
        a.i0 = static_cast<std::size_t>(x0);
        // The last texel is its own right neighbour, so the blend between it and the border
        // returns its value unchanged.
        a.i1 = std::min(a.i0 + 1, extent - 1);
    }
    return a;
}

// Column (or row) footprints of a box resampling, prepared once per call: for
// target index i the source indices and their overlaps with the footprint.
struct Footprints {
    // The entries of target i are begin[i] up to, but not including, begin[i + 1]; the extra last
    // element closes the range of the last target.
    std::vector<std::size_t> begin;    // into index/weight, size n + 1
    std::vector<std::size_t> index;    // source index (already wrapped)
    // Runs parallel to index. The weights are lengths in source texels and are not normalised;
    // resampleBoxInto divides by the footprint's area instead.
    std::vector<float> weight;         // overlap of the source texel with the footprint
};

// Splits virtualExtent source texels evenly among n target cells. For 5 texels and 2 cells, cell 0
// covers 0 to 2.5 and takes texels 0, 1, 2 with weights 1, 1, 0.5; cell 1 covers 2.5 to 5 and
// takes texels 2, 3, 4 with weights 0.5, 1, 1.
Footprints makeFootprints(std::size_t n, std::size_t virtualExtent, std::size_t extent, bool repeat)
{
    Footprints fp;
    fp.begin.reserve(n + 1);
    for (std::size_t i = 0; i < n; ++i) {
        fp.begin.push_back(fp.index.size());
        // The end of one cell and the start of the next come from the same expression, so they are
        // the same float and neighbouring cells meet without gap or overlap.
        const float a = static_cast<float>(i * virtualExtent) / static_cast<float>(n);
        const float b = static_cast<float>((i + 1) * virtualExtent) / static_cast<float>(n);
        const auto first = static_cast<std::int64_t>(std::floor(a));
        // The last texel is the one that ends at or after b. If b is whole, the texel starting at
        // b is left out: b = 5 gives texel 4.
        const auto last = static_cast<std::int64_t>(std::ceil(b)) - 1;
        for (std::int64_t X = first; X <= last; ++X) {
            const float fx = static_cast<float>(X);
            // Also holds when enlarging, where a cell is narrower than a texel: 2 texels on 4
            // cells give cell 1 the span 0.5 to 1 and the weight 0.5.
            const float w = std::min(fx + 1.0f, b) - std::max(fx, a);
            if (repeat) {
                fp.index.push_back(static_cast<std::size_t>(wrapIndex(X, static_cast<std::int64_t>(extent))));
            } else {
                // Must skip the index and the weight together, or the two vectors would no longer
                // line up.
                if (X < 0 || X >= static_cast<std::int64_t>(extent))
                    continue;   // outside the source: contributes nothing
                fp.index.push_back(static_cast<std::size_t>(X));
            }
            fp.weight.push_back(w);
        }
    }
    fp.begin.push_back(fp.index.size());
    return fp;
}

// Averages, per target texel, the source area it covers, slice by slice. The target must be a
// different object from the source, since it is resized and written while the source is still
// being read; withDistinctTarget or a local texture ensures that. With repeat the source counts as
// tiled over the virtual extents, without it the callers pass the source's own extents.
void resampleBoxInto(const Texture<float>& source, std::size_t w, std::size_t h, Texture<float>& target,
                     std::size_t virtualWidth, std::size_t virtualHeight, bool repeat)
{
    requireNonEmpty(source, "resampleBox");
    const std::size_t W = source.width(), H = source.height(), D = source.depth(), C = source.channels();
    // A target that already has the right shape is used as it stands; its old contents don't
    // matter because the loop below writes every element.
    if (target.width() != w || target.height() != h || target.depth() != D || target.channels() != C)
        target.resize(w, h, D, C);
    // Also covers w or h of zero, by which the code below would divide.
    if (target.elementCount() == 0)
        return;

    // The overlap of two rectangles is the product of their overlaps per axis, so one table per
    // axis is enough. The threads share both tables and only read them.
    const Footprints cols = makeFootprints(w, virtualWidth, W, repeat);
    const Footprints rows = makeFootprints(h, virtualHeight, H, repeat);
    // The footprint's area, whether or not the source covers all of it.
    const float area = static_cast<float>(virtualHeight * virtualWidth) / static_cast<float>(h) / static_cast<float>(w);

    const float* src = source.data();
    float* dst = target.data();
    const auto lines = static_cast<std::ptrdiff_t>(D * h);
    const std::size_t rowElements = w * C;

    detail::parallelFor(0, lines, rowSplit(rowElements, 8), [&](std::ptrdiff_t firstLine, std::ptrdiff_t lastLine) {
        std::vector<float> acc(rowElements);   // one row of sums, allocated once per call
        for (std::ptrdiff_t line = firstLine; line < lastLine; ++line) {
            const std::size_t z = static_cast<std::size_t>(line) / h;
            const std::size_t j = static_cast<std::size_t>(line) % h;
            std::fill(acc.begin(), acc.end(), 0.0f);
            for (std::size_t r = rows.begin[j]; r < rows.begin[j + 1]; ++r) {
                const float wy = rows.weight[r];
                // Relies on the texels lying without gaps: channels innermost, then columns, rows
                // and slices.
                const float* srcRow = src + (z * H + rows.index[r]) * W * C;
                for (std::size_t i = 0; i < w; ++i) {
                    float* a = acc.data() + i * C;
                    for (std::size_t k = cols.begin[i]; k < cols.begin[i + 1]; ++k) {
                        const float weight = cols.weight[k] * wy;
                        const float* s = srcRow + cols.index[k] * C;
                        for (std::size_t c = 0; c < C; ++c)
                            a[c] += weight * s[c];
                    }
                }
            }
            float* out = dst + static_cast<std::size_t>(line) * rowElements;
            // A virtual extent of zero yields an area of zero and empty footprints; zeros are
            // written then instead of the NaN of 0 / 0.
            if (area > 0.0f) {
                for (std::size_t e = 0; e < rowElements; ++e)
                    out[e] = acc[e] / area;
            } else {
                std::fill(out, out + rowElements, 0.0f);
            }
        }
    });
}

// Runs f(target) into a temporary when target and source are the same object.
template <typename F>
void withDistinctTarget(const Texture<float>& source, Texture<float>& target, F&& f)
{
    // Swapping comes last, so if f throws in this case, the shared texture still holds its old
    // contents.
    if (&source == &target) {
        Texture<float> tmp;
        f(tmp);
        target.swap(tmp);
    } else {
        f(target);
    }
}

// Reads slice 0 of the source and produces a target of depth 1, whatever the source's depth. As in
// resampleBoxInto, source and target must be different objects.
void resizeBilinearInto(const Texture<float>& source, std::size_t w, std::size_t h, Texture<float>& target)
{
    requireNonEmpty(source, "resizeBilinear");
    const std::size_t C = source.channels();
    if (target.width() != w || target.height() != h || target.depth() != 1 || target.channels() != C)
        target.resize(w, h, 1, C);
    if (target.elementCount() == 0)
        return;
    const float W = static_cast<float>(source.width());
    const float H = static_cast<float>(source.height());
    const auto rows = static_cast<std::ptrdiff_t>(h);
    detail::parallelFor(0, rows, rowSplit(w * C, 8), [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        for (std::ptrdiff_t i = first; i < last; ++i) {
            // Target row 0 lies exactly on source row 0, with no half-texel shift. Going from 2
            // rows to 4 samples at 0, 0.5, 1 and 1.5; the last has no row below it and repeats row
            // 1.
            const float y = H * (static_cast<float>(i) / static_cast<float>(h));
            float* out = target.texel(0, static_cast<std::size_t>(i), 0);
            for (std::size_t j = 0; j < w; ++j, out += C) {
                const float x = (static_cast<float>(j) / static_cast<float>(w)) * W;
                // Without wrapping, the right and bottom borders hold the edge texel instead of
                // blending in the opposite side.
                sampleBilinear(source, x, y, out, false, false, C, 0);
            }
        }
    });
}

// Copies every slice of the source repeatedly into the target, tile (0, 0)
// at the origin; tiles are cut at the right and bottom edges.
void tileInto(const Texture<float>& source, Texture<float>& target)
{
    // The caller has already sized the target with the source's depth and channel count. The
    // source must not be empty: a width of zero would keep the column loop from advancing, and a
    // height of zero would break the remainder.
    const std::size_t W = source.width(), H = source.height(), C = source.channels();
    const std::size_t w = target.width(), h = target.height();
    for (std::size_t z = 0; z < target.depth(); ++z)
        for (std::size_t y = 0; y < h; ++y) {
            const float* srcRow = source.texel(0, y % H, z);
            float* out = target.texel(0, y, z);
            for (std::size_t x = 0; x < w; x += W) {
                // Cuts the last copy: a source of width 4 fills a width of 10 with runs of 4, 4
                // and 2 texels. A target narrower than the source gets just its left part.
                const std::size_t n = std::min(W, w - x);
                std::copy(srcRow, srcRow + n * C, out + x * C);
            }
        }
}

} // namespace

// Positions are in texels, not in the range 0 to 1. At most n channels are written; if the texture
// has fewer, the remaining elements of out keep their values, so callers must not rely on them
// being set.
void sampleBilinear(const Texture<float>& texture, float x, float y, float* out, bool wrapX, bool wrapY,
                    std::size_t n, std::size_t z)
{
    requireNonEmpty(texture, "sampleBilinear");
    if (z >= texture.depth())
        LX_THROW_RUNTIME_ERROR("sampleBilinear: slice " + std::to_string(z) + " of a texture with depth " +
                               std::to_string(texture.depth()));
    const std::size_t count = std::min(n, texture.channels());
    if (count == 0)
        return;
    const Axis ax = bilinearAxis(x, texture.width(), wrapX);
    const Axis ay = bilinearAxis(y, texture.height(), wrapY);
    // The first digit is the step in x, the second the step in y.
    const float* t00 = texture.texel(ax.i0, ay.i0, z);
    const float* t10 = texture.texel(ax.i1, ay.i0, z);
    const float* t01 = texture.texel(ax.i0, ay.i1, z);
    const float* t11 = texture.texel(ax.i1, ay.i1, z);
    const float fx = ax.f, fy = ay.f;
    // Blends along x first, then along y. For fx = 0.25 and fy = 0.5 the weights are 0.375 for t00
    // and t01 and 0.125 for t10 and t11, which add up to 1.
    for (std::size_t c = 0; c < count; ++c)
        out[c] = (t01[c] * (1.0f - fx) + t11[c] * fx) * fy + (t10[c] * fx + t00[c] * (1.0f - fx)) * (1.0f - fy);
}

// Reads one channel of one texel, with the border flags deciding per axis what a position outside
// the texture means. Without a flag for that axis such a position throws; slice and channel have
// no border handling and must be valid.
float filterPixel(const Texture<float>& texture, int x, int y, int z, int channel, int borderFlags)
{
    // The sign is tested before the cast, which would turn a negative channel into a huge unsigned
    // number.
    if (channel < 0 || static_cast<std::size_t>(channel) >= texture.channels())
        LX_THROW_RUNTIME_ERROR("filterPixel: channel " + std::to_string(channel) + " of a texture with " +
                               std::to_string(texture.channels()) + " channels");
    if (z < 0 || static_cast<std::size_t>(z) >= texture.depth())
        LX_THROW_RUNTIME_ERROR("filterPixel: slice " + std::to_string(z) + " of a texture with depth " +
                               std::to_string(texture.depth()));
    // 64-bit arithmetic: mirroring INT_MIN must not overflow.
    auto resolve = [borderFlags](std::int64_t p, std::int64_t extent, int zero, int mirror, int wrap, int clamp,
                                 bool& isZero) {
        // Positions inside the texture are returned before any flag is looked at.
        if (p >= 0 && p < extent)
            return p;
        // If several flags are set for an axis, the first in this order wins: zero, clamp, mirror,
        // wrap.
        if (borderFlags & zero)
            isZero = true;
        else if (borderFlags & clamp)
            p = p < 0 ? 0 : extent - 1;
        else if (borderFlags & mirror)
            p = p < 0 ? -p : 2 * extent - 1 - p;
        else if (borderFlags & wrap)
            p = p < 0 ? p + extent : p - extent;
        // May still be outside: mirror and wrap move the position once instead of repeating. With
        // extent 4, wrapping -5 gives -1, which the range check after both axes rejects.
        return p;
    };
    bool zero = false;
    const std::int64_t px = resolve(x, static_cast<std::int64_t>(texture.width()), kBorderZeroX, kBorderMirrorX,
                                    kBorderWrapX, kBorderClampX, zero);
    // A zero border in x settles the result before y is examined, so even a y that would otherwise
    // throw yields 0 here.
    if (zero)
        return 0.0f;
    const std::int64_t py = resolve(y, static_cast<std::int64_t>(texture.height()), kBorderZeroY, kBorderMirrorY,
                                    kBorderWrapY, kBorderClampY, zero);
    if (zero)
        return 0.0f;
    // Catches axes without a matching flag as well as positions too far out for a single mirror or
    // wrap.
    if (px < 0 || py < 0 || px >= static_cast<std::int64_t>(texture.width()) ||
        py >= static_cast<std::int64_t>(texture.height()))
        LX_THROW_RUNTIME_ERROR(
            "cannot evaluate filter pixel: current filter mode leads to out-of-image pixel access.");
    return texture.texel(static_cast<std::size_t>(px), static_cast<std::size_t>(py),
                         static_cast<std::size_t>(z))[channel];
}

// Sums the products of the kernel and the texels around (x, y). The kernel is applied as stored,
// neither flipped nor normalised, and just channel 0 of its slice 0 is used. A kernel without
// width or height gives 0, and the texture arguments are then not checked.
float convolvePixel(const Texture<float>& texture, int x, int y, int z, int channel, const Texture<float>& kernel,
                    int borderFlags)
{
    const auto kw = static_cast<std::int64_t>(kernel.width());
    const auto kh = static_cast<std::int64_t>(kernel.height());
    float sum = 0.0f;
    for (std::int64_t i = 0; i < kh; ++i)
        for (std::int64_t j = 0; j < kw; ++j) {
            // A kernel of width 3 covers x - 1 to x + 1; one of width 4 covers x - 2 to x + 1, one
            // more to the left. The 64-bit kw makes the whole expression 64-bit, so x near the int
            // limits cannot overflow.
            const std::int64_t px = x - kw / 2 + j;
            const std::int64_t py = y - kh / 2 + i;
            // Positions beyond the int range are outside any texture.
            const int cx = static_cast<int>(std::clamp<std::int64_t>(px, INT32_MIN, INT32_MAX));
            const int cy = static_cast<int>(std::clamp<std::int64_t>(py, INT32_MIN, INT32_MAX));
            sum += kernel.texel(static_cast<std::size_t>(j), static_cast<std::size_t>(i), 0)[0] *
                   filterPixel(texture, cx, cy, z, channel, borderFlags);
        }
    return sum;
}

void resampleBox(const Texture<float>& source, std::size_t newWidth, std::size_t newHeight, Texture<float>& target)
{
    // The virtual extents equal the source's, so the footprints divide exactly the source among
    // the target texels.
    withDistinctTarget(source, target, [&](Texture<float>& out) {
        resampleBoxInto(source, newWidth, newHeight, out, source.width(), source.height(), false);
    });
}

void resampleBox(const Texture<float>& source, std::size_t newWidth, std::size_t newHeight, Texture<float>& target,
                 std::size_t virtualWidth, std::size_t virtualHeight)
{
    // The virtual size may exceed the source, which then repeats: a source of width 4 with a
    // virtual width of 8 and a new width of 2 averages one full copy per target column.
    withDistinctTarget(source, target, [&](Texture<float>& out) {
        resampleBoxInto(source, newWidth, newHeight, out, virtualWidth, virtualHeight, true);
    });
}

void resizeBilinear(const Texture<float>& source, std::size_t newWidth, std::size_t newHeight,
                    Texture<float>& target)
{
    withDistinctTarget(source, target,
                       [&](Texture<float>& out) { resizeBilinearInto(source, newWidth, newHeight, out); });
}

// Picks the filter per axis: area averaging where the size shrinks, bilinear where it grows.
// Bilinear steps keep slice 0 alone, so the result has depth 1 as soon as an axis grows, while a
// plain copy or a pure reduction keeps the source's slices.
void resizeTo(const Texture<float>& source, std::size_t w, std::size_t h, Texture<float>& target)
{
    requireNonEmpty(source, "resizeTo");
    const std::size_t W = source.width(), H = source.height();
    if (w == W && h == H) {
        if (&target != &source)
            target = source;
        return;
    }
    // Shrink along one axis by area, then grow along the other bilinearly.
    auto boxThenBilinear = [&](std::size_t boxW, std::size_t boxH) {
        // Both steps work on local textures and the target is replaced at the very end, so it may
        // be the source itself.
        Texture<float> box;
        resampleBoxInto(source, boxW, boxH, box, W, H, false);
        Texture<float> tmp;
        resizeBilinearInto(box, w, h, tmp);
        target.swap(tmp);
    };
    // For example, 100 x 100 to 200 x 50 is first averaged to 100 x 50, then stretched to 200 x
    // 50.
    if (w > W) {
        if (h >= H)
            resizeBilinear(source, w, h, target);
        else
            boxThenBilinear(W, h);
    } else if (H >= h) {
        // Neither axis grows here, so one box pass does both.
        resampleBox(source, w, h, target);
    } else if (w == W) {
        resizeBilinear(source, w, h, target);
    } else {
        // Width shrinks and height grows: average to the new width at the old height first, then
        // stretch the height.
        boxThenBilinear(w, H);
    }
}

namespace {

// Works in two stages: repeat or cut the source so that it covers the wanted physical size at its
// own texel density, then fit that to pw x ph if a pixel size was given. Without hasPixelSize, pw
// and ph are ignored.
void resampleToPhysicalSizeImpl(const Texture<float>& source, double sw, double sh, double tw, double th,
                                Texture<float>& target, bool hasPixelSize, std::size_t pw, std::size_t ph)
{
    requireNonEmpty(source, "resampleToPhysicalSize");
    const std::size_t W = source.width(), H = source.height(), D = source.depth(), C = source.channels();
    // Tiling a single texel only repeats one colour, so such a source skips the physical sizes
    // altogether.
    const bool singleTexel = W * H * D == 1;
    Texture<float> result;
    if (!singleTexel && (sw != tw || sh != th) && (sw > 0 || sh > 0)) {
        // An axis whose source or wanted size is not positive keeps its texel count.
        const double fx = (tw > 0 && sw > 0) ? tw / sw : 1.0;
        const double fy = (th > 0 && sh > 0) ? th / sh : 1.0;
        // Adding 0.5 before the truncating cast rounds to the nearest count, and the maximum keeps
        // at least one texel. 100 texels over 20 mm, wanted at 30 mm, give 150.5 and thus 150.
        const double tiledW = std::max(static_cast<double>(W) * fx, 1.0) + 0.5;
        const double tiledH = std::max(static_cast<double>(H) * fy, 1.0) + 0.5;
        // Beyond the texture limits the resize below fails; keep the conversion defined.
        const double kLimit = 1.0e12;
        // Negated so that NaN, which an infinite size divided by another produces, is refused as
        // well.
        if (!(tiledW < kLimit && tiledH < kLimit))
            LX_THROW_RUNTIME_ERROR("Invalid size parameters");
        const auto nw = static_cast<std::size_t>(tiledW);
        const auto nh = static_cast<std::size_t>(tiledH);
        // The tiled image is built in full only if it is the result or has no more texels per axis
        // than the requested grid.
        if (!hasPixelSize || (pw >= nw && ph >= nh)) {
            result.resize(nw, nh, D, C);
            tileInto(source, result);
        } else {
            // Averages straight from the repeated source without building the tiled image. The
            // minimum per axis means this step never enlarges: 400 x 50 tiled texels wanted as 100
            // x 100 become 100 x 50 here, and the bilinear step below supplies the missing rows.
            resampleBoxInto(source, std::min(nw, pw), std::min(nh, ph), result, nw, nh, true);
        }
        if (hasPixelSize && (result.width() != pw || result.height() != ph)) {
            Texture<float> tmp;
            resizeBilinearInto(result, pw, ph, tmp);
            result.swap(tmp);
        }
    } else if (hasPixelSize && (pw != W || ph != H)) {
        // There are no neighbours to blend, so the one texel's values are spread over the new
        // size.
        if (singleTexel) {
            result.resize(pw, ph, D, C);
            result.fill(source.data());
        } else if (pw >= W && ph >= H) {
            resizeBilinearInto(source, pw, ph, result);
        } else if (pw <= W && ph <= H) {
            resampleBoxInto(source, pw, ph, result, W, H, false);
        } else {
            Texture<float> box;
            // One axis shrinks and the other grows: 100 x 100 to 50 x 200 goes through 50 x 100.
            resampleBoxInto(source, std::min(W, pw), std::min(H, ph), box, W, H, false);
            resizeBilinearInto(box, pw, ph, result);
        }
    } else {
        result = source;
    }
    // The source is no longer needed at this point, so the target may be the same object; if
    // anything above throws, the target is unchanged.
    target.swap(result);
}

} // namespace

void resampleToPhysicalSize(const Texture<float>& source, double sourceWidthMM, double sourceHeightMM,
                            double wantedWidthMM, double wantedHeightMM, Texture<float>& target)
{
    // The size in texels follows from the ratio of the physical sizes alone; the two zeros are
    // placeholders that are not read.
    resampleToPhysicalSizeImpl(source, sourceWidthMM, sourceHeightMM, wantedWidthMM, wantedHeightMM, target, false,
                               0, 0);
}

void resampleToPhysicalSize(const Texture<float>& source, double sourceWidthMM, double sourceHeightMM,
                            double wantedWidthMM, double wantedHeightMM, Texture<float>& target,
                            std::size_t targetWidth, std::size_t targetHeight)
{
    resampleToPhysicalSizeImpl(source, sourceWidthMM, sourceHeightMM, wantedWidthMM, wantedHeightMM, target, true,
                               targetWidth, targetHeight);
}

namespace {

// One target row of downsample2x in scalar code: four additions, each
// rounded to half.
void halveRowScalar(half* out, const half* top, const half* bottom, std::size_t w, std::size_t C)
{
    const float quarter = 0.25f;
    for (std::size_t x = 0; x < w; ++x)
        for (std::size_t c = 0; c < C; ++c) {
            // With 3 channels, target texel 2 and channel 1 read elements 13 and 16, the same
            // channel of source texels 4 and 5.
            const std::size_t left = 2 * x * C + c, right = left + C;
            half acc(0.0f);
            // Each term is scaled before it is added, so four large values cannot exceed the range
            // of half midway. Because every partial sum is rounded, the order of the four
            // additions affects the result and must match halveRowF16c.
            acc = half(static_cast<float>(acc) + static_cast<float>(top[left]) * quarter);
            acc = half(static_cast<float>(acc) + static_cast<float>(top[right]) * quarter);
            acc = half(static_cast<float>(acc) + static_cast<float>(bottom[left]) * quarter);
            acc = half(static_cast<float>(acc) + static_cast<float>(bottom[right]) * quarter);
            out[x * C + c] = acc;
        }
}

#if defined(__x86_64__) || defined(__i386__)
// The same with F16C: the four terms of eight target elements are gathered
// into float lanes, and each partial sum is rounded through half in a
// vector (F16C rounds to nearest even, as Imath does).
// Splits two source rows into the four terms of each target element:
// t0/t1 the left and right texel of the top row, b0/b1 of the bottom row.
// kC is the channel count when known at compile time, else 0.
template <int kC>
inline void splitPairs(const float* topF, const float* bottomF, std::size_t w, std::size_t channels, float* t0,
                       float* t1, float* b0, float* b1)
{
    const std::size_t C = kC > 0 ? static_cast<std::size_t>(kC) : channels;
    // For one channel, a top row a b c d is split into t0 = a c and t1 = b d, so that later one
    // load fetches the same term for eight consecutive target elements.
    for (std::size_t x = 0; x < w; ++x) {
        const float* tl = topF + 2 * x * C;
        const float* bl = bottomF + 2 * x * C;
        for (std::size_t c = 0; c < C; ++c) {
            t0[x * C + c] = tl[c];
            t1[x * C + c] = tl[C + c];
            b0[x * C + c] = bl[c];
            b1[x * C + c] = bl[C + c];
        }
    }
}

// Rounds eight floats through half and back.
#define LX_TO_HALF_AND_BACK(v) _mm256_cvtph_ps(_mm256_cvtps_ph((v), _MM_FROUND_TO_NEAREST_INT))

// May be called only if the CPU has AVX and F16C, which downsample2x checks. The scratch buffer
// must hold 8 * w * C floats: two source rows of 2n each and four term arrays of n each.
__attribute__((target("avx,f16c"))) void halveRowF16c(half* out, const half* top, const half* bottom,
                                                       std::size_t w, std::size_t C, float* scratch)
{
    const std::size_t n = w * C;     // target elements
    const std::size_t m = 2 * n;     // source elements used per row
    float* topF = scratch;
    float* bottomF = scratch + m;
    float* t0 = scratch + 2 * m;
    float* t1 = t0 + n;
    float* b0 = t1 + n;
    float* b1 = b0 + n;
    // Both source rows to float, eight at a time.
    std::size_t i = 0;
    for (; i + 8 <= m; i += 8) {
        _mm256_storeu_ps(topF + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i))));
        _mm256_storeu_ps(bottomF + i,
                         _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i))));
    }
    // Converts the up to seven elements left over, since a full load could read past the end of
    // the row.
    for (; i < m; ++i) {
        topF[i] = static_cast<float>(top[i]);
        bottomF[i] = static_cast<float>(bottom[i]);
    }
    // The left and right texel of each 2 x 2 block, per target element (with
    // the usual channel counts known at compile time, so the copies unroll).
    switch (C) {
    case 1: splitPairs<1>(topF, bottomF, w, 1, t0, t1, b0, b1); break;
    case 3: splitPairs<3>(topF, bottomF, w, 3, t0, t1, b0, b1); break;
    case 4: splitPairs<4>(topF, bottomF, w, 4, t0, t1, b0, b1); break;
    default: splitPairs<0>(topF, bottomF, w, C, t0, t1, b0, b1); break;
    }
    const __m256 quarter = _mm256_set1_ps(0.25f);
    std::size_t e = 0;
    for (; e + 8 <= n; e += 8) {
        // Adding to zero is not redundant: it turns a term of -0 into +0, as the scalar code's
        // start from zero does.
        __m256 acc =
            LX_TO_HALF_AND_BACK(_mm256_add_ps(_mm256_setzero_ps(), _mm256_mul_ps(_mm256_loadu_ps(t0 + e), quarter)));
        acc = LX_TO_HALF_AND_BACK(_mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(t1 + e), quarter)));
        acc = LX_TO_HALF_AND_BACK(_mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(b0 + e), quarter)));
        // No round trip through half here, because the store below does the final rounding.
        acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(b1 + e), quarter));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + e), _mm256_cvtps_ph(acc, _MM_FROUND_TO_NEAREST_INT));
    }
    // The remaining elements repeat the same sequence of roundings, so a texel's value does not
    // depend on whether it falls into the vector part or the tail.
    for (; e < n; ++e) {
        half acc(0.0f);
        acc = half(static_cast<float>(acc) + t0[e] * 0.25f);
        acc = half(static_cast<float>(acc) + t1[e] * 0.25f);
        acc = half(static_cast<float>(acc) + b0[e] * 0.25f);
        acc = half(static_cast<float>(acc) + b1[e] * 0.25f);
        out[e] = acc;
    }
}
#undef LX_TO_HALF_AND_BACK
#endif

} // namespace

// Halves slice 0 by averaging blocks of 2 x 2 texels; the target always has depth 1.
void downsample2x(Texture<half>& target, const Texture<half>& source)
{
    // Resizing the target would destroy the source, so the work goes through a temporary. The
    // inner call sees two different objects and does not recurse again.
    if (&target == &source) {
        Texture<half> tmp;
        downsample2x(tmp, source);
        target.swap(tmp);
        return;
    }
    // Integer division drops an odd last column or row: 5 x 3 becomes 2 x 1. A source only one
    // texel wide or high gives an empty target.
    const std::size_t w = source.width() / 2, h = source.height() / 2, C = source.channels();
    target.resize(w, h, 1, C);
    if (target.elementCount() == 0)
        return;
    const auto rows = static_cast<std::ptrdiff_t>(h);
#if defined(__x86_64__) || defined(__i386__)
    const bool vector = detail::cpuHasAvxF16c();
#else
    const bool vector = false;
#endif
    detail::parallelFor(0, rows, rowSplit(w * C, 4), [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        // Matches the buffer size halveRowF16c expects. Allocated inside the body, so threads
        // never share it; the scalar path needs none.
        std::vector<float> scratch(vector ? 8 * w * C : 0);   // once per call of the body
        for (std::ptrdiff_t yy = first; yy < last; ++yy) {
            const auto y = static_cast<std::size_t>(yy);
            const half* top = source.texel(0, 2 * y, 0);
            // Stays inside the source because y is below height / 2, so 2 * y + 1 is at most
            // height - 1.
            const half* bottom = source.texel(0, 2 * y + 1, 0);
            half* out = target.texel(0, y, 0);
#if defined(__x86_64__) || defined(__i386__)
            if (vector) {
                halveRowF16c(out, top, bottom, w, C, scratch.data());
                continue;
            }
#endif
            halveRowScalar(out, top, bottom, w, C);
        }
    });
}

} // namespace LUMERIX::utils
