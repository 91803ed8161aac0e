#pragma once
// The flake BTF of a first-generation car paint: small measured texture
// patches of the metallic flakes (half floats, normally three channels) and,
// for every pair of a sampled view and a sampled light direction, a synthesis
// map that tiles a larger flake texture with those patches.
//
// It is filled from a material file's flakes node (loadFromWvf) or chunk by
// chunk from a legacy car paint file (clear, setup, readChunk per chunk),
// then prepared once (resynthesize) and evaluated any number of times (eval).
//
// Directions are unit float triples in the surface frame, z along the normal,
// pointing away from the surface. Stereographic points of directions:
// (u, v) = (x / (1 + z) * 0.5 + 0.5, y / (1 + z) * 0.5 + 0.5).
//
// Thread safety: loading and preparing need exclusive access; eval only reads
// and may run on any number of threads on a prepared BTF.

#include <LUMERIX/utils/HemisphereLerp.h>
#include <LUMERIX/utils/TextureFwd.h>

#include <base/Vector.h>

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace wvf {
class WvfCarpaintFlakesNode;
}

namespace LUMERIX::utils {
class ProgressListener;
}

namespace LUMERIX::carpaint {

// One synthesis map: `width` x `height` patch indices, row by row.
struct SynthMap {
    std::vector<std::uint32_t> entries;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// An atlas extent in texels.
struct AtlasSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// The atlas tile of a patch, counted in patches.
struct TilePlacement {
    std::int64_t column = -1;
    std::int64_t row = -1;
};

// A patch and the standard deviation of its values.
struct PatchDeviation {
    std::int32_t patch = 0;
    float deviation = 0.0f;
};

class CarPaintBTF {
public:
    CarPaintBTF();
    // Defined where the texture type is complete, so that this header only
    // names it; users that touch the patches include the texture header.
    CarPaintBTF(const CarPaintBTF&);
    CarPaintBTF(CarPaintBTF&&) noexcept;
    CarPaintBTF& operator=(const CarPaintBTF&);
    CarPaintBTF& operator=(CarPaintBTF&&) noexcept;
    ~CarPaintBTF();

    std::uint64_t channels = 0; // values per patch texel
    std::vector<base::Vector3f> viewDirections;  // by increasing polar angle
    std::vector<base::Vector3f> lightDirections;
    std::vector<float> viewAngles; // polar angle of each view (resynthesize)
    utils::HemisphereLerp<float> lightInterpolation;
    std::vector<base::Vector2f> viewPoints;  // stereographic
    std::vector<base::Vector2f> lightPoints; // stereographic
    // patchWidth x patchHeight x 1 x channels each, texel (x, y) channel c at
    // (y * width + x) * channels + c.
    std::vector<utils::Texture<half>> patches;
    std::vector<std::vector<utils::Texture<half>>> patchMipLevels; // [l - 1][patch]: mip level l
    std::vector<PatchDeviation> patchOrder; // by decreasing deviation (resynthesize)
    bool areaForeshortening = false;
    std::vector<SynthMap> synthMaps; // map of view v and light l at v * L + l
    std::vector<std::uint64_t> viewRows;
    std::vector<float> viewScales;
    std::uint64_t synthWidth = 0;
    std::uint64_t synthHeight = 0;
    std::uint64_t synthColumns = 0;
    std::uint64_t synthRows = 0;
    std::uint64_t patchWidth = 0;
    std::uint64_t patchHeight = 0;
    float resolution = 11.811024f; // 300 per 25.4 mm; kept with the data only
    float spatialScale = 1.0f;     // factor on the surface coordinates
    float roughScale = 1.0f;       // divisor of the half vector's polar angle

    // Empties the data and resets the sizes and both scales. Keeps the light
    // interpolation, the mip levels, the patch order, the view rows and scales
    // and the resolution.
    void clear();
    // clear, then the header values of a legacy file; the synthesis size is in
    // texels and becomes synthColumns x synthRows patches.
    void setup(std::uint64_t channelCount, std::uint64_t patchSizeX, std::uint64_t patchSizeY,
               std::uint64_t synthSizeX, std::uint64_t synthSizeY, float resolutionValue, bool foreshortening);

    // Fills the BTF from a flakes node (null: only clear). Missing "Views" or
    // "Lights" leave it cleared, unless the node holds patches: then, as for a
    // "SynthMap" that does not hold V x L maps of synthColumns x viewRows valid
    // patch indices, or non-square patches, it raises "Wrong synth table size".
    void loadFromWvf(wvf::WvfCarpaintFlakesNode* node);

