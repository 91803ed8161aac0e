// Channel and block operations of the texture container: means, fill, paste,
// moving channels between textures and arrays, row-wise pasting.
//
// Every operation checks channel counts, indices and bounds first and raises
// the SDK error rather than touch memory outside either texture.

#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/TextureHalf.h>

#include <LUMERIX/utils/core/Error.h>

#include <LUMERIX/utils/core/ParallelFor.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace LUMERIX::utils {

namespace {

// Copies are bound by memory: a few threads, each moving at least some 64k
// elements, over items of `elementsPerItem` elements (texels or rows).
detail::LoopSplit copySplit(std::size_t elementsPerItem)
{
    constexpr std::size_t kMinElementsPerThread = std::size_t(1) << 16;
    // An item of 0 elements counts as 1, which avoids a division by zero. The division rounds up:
    // items of 3 elements give 21846 per thread.
    const std::size_t perItem = std::max<std::size_t>(elementsPerItem, 1);
    detail::LoopSplit split;
    split.minItemsPerThread = static_cast<std::ptrdiff_t>((kMinElementsPerThread + perItem - 1) / perItem);
    split.maxThreads = detail::kMemoryBoundThreads;
    return split;
}

} // namespace

// The caller's array needs room for one float per channel. A texture without channels returns
// before the null test, so it accepts a null array. The final division cannot be by zero, as
// resize() leaves either all extents above 0 or all at 0. The sums are kept in double, because a
// float sum over many texels would lose small contributions.
template <typename T>
void Texture<T>::channelMeans(float* means) const
{
    const std::size_t channels = m_channels;
    if (channels == 0)
        return;
    if (!means)
        LX_THROW_RUNTIME_ERROR("channelMeans: no output array");
    const std::size_t texels = m_width * m_height;
    // One thread: the sums are added in texel order, so the means do not
    // depend on a thread count.
    std::vector<double> sums(channels, 0.0);
    const T* p = data();
    for (std::size_t i = 0; i < texels; ++i, p += channels)
        for (std::size_t c = 0; c < channels; ++c)
            sums[c] += static_cast<double>(static_cast<float>(p[c]));
    for (std::size_t c = 0; c < channels; ++c)
        means[c] = static_cast<float>(sums[c] / static_cast<double>(texels));
}

// An empty texture leaves both outputs as they were, so callers should set them beforehand. The
// search uses nothing but the < operator of the element type, and the results are stored after the
// whole scan.
template <typename T>
void Texture<T>::valueRange(T& minimum, T& maximum) const
{
    const std::size_t count = elementCount();
    const T* p = data();
    if (count == 0 || !p)
        return;
    T lo = p[0];
    T hi = p[0];
    for (std::size_t i = 1; i < count; ++i) {
        if (p[i] < lo)
            lo = p[i];
        if (hi < p[i])
            hi = p[i];
    }
    minimum = lo;
    maximum = hi;
}

// Sets each texel in all slices to the same value, reading one element per channel from
// texelValue. One channel takes the std::fill path, which avoids a memcpy call per element.
template <typename T>
void Texture<T>::fill(const T* texelValue)
{
    const std::size_t channels = m_channels;
    if (channels == 0)
        return;
    if (!texelValue)
        LX_THROW_RUNTIME_ERROR("fill: no texel value");
    const std::size_t texels = elementCount() / channels;
    // A copy of the value: it may point into this texture.
    const std::unique_ptr<T[]> copy(new T[channels]);
    std::copy(texelValue, texelValue + channels, copy.get());
    const T* const value = copy.get();
    T* const dst = data();
    detail::parallelFor(0, static_cast<std::ptrdiff_t>(texels), copySplit(channels),
                        [=](std::ptrdiff_t first, std::ptrdiff_t last) {
                            const auto a = static_cast<std::size_t>(first), b = static_cast<std::size_t>(last);
                            if (channels == 1) {
                                std::fill(dst + a, dst + b, value[0]);
                                return;
                            }
                            T* out = dst + a * channels;
                            for (std::size_t i = a; i < b; ++i, out += channels)
                                std::memcpy(out, value, channels * sizeof(T));
                        });
}

