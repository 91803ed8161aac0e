/*
 * Drives the legacy car paint readers with raw bytes and builds the seeds for them.
 * runCarpaintChunks sets up a BTF from a fixed header, feeds it chunk after chunk and evaluates it
 * only when the whole input was consumed; runCarpaintBrdf parses a text and evaluates what came
 * out. Both walk the same few directions. The seed builders write through Writer, whose byte
 * layout has to stay in step with what runCarpaintChunks decodes.
 */
#include "CarpaintFuzz.h"

#include <LUMERIX/carpaint/CarPaintBRDF.h>
#include <LUMERIX/carpaint/CarPaintBTF.h>
#include <LUMERIX/utils/TextureHalf.h>

#include "../../Source/SDK/LxCarpaintLib/CarPaintChunkWriter.h"
#include "SeedCorpora.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

namespace lxfuzz {

namespace {

using LUMERIX::carpaint::CarPaintBRDF;
using LUMERIX::carpaint::CarPaintBTF;
using LUMERIX::carpaint::CarPaintColorTable;
using V2 = base::Vector2f;
using V3 = base::Vector3f;

// Builds the value byte by byte, so neither alignment nor host byte order matters. The caller must
// have checked that four bytes are there.
std::uint32_t u32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t u16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// A few directions over the hemisphere, grazing ones included.
const V3 kDirections[] = {V3(0, 0, 1), V3(0.6f, 0.0f, 0.8f), V3(-0.3f, 0.5f, 0.8124038f),
                          V3(0.0f, -0.9998f, 0.02f)};

void evaluate(const CarPaintBTF& btf)
{
    // The minimum is taken in 64 bits before the cast, so a huge channel count can neither
    // overflow the + 1 nor ask for a huge buffer. Three channels give four floats; above 1024
    // nothing is evaluated.
    std::vector<float> out(static_cast<std::size_t>(std::min<std::uint64_t>(btf.channels, 1024)) + 1);
    if (btf.channels > 1024)
        return;
    for (const V3& v : kDirections)
        for (const V3& l : kDirections)
            btf.eval(out.data(), v, l, V2(0.37f, 1.61f), 1.5f);
}

// Appends little-endian values by splitting each into a low and a high half down to single bytes.
// Every method returns the writer, so calls chain in file order.
struct Writer {
    std::string data;
    Writer& u8(std::uint8_t v)
    {
        data += static_cast<char>(v);
        return *this;
    }
    Writer& u16(std::uint16_t v) { return u8(v & 0xff).u8(v >> 8); }
    Writer& u32(std::uint32_t v) { return u16(v & 0xffff).u16(v >> 16); }
    Writer& u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v)).u32(static_cast<std::uint32_t>(v >> 32)); }
    Writer& f32(float f)
    {
        std::uint32_t v = 0;
        std::memcpy(&v, &f, 4);
        return u32(v);
    }
    Writer& chunk(std::uint8_t kind, const std::string& payload)
    {
        u8(kind).u32(static_cast<std::uint32_t>(payload.size()));
        data += payload;
        return *this;
    }
};

} // namespace

std::size_t runCarpaintChunks(const std::uint8_t* data, std::size_t size)
{
    if (size < 12)
        return 0;
    CarPaintBTF btf;
    // Uses bytes 0 to 7, with only the lowest bit of byte 7 as the flag. Bytes 8 to 11 are
    // skipped, which the seeds fill with u32(0).
    btf.setup(data[0], data[1], data[2], u16(data + 3), u16(data + 5), 11.811024f, (data[7] & 1) != 0);
    std::size_t pos = 12;
    std::size_t read = 0;
    bool complete = true;
    while (pos < size) {
        // A chunk head is one kind byte and four size bytes. pos is below size here, so the
        // subtraction cannot wrap.
        if (size - pos < 5) {
            complete = false;
            break;
        }
        const int kind = data[pos];
        const std::uint32_t payload = u32(data + pos + 1);
        pos += 5;
        // Compares the payload with the bytes left instead of adding it to pos, so a size near the
        // 32-bit limit cannot overflow the test. It must come before the string below is built
        // from that range.
        if (kind < 1 || kind > 4 || payload > size - pos) {
            complete = false;
            break;
        }
        // The stream holds this payload alone, so a reader cannot run into the next chunk. pos
        // then moves by the stated size, however much was consumed.
        std::istringstream in(std::string(reinterpret_cast<const char*>(data + pos), payload));
        try {
            btf.readChunk(kind, in, payload);
        } catch (const std::exception&) {
            complete = false;
            break;
        }
        pos += payload;
        ++read;
    }
    // A BTF cut short by a bad chunk is not prepared or evaluated, though the chunks read before
    // it still count.
    if (complete && read > 0) {
        try {
            btf.resynthesize(true, nullptr);
            btf.prepareInterpolation();
        } catch (const std::exception&) {
            return read;
        }
        evaluate(btf);
    }
    return read;
}

