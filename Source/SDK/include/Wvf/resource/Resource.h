#pragma once
// The decoded data of one representation parameter of a material: one or more
// entries (each a list of float texture levels, level 0 first, that supplies
// some of the parameter's channels), what the values mean, their colour
// specification, texture origin and physical size on the material surface.
//
// Resources are built on one thread and then shared through shared pointers
// and read concurrently; their texture data has no lock. Only the colour
// conversion state (the last target and its transform) changes afterwards,
// under the resource's own shared mutex.

#include <LUMERIX/utils/TextureFwd.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

namespace wvf {
class WvfBaseNode;
class WvfResourceOperatorNode;
class WvfColorSpecNode;
}

namespace wvf::resource {

class ColorSpec;
class ColorTransform;
class SpectralProjectionSpec;

class Resource {
public:
    // The levels of one entry, level 0 first.
    using TextureLevels = std::vector<LUMERIX::utils::Texture<float>>;
    using TextureLevelsPtr = std::shared_ptr<TextureLevels>;
    using TextureList = TextureLevels;
    using TextureListPtr = TextureLevelsPtr;
    using ColorSpecPtr = std::shared_ptr<const ColorSpec>;
    using ColorTransformPtr = std::shared_ptr<const ColorTransform>;
    using ProjectionSpecPtr = std::shared_ptr<const SpectralProjectionSpec>;
    // Lists already read, by the key text of their sources (load constructor).
    using ResourceTextureCache = std::map<std::string, TextureLevelsPtr>;

    // What the values are.
    enum EResourceValueKind { Normal = 0, Color = 1, Height = 2, AnisoRotation = 3, IOR = 4, Other = 5 };
    // Value kind whose values are looked up without filtering (rotation angles).
    static constexpr int kUnfilteredValueKind = AnisoRotation;

    // The resource at one level with all entries side by side.
    struct LevelDimensions {
        std::uint64_t width = 0;
        std::uint64_t height = 0;
        std::uint64_t depth = 0;
        std::uint64_t channels = 0;
    };

    // No entries, no colour spec; textured when both extents are positive.
    Resource(int textureOrigin, int valueKind, double widthMM, double heightMM);
    // No entries, size 0 x 0, origin unset (-1).
    Resource(bool isTextured, int valueKind);
    // Loads the parameter that the operator node's "ResourceLocations" name.
    // Cached lists are shared with the cache (read-only afterwards).
    Resource(WvfResourceOperatorNode& node, bool mergeEntries, const std::vector<float>& channelScales,
             ResourceTextureCache* cache, int expectedChannels);

    // Copies are deep: every entry gets its own texture list. A copy starts
    // without a conversion target, so it converts again on first use.
    Resource(const Resource& other);
    Resource& operator=(const Resource& other);

    // ---- fields --------------------------------------------------------------
    int textureOrigin() const noexcept { return m_textureOrigin; }
    int valueKind() const noexcept { return m_valueKind; }
    double widthMM() const noexcept { return m_widthMM; }
    double heightMM() const noexcept { return m_heightMM; }
    bool isTextured() const noexcept { return m_isTextured; }
    const std::string& name() const noexcept { return m_name; }
    const std::vector<std::wstring>& layout() const noexcept { return m_layout; }
    const ColorSpecPtr& colorSpec() const noexcept { return m_colorSpec; }
    const std::vector<std::vector<std::uint64_t>>& dimensionOrders() const noexcept { return m_dimensionOrders; }
    const std::vector<std::vector<std::uint64_t>>& extraExtents() const noexcept { return m_extraExtents; }
    void physicalSize(double sizeMM[2]) const noexcept
    {
        sizeMM[0] = m_widthMM;
        sizeMM[1] = m_heightMM;
    }

    void setValueKind(int kind) noexcept { m_valueKind = kind; }
    void setColorSpec(const ColorSpecPtr& spec) { m_colorSpec = spec; }
    void setTextured(bool textured) noexcept { m_isTextured = textured; }
    // Changes the size only for a textured resource.
    void setPhysicalSize(double widthMM, double heightMM) noexcept;
    void setLayout(const std::vector<std::wstring>& layout) { m_layout = layout; }
    void setTextureOrigin(int origin) noexcept { m_textureOrigin = origin; }
    void setName(const std::string& name) { m_name = name; }

