/*
 * Reads measured-material representations (chunked data, car paint and flake nodes) from a file
 * that h5py writes in another writer's style, and checks the values, fallbacks and refusals. One
 * script builds a material with seven numbered representations, and a helper runs it and hands out
 * a representation by index and expected class. Each test that uses it makes its own copy, so
 * tests may change or remove datasets without affecting each other. One test feeds columns
 * directly to the conversion functions, and the last builds its tree through the library, so these
 * two need no Python.
 */
#include <Wvf/WvfRepresentationNodes.h>

#include "WvfMaterialFixture.h"

#include <gtest/gtest.h>

#include <variant>

using namespace wvftest;
using namespace wvf;

namespace {

// A material written by h5py the way another writer stores it:
//   0 Dfmf: chunk (0, 0) "c00" (bottom-left origin), "Lights" without
//     "Rotation", "Views" with it, metadata with "RColorSpec" "yuvG", a width
//     in mm but none on the chunk;
//   1 Dpvf: its light table only as "lights" on its metadata, "RColorSpec"
//     "YUV", "Variant" "Other", a right-handed processing info;
//   2 Bdi: a "Lights" table without "Phi" and "Views" whose "Theta" are doubles;
//   3 Carpaint: clear coat / input / base (Lambert, Cook-Torrance with three
//     lobes) and a ThetaFI tabulated BRDF, plus flakes;
//   4 FlakesBtf with a 2 x 3 patch lookup table;
//   5 CarpaintFlakes with "Patches" of rank 3; 6 FlakesBtf with a table of rank 1.
const char* const kScript = R"(import h5py, numpy as np, sys
f = h5py.File(sys.argv[1], 'w')
for k in ('major', 'minor', 'revision'):
    f.attrs['wvf.version.' + k] = np.int32(1 if k == 'major' else 0)
def group(path, key):
    g = f.require_group(path)
    g.attrs['wvf.type'] = key
    return g
group('com.orvex.Materials', 'com.orvex.Collection<com.orvex.Material>')
m = group('com.orvex.Materials/M', 'com.orvex.Material')
res = group('com.orvex.Materials/M/com.orvex.Resources', 'com.orvex.ResourceCollection')
c00 = group(res.name + '/c00', 'com.orvex.Data')
c00['Data'] = np.zeros((2, 3), dtype='<f4')
c00['TextureOrigin'] = 'BOTTOM_LEFT'
group(res.name + '/Lobes', 'com.orvex.ResourceCollection')
for i, values in enumerate(([0.5, 0.25, 0.125, 9.0], [1.0, 2.0, 3.0], [4.0, 5.0])):
    group(res.name + '/Lobes/%d' % i, 'com.orvex.Uniform')['Data'] = np.array(values, dtype='<f4')
group('com.orvex.Materials/M/com.orvex.ProcessingInfos', 'com.orvex.Collection<com.orvex.ProcessingInfo>')
group('com.orvex.Materials/M/com.orvex.ProcessingInfos/P', 'com.orvex.ProcessingInfo')['RightHanded'] = np.uint8(1)
reps = 'com.orvex.Materials/M/com.orvex.Representations'
group(reps, 'com.orvex.Enumeration<com.orvex.Representation>')
ops = 'com.orvex.Collection<com.orvex.ResourceOperator>'
lights = np.array([(3, 0.5, 1.5, 7, 0.25), (4, 0.75, 2.5, 8, 0.5)],
                  dtype=[('LampID', '<i4'), ('Theta', '<f4'), ('Phi', '<f4'), ('LLSID', '<i4'), ('LLSAngle', '<f4')])
views = np.array([(11, 0.1, 0.2, 0.3), (12, 0.4, 0.5, 0.6), (13, 0.7, 0.8, 0.9)],
                 dtype=[('CameraID', '<i4'), ('Theta', '<f4'), ('Phi', '<f4'), ('Rotation', '<f4')])

a = group(reps + '/0', 'com.orvex.Dfmf')
a['Lights'] = lights
a['Views'] = views
meta = group(a.name + '/com.orvex.MetaData', 'com.orvex.RepresentationInfo')
meta['RColorSpec'] = 'yuvG'
meta['WidthMM'] = np.float32(12.5)
group(a.name + '/com.orvex.Resources', ops)
chunks = group(a.name + '/com.orvex.Resources/Chunks', 'com.orvex.ChunkLookupOperator')
chunks['ResourceLocations'] = np.array([b'c00'], dtype=h5py.string_dtype('ascii'))
chunks['ChannelChunkPairs'] = np.array([(0, 0)], dtype=[('Channel', '<i4'), ('Chunk', '<i4')])

b = group(reps + '/1', 'com.orvex.Dpvf')
b['Variant'] = 'Other'
meta = group(b.name + '/com.orvex.MetaData', 'com.orvex.RepresentationInfo')
meta['lights'] = lights
meta['RColorSpec'] = 'YUV'
meta['RProcessingInfo'] = 'P'

c = group(reps + '/2', 'com.orvex.Bdi')
c['Lights'] = np.array([(3, 0.5), (4, 0.75)], dtype=[('LampID', '<i4'), ('Theta', '<f4')])
c['Views'] = np.array([(1, 0.5, 0.5)], dtype=[('CameraID', '<i4'), ('Theta', '<f8'), ('Phi', '<f4')])

p = group(reps + '/3', 'com.orvex.Carpaint')
p['BrdfModel'] = 'Mystery'
group(p.name + '/com.orvex.Operands', 'com.orvex.Enumeration<com.orvex.Representation>')
coat = group(p.name + '/com.orvex.Operands/0', 'com.orvex.ClearCoatFilter')
inp = group(coat.name + '/com.orvex.Input', 'com.orvex.MultiplicationOperator')
group(inp.name + '/com.orvex.Operands', 'com.orvex.Enumeration<com.orvex.Representation>')
base = group(inp.name + '/com.orvex.Operands/0', 'com.orvex.SummationOperator')
group(base.name + '/com.orvex.Operands', 'com.orvex.Enumeration<com.orvex.Representation>')
group(base.name + '/com.orvex.Operands/0', 'com.orvex.LambertDiffuseModel')
spec = group(base.name + '/com.orvex.Operands/1', 'com.orvex.CookTorranceSpecularModel')
group(spec.name + '/com.orvex.Resources', ops)
lobes = group(spec.name + '/com.orvex.Resources/Lobes', 'com.orvex.ResourceLookupOperator')
lobes['ResourceLocations'] = np.array([b'Lobes/0', b'Lobes/1', b'Lobes/2'], dtype=h5py.string_dtype('ascii'))
group(inp.name + '/com.orvex.Operands/1', 'com.orvex.TabulatedBrdf')['Type'] = 'ThetaFI'
flakes = group(p.name + '/com.orvex.Operands/1', 'com.orvex.CarpaintFlakes')
flakes['Patches'] = (np.arange(24, dtype='<u2') * 7).reshape(3, 2, 4, 1)
flakes['SynthSize'] = np.array([5, 6], dtype='<u4')
flakes['PatchesWidthMM'] = np.float32(0.5)
flakes['PatchesHeightMM'] = np.float32(0.25)
flakes['Lights'] = np.arange(7, dtype='<f4')
flakes['Views'] = np.arange(6, dtype='<f4') + 10
flakes['HalfSize'] = np.array([2.75, 3.5, -1.0], dtype='<f2').view('<u2')
flakes['HalfSize'].attrs['wvf.datatype'] = 'half'

q = group(reps + '/4', 'com.orvex.FlakesBtf')
q['Type'] = 'ThetaFI'
q['PatchesLookupTable'] = np.array([[0, 1, -1], [2, -1, -1]], dtype='<i4')
group(reps + '/5', 'com.orvex.CarpaintFlakes')['Patches'] = np.zeros((3, 2, 4), dtype='<u2')
group(reps + '/6', 'com.orvex.FlakesBtf')['PatchesLookupTable'] = np.array([0, 1], dtype='<i4')
f.close()
)";

