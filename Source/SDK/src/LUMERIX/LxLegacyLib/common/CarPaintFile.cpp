/*
 * Reads a car paint file: a magic word, a total size and then tagged chunks, each handed to the
 * reader for its tag. HEAD gives the patch size and channel count that META uses to set up the
 * flake data, so it has to come first. Chunks with an unknown tag are skipped, as are three of the
 * flake chunks when the caller asks for no flakes. Sizes are checked from the outside in: the
 * total against the stream, each chunk against the rest of the total.
 */
#include <LUMERIX/legacy/CarPaintFile.h>

#include "LegacyStream.h"

#include <LUMERIX/carpaint/CarPaint.h>
#include <LUMERIX/legacy/BtfHeader.h>
#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/Progress.h>

#include <cstdio>
#include <cstring>
#include <istream>
#include <stdexcept>

namespace LUMERIX::legacy::common {

namespace {

// A tag of 4 bytes and a size of 8.
constexpr std::uint64_t kChunkHeaderBytes = 12;
constexpr std::uint64_t kHeadBytes = 36;

[[noreturn]] void chunkTooLarge(std::uint64_t size, std::uint64_t left)
{
    char text[96];
    std::snprintf(text, sizeof text, "Chunk size %llu exceeds leftover size %llu",
                  static_cast<unsigned long long>(size), static_cast<unsigned long long>(left));
    LX_THROW_RUNTIME_ERROR(text);
}

// Little-endian on any host; the memcpy keeps the bit pattern, so four bytes of 0xFF give -1.
std::int32_t i32At(const unsigned char* p)
{
    const std::uint32_t v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                            std::uint32_t(p[3]) << 24;
    std::int32_t out;
    std::memcpy(&out, &v, 4);
    return out;
}

std::uint64_t u64(LegacyStream& s)
{
    // The low word is read in a statement of its own, since the order of two reads within one
    // expression is not fixed.
    const std::uint64_t low = s.u32();
    return low | std::uint64_t(s.u32()) << 32;
}

void moveTo(std::istream& in, std::uint64_t position)
{
    // A chunk reader may have run into the end of the stream, and a seek fails while the fail bit
    // is set.
    in.clear();
    in.seekg(std::streamoff(position));
    if (!in)
        truncated();
}

} // namespace

// Clears the flake data, colour table and edit values before reading. An error throws, and what
// earlier chunks put into `data` stays there.
void CarPaintFile::read(std::istream& in, carpaint::CarPaintData& data, unsigned flags,
                        utils::ProgressListener* progress)
{
    data.btf.clear();
    data.colorTable.clear();
    data.editValues.clear();

    char magic[4] = {};
    in.read(magic, 4);
    if (in.gcount() != 4 || std::memcmp(magic, "CPAC", 4) != 0)
        LX_THROW_RUNTIME_ERROR("No carpaint file");
    LegacyStream s(in);
    const std::uint64_t total = u64(s);
    // The chunks must be in the stream: a cut file is an error, not a paint
    // with its last chunks missing.
    if (total > s.left())
        chunkTooLarge(total, s.left());
    std::uint64_t remaining = total;
    std::int32_t patchSize = 0;
    std::int32_t channelCount = 0;
    const bool noFlakes = (flags & kNoFlakes) != 0;

    while (remaining > 0) {
        if (remaining < kChunkHeaderBytes)
            chunkTooLarge(kChunkHeaderBytes, remaining);
        char tagBytes[4];
        s.bytes(tagBytes, 4);
        const std::string tag(tagBytes, 4);
        const std::uint64_t size = u64(s);
        // remaining covers chunk headers as well as contents: from 100, a HEAD chunk takes 12 and
        // then 36 and leaves 52.
        remaining -= kChunkHeaderBytes;
        if (size > remaining)
            chunkTooLarge(size, remaining);
        const std::uint64_t start = s.position();

        if (tag == "HEAD") {
            if (size != kHeadBytes) {
                char text[80];
                std::snprintf(text, sizeof text, "Header chunk has wrong size: %llu (%llu expected)",
                              static_cast<unsigned long long>(size), static_cast<unsigned long long>(kHeadBytes));
                LX_THROW_RUNTIME_ERROR(text);
            }
            unsigned char head[kHeadBytes];
            s.bytes(head, sizeof head);
            patchSize = i32At(head + 12);
            channelCount = i32At(head + 16);
        } else if (tag == "META") {
            // A count of 0 stands for no HEAD so far, so a HEAD that itself gives 0 channels ends
            // here too.
            if (channelCount == 0)
                LX_THROW_RUNTIME_ERROR("META chunk before HEAD chunk");
            BtfHeader header;
            // META holds the versioned block of a BTF header without the signature. It is read
            // from the same stream, so s goes on right behind it.
            header.readHeaderPart(in);
            data.text = header.xml;
            const std::uint32_t width = s.u32();
            const std::uint32_t height = s.u32();
            const std::uint32_t areaMode = s.u32();
            // Negative sizes from the HEAD chunk count as huge, which the
            // flake readers' size checks refuse.
            data.btf.setup(std::uint64_t(std::int64_t(channelCount)), std::uint64_t(std::int64_t(patchSize)),
                           std::uint64_t(std::int64_t(patchSize)), width, height, header.value0, areaMode != 4);
        } else if (tag == "BRDF") {
            // size is already known to fit in the stream, which bounds this allocation.
            std::string text(std::size_t(size), '\0');
            s.bytes(text.data(), text.size());
            carpaint::CarPaintBRDF::parse(text, data.brdf, data.colorTable);
        } else if (tag == "SMPL") {
            data.btf.readChunk(1, in, size);
        } else if (tag == "SYNT" && !noFlakes) {
            data.btf.readChunk(2, in, size);
        } else if (tag == "PTCH" && !noFlakes) {
            if (patchSize == 0)
                LX_THROW_RUNTIME_ERROR("PTCH chunk before HEAD chunk");
            data.btf.readChunk(3, in, size);
            data.patchCount = int(data.btf.patches.size());
        } else if (tag == "LIPL" && !noFlakes) {
            data.btf.readChunk(4, in, size);
        } else if (tag == "EDIT") {
            // The size is tested first, so the version is not read out of the next chunk.
            if (size < 4 || s.u32() != 1)
                throw std::runtime_error("Unsupported version of EDIT chunk");
            // In 64 bits: a name length near 2^32 must not wrap the test.
            std::uint64_t left = size - 4;
            while (left > 0) {
                // An entry takes at least 8 bytes, a name length and a float; this also keeps left
                // - 4 below from wrapping.
                if (left < 8)
                    throw std::runtime_error("EDIT chunk broken");
                const std::uint64_t n = s.u32();
                // With 15 bytes left, a name of 7 fits exactly (11 against 11), while one of 8 is
                // refused (11 against 12).
                if (left - 4 < n + 4)
                    throw std::runtime_error("EDIT chunk broken");
                std::string name(std::size_t(n), '\0');
                s.bytes(name.data(), name.size());
                // A name that occurs twice keeps its last value.
                data.editValues[name] = s.f32();
                left -= n + 8;
            }
        }
        // Every chunk ends where its size says, whatever its reader took, so
        // the next tag is read from its own place.
        moveTo(in, start + size);
        remaining -= size;
        // total cannot be 0 inside the loop, so the division is defined; the last chunk reports 1.
        if (progress)
            progress->setProgress(double(total - remaining) / double(total));
    }
    // Runs once, after the last chunk, and only when the flake chunks were passed over.
    if (noFlakes)
        data.btf.finishLoading(3);
}

} // namespace LUMERIX::legacy::common
