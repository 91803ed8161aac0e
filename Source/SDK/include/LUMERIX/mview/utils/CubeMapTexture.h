#pragma once
// An environment as the scene keeps it: the latitude-longitude image (z up,
// texel centres at theta = (j + 0.5) pi / H, phi = (i + 0.5) 2 pi / W) and
// further CPU levels, from which the GL cube map is made (GL's +Y face looks
// at the image's +z pole). prefilter fills the levels with the spherical
// filters, cached as OpenEXR files beside the environment's other caches:
//   kind 0  a chain of Gaussian blurs, 0.125 * 2^k degrees at level k
//   kind 1  the cosine (irradiance) filter, 64 x 32
//   kind 2  the GGX filter with alpha 0.15, kind 3 with alpha 0.6, 64 x 32
//
// GL names rule: every GL name (texture, buffer, frame or render buffer,
// shader, program) is deleted on a thread where the context it was made in (or
// one sharing its objects) is current, whether by a release call or by a
// destructor; debug builds log and assert a missing context in the
// destructors that delete names.
// Here: as for GLTexture, the destructor deletes nothing; the owner calls
// release() or releaseGL() while the context is current.

#include <LUMERIX/mview/utils/GLTexture.h>
#include <LUMERIX/mview/utils/SphericalFilter.h>

#include <LUMERIX/utils/TextureFwd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace LUMERIX::utils {
class ProgressListener;
}

namespace LUMERIX::mview {

class CubeMapTexture : public GLTexture {
public:
    // Gaussian width in degrees of level 0 of kind 0.
    explicit CubeMapTexture(float initialGaussianAngle);
    ~CubeMapTexture() override;

    float initialGaussianAngle() const noexcept { return m_initialGaussianAngle; }

    // releaseGL, then keeps a copy of the image as level 0.
    void setLatLongImage(const utils::Texture<float>& image);
    const utils::Texture<float>& latLongImage() const noexcept { return *m_latLongImage; }
    // Levels 1, 2, ...: element i - 1 is level i.
    const std::vector<utils::Texture<float>>& levelImages() const noexcept { return m_levelImages; }
    std::uint64_t faceSize() const noexcept { return m_faceSize; }

    // Deletes the GL name and forgets the formats.
    void releaseGL() override;
    // releaseGL, then releaseFaceData.
    void release() override;
    // Frees level 0 (all sizes 0) and the further levels.
    virtual void releaseFaceData();
    // A GL name or level-0 texels.
    bool hasData() const override;
    // The GL cube map from the CPU levels; faces of three quarters of the
    // image height (at most 1536), halving per level. Nothing when there is a
    // GL name already or no level 0.
    void createGL() override;

    // A cube map texture of `levels` levels with its sampling parameters.
    void createCubeTexture(unsigned levels);
    // Face 0..5 (GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) at `level`.
    void uploadFace(int face, const utils::Texture<float>& image, int level);
    // The face texels' directions looked up in a latitude-longitude image.
    static void fillFace(int face, const utils::Texture<float>& latLong, utils::Texture<float>& faceImage);

    // A pyramid of level 0 (read back from the GL faces when the cube map has
    // only those), or null without either.
    std::unique_ptr<LatLongPyramid> makePyramid();
    static void completePyramid(LatLongPyramid& pyramid, utils::ProgressListener* progress = nullptr);

    // Computes or loads the prefiltered environment of `kind` into the CPU
    // levels. `cacheBase` (the cache folder joined with the environment key)
    // names the cache files; empty switches caching off. Every level is
    // cached, Gaussian level 0 too, each file written whole under a
    // temporary name and renamed. A cache file is used only as readCacheEntry
    // takes it, stamped with its name, the environment key and the size of
    // pyramid level 0 as its source, and the filter with its parameters;
    // otherwise the level is computed and the file replaced. One
    // that cannot be written is logged as a warning. filterWideLevels filters
    // Gaussian levels wider than 1024 instead of resampling them.
    // The listener is asked whether to stop before every Gaussian level and
    // inside the filters; a cancel (or any error) leaves the CPU levels empty
    // and raises the SDK error (cache files of finished levels stay).
    void prefilter(LatLongPyramid& pyramid, int kind, const std::wstring& cacheBase, bool filterWideLevels,
                   utils::ProgressListener* progress = nullptr);

    // The wall time this process spent computing prefiltered levels (cache
    // files read back not counted), in seconds; any thread.
    static double filteringSeconds();

    // What a level's cache file must say of itself, in its header, to be
    // used: the name it was written under (the environment key with the kind
    // and the filter's parameters), what it was made from (the environment)
    // and what made it (the filter with its parameters). writeCacheEntry adds
    // the version of the filter code and a checksum of the texels.
    struct CacheEntryStamp {
        std::string entry;
        std::string source;
        std::string filter;
    };
    // Raised whenever the filters compute other texels from the same input.
    static constexpr std::int32_t kFilterVersion = 1;

    // The largest file a level of that size can be written as (32-bit
    // floats, uncompressed, its chunk table and a header); a larger file is
    // refused before it is opened.
    static std::uint64_t cacheEntrySizeLimit(std::size_t width, std::size_t height, std::size_t channels);

    // Reads the cache file `file` into `target`: true when it is no larger
    // than cacheEntrySizeLimit, its header carries the stamp, this filter
    // version and 32-bit floats of exactly the given size and channel count
    // (all checked before any texel is read), and its texels match the
    // checksum of its header. Anything else, a file that cannot be read
    // included, leaves `target` empty and answers false; nothing is thrown.
    static bool readCacheEntry(const std::wstring& file, const CacheEntryStamp& stamp, utils::Texture<float>& target,
                               std::size_t width, std::size_t height, std::size_t channels);
    // Writes `image` as a cache file with the stamp, the filter version and
    // the checksum of its texels (straight to `file`; prefilter writes a
    // temporary and renames it). Failures are exceptions, as writeOpenEXR's.
    static void writeCacheEntry(const std::wstring& file, const CacheEntryStamp& stamp,
                                const utils::Texture<float>& image, int compression);

    // The cache file suffixes, locale-free: ".diffuse.exr",
    // ".ggx_offset.0.1500.exr", ".gauss.00.2500.exr"; a Gaussian level wider
    // than 1024 that was filtered, not resampled: ".gauss_filtered.00.1250.exr".
    static std::string diffuseCacheSuffix();
    static std::string ggxCacheSuffix(float alpha);
    static std::string gaussCacheSuffix(float sigmaDegrees);
    static std::string filteredGaussCacheSuffix(float sigmaDegrees);

private:
    void latLongFromFaces(utils::Texture<float>& out);

    // Never null. Held through a pointer so that this header, which most of
    // the scene code includes, need not define the texture type.
    std::unique_ptr<utils::Texture<float>> m_latLongImage;
    std::vector<utils::Texture<float>> m_levelImages;
    std::uint64_t m_faceSize = 0;
    float m_initialGaussianAngle;
};

} // namespace LUMERIX::mview
