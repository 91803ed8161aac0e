// Texture container: life cycle of the element array and conversions.

#include <LUMERIX/utils/Texture.h>

#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/TextureHalf.h>

#include <LUMERIX/utils/core/ParallelFor.h>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <functional>
#include <utility>

namespace LUMERIX::utils {

namespace {

// Maps an element type to the code that elementType() reports, which lets code holding a
// TextureBase tell what the untyped array contains. A type without a specialisation below gets -1.
template <typename T>
constexpr int kTypeCode = -1;
template <>
constexpr int kTypeCode<bool> = kElementBool;
template <>
constexpr int kTypeCode<unsigned char> = kElementUChar;
template <>
constexpr int kTypeCode<unsigned short> = kElementUShort;
template <>
constexpr int kTypeCode<float> = kElementFloat;
template <>
constexpr int kTypeCode<half> = kElementHalf;
template <>
constexpr int kTypeCode<int> = kElementInt;
template <>
constexpr int kTypeCode<double> = kElementDouble;

// The array is held as a void pointer, yet delete[] needs the real element type. resize()
// therefore stores the instance for its own T next to the array, and T must be the type used in
// new[].
template <typename T>
void deleteElements(void* elements) noexcept
{
    delete[] static_cast<T*>(elements);
}

} // namespace

TextureBase::~TextureBase() = default;

// The cast is valid for float elements alone, so another element type throws before the array is
// read.
wvf::resource::ColorRange TextureBase::colorRange() const
{
    if (elementType() != kElementFloat)
        LX_THROW_RUNTIME_ERROR("colorRange needs a float texture");
    const auto* first = static_cast<const float*>(m_data.get());
    return wvf::resource::ColorRange(first, first + elementCount(), m_channels);
}

// Gets an array of its own through resize() and fills it from the other one with scaling off.
template <typename T>
Texture<T>::Texture(const Texture& other) : TextureBase()
{
    resize(other.m_width, other.m_height, other.m_depth, other.m_channels);
    convertElements(data(), other.data(), elementCount(), false);
}

// Starts empty and swaps, so no element is copied and the other texture is left empty.
template <typename T>
Texture<T>::Texture(Texture&& other) noexcept : TextureBase()
{
    swap(other);
}

// Between textures of equal extents resize() keeps the array, so nothing is allocated. Otherwise
// the old array is freed before the new one is allocated, and a failed allocation leaves this
// texture empty, not unchanged.
template <typename T>
Texture<T>& Texture<T>::operator=(const Texture& other)
{
    if (this == &other)
        return *this;
    resize(other.m_width, other.m_height, other.m_depth, other.m_channels);
    convertElements(data(), other.data(), elementCount(), false);
    return *this;
}

// Clearing before the swap leaves the other texture empty instead of handing it the old array.
// Without the self test, the clear would free the very array that is to be kept.
template <typename T>
Texture<T>& Texture<T>::operator=(Texture&& other) noexcept
{
    if (this != &other) {
        clear();
        swap(other);
    }
    return *this;
}

template <typename T>
Texture<T>::~Texture()
{
    clear();
}

template <typename T>
int Texture<T>::elementType() const noexcept
{
    return kTypeCode<T>;
}

// The limits are tested first, so a rejected call leaves the texture as it was. Equal extents
// return early and keep the array with its values; other extents drop the contents even if the
// element count stays the same, as from 4 x 2 to 2 x 4. If one extent is 0, all four end up as 0,
// so a channel count above 0 implies that there are elements.
template <typename T>
void Texture<T>::resize(std::size_t w, std::size_t h, std::size_t d, std::size_t c)
{
    if (w > kMaxTextureExtent || h > kMaxTextureExtent || d > kMaxTextureExtent || c > kMaxTextureChannels)
        LX_THROW_RUNTIME_ERROR("Invalid size parameters");
    if (w == m_width && h == m_height && d == m_depth && c == m_channels)
        return;
    clear();
    const std::size_t n = w * h * d * c;   // at most 2^58: no overflow
    if (n == 0)
        return;
    // Uninitialised for every element type.
    m_data = std::unique_ptr<void, TextureElementDeleter>(new T[n], TextureElementDeleter{&deleteElements<T>});
    // The extents follow the allocation: if new throws, the texture has no array and all extents
    // are 0, just as after clear().
    m_width = w;
    m_height = h;
    m_depth = d;
    m_channels = c;
}

template <typename T>
void Texture<T>::clear() noexcept
{
    m_data.reset();
    m_width = m_height = m_depth = m_channels = 0;
}

template <typename T>
void Texture<T>::swap(Texture& other) noexcept
{
    std::swap(m_width, other.m_width);
    std::swap(m_height, other.m_height);
    std::swap(m_depth, other.m_depth);
    std::swap(m_channels, other.m_channels);
    std::swap(m_data, other.m_data);
}

// Fills the existing array and reads elementCount() values from the source, so this texture must
// be sized beforehand. An array of the same type converted onto itself is left alone.
template <typename T>
template <typename S>
void Texture<T>::convertFrom(const S* source, bool scale)
{
    if constexpr (std::is_same_v<T, S>) {
        if (source == data())
            return;
    }
    convertElements(data(), source, elementCount(), scale);
}

// Takes on the source's extents before convertFrom(), which goes by the size of this texture. The
// self test is compiled for float alone, as pointers to two different texture types do not
// compare.
template <typename T>
void Texture<T>::assignFromFloat(const Texture<float>& source, bool scale)
{
    if constexpr (std::is_same_v<T, float>) {
        if (&source == this)
            return;
    }
    resize(source.width(), source.height(), source.depth(), source.channels());
    convertFrom(source.data(), scale);
}

template <typename T>
void Texture<T>::convertToFloat(Texture<float>& target) const
{
    if constexpr (std::is_same_v<T, float>) {
        if (&target == this)
            return;
    }
    target.resize(m_width, m_height, m_depth, m_channels);
    target.convertFrom(data(), true);
}

template <typename T>
void Texture<T>::convertToUChar(Texture<unsigned char>& target) const
{
    if constexpr (std::is_same_v<T, unsigned char>) {
        if (&target == this)
            return;
    }
    target.resize(m_width, m_height, m_depth, m_channels);
    target.convertFrom(data(), true);
}

// NaN values are dropped first, so the rank is taken among the remaining n values: floor(q * n),
// clamped to 0 to n - 1. With 4 values, q = 0.5 picks index 2, the third smallest, and q = 1 gives
// 4, which is clamped to 3. There is no interpolation, and 0 is returned when no number is left.
half quantileOfHalfValues(float q, const half* values, std::size_t count, std::size_t stride)
{
    std::vector<float> sorted;
    sorted.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const float v = values[i * stride];
        if (!std::isnan(v))
            sorted.push_back(v);
    }
    if (sorted.empty())
        return half(0.0f);
    const double position = std::floor(static_cast<double>(q) * static_cast<double>(sorted.size()));
    const std::size_t k = std::min(static_cast<std::size_t>(std::max(position, 0.0)), sorted.size() - 1);
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(k), sorted.end());
    return half(sorted[k]);
}

