// Textures into resource nodes and the source lists of operators, checked
// against numpy: MIP chains by exact area averages, the write-back in a
// stored dimension order by numpy's inverse transpose, node classes and
// shapes by h5py.

#include <Wvf/WvfNodeWriting.h>

#include <Wvf/WvfNodes.h>

#include "WvfTestSupport.h"

#include <LUMERIX/utils/Texture.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using LUMERIX::utils::Texture;
using namespace wvftest;

namespace {

// Fills the texture with a fixed, uneven pattern so that a swapped axis or channel shows up in a
// comparison. Since 37 and 101 share no factor, any 101 consecutive elements differ before the
// pattern repeats. With scale 1 the first values are -3, 34, 71 and 7, the last because 3 * 37 =
// 111 leaves 10 after the modulo. The scale applies before the 3 is subtracted.
Texture<float> ramp(std::size_t w, std::size_t h, std::size_t d, std::size_t c, float scale = 1.0f)
{
    Texture<float> t;
    t.resize(w, h, d, c);
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        t.data()[i] = scale * static_cast<float>((i * 37) % 101) - 3.0f;
    return t;
}

// Dumps the texture's floats without a header, in the memory order of data(), and returns the
// path. The Python side reads them back as '<f4' and supplies the shape itself, so the comparison
// relies on a little-endian host and on each script reshaping with channels as the fastest axis.
std::string rawFile(const lxtest::TempDir& dir, const std::string& name, const Texture<float>& t)
{
    const std::string path = dir.file(name);
    lxtest::writeFileBytes(path, std::string(reinterpret_cast<const char*>(t.data()), t.elementCount() * sizeof(float)));
    return path;
}

// A file with /r (a resource collection) holding one child "x" of the key.
struct ResourceFile : NodeFile {
    // Belongs to the file object: once a test calls file.reset(), neither this pointer nor x() may
    // be used.
    wvf::WvfBaseNode* collection;
    // The base class is built first, so file is already open when the initialiser of collection
    // asks it for the root.
    explicit ResourceFile(const std::string& key = "com.orvex.Data")
        : NodeFile("r.wvf"), collection(file->root()->createChild("r", "com.orvex.ResourceCollection", false))
    {
        collection->createChild("x", key, false);
    }
    // Looks the child up by name on every call, so a test needs to hold no pointer across a write
    // that changes the node's class.
    wvf::WvfBaseNode* x() { return collection->getChild("x"); }
};

// Wraps the body with the imports the scripts share and a final print. A failing Python assert
// ends the script early with a non-zero exit code, which is what the callers test; the output is
// shown only to explain a failure.
lxtest::CommandResult python(const lxtest::TempDir& dir, const std::string& body)
{
    return runPython(dir, "import h5py, numpy as np, sys\n" + body + "print('OK')\n");
}

// The MIP chain and the MIP map of a texture, level by level against numpy's
// area averages: a level of w x h texels from W x H takes texel (i, j) as the
// mean over the source area [i W/w, (i+1) W/w) x [j H/h, (j+1) H/h) with
// partly covered texels weighted by the covered fraction.
TEST(NodeWriting, MipChainsAreAreaAverages)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    struct Case {
        std::size_t w, h, c;
        std::vector<std::pair<std::size_t, std::size_t>> levels;
    };
    // Each extent is halved rounding down and held at 1 until both are 1: 6x10 gives 3x5, then
    // 1x2, then 1x1. The odd sizes matter most, because there the source areas cut through texels
    // and a plain 2x2 average would be wrong.
    const Case cases[] = {
        {5, 3, 1, {{5, 3}, {2, 1}, {1, 1}}},
        {8, 4, 3, {{8, 4}, {4, 2}, {2, 1}, {1, 1}}},
        {7, 1, 2, {{7, 1}, {3, 1}, {1, 1}}},
        {6, 10, 1, {{6, 10}, {3, 5}, {1, 2}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        ResourceFile f;
        // The scale of 0.25 keeps the values between -3 and 22, with fractions that are exact in a
        // float.
        const Texture<float> t = ramp(c.w, c.h, 1, c.c, 0.25f);
        std::vector<Texture<float>> chain;
        wvf::buildMipLevels(t, chain);
        ASSERT_EQ(chain.size(), c.levels.size());
        for (std::size_t i = 0; i < chain.size(); ++i) {
            EXPECT_EQ(chain[i].width(), c.levels[i].first);
            EXPECT_EQ(chain[i].height(), c.levels[i].second);
            EXPECT_EQ(chain[i].channels(), c.c);
        }
        // The node starts as plain data and the last argument asks for the MIP chain, so this call
        // also has to change the node's class, which the script checks.
        ASSERT_TRUE(wvf::writeTexture(f.x(), t, true));
        // Lets go of the file before h5py opens the same path. The temporary directory in f stays
        // alive, so the path remains valid.
        f.file.reset();
        const std::string src = rawFile(f.dir, "t.f32", t);
        // The script computes each level from the one before it, not from the full texture,
        // because cur is overwritten in the loop. For a width of 5 reduced to 2, the first texel
        // covers [0, 2.5), so its weights are 1, 1 and 0.5, or 0.4, 0.4 and 0.2 once normalised.
        // Rows and columns are weighted separately. The reference runs in double precision, hence
        // the small tolerance against the stored floats.
        const auto r = python(f.dir, "f = h5py.File('" + f.path + "', 'r')\n"
            "m = f['r/x']\n"
            "assert m.attrs['wvf.type'] == 'com.orvex.MipMap', m.attrs['wvf.type']\n"
            "cur = np.fromfile('" + src + "', dtype='<f4').astype(np.float64).reshape(" +
            std::to_string(c.h) + "," + std::to_string(c.w) + "," + std::to_string(c.c) + ")\n"
            "def weights(n, m):\n"
            "    w = np.zeros((m, n))\n"
            "    for i in range(m):\n"
            "        a, b = i * n / m, (i + 1) * n / m\n"
            "        for k in range(n):\n"
            "            w[i, k] = max(0.0, min(b, k + 1) - max(a, k))\n"
            "    return w / w.sum(axis=1, keepdims=True)\n"
            "assert sorted(m.keys(), key=int) == [str(i) for i in range(" + std::to_string(c.levels.size()) + ")], list(m.keys())\n"
            "for i in range(len(m.keys())):\n"
            "    d = m[str(i)]\n"
            "    assert d.attrs['wvf.type'] == 'com.orvex.Data'\n"
            "    got = d['Data'][()]\n"
            "    if i > 0:\n"
            "        H, W = cur.shape[:2]\n"
            "        h, w = max(H // 2, 1), max(W // 2, 1)\n"
            "        cur = np.einsum('yk,kxc->yxc', weights(H, h), np.einsum('xk,ykc->yxc', weights(W, w), cur))\n"
            "    assert got.shape == cur.shape, (got.shape, cur.shape)\n"
            "    assert np.allclose(got, cur, rtol=1e-5, atol=1e-5), (i, got, cur)\n");
        EXPECT_EQ(r.exitCode, 0) << r.output;
    }
    // The output starts with one entry, so the check proves that an empty texture clears the
    // vector and does not merely add nothing to it.
    std::vector<Texture<float>> none{Texture<float>()};
    wvf::buildMipLevels(Texture<float>(), none);
    EXPECT_TRUE(none.empty());
}

// The texture is stored in its source's dimension order: reading it back with
// the order (1, 2, 0, 3) gives the texture again, so the stored array is the
// texture's (64, 64, 4, 6) view transposed by the inverse order.
TEST(NodeWriting, TextureWithOrderIsTheInverseOfReading)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    ResourceFile f;
    const Texture<float> t = ramp(64, 64, 1, 24);
    // The extents split the 24 channels into 4 x 6, which gives the four dimensions (64, 64, 4, 6)
    // that the order refers to.
    ASSERT_TRUE(wvf::writeTextureWithOrder(f.x(), t, {1, 2, 0, 3}, {4, 6}));
    // Orders that are no permutation, or extents that do not cover the
    // texture's values, write nothing.
    struct Bad {
        std::vector<std::size_t> order, extents;
    };
    // In turn: an order with three entries for four dimensions, one that repeats 1, one with index
    // 4 outside 0 to 3, extents giving 20 values instead of 24 per texel, and a zero extent. The
    // first three have valid extents and the last two a valid order, so each row fails for a
    // single reason.
    for (const Bad& b : {Bad{{1, 2, 0}, {4, 6}}, Bad{{1, 1, 0, 3}, {4, 6}}, Bad{{1, 2, 0, 4}, {4, 6}},
                         Bad{{1, 2, 0, 3}, {4, 5}}, Bad{{1, 2, 0, 3}, {0, 6}}}) {
        f.collection->createChild("bad", "com.orvex.Data", true);
        EXPECT_FALSE(wvf::writeTextureWithOrder(f.collection->getChild("bad"), t, b.order, b.extents));
        EXPECT_FALSE(f.collection->getChild("bad")->hasDataset("Data"));
    }
    f.file.reset();
    const std::string src = rawFile(f.dir, "t.f32", t);
    // The inverse of (1, 2, 0, 3) is argsort's (2, 0, 1, 3): it moves the extent of 4 to the
    // front, so the stored shape is (4, 64, 64, 6). The last assert applies the reading order
    // itself and must give back the texture.
    const auto r = python(f.dir, "f = h5py.File('" + f.path + "', 'r')\n"
        "d = f['r/x/Data'][()]\n"
        "t = np.fromfile('" + src + "', dtype='<f4').reshape(64, 64, 4, 6)\n"
        "assert d.shape == (4, 64, 64, 6), d.shape\n"
        "assert np.array_equal(d, np.transpose(t, np.argsort([1, 2, 0, 3])))\n"
        "assert np.array_equal(np.transpose(d, [1, 2, 0, 3]), t)\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

// What class and shape each writer leaves at the node.
TEST(NodeWriting, WritersGiveTheNodeTheClassTheyNeed)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    struct Case {
        const char* name;
        const char* startKey;
        int levelsBefore;        // a MIP map with this many levels first
        std::vector<Texture<float>> textures;
        bool force;
        bool single;             // writeTexture instead of writeTextures
        const char* key;
        // Must be a single assert that ends in its condition and has no message, because the
        // script builder appends a comma and the case name as the message.
        const char* check;       // python on node `n`
    };
    // A lone 1x1 texture becomes a uniform holding just its channels unless force is set, while
    // several textures become a MIP map. The "relevelled" row starts with five levels and writes
    // three, so levels 3 and 4 must be gone afterwards. The "deep" row shows the axis order depth,
    // height, width, channels; the depth axis appears only there, the flat textures being stored
    // with three dimensions.
    const Case cases[] = {
        {"texel4", "com.orvex.Data", 0, {ramp(1, 1, 1, 4)}, false, false, "com.orvex.Uniform",
         "assert n['Data'].shape == (4,)"},
        {"texel4forced", "com.orvex.Data", 0, {ramp(1, 1, 1, 4)}, true, false, "com.orvex.Data",
         "assert n['Data'].shape == (1, 1, 4)"},
        {"texel3", "com.orvex.TrichromaticColor", 0, {ramp(1, 1, 1, 3)}, false, false, "com.orvex.Uniform",
         "assert n['Data'].shape == (3,)"},
        {"colour", "com.orvex.TrichromaticColor", 0, {ramp(1, 1, 1, 3)}, false, true, "com.orvex.TrichromaticColor",
         "assert n['Values'].shape == (3,) and n['Values'].dtype == np.float32"},
        {"levels", "com.orvex.Data", 0, {ramp(8, 8, 1, 2), ramp(4, 4, 1, 2), ramp(2, 2, 1, 2)}, false, false,
         "com.orvex.MipMap", "assert sorted(n.keys()) == ['0', '1', '2'] and n['2/Data'].shape == (2, 2, 2)"},
        {"relevelled", "com.orvex.MipMap", 5, {ramp(8, 8, 1, 2), ramp(4, 4, 1, 2), ramp(2, 2, 1, 2)}, false, false,
         "com.orvex.MipMap", "assert sorted(n.keys()) == ['0', '1', '2'] and n['0/Data'].shape == (8, 8, 2)"},
        {"deep", "com.orvex.Uniform", 0, {ramp(3, 2, 4, 5)}, false, false, "com.orvex.Data",
         "assert n['Data'].shape == (4, 2, 3, 5) and 'wvf.datatype' not in n['Data'].attrs"},
    };
    ResourceFile f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wvf::WvfBaseNode* node = f.collection->createChild(c.name, c.startKey, true);
        // Null unless the row starts as a MIP map. It is used only when levelsBefore is above
        // zero, so a row that sets that count also needs the MIP map start key.
        auto* mip = dynamic_cast<wvf::WvfMipMapNode*>(node);
        for (int i = 0; i < c.levelsBefore; ++i)
            ASSERT_TRUE(wvf::writeTexture(mip->appendLevel(), ramp(2, 2, 1, 1), false));
        const bool ok = c.single ? wvf::writeTexture(node, c.textures.front(), false)
                                 : wvf::writeTextures(node, c.textures, c.force);
        EXPECT_TRUE(ok);
    }
    // No texture: false, the node as it was.
    wvf::WvfBaseNode* kept = f.collection->createChild("kept", "com.orvex.Data", true);
    // Gives the node known content first, so that the script can tell an untouched node from one
    // that was emptied or changed class by the refused call.
    ASSERT_TRUE(wvf::writeTexture(kept, ramp(2, 2, 1, 1), false));
    EXPECT_FALSE(wvf::writeTextures(kept, {}, false));
    f.file.reset();
    std::string script = "f = h5py.File('" + f.path + "', 'r')\n";
    // All rows share one file and one script, and the case name in each assert tells which row
    // failed. The keys are compared only after the file is closed, so what counts is the stored
    // state, not the node objects in memory.
    for (const Case& c : cases)
        script += "n = f['r/" + std::string(c.name) + "']\nassert n.attrs['wvf.type'] == '" + c.key + "', '" +
                  c.name + "'\n" + c.check + ", '" + c.name + "'\n";
    script += "assert f['r/kept'].attrs['wvf.type'] == 'com.orvex.Data' and f['r/kept/Data'].shape == (2, 2, 1)\n";
    const auto r = python(f.dir, script);
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

// A write the file refuses is a failed write.
TEST(NodeWriting, WritesIntoAReadOnlyFileAnswerFalse)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("ro.wvf");
    {
        // Lives in its own block so that the writable file is destroyed before the same path is
        // opened again.
        wvf::WvfFile file(wide(path), false, false, false);
        wvf::WvfBaseNode* r = file.root()->createChild("r", "com.orvex.ResourceCollection", false);
        r->createChild("data", "com.orvex.Data", false);
        r->createChild("uniform", "com.orvex.Uniform", false);
    }
    // Differs from the first opening only in the third argument, which makes the file read-only.
    wvf::WvfFile file(wide(path), false, true, false);
    wvf::WvfBaseNode* r = file.findNode("r");
    ASSERT_NE(r, nullptr);
    // The four calls take different routes to the refusal: plain data, a MIP chain, a texel into
    // an existing uniform, and a texel into a data node, which would also need a change of class.
    // Each has to report the failure through its result.
    EXPECT_FALSE(wvf::writeTexture(r->getChild("data"), ramp(4, 4, 1, 3), false));
    EXPECT_FALSE(wvf::writeTexture(r->getChild("data"), ramp(4, 4, 1, 3), true));
    EXPECT_FALSE(wvf::writeTextures(r->getChild("uniform"), {ramp(1, 1, 1, 2)}, false));
    EXPECT_FALSE(wvf::writeTextures(r->getChild("data"), {ramp(1, 1, 1, 2)}, false));
    EXPECT_FALSE(r->getChild("data")->hasDataset("Data"));
}

// Source lists sized to a count, and textures spread over sources by channel.
TEST(NodeWriting, SourceCountsAndChannelSplits)
{
    NodeFile f("ops.wvf");
    wvf::WvfMaterialCollectionNode* materials = f.file->materials(true);
    wvf::WvfMaterialNode* material = materials->createMaterialChild("M", false);
    wvf::WvfRepresentationNode* svbrdf = material->representations(true)->appendRepresentation("com.orvex.Svbrdf");
    ASSERT_NE(svbrdf, nullptr);
    auto* resources = svbrdf->resources(true);
    struct Case {
        std::vector<std::string> before;
        std::size_t count;
        std::vector<std::string> after;
    };
    const std::string base = "com.orvex.Svbrdf/NewResource";
    // With no list yet, names come from the representation's key: the bare name for one source,
    // numbered from 1 for several. When a list grows, new names follow its last entry without its
    // trailing digits: "A/Chunk7" leads to "A/Chunk" and then "A/Chunk1". Existing entries keep
    // their places, and shrinking drops entries from the end.
    const Case cases[] = {
        {{}, 1, {base}},
        {{}, 3, {base + "/1", base + "/2", base + "/3"}},
        {{"A/Chunk7"}, 3, {"A/Chunk7", "A/Chunk", "A/Chunk1"}},
        {{"a", "b", "c"}, 2, {"a", "b"}},
        {{"a", "b"}, 2, {"a", "b"}},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i);
        auto* op = dynamic_cast<wvf::WvfResourceOperatorNode*>(
            resources->createChild("op" + std::to_string(i++), "com.orvex.ResourceLookupOperator", false));
        ASSERT_NE(op, nullptr);
        // For an empty list nothing is written, so those rows start from an operator that has no
        // ResourceLocations at all.
        if (!c.before.empty()) {
            ASSERT_TRUE(op->writeAsciiStringList("ResourceLocations", c.before));
        }
        EXPECT_TRUE(wvf::setSourceCount(op, c.count));
        std::vector<std::string> got;
        op->resourceLocations(got);
        EXPECT_EQ(got, c.after);
    }

