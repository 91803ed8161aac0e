/*
 * Checks the binary blocks that the mview streams are built from: compressed data, textures,
 * strings, colour metadata and spectral tables. Python's zlib and bz2 serve as an independent
 * judge, so that writer and reader cannot merely agree on the same mistake. Many tests put a
 * marker such as "Z" or "tail" behind a block and read it afterwards, which shows that exactly the
 * block was consumed. Bad input is built by hand from u16, u32 and u64 pieces and passed through
 * readingError, whose result is compared with the expected message.
 */
#include "PythonOracle.h"
#include "StreamBytes.h"

#include <LUMERIX/mview/utils/BinaryStream.h>

#include <LUMERIX/utils/ColorMetaData.h>
#include <LUMERIX/utils/Spectra.h>
#include <LUMERIX/utils/Texture.h>

#include <Imath/half.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>
#include <streambuf>

using namespace LUMERIX::mview;

namespace {

// The phrase has 13 characters, so index i % 13 repeats it without a gap or its terminator. Such
// data compresses very well, the opposite of noise().
std::string repetitive(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>("lumerix mesh "[i % 13]);
    return s;
}

// The C++ standard fixes the output of mt19937, so a seed gives the same bytes on every platform
// and a failure can be repeated. Random bytes hardly compress, which keeps payloads about as long
// as the data.
std::string noise(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

using streamtest::readingError;
using streamtest::u16;
using streamtest::u32;
using streamtest::u64;

// Lays out a block by hand: 2 bytes of method, 8 bytes of payload length, then the payload. The
// header is therefore 10 bytes, the number that the tests below add or cut off. Going round
// writeCompressedBlock allows methods and payloads that the writer would not produce.
std::string block(std::uint16_t method, const std::string& payload)
{
    return u16(method) + u64(payload.size()) + payload;
}

} // namespace

TEST(CompressedBlock, PayloadInflatesWithPythonZlibToTheAnnouncedBytes)
{
    LXTEST_REQUIRE_ORACLE(meshtest::havePython(), "python3");
    struct Case {
        const char* name;
        std::string data;
    } cases[] = {{"one byte", "x"}, {"repetitive", repetitive(50000)}, {"noise", noise(4096, 7)}};
    // The jobs are gathered first and handed to Python in one call; results are matched to the
    // cases by index, so both lists must keep the same order.
    std::vector<std::pair<std::string, std::string>> jobs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        writeCompressedBlock(out, c.data.data(), c.data.size());
        const std::string b = out.str();
        // The header alone takes 10 bytes, and substr(10) below would throw on anything shorter.
        ASSERT_GE(b.size(), 10u);
        std::istringstream in(b);
        // Method 2 stands for zlib. The length that follows counts the payload only, without the
        // header.
        EXPECT_EQ(readU16(in), 2u);
        EXPECT_EQ(readU64(in), b.size() - 10);
        jobs.push_back({"result = zlib.decompress(data)", b.substr(10)});
    }
    const std::vector<std::string> inflated = meshtest::runPythonEach(jobs);
    for (std::size_t i = 0; i < jobs.size(); ++i)
        EXPECT_EQ(inflated[i], cases[i].data) << cases[i].name;
}

TEST(CompressedBlock, PythonZlibAndBz2BlocksReadBack)
{
    LXTEST_REQUIRE_ORACLE(meshtest::havePython(), "python3");
    const std::string data = repetitive(3000) + noise(500, 3);
    // Method 1 is bzip2 and method 2 is zlib. The second script of each pair sets another
    // compression level, which changes the stream but not its format, so the reader needs no
    // knowledge of the level.
    struct Case {
        std::uint16_t method;
        const char* script;
    } cases[] = {{2, "result = zlib.compress(data)"},
                 {2, "result = zlib.compress(data, 9)"},
                 {1, "result = bz2.compress(data)"},
                 {1, "result = bz2.compress(data, 1)"}};
    std::vector<std::pair<std::string, std::string>> jobs;
    for (const Case& c : cases)
        jobs.push_back({c.script, data});
    const std::vector<std::string> payloads = meshtest::runPythonEach(jobs);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.script);
        const std::string& payload = payloads[i];
        // The text behind the block must still be there afterwards: a reader that took more than
        // the announced payload would swallow part of it.
        std::istringstream in(block(c.method, payload) + "tail");
        std::string back(data.size(), '\0');
        readCompressedBlock(in, back.data(), back.size());
        EXPECT_EQ(back, data);
        std::string tail(4, '\0');
        in.read(tail.data(), 4);
        EXPECT_EQ(tail, "tail");
    }
}

