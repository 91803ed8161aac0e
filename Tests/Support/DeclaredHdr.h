#pragma once
// A Radiance HDR file of a few bytes whose header declares any size: the
// signature, the format line, the resolution line (rows first, top-down) and
// 64 bytes of flat RGBE pixels. 117 bytes for 16385 rows of 16384 pixels: a
// reader that trusts the header sizes 3 GB of float pixels before it finds
// the data short. Header-only and without the test framework.

#include <cstdint>
#include <string>

namespace lxtest {

inline std::string declaredRadianceHdr(std::uint32_t width, std::uint32_t height)
{
    return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " + std::to_string(width) +
           "\n" + std::string(64, '\x02');
}

} // namespace lxtest