// Runs the script in a temporary directory and opens the result. A test has to check that h5py is
// available before it creates one, since the constructor starts Python at once.
struct Written {
    lxtest::TempDir dir;
    std::string path = dir.file("btf.wvf");
    std::unique_ptr<WvfFile> file;

    explicit Written(bool lazy)
    {
        lxtest::writeFileBytes(dir.file("make.py"), kScript);
        // The script takes its output path from the first argument.
        const auto r = lxtest::runCommand(pythonWithH5py() + " " + dir.file("make.py") + " " + path);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        // Opened writable, because some tests remove or rewrite datasets to see how the answers
        // change.
        file = std::make_unique<WvfFile>(wide(path), false, false, lazy);
        EXPECT_TRUE(file->isOpen());
    }
    template <class T>
    T* representation(int i)
    {
        // The cast checks the class as well as the presence: a representation of another type
        // gives nullptr just as a missing one does.
        auto* node = dynamic_cast<T*>(file->findNode("com.orvex.Materials/M/com.orvex.Representations/" +
                                                     std::to_string(i)));
        // This records a failure but does not stop the test, so callers assert on the pointer
        // before they use it.
        EXPECT_NE(node, nullptr) << i;
        return node;
    }
};

TEST(WvfBtfNodes, LightAndViewTables)
{
    WVF_REQUIRE_H5PY();
    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy" : "eager");
        Written w(lazy);
        auto* a = w.representation<WvfDfmfNode>(0);
        auto* b = w.representation<WvfDpvfNode>(1);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->lightCount(), 2u);
        EXPECT_EQ(a->viewCount(), 3u);
        // This node has no light table of its own; both lights come from the lowercase "lights"
        // dataset on its metadata.
        EXPECT_EQ(b->lightCount(), 2u);
        // No view table exists on the node or its metadata, and that counts as zero views, not as
        // an error.
        EXPECT_EQ(b->viewCount(), 0u);

        std::vector<WvfChunkedDataNode::LightDirection> lights, older;
        a->lightDirections(lights);
        ASSERT_EQ(lights.size(), 2u);
        struct Light {
            int lamp, lls;
            float rotation, llsAngle, theta, phi;
        };
        // The values are listed in the order of the struct above, not of the file. The stored row
        // (3, 0.5, 1.5, 7, 0.25) is lamp, theta, phi, LLS id and LLS angle. The numbers are exact
        // binary fractions, so they can be compared for equality.
        const Light expected[] = {{3, 7, 0.0f, 0.25f, 0.5f, 1.5f}, {4, 8, 0.0f, 0.5f, 0.75f, 2.5f}};
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(lights[i].lampId, expected[i].lamp);
            EXPECT_EQ(lights[i].llsId, expected[i].lls);
            // An optional field that is missing from the table leaves its member at zero.
            EXPECT_EQ(lights[i].rotation, expected[i].rotation);   // no "Rotation" field
            EXPECT_EQ(lights[i].llsAngle, expected[i].llsAngle);
            EXPECT_EQ(lights[i].theta, expected[i].theta);
            EXPECT_EQ(lights[i].phi, expected[i].phi);
        }
        // The older table on the metadata node gives the same directions.
        b->lightDirections(older);
        ASSERT_EQ(older.size(), lights.size());
        for (std::size_t i = 0; i < lights.size(); ++i)
            EXPECT_TRUE(older[i].lampId == lights[i].lampId && older[i].theta == lights[i].theta &&
                        older[i].phi == lights[i].phi && older[i].llsId == lights[i].llsId);

        std::vector<WvfChunkedDataNode::ViewDirection> views;
        a->viewDirections(views);
        ASSERT_EQ(views.size(), 3u);
        // The last row is checked, so a reader that repeated the first record would be noticed.
        EXPECT_EQ(views[2].cameraId, 13);
        EXPECT_FLOAT_EQ(views[2].rotation, 0.9f);
        EXPECT_FLOAT_EQ(views[2].theta, 0.7f);
        EXPECT_FLOAT_EQ(views[2].phi, 0.8f);
        // Five stale entries are put in first, to show that a missing table clears the output
        // instead of leaving it as it was.
        views.resize(5);
        b->viewDirections(views);
        EXPECT_TRUE(views.empty());

        // A missing or mistyped required field reaches the caller.
        auto* c = w.representation<WvfBdiNode>(2);
        ASSERT_NE(c, nullptr);
        // "Phi" is missing here, and it is required, so there is no zero default as there is for
        // "Rotation".
        EXPECT_THROW(c->lightDirections(lights), std::bad_variant_access);
        // "Theta" is stored as doubles where a column of floats is expected. It is not converted,
        // and the mismatch throws.
        EXPECT_THROW(c->viewDirections(views), std::bad_variant_access);
    }
}

