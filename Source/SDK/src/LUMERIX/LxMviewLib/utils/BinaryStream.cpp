/*
 * Writes and reads the binary pieces that larger blocks are made of: little-endian numbers,
 * strings, compressed blocks, textures, spectral tables and colour meta data. Numbers pass through
 * writeLE and readLE down to writeExact and readExact, which throw on a short or failed transfer,
 * so callers need not test the stream. A compressed block holds a method, a payload length and the
 * payload, but not its plain size, which the caller must know from fields read earlier. Stored
 * sizes are compared with bytesLeft and fixed limits before memory is taken for them. Fields carry
 * no tags, so readers must follow the writers' order exactly.
 */
#include <LUMERIX/mview/utils/BinaryStream.h>

#include <LUMERIX/utils/ColorMetaData.h>
#include <LUMERIX/utils/Spectra.h>
#include <LUMERIX/utils/Texture.h>

#include <base/Text/Strings.h>

#include <Imath/half.h>
#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace LUMERIX::mview {
namespace {

// These numbers are stored at the head of a compressed block and so are part of the format.
// Writing uses zlib only; bzip2 is still understood when reading.
constexpr std::uint16_t kMethodBzip2 = 1;
constexpr std::uint16_t kMethodZlib = 2;
// Data below this many bytes goes raw into a texture block.
constexpr std::uint64_t kTextureRawLimit = 1000;
// Deflate never expands data by more than this factor in reverse: a block of
// n payload bytes inflates to at most about 1032 n bytes.
constexpr std::uint64_t kMaxInflateRatio = 1032;
// The version that the zlib set-up is asked for; zlib only compares the major
// number, so any 1.x library accepts it.
constexpr const char* kZlibVersion = "1.2.8";
// Most values that the spectra of a colour meta data block may give when
// resampled onto its channel responses' wavelengths (64 MiB of floats).
constexpr std::uint64_t kMaxResampledValues = std::uint64_t(1) << 24;
// The most wavelengths a table is resampled onto besides the responses' own.
constexpr std::uint64_t kMaxTargetWavelengths = 1024;

[[noreturn]] void ioError()
{
    throw std::runtime_error("IO error");
}

[[noreturn]] void fileCorrupt()
{
    throw std::runtime_error("File corrupt");
}

// a * b in 64 bits, or false when the product does not fit.
bool mulChecked(std::uint64_t a, std::uint64_t b, std::uint64_t& out)
{
    // The builtin reports true on overflow, hence the negation. The factors are passed by value,
    // so out may be the same variable as a, as the size loops below rely on.
    return !__builtin_mul_overflow(a, b, &out);
}

// The largest uncompressed size that `payloadBound` bytes of deflate data can
// give; used to refuse sizes before allocating for them.
std::uint64_t inflatedBound(std::uint64_t payloadBound)
{
    std::uint64_t r = 0;
    // bytesLeft gives the largest 64-bit value when the stream length is unknown. The product then
    // overflows and the bound becomes "no limit" instead of a small wrapped number.
    if (!mulChecked(payloadBound, kMaxInflateRatio, r))
        return std::numeric_limits<std::uint64_t>::max();
    // The extra 1024 is slack for tiny payloads: 10 bytes give 10 * 1032 + 1024 = 11344.
    return r + 1024;
}

// The payload, read in pieces so that a short stream that announces a huge
// length fails before much memory is taken.
std::vector<unsigned char> readPayload(std::istream& in, std::uint64_t length)
{
    std::vector<unsigned char> buffer;
    // Pieces of 16 MiB: a 40 MiB payload is read as 16, 16 and 8, and the buffer grows by one
    // piece only after the piece before it has arrived.
    constexpr std::uint64_t kPiece = std::uint64_t(1) << 24;
    while (buffer.size() < length) {
        const std::size_t old = buffer.size();
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, length - old));
        buffer.resize(old + piece);
        readExact(in, buffer.data() + old, piece);
    }
    return buffer;
}