// Pastes the first slice of the source into the first slice of this texture. The position wraps
// round, but the block does not: it is cut at the right and bottom edges. With a target width of
// 8, x = 10 becomes 2, and a source 8 wide is cut to 6 columns.
template <typename T>
void Texture<T>::paste(std::size_t x, std::size_t y, const Texture& source)
{
    if (source.elementCount() == 0)
        return;
    if (&source == this) {   // rows would overlap: paste from a copy
        const Texture copy(source);
        paste(x, y, copy);
        return;
    }
    // This must come before the modulo below, which would divide by zero on an empty target.
    if (elementCount() == 0)
        LX_THROW_RUNTIME_ERROR("paste: the target texture is empty");
    if (source.m_channels != m_channels)
        LX_THROW_RUNTIME_ERROR("paste: channel counts differ (" + std::to_string(source.m_channels) + " into " +
                               std::to_string(m_channels) + ")");
    // x0 is below m_width and y0 below m_height, so the subtractions cannot wrap and at least one
    // column and one row are copied.
    const std::size_t x0 = x % m_width;
    const std::size_t y0 = y % m_height;
    const std::size_t columns = std::min(m_width - x0, source.m_width);
    const std::size_t rows = std::min(m_height - y0, source.m_height);
    const std::size_t rowBytes = columns * m_channels * sizeof(T);
    detail::parallelFor(0, static_cast<std::ptrdiff_t>(rows), copySplit(columns * m_channels),
                        [&](std::ptrdiff_t first, std::ptrdiff_t last) {
                            for (auto r = static_cast<std::size_t>(first); r < static_cast<std::size_t>(last); ++r)
                                std::memcpy(texel(x0, y0 + r, 0), source.texel(0, r, 0), rowBytes);
                        });
}

// Pairs texels by their index in the array, not by position, so the extents may differ as long as
// the source has at least as many texels. The source may be this texture: each step reads and
// writes within one texel, so the threads do not meet.
template <typename T>
void Texture<T>::copyChannel(std::size_t dstChannel, std::size_t srcChannel, const Texture& source)
{
    const std::size_t texels = m_channels ? elementCount() / m_channels : 0;
    if (texels == 0)
        return;
    if (dstChannel >= m_channels)
        LX_THROW_RUNTIME_ERROR("copyChannel: destination channel " + std::to_string(dstChannel) +
                               " of a texture with " + std::to_string(m_channels) + " channels");
    if (srcChannel >= source.m_channels)
        LX_THROW_RUNTIME_ERROR("copyChannel: source channel " + std::to_string(srcChannel) + " of a texture with " +
                               std::to_string(source.m_channels) + " channels");
    // The test of srcChannel above has already ruled out a source with 0 channels, so this
    // division is valid.
    if (source.elementCount() / source.m_channels < texels)
        LX_THROW_RUNTIME_ERROR("copyChannel: the source has fewer texels than the target");
    const std::size_t dstStride = m_channels;
    const std::size_t srcStride = source.m_channels;
    T* dst = data() + dstChannel;
    const T* src = source.data() + srcChannel;
    detail::parallelFor(0, static_cast<std::ptrdiff_t>(texels), copySplit(1),
                        [=](std::ptrdiff_t first, std::ptrdiff_t last) {
                            for (auto i = static_cast<std::size_t>(first); i < static_cast<std::size_t>(last); ++i)
                                dst[i * dstStride] = src[i * srcStride];
                        });
}

