// Looking up a material resource's values at a texture coordinate. Part of the
// resource layer, which sits above the texture code whose sampling it uses.

#include <Wvf/resource/Resource.h>

#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/TextureSampling.h>
#include <LUMERIX/utils/Texture.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace wvf::resource {
namespace {

using LUMERIX::utils::Texture;

// Nearest texel index along one axis for a coordinate t in 0..1; the
// general case (outside the texture, not finite, huge).
std::size_t nearestIndexOutside(float p, std::size_t extent, bool wrap)
{
    const auto n = static_cast<std::int64_t>(extent);
    const float f = std::floor(p);
    // Non-finite or huge coordinates are clamped before the conversion so that
    // it stays defined.
    const float limit = 4.0e18f;
    const std::int64_t x = f > -limit ? (f < limit ? static_cast<std::int64_t>(f) : n) : -1;
    if (x >= 0 && x < n)
        return static_cast<std::size_t>(x);
    if (wrap) {
        const std::int64_t r = x % n;
        return static_cast<std::size_t>(r < 0 ? r + n : r);
    }
    return static_cast<std::size_t>(std::clamp<std::int64_t>(x, 0, n - 1));
}

inline std::size_t nearestIndex(float t, std::size_t extent, bool wrap)
{
    const float e = static_cast<float>(extent);
    const float p = t * e;
    // Inside the texture the floor is the truncation, and there is nothing
    // to wrap or clamp: the look-up's common case stays free of calls and
    // divisions.
    if (p >= 0.0f && p < e) {
        const auto x = static_cast<std::size_t>(p);
        if (x < extent)
            return x;
    }
    return nearestIndexOutside(p, extent, wrap);
}

// Copies the few channels of one texel; a plain loop of known small bounds
// instead of a library call per look-up.
void copyChannels(const float* from, std::size_t count, float* to)
{
    for (std::size_t i = 0; i < count; ++i)
        to[i] = from[i];
}

} // namespace

bool Resource::sampleAtTexCoord(float* out, std::size_t count, float u, float v, int origin, std::size_t level,
                                bool bilinear, bool wrap, std::size_t z) const
{
    const float vv = (origin == -1 || origin == m_textureOrigin) ? v : 1.0f - v;
    std::size_t written = 0;
    for (const auto& list : m_textureLists) {
        if (!list || list->empty())
            LX_THROW_RUNTIME_ERROR("Resource lookup: a texture list has no levels");
        const Texture<float>& t = (*list)[std::min(level, list->size() - 1)];
        if (written >= count)
            break;
        if (t.elementCount() == 0)
            LX_THROW_RUNTIME_ERROR("Resource lookup: the texture level is empty");
        if (z >= t.depth())
            LX_THROW_RUNTIME_ERROR("Resource lookup: slice " + std::to_string(z) + " of a level with depth " +
                                   std::to_string(t.depth()));
        const std::size_t k = std::min(count - written, t.channels());
        if (t.width() == 1 && t.height() == 1 && t.depth() == 1) {
            copyChannels(t.data(), k, out + written);
        } else if (bilinear && m_valueKind != kUnfilteredValueKind) {
            LUMERIX::utils::sampleBilinear(t, u * static_cast<float>(t.width()) - 0.5f,
                                           vv * static_cast<float>(t.height()) - 0.5f, out + written, wrap, wrap, k,
                                           z);
        } else {
            const float* texel = t.texel(nearestIndex(u, t.width(), wrap), nearestIndex(vv, t.height(), wrap), z);
            copyChannels(texel, k, out + written);
        }
        written += t.channels();
    }
    return written >= count;
}

bool Resource::hasValueOtherThan(float value, std::size_t level) const
{
    for (const auto& list : m_textureLists) {
        if (!list || level >= list->size())
            LX_THROW_RUNTIME_ERROR("Resource: texture level " + std::to_string(level) + " does not exist");
        const Texture<float>& t = (*list)[level];
        const float* p = t.data();
        const std::size_t n = t.elementCount();
        for (std::size_t i = 0; i < n; ++i)
            if (!(p[i] == value))
                return true;
    }
    return false;
}

} // namespace wvf::resource