// The length is compared with bytesLeft first because seeking past the end of a file need not fail
// by itself. The distance is then covered in steps, so 70000 bytes become 30000, 30000 and 10000.
void seekForward(std::istream& in, std::uint64_t bytes)
{
    if (bytes > bytesLeft(in))
        ioError();
    while (bytes > 0) {
        const std::uint64_t step = std::min<std::uint64_t>(30000, bytes);
        in.seekg(static_cast<std::streamoff>(step), std::ios::cur);
        if (!in)
            ioError();
        bytes -= step;
    }
}

// Writes four sizes and then the texels, raw or compressed. Which of the two was chosen is not
// stored: the reader works it out from the sizes, so changing kTextureRawLimit would make existing
// blocks unreadable.
template <typename T>
void writeTextureBlockT(std::ostream& out, const utils::Texture<T>& texture)
{
    writeU32(out, static_cast<std::uint32_t>(texture.width()));
    writeU32(out, static_cast<std::uint32_t>(texture.height()));
    writeU32(out, static_cast<std::uint32_t>(texture.depth()));
    writeU32(out, static_cast<std::uint32_t>(texture.channels()));
    const std::size_t bytes = texture.elementCount() * sizeof(T);
    // An empty texture consists of its four sizes alone, and the reader stops at the same point.
    if (bytes == 0)
        return;
    if (bytes < kTextureRawLimit)
        writeExact(out, texture.rawData(), bytes);
    else
        writeCompressedBlock(out, texture.rawData(), bytes);
}

// Texel bytes of a texture block with the given sizes, refused before
// anything is allocated when the stream cannot hold them.
std::uint64_t textureBytes(std::istream& in, const std::uint32_t sizes[4], std::uint64_t elementBytes)
{
    // Starts from the texel element size and multiplies the four sizes in. For 16 x 8 x 1 x 3,
    // floats give 1536 bytes and a compressed block, while halves give 768 bytes and raw storage.
    std::uint64_t bytes = elementBytes;
    for (int i = 0; i < 4; ++i)
        if (!mulChecked(bytes, sizes[i], bytes))
            fileCorrupt();
    if (bytes > kMaxBlockBytes)
        fileCorrupt();
    const std::uint64_t left = bytesLeft(in);
    // Raw texels must be in the stream byte for byte. Compressed ones can only be held against the
    // most that the remaining bytes could inflate to.
    if (bytes < kTextureRawLimit ? bytes > left : bytes > inflatedBound(left))
        fileCorrupt();
    return bytes;
}

template <typename T>
void readTextureBlockT(std::istream& in, utils::Texture<T>& texture)
{
    std::uint32_t sizes[4];
    for (auto& s : sizes)
        s = readU32(in);
    const std::uint64_t bytes = textureBytes(in, sizes, sizeof(T));
    // Done only after textureBytes has accepted the sizes, so refused sizes leave the texture as
    // it was. A failure in the reads below comes after its old contents are gone.
    texture.resize(sizes[0], sizes[1], sizes[2], sizes[3]);
    if (bytes == 0)
        return;
    if (bytes < kTextureRawLimit)
        readExact(in, texture.rawData(), static_cast<std::size_t>(bytes));
    else
        readCompressedBlock(in, texture.rawData(), static_cast<std::size_t>(bytes));
}

// Element count a * b of a table, bounded like a texture block.
std::size_t tableCount(std::istream& in, std::uint64_t a, std::uint64_t b)
{
    std::uint64_t count = 0, bytes = 0;
    if (!mulChecked(a, b, count) || !mulChecked(count, sizeof(float), bytes) || bytes > kMaxBlockBytes ||
        bytes > inflatedBound(bytesLeft(in)))
        fileCorrupt();
    return static_cast<std::size_t>(count);
}

} // namespace

// Finds the distance to the end by seeking there and back. A stream that has already failed has 0
// bytes left, while one that cannot tell its length gives the largest value, so size checks pass
// and readExact has to notice the shortage.
std::uint64_t bytesLeft(std::istream& in)
{
    if (!in)
        return 0;
    const std::istream::pos_type here = in.tellg();
    if (here == std::istream::pos_type(-1))
        return std::numeric_limits<std::uint64_t>::max();
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    in.seekg(here);
    if (end == std::istream::pos_type(-1) || !in) {
        // The failed seek may have left error flags that would block later reads, so they are
        // cleared before returning to the old position.
        in.clear();
        in.seekg(here);
        return std::numeric_limits<std::uint64_t>::max();
    }
    return end >= here ? static_cast<std::uint64_t>(end - here) : 0;
}

