#pragma once
// What the decoders of factorised BTFs (full-matrix and per-view factorisation)
// share: the direction counts with their interpolation tables over the
// hemisphere, the luminance encoding, the colour transform into the target
// space, the texture-origin flip, the synthesis table of tiled spatial data,
// and the reading of the factor matrices, one matrix pair per colour channel
// (full matrix) or per view and channel (per view), from the chunks of the
// representation.
//
// The channels are Y, U and V of a luminance/chrominance space. Directions
// map to the unit square by u = 0.5 x / (1 + z) + 0.5, v = 0.5 y / (1 + z) + 0.5.

#include <LUMERIX/legacy/core/MFStore.h>
#include <LUMERIX/utils/HemisphereLerp.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace wvf {
class WvfChunkedDataNode;
class WvfChunkLookupOperatorNode;
class WvfResourceLookupOperatorNode;
} // namespace wvf

namespace LUMERIX::utils {
class ProgressListener;
}

namespace LUMERIX::decode {

// Row-major 3 x 3, applied to row vectors: out[j] = sum_i in[i] m[i][j].
using MatFacMatrix3 = std::array<float, 9>;

class MatFac {
public:
    std::uint64_t viewCount = 0;
    std::uint64_t lightCount = 0;
    utils::HemisphereLerp<float> viewLerp;
    utils::HemisphereLerp<float> lightLerp;
    // 1 (linear Y) or 0.5 (Y stored as its square root).
    float gamma = 1.0f;
    // (Y, U, V) to target RGB; the identity until initCommon sets it.
    MatFacMatrix3 colorTransform{{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}};
    // The stored texture origin is not the requested one: rows are mirrored.
    bool flipV = true;

    // Fills both interpolation tables (from the "ViewHemisphere" and
    // "LightHemisphere" caches of the representation when they hold the
    // tables of its directions, else built and cached there when the file is
    // writable), the counts, gamma, the colour transform into the linear space
    // `targetColorSpace` names, and flipV against `requestedOrigin` (0 top
    // left, 1 bottom left). False, logged, without a chunk look-up operator
    // ("Incompatible WvfChunkLookupOperatorNode") or with an invalid texture
    // origin ("Representation has invalid TextureOrigin").
    // The tables come last: building and caching them costs far more than
    // every check, so a representation refused by those is refused at once
    // and its file gets no cache.
    bool initCommon(wvf::WvfChunkedDataNode& node, const std::string& targetColorSpace, int requestedOrigin);
    // initCommon in its two steps, for decoders that check their data before
    // the tables: everything but the tables (with initCommon's refusals), and
    // the tables (false, logged, when building one fails).
    bool initCommonWithoutTables(wvf::WvfChunkedDataNode& node, const std::string& targetColorSpace,
                                 int requestedOrigin);
    bool loadInterpolationTables(wvf::WvfChunkedDataNode& node);

    // Builds `table` from the direction table `name` ("Views", "Lights"; the
    // lower-case name and the representation info are tried after it):
    // one sample per ("Theta", "Phi") pair, the longer column cut to the
    // shorter. Without such a table `table` stays as it is.
    static void buildHemisphereLerp(wvf::WvfChunkedDataNode& node, const std::string& name,
                                    utils::HemisphereLerp<float>& table, utils::ProgressListener* progress);

    // The factor matrices of a full-matrix factorisation: one record per
    // channel (Y, U, V). The angular rows are view-major (view * lightCount +
    // light). False, with the reason logged as "WvfDfmfNode corrupt: ...",
    // when the data are not three channels of one chunk each whose matrices
    // fit the counts and the stored image; records are then unspecified.
    bool readDfmfMatrices(wvf::WvfChunkedDataNode& node, std::vector<btf::MFStore<float>>& records) const;
    // The factor matrices of a per-view factorisation: record view * 3 +
    // channel, the angular rows being the lights. Needs viewCount and
    // lightCount. Failures log "WvfDpvfNode corrupt: ...".
    bool readDpvfMatrices(wvf::WvfChunkedDataNode& node, std::vector<btf::MFStore<float>>& records) const;
};

// The interpolation record of a point of the unit square: an empty table
// gives sample 0 with weight 1 and weight 0 for the other two.
void lerpCell(const utils::HemisphereLerp<float>& table, float u, float v, std::int32_t indices[3], float weights[3]);
// A unit direction on the unit square (the stereographic map above).
void directionToSquare(const float direction[3], float& u, float& v);

// The tiles of a synthesised spatial image: the table maps each tile of the
// output image to a stored tile. entries is dims[0] x dims[1], row-major
// (entry (a, b) at a * dims[1] + b).
struct SynthesisTable {
    std::uint64_t dims[2] = {0, 0};
    std::vector<std::int32_t> entries;
    std::uint64_t numTilesX = 0;
    std::uint64_t numTilesY = 0;
    std::uint64_t tileWidth = 0;
    std::uint64_t tileHeight = 0;
    bool empty() const noexcept { return entries.empty(); }
};
// Why a filled table cannot be used, or null when it can: tile counts, tile
// sizes and table sides must lie in 1 .. 65536, the entries must be the
// table's dims[0] x dims[1] and each name a tile below numTilesX numTilesY.
const char* synthesisTableFault(const SynthesisTable& table);
// Reads the representation's synthesis table ("SynthLUT", older
// "legacy.SynthLUT") with the tile counts and sizes. Returns false, logged,
// when it is unusable: data that is not 2-D ("Corrupt Wvf structure: expected
// 2D dataset 'SynthLUT'", or "... expected quadratic 2D dataset 'SynthLUT'"
// when `square`), tile counts or sizes below 1, or entries outside
// [0, numTilesX numTilesY). Without a table: true and an empty `table`.
bool readSynthesisTable(wvf::WvfChunkedDataNode& node, bool square, SynthesisTable& table);

// The chunk look-up operator: the resources' "com.orvex.ChunkedData" when it
// is one, else resourceOperator "Chunks".
wvf::WvfChunkLookupOperatorNode* findChunkLookupOperator(wvf::WvfChunkedDataNode& node, bool create);
// The resource lookup operator `name` (else "legacy." + name) of the
// representation's resources; created under `name` when missing and asked.
wvf::WvfResourceLookupOperatorNode* resourceLookupOperator(wvf::WvfChunkedDataNode& node, const std::string& name,
                                                           bool create);
// The 9 floats of "DecorrelatingTransform" ((Y, U, V) to CIE XYZ); false
// when there are not exactly 9 readable floats.
bool decorrelatingTransform(wvf::WvfChunkedDataNode& node, MatFacMatrix3& out);
// The fixed YUV-to-RGB matrix times the RGB-to-XYZ matrix of "sRGB,E".
MatFacMatrix3 defaultYuvToXyz();
// m times the inverse RGB-to-XYZ matrix of `targetSpace` (the zero matrix
// for a singular one).
MatFacMatrix3 toTargetRgb(const MatFacMatrix3& m, const std::string& targetSpace);

} // namespace LUMERIX::decode