TEST(CompressedBlock, LengthZeroLeavesTheDestinationUntouchedWhateverTheMethod)
{
    // With a payload length of 0 the method no longer matters, so even 3 and 0xFFFF, which
    // otherwise might be refused, raise no error. The caller's buffer is not cleared either.
    for (std::uint16_t method : {0, 1, 2, 3, 0xFFFF}) {
        SCOPED_TRACE(method);
        std::istringstream in(block(method, ""));
        char dest[4] = {'a', 'b', 'c', 'd'};
        readCompressedBlock(in, dest, sizeof dest);
        EXPECT_EQ(std::string(dest, 4), "abcd");
    }
}

TEST(CompressedBlock, DamagedBlocksGiveTheirErrors)
{
    LXTEST_REQUIRE_ORACLE(meshtest::havePython(), "python3");
    const std::string data = repetitive(100);
    const std::vector<std::string> compressed =
        meshtest::runPythonEach({{"result = zlib.compress(data)", data}, {"result = bz2.compress(data)", data}});
    const std::string z = compressed[0];
    const std::string bz = compressed[1];
    std::string flipped = z;
    // XOR with a nonzero mask is certain to change the byte, whatever value the compressor put
    // there.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
    // The data is 100 bytes long and expected is the size the caller asks for. A request for 99 or
    // 101 must fail just like damaged data, because the size has to match exactly.
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t expected;
        const char* error;
    } cases[] = {
        {"method 3", block(3, z), 100, "Unsupported compression"},
        {"zlib, one byte short", block(2, z), 99, "zlib failed to decompress"},
        {"zlib, one byte more", block(2, z), 101, "zlib failed to decompress"},
        {"zlib, damaged", block(2, flipped), 100, "zlib failed to decompress"},
        {"zlib, not zlib", block(2, bz), 100, "zlib failed to decompress"},
        {"bzip2, one byte short", block(1, bz), 99, "BZ2_bzBuffToBuffDecompress failed"},
        {"bzip2, one byte more", block(1, bz), 101, "BZ2_bzBuffToBuffDecompress failed"},
        {"bzip2, not bzip2", block(1, z), 100, "BZ2_bzBuffToBuffDecompress failed"},
        {"payload cut", block(2, z).substr(0, 10 + z.size() - 1), 100, "IO error"},
        {"length cut", block(2, z).substr(0, 6), 100, "IO error"},
        {"method cut", std::string("\x02", 1), 100, "IO error"},
        {"length beyond zlib's bound", u16(2) + u64(200) + std::string(200, 'x'), 10, "zlib failed to decompress"},
    };
    // The cut rows each end in a different field. Keeping 10 + z.size() - 1 bytes loses the last
    // payload byte, 6 bytes hold the method and half of the length, and 1 byte is half a method.
    // All of them count as stream errors and not as decompression errors.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dest(c.expected, '\0');
        EXPECT_EQ(readingError(c.bytes, [&](std::istream& in) { readCompressedBlock(in, dest.data(), dest.size()); }),
                  c.error);
    }
}

TEST(CompressedBlock, ExpectedSizeZeroConsumesThePayload)
{
    std::ostringstream out;
    writeCompressedBlock(out, "abc", 3);
    std::istringstream in(out.str() + "Z");
    // The stored payload is not empty here, but the caller expects nothing and passes no buffer.
    // The payload still has to be read over, or the next block would start in the wrong place.
    readCompressedBlock(in, nullptr, 0);
    EXPECT_EQ(in.get(), 'Z');
}