// Either fills the whole request or throws. A request for zero bytes touches neither the stream
// nor the pointer, so the data() of an empty vector may be passed.
void readExact(std::istream& in, void* data, std::size_t bytes)
{
    if (bytes == 0)
        return;
    in.read(static_cast<char*>(data), static_cast<std::streamsize>(bytes));
    if (!in || static_cast<std::size_t>(in.gcount()) != bytes)
        ioError();
}

void writeExact(std::ostream& out, const void* data, std::size_t bytes)
{
    if (bytes > 0)
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
    // Tested even when there was nothing to write, so an earlier failure of the stream also shows
    // up here.
    if (!out)
        ioError();
}

namespace {
template <typename U>
void writeLE(std::ostream& out, U value)
{
    unsigned char b[sizeof(U)];
    // Shifting rather than copying memory makes the result independent of the machine's byte
    // order: 0x01020304 is stored as 04 03 02 01.
    for (std::size_t i = 0; i < sizeof(U); ++i)
        b[i] = static_cast<unsigned char>(value >> (8 * i));
    writeExact(out, b, sizeof(U));
}
template <typename U>
U readLE(std::istream& in)
{
    unsigned char b[sizeof(U)];
    readExact(in, b, sizeof(U));
    U value = 0;
    // Each byte is widened to U before the shift; left as an int, the upper bytes of a 64-bit
    // value would be shifted out of range.
    for (std::size_t i = 0; i < sizeof(U); ++i)
        value = static_cast<U>(value | (static_cast<U>(b[i]) << (8 * i)));
    return value;
}
} // namespace

// The width in the name is the width in the stream, so a field must be read with the counterpart
// of the function that wrote it.
void writeU8(std::ostream& out, std::uint8_t value) { writeLE(out, value); }
void writeU16(std::ostream& out, std::uint16_t value) { writeLE(out, value); }
void writeU32(std::ostream& out, std::uint32_t value) { writeLE(out, value); }
void writeU64(std::ostream& out, std::uint64_t value) { writeLE(out, value); }
// Stores the bit pattern, not a converted number, so negative zero, infinities and NaNs come back
// unchanged.
void writeF32(std::ostream& out, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    writeLE(out, bits);
}
std::uint8_t readU8(std::istream& in) { return readLE<std::uint8_t>(in); }
std::uint16_t readU16(std::istream& in) { return readLE<std::uint16_t>(in); }
std::uint32_t readU32(std::istream& in) { return readLE<std::uint32_t>(in); }
std::uint64_t readU64(std::istream& in) { return readLE<std::uint64_t>(in); }
float readF32(std::istream& in)
{
    const std::uint32_t bits = readLE<std::uint32_t>(in);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}
// A flag takes four bytes in the stream, and on reading, any value other than zero counts as true.
void writeFlag(std::ostream& out, bool value) { writeU32(out, value ? 1u : 0u); }
bool readFlag(std::istream& in) { return readU32(in) != 0; }

// Packs the data in a single call and writes method, payload length and payload. Nothing reaches
// the stream until compression has succeeded.
void writeCompressedBlock(std::ostream& out, const void* data, std::size_t bytes)
{
    // zlib counts its input in a uInt. Without this test 5 GiB would be cut down to 1 GiB by the
    // cast below.
    if (bytes > std::numeric_limits<uInt>::max())
        throw std::runtime_error("Block too large");
    z_stream zs{};
    int rc = deflateInit_(&zs, 5, kZlibVersion, static_cast<int>(sizeof(z_stream)));
    if (rc != Z_OK)
        throw std::runtime_error("Deflate error: " + std::to_string(rc));
    // deflateBound depends on the stream's settings, so it is asked after the set-up. A buffer of
    // that size lets one Z_FINISH call complete, which is why only Z_STREAM_END counts as success
    // below.
    std::vector<unsigned char> buffer(deflateBound(&zs, static_cast<uLong>(bytes)));
    zs.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    zs.avail_in = static_cast<uInt>(bytes);
    zs.next_out = buffer.data();
    zs.avail_out = static_cast<uInt>(buffer.size());
    rc = deflate(&zs, Z_FINISH);
    const std::uint64_t produced = buffer.size() - zs.avail_out;
    // Ended before rc is looked at, so the throw below does not leave zlib's memory behind.
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("Deflate error: " + std::to_string(rc));
    writeU16(out, kMethodZlib);
    writeU64(out, produced);
    writeExact(out, buffer.data(), static_cast<std::size_t>(produced));
}

