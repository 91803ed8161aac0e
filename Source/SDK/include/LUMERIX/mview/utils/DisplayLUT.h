#pragma once
// The display's colour correction for the tone-mapping shader: from the ICC
// profile of the display, a 64 x 64 x 64 look-up table of device values, a
// gamma per channel and a 4 x 4 matrix, all read from the colour-LUT library's
// tables (the shader repeats what the library's own conversion does).

#include <LUMERIX/utils/TextureFwd.h>

#include <cstdint>

namespace LUMERIX::mview {

// The library's LUT object, kept by the caller from one call to the next.
using DisplayLUTObject = void*;

// Builds the table for `profile` (`profileSize` bytes; null when the display
// has none). The previous LUT object in `lutObject` is released and replaced.
// The tone map of the library is used when all three parameters are non-zero.
// Returns true when matrix (16 floats, row-major) and gamma (3 floats) were
// filled; lutKind is 2, 3 or 4 for the library's table types 1, 2 and 3.
// Without a usable table (no profile, a profile the library cannot use), lut
// becomes 256 x 1 x 1 x 3 zeros, lutKind 0, and matrix and gamma are kept; the
// reason is logged as an error. Never throws (but for memory).
bool matrixAndLUTFromProfile(const void* profile, std::uint32_t profileSize, utils::Texture<half>& lut,
                             float* matrix, int& lutKind, float* gamma, DisplayLUTObject& lutObject, int intent,
                             float toneMap0, float toneMap1, float toneMap2);

// Releases a LUT object left by matrixAndLUTFromProfile (null does nothing).
void releaseDisplayLUTObject(DisplayLUTObject lutObject);

} // namespace LUMERIX::mview