std::size_t runCarpaintBrdf(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CarPaintBRDF brdf;
    CarPaintColorTable table;
    try {
        CarPaintBRDF::parse(text, brdf, table);
        table.prepare();
    } catch (const std::exception&) {
        return 0;
    }
    // At least one element, so a channel count of zero or less still gives a valid buffer.
    std::vector<float> out(static_cast<std::size_t>(std::max(table.channels, 1)));
    for (const V3& a : kDirections)
        for (const V3& b : kDirections)
            LUMERIX::carpaint::evalColor(out.data(), 1.0f, brdf, table, a, b);
    // With one lobe and a table of 48 values this answers 3 * 1 + 2 + 48 = 53.
    return static_cast<std::size_t>(3 * brdf.numLobes + 2) + table.values.size();
}

int fuzzCarpaintChunks(const std::uint8_t* data, std::size_t size)
{
    runCarpaintChunks(data, size);
    return 0;
}

int fuzzCarpaintBrdf(const std::uint8_t* data, std::size_t size)
{
    runCarpaintBrdf(data, size);
    return 0;
}

const std::vector<Harness>& carpaintHarnesses()
{
    static const std::vector<Harness> all = {
        {"carpaintchunks", runCarpaintChunks},
        {"carpaintbrdf", runCarpaintBrdf},
    };
    return all;
}

std::vector<std::string> carpaintChunkSeeds()
{
    // 3 channels, 2 x 2 patches, a synthesis texture of 4 x 2 texels; two
    // views, four lights.
    const std::vector<V2> views = {V2(0.5f, 0.5f), V2(0.62f, 0.5f)};
    const std::vector<V2> lights = {V2(0.5f, 0.5f), V2(0.7f, 0.5f), V2(0.4f, 0.68f), V2(0.4f, 0.32f)};
    Writer header;
    // These fields add up to 1 + 1 + 1 + 2 + 2 + 1 + 4 = 12 bytes, the header length the reader
    // skips.
    header.u8(3).u8(2).u8(2).u16(4).u16(2).u8(0).u32(0);
    const std::string smpl = carpainttest::smpl(views, lights).data;
    const std::string ptch = carpainttest::ptch(3 * 2 * 2 * 3).data;
    const std::string synt = carpainttest::synt(2, 4, 2, 1, 3).data;
    // A 4 x 4 grid has 12 cells inside the disc.
    const std::string lipl = carpainttest::lipl(1, 4, 12).data;

    Writer full = header;
    full.chunk(1, smpl).chunk(3, ptch).chunk(2, synt).chunk(4, lipl);
    Writer noLipl = header;
    noLipl.chunk(1, smpl).chunk(3, ptch).chunk(2, synt);
    Writer foreshortened;
    foreshortened.u8(3).u8(2).u8(2).u16(4).u16(2).u8(1).u32(0);
    foreshortened.chunk(1, smpl).chunk(3, ptch);
    return {full.data, noLipl.data, foreshortened.data};
}

std::vector<std::string> carpaintBrdfSeeds()
{
    // The B form carries a 32-bit count and then raw doubles. Its zero bytes survive because
    // std::string appends by length, and runCarpaintBrdf also builds its text from an explicit
    // size.
    std::string binary = "CARPAINT(1)\n3\nB";
    Writer count;
    count.u32(5);
    binary += count.data;
    for (double v : {1.5, 0.3, 0.7, 0.2, 0.04}) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, 8);
        Writer w;
        w.u64(bits);
        binary += w.data;
    }
    // The loop writes 2 * 2 * 4 * 3 = 48 values that cycle from 0 to 0.4 in steps of 0.05.
    binary += "\n(-1,2,2,4)\n(";
    for (int i = 0; i < 2 * 2 * 4 * 3; ++i)
        binary += (i ? "," : "") + std::to_string(0.05 * (i % 9));
    binary += ")\n";
    std::string sampled = "M.TESK.V2(2)\n3\n(1.45,0.2,0.5,0.3,0.05,0.2,0.6,0.02)\n(4,4";
    for (int k = 0; k < 2; ++k)
        sampled += ",0.5,0,0.5,2.1,0.5,4.2,1.2,1.0";
    sampled += ")\nT1234(";
    for (int i = 0; i < 16; ++i)
        sampled += (i ? "," : "") + std::to_string(0.01 * i);
    sampled += ")\n";
    return {binary, sampled, "M.DRAVIK.V1(0)\n3\n(1.5,0.2)\n(-1,1,1,2)\n(0.5,0.25)\n"};
}

std::size_t writeCarpaintSeeds(const std::string& folder)
{
    return writeSeedCorpora(folder, {
                                        {"carpaintchunks", ".bin", carpaintChunkSeeds()},
                                        {"carpaintbrdf", ".txt", carpaintBrdfSeeds()},
                                    }) +
           writeCarpaint2Seeds(folder);
}

} // namespace lxfuzz
