#pragma once
// What the decoders of factorised BTFs (full-matrix and per-view factorisation)
// share: the direction counts and the reading of the factor matrices, one
// matrix pair per colour channel (full matrix) or per view and channel (per
// view), from the chunks of the representation.

#include <LUMERIX/legacy/core/MFStore.h>

#include <cstdint>
#include <vector>

namespace wvf {
class WvfChunkedDataNode;
}

namespace LUMERIX::decode {

class MatFac {
public:
    std::uint64_t viewCount = 0;
    std::uint64_t lightCount = 0;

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

} // namespace LUMERIX::decode
