#pragma once
// Reading the common image formats (PNG, JPEG, BMP, TIFF, Radiance HDR and
// whatever else FreeImage reads) into textures, and writing textures back.
//
// Textures read from a file have depth 1; texel (0, 0) is the top-left pixel
// (FreeImage keeps rows bottom-up; the rows are turned over on the way in and
// out). Colour channels are red, green, blue, alpha.
//
// Which texture a file gives (element type, channels):
//   two-tone 1 bit ........................ bool 1 (bright = true) or float 1
//   8-bit greyscale ....................... unsigned char 1 or float 1 (/255);
//                                           min-is-white is inverted
//   1, 4 or 8 bits with a palette ......... unsigned char 3 or float 3 (/255)
//   16-bit 5-5-5 or 5-6-5, 24-bit ......... unsigned char 3 or float 3 (/255)
//   32-bit ................................ unsigned char 4 (3 with rgbOnly)
//                                           or float 4/3 (/255)
//   16 bits per channel, 1/3/4 channels ... unsigned short or float (/65535)
//   float, 1/3/4 channels ................. float (refused for TIFF files)
// An empty holder receives the first type of its row; anything else (other
// depths, signed, 32-bit integer, double and complex images, or a held
// texture of a type its row does not offer) is refused.
//
// Paths are wide text handed to FreeImage as UTF-8. Readers report failure by
// returning false and never crash on corrupt or truncated files; a size
// beyond the texture limits raises the texture's "Invalid size parameters".
// The header is screened before any pixel is decoded (ImageFileScreen.h): a
// size beyond the limits raises there, and a file too short for the
// uncompressed pixels its header declares returns false.
// The functions may be called from any thread.

#include <LUMERIX/utils/TextureFwd.h>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace LUMERIX::utils {

// A resolution in dots per metre, x then y.
using DotsPerMeter = std::pair<std::int32_t, std::int32_t>;

// Reads into the holder's texture; an empty holder receives a new texture of
// the type the file's layout offers first. `rgbOnly` makes 32-bit images give
// 3 channels. `dotsPerMeter`, when not null, receives the resolution: the
// image's own, replaced by the EXIF XResolution / YResolution tags (dots per
// inch) when both are present, rational and have non-zero denominators. A
// header that declares more than `pixelBudget` pixels raises
// ImageBeyondPixelBudget (ImageFileScreen.h).
bool loadImageFreeImage(const std::wstring& path, boost::shared_ptr<TextureBase>& holder, bool rgbOnly,
                        DotsPerMeter* dotsPerMeter,
                        std::uint64_t pixelBudget = std::numeric_limits<std::uint64_t>::max());
// Typed readers: the texture holds the result, and is empty after a failure.
bool loadImageFreeImage(const std::wstring& path, Texture<unsigned char>& texture,
                        std::uint64_t pixelBudget = std::numeric_limits<std::uint64_t>::max());
bool loadImageFreeImage(const std::wstring& path, Texture<float>& texture, bool rgbOnly = false,
                        DotsPerMeter* dotsPerMeter = nullptr,
                        std::uint64_t pixelBudget = std::numeric_limits<std::uint64_t>::max());
// Read as float, then converted to the nearest half (ties to even).
bool loadImageFreeImage(const std::wstring& path, Texture<half>& texture, bool rgbOnly = false,
                        DotsPerMeter* dotsPerMeter = nullptr,
                        std::uint64_t pixelBudget = std::numeric_limits<std::uint64_t>::max());

// Writes 8-bit channels unchanged, in the format the file name's extension
// names (JPEG at best quality). The slices of a volume are stacked vertically.
// Throws std::runtime_error "unsupported channel count for FreeImage" for a
// channel count other than 1, 3 or 4; returns false for an unknown or
// unwritable format or a failed allocation or save.
bool saveImageFreeImage(const std::wstring& path, const Texture<unsigned char>& texture);

// Writes floats in the best pixel type the format takes: float, else 16 bits
// (clamped to [0, 1], times 65535, truncated), else 8 bits (clamped, times
// 255, rounded); `prefer8Bit` picks 8 bits whenever the format takes them.
// 1 channel stays grey and 4 stay RGBA where the format takes that layout,
// otherwise RGB. `pnmAscii` writes PNM files as text, `tiffUncompressed`
// TIFF files without compression; `dotsPerMeter` (may be null) sets the
// resolution. Same failures as above.
bool saveImageFreeImage(const std::wstring& path, const Texture<float>& texture, bool prefer8Bit = false,
                        bool pnmAscii = false, const DotsPerMeter* dotsPerMeter = nullptr,
                        bool tiffUncompressed = false);

} // namespace LUMERIX::utils