    // Six channels over three sources: two each; over four: refused.
    auto* split = dynamic_cast<wvf::WvfResourceOperatorNode*>(
        resources->createChild("split", "com.orvex.ResourceLookupOperator", false));
    ASSERT_TRUE(split->writeAsciiStringList("ResourceLocations", {"s0", "s1", "s2"}));
    const Texture<float> six = ramp(3, 2, 2, 6);
    ASSERT_TRUE(wvf::splitIntoSources(split, {six}, {}, {}, nullptr));
    for (std::size_t s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        wvf::WvfResourceNode* source = split->source(s);
        // One level: the texture goes into the source itself.
        ASSERT_NE(dynamic_cast<wvf::WvfDataNode*>(source), nullptr);
        std::vector<Texture<float>> textures;
        ASSERT_TRUE(source->toTextures(textures, false));
        ASSERT_EQ(textures.size(), 1u);
        // Every slice is kept.
        ASSERT_EQ(textures[0].depth(), 2u);
        ASSERT_EQ(textures[0].channels(), 2u);
        // Source s holds channels 2s and 2s + 1 of each of the 12 texels. For s = 1, texel 1 and j
        // = 0, element 2 of the source must equal element 1 * 6 + 2 = 8 of the original.
        for (std::size_t t = 0; t < 3 * 2 * 2; ++t)
            for (std::size_t j = 0; j < 2; ++j)
                EXPECT_EQ(textures[0].data()[t * 2 + j], six.data()[t * 6 + s * 2 + j]);
    }
    // Replaces the three names with four, and 6 channels do not divide evenly by 4. The call after
    // that has no texture to split, which is refused as well.
    ASSERT_TRUE(split->writeAsciiStringList("ResourceLocations", {"q0", "q1", "q2", "q3"}));
    EXPECT_FALSE(wvf::splitIntoSources(split, {six}, {}, {}, nullptr));
    EXPECT_FALSE(wvf::splitIntoSources(split, {}, {}, {}, nullptr));
}

// A boolean is an unsigned byte marked "boolean".
TEST(NodeWriting, BooleansAreMarkedBytes)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    NodeFile f("b.wvf");
    ASSERT_TRUE(wvf::writeBool(f.node, "yes", true));
    ASSERT_TRUE(wvf::writeBool(f.node, "no", false));
    f.file.reset();
    // h5py may hand a string attribute back as bytes or as str depending on how it was stored, so
    // the script accepts both and compares only the text.
    const auto r = python(f.dir, "f = h5py.File('" + f.path + "', 'r')\n"
        "for name, v in (('yes', 1), ('no', 0)):\n"
        "    d = f['n/' + name]\n"
        "    m = d.attrs['wvf.datatype']\n"
        "    assert d.dtype == np.uint8 and d.shape == (1,) and d[0] == v\n"
        "    assert (m.decode() if isinstance(m, bytes) else m) == 'boolean'\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

} // namespace
