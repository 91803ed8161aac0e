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
// Compressed data may legitimately expand far beyond its file, so only
// uncompressed layouts (and TGA's runs, whose expansion is bounded) are
// measured against the file's size.
//
// May be called from any thread.

#include <string>

namespace LUMERIX::utils {

enum class EImageFileScreen {
    Accepted,             // decode it (the decoder may still fail)
    BeyondTextureLimits,  // an extent beyond kMaxTextureExtent
    Refused,              // unreadable header, or more samples than the file holds
};

// Screens the file at `utf8Path`, whose format FreeImage named
// `freeImageFormat` (a FREE_IMAGE_FORMAT value). A file that cannot be
// opened is Accepted: the decoder reports that failure itself.
EImageFileScreen screenImageFile(const std::string& utf8Path, int freeImageFormat);

} // namespace LUMERIX::utils
