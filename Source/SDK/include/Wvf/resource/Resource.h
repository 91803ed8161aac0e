#pragma once
// The decoded data of one representation parameter of a material: one or more
// texture lists (each a list of float texture levels, level 0 first, that
// supplies some of the parameter's channels), what the values mean, their
// texture origin and their physical size on the material surface.
//
// Resources are shared through shared pointers; a resource has no lock, so
// concurrent reads are safe and writes need exclusive access.

#include <LUMERIX/utils/Texture.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace wvf::resource {

class Resource {
public:
    // The levels of one texture list, level 0 first.
    using TextureLevels = std::vector<LUMERIX::utils::Texture<float>>;
    using TextureLevelsPtr = std::shared_ptr<TextureLevels>;

    // Value kind whose values are looked up without filtering (labels, indices).
    static constexpr int kUnfilteredValueKind = 3;

    Resource(int textureOrigin, int valueKind, double widthMM, double heightMM)
        : m_textureOrigin(textureOrigin), m_valueKind(valueKind), m_widthMM(widthMM), m_heightMM(heightMM)
    {
    }

    int textureOrigin() const noexcept { return m_textureOrigin; }
    int valueKind() const noexcept { return m_valueKind; }
    double widthMM() const noexcept { return m_widthMM; }
    double heightMM() const noexcept { return m_heightMM; }

    std::vector<TextureLevelsPtr>& textureLists() noexcept { return m_textureLists; }
    const std::vector<TextureLevelsPtr>& textureLists() const noexcept { return m_textureLists; }

    // Fills out[0 .. count) with the values of all texture lists at (u, v) in
    // 0..1, list after list, from level min(level, levels - 1) of each. The v
    // axis is flipped when `origin` is neither -1 nor the resource's own origin.
    // With `bilinear` (ignored for kUnfilteredValueKind) the levels are sampled
    // bilinearly at texel centres, otherwise the nearest texel is taken; `wrap`
    // repeats the texture instead of clamping. Returns true when the lists
    // supplied at least `count` values. A list without levels or an empty level
    // raises the SDK error.
    bool lookup(float u, float v, float* out, std::size_t count, int origin, std::size_t level, bool bilinear,
                bool wrap, std::size_t z = 0) const;

    // Whether level `level` of any texture list holds an element that is not
    // equal to `value` (NaN is never equal). A list without that level raises
    // the SDK error.
    bool hasValueOtherThan(float value, std::size_t level) const;

private:
    int m_textureOrigin = 0;
    int m_valueKind = 0;
    double m_widthMM = 0.0;
    double m_heightMM = 0.0;
    std::vector<TextureLevelsPtr> m_textureLists;
};

} // namespace wvf::resource
