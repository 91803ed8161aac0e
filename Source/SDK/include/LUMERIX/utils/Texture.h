#pragma once
// The SDK's image and volume container.
//
// Memory layout: one contiguous array, row-major, channels interleaved.
// Element (x, y, z, c) lies at ((z * height + y) * width + x) * channels + c,
// so the channels of a texel are adjacent, texels run along a row, rows along
// a slice and slices follow each other. The byte distance between two rows is
// rowBytes() = width * channels * elementSize(). Row 0 is the first row in
// memory; whether it is the top or the bottom of an image is the business of
// the code that fills the texture (the image readers put the top row first).
//
// Limits: width, height and depth up to 65536 each, channels up to 1024.
// Either all four extents are 0 and there is no array (the empty texture), or
// all four are at least 1 and the array holds exactly their product.
//
// Element types and their codes (elementType / elementSize):
//   bool 0/1, unsigned char 1/1, unsigned short 2/2, float 3/4, half 4/2,
//   int 5/4, double 6/8.  `half` is Imath's IEEE 754 binary16.
//
// `half` is only declared here: Imath's half.h (with the standard streams and
// the x86 intrinsics behind it) would multiply the size of every unit that
// includes this header. Code that works with half textures or half values
// includes LUMERIX/utils/TextureHalf.h instead.
//
// Thread safety: a texture has no lock. Concurrent reads are safe; any write
// (resize, conversion, element writes) needs exclusive access.

#include <LUMERIX/utils/ColorRange.h>
#include <LUMERIX/utils/TextureFwd.h>

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

namespace boost {
template <class T>
class shared_ptr;
}

namespace LUMERIX::utils {

// Type codes returned by TextureBase::elementType().
enum ETextureElementType : int {
    kElementBool = 0,
    kElementUChar = 1,
    kElementUShort = 2,
    kElementFloat = 3,
    kElementHalf = 4,
    kElementInt = 5,
    kElementDouble = 6,
};

// Largest allowed width, height and depth, and largest channel count.
constexpr std::size_t kMaxTextureExtent = 65536;
constexpr std::size_t kMaxTextureChannels = 1024;

// Element conversion rules, shared by every texture conversion.
//
// With `scale` set, 0..1 of a floating value maps onto the full range of an
// unsigned integer type (0..255, 0..65535) and -1..1 onto
// -2147483647..2147483647 for int; integer values map back by the inverse
// (v / 255, v / 65535, max(v / 2147483647, -1)). With `scale` clear values
// convert numerically, rounding half up (v + 0.5, truncated). `bool` is 1.0
// for true and 0.0 for false; a value becomes true when v + 0.5 >= 1.
//
// Out-of-range values, infinities and NaN are defined for every target:
// integer targets saturate to their range and take 0 for NaN; bool takes
// false for NaN. Floating targets (float, half, double) follow IEEE 754
// rounding to nearest, ties to even (so too large values become infinities
// and NaN stays NaN).
//
// Converts n elements from `src` into `dst` (the arrays must not overlap).
// Instantiated for all pairs of the seven element types.
template <typename D, typename S>
void convertElements(D* dst, const S* src, std::size_t n, bool scale);

// Frees a texture's element array as the array of T that Texture<T> allocated.
struct TextureElementDeleter {
    void (*destroy)(void*) noexcept = nullptr;
    void operator()(void* elements) const noexcept { destroy(elements); }
};

class TextureBase {
public:
    TextureBase() noexcept = default;
    virtual ~TextureBase();

    virtual int elementType() const noexcept = 0;
    virtual int elementSize() const noexcept = 0;

    // Resizes to the source's extents and converts its values into this
    // texture (rules above).
    virtual void assignFromFloat(const Texture<float>& source, bool scale) = 0;
    // Resizes `target` to this texture's extents and converts into it, scale on.
    virtual void convertToFloat(Texture<float>& target) const = 0;
    virtual void convertToUChar(Texture<unsigned char>& target) const = 0;