    // The entries (the older spelling textureLists() names the same vector).
    std::vector<TextureLevelsPtr>& entries() noexcept { return m_textureLists; }
    const std::vector<TextureLevelsPtr>& entries() const noexcept { return m_textureLists; }
    std::vector<TextureLevelsPtr>& textureLists() noexcept { return m_textureLists; }
    const std::vector<TextureLevelsPtr>& textureLists() const noexcept { return m_textureLists; }
    void clearEntries();
    // Appends an entry with its dimension order and extra extents; nothing for null.
    void addEntry(const TextureLevelsPtr& textures, const std::vector<std::uint64_t>& dimensionOrder,
                  const std::vector<std::uint64_t>& extraExtents);

    // ---- queries -------------------------------------------------------------
    std::size_t entryCount() const noexcept { return m_textureLists.size(); }
    std::size_t channelCount() const;
    std::size_t levelCount() const;
    bool isEmpty() const noexcept { return m_textureLists.empty(); }
    std::size_t depth() const;
    bool hasPhysicalSize() const noexcept { return m_widthMM > 0.0 && m_heightMM > 0.0; }
    LevelDimensions levelDimensions(std::size_t level) const;
    // Largest width and height over the entries that have that level.
    void levelSize(std::size_t level, std::uint32_t size[2]) const;
    std::size_t maxWidthAtLevel(std::size_t level) const;
    std::size_t maxHeightAtLevel(std::size_t level) const;
    static bool hasZeroArea(const double sizeMM[2]) { return sizeMM[0] * sizeMM[1] == 0.0; }

    // Over a list of shared resources (null entries skipped; 0 for none).
    static double maxWidthMM(const std::vector<std::shared_ptr<Resource>>& resources);
    static double maxHeightMM(const std::vector<std::shared_ptr<Resource>>& resources);
    static std::size_t maxWidthAtLevel(const std::vector<std::shared_ptr<Resource>>& resources, std::size_t level);
    static std::size_t maxHeightAtLevel(const std::vector<std::shared_ptr<Resource>>& resources, std::size_t level);

    // ---- reshaping (while the owner builds the resource) ---------------------
    // Multiplies resource channel c by factors[c] (missing factors count 0).
    void scaleChannels(const std::vector<float>& factors);
    // Drops or adds channels until there are `expected`; added channels hold
    // `fill`, a single channel is repeated instead.
    void adaptChannelCount(int expected, float fill, bool warn);
    // Resamples all entries into one at the resource's physical size.
    bool mergeEntries();
    // Element by element with `other`: 1 multiply, 2 add, 3 divide, 4 subtract.
    // Raises the SDK error "Texture sizes do not match!" for textured operands
    // whose level textures differ in size.
    bool combine(const Resource& other, int operation);
    static ColorSpecPtr combinedColorSpec(const Resource& a, const Resource& b);

    // ---- reading -------------------------------------------------------------
    // The texture of `level` in the requested format, physical size, origin and
    // colour spec: the resource's own texture when nothing changes and no copy
    // is forced, else `out` filled; null when it cannot be made.
    const LUMERIX::utils::Texture<float>* levelTexture(LUMERIX::utils::Texture<float>* out, int origin,
                                                       std::size_t level, bool forceCopy,
                                                       const LevelDimensions* targetFormat,
                                                       const double* targetSizeMM,
                                                       const ColorSpecPtr& targetColorSpec) const;
    // Fills `texture` (w x h) by filtered sampling at the texel centres of a
    // physical area of sizeMM starting at offsetMM.
    void resampleInto(LUMERIX::utils::Texture<float>& texture, int origin, const std::uint32_t size[2],
                      const double sizeMM[2], const double offsetMM[2]) const;
    bool sampleFilteredAtPhysicalPosition(float* out, std::size_t count, const double positionMM[2],
                                          const double footprintXMM[2], const double footprintYMM[2], int origin,
                                          bool wrap) const;
    // Trilinear sampling at (u, v) in 0..1 with the level of each entry chosen
    // from the longer of the two footprint vectors (in texture coordinates).
    bool sampleFiltered(float* out, std::size_t count, float u, float v, const float footprintA[2],
                        const float footprintB[2], int origin, bool wrap) const;
    // sampleAtTexCoord at positionMM divided by the physical size; a resource
    // without a physical size is addressed in unit coordinates (a constant
    // gives its value at every position).
    bool sampleAtPhysicalPosition(float* out, std::size_t count, const double positionMM[2], int origin,
                                  std::size_t level, bool filter, bool wrap, std::size_t slice) const;