// Shows that columns of unequal length never cause a read past the end of the shortest one.
TEST(WvfBtfNodes, RecordsAreThoseEveryColumnCovers)
{
    struct Case {
        const char* name;
        WvfValueMap columns;
        std::size_t records;
    };
    // The number of records is the length of the shortest recognised column that is present.
    // Lengths 3, 3 and 1 give 1, and 1, 3 and 2 give 1 as well. An optional column counts once it
    // is there, so the empty "Rotation" brings the third case to 0, while a column that is absent
    // sets no limit.
    const Case cases[] = {
        {"equal", {{"LampID", std::vector<int>{1, 2}}, {"Theta", std::vector<float>{0, 0}},
                   {"Phi", std::vector<float>{0, 0}}}, 2},
        {"short phi", {{"LampID", std::vector<int>{1, 2, 3}}, {"Theta", std::vector<float>{0, 0, 0}},
                       {"Phi", std::vector<float>{0}}}, 1},
        {"short optional", {{"LampID", std::vector<int>{1, 2, 3}}, {"Theta", std::vector<float>{0, 0, 0}},
                            {"Phi", std::vector<float>{0, 0, 0}}, {"LLSID", std::vector<int>{5, 6}},
                            {"Rotation", std::vector<float>{}}}, 0},
        {"long theta", {{"LampID", std::vector<int>{1}}, {"Theta", std::vector<float>{0, 0, 0}},
                        {"Phi", std::vector<float>{0, 0}}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<WvfChunkedDataNode::LightDirection> lights;
        WvfChunkedDataNode::lightsFromColumns(c.columns, lights);
        EXPECT_EQ(lights.size(), c.records);
        // The same columns as a view table.
        WvfValueMap viewColumns = c.columns;
        // Views are identified by "CameraID" instead of "LampID", so the ids are copied under that
        // name. The other columns may stay in the map.
        viewColumns["CameraID"] = viewColumns["LampID"];
        std::vector<WvfChunkedDataNode::ViewDirection> views;
        WvfChunkedDataNode::viewsFromColumns(viewColumns, views);
        // Testing for the name is enough, because the one case that has a "Rotation" column gives
        // it no values.
        const bool rotationEmpty = c.columns.count("Rotation") != 0;
        EXPECT_EQ(views.size(), rotationEmpty ? 0u : c.records);
    }
}

TEST(WvfBtfNodes, ChunksSizesOriginAndColourVariant)
{
    WVF_REQUIRE_H5PY();
    Written w(true);
    auto* a = w.representation<WvfDfmfNode>(0);
    auto* b = w.representation<WvfDpvfNode>(1);
    auto* c = w.representation<WvfBdiNode>(2);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->channelCount(), 1);
    EXPECT_EQ(a->chunkCount(0), 1);
    // A channel that does not exist has no chunks; asking for it is not an error.
    EXPECT_EQ(a->chunkCount(1), 0);
    // Without a chunk lookup operator there are no channels at all.
    EXPECT_EQ(b->channelCount(), 0);
    // Chunk (0, 0) states no width in mm: the metadata's.
    EXPECT_EQ(a->widthMM(), 12.5f);

    // The origin is taken from the first source that states one. The chunk says BOTTOM_LEFT, which
    // is index 1. The second node has no chunks, so its right-handed processing info decides, and
    // the third has neither and gets index 0.
    EXPECT_EQ(a->chunkedDataTextureOrigin(), ETextureOrigin::fromIndex(1));   // from the chunk
    EXPECT_EQ(b->chunkedDataTextureOrigin(), ETextureOrigin::fromIndex(1));   // right-handed processing
    EXPECT_EQ(c->chunkedDataTextureOrigin(), ETextureOrigin::fromIndex(0));   // nothing states one

    // This node has no "Variant" dataset, so the result comes from the "yuvG" in its metadata.
    EXPECT_EQ(a->chunkedDataColorVariant(), EBtfColorVariant::fromIndex(0));
    EXPECT_EQ(a->chunkedDataColorVariant().name(), L"SqrtY");
    // "Other" is not a built-in name. It is entered in the table on first use and gets the next
    // index, 1.
    const EBtfColorVariant other = b->chunkedDataColorVariant();
    ASSERT_FALSE(other.isNone());
    EXPECT_EQ(other.index(), 1);
    // A second lookup finds the entry made by the first, so the two values compare equal.
    EXPECT_EQ(b->chunkedDataColorVariant(), other);
    EXPECT_TRUE(c->chunkedDataColorVariant().isNone());
    // Lookup by index covers the built-in values alone. Index 1 exists by now through the name
    // "Other", yet it still gives none here.
    EXPECT_TRUE(EBtfColorVariant::fromIndex(1).isNone());
    EXPECT_TRUE(EBtfColorVariant::fromString(L"").isNone());

    // "YUV" on a metadata node and no "Variant": none.
    ASSERT_TRUE(b->removeDataset("Variant"));
    EXPECT_TRUE(b->chunkedDataColorVariant().isNone());

    // The metadata's colour-spec name as stored, or empty without the dataset.
    ASSERT_TRUE(a->representationInfo() && b->representationInfo());
    EXPECT_EQ(a->representationInfo()->rColorSpec(), "yuvG");
    EXPECT_EQ(b->representationInfo()->rColorSpec(), "YUV");
    // Removing the dataset needs the writable file. The check after it shows that the name is read
    // from the file again and not remembered.
    ASSERT_TRUE(b->representationInfo()->removeDataset("RColorSpec"));
    EXPECT_EQ(b->representationInfo()->rColorSpec(), "");
    EXPECT_TRUE(b->chunkedDataColorVariant().isNone());
}

TEST(WvfCarpaintNodes, TreeLobesAndModel)
{
    WVF_REQUIRE_H5PY();
    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy" : "eager");
        Written w(lazy);
        auto* paint = w.representation<WvfCarpaintNode>(3);
        ASSERT_NE(paint, nullptr);
        // With false the accessors just look and return nullptr for a missing part. Everything
        // they find here was written by the script.
        WvfClearCoatFilterNode* coat = paint->carpaintClearCoat(false);
        ASSERT_NE(coat, nullptr);
        // The parts lie at different depths: the coat and the flakes are operands of the paint,
        // the base and the tabulated BRDF are operands of the coat's input, and the diffuse and
        // specular models are operands of the base.
        EXPECT_NE(coat->clearCoatInput(false), nullptr);
        EXPECT_NE(paint->carpaintBase(false), nullptr);
        EXPECT_NE(paint->carpaintDiffuse(false), nullptr);
        EXPECT_NE(paint->carpaintSpecular(false), nullptr);
        ASSERT_NE(paint->carpaintFlakesNode(), nullptr);
        WvfTabulatedBrdfNode* tabulated = paint->carpaintTabulatedBrdf(false);
        ASSERT_NE(tabulated, nullptr);
        // "ThetaFI" is the name at index 1 of this enumeration.
        EXPECT_EQ(tabulated->parameterization(), ETabulatedBrdfParameterization::fromIndex(1));
        // This parameterization needs format 1.2.0. The version follows the stored "Type", so
        // after the rewrite below the same node is content with 1.0.0.
        EXPECT_EQ(tabulated->minimumFormatVersion(), WvfVersion(1, 2, 0));
        ASSERT_TRUE(tabulated->writeWString("Type", L"HalfDiffIsotropicNonreciprocal"));
        EXPECT_EQ(tabulated->minimumFormatVersion(), WvfVersion(1, 0, 0));

        // The count is the number of resource locations and does not look at the lobes' data. The
        // third lobe is counted although it is too short to be read, so a caller has to check the
        // result of each lobe read.
        EXPECT_EQ(paint->carpaintLobeCount(), 3);
        float x = -1, y = -1, z = -1;
        // This lobe stores four values. The first three are returned and the trailing 9.0 is
        // ignored.
        ASSERT_TRUE(paint->carpaintLobe(0, x, y, z));
        EXPECT_EQ(x, 0.5f);
        EXPECT_EQ(y, 0.25f);
        EXPECT_EQ(z, 0.125f);
        ASSERT_TRUE(paint->carpaintLobe(1, x, y, z));
        EXPECT_EQ(z, 3.0f);
        EXPECT_FALSE(paint->carpaintLobe(2, x, y, z));   // two values only
        EXPECT_FALSE(paint->carpaintLobe(3, x, y, z));
        // A negative index is refused like one past the end.
        EXPECT_FALSE(paint->carpaintLobe(-1, x, y, z));

        // An unknown model enters the table once, one past the built-in ten.
        const ESpecularVariant model = paint->brdfModel();
        ASSERT_FALSE(model.isNone());
        // The index is 10 in both passes of the loop, although each pass opens a new file. The
        // name is found again in a table that outlives the file.
        EXPECT_EQ(model.index(), 10);
        EXPECT_EQ(paint->brdfModel(), model);
        EXPECT_EQ(paint->brdfModel().index(), 10);

        // The size of the synthesised flake texture: SynthSize times the patch.
        EXPECT_EQ(paint->widthMM(), 5 * 0.5f);
        EXPECT_EQ(paint->heightMM(), 6 * 0.25f);
        // In pixels a patch is 4 wide and 2 high, so the texture is 20 by 12. The second axis of
        // "Patches" is the height and the third the width; swapping them would give 10 by 24.
        EXPECT_EQ(paint->widthPixels(), 5 * 4);
        EXPECT_EQ(paint->heightPixels(), 6 * 2);
    }
}