// Copies count neighbouring channels into each texel, starting at channel first. For texel i the
// values come from source[offset + i * stride] onwards, with offset, stride and sourceSize all
// counted in elements. A stride of 0 passes the checks and gives each texel the same values. With
// no texels or a count of 0 the call returns before any check, so a null source is then accepted.
template <typename T>
void Texture<T>::setChannels(std::size_t first, std::size_t offset, std::size_t count, const T* source,
                             std::size_t stride, std::size_t sourceSize)
{
    const std::size_t texels = m_channels ? elementCount() / m_channels : 0;
    if (texels == 0 || count == 0)
        return;
    if (first >= m_channels || count > m_channels - first)
        LX_THROW_RUNTIME_ERROR("setChannels: channels " + std::to_string(first) + " to " +
                               std::to_string(first + count - 1) + " of a texture with " +
                               std::to_string(m_channels) + " channels");
    if (!source)
        LX_THROW_RUNTIME_ERROR("setChannels: no source array");
    // The last value read is at offset + (texels - 1) * stride + count - 1;
    // the comparisons are arranged so that nothing overflows.
    const std::size_t lastStart = texels - 1;
    // For 4 texels with count 2, stride 3 and offset 1, the last index read is 1 + 9 + 1 = 11. A
    // sourceSize of 12 passes, as (12 - 1 - 2) / 3 = 3 is not below the stride; 11 gives 2 and
    // throws. With one texel the stride is not used, and the lastStart test also avoids a division
    // by zero.
    if (offset > sourceSize || count > sourceSize - offset ||
        (lastStart > 0 && stride > (sourceSize - offset - count) / lastStart))
        LX_THROW_RUNTIME_ERROR("setChannels: the source array of " + std::to_string(sourceSize) +
                               " values is too short");
    const std::size_t channels = m_channels;
    T* dst = data() + first;
    const T* src = source + offset;
    // A source array inside this texture is read in texel order on one thread,
    // as its values may change while the copy runs.
    const auto* const lo = reinterpret_cast<const unsigned char*>(data());
    const auto* const hi = lo + elementCount() * sizeof(T);
    const auto* const from = reinterpret_cast<const unsigned char*>(source);
    auto split = copySplit(count);
    // Tests whether the two half-open byte ranges meet; arrays that merely touch do not count. The
    // whole source array is compared, not just the values read, so some copies run on one thread
    // without needing to.
    split.parallel = !(from + sourceSize * sizeof(T) > lo && from < hi);
    detail::parallelFor(0, static_cast<std::ptrdiff_t>(texels), split,
                        [=](std::ptrdiff_t first, std::ptrdiff_t last) {
                            for (auto i = static_cast<std::size_t>(first); i < static_cast<std::size_t>(last); ++i)
                                for (std::size_t c = 0; c < count; ++c)
                                    dst[i * channels + c] = src[i * stride + c];
                        });
}

// Unlike paste(), this neither wraps the position nor cuts the block: one that does not fit throws
// before anything is written. Source rows are read in order, and flip is handed to texel2D(),
// which picks the target row. Each source row is copied as one run of memory.
template <typename T>
void Texture<T>::pasteRows(std::size_t x, std::size_t y, const Texture& source, bool flip)
{
    if (source.elementCount() == 0)
        return;
    if (&source == this) {   // rows would overlap: paste from a copy
        const Texture copy(source);
        pasteRows(x, y, copy, flip);
        return;
    }
    if (source.m_depth != 1)
        LX_THROW_RUNTIME_ERROR("pasteRows: the source has more than one slice");
    if (source.m_channels != m_channels)
        LX_THROW_RUNTIME_ERROR("pasteRows: channel counts differ (" + std::to_string(source.m_channels) + " into " +
                               std::to_string(m_channels) + ")");
    // Each position is tested before it is subtracted, as an unsigned difference would otherwise
    // wrap to a huge value and let the block pass.
    if (x > m_width || source.m_width > m_width - x || y > m_height || source.m_height > m_height - y)
        LX_THROW_RUNTIME_ERROR("pasteRows: a " + std::to_string(source.m_width) + " x " +
                               std::to_string(source.m_height) + " block at (" + std::to_string(x) + ", " +
                               std::to_string(y) + ") does not fit a " + std::to_string(m_width) + " x " +
                               std::to_string(m_height) + " texture");
    const std::size_t rowElements = source.m_width * m_channels;
    detail::parallelFor(0, static_cast<std::ptrdiff_t>(source.m_height), copySplit(rowElements),
                        [&](std::ptrdiff_t first, std::ptrdiff_t last) {
                            for (auto r = static_cast<std::size_t>(first); r < static_cast<std::size_t>(last); ++r)
                                std::memcpy(texel2D(x, y + r, flip), source.texel(0, r, 0), rowElements * sizeof(T));
                        });
}