TEST(CompressedBlock, SkipMovesPastThePayload)
{
    std::ostringstream out;
    // Noise keeps the payload near 70000 bytes, so the skip has a long way to go.
    const std::string data = noise(70000, 1);
    writeCompressedBlock(out, data.data(), data.size());
    std::istringstream in(out.str() + "Z");
    skipCompressedBlock(in);
    EXPECT_EQ(in.get(), 'Z');
    // The first 100 bytes hold the header and 90 bytes of payload. The skip must notice that the
    // rest is absent and not simply move beyond the end.
    EXPECT_EQ(readingError(out.str().substr(0, 100), [](std::istream& s) { skipCompressedBlock(s); }), "IO error");
}

namespace {

// The values run in quarter steps from -3 to 96 * 0.25 - 3 = 21 and then start again. All of them
// are exact in half as well as in float, so no rounding enters the comparison.
template <typename T>
void fillTexture(LUMERIX::utils::Texture<T>& t, std::size_t w, std::size_t h, std::size_t d, std::size_t c)
{
    t.resize(w, h, d, c);
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        t.data()[i] = T(static_cast<float>(i % 97) * 0.25f - 3.0f);
}

// Writes a texture, checks the form it took and reads it back. A block starts with four 4-byte
// sizes, 16 bytes in all; then come the raw elements or a compressed block, and for an empty
// texture nothing.
template <typename T>
void expectTextureRoundTrip(std::size_t w, std::size_t h, std::size_t d, std::size_t c, bool compressed)
{
    LUMERIX::utils::Texture<T> t, back;
    fillTexture(t, w, h, d, c);
    std::ostringstream out;
    writeTextureBlock(out, t);
    const std::string b = out.str();
    const std::size_t bytes = t.elementCount() * sizeof(T);
    if (bytes == 0) {
        EXPECT_EQ(b.size(), 16u);
    } else if (!compressed) {
        EXPECT_EQ(b.size(), 16 + bytes);
    } else {
        // Right behind the sizes stands the method of the inner compressed block, 2 for zlib.
        EXPECT_EQ(b.substr(16, 2), u16(2));
    }
    std::istringstream in(b + "Z");
    readTextureBlock(in, back);
    EXPECT_EQ(back.width(), w);
    EXPECT_EQ(back.channels(), c);
    ASSERT_EQ(back.elementCount(), t.elementCount());
    if (bytes > 0) {
        // Comparing bytes is stricter than comparing numbers, for which 0 and -0 would be equal.
        EXPECT_EQ(std::memcmp(back.rawData(), t.rawData(), bytes), 0);
    }
    EXPECT_EQ(in.get(), 'Z');
    // The skip knows float blocks only.
    if constexpr (sizeof(T) == 4) {
        std::istringstream skip(b + "Z");
        skipTextureBlock(skip);
        EXPECT_EQ(skip.get(), 'Z');
    }
}

} // namespace

TEST(TextureBlock, SmallDataGoesRawAndFromThousandBytesCompressed)
{
    // Whole elements cannot make 999 bytes: the largest sizes below the limit
    // are 996 (floats) and 998 (halves).
    expectTextureRoundTrip<float>(83, 3, 1, 1, false);    // 996 bytes
    expectTextureRoundTrip<float>(250, 1, 1, 1, true);    // 1000 bytes
    expectTextureRoundTrip<half>(499, 1, 1, 1, false);    // 998 bytes
    expectTextureRoundTrip<half>(500, 1, 1, 1, true);     // 1000 bytes
    // 16 * 8 * 2 * 3 = 768 floats make 3072 bytes, this time with every size above 1.
    expectTextureRoundTrip<float>(16, 8, 2, 3, true);
    expectTextureRoundTrip<float>(0, 0, 0, 0, false);     // sizes only
}

