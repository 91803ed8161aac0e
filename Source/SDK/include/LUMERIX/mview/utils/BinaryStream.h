#pragma once
// The engine's scene-file helpers on binary byte streams: fixed-width values
// as little-endian bytes, length-framed strings, wide strings escaped into
// 7-bit text, compressed blocks (zlib written; zlib and bzip2 read), texture
// blocks, spectral tables and the colour meta data block.
//
// Everything read is outside input: every read is checked (a short stream
// throws "IO error", never leaves zeros or stale values behind), and every size
// taken from the stream is bounded by the bytes the stream still holds (where
// it can tell) and a fixed cap before anything is allocated.

#include <LUMERIX/utils/TextureFwd.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <iosfwd>
#include <string>

namespace LUMERIX::utils {
class ColorMetaData;
} // namespace LUMERIX::utils

namespace wvf::resource {
struct ReflectanceSpectra;
}

namespace LUMERIX::mview {

// Longest string a scene file may hold (100 MiB).
constexpr std::uint32_t kMaxStoredStringBytes = 104857600u;
// Largest block that is decompressed into memory in one piece (1 GiB).
constexpr std::uint64_t kMaxBlockBytes = std::uint64_t(1) << 30;

// Bytes between the read position and the end of the stream, or UINT64_MAX
// when the stream cannot tell (not seekable). The position is kept.
std::uint64_t bytesLeft(std::istream& in);

// Reads exactly `bytes` bytes or throws "IO error".
void readExact(std::istream& in, void* data, std::size_t bytes);
// Writes the bytes and throws "IO error" when the stream is then failed or bad.
void writeExact(std::ostream& out, const void* data, std::size_t bytes);

void writeU8(std::ostream& out, std::uint8_t value);
void writeU16(std::ostream& out, std::uint16_t value);
void writeU32(std::ostream& out, std::uint32_t value);
void writeU64(std::ostream& out, std::uint64_t value);
void writeF32(std::ostream& out, float value);
std::uint8_t readU8(std::istream& in);
std::uint16_t readU16(std::istream& in);
std::uint32_t readU32(std::istream& in);
std::uint64_t readU64(std::istream& in);
float readF32(std::istream& in);
// A u32 flag: 1 or 0 when written, any non-zero value is true when read.
void writeFlag(std::ostream& out, bool value);
bool readFlag(std::istream& in);

// Method (u16, 2 = zlib), compressed length (u64), payload. Data of 4 GiB or
// more does not fit the compressors' 32-bit counts and throws "Block too large".
void writeCompressedBlock(std::ostream& out, const void* data, std::size_t bytes);
// Reads one block into `data`, which holds `expectedBytes` bytes. A length of
// 0 leaves the destination untouched. The payload must inflate to exactly
// `expectedBytes` bytes, else "zlib failed to decompress" (method 2) or
// "BZ2_bzBuffToBuffDecompress failed" (method 1); another method throws
// "Unsupported compression" before the payload is read.
void readCompressedBlock(std::istream& in, void* data, std::size_t expectedBytes);
void skipCompressedBlock(std::istream& in);
// The streaming form of readCompressedBlock for data too large to hold:
// inflates the block piece by piece (at most 1 MiB at a time) and hands each
// piece of output to `sink` in order, with the same checks and failures. The
// caller bounds `expectedBytes` before calling.
using BlockSink = void (*)(void* context, const unsigned char* data, std::size_t bytes);
void readCompressedBlockTo(std::istream& in, std::uint64_t expectedBytes, BlockSink sink, void* context);
// The same with any callable taking (const unsigned char*, std::size_t).
template <class Sink>
void readCompressedBlockTo(std::istream& in, std::uint64_t expectedBytes, Sink&& sink)
{
    using S = std::remove_reference_t<Sink>;
    readCompressedBlockTo(
        in, expectedBytes,
        [](void* context, const unsigned char* data, std::size_t bytes) { (*static_cast<S*>(context))(data, bytes); },
        const_cast<void*>(static_cast<const void*>(&sink)));
}

void writeTextureBlock(std::ostream& out, const utils::Texture<float>& texture);
void writeTextureBlock(std::ostream& out, const utils::Texture<half>& texture);
void readTextureBlock(std::istream& in, utils::Texture<float>& texture);
void readTextureBlock(std::istream& in, utils::Texture<half>& texture);
void skipTextureBlock(std::istream& in);

// At most kMaxStoredStringBytes are written (a longer string is cut); a
// longer stored count reads as "File corrupt".
void writeString(std::ostream& out, const std::string& text);
void readString(std::istream& in, std::string& text);
void writeWideString(std::ostream& out, const std::wstring& text);
void readWideString(std::istream& in, std::wstring& text);

void writeSpectralTable(std::ostream& out, const wvf::resource::ReflectanceSpectra& table);
void readSpectralTable(std::istream& in, wvf::resource::ReflectanceSpectra& table);
// Version 2 written; 0, 1 and 2 read ("Color meta data block version too
// high" above). The description text is not stored. The record is changed
// only when the whole block was read.
void writeColorMetaDataBlock(std::ostream& out, const utils::ColorMetaData& metaData);
void readColorMetaDataBlock(std::istream& in, utils::ColorMetaData& metaData);

} // namespace LUMERIX::mview
