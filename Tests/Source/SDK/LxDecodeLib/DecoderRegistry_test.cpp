// The decoder registries and the creation of decoders from representation
// nodes (in files written by h5py) and items, with small fake decoders.

#include "FakeDecoders.h"

#include <LUMERIX/decode/DecoderRegistry.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfMaterialNodes.h>
#include <Wvf/WvfNodeRegistry.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/resource/WvfItem.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace LUMERIX::decode;
using decodetest::counters;
using decodetest::FakeCPU;
using decodetest::FakeTexture;
using decodetest::InitMode;
using decodetest::initMode;

namespace {

// The keys in the order the families register them.
const std::vector<std::string> kCpuKeys = {"com.orvex.Dfmf", "com.orvex.Dpvf", "CarPaint",
                                           "SVBRDF",         "Layered",        "CarPaint2"};
// The Layered key is left out, so a lookup for a layered node finds no texture creator even though
// the CPU list has one.
const std::vector<std::string> kTextureKeys = {"com.orvex.Dfmf", "com.orvex.Dpvf", "CarPaint", "SVBRDF", "CarPaint2"};

// A creator per key that tags its fake with the key.
template <int I>
CPUDecoderInterface* makeCpu()
{
    return new FakeCPU(kCpuKeys[I]);
}

// Pairs each key function with the creator whose index gives the same key in kCpuKeys. A decoder's
// tag then tells which entry the lookup chose: an entry found under carPaint2RegistryKey() runs
// makeCpu<5> and yields "CarPaint2". Reordering kCpuKeys without changing these indices would make
// the tags lie.
CPUDecoderRegistry fakeCpuRegistry()
{
    CPUDecoderRegistry r;
    r.registerCreator(dfmfRegistryKey(), &makeCpu<0>);
    r.registerCreator(dpvfRegistryKey(), &makeCpu<1>);
    r.registerCreator(carPaintRegistryKey(), &makeCpu<2>);
    r.registerCreator(svbrdfRegistryKey(), &makeCpu<3>);
    r.registerCreator(layeredRegistryKey(), &makeCpu<4>);
    r.registerCreator(carPaint2RegistryKey(), &makeCpu<5>);
    return r;
}

// One creator serves all the keys here and its fakes carry no tag, so tests can tell whether a
// texture decoder was made but not which key led to it.
TextureDecoderRegistry fakeTextureRegistry()
{
    TextureDecoderRegistry r;
    for (const std::string& key : kTextureKeys)
        r.registerCreator(key, &createDecoder<TextureDecoderInterface, FakeTexture>);
    return r;
}

// The cast is unchecked, so pass only decoders that really are FakeCPU, such as those made by
// makeCpu. A null pointer becomes the text "null", which lets the case tables state an expected
// failure in the same column as an expected tag.
std::string tagOf(CPUDecoderInterface* d)
{
    return d ? static_cast<FakeCPU*>(d)->tag : std::string("null");
}

// Representations of one material, written by h5py:
//   0 Svbrdf (version 1.0.0, 12.5 mm wide by its representation info)
//   1 Carpaint with "RepresentationClass" "CPA2"
//   2 Layered (version 1.5.0: without operands it has no version of its own)
//   3 Dfmf (class FactorizedBTF: found by its type key), with lamps 3 and 4
//     and cameras 11 (rotation 0.25) and 12 (rotation 0.5)
//   4 Svbrdf of version 1.6.0, newer than this system reads
//   5 Carpaint (car paint 1)
//   6 a tabulated BRDF: no decoder of any kind
struct RepresentationFile {
    // Declared before file so that it is destroyed after it: members go in reverse order, and the
    // open file is released before its directory object.
    lxtest::TempDir dir;
    std::unique_ptr<wvf::WvfFile> file;
    // Borrowed from file and never deleted here. It must not be used once this object is gone.
    wvf::WvfMaterialNode* material = nullptr;