// Unpacks into memory that the caller provides and that must hold expectedBytes. After unpacking,
// the stream stands just past the payload, ready for the next field.
void readCompressedBlock(std::istream& in, void* data, std::size_t expectedBytes)
{
    const std::uint16_t method = readU16(in);
    const std::uint64_t length = readU64(in);
    if (length == 0)
        return;
    if (method != kMethodBzip2 && method != kMethodZlib)
        throw std::runtime_error("Unsupported compression");
    const char* failure = method == kMethodZlib ? "zlib failed to decompress" : "BZ2_bzBuffToBuffDecompress failed";
    if (length > bytesLeft(in))
        ioError();
    // Neither compressor makes a payload much longer than its input (zlib's
    // bound; bzip2's is 1 % plus 600 bytes), so a longer one is damaged.
    const std::uint64_t expected = expectedBytes;
    // The 32-bit test comes first because the casts to uLong and uInt depend on it. For 1000
    // expected bytes the last two terms allow 10 + 1024 bytes on top of zlib's own bound.
    if (expected > std::numeric_limits<unsigned int>::max() ||
        length > compressBound(static_cast<uLong>(expected)) + expected / 100 + 1024)
        throw std::runtime_error(failure);
    if (method == kMethodBzip2) {
        std::vector<unsigned char> payload = readPayload(in, length);
        // Goes in as the room available and comes back as the bytes written, so it must be
        // compared with expected afterwards.
        unsigned int produced = static_cast<unsigned int>(expected);
        const int rc = BZ2_bzBuffToBuffDecompress(static_cast<char*>(data), &produced,
                                                  reinterpret_cast<char*>(payload.data()),
                                                  static_cast<unsigned int>(length), 0, 0);
        if (rc != BZ_OK || produced != expected)
            throw std::runtime_error(failure);
        return;
    }
    // Compressing zero bytes still gives a short zlib stream. It has nothing to unpack but must be
    // stepped over, or the next field would be read from its middle.
    if (expected == 0) {
        seekForward(in, length);
        return;
    }
    // Inflated piece by piece straight from the stream: no copy of the whole
    // payload. The length was checked against the bytes left, so a seekable
    // stream cannot run short half-way.
    z_stream zs{};
    if (inflateInit_(&zs, kZlibVersion, static_cast<int>(sizeof(z_stream))) != Z_OK)
        throw std::runtime_error(failure);
    // Releases zlib's state on each way out, including a throw from readExact. It is declared only
    // once the set-up has succeeded.
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};
    std::vector<unsigned char> piece(static_cast<std::size_t>(std::min<std::uint64_t>(length, 1u << 20)));
    zs.next_out = static_cast<Bytef*>(data);
    // The whole destination is offered once and never refilled, so inflate cannot write past
    // expectedBytes.
    zs.avail_out = static_cast<uInt>(expected);
    std::uint64_t remaining = length;
    int rc = Z_OK;
    while (remaining > 0 && rc != Z_STREAM_END) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, piece.size()));
        readExact(in, piece.data(), n);
        remaining -= n;
        zs.next_in = piece.data();
        zs.avail_in = static_cast<uInt>(n);
        // With the last piece, Z_FINISH tells zlib that no more input follows, so a truncated
        // stream comes back as an error instead of Z_OK.
        rc = inflate(&zs, remaining == 0 ? Z_FINISH : Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            throw std::runtime_error(failure);
    }
    // A stream can end properly and still hold fewer bytes than expected, so the total is checked
    // as well as the end mark.
    if (rc != Z_STREAM_END || zs.total_out != expected)
        throw std::runtime_error(failure);
    // Bytes after the end of the deflate stream belong to the payload.
    seekForward(in, remaining);
}