TEST(WvfCarpaintNodes, FlakesDatasets)
{
    WVF_REQUIRE_H5PY();
    Written w(false);
    WvfCarpaintFlakesNode* flakes = w.representation<WvfCarpaintNode>(3)->carpaintFlakesNode();
    ASSERT_NE(flakes, nullptr);
    // The four axes of "Patches" are patch, row, column and channel, stored as 3, 2, 4 and 1.
    EXPECT_EQ(flakes->patchCount(), 3u);
    EXPECT_EQ(flakes->patchHeight(), 2u);
    EXPECT_EQ(flakes->patchWidth(), 4u);
    EXPECT_EQ(flakes->patchChannels(), 1u);
    // Room for two patches of 2 * 4 * 1 = 8 values each.
    std::vector<std::uint16_t> patches(16, 0);
    // The arguments are the first patch and the number of patches, so this reads patches 1 and 2.
    ASSERT_TRUE(flakes->readPatches(1, 2, patches.data()));
    // The script stores 7 times the running index. Patch 1 starts at element 8, so the first value
    // read is 56 and the last, element 23, is 161.
    for (std::size_t i = 0; i < patches.size(); ++i)
        EXPECT_EQ(patches[i], (8 + i) * 7) << i;
    // Patches 2 and 3 are asked for but the last one is 2, so nothing is read, rather than the
    // part that exists.
    EXPECT_FALSE(flakes->readPatches(2, 2, patches.data()));
    // A start beyond the last patch is refused even when no patches are requested.
    EXPECT_FALSE(flakes->readPatches(4, 0, patches.data()));

    // Seven values hold two whole triples; the seventh is not written anywhere.
    std::vector<WvfCarpaintFlakesNode::Vector3> vectors;
    ASSERT_TRUE(flakes->lightVectors(vectors));
    ASSERT_EQ(vectors.size(), 2u);
    // The values are taken in threes from the start: 0, 1, 2 and then 3, 4, 5. The leftover 6 does
    // not make the call fail.
    EXPECT_EQ(vectors[1], (WvfCarpaintFlakesNode::Vector3{3, 4, 5}));
    ASSERT_TRUE(flakes->viewVectors(vectors));
    ASSERT_EQ(vectors.size(), 2u);
    EXPECT_EQ(vectors[0], (WvfCarpaintFlakesNode::Vector3{10, 11, 12}));

    std::uint32_t size[3] = {0, 0, 0};
    // The last argument is the number of values wanted, and the array has to hold at least that
    // many.
    ASSERT_TRUE(readUIntArray(*flakes, "SynthSize", size, 2));
    EXPECT_EQ(size[0], 5u);
    EXPECT_EQ(size[1], 6u);
    // Two values are stored, so a request for three fails instead of filling just part of the
    // output.
    EXPECT_FALSE(readUIntArray(*flakes, "SynthSize", size, 3));
    // The values are half floats kept in 16-bit integers and marked by an attribute. Read as plain
    // integers they would give bit patterns instead of 2.75, 3.5 and -1.
    ASSERT_TRUE(readUIntArray(*flakes, "HalfSize", size, 3));
    EXPECT_EQ(size[0], 2u);   // half floats truncated
    EXPECT_EQ(size[1], 3u);
    // The stored -1 becomes 0; it does not wrap round to a huge unsigned number.
    EXPECT_EQ(size[2], 0u);
    EXPECT_FALSE(readUIntArray(*flakes, "Missing", size, 1));

    // "Patches" of rank 3: no dimensions and nothing read.
    auto* rank3 = w.representation<WvfCarpaintFlakesNode>(5);
    ASSERT_NE(rank3, nullptr);
    EXPECT_EQ(rank3->patchCount(), 0u);
    EXPECT_EQ(rank3->patchWidth(), 0u);
    EXPECT_FALSE(rank3->readPatches(0, 1, patches.data()));
    // This node has no "Lights" dataset. The vectors left from the earlier read are cleared, so
    // old data cannot pass for a result.
    EXPECT_FALSE(rank3->lightVectors(vectors));
    EXPECT_TRUE(vectors.empty());
}

