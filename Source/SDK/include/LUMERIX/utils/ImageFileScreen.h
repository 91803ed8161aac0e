#pragma once
// A look at the header of an image file before FreeImage decodes it.
//
// FreeImage allocates the whole image that a header declares before it reads
// a pixel, and several of its decoders carry on over a file that ends early:
// a 30-byte PNM file that declares 60000 x 60000 pixels costs gigabytes, and
// the binary PNM reader hands back a "decoded" image whose pixels were never
// in the file. Readers therefore screen a file first, and decode it only when
// the screen accepts it.
//
// What is checked:
//   PNM (P1-P6) and PFM ... the header is parsed here (FreeImage's own header
//                           parse reads byte by byte); the extents must lie
//                           within the texture limits, and the file must be
//                           long enough for the samples the header declares
//                           (binary: all of their bytes; text: one character
//                           per sample at least). PNM headers are read as
//                           FreeImage reads them and in the ordinary way; a
//                           header the two readings take differently (a
//                           comment ended by '\r', a '#' straight after a
//                           digit, other separators) is refused.
//   BMP ................... the header is parsed here; extents as above, and
//                           an uncompressed image must fit in the file.
//   TGA ................... the header is parsed here; the file must be long
//                           enough for the pixels, uncompressed, or for run
//                           packets of 128 pixels each when run-length encoded.
//   ICO ................... the directory and every embedded image's header
//                           (bitmap or PNG) are parsed here: each must lie in
//                           the file, its extents within the texture limits,
//                           and a bitmap's colour rows must fit in the file.
//   EXR ................... refused: FreeImage's EXR reader sizes what the
//                           header declares before anything is checked; EXR
//                           files (by content or name) are for the EXR
//                           reader (OpenExrImage.h) and its limits.
//   others ................ FreeImage's header-only load where the format
//                           offers one; the extents must lie within the
//                           texture limits. Formats without a header-only
//                           load are not checked.
// Every format whose extents are known here is also held to the caller's
// pixel budget (width times height), which follows from what the image is
// for: a 74-byte PNG may declare 30,000 x 30,000 pixels, within the extents
// but far beyond anything a thumbnail needs.
// Compressed data may legitimately expand far beyond its file, so only
// uncompressed layouts (and TGA's runs, whose expansion is bounded) are
// measured against the file's size.
//
// May be called from any thread.

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace LUMERIX::utils {

enum class EImageFileScreen {
    Accepted,             // decode it (the decoder may still fail)
    BeyondTextureLimits,  // an extent beyond kMaxTextureExtent
    BeyondPixelBudget,    // more pixels than the caller's budget
    Refused,              // unreadable header, or more samples than the file holds
};

// Pixel budgets by use. A texture is bounded by its extents alone.
constexpr std::uint64_t kTexturePixelBudget = std::numeric_limits<std::uint64_t>::max();
// A thumbnail is shown at a few hundred pixels a side; a side image made by
// hand may be larger and is scaled, but one of 4096 x 4096 (64 MB at 32 bits)
// is more than any list shows.
constexpr std::uint64_t kThumbnailPixelBudget = std::uint64_t(4096) * 4096;
// An environment map: a 16K panorama (16384 x 8192) and a little more, 2^28
// pixels; as float RGB that is already 3 GB.
constexpr std::uint64_t kEnvironmentPixelBudget = std::uint64_t(1) << 28;

// Raised by the image readers that take a budget (the EXR reader, the
// FreeImage texture reader) for an image of more pixels than the budget,
// before anything is sized by it.
class ImageBeyondPixelBudget : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Screens the file at `utf8Path`, whose format FreeImage named
// `freeImageFormat` (a FREE_IMAGE_FORMAT value), against the texture limits
// and `pixelBudget`. A file that cannot be opened is Accepted: the decoder
// reports that failure itself.
EImageFileScreen screenImageFile(const std::string& utf8Path, int freeImageFormat,
                                 std::uint64_t pixelBudget = kTexturePixelBudget);

} // namespace LUMERIX::utils