TEST(TextureBlock, SizesBeyondTheStreamAreRefusedBeforeAllocating)
{
    // These sizes announce 2^34 floats, or 2^36 bytes, while the inner block carries 2 bytes.
    const std::string huge = u32(65536) + u32(65536) + u32(1) + u32(4) + block(2, "xx");
    LUMERIX::utils::Texture<float> t;
    EXPECT_EQ(readingError(huge, [&](std::istream& in) { readTextureBlock(in, t); }), "File corrupt");
    EXPECT_EQ(t.elementCount(), 0u);
    // 10 * 10 floats are 400 bytes, below the limit for compression, so this goes down the raw
    // path, where only 20 bytes follow.
    const std::string rawShort = u32(10) + u32(10) + u32(1) + u32(1) + std::string(20, 'x');
    EXPECT_EQ(readingError(rawShort, [&](std::istream& in) { readTextureBlock(in, t); }), "File corrupt");
    // The skip multiplies in 64 bits: these sizes wrap to 0 in 32 bits.
    const std::string wraps = u32(65536) + u32(65536) + u32(1) + u32(1) + block(2, "abc") + "Z";
    std::istringstream in(wraps);
    // Had the product wrapped to 0, the texture would look empty and the skip would stop in front
    // of the inner block instead of at "Z".
    skipTextureBlock(in);
    EXPECT_EQ(in.get(), 'Z');
    EXPECT_EQ(readingError(u32(4), [](std::istream& s) { skipTextureBlock(s); }), "IO error");
}

TEST(StringBlock, RoundTripsAndLimits)
{
    // The string with a zero byte needs its explicit length 3, as the literal alone would end
    // after "a". It shows that the stored length decides where a string ends, not a terminator.
    for (const std::string& s : {std::string(), std::string("Hello"), std::string("a\0b", 3), noise(5000, 2)}) {
        std::ostringstream out;
        writeString(out, s);
        EXPECT_EQ(out.str(), u32(static_cast<std::uint32_t>(s.size())) + s);
        std::istringstream in(out.str());
        // The old content must be replaced and not appended to, which matters most for the empty
        // string.
        std::string back = "stale";
        readString(in, back);
        EXPECT_EQ(back, s);
    }
    std::string back;
    // The limit is 100 * 1024 * 1024 = 104857600 bytes. One more is refused on the length alone,
    // as no text follows here; the next two inputs keep within the limit but break off in the text
    // or in the length itself.
    EXPECT_EQ(readingError(u32(104857601), [&](std::istream& in) { readString(in, back); }), "File corrupt");
    EXPECT_EQ(readingError(u32(10) + "short", [&](std::istream& in) { readString(in, back); }), "IO error");
    EXPECT_EQ(readingError("\x05", [&](std::istream& in) { readString(in, back); }), "IO error");
}

namespace {
// Counts what is written and keeps the first bytes.
class CountingBuffer : public std::streambuf {
public:
    std::uint64_t count = 0;
    std::string head;

protected:
    // The buffer has no storage of its own, so single characters arrive here. Handing c back
    // reports success; a result of EOF would make the stream go bad.
    int overflow(int c) override
    {
        if (c != EOF) {
            // Eight bytes are enough to hold the 4-byte length that the test looks at, and the
            // rest is only counted, which saves a second copy of 100 MiB.
            if (head.size() < 8)
                head.push_back(static_cast<char>(c));
            ++count;
        }
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        // The cast keeps a byte of 0xFF from arriving as -1 where char is signed; that equals EOF
        // and would not be counted.
        for (std::streamsize i = 0; i < n; ++i)
            overflow(static_cast<unsigned char>(s[i]));
        return n;
    }
};
} // namespace

TEST(StringBlock, LongerStringIsCutToTheLimit)
{
    const std::string text(104857601, 'q');
    CountingBuffer buffer;
    std::ostream out(&buffer);
    writeString(out, text);
    // The 4 bytes are the length field. It must hold the shortened length, or a reader would wait
    // for a byte that was never written.
    EXPECT_EQ(buffer.count, 4u + 104857600u);
    EXPECT_EQ(buffer.head.substr(0, 4), u32(104857600));
}