// Reads the same format as readCompressedBlock but hands the result to the sink in pieces of at
// most 1 MiB plus one byte. The buffer is reused, so the sink must copy what it wants to keep.
// Damage may be found only after some pieces were delivered, so on an exception the caller has to
// discard them.
void readCompressedBlockTo(std::istream& in, std::uint64_t expectedBytes, BlockSink sinkFunction, void* context)
{
    const auto sink = [&](const unsigned char* data, std::size_t bytes) { sinkFunction(context, data, bytes); };
    const std::uint16_t method = readU16(in);
    const std::uint64_t length = readU64(in);
    if (length == 0) {
        // Nothing stored: only an empty result is complete.
        if (expectedBytes != 0)
            throw std::runtime_error(method == kMethodBzip2 ? "BZ2_bzBuffToBuffDecompress failed"
                                                            : "zlib failed to decompress");
        return;
    }
    if (method != kMethodBzip2 && method != kMethodZlib)
        throw std::runtime_error("Unsupported compression");
    const char* failure = method == kMethodZlib ? "zlib failed to decompress" : "BZ2_bzBuffToBuffDecompress failed";
    if (length > bytesLeft(in))
        ioError();
    if (length > compressBound(static_cast<uLong>(expectedBytes)) + expectedBytes / 100 + 1024)
        throw std::runtime_error(failure);
    constexpr std::size_t kPiece = std::size_t(1) << 20;
    std::vector<unsigned char> input(static_cast<std::size_t>(std::min<std::uint64_t>(length, kPiece)));
    // The extra byte gives surplus data a place to show up: with 10 bytes expected the buffer
    // holds 11, and an eleventh byte trips the test below. It also keeps the buffer from being
    // empty when nothing is expected.
    std::vector<unsigned char> output(static_cast<std::size_t>(std::min<std::uint64_t>(expectedBytes, kPiece)) + 1);
    std::uint64_t remaining = length;
    std::uint64_t produced = 0;
    if (method == kMethodZlib) {
        z_stream zs{};
        if (inflateInit_(&zs, kZlibVersion, static_cast<int>(sizeof(z_stream))) != Z_OK)
            throw std::runtime_error(failure);
        struct End {
            z_stream* zs;
            ~End() { inflateEnd(zs); }
        } end{&zs};
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            // Input is refilled only when used up, because one input piece may fill the output
            // buffer many times over.
            if (zs.avail_in == 0) {
                if (remaining == 0)
                    throw std::runtime_error(failure);
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, input.size()));
                readExact(in, input.data(), n);
                remaining -= n;
                zs.next_in = input.data();
                zs.avail_in = static_cast<uInt>(n);
            }
            zs.next_out = output.data();
            zs.avail_out = static_cast<uInt>(output.size());
            rc = inflate(&zs, Z_NO_FLUSH);
            // Z_BUF_ERROR only means that zlib could not go on with the buffers it had; the next
            // round brings new input or fails for lack of it.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                throw std::runtime_error(failure);
            const std::size_t got = output.size() - zs.avail_out;
            // One byte more than announced is enough to know the data is damaged.
            if (got > expectedBytes - produced)
                throw std::runtime_error(failure);
            if (got > 0)
                sink(output.data(), got);
            produced += got;
            // No output although input is waiting and the output buffer was empty: another round
            // would change nothing and the loop would never end.
            if (rc == Z_BUF_ERROR && got == 0 && zs.avail_in != 0)
                throw std::runtime_error(failure);
        }
        // Bytes after the end of the deflate stream belong to the payload.
        seekForward(in, remaining);
    } else {
        bz_stream bz{};
        if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK)
            throw std::runtime_error(failure);
        struct End {
            bz_stream* bz;
            ~End() { BZ2_bzDecompressEnd(bz); }
        } end{&bz};
        int rc = BZ_OK;
        // The same refill and drain cycle as for zlib. bzip2 answers BZ_OK when it merely needs
        // more input, so other codes besides the end mark are errors.
        while (rc != BZ_STREAM_END) {
            if (bz.avail_in == 0) {
                if (remaining == 0)
                    throw std::runtime_error(failure);
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, input.size()));
                readExact(in, input.data(), n);
                remaining -= n;
                bz.next_in = reinterpret_cast<char*>(input.data());
                bz.avail_in = static_cast<unsigned int>(n);
            }
            bz.next_out = reinterpret_cast<char*>(output.data());
            bz.avail_out = static_cast<unsigned int>(output.size());
            rc = BZ2_bzDecompress(&bz);
            if (rc != BZ_OK && rc != BZ_STREAM_END)
                throw std::runtime_error(failure);
            const std::size_t got = output.size() - bz.avail_out;
            if (got > expectedBytes - produced)
                throw std::runtime_error(failure);
            if (got > 0)
                sink(output.data(), got);
            produced += got;
        }
        // Steps over payload bytes that were never loaded, so the next field is found where the
        // stored length says.
        seekForward(in, remaining);
    }
    // Surplus was caught during the loops; this catches a stream that ended too early.
    if (produced != expectedBytes)
        throw std::runtime_error(failure);
}