TEST(WvfCarpaintNodes, PatchLookupTables)
{
    WVF_REQUIRE_H5PY();
    Written w(false);
    auto* table = w.representation<WvfFlakesBtfNode>(4);
    auto* rank1 = w.representation<WvfFlakesBtfNode>(6);
    ASSERT_TRUE(table && rank1);
    EXPECT_EQ(table->parameterization(), ETabulatedBrdfParameterization::fromIndex(1));
    // Both start at 9, so the zeros expected further down show that a failed call sets them.
    std::uint64_t rows = 9, columns = 9;
    ASSERT_TRUE(table->patchesLookupTableShape(rows, columns));
    EXPECT_EQ(rows, 2u);
    EXPECT_EQ(columns, 3u);
    std::int32_t values[6] = {};
    // The second argument is the number of values in the buffer, here 2 * 3. They arrive row by
    // row, and the entries of -1 are returned unchanged.
    ASSERT_TRUE(table->patchesLookupTable(values, 6));
    EXPECT_EQ(std::vector<std::int32_t>(values, values + 6), (std::vector<std::int32_t>{0, 1, -1, 2, -1, -1}));
    // Room for five values is too little for six, and the call refuses rather than cutting the
    // table short.
    EXPECT_FALSE(table->patchesLookupTable(values, 5));

    EXPECT_FALSE(rank1->patchesLookupTableShape(rows, columns));
    EXPECT_EQ(rows, 0u);
    EXPECT_EQ(columns, 0u);
    // The count of 2 matches the stored values, so it is the rank alone that makes this fail.
    EXPECT_FALSE(rank1->patchesLookupTable(values, 2));
    // There is no "Type" dataset here, and no default is assumed for it.
    EXPECT_TRUE(rank1->parameterization().isNone());
}