TEST(WideStringBlock, EscapesAndReadsBack)
{
    // Characters that are escaped become their code in hexadecimal, and neighbouring ones share
    // one pair of brackets, joined by a plus sign. "/", ".", "$" and ":" are escaped, while "("
    // and the space stay.
    struct Case {
        std::wstring text;
        std::string stored;
    } cases[] = {
        {L"a/b.", "a<U+002F>b<U+002E>"},
        {L"x$(y", "x<U+0024>(y"},
        {L"a:b", "a<U+003A>b"},
        {L"\u00e9\u00e8", "<U+00E9+00E8>"},
        {L"plain text", "plain text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        std::ostringstream out;
        writeWideString(out, c.text);
        // The length counts stored characters, not those of the text: "a:b" has 3 but is stored as
        // 10.
        EXPECT_EQ(out.str(), u32(static_cast<std::uint32_t>(c.stored.size())) + c.stored);
        std::istringstream in(out.str());
        std::wstring back;
        readWideString(in, back);
        EXPECT_EQ(back, c.text);
    }
}

namespace {

// Fills nearly every part of the record, with numbers that differ from place to place so that
// swapped rows or columns show. The table called spectra stays as constructed.
LUMERIX::utils::ColorMetaData sampleMetaData()
{
    LUMERIX::utils::ColorMetaData m;
    m.hasColorSpace = true;
    m.colorSpace.red = base::Vector2f(0.64f, 0.33f);
    m.colorSpace.green = base::Vector2f(0.3f, 0.6f);
    m.colorSpace.blue = base::Vector2f(0.15f, 0.06f);
    m.colorSpace.white = base::Vector2f(0.3127f, 0.329f);
    // resize takes the number of wavelengths first and the number of spectra second, while values
    // is indexed the other way round, by spectrum and then wavelength.
    m.effectiveResponses.resize(3, 2);
    m.effectiveResponses.wavelengths = {450.0f, 550.0f, 650.0f};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            m.effectiveResponses.values(r, c) = static_cast<float>(r * 10 + c);
    m.materialSpectra.resize(400, 1);
    for (std::size_t i = 0; i < 400; ++i) {
        m.materialSpectra.wavelengths[i] = 380.0f + static_cast<float>(i);
        m.materialSpectra.values(0, static_cast<Eigen::Index>(i)) = static_cast<float>(i) / 400.0f;
    }
    m.hasXyzMatrix = true;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.xyzMatrix(r, c) = static_cast<float>(r * 3 + c + 1);
    return m;
}

// Wavelengths and values are compared exactly, since the block stores floats and nothing is
// recalculated on the way.
void expectSameTables(const wvf::resource::ReflectanceSpectra& a, const wvf::resource::ReflectanceSpectra& b)
{
    EXPECT_EQ(a.wavelengths, b.wavelengths);
    EXPECT_EQ(a.values, b.values);
}

} // namespace

TEST(ColorMetaDataBlock, RoundTripsAndRecomputesTheMatrix)
{
    const LUMERIX::utils::ColorMetaData m = sampleMetaData();
    std::ostringstream out;
    writeColorMetaDataBlock(out, m);
    std::istringstream in(out.str());
    LUMERIX::utils::ColorMetaData back;
    readColorMetaDataBlock(in, back);
    EXPECT_TRUE(back.hasColorSpace);
    EXPECT_EQ(back.colorSpace.red, m.colorSpace.red);
    EXPECT_EQ(back.colorSpace.white, m.colorSpace.white);
    // sRGB primaries with D65: the published RGB-to-XYZ matrix.
    EXPECT_NEAR(back.colorSpace.matrix(0, 0), 0.4124f, 2e-4f);
    EXPECT_NEAR(back.colorSpace.matrix(1, 1), 0.7152f, 2e-4f);
    expectSameTables(back.effectiveResponses, m.effectiveResponses);
    expectSameTables(back.spectra, m.spectra);
    expectSameTables(back.materialSpectra, m.materialSpectra);
    EXPECT_TRUE(back.hasXyzMatrix);
    // The sample stores r * 3 + c + 1, which is 2 * 3 + 1 + 1 = 8 here; a transposed matrix would
    // give 6.
    EXPECT_EQ(back.xyzMatrix(2, 1), 8.0f);
    // Nothing may be left over: the block ends with its last matrix entry.
    EXPECT_EQ(in.peek(), EOF);
}

TEST(ColorMetaDataBlock, OlderVersionsKeepTheMatrixAndVersionThreeIsRefused)
{
    const LUMERIX::utils::ColorMetaData m = sampleMetaData();
    std::ostringstream out;
    writeColorMetaDataBlock(out, m);
    const std::string v2 = out.str();
    // Version 1 has no XYZ fields: drop the flag and the nine floats.
    const std::string v1 = u32(1) + v2.substr(4, v2.size() - 4 - 40);
    // Versions 0 and 1 share one layout, so the same body is used behind either number.
    for (std::uint32_t version : {0u, 1u}) {
        SCOPED_TRACE(version);
        std::istringstream in(u32(version) + v1.substr(4));
        LUMERIX::utils::ColorMetaData back;
        // The 42 is a marker: a version without XYZ fields must leave the caller's matrix alone,
        // neither clearing nor filling it.
        back.xyzMatrix(0, 0) = 42.0f;
        readColorMetaDataBlock(in, back);
        EXPECT_FALSE(back.hasXyzMatrix);
        EXPECT_EQ(back.xyzMatrix(0, 0), 42.0f);
        expectSameTables(back.materialSpectra, m.materialSpectra);
        EXPECT_EQ(in.peek(), EOF);
    }
    LUMERIX::utils::ColorMetaData untouched = sampleMetaData();
    // Only the version number is altered and the body stays valid, so the refusal can come from
    // nothing else.
    EXPECT_EQ(readingError(u32(3) + v2.substr(4), [&](std::istream& in) { readColorMetaDataBlock(in, untouched); }),
              "Color meta data block version too high");
    // A block cut anywhere is an error and leaves the record as it was.
    for (std::size_t cut : {std::size_t(2), std::size_t(20), v2.size() / 2, v2.size() - 1}) {
        // A cut at 2 falls inside the 4-byte version number, and the last one loses a single byte
        // of the final matrix entry.
        SCOPED_TRACE(cut);
        LUMERIX::utils::ColorMetaData target;
        EXPECT_FALSE(readingError(v2.substr(0, cut), [&](std::istream& in) { readColorMetaDataBlock(in, target); })
                         .empty());
        // With the last cut the colour space and all tables have already been read. A reader that
        // stored each field as it went along would leave them behind in target, so the record may
        // be filled only once everything has arrived.
        EXPECT_FALSE(target.hasColorSpace);
        EXPECT_TRUE(target.materialSpectra.empty());
    }
}

TEST(ColorMetaDataBlock, TablesOutOfProportionAreRefused)
{
    // 5000 spectra on one wavelength and responses on 4000: resampling would
    // make 20 million values from a few kilobytes. Tables of many spectra on
    // no wavelength cost no bytes at all, yet a scene resamples them onto its
    // 176 wavelengths.
    LUMERIX::utils::ColorMetaData wide;
    wide.materialSpectra.resize(1, 5000);
    wide.effectiveResponses.resize(4000, 3);
    // The wavelengths ascend, so the responses form an ordinary table and only its size together
    // with the other table is at issue.
    for (std::size_t i = 0; i < 4000; ++i)
        wide.effectiveResponses.wavelengths[i] = float(i);
    LUMERIX::utils::ColorMetaData noWavelengths;
    noWavelengths.spectra.resize(0, 100000);
    LUMERIX::utils::ColorMetaData noWavelengthResponses;
    noWavelengthResponses.effectiveResponses.resize(0, 100000);
    // Writing these records succeeds; it is the reader that must weigh the sizes against each
    // other and refuse, leaving its target empty.
    for (const auto* m : {&wide, &noWavelengths, &noWavelengthResponses}) {
        std::ostringstream out;
        writeColorMetaDataBlock(out, *m);
        LUMERIX::utils::ColorMetaData back;
        EXPECT_EQ(readingError(out.str(), [&](std::istream& in) { readColorMetaDataBlock(in, back); }), "File corrupt");
        EXPECT_TRUE(back.effectiveResponses.empty());
        EXPECT_TRUE(back.spectra.empty());
    }
}

TEST(CompressedBlock, StreamingReadGivesTheSameBytesInPieces)
{
    LXTEST_REQUIRE_ORACLE(meshtest::havePython(), "python3");
    // Over three pieces of output, to see the joins.
    const std::string data = repetitive(2500000) + noise(500000, 5);
    const std::pair<std::uint16_t, const char*> methods[] = {{2, "result = zlib.compress(data)"},
                                                             {1, "result = bz2.compress(data)"}};
    const std::vector<std::string> payloads =
        meshtest::runPythonEach({{methods[0].second, data}, {methods[1].second, data}});
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& [method, script] = methods[i];
        SCOPED_TRACE(script);
        const std::string& payload = payloads[i];
        std::istringstream in(block(method, payload) + "tail");
        std::string back;
        std::size_t pieces = 0;
        // The pieces come in order and are simply joined, so a byte lost, repeated or swapped at a
        // seam would show in the comparison. They are copied at once, and nothing here keeps the
        // pointer.
        readCompressedBlockTo(in, data.size(), [&](const unsigned char* bytes, std::size_t n) {
            back.append(reinterpret_cast<const char*>(bytes), n);
            ++pieces;
        });
        // EXPECT_TRUE on the comparison avoids printing two strings of 3 million bytes when they
        // differ.
        EXPECT_TRUE(back == data);
        EXPECT_GE(pieces, 3u);
        std::string tail(4, '\0');
        in.read(tail.data(), 4);
        EXPECT_EQ(tail, "tail");
        // A size other than the data's is refused, whichever way it errs.
        for (const std::size_t announced : {data.size() - 1, data.size() + 1}) {
            // A fresh stream is needed for each attempt, because the earlier read has used up the
            // first one.
            std::istringstream again(block(method, payload));
            EXPECT_THROW(readCompressedBlockTo(again, announced, [](const unsigned char*, std::size_t) {}),
                         std::runtime_error);
        }
    }
}

