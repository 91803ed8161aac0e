// The dielectric material without a GL context: its scene-file block against
// Python's struct and zlib, blocks too short or too long for their counts,
// its CPU answer and the fixed order in which the engine registers its
// material classes.
#include "PythonOracle.h"
#include "StreamBytes.h"

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/materials/CarpaintMaterial.h>
#include <LUMERIX/mview/materials/DielectricMaterial.h>
#include <LUMERIX/mview/materials/DiffuseEmitterMaterial.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/materials/LegacyMaterial.h>
#include <LUMERIX/mview/materials/QuadDropShadowMaterial.h>
#include <LUMERIX/mview/materials/SimpleTransparentBTFMaterial.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/mview/materials/WvfMaterial.h>
#include <LUMERIX/mview/utils/BinaryStream.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

using namespace LUMERIX::mview;

namespace {

// The qualified call in here switches off virtual dispatch, so even for a derived material only
// the bytes of the base class come out. The tests use them as a prefix to cut off and look at the
// derived part alone.
std::string baseBlock(const Material& material)
{
    std::ostringstream out;
    material.Material::writeBlock(out, nullptr);
    return out.str();
}

using streamtest::blockOf;

// Counts are written through the engine's own writeU64, so hand-made blocks show nothing about the
// byte order by themselves; the comparisons with Python do that.
std::string u64Bytes(std::uint64_t value)
{
    std::ostringstream out;
    writeU64(out, value);
    return out.str();
}

// Copies the floats as they lie in memory, four bytes each with no count in front. That equals the
// file's form on a little-endian machine, the order the '<' in the Python formats asks for.
std::string floatBytes(const std::vector<float>& values)
{
    std::string bytes(values.size() * 4, '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

} // namespace

TEST(DielectricMaterial, ThreeIndicesAreACountAndTwelveRawBytes)
{
    DielectricMaterial material;
    EXPECT_EQ(material.ior, (std::vector<float>{1.4f, 1.4f, 1.4f}));
    EXPECT_TRUE(material.isTransparent());
    material.setName(L"Glass");
    material.setIor(1.52f, 1.5f, 1.48f);
    const std::string prefix = baseBlock(material);
    const std::string whole = blockOf(material);
    // Must be an ASSERT: substr below throws if the block is shorter than the prefix, and a tail
    // cut at the wrong place would make every later comparison meaningless.
    ASSERT_EQ(whole.compare(0, prefix.size(), prefix), 0);
    const std::string tail = whole.substr(prefix.size());
    // Eight bytes of count and 3 * 4 bytes of floats, with no method or length field between them
    // as the compressed form has.
    ASSERT_EQ(tail.size(), 20u);
    // Without Python only this comparison is left out; the size above and the round trip below are
    // still checked.
    if (meshtest::havePython()) {
        EXPECT_EQ(tail, meshtest::runPython("import struct\nresult = struct.pack('<Q3f', 3, 1.52, 1.5, 1.48)", ""));
    }

    DielectricMaterial read;
    std::istringstream in(whole);
    read.readBlock(in, nullptr);
    EXPECT_EQ(read.ior, material.ior);
    EXPECT_EQ(read.getName(), L"Glass");
    // Nothing may be left over: in a scene file the next data follows directly, so a reader that
    // stops early or runs on would misplace all of it.
    EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
}

TEST(DielectricMaterial, MoreThan1024BytesOfIndicesAreOneCompressedBlock)
{
    DielectricMaterial material;
    // 300 floats are 1200 bytes, past the 1024 of the test's name; 256 floats would be exactly
    // 1024.
    material.ior.resize(300);
    // Each index gets its own value, from 1.0 to about 1.299, so that lost, repeated or swapped
    // elements show in the comparison.
    for (std::size_t i = 0; i < material.ior.size(); ++i)
        material.ior[i] = 1.0f + 0.001f * float(i);
    const std::string tail = blockOf(material).substr(baseBlock(material).size());
    // The header alone takes 18 bytes: 8 of count, 2 of method, 8 of payload length. The tail must
    // have a payload beyond it before the script unpacks at these offsets.
    ASSERT_GT(tail.size(), 18u);
    if (meshtest::havePython()) {
        // Count, method, the announced length, and what the payload inflates to.
        const std::string seen = meshtest::runPython(
            "import struct\n"
            "n, = struct.unpack_from('<Q', data, 0)\n"
            "method, = struct.unpack_from('<H', data, 8)\n"
            "length, = struct.unpack_from('<Q', data, 10)\n"
            "assert len(data) == 18 + length\n"
            "result = struct.pack('<QH', n, method) + zlib.decompress(data[18:])",
            tail);
        std::string expected = u64Bytes(300);
        // The length 2 is given because the literal contains a zero byte, at which a std::string
        // made from the bare pointer would end. The payload is compared after inflating, and its
        // length only inside the script, so the test doesn't depend on how well the compressor
        // packs.
        expected += std::string("\x02\x00", 2) + floatBytes(material.ior);
        EXPECT_EQ(seen, expected);
    }
    DielectricMaterial read;
    std::istringstream in(blockOf(material));
    read.readBlock(in, nullptr);
    EXPECT_EQ(read.ior, material.ior);
}

TEST(DielectricMaterial, BlocksThatCannotHoldThreeIndicesAreRefused)
{
    const DielectricMaterial source;
    const std::string prefix = baseBlock(source);
    struct Case {
        const char* name;
        std::string tail;
        const char* message;
    };
    // The message tells which check refused the block. Counts below three are corrupt even when
    // enough bytes follow: "two indices" has three floats behind its count. A count of three with
    // only 8 of its 12 bytes there is a short stream instead. For 2^62 indices the size in bytes,
    // 4 * 2^62 = 2^64, wraps to 0 in 64 bits, so the count has to be judged before it is
    // multiplied.
    const Case cases[] = {
        {"no index", u64Bytes(0), "File corrupt"},
        {"one index", u64Bytes(1) + floatBytes({1.3f}), "File corrupt"},
        {"two indices", u64Bytes(2) + floatBytes({1.3f, 1.3f}) + floatBytes({1.3f}), "File corrupt"},
        {"three announced, two there", u64Bytes(3) + floatBytes({1.3f, 1.3f}), "IO error"},
        {"more than memory", u64Bytes(std::uint64_t(1) << 62), "File corrupt"},
        // 16 MiB of indices would need a payload of at least 16 KiB.
        {"a compressed block too short to inflate that far", u64Bytes(1u << 22) + std::string(64, '\x01'),
         "IO error"},
        {"count cut short", std::string(5, '\x03'), "IO error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DielectricMaterial material;
        // Values other than the default 1.4, so that falling back to the defaults would be noticed
        // as well as a partly stored read.
        material.setIor(1.7f, 1.6f, 1.5f);
        std::istringstream in(prefix + c.tail);
        try {
            material.readBlock(in, nullptr);
            // Reached only if readBlock returns. The handler takes std::runtime_error alone, so a
            // std::bad_alloc or std::length_error from trying to allocate a huge count would leave
            // the test body and fail it.
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // What a refused block held never reaches the indices drawing uses.
        EXPECT_EQ(material.ior, (std::vector<float>{1.7f, 1.6f, 1.5f}));
    }
}

// A scene file may store any number of indices, and any number of emission
// channels: the caller's buffer bounds what is written, the caller's
// channels the material lacks are 0.
TEST(MaterialChannels, EvaluationWritesExactlyTheChannelsTheCallerHolds)
{
    const float up[3] = {0, 0, 1}, uv[2] = {0.5f, 0.5f};
    // The light comes straight along the normal, so the cosine is 1 and a texel of 0.5 gives 0.5 /
    // pi, about 0.159.
    const float lit = float(1.0 / 3.14159265358979) * 0.5f;
    // Fewer channels than the usual three, just as many, and one more.
    for (const std::size_t held : {std::size_t(1), std::size_t(3), std::size_t(4)}) {
        SCOPED_TRACE("caller holds " + std::to_string(held));
        for (const std::size_t indices : {std::size_t(3), std::size_t(4), std::size_t(100000)}) {
            SCOPED_TRACE(std::to_string(indices) + " indices");
            DielectricMaterial glass;
            glass.ior.assign(indices, 1.5f);
            // One element more than evaluate is told of: the 7 behind the end must survive, or the
            // material wrote past the caller's buffer.
            std::vector<float> value(held + 1, 7.0f);
            glass.evaluate(value.data(), nullptr, up, up, uv, 0, held);
            // The expected vector, `held` zeros and then the untouched 7, is built in a lambda
            // called on the spot. Comparing whole vectors checks the channels and the guard
            // element together, also for 100000 indices against a buffer of one channel.
            EXPECT_EQ(value, [&] {
                std::vector<float> expected(held, 0.0f);
                expected.push_back(7.0f);
                return expected;
            }());
        }
        for (const std::size_t channels : {std::size_t(1), std::size_t(3), std::size_t(4)}) {
            SCOPED_TRACE(std::to_string(channels) + " emission channels");
            DiffuseEmitterMaterial emitter;
            // A single texel, so the result does not depend on uv or on filtering.
            emitter.emissionTexture().resize(1, 1, 1, channels);
            for (std::size_t c = 0; c < channels; ++c)
                emitter.emissionTexture().data()[c] = 0.5f;
            std::vector<float> value(held + 1, 7.0f);
            emitter.evaluate(value.data(), nullptr, up, up, uv, 0, held);
            // With 4 channels held and 1 in the texture the buffer must read lit, 0, 0, 0 and then
            // the guard 7; with 1 held and 4 in the texture, lit and then 7.
            for (std::size_t c = 0; c < held; ++c)
                EXPECT_NEAR(value[c], c < channels ? lit : 0.0f, 1e-7f) << c;
            EXPECT_EQ(value[held], 7.0f);
        }
    }
}

TEST(DielectricMaterial, EvaluatesToZeroPerIndexWithWeightOneAndClonesItsIndices)
{
    DielectricMaterial material;
    // Four indices rather than three, so that both evaluate and clone have to follow the vector's
    // size. The fifth float of `value` is again the guard.
    material.ior = {1.3f, 1.4f, 1.5f, 1.6f};
    float value[5] = {7, 7, 7, 7, 7};
    float weight = 0.0f;
    const float up[3] = {0, 0, 1}, uv[2] = {0.5f, 0.5f};
    material.evaluate(value, &weight, up, up, uv, 0, 4);
    EXPECT_EQ(std::vector<float>(value, value + 5), (std::vector<float>{0, 0, 0, 0, 7}));
    EXPECT_EQ(weight, 1.0f);
    material.setName(L"Prism");
    const std::unique_ptr<Material> copy(material.clone());
    // typeid gives the dynamic type only for an object, not for a pointer; the reference names
    // that object without an expression inside typeid. The ASSERT below must come before the
    // static_cast, which checks nothing itself.
    const Material& copied = *copy;
    ASSERT_EQ(typeid(copied), typeid(DielectricMaterial));
    EXPECT_EQ(static_cast<DielectricMaterial&>(*copy).ior, material.ior);
    EXPECT_EQ(copy->getName(), L"Prism");
}

TEST(ClassRegistry, MaterialClassesRegisterInTheirFixedOrder)
{
    // The registry is static and shared by the whole process. It is emptied first so that the list
    // below holds just what initialize adds, and again at the end so that later tests don't find
    // these classes.
    MaterialRegistry::clear();
    initialize(nullptr);
    struct Expected {
        const char* key;
        const wchar_t* displayName;
        const std::type_info& type;
    };
    // Newest first: the reverse of the registration order.
    const Expected expected[] = {
        {"BoothWall", L"Booth Wall", typeid(BoothWallMaterial)},
        {"QuadDropShadow", L"Quad Drop-Shadow", typeid(QuadDropShadowMaterial)},
        {"TranspBTF", L"Transparent BTF", typeid(SimpleTransparentBTFMaterial)},
        {"Diffuse", L"Diffuse", typeid(DiffuseMaterial)},
        {"DiffuseEmitter", L"Diffuse Emitter", typeid(DiffuseEmitterMaterial)},
        {"Dielectric", L"Dielectric", typeid(DielectricMaterial)},
        {"Carpaint", L"Carpaint", typeid(CarpaintMaterial)},
        {"WVF", L"WVF", typeid(WvfMaterial)},
        {"BTF", L"BTF", typeid(BTFMaterial)},
    };
    const MaterialRegistry::ClassEntry* entry = MaterialRegistry::head();
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.key);
        // Stops the test if the list is shorter than the table, before the null entry is
        // dereferenced.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->key, e.key);
        EXPECT_EQ(entry->displayName, e.displayName);
        // Goes the whole way round: the key makes an object, the object has the expected dynamic
        // type, and classKeyOf leads from the object back to the same key.
        const std::shared_ptr<Material> made = MaterialRegistry::create(e.key);
        ASSERT_NE(made, nullptr);
        const Material& madeRef = *made;
        EXPECT_EQ(typeid(madeRef), e.type);
        EXPECT_EQ(MaterialRegistry::classKeyOf(made), e.key);
        entry = entry->next;
    }
    // After the nine expected entries the chain must end. A newly registered class fails here or
    // earlier, and has to be added to the table at its place in the order.
    EXPECT_EQ(entry, nullptr);
    MaterialRegistry::clear();
}
