// Element-wise arithmetic on float textures.

#include <LUMERIX/utils/Texture.h>

#include <LUMERIX/utils/core/Error.h>

#include <LUMERIX/utils/core/ParallelFor.h>

#include <cstddef>

namespace LUMERIX::utils {
namespace {

// Element-wise arithmetic is bound by memory: a few threads, each with at
// least this many elements.
detail::LoopSplit elementSplit(std::ptrdiff_t elementsPerItem)
{
    detail::LoopSplit split;
    // Rounds up, so that a thread's items hold at least 65536 elements: with 3 elements per item,
    // (65536 + 2) / 3 gives 21846 items. elementsPerItem must not be 0.
    split.minItemsPerThread = ((std::ptrdiff_t(1) << 16) + elementsPerItem - 1) / elementsPerItem;
    split.maxThreads = detail::kMemoryBoundThreads;
    return split;
}

// Compares the extents one by one, as an equal element count would also match 4 x 2 with 2 x 4.
bool sameExtents(const Texture<float>& a, const Texture<float>& b)
{
    return a.width() == b.width() && a.height() == b.height() && a.depth() == b.depth() &&
           a.channels() == b.channels();
}

// Works in place, after the extents have been checked, so a mismatch changes nothing. Element i
// depends on element i of both textures alone; the threads therefore do not affect each other, and
// other may be t itself.
template <typename Op>
Texture<float>& combine(Texture<float>& t, const Texture<float>& other, Op op)
{
    if (!sameExtents(t, other))
        LX_THROW_RUNTIME_ERROR("Texture sizes do not match!");
    float* dst = t.data();
    const float* src = other.data();
    const auto n = static_cast<std::ptrdiff_t>(t.elementCount());
    detail::parallelFor(0, n, elementSplit(1), [=](std::ptrdiff_t first, std::ptrdiff_t last) {
        for (std::ptrdiff_t i = first; i < last; ++i)
            dst[i] = op(dst[i], src[i]);
    });
    return t;
}

// Applies v[c] to channel c of each texel. The return on 0 channels protects the division below.
// The loop runs over texels, not elements, so a thread starts at channel 0: 24 elements with 3
// channels make 8 items.
template <typename Op>
Texture<float>& combine(Texture<float>& t, const std::vector<float>& perChannel, Op op)
{
    if (perChannel.size() != t.channels())
        LX_THROW_RUNTIME_ERROR("Number of channels does not match!");
    const std::size_t channels = t.channels();
    if (channels == 0)
        return t;
    float* dst = t.data();
    const float* v = perChannel.data();
    const auto texels = static_cast<std::ptrdiff_t>(t.elementCount() / channels);
    const auto split = elementSplit(static_cast<std::ptrdiff_t>(channels));
    detail::parallelFor(0, texels, split, [=](std::ptrdiff_t first, std::ptrdiff_t last) {
        for (std::ptrdiff_t i = first; i < last; ++i) {
            float* p = dst + static_cast<std::size_t>(i) * channels;
            for (std::size_t c = 0; c < channels; ++c)
                p[c] = op(p[c], v[c]);
        }
    });
    return t;
}

struct Add {
    float operator()(float a, float b) const { return a + b; }
};
struct Sub {
    float operator()(float a, float b) const { return a - b; }
};
struct Mul {
    float operator()(float a, float b) const { return a * b; }
};
struct Div {
    float operator()(float a, float b) const { return a / b; }
};

} // namespace

// The right operand picks the overload of combine(): a texture is applied element by element, a
// vector channel by channel. The result is t itself, so calls can be chained.
Texture<float>& operator+=(Texture<float>& t, const Texture<float>& other) { return combine(t, other, Add()); }
Texture<float>& operator+=(Texture<float>& t, const std::vector<float>& v) { return combine(t, v, Add()); }
Texture<float>& operator-=(Texture<float>& t, const Texture<float>& other) { return combine(t, other, Sub()); }
Texture<float>& operator-=(Texture<float>& t, const std::vector<float>& v) { return combine(t, v, Sub()); }
Texture<float>& operator*=(Texture<float>& t, const Texture<float>& other) { return combine(t, other, Mul()); }
Texture<float>& operator*=(Texture<float>& t, const std::vector<float>& v) { return combine(t, v, Mul()); }
Texture<float>& operator/=(Texture<float>& t, const Texture<float>& other) { return combine(t, other, Div()); }
Texture<float>& operator/=(Texture<float>& t, const std::vector<float>& v) { return combine(t, v, Div()); }

} // namespace LUMERIX::utils
