#pragma once
// Reading EXR images into float or half textures and writing such textures
// back as EXR images, with their metadata in the image header record.
//
// A texture read from a file has depth 1, the width and height of the file's
// data window and one channel per file channel; texel (0, 0) is the data
// window's first pixel and rows run from the window's top downwards.
// Channels are grouped by layer (the part of the name before the last dot)
// and colour channels come first in each group: R, G, B, then A, or a
// luminance channel Y or L; a layer named "color" is moved to the front.
//
// Failures are exceptions: std::runtime_error "Cannot open file <path>" when
// the file cannot be opened (texture and record untouched), the OpenEXR
// library's exceptions (all std::exception) for damaged or truncated files and
// failed writes, and the texture's "Invalid size parameters" for windows,
// channel counts or tiles beyond the texture limits. What a header declares is
// checked before anything is sized by it: beyond the limits raises as said,
// a window that needs more data than the file holds (an 8-byte offset
// table entry per chunk; every sample, when uncompressed) raises
// std::runtime_error "Invalid data window in file <path>", and a header
// attribute that declares more bytes than the file holds raises
// std::runtime_error "Invalid EXR attribute size ...". The functions may be
// called from any thread.

#include <LUMERIX/utils/ImageHeaderInfo.h>
#include <LUMERIX/utils/TextureFwd.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace LUMERIX::utils {

// EXR compression codes (the values of Imf::Compression, which converts to
// int implicitly): 0 none, 1 RLE, 2 ZIPS, 3 ZIP, 4 PIZ, 5 PXR24, 6 B44,
// 7 B44A, and the library's further methods (8 DWAA, 9 DWAB).

// Reads the image at `path` into `texture`; fills `header` when it is not null.
// Returns true; every failure is an exception. A data window of more than
// `pixelBudget` pixels raises ImageBeyondPixelBudget (ImageFileScreen.h).
bool LoadOpenEXR(const std::wstring& path, Texture<float>& texture, ImageHeaderInfo* header,
                 std::uint64_t pixelBudget = std::numeric_limits<std::uint64_t>::max());
bool LoadOpenEXR(const std::wstring& path, Texture<half>& texture, ImageHeaderInfo* header,
                 std::uint64_t pixelBudget = std::numeric_limits<std::uint64_t>::max());

// Fills `header` from the file's header alone, as LoadOpenEXR fills it (the
// record, pixelFlags, channelFlags, channelNames, layers and windows), without
// reading or sizing any pixels: a cache can refuse a file by what it declares
// before a texture is made for it. The same checks and exceptions as
// LoadOpenEXR up to the pixels; std::runtime_error "Not an EXR file <path>"
// when the file does not start as one.
void readOpenEXRHeader(const std::wstring& path, ImageHeaderInfo& header);

// Writes `texture` with float (or half) channels named by header.channelNames
// (or defaultExrChannelNames when that is empty), the header's windows when
// they fit the texture, its retained attributes (never those flagged textOnly,
// never over the standard ones), pixel size, chromaticities and adopted
// neutral. Line order is always increasing y. Returns true; every failure is
// an exception, and a 3D texture, a channel-name count that differs from the
// channel count or an unknown compression code is refused before the file is
// touched.
bool SaveOpenEXR(const std::wstring& path, const Texture<float>& texture, const ImageHeaderInfo& header,
                 int compression);
bool SaveOpenEXR(const std::wstring& path, const Texture<half>& texture, const ImageHeaderInfo& header,
                 int compression);

// Writes a float texture as float channels, or as half channels when bit 0 of
// header.pixelFlags is set (the file that was read held only half channels).
bool writeOpenEXR(const std::wstring& path, const Texture<float>& texture, const ImageHeaderInfo& header,
                  int compression);

// With colorNames: 1 channel "Y"; 3 "R", "G", "B"; 4 "R", "G", "B", "A".
// Otherwise (or any other count) "Chan00", "Chan01", ... ("Chan%02d").
std::vector<std::string> defaultExrChannelNames(std::size_t count, bool colorNames);

// One-time library set-up, run by the reader and writer themselves: OpenEXR's
// static initialisation, and a global thread count of 0 so that the library
// works on the calling thread (callers may raise it afterwards with OpenEXR's
// own setGlobalThreadCount; the reader and writer use whatever count is set).
void initializeOpenEXR();
// Unregisters the attribute types that the library's initialisation
// registered; runs once, at program exit.
void unregisterOpenEXRAttributes();

} // namespace LUMERIX::utils