// The method is read only to get past it: the length alone says how far to go, so even a block of
// unknown method can be skipped.
void skipCompressedBlock(std::istream& in)
{
    readU16(in);
    seekForward(in, readU64(in));
}

void writeTextureBlock(std::ostream& out, const utils::Texture<float>& texture) { writeTextureBlockT(out, texture); }
void writeTextureBlock(std::ostream& out, const utils::Texture<half>& texture) { writeTextureBlockT(out, texture); }
void readTextureBlock(std::istream& in, utils::Texture<float>& texture) { readTextureBlockT(in, texture); }
void readTextureBlock(std::istream& in, utils::Texture<half>& texture) { readTextureBlockT(in, texture); }

void skipTextureBlock(std::istream& in)
{
    std::uint64_t bytes = sizeof(float);
    for (int i = 0; i < 4; ++i)
        if (!mulChecked(bytes, readU32(in), bytes))
            fileCorrupt();
    // Below the limit the texels follow without method and length, so skipCompressedBlock would
    // take texel bytes for a header.
    if (bytes >= kTextureRawLimit)
        skipCompressedBlock(in);
    else
        seekForward(in, bytes);
}

void writeString(std::ostream& out, const std::string& text)
{
    // Longer text is cut without an error, which keeps the stored length within what readString
    // accepts.
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), kMaxStoredStringBytes));
    writeU32(out, n);
    writeExact(out, text.data(), n);
}

// The length is checked against both the limit and the bytes left before the string is resized, so
// a damaged length costs no memory.
void readString(std::istream& in, std::string& text)
{
    const std::uint32_t n = readU32(in);
    if (n > kMaxStoredStringBytes)
        fileCorrupt();
    if (n > bytesLeft(in))
        ioError();
    text.resize(n);
    readExact(in, text.data(), n);
}

// The text is stored in its escaped narrow form, so the limit in writeString counts escaped bytes,
// not wide characters.
void writeWideString(std::ostream& out, const std::wstring& text)
{
    writeString(out, Libraries::Basics::escapeNodeName(text));
}

void readWideString(std::istream& in, std::wstring& text)
{
    std::string escaped;
    readString(in, escaped);
    text = Libraries::Basics::unescapeFileName(escaped);
}

// Stores the row count, the number of wavelengths and then two compressed blocks, wavelengths
// before values. The counts come first because the blocks do not record their plain sizes.
void writeSpectralTable(std::ostream& out, const wvf::resource::ReflectanceSpectra& table)
{
    writeU32(out, static_cast<std::uint32_t>(table.rows()));
    writeU32(out, static_cast<std::uint32_t>(table.size()));
    writeCompressedBlock(out, table.wavelengths.data(), table.wavelengths.size() * sizeof(float));
    writeCompressedBlock(out, table.values.data(), static_cast<std::size_t>(table.values.size()) * sizeof(float));
}