TEST(WvfCarpaintNodes, CreatingTheSpecularModelBuildsThePath)
{
    MaterialFile f;
    // A car paint made through the library starts without operands, unlike the one in the script.
    auto* paint = addRepresentation<WvfCarpaintNode>(f.material("M"));
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(paint->carpaintSpecular(false), nullptr);
    EXPECT_EQ(paint->operands(), nullptr);   // looking creates nothing
    // With true each missing step on the way is created: the coat, its input, the base and at last
    // the specular model.
    WvfCookTorranceSpecularModelNode* specular = paint->carpaintSpecular(true);
    ASSERT_NE(specular, nullptr);

    WvfClearCoatFilterNode* coat = paint->carpaintClearCoat(false);
    ASSERT_NE(coat, nullptr);
    // The coat is the first operand of the paint, so it gets index 0.
    EXPECT_EQ(coat->name(), "0");
    EXPECT_EQ(coat->version(), WvfVersion(1, 0, 0));
    WvfMultiplicationOperatorNode* input = coat->clearCoatInput(false);
    ASSERT_NE(input, nullptr);
    WvfSummationOperatorNode* base = paint->carpaintBase(false);
    ASSERT_NE(base, nullptr);
    // Two steps up are needed because operands sit in an enumeration node between them and their
    // operator.
    EXPECT_EQ(base->parent()->parent(), input);
    EXPECT_EQ(specular->parent()->parent(), base);
    EXPECT_EQ(paint->carpaintSpecular(true), specular);   // found, not made again

    // The other parts join the same operands under the next index.
    WvfLambertDiffuseModelNode* diffuse = paint->carpaintDiffuse(true);
    ASSERT_NE(diffuse, nullptr);
    // The specular model already has index 0 in the base's operands, so the diffuse model gets 1.
    // Indices follow the order of creation, not the kind of part.
    EXPECT_EQ(diffuse->name(), "1");
    EXPECT_EQ(diffuse->parent(), specular->parent());
    WvfTabulatedBrdfNode* tabulated = paint->carpaintTabulatedBrdf(true);
    ASSERT_NE(tabulated, nullptr);
    // The tabulated BRDF goes next to the base, among the operands of the coat's input, not inside
    // the base.
    EXPECT_EQ(tabulated->parent(), base->parent());
    WvfCarpaintFlakesNode* flakes = paint->carpaintFlakes(true);
    ASSERT_NE(flakes, nullptr);
    // The flakes are an operand of the paint itself, where the coat already has index 0.
    EXPECT_EQ(flakes->name(), "1");
    EXPECT_EQ(paint->carpaintFlakesNode(), flakes);
    // Creating the specular model adds no lobes; those would need resource locations.
    EXPECT_EQ(paint->carpaintLobeCount(), 0);

    // A car paint whose flakes lack "SynthSize" answers its size in mm from
    // its metadata, and 0 pixels.
    auto* info = add<WvfRepresentationInfoNode>(paint, "com.orvex.MetaData");
    ASSERT_TRUE(writeScalarFloat(info, "WidthMM", 7.5f));
    ASSERT_TRUE(writeScalarInt(info, "WidthPixel", 300));
    EXPECT_EQ(paint->widthMM(), 7.5f);
    // The metadata holds 300 pixels, but it is not consulted for them. The fallback covers the
    // size in mm alone.
    EXPECT_EQ(paint->widthPixels(), 0);
}

} // namespace