    // Fills out[0 .. count) with the values of all entries at (u, v) in
    // 0..1, entry after entry, from level min(level, levels - 1) of each. The v
    // axis is flipped when `origin` is neither -1 nor the resource's own origin.
    // With `filter` (ignored for rotation angles) the levels are sampled
    // bilinearly at texel centres, otherwise the nearest texel is taken; `wrap`
    // repeats the texture instead of clamping. Returns true when the entries
    // supplied at least `count` values. An entry without levels or an empty
    // level raises the SDK error.
    bool sampleAtTexCoord(float* out, std::size_t count, float u, float v, int origin, std::size_t level,
                          bool filter, bool wrap, std::size_t slice = 0) const;
    // The same with the older argument order.
    bool lookup(float u, float v, float* out, std::size_t count, int origin, std::size_t level, bool bilinear,
                bool wrap, std::size_t z = 0) const
    {
        return sampleAtTexCoord(out, count, u, v, origin, level, bilinear, wrap, z);
    }

    // Whether level `level` of any entry holds an element that is not
    // equal to `value` (NaN is never equal). An entry without that level raises
    // the SDK error.
    bool hasValueOtherThan(float value, std::size_t level) const;

    // ---- colour conversion (safe from many threads) --------------------------
    bool needsColorConversion(const ProjectionSpecPtr& target) const;
    // The transform from the resource's colour spec to the target (empty when
    // none is needed or possible), computed once per target.
    ColorTransformPtr convertToColorSpec(const ProjectionSpecPtr& target) const;
    // Recomputes the transform for the target; the caller holds the exclusive lock.
    void updateColorTransform(const ProjectionSpecPtr& target) const;

private:
    std::vector<TextureLevelsPtr> m_textureLists;
    int m_valueKind = Other;
    ColorSpecPtr m_colorSpec;
    mutable std::shared_mutex m_conversionMutex;
    mutable std::weak_ptr<const SpectralProjectionSpec> m_conversionTarget;
    mutable ColorTransformPtr m_colorTransform;
    bool m_isTextured = false;
    std::vector<std::vector<std::uint64_t>> m_dimensionOrders;
    std::vector<std::vector<std::uint64_t>> m_extraExtents;
    double m_widthMM = 0.0;
    double m_heightMM = 0.0;
    std::vector<std::wstring> m_layout;
    int m_textureOrigin = 0;
    std::string m_name;
};

// The built-in colour spec "sRGB,E" over the shared sRGB,E projection; used
// for three-channel colour data without a usable colour spec.
std::shared_ptr<const ColorSpec> defaultColorSpec();

// The colour-spec node of the operator's sources: the "ColorSpec" reference of
// the first source (or a resource ancestor) that has one; in older files the
// "RColorSpec" name of the top representation's metadata; else null.
WvfColorSpecNode* firstSourceColorSpec(WvfResourceOperatorNode& node, WvfBaseNode* context);

// Fills the target from the operator node: a lookup operator loads its sources,
// an arithmetic operator combines its operands element by element (folding from
// the left), a chunk lookup operator answers false. The operator's own `apply`
// lives here, above the node layer, because it needs the resource data.
bool applyOperator(WvfResourceOperatorNode& node, Resource& target, bool merge, WvfBaseNode* context);

} // namespace wvf::resource

namespace wvf {
using resource::defaultColorSpec;
}