    // Uses the non-fatal EXPECT checks because the fatal ASSERT ones return from the function and
    // cannot be used in a constructor. After a failure the tests go on, and their own checks on
    // the node pointers stop them.
    RepresentationFile()
    {
        const std::string path = dir.file("representations.wvf");
        const std::string script = R"(import h5py, numpy as np, sys
f = h5py.File(sys.argv[1], 'w')
f.attrs['wvf.version.major'] = np.int32(1)
f.attrs['wvf.version.minor'] = np.int32(5)
def group(path, key):
    g = f.require_group(path)
    g.attrs['wvf.type'] = key
    return g
group('com.orvex.Materials', 'com.orvex.Collection<com.orvex.Material>')
group('com.orvex.Materials/M', 'com.orvex.Material')
reps = 'com.orvex.Materials/M/com.orvex.Representations'
group(reps, 'com.orvex.Enumeration<com.orvex.Representation>')
s = group(reps + '/0', 'com.orvex.Svbrdf')
s['Version'] = np.array([1, 0, 0], dtype='<i4')
group(s.name + '/com.orvex.MetaData', 'com.orvex.RepresentationInfo')['WidthMM'] = np.float32(12.5)
group(reps + '/1', 'com.orvex.Carpaint')['RepresentationClass'] = 'CPA2'
group(reps + '/2', 'com.orvex.Layered')['Version'] = np.array([1, 5, 0], dtype='<i4')
d = group(reps + '/3', 'com.orvex.Dfmf')
d['Lights'] = np.array([(3, 0.5, 1.5, 0.25), (4, 0.75, 2.5, 0.25)],
                       dtype=[('LampID', '<i4'), ('Theta', '<f4'), ('Phi', '<f4'), ('Rotation', '<f4')])
d['Views'] = np.array([(11, 0.1, 0.2, 0.25), (12, 0.4, 0.5, 0.5)],
                      dtype=[('CameraID', '<i4'), ('Theta', '<f4'), ('Phi', '<f4'), ('Rotation', '<f4')])
group(reps + '/4', 'com.orvex.Svbrdf')['Version'] = np.array([1, 6, 0], dtype='<i4')
group(reps + '/5', 'com.orvex.Carpaint')
group(reps + '/6', 'com.orvex.TabulatedBrdf')
f.close()
)";
        lxtest::writeFileBytes(dir.file("make.py"), script);
        // The script receives the output path as sys.argv[1] and closes the file before it exits,
        // so the reader below opens a finished file.
        const auto r = lxtest::runCommand(lxtest::pythonWithScience() + " " + dir.file("make.py") + " " + path);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        file = std::make_unique<wvf::WvfFile>(std::wstring(path.begin(), path.end()), false, true, false);
        EXPECT_TRUE(file->isOpen());
        material = file->material(0, true);
        EXPECT_NE(material, nullptr);
    }
    // Gives null when the material could not be read, so callers check the node before they
    // dereference it.
    wvf::WvfRepresentationNode* representation(int i) { return material ? material->representation(i) : nullptr; }
};

class DecoderCreation : public ::testing::Test {
protected:
    // The mode and the counters are shared by the whole process. Resetting them here keeps a test
    // independent of what ran before it.
    void SetUp() override
    {
        LXTEST_REQUIRE_SCIENCE_PYTHON();
        initMode() = InitMode::Base;
        counters() = {};
    }
    // A test may end with the mode at Fail or Throw, also when an assertion leaves it early.
    // Restoring Base here keeps that from reaching tests outside this fixture.
    void TearDown() override { initMode() = InitMode::Base; }
};

} // namespace

TEST(DecoderRegistryKeys, AreTheClassNamesAndNodeTypeKeys)
{
    EXPECT_EQ(dfmfRegistryKey(), "com.orvex.Dfmf");
    EXPECT_EQ(dpvfRegistryKey(), "com.orvex.Dpvf");
    EXPECT_EQ(carPaintRegistryKey(), "CarPaint");
    EXPECT_EQ(svbrdfRegistryKey(), "SVBRDF");
    EXPECT_EQ(layeredRegistryKey(), "Layered");
    EXPECT_EQ(carPaint2RegistryKey(), "CarPaint2");
    EXPECT_EQ(factorizedSamplerRegistryKey(), "com.orvex.FactorizedSampler");
    EXPECT_EQ(wardSamplerRegistryKey(), "com.orvex.WardSampler");
    EXPECT_EQ(ggxSamplerTypeKey(), "com.orvex.GGXSampler");

    // Registered in the families' order, the keys are distinct and the map
    // holds them in plain byte order.
    const CPUDecoderRegistry cpu = fakeCpuRegistry();
    std::vector<std::string> keys;
    for (const auto& entry : cpu.creators())
        keys.push_back(entry.first);
    // Capitals sort before small letters in byte order, so "SVBRDF" precedes "com.orvex.Dfmf", and
    // a prefix precedes the longer key, so "CarPaint" comes before "CarPaint2".
    EXPECT_EQ(keys, (std::vector<std::string>{"CarPaint", "CarPaint2", "Layered", "SVBRDF", "com.orvex.Dfmf",
                                              "com.orvex.Dpvf"}));
    EXPECT_EQ(fakeTextureRegistry().creators().count("Layered"), 0u);
    SamplerRegistry samplers;
    // Null creators are enough because nothing is created from this registry. A key equal to an
    // earlier one would make registerCreator throw.
    for (const std::string* key : {&factorizedSamplerRegistryKey(), &wardSamplerRegistryKey(), &ggxSamplerTypeKey()})
        EXPECT_NO_THROW(samplers.registerCreator(*key, nullptr));
    EXPECT_EQ(samplers.creators().size(), 3u);
}

