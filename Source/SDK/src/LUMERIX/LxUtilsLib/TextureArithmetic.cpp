// Element-wise arithmetic on float textures.

#include <LUMERIX/utils/Texture.h>

#include <LUMERIX/utils/core/Error.h>

#include "TextureParallel.h"

#include <cstddef>

namespace LUMERIX::utils {
namespace {

constexpr std::ptrdiff_t kParallelElements = std::ptrdiff_t(1) << 18;

bool sameExtents(const Texture<float>& a, const Texture<float>& b)
{
    return a.width() == b.width() && a.height() == b.height() && a.depth() == b.depth() &&
           a.channels() == b.channels();
}

template <typename Op>
Texture<float>& combine(Texture<float>& t, const Texture<float>& other, Op op)
{
    if (!sameExtents(t, other))
        LX_THROW_RUNTIME_ERROR("Texture sizes do not match!");
    float* dst = t.data();
    const float* src = other.data();
    const auto n = static_cast<std::ptrdiff_t>(t.elementCount());
#pragma omp parallel for schedule(static) if (n >= kParallelElements) num_threads(detail::memoryBoundThreads())
    for (std::ptrdiff_t i = 0; i < n; ++i)
        dst[i] = op(dst[i], src[i]);
    return t;
}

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
    const bool parallel = t.elementCount() >= static_cast<std::size_t>(kParallelElements);
#pragma omp parallel for schedule(static) if (parallel) num_threads(detail::memoryBoundThreads())
    for (std::ptrdiff_t i = 0; i < texels; ++i) {
        float* p = dst + static_cast<std::size_t>(i) * channels;
        for (std::size_t c = 0; c < channels; ++c)
            p[c] = op(p[c], v[c]);
    }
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

Texture<float>& operator+=(Texture<float>& t, const Texture<float>& other) { return combine(t, other, Add()); }
Texture<float>& operator+=(Texture<float>& t, const std::vector<float>& v) { return combine(t, v, Add()); }
Texture<float>& operator-=(Texture<float>& t, const Texture<float>& other) { return combine(t, other, Sub()); }
Texture<float>& operator-=(Texture<float>& t, const std::vector<float>& v) { return combine(t, v, Sub()); }
Texture<float>& operator*=(Texture<float>& t, const Texture<float>& other) { return combine(t, other, Mul()); }
Texture<float>& operator*=(Texture<float>& t, const std::vector<float>& v) { return combine(t, v, Mul()); }
Texture<float>& operator/=(Texture<float>& t, const Texture<float>& other) { return combine(t, other, Div()); }
Texture<float>& operator/=(Texture<float>& t, const std::vector<float>& v) { return combine(t, v, Div()); }

} // namespace LUMERIX::utils