void readSpectralTable(std::istream& in, wvf::resource::ReflectanceSpectra& table)
{
    const std::uint32_t m = readU32(in);
    const std::uint32_t n = readU32(in);
    // Called for their checks only, the results being unused: for 3 rows over 31 wavelengths they
    // test 124 and 372 bytes before resize allocates.
    tableCount(in, n, 1);
    tableCount(in, m, n);
    // The order is the reverse of the stream's: wavelengths first, then rows.
    table.resize(n, m);
    readCompressedBlock(in, table.wavelengths.data(), table.wavelengths.size() * sizeof(float));
    readCompressedBlock(in, table.values.data(), static_cast<std::size_t>(table.values.size()) * sizeof(float));
}

// Writes layout version 2. The matrix values are written even when hasXyzMatrix is false, so the
// reader need not look at the flag to know how many bytes follow.
void writeColorMetaDataBlock(std::ostream& out, const utils::ColorMetaData& metaData)
{
    const utils::ColorSpaceLinear& cs = metaData.colorSpace;
    writeU32(out, 2);
    writeFlag(out, metaData.hasColorSpace);
    for (const base::Vector2f* p : {&cs.red, &cs.green, &cs.blue, &cs.white}) {
        writeF32(out, (*p)[0]);
        writeF32(out, (*p)[1]);
    }
    writeSpectralTable(out, metaData.effectiveResponses);
    writeSpectralTable(out, metaData.spectra);
    writeSpectralTable(out, metaData.materialSpectra);
    writeFlag(out, metaData.hasXyzMatrix);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            writeF32(out, metaData.xyzMatrix(r, c));
}

void readColorMetaDataBlock(std::istream& in, utils::ColorMetaData& metaData)
{
    const std::uint32_t version = readU32(in);
    if (version > 2)
        throw std::runtime_error("Color meta data block version too high");
    // Read into a copy so that a damaged block leaves the record as it was.
    utils::ColorMetaData read = metaData;
    read.hasColorSpace = readFlag(in);
    for (base::Vector2f* p : {&read.colorSpace.red, &read.colorSpace.green, &read.colorSpace.blue,
                              &read.colorSpace.white}) {
        (*p)[0] = readF32(in);
        (*p)[1] = readF32(in);
    }
    // Called once all four points are in, since the matrix is brought up to date from values that
    // were just replaced.
    read.colorSpace.updateMatrix();
    readSpectralTable(in, read.effectiveResponses);
    readSpectralTable(in, read.spectra);
    readSpectralTable(in, read.materialSpectra);
    // Using the record resamples every table onto the responses' wavelengths
    // or onto a scene's sampling (176 wavelengths, fewer than
    // kMaxTargetWavelengths): refuse tables whose product would be out of all
    // proportion (a real record holds a few channels and some hundred
    // spectra). A table of many spectra over no wavelengths costs no bytes to
    // store, so the rows count whatever the stored wavelengths.
    const std::uint64_t rows = std::uint64_t(read.effectiveResponses.rows()) + read.spectra.rows() +
        read.materialSpectra.rows();
    // Short tables count as 1024 wavelengths, which allows 2^24 / 1024 = 16384 rows in all. With
    // 2048 response wavelengths the allowance falls to 8192 rows.
    const std::uint64_t target =
        std::max<std::uint64_t>(read.effectiveResponses.size(), kMaxTargetWavelengths);
    if (rows * target > kMaxResampledValues)
        fileCorrupt();
    // Versions 0 and 1 end before the matrix. For them the flag and matrix keep the values copied
    // from the caller's record.
    if (version >= 2) {
        read.hasXyzMatrix = readFlag(in);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                read.xyzMatrix(r, c) = readF32(in);
    }
    // The stream is not read beyond this point, so a read error can no longer leave the caller's
    // record half replaced.
    metaData.colorSpace = read.colorSpace;
    metaData.hasColorSpace = read.hasColorSpace;
    metaData.effectiveResponses = std::move(read.effectiveResponses);
    metaData.spectra = std::move(read.spectra);
    metaData.materialSpectra = std::move(read.materialSpectra);
    metaData.hasXyzMatrix = read.hasXyzMatrix;
    metaData.xyzMatrix = read.xyzMatrix;
}

} // namespace LUMERIX::mview