void addScaled(half* dst, const half* src, half s, std::size_t n, std::size_t stride)
{
    const float factor = s;
    detail::LoopSplit split;   // bound by memory: a few threads with 64k elements each at least
    split.minItemsPerThread = std::ptrdiff_t(1) << 16;
    split.maxThreads = detail::kMemoryBoundThreads;
    // Arrays that overlap other than element for element are read in order on
    // one thread, as a later element may read what an earlier one wrote.
    if (n > 0 && dst != src) {
        // Each end lies one past the last element used; n = 4 with stride 2 spans 7 elements.
        // Whole spans are compared, so interleaved channels, such as src = dst + 1 with stride 2,
        // also run on one thread although they share no element. std::less orders pointers into
        // unrelated arrays, which a plain < does not guarantee.
        const half* dstEnd = dst + (n - 1) * stride + 1;
        const half* srcEnd = src + (n - 1) * stride + 1;
        if (std::less<const half*>()(src, dstEnd) && std::less<const half*>()(dst, srcEnd))
            split.parallel = false;
    }
    detail::parallelFor(0, static_cast<std::ptrdiff_t>(n), split, [=](std::ptrdiff_t first, std::ptrdiff_t last) {
        for (auto k = static_cast<std::size_t>(first); k < static_cast<std::size_t>(last); ++k) {
            const std::size_t i = k * stride;
            dst[i] = half(static_cast<float>(dst[i]) + static_cast<float>(src[i]) * factor);
        }
    });
}

// The returned pointer is borrowed: the holder keeps ownership. A holder that already has a
// texture of another element type is left unchanged and the result is null, so callers must test
// it.
template <typename T>
Texture<T>* ensureTexture(boost::shared_ptr<TextureBase>& holder)
{
    if (!holder) {
        auto made = boost::make_shared<Texture<T>>();
        Texture<T>* raw = made.get();
        holder = std::move(made);
        return raw;
    }
    return dynamic_cast<Texture<T>*>(holder.get());
}

template Texture<unsigned char>* ensureTexture<unsigned char>(boost::shared_ptr<TextureBase>&);
template Texture<unsigned short>* ensureTexture<unsigned short>(boost::shared_ptr<TextureBase>&);
template Texture<float>* ensureTexture<float>(boost::shared_ptr<TextureBase>&);
template Texture<bool>* ensureTexture<bool>(boost::shared_ptr<TextureBase>&);

// Instantiating the class does not cover its member template convertFrom(), so each pair of target
// and source type needs a line of its own.
#define LX_TEXTURE_CONVERT_FROM(T, S) template void Texture<T>::convertFrom<S>(const S*, bool);
#define LX_TEXTURE_INSTANTIATE(T)                                                                                  \
    template class Texture<T>;                                                                                     \
    LX_TEXTURE_CONVERT_FROM(T, bool)                                                                               \
    LX_TEXTURE_CONVERT_FROM(T, unsigned char)                                                                      \
    LX_TEXTURE_CONVERT_FROM(T, unsigned short)                                                                     \
    LX_TEXTURE_CONVERT_FROM(T, float)                                                                              \
    LX_TEXTURE_CONVERT_FROM(T, half)                                                                               \
    LX_TEXTURE_CONVERT_FROM(T, int)                                                                                \
    LX_TEXTURE_CONVERT_FROM(T, double)

LX_TEXTURE_INSTANTIATE(bool)
LX_TEXTURE_INSTANTIATE(unsigned char)
LX_TEXTURE_INSTANTIATE(unsigned short)
LX_TEXTURE_INSTANTIATE(float)
LX_TEXTURE_INSTANTIATE(half)
LX_TEXTURE_INSTANTIATE(int)
LX_TEXTURE_INSTANTIATE(double)

#undef LX_TEXTURE_INSTANTIATE
#undef LX_TEXTURE_CONVERT_FROM

} // namespace LUMERIX::utils