TEST(DecoderRegistryKeys, ARepeatedKeyKeepsTheFirstEntry)
{
    CPUDecoderRegistry r;
    // The two ways to register differ in how they report a duplicate: add returns false,
    // registerCreator throws. Neither replaces the stored creator.
    EXPECT_TRUE(r.add("SVBRDF", &makeCpu<3>));
    EXPECT_FALSE(r.add("SVBRDF", &makeCpu<0>));
    // Caught by hand rather than with EXPECT_THROW because the message is checked as well as the
    // type.
    try {
        r.registerCreator("SVBRDF", &makeCpu<1>);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "name already registered");
    }
    ASSERT_EQ(r.creators().size(), 1u);
    // Each makeCpu instantiation is a function of its own, so comparing pointers shows that the
    // first creator survived both later attempts.
    EXPECT_EQ(r.creators().at("SVBRDF"), &makeCpu<3>);
    // Keys match exactly: no other spelling finds the entry.
    std::unique_ptr<CPUDecoderInterface> none(wvf::createByKey(r.creators(), std::string("svbrdf")));
    EXPECT_EQ(none, nullptr);
}

TEST(DecoderRegistryKeys, ProcessWideRegistriesExistBeforeMain)
{
    // Filled by the families' registrars; reachable and stable from any caller.
    EXPECT_EQ(&CPUDecoderRegistry::instance(), &CPUDecoderRegistry::instance());
    EXPECT_EQ(&TextureDecoderRegistry::instance(), &TextureDecoderRegistry::instance());
    EXPECT_EQ(&SamplerRegistry::instance(), &SamplerRegistry::instance());
    // Null nodes, a null item and a class without a value are all answered with a null decoder,
    // not with an exception.
    EXPECT_EQ(createCPUDecoder(nullptr, "sRGB,E", 1), nullptr);
    EXPECT_EQ(createTextureDecoder(nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(createCPUDecoderFromItem(nullptr, "sRGB,E", 1), nullptr);
    EXPECT_EQ(newTextureDecoder(wvf::ERepresentationClass()), nullptr);
}

TEST_F(DecoderCreation, NodesAreFoundByClassNameThenByTypeKey)
{
    RepresentationFile f;
    const CPUDecoderRegistry registry = fakeCpuRegistry();
    struct Case {
        int index;
        const char* tag;
    };
    // Nodes 1 and 5 have the same type key and differ in the stored class, which is what separates
    // CarPaint2 from CarPaint. Node 4 is left out because its version is refused, which has its
    // own test.
    const Case cases[] = {{0, "SVBRDF"}, {1, "CarPaint2"}, {2, "Layered"},
                          {3, "com.orvex.Dfmf"}, {5, "CarPaint"}, {6, "null"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        wvf::WvfRepresentationNode* node = f.representation(c.index);
        ASSERT_NE(node, nullptr);
        std::unique_ptr<CPUDecoderInterface> d(createCPUDecoder(registry, node, "sRGB,E", 1));
        EXPECT_EQ(tagOf(d.get()), c.tag);
        if (d) {
            EXPECT_EQ(d->getTextureOrigin(), 1);
            EXPECT_EQ(d->getTargetColorSpaceString(), "sRGB,E");
            EXPECT_EQ(d->getWidthMM(), node->widthMM());
        }
    }
    std::unique_ptr<CPUDecoderInterface> svbrdf(createCPUDecoder(registry, f.representation(0), "XYZ", 0));
    ASSERT_NE(svbrdf, nullptr);
    EXPECT_EQ(svbrdf->getWidthMM(), 12.5f);
    // The decoders made in the loop were freed at the end of each pass, so the one still held by
    // svbrdf is the only one counted.
    EXPECT_EQ(counters().live(), 1);
}

TEST_F(DecoderCreation, NewerRepresentationsAreRefusedBeforeAnythingIsBuilt)
{
    RepresentationFile f;
    wvf::WvfRepresentationNode* newer = f.representation(4);
    ASSERT_NE(newer, nullptr);
    // Confirms the premise first: if the version were read as something else, the null results
    // below would prove nothing about the version check.
    ASSERT_EQ(newer->effectiveVersion(), wvf::WvfVersion(1, 6, 0));
    FakeCPU source;
    ASSERT_TRUE(source.initFromWvf(f.representation(0), "sRGB,E", 1));
    // The source was constructed above. Clearing the counters after it means that the final count
    // covers just what the two create calls build.
    counters() = {};
    EXPECT_EQ(createCPUDecoder(fakeCpuRegistry(), newer, "sRGB,E", 1), nullptr);
    EXPECT_EQ(createTextureDecoder(fakeTextureRegistry(), newer, &source, 1), nullptr);
    EXPECT_EQ(counters().constructed, 0);
}

TEST_F(DecoderCreation, TextureDecodersTakeTheSourcesColourSpaceAndOrigin)
{
    RepresentationFile f;
    const TextureDecoderRegistry registry = fakeTextureRegistry();
    FakeCPU source;
    // Origin 0 and "XYZ,E" differ from the 1 and "sRGB,E" used in most other tests, so values that
    // match below must have come from this source.
    ASSERT_TRUE(source.initFromWvf(f.representation(0), "XYZ,E", 0));
    {
        // The last argument is the target system, not the origin: 3 comes back from
        // getTargetSystem while the origin stays at the source's 0.
        std::unique_ptr<TextureDecoderInterface> d(createTextureDecoder(registry, f.representation(0), &source, 3));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->getTextureOrigin(), 0);
        EXPECT_EQ(d->getTargetColorSpaceString(), "XYZ,E");
        EXPECT_EQ(d->getTargetSystem(), 3);
        EXPECT_EQ(d->getWidthMM(), 12.5f);
    }
    // A family that reuses the CPU decoder's data is initialised from it alone.
    TextureDecoderRegistry reusing;
    reusing.registerCreator("SVBRDF", &createDecoder<TextureDecoderInterface, decodetest::ReusingTexture>);
    std::unique_ptr<TextureDecoderInterface> r(createTextureDecoder(reusing, f.representation(0), &source, 1));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getTargetSystem(), 1);
    EXPECT_EQ(r->getTargetColorSpaceString(), "XYZ,E");
}

TEST_F(DecoderCreation, FailuresGiveNullAndFreeTheDecoder)
{
    RepresentationFile f;
    const TextureDecoderRegistry textures = fakeTextureRegistry();
    FakeCPU initialised;
    ASSERT_TRUE(initialised.initFromWvf(f.representation(0), "sRGB,E", 1));
    FakeCPU uninitialised;   // texture origin -1: the base initialisation refuses it
    counters() = {};
    struct Case {
        const char* name;
        wvf::WvfRepresentationNode* node;
        CPUDecoderInterface* source;
        // Whether a decoder is constructed before the call gives up. Only the source without an
        // origin gets that far, since its refusal comes from initialisation; the other cases stop
        // before the creator runs.
        bool built;
    };
    const Case cases[] = {
        {"layered: no texture decoder", f.representation(2), &initialised, false},
        {"tabulated: no key", f.representation(6), &initialised, false},
        {"source without origin", f.representation(0), &uninitialised, true},
        {"null source", f.representation(0), nullptr, false},
        {"null node", nullptr, &initialised, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two sources outlive this reset, so live() counts relative to it and 0 means that
        // whatever this call built was freed again.
        counters() = {};
        EXPECT_EQ(createTextureDecoder(textures, c.node, c.source, 1), nullptr);
        EXPECT_EQ(counters().constructed, c.built ? 1 : 0);
        EXPECT_EQ(counters().live(), 0);
    }
    // The layered node still gets its CPU decoder.
    std::unique_ptr<CPUDecoderInterface> layered(createCPUDecoder(fakeCpuRegistry(), f.representation(2), "sRGB,E", 1));
    EXPECT_EQ(tagOf(layered.get()), "Layered");
}

TEST_F(DecoderCreation, InitialisationThatFailsOrThrowsFreesTheDecoder)
{
    RepresentationFile f;
    const CPUDecoderRegistry cpu = fakeCpuRegistry();
    const TextureDecoderRegistry textures = fakeTextureRegistry();
    FakeCPU source;
    ASSERT_TRUE(source.initFromWvf(f.representation(0), "sRGB,E", 1));
    counters() = {};

    // Set after the source is initialised, so that the forced failure meets the decoders made by
    // the create functions and not the source.
    initMode() = InitMode::Fail;
    EXPECT_EQ(createCPUDecoder(cpu, f.representation(0), "sRGB,E", 1), nullptr);
    EXPECT_EQ(createTextureDecoder(textures, f.representation(0), &source, 1), nullptr);
    // One CPU and one texture decoder were built, so the nulls come from failed initialisation and
    // not from a failed lookup.
    EXPECT_EQ(counters().constructed, 2);
    EXPECT_EQ(counters().live(), 0);

    initMode() = InitMode::Throw;
    counters() = {};
    EXPECT_THROW(createCPUDecoder(cpu, f.representation(0), "sRGB,E", 1), std::runtime_error);
    EXPECT_THROW(createTextureDecoder(textures, f.representation(0), &source, 1), std::runtime_error);
    wvf::resource::WvfRepresentationItem item(1, wvf::WvfVersion(1, 0, 0));
    // Index 0 is the SVBRDF class, one that can be read from an item, so the call reaches the
    // initialisation that throws.
    item.setRepresentationClass(wvf::ERepresentationClass::fromIndex(0));
    EXPECT_THROW(createCPUDecoderFromItem(cpu, &item, "sRGB,E", 1), std::runtime_error);
    EXPECT_EQ(counters().constructed, 3);
    // No caller received a pointer from the three throwing calls, so the create functions
    // themselves must free the decoder while the exception passes through.
    EXPECT_EQ(counters().live(), 0);
}

TEST_F(DecoderCreation, ItemsAreReadOnlyForSvbrdfAndCarPaint2)
{
    const CPUDecoderRegistry cpu = fakeCpuRegistry();
    const TextureDecoderRegistry textures = fakeTextureRegistry();
    struct Case {
        const char* name;
        int classIndex;   // -1: no class
        const char* tag;
    };
    // Car paint 1, factorised BTF and layered have creators in this registry too. Their null
    // results therefore come from the item path's own choice of classes, not from an absent key.
    const Case cases[] = {{"SVBRDF", 0, "SVBRDF"},  {"car paint 1", 1, "null"}, {"car paint 2", 2, "CarPaint2"},
                          {"factorised BTF", 3, "null"}, {"layered", 4, "null"},   {"no class", -1, "null"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wvf::resource::WvfRepresentationItem item(1, wvf::WvfVersion(1, 0, 0));
        item.setRepresentationClass(wvf::ERepresentationClass::fromIndex(c.classIndex));
        counters() = {};
        std::unique_ptr<CPUDecoderInterface> d(createCPUDecoderFromItem(cpu, &item, "sRGB,E", 0));
        EXPECT_EQ(tagOf(d.get()), c.tag);
        if (d) {
            EXPECT_EQ(d->getTextureOrigin(), 0);
        }
        // The fake texture decoders do not read items: freed, null.
        EXPECT_EQ(createTextureDecoderFromItem(textures, &item, "sRGB,E", 0, 1), nullptr);
        // d is still held here, so a count of 1 is the CPU decoder alone and a texture decoder
        // left behind would raise it to 2.
        EXPECT_EQ(counters().live(), d ? 1 : 0);
    }
    EXPECT_EQ(createCPUDecoderFromItem(cpu, nullptr, "sRGB,E", 0), nullptr);
    EXPECT_EQ(createTextureDecoderFromItem(textures, nullptr, "sRGB,E", 0, 1), nullptr);
}

TEST_F(DecoderCreation, NewTextureDecoderIsUninitialised)
{
    const TextureDecoderRegistry textures = fakeTextureRegistry();
    std::unique_ptr<TextureDecoderInterface> d(newTextureDecoder(textures, wvf::ERepresentationClass::fromIndex(0)));
    ASSERT_NE(d, nullptr);
    // Origin -1 marks a decoder that has not been initialised. The caller owns it and has to
    // initialise it before use.
    EXPECT_EQ(d->getTextureOrigin(), -1);
    EXPECT_EQ(d->getTargetSystem(), 0);
    // Index 4 is the layered class, which has no entry among the texture keys.
    EXPECT_EQ(newTextureDecoder(textures, wvf::ERepresentationClass::fromIndex(4)), nullptr);
    EXPECT_EQ(newTextureDecoder(textures, wvf::ERepresentationClass()), nullptr);
}

TEST_F(DecoderCreation, ChunkedDataGivesTheMeasurementGeometry)
{
    RepresentationFile f;
    std::unique_ptr<CPUDecoderInterface> made(createCPUDecoder(fakeCpuRegistry(), f.representation(3), "sRGB,E", 1));
    ASSERT_NE(made, nullptr);
    auto* d = static_cast<FakeCPU*>(made.get());
    // Creation has already read the lamp and camera tables: two rows of Lights and two of Views in
    // node 3.
    EXPECT_EQ(d->lampTable.size(), 2u);
    EXPECT_EQ(d->cameraTable.size(), 2u);
    const int pixels[2] = {3, 2};
    const float mm[2] = {1.0f, 1.0f};
    ASSERT_TRUE(checkTextureOrigin(*d, pixels, mm, nullptr, "sRGB,E", 1));
    // Three floats for each of the 3 x 2 pixels. The buffers start at -1, so an entry that was
    // never written differs from the expected values.
    std::vector<float> rgb(3 * 6, -1.0f);
    std::vector<float> alpha(6, -1.0f);
    // Keys are found whatever their case; lamp 4 and camera 11 share rotation 0.25.
    ASSERT_TRUE(d->computeImage(rgb.data(), alpha.data(), {{"lampid", 4.0}, {"CAMERAID", 11.0}, {"Rotation", 0.25}}));
    EXPECT_EQ(d->evaluations, 6);
    // Index 17 is the third channel of pixel 5, the last one, so this also shows that the image
    // was filled to its end.
    EXPECT_EQ(rgb[3 * 5 + 2], 0.75f);
    EXPECT_EQ(alpha[5], 1.0f);
    // Theta is measured from the z axis and phi around it. Lamp 4 has theta 0.75 and phi 2.5,
    // which gives about (-0.546, 0.408, 0.732); camera 11 with 0.1 and 0.2 gives about (0.098,
    // 0.020, 0.995).
    const float light[3] = {std::sin(0.75f) * std::cos(2.5f), std::sin(0.75f) * std::sin(2.5f), std::cos(0.75f)};
    const float view[3] = {std::sin(0.1f) * std::cos(0.2f), std::sin(0.1f) * std::sin(0.2f), std::cos(0.1f)};
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(d->lastLight[k], light[k]);
        EXPECT_FLOAT_EQ(d->lastView[k], view[k]);
    }
    // The last pixel: column 2 of 3, row 1 of 2, rows running to negative v.
    EXPECT_FLOAT_EQ(d->lastUv[0], 2.0f / 3.0f);
    // Row 1 divided by 2 rows, negated. Coordinates are taken at the pixel's corner, without a
    // half-pixel offset: a centre would give -0.75 here and 2.5 / 3 for u.
    EXPECT_FLOAT_EQ(d->lastUv[1], -0.5f);

    struct Miss {
        const char* name;
        std::map<std::string, double> parameters;
    };
    // Each case breaks one condition of the match. Camera 12 exists but at rotation 0.5, and the
    // next float above 0.25, about 0.25000003, already misses, so rotations are compared without
    // tolerance. With no keys, lamp 0 and camera 0 are looked up and neither is in the tables.
    const Miss misses[] = {
        {"unknown lamp", {{"LampID", 5.0}, {"CameraID", 11.0}, {"Rotation", 0.25}}},
        {"camera at another rotation", {{"LampID", 4.0}, {"CameraID", 12.0}, {"Rotation", 0.25}}},
        {"rotation one bit off", {{"LampID", 4.0}, {"CameraID", 11.0}, {"Rotation", std::nextafter(0.25f, 1.0f)}}},
        {"missing keys read as 0", {}},
    };
    for (const Miss& m : misses) {
        SCOPED_TRACE(m.name);
        // The decoder is shared with the successful image above, which left 6 here. Starting from
        // 0 shows that a failed lookup returns before any pixel is evaluated.
        d->evaluations = 0;
        EXPECT_FALSE(d->computeImage(rgb.data(), nullptr, m.parameters));
        EXPECT_EQ(d->evaluations, 0);
    }
}
