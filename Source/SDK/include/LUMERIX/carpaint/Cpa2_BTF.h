#pragma once
// The flake BTF of a second-generation car paint: small flake images
// ("patches") indexed by theta-F, the angle between the half vector and the
// normal (which flakes reflect), and theta-I, the angle between the half
// vector and the light. Row i holds the patches of theta-I step i, one slice
// per theta-F step present in it.

#include <LUMERIX/utils/Texture.h>

#include <cstdint>
#include <vector>

namespace wvf {
class WvfRepresentationNode;
namespace resource {
class WvfRepresentationItem;
}
} // namespace wvf

namespace LUMERIX::cpa2 {

class FlakeBtf {
public:
    // Counts and sizes 0, no rows.
    void clear();
    // One row of one 1 x 1 patch of `channels` zeros, all counts 1, a patch of
    // 1 x 1 mm: the flakes of a paint that has none.
    void setEmpty(std::size_t channels);
    // No rows, or a first row without data (no theta-F slices).
    bool isEmpty() const noexcept;
    // The physical size of one patch; 0 for an empty flake BTF.
    float widthMM() const noexcept { return isEmpty() ? 0.0f : patchWidthMM; }
    float heightMM() const noexcept { return isEmpty() ? 0.0f : patchHeightMM; }
    // The channel count of the first row; 0 when empty.
    std::size_t channels() const noexcept { return isEmpty() ? 0 : rows.front().channels(); }

    // Writes channels() values: the flake radiance for the view and light
    // directions (unit vectors in the local frame, z along the normal, outside
    // the coat) at texture coordinate uv, bilinear in theta-F and theta-I.
    // Unless noRefraction, both directions are first bent into the coat of
    // index `ior`. Reads nothing from the heap but the patches.
    void lookup(float* out, const float wo[3], const float wi[3], const float uv[2], float ior,
                bool noRefraction) const;

    std::uint64_t numThetaF = 0; // angle steps over [0, pi/2], for both angles
    std::uint64_t numThetaI = 0; // theta-I steps the rows stand for
    std::uint64_t maxThetaF = 0; // slices per row at most
    std::uint64_t maxThetaI = 0; // rows stored
    float patchWidthMM = 0.0f;
    float patchHeightMM = 0.0f;
    // width x height x (theta-F slices of the row) x channels, all rows of one
    // width, height and channel count.
    std::vector<utils::Texture<half>> rows;
};

// Fills the flake BTF from a flakes node (cleared first; a null node leaves it
// cleared): the patches of its "Data" resource placed by its
// "PatchesLookupTable", or, without that resource, the legacy layout of one
// five-dimensional "Data" dataset. A theta-F or theta-I count below the
// stored one becomes twice the stored one. Errors in the SDK format: "Only
// ThetaFI type supported", "Patch not found!" (a missing patch source),
// "Unexpected dimensions of data property" (a legacy dataset of another rank,
// patches of differing sizes, a first row without slices while a later row
// has some, or more patch data than a flake BTF can hold).
void readFlakeBtf(FlakeBtf& flakes, wvf::WvfRepresentationNode* node);
// The same from an item: its "Type", counts and "PatchesLookupTable"
// properties and its patch resource. "Flakes not found!" without patch data
// or with a patch of no physical size; "Patch not found!" for a table shorter
// than its counts or an entry naming no patch.
void readFlakeBtf(FlakeBtf& flakes, const wvf::resource::WvfRepresentationItem* item);
// The legacy layout alone: "Data" of [thetaI, thetaF, height, width,
// channels], each row ending at its first all-zero slice.
void readLegacyFlakeBtf(FlakeBtf& flakes, wvf::WvfRepresentationNode* node);

} // namespace LUMERIX::cpa2
