/*
 * Rearranges and reduces texture data: it lays the slices of a volume side by side in one flat
 * atlas, packs a rectangle of values into bytes with the offset and range to undo it, and mirrors
 * a texture in place. The atlas is built with copyBlock(), which does the bounds checks for each
 * slice. The byte packing writes into a texture that the caller has already sized.
 */
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/TextureHalf.h>

#include <LUMERIX/utils/core/Error.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace LUMERIX::utils {

template <typename T>
void Texture<T>::tileSlices(Texture& atlas, std::size_t& tilesX, std::size_t& tilesY) const
{
    // Finds a nearly square grid. A depth of 5 gives 2 rows, and the columns grow from 2 to 3;
    // slice 4 then lands in column 1 of row 1, and the sixth tile keeps the zeros of the fill. The
    // atlas must be another texture, as it is resized before the slices are read.
    tilesY = static_cast<std::size_t>(std::sqrt(static_cast<double>(m_depth)));
    tilesX = tilesY;
    while (tilesX * tilesY < m_depth)
        ++tilesX;
    atlas.resize(tilesX * m_width, tilesY * m_height, 1, m_channels);
    std::fill(atlas.data(), atlas.data() + atlas.elementCount(), T(0.0f));
    for (std::size_t i = 0; i < m_depth; ++i)
        atlas.copyBlock(m_width * (i % tilesX), m_height * (i / tilesX), 0, *this, 0, 0, i, m_width, m_height, 1);
}

template <typename T>
void Texture<T>::quantizeBlock(std::size_t x, std::size_t y, std::size_t w, std::size_t h, Texture<unsigned char>& bytes,
                               std::ptrdiff_t bx, std::ptrdiff_t by, float factors[2]) const
{
    // A negative target position means the same position as in the source.
    const std::size_t tx = bx < 0 ? x : std::size_t(bx);
    const std::size_t ty = by < 0 ? y : std::size_t(by);
    if (x > m_width || w > m_width - x || y > m_height || h > m_height - y || tx > bytes.width() ||
        w > bytes.width() - tx || ty > bytes.height() || h > bytes.height() - ty || bytes.channels() != m_channels)
        LX_THROW_RUNTIME_ERROR("quantizeBlock: the block does not fit both textures");
    float lo = 0.0f, hi = 0.0f;
    bool first = true;
    for (std::size_t r = 0; r < h; ++r) {
        const T* row = texel(x, y + r, 0);
        for (std::size_t k = 0; k < w * m_channels; ++k) {
            const float v = static_cast<float>(row[k]);
            lo = first ? v : std::min(lo, v);
            hi = first ? v : std::max(hi, v);
            first = false;
        }
    }
    const float range = hi - lo;
    // A block of one value has no range to spread: all its bytes are 0.
    for (std::size_t r = 0; r < h; ++r) {
        const T* row = texel(x, y + r, 0);
        unsigned char* out = bytes.texel(tx, ty + r, 0);
        for (std::size_t k = 0; k < w * m_channels; ++k) {
            // Bytes are cut off, not rounded: in a block from 1 to 3, the value 2 gives 127.5 and
            // is stored as 127. A value is recovered roughly as factors[0] + byte / 255 *
            // factors[1].
            const float q = range > 0.0f ? (static_cast<float>(row[k]) - lo) / range * 255.0f : 0.0f;
            // NaN and values beyond the block's range clamp into the byte.
            out[k] = static_cast<unsigned char>(q >= 0.0f ? std::min(q, 255.0f) : 0.0f);
        }
    }
    factors[0] = lo;
    factors[1] = range;
}

template <typename T>
void Texture<T>::flip(bool fx, bool fy, bool fz)
{
    const std::size_t c = m_channels;
    // Reading from a copy keeps texels that were already overwritten from being mirrored back.
    Texture copy(*this);
    for (std::size_t z = 0; z < m_depth; ++z)
        for (std::size_t y = 0; y < m_height; ++y)
            for (std::size_t x = 0; x < m_width; ++x) {
                const T* from = copy.texel(fx ? m_width - 1 - x : x, fy ? m_height - 1 - y : y,
                                           fz ? m_depth - 1 - z : z);
                std::copy(from, from + c, texel(x, y, z));
            }
}

template void Texture<half>::tileSlices(Texture<half>&, std::size_t&, std::size_t&) const;
template void Texture<half>::quantizeBlock(std::size_t, std::size_t, std::size_t, std::size_t, Texture<unsigned char>&,
                                           std::ptrdiff_t, std::ptrdiff_t, float[2]) const;
template void Texture<unsigned char>::flip(bool, bool, bool);

} // namespace LUMERIX::utils