    std::size_t width() const noexcept { return m_width; }
    std::size_t height() const noexcept { return m_height; }
    std::size_t depth() const noexcept { return m_depth; }
    std::size_t channels() const noexcept { return m_channels; }
    // width * height * depth * channels; 0 for the empty texture.
    std::size_t elementCount() const noexcept { return m_width * m_height * m_depth * m_channels; }
    // Bytes from one row to the next.
    std::size_t rowBytes() const noexcept
    {
        return m_width * m_channels * static_cast<std::size_t>(elementSize());
    }
    // The element array of whatever type; null for the empty texture.
    void* rawData() noexcept { return m_data.get(); }
    const void* rawData() const noexcept { return m_data.get(); }

    // A colour view over the whole element array with the channel count as
    // stride. Float textures only: any other element type raises the SDK error.
    wvf::resource::ColorRange colorRange() const;

protected:
    // Copies go through Texture<T>, which copies the elements.
    TextureBase(const TextureBase&) = delete;
    TextureBase& operator=(const TextureBase&) = delete;

    std::size_t m_width = 0;
    std::size_t m_height = 0;
    std::size_t m_depth = 0;
    std::size_t m_channels = 0;
    std::unique_ptr<void, TextureElementDeleter> m_data;
};

template <typename T>
class Texture : public TextureBase {
public:
    using value_type = T;

    Texture() noexcept = default;
    Texture(const Texture& other);
    Texture(Texture&& other) noexcept;
    Texture& operator=(const Texture& other);
    Texture& operator=(Texture&& other) noexcept;
    // Converts each float of `other` (scale off): for half the nearest half,
    // ties to even. Not offered for float itself (that is the copy above).
    template <typename U = T, typename = std::enable_if_t<!std::is_same<U, float>::value>>
    Texture& operator=(const Texture<float>& other)
    {
        assignFromFloat(other, false);
        return *this;
    }
    ~Texture() override;

    int elementType() const noexcept override;
    int elementSize() const noexcept override { return static_cast<int>(sizeof(T)); }
    void assignFromFloat(const Texture<float>& source, bool scale) override;
    void convertToFloat(Texture<float>& target) const override;
    void convertToUChar(Texture<unsigned char>& target) const override;

    // Gives the texture the extents w x h x d x c. Raises the SDK error
    // "Invalid size parameters" (texture unchanged) when an extent exceeds the
    // limits. Same extents: the contents stay. Otherwise the old array is freed
    // and, unless the product is 0 (then the texture is empty), a new
    // uninitialised one is allocated; std::bad_alloc leaves the texture empty.
    void resize(std::size_t w, std::size_t h, std::size_t d, std::size_t c);
    // Frees the array; all extents become 0.
    void clear() noexcept;
    // Exchanges extents and arrays.
    void swap(Texture& other) noexcept;

    T* data() noexcept { return static_cast<T*>(m_data.get()); }
    const T* data() const noexcept { return static_cast<const T*>(m_data.get()); }
    // First channel of texel (x, y, z); no range check.
    T* texel(std::size_t x, std::size_t y, std::size_t z = 0) noexcept
    {
        return data() + ((z * m_height + y) * m_width + x) * m_channels;
    }
    const T* texel(std::size_t x, std::size_t y, std::size_t z = 0) const noexcept
    {
        return data() + ((z * m_height + y) * m_width + x) * m_channels;
    }
    // Texel (x, y) of the first slice, y counted from the bottom when `flip`.
    T* texel2D(std::size_t x, std::size_t y, bool flip) noexcept
    {
        return texel(x, flip ? m_height - y - 1 : y, 0);
    }
    const T* texel2D(std::size_t x, std::size_t y, bool flip) const noexcept
    {
        return texel(x, flip ? m_height - y - 1 : y, 0);
    }

    // Fills the whole array (its current elementCount()) from `source`, an
    // array of at least that many elements of type S, by the rules above.
    template <typename S>
    void convertFrom(const S* source, bool scale);

    // ---- channel operations ------------------------------------------------
    // All of them check their arguments and raise the SDK error instead of
    // reading or writing outside either texture.