    // One flake chunk of a legacy file, its payload of `payloadSize` bytes
    // next in `in`: 1 SMPL, 2 SYNT, 3 PTCH, 4 LIPL; other kinds read nothing.
    // Errors are std::runtime_error (see the chunk readers); the BTF is then
    // partly filled. A stream that ends inside a payload is an error as well.
    void readChunk(int kind, std::istream& in, std::uint64_t payloadSize);
    void readPatchChunk(std::istream& in, std::uint64_t payloadSize);
    void readSynthChunk(std::istream& in, std::uint64_t payloadSize);

    // viewScales[i] = z of view i clamped to [0, 1] with area foreshortening,
    // else 1; viewRows[i] = ceil(synthRows * viewScales[i]), at least 1 when
    // synthRows is not 0. Nothing without views.
    void computeViewRows();
    void setDirections(const std::vector<base::Vector3f>& views, const std::vector<base::Vector3f>& lights);
    // Copies the patches and cuts `table` into the V x L maps of synthColumns
    // x viewRows[v] entries; "Wrong synth table size" unless it fits exactly.
    void setPatchesAndSynthTable(const std::vector<utils::Texture<half>>& patchList,
                                 const std::vector<std::uint32_t>& table);
    // Turns the BTF into one without flakes (one 1 x 1 patch of `channelCount`
    // zeros, one view and one light straight up), keeping the resolution.
    void finishLoading(std::uint64_t channelCount);

    // Prepares the loaded data: builds the light interpolation when it has no
    // rows, the view angles, the patch order (deviations in parallel within
    // the calling thread's ThreadBudget) and, when asked, the mip levels of
    // every patch down to 1 x 1. Progress 0 ... 1 goes to the listener (may be
    // null).
    void resynthesize(bool buildMipLevels, utils::ProgressListener* listener);
    // For the most upward view, gives every ring of lights around the most
    // upward light the synthesis map of the ring's lowest-numbered light.
    void prepareInterpolation();

    // The flake value for a view and a light direction at surface coordinates
    // (u, v): `channels` values into out. The refractive index matters only
    // when roughScale is not 1. A BTF that is not prepared or holds no usable
    // maps, and coordinates that are not finite, give zeros.
    void eval(float* out, const base::Vector3f& view, const base::Vector3f& light, const base::Vector2f& uv,
              float refractiveIndex) const;

    // The patches the GPU atlas holds: with a positive threshold and flakes,
    // those of patchOrder down to the first whose deviation is below the
    // threshold; otherwise every patch in index order.
    void selectPatches(float threshold, std::vector<std::uint32_t>& selected) const;
    // Places the selected patches row by row into an atlas of one tile more
    // than them (atlasSize); every other patch gets the tile after the last
    // selected one, which stays zero. Raises "Flake atlas too large" when the
    // atlas cannot hold the tiles.
    void layoutPatches(const std::vector<std::uint32_t>& selected, bool powerOfTwoOnly, AtlasSize& size,
                       std::vector<TilePlacement>& placements) const;
    // The synthesis texture's extent: atlasSize of V x L one-texel-wide
    // columns of synthRows x synthColumns texels.
    AtlasSize synthTextureSize(bool powerOfTwoOnly) const;

    // The standard deviation of a patch's values, accumulated in double.
    static float deviation(const utils::Texture<half>& patch);
};

// Refracts w from index n1 into n2: r = n1 / n2, s = 1 - r^2 (1 - w.z^2);
// true (out unchanged) when s < 0, else out = (r w.x, r w.y, -sqrt(s)) and false.
bool refract(const base::Vector3f& w, float n1, float n2, base::Vector3f& out);
// h = normalise(a + b); (T, B) the frame of h built towards -n; d = (b . T, b . B, b . h).
void halfDifferenceVectors(base::Vector3f& h, base::Vector3f& d, const base::Vector3f& a, const base::Vector3f& b,
                           const base::Vector3f& n);
// The inverse: direction = d.x T + d.y B + d.z h, reflected = its mirror image about h.
void directionsFromHalfDifference(const base::Vector3f& h, const base::Vector3f& d, base::Vector3f& reflected,
                                  base::Vector3f& direction, const base::Vector3f& n);

// Whether a patch list holds no flakes: empty, or one 1 x 1 x 1 patch of zeros.
bool hasNoFlakes(const std::vector<utils::Texture<half>>& patchList);
// Whether every value compares equal to zero (-0 does, NaN does not); false
// for a texture without data.
bool isAllZero(const utils::Texture<half>& texture);

} // namespace LUMERIX::carpaint