TEST(SpectralTableBlock, EmptyTableIsTwoEmptyZlibStreams)
{
    LXTEST_REQUIRE_ORACLE(meshtest::havePython(), "python3");
    wvf::resource::ReflectanceSpectra empty;
    std::ostringstream out;
    writeSpectralTable(out, empty);
    const std::string b = out.str();
    std::istringstream in(b);
    // The table starts with its two 4-byte counts, followed by two compressed blocks.
    EXPECT_EQ(readU32(in), 0u);
    EXPECT_EQ(readU32(in), 0u);
    // Even empty data makes a zlib stream with a header and a checksum, so the payload length is
    // not 0. Python must accept each payload as a complete stream that inflates to nothing.
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(readU16(in), 2u);
        const std::uint64_t n = readU64(in);
        std::string payload(n, '\0');
        in.read(payload.data(), static_cast<std::streamsize>(n));
        EXPECT_EQ(meshtest::runPython("result = b'ok' if zlib.decompress(data) == b'' else b'no'", payload), "ok");
    }
    std::istringstream back(b);
    // The target starts with 3 by 3 entries to show that reading an empty table also removes what
    // was there. Below, b.substr(8) drops the two counts so that huge ones can be put in front of
    // the same two blocks.
    wvf::resource::ReflectanceSpectra table(3, 3);
    readSpectralTable(back, table);
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.size(), 0u);
    // Sizes that the stream cannot hold are refused before allocating.
    EXPECT_EQ(readingError(u32(0xFFFFFFFFu) + u32(0xFFFFFFFFu) + b.substr(8),
                      [&](std::istream& s) { readSpectralTable(s, table); }),
              "File corrupt");
}