namespace {
// True when [start, start + extent) lies inside [0, limit).
bool spanFits(std::size_t start, std::size_t extent, std::size_t limit)
{
    // Avoids start + extent, which could wrap round for huge values. With start 6, extent 3 and
    // limit 8, the extent exceeds the 2 places left and the result is false.
    return start <= limit && extent <= limit - start;
}
} // namespace

// Copies a box of w x h x d texels row by row, on the calling thread. An empty box returns before
// the checks, so its positions may lie anywhere and the channel counts may differ. Both boxes are
// checked in full before the first row is written, so an error leaves the target unchanged.
template <typename T>
void Texture<T>::copyBlock(std::size_t x, std::size_t y, std::size_t z, const Texture& source, std::size_t sx,
                           std::size_t sy, std::size_t sz, std::size_t w, std::size_t h, std::size_t d)
{
    if (w == 0 || h == 0 || d == 0)
        return;
    // Copies the whole texture, not just the block. The copy is a different object, so the inner
    // call does not come back here.
    if (&source == this) {   // the blocks may overlap: copy from a copy
        const Texture copy(source);
        copyBlock(x, y, z, copy, sx, sy, sz, w, h, d);
        return;
    }
    if (source.m_channels != m_channels)
        LX_THROW_RUNTIME_ERROR("copyBlock: channel counts differ (" + std::to_string(source.m_channels) + " into " +
                               std::to_string(m_channels) + ")");
    const std::string block = "a " + std::to_string(w) + " x " + std::to_string(h) + " x " + std::to_string(d) + " block";
    if (!spanFits(sx, w, source.m_width) || !spanFits(sy, h, source.m_height) || !spanFits(sz, d, source.m_depth))
        LX_THROW_RUNTIME_ERROR("copyBlock: " + block + " at (" + std::to_string(sx) + ", " + std::to_string(sy) + ", " +
                               std::to_string(sz) + ") lies outside the source");
    if (!spanFits(x, w, m_width) || !spanFits(y, h, m_height) || !spanFits(z, d, m_depth))
        LX_THROW_RUNTIME_ERROR("copyBlock: " + block + " at (" + std::to_string(x) + ", " + std::to_string(y) + ", " +
                               std::to_string(z) + ") does not fit the target");
    const std::size_t rowElements = w * m_channels;
    for (std::size_t k = 0; k < d; ++k)
        for (std::size_t r = 0; r < h; ++r)
            std::memcpy(texel(x, y + r, z + k), source.texel(sx, sy + r, sz + k), rowElements * sizeof(T));
}

// The definitions above are visible in this source file alone, so code elsewhere links against
// these instantiations. A new channel operation needs a line here, and a new element type needs a
// line in the list below.
#define LX_TEXTURE_CHANNEL_OPS(T)                                                                                  \
    template void Texture<T>::channelMeans(float*) const;                                                          \
    template void Texture<T>::valueRange(T&, T&) const;                                                            \
    template void Texture<T>::fill(const T*);                                                                      \
    template void Texture<T>::paste(std::size_t, std::size_t, const Texture<T>&);                                  \
    template void Texture<T>::copyChannel(std::size_t, std::size_t, const Texture<T>&);                            \
    template void Texture<T>::setChannels(std::size_t, std::size_t, std::size_t, const T*, std::size_t,            \
                                          std::size_t);                                                            \
    template void Texture<T>::pasteRows(std::size_t, std::size_t, const Texture<T>&, bool);                      \
    template void Texture<T>::copyBlock(std::size_t, std::size_t, std::size_t, const Texture<T>&, std::size_t,      \
                                        std::size_t, std::size_t, std::size_t, std::size_t, std::size_t);

LX_TEXTURE_CHANNEL_OPS(bool)
LX_TEXTURE_CHANNEL_OPS(unsigned char)
LX_TEXTURE_CHANNEL_OPS(unsigned short)
LX_TEXTURE_CHANNEL_OPS(float)
LX_TEXTURE_CHANNEL_OPS(half)
LX_TEXTURE_CHANNEL_OPS(int)
LX_TEXTURE_CHANNEL_OPS(double)

#undef LX_TEXTURE_CHANNEL_OPS

} // namespace LUMERIX::utils