    // Mean of each channel over the first slice, accumulated in double;
    // writes channels() values. The empty texture writes nothing.
    void channelMeans(float* means) const;
    // The smallest and largest element over the whole array (every slice and
    // channel). Both results are set to the first element and then widened;
    // the empty texture leaves both as the caller preset them. NaN elements
    // after the first never widen the range.
    void valueRange(T& minimum, T& maximum) const;
    // Sets every texel of every slice to `texelValue` (channels() values).
    void fill(const T* texelValue);
    // Copies the source's first slice into this texture's first slice with the
    // source's texel (0, 0) at (x mod width, y mod height), cut at the right and
    // bottom edges. Both must have the same channel count.
    void paste(std::size_t x, std::size_t y, const Texture& source);
    // Channel `dstChannel` of each texel takes channel `srcChannel` of the
    // source's texel with the same index. The source needs at least as many
    // texels; both channel indices must exist.
    void copyChannel(std::size_t dstChannel, std::size_t srcChannel, const Texture& source);
    // Channels first .. first + count - 1 of texel i take the `count` values at
    // source[offset + i * stride]; `sourceSize` is the number of elements the
    // source array holds, and every read must lie within it.
    void setChannels(std::size_t first, std::size_t offset, std::size_t count, const T* source,
                     std::size_t stride, std::size_t sourceSize);
    // Copies each row r of `source` (depth 1, same channel count) to texel
    // (x, y + r) of the first slice, the row counted from the bottom when `flip`.
    // The block must fit.
    void pasteRows(std::size_t x, std::size_t y, const Texture& source, bool flip);
    // Copies the w x h x d block of texels (all channels) at (sx, sy, sz) of
    // `source` to (x, y, z) of this texture. Both must have the same channel
    // count and the block must lie inside both; an empty block copies nothing.
    void copyBlock(std::size_t x, std::size_t y, std::size_t z, const Texture& source, std::size_t sx, std::size_t sy,
                   std::size_t sz, std::size_t w, std::size_t h, std::size_t d);

    // The 8-bit forms of the texture targets without 3D textures (provided
    // for half, and flip for unsigned char):
    // Lays the depth slices side by side in one layer: tilesY = integer part
    // of sqrt(depth), tilesX = tilesY raised until tilesX tilesY >= depth;
    // slice i goes to (width (i mod tilesX), height (i / tilesX)) of `atlas`,
    // (tilesX width) x (tilesY height) x 1 with the same channels, 0 elsewhere.
    void tileSlices(Texture& atlas, std::size_t& tilesX, std::size_t& tilesY) const;
    // Converts the w x h block at (x, y) of layer 0 (all channels) to bytes at
    // (bx, by) of `bytes` (a negative bx or by means x or y; same channels):
    // byte = integer part of (v - min) / (max - min) 255 over the block's
    // minimum and maximum, 0 for a block of one value; factors = (min,
    // max - min). Raises the SDK error for a block outside either texture.
    void quantizeBlock(std::size_t x, std::size_t y, std::size_t w, std::size_t h, Texture<unsigned char>& bytes,
                       std::ptrdiff_t bx, std::ptrdiff_t by, float factors[2]) const;
    // Mirrors the texel order along each selected axis.
    void flip(bool x, bool y, bool z);
};

// Element-wise arithmetic on float textures; each modifies `t` and returns it.
// A texture operand must have the same four extents ("Texture sizes do not
// match!"), a vector operand one value per channel ("Number of channels does
// not match!"); both are checked before any element changes. Division follows
// IEEE rules (no check for zero).
Texture<float>& operator+=(Texture<float>& t, const Texture<float>& other);
Texture<float>& operator+=(Texture<float>& t, const std::vector<float>& perChannel);
Texture<float>& operator-=(Texture<float>& t, const Texture<float>& other);
Texture<float>& operator-=(Texture<float>& t, const std::vector<float>& perChannel);
Texture<float>& operator*=(Texture<float>& t, const Texture<float>& other);
Texture<float>& operator*=(Texture<float>& t, const std::vector<float>& perChannel);
Texture<float>& operator/=(Texture<float>& t, const Texture<float>& other);
Texture<float>& operator/=(Texture<float>& t, const std::vector<float>& perChannel);

// When the holder is empty, puts a new empty Texture<T> into it. Returns the
// held texture as Texture<T>*, or null when it holds another element type
// (the holder is then left as it was). T: unsigned char, unsigned short,
// float, bool.
template <typename T>
Texture<T>* ensureTexture(boost::shared_ptr<TextureBase>& holder);

extern template class Texture<bool>;
extern template class Texture<unsigned char>;
extern template class Texture<unsigned short>;
extern template class Texture<float>;
extern template class Texture<int>;
extern template class Texture<double>;

} // namespace LUMERIX::utils
