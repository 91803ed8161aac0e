#pragma once
// The normal-exaggeration warp shared by the legacy SVBRDF decoder, the
// importance samplers and the CPU evaluation of current SVBRDFs.

namespace LUMERIX::legacy::common {

// Warps the polar angle of `dir` (three floats, changed in place) by
// theta' = (theta / (pi/2))^(1 - e) * pi/2, keeping its azimuth; the result
// has unit length. A positive e tilts directions further away from
// (0, 0, 1), a negative e flattens them. e = 0 leaves `dir` unchanged, even
// when it is not of unit length.
void exaggerateNormal(float dir[3], float e);

} // namespace LUMERIX::legacy::common
