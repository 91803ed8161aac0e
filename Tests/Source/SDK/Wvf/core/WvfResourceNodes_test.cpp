/*
 * Checks how the resource nodes of a material file answer questions about values, textures,
 * layout, size, channel type and origin. The tests build a new in-memory tree, write datasets such
 * as "Data" or "WidthMM" straight onto nodes, and then read them back through the node interface,
 * so that the stored form and the answer are compared independently. Answers can come from the
 * node itself, from its members, from an ancestor in the resource tree or, in files older than
 * format 1.0, from the representation that uses the resource. Many checks pass an odd default or a
 * prefilled output, which shows whether a call returned the default, reset the output or left it
 * alone.
 */
#include <Wvf/WvfResourceNodes.h>

#include "WvfMaterialFixture.h"

#include <LUMERIX/utils/Texture.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace wvftest;
using namespace wvf;
using LUMERIX::utils::Texture;

namespace {

// Starting point for most tests: a material "M" with its resource collection already created,
// below which the tests add the nodes they need. The raw pointers refer to nodes of f, so they are
// usable only while f keeps that tree open.
struct NodeResources {
    MaterialFile f;
    WvfMaterialNode* material = nullptr;
    WvfResourceCollectionNode* all = nullptr;

    explicit NodeResources(bool lazy = false) : f(lazy)
    {
        material = f.material("M");
        all = material->resources(true);
    }
};

// Drops the result of layout(), so a missing layout and an empty one both come back as an empty
// list. By default the places used by old files are left out.
std::vector<std::wstring> layoutOf(WvfResourceNode* n, bool noLegacy = true)
{
    std::vector<std::wstring> names;
    n->layout(names, noLegacy);
    return names;
}

// Pins the numeric kinds and the two container flags together, because they do not follow from one
// another: the MIP map has kind 2 but is still an enumeration, while a plain enumeration has kind
// 0 and a collection -1.
TEST(WvfResourceNodes, KindsOfTheResourceClasses)
{
    NodeResources r;
    struct Case {
        WvfResourceNode* node;
        int kind;
        bool collection, enumeration;
    };
    const Case cases[] = {
        {add<WvfDataNode>(r.all, "data"), 1, false, false},
        {add<WvfImageNode>(r.all, "image"), 1, false, false},
        {add<WvfJp2kCompressedDataNode>(r.all, "jp2k"), 1, false, false},
        {add<WvfPcaCompressedDataNode>(r.all, "pca"), 1, false, false},
        {add<WvfMipMapNode>(r.all, "mip"), 2, false, true},
        {add<WvfUniformNode>(r.all, "uniform"), 3, false, false},
        {add<WvfTrichromaticColorNode>(r.all, "rgb"), 4, false, false},
        {add<WvfSpectrumNode>(r.all, "spectrum"), 5, false, false},
        {add<WvfResourceEnumerationNode>(r.all, "enum"), 0, false, true},
        {add<WvfResourceCollectionNode>(r.all, "coll"), -1, true, false},
    };
    for (const Case& c : cases) {
        // Names the node type in a failure message, since the checks below are the same for all
        // rows.
        SCOPED_TRACE(c.node->typeKey());
        EXPECT_TRUE(c.node->isResource());
        EXPECT_EQ(c.node->resourceKind(), c.kind);
        EXPECT_EQ(c.node->isCollection(), c.collection);
        EXPECT_EQ(c.node->isEnumeration(), c.enumeration);
    }
}

// ---- Single values ----------------------------------------------------------------------

TEST(WvfResourceNodes, UniformValues)
{
    NodeResources r;
    auto* u = add<WvfUniformNode>(r.all, "u");
    float v3[3] = {0, 0, 0};
    float v1 = 0;
    std::vector<float> values;
    std::vector<Texture<float>> textures;

    // Five values form a valid vector, but value3() wants exactly three and does not take the
    // first three of a longer one. Asking for a dimension beyond the rank gives 0 rather than an
    // error.
    ASSERT_TRUE(writeFloats(u, "Data", {1, 2, 3, 4, 5}));
    EXPECT_EQ(u->dataDim(0), 5u);
    EXPECT_EQ(u->dataDim(1), 0u);
    EXPECT_FALSE(u->value3(v3));
    EXPECT_EQ(u->dataRank(), 1u);

    // Writing "Data" again replaces both values and shape, which lets one node go through lengths
    // 5, 3, 1 and finally 2 x 3.
    ASSERT_TRUE(writeFloats(u, "Data", {0.25f, 0.5f, 0.75f}));
    ASSERT_TRUE(u->value3(v3));
    EXPECT_EQ(std::vector<float>(v3, v3 + 3), (std::vector<float>{0.25f, 0.5f, 0.75f}));
    EXPECT_FALSE(u->value1(v1));

    // A scalar dataset is reported like a vector of length one: rank 1, first dimension 1. It
    // therefore passes value1() and values() but not value3().
    ASSERT_TRUE(writeScalarFloat(u, "Data", 0.5f));
    EXPECT_TRUE(u->value1(v1));
    EXPECT_EQ(v1, 0.5f);
    EXPECT_TRUE(u->values(values));
    EXPECT_EQ(values, std::vector<float>{0.5f});
    EXPECT_EQ(u->dataRank(), 1u);
    EXPECT_EQ(u->dataDim(0), 1u);
    ASSERT_TRUE(u->toTextures(textures, true));
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures[0].width(), 1u);
    EXPECT_EQ(textures[0].height(), 1u);
    EXPECT_EQ(textures[0].depth(), 1u);
    EXPECT_EQ(textures[0].channels(), 1u);
    EXPECT_EQ(textures[0].data()[0], 0.5f);
    EXPECT_FALSE(u->value3(v3));

    // A 2 x 3 array is no vector of values.
    ASSERT_TRUE(writeFloats(u, "Data", {1, 2, 3, 4, 5, 6}, {2, 3}));
    // Two blank textures go in beforehand so that the failed toTextures() can be seen to leave the
    // list unchanged, unlike a successful call, which replaces it.
    textures.assign(2, Texture<float>());
    EXPECT_FALSE(u->values(values));
    EXPECT_FALSE(u->toTextures(textures, true));
    EXPECT_EQ(textures.size(), 2u);   // left as it was
    // For a uniform the first dimension is the number of elements, here 2 * 3 = 6, not the stored
    // extent 2.
    EXPECT_EQ(u->dataDim(0), 6u);

    Texture<float> t;
    EXPECT_FALSE(u->readTexture(t, 0, true));
}

TEST(WvfResourceNodes, ColoursAndSpectra)
{
    NodeResources r;
    auto* rgb = add<WvfTrichromaticColorNode>(r.all, "rgb");
    // The shape of a trichromatic colour is fixed: no dataset is read.
    EXPECT_EQ(rgb->dataDim(0), 3u);
    EXPECT_EQ(rgb->dataDim(1), 0u);
    EXPECT_EQ(rgb->dataRank(), 1u);
    float v3[3] = {0, 0, 0};
    // The fixed shape says nothing about content: without a stored "Values" dataset there is no
    // colour to return.
    EXPECT_FALSE(rgb->value3(v3));
    // A colour keeps its numbers in "Values", whereas uniforms, spectra and data nodes use "Data".
    ASSERT_TRUE(writeFloats(rgb, "Values", {0.1f, 0.2f, 0.3f}));
    ASSERT_TRUE(rgb->value3(v3));
    EXPECT_EQ(v3[2], 0.3f);
    float v1 = 0;
    EXPECT_FALSE(rgb->value1(v1));
    std::vector<Texture<float>> textures;
    ASSERT_TRUE(rgb->toTextures(textures, false));
    ASSERT_EQ(textures.size(), 1u);
    // The three components become the channels of a single texel, not three texels in a row.
    EXPECT_EQ(textures[0].channels(), 3u);
    EXPECT_EQ(textures[0].data()[1], 0.2f);

    auto* s = add<WvfSpectrumNode>(r.all, "s");
    std::vector<float> wavelengths, values;
    ASSERT_TRUE(writeFloats(s, "Data", {0.1f, 0.4f, 0.8f}));
    EXPECT_FALSE(s->spectrum(wavelengths, values));   // no wavelengths
    // A spectrum is readable only when both "Data" and "Wavelengths" are there. Here they pair up
    // by position, for example 550 with 0.4.
    ASSERT_TRUE(writeFloats(s, "Wavelengths", {400, 550, 700}));
    ASSERT_TRUE(s->spectrum(wavelengths, values));
    EXPECT_EQ(wavelengths, (std::vector<float>{400, 550, 700}));
    EXPECT_EQ(values, (std::vector<float>{0.1f, 0.4f, 0.8f}));
    EXPECT_EQ(s->dataDim(0), 3u);
    // Three samples look like a three-component value but are not offered as one, nor as a
    // texture. A colour in turn is no spectrum, although it also holds three numbers.
    EXPECT_FALSE(s->value3(v3));
    EXPECT_FALSE(s->toTextures(textures, true));
    EXPECT_FALSE(rgb->spectrum(wavelengths, values));
}

// Nodes with a single value have no pixels to orient or arrange, so anything stored about origin
// or size is ignored and the setters refuse without writing.
TEST(WvfResourceNodes, SingleValueResourcesHaveNoOriginLayoutOrSize)
{
    NodeResources r;
    WvfResourceNode* nodes[] = {add<WvfUniformNode>(r.all, "u"), add<WvfTrichromaticColorNode>(r.all, "rgb"),
                                add<WvfSpectrumNode>(r.all, "s")};
    // The origin is put on the parent here and on the node itself inside the loop, so both the
    // inherited and the own value must be ignored.
    ASSERT_TRUE(r.all->setTextureOrigin(1));
    for (WvfResourceNode* n : nodes) {
        SCOPED_TRACE(n->typeKey());
        ASSERT_TRUE(n->writeWString("TextureOrigin", L"BOTTOM_LEFT"));
        for (bool noLegacy : {false, true}) {
            // 7 is neither origin, so the check for 0 proves that a failed call resets the output
            // instead of leaving it.
            int origin = 7;
            EXPECT_FALSE(n->textureOrigin(origin, noLegacy));
            EXPECT_EQ(origin, 0);
        }
        // The pixel size is fixed at 1 x 1 and the physical width at 0; the caller's default of 9
        // is not used in either case.
        EXPECT_EQ(n->widthPixels(9, false), 1);
        EXPECT_EQ(n->heightPixels(9, false), 1);
        EXPECT_EQ(n->widthMM(9.0f, false), 0.0f);
        EXPECT_FALSE(n->setWidthMM(3.0f));
        EXPECT_FALSE(n->setHeightMM(3.0f));
        EXPECT_FALSE(n->hasDataset("WidthMM"));
        EXPECT_FALSE(n->setTextureOrigin(0));
        EXPECT_FALSE(n->setLayout({L"V", L"U"}));
        EXPECT_FALSE(n->setDefaultLayout(EChannelSemantic::color()));
        EXPECT_FALSE(n->setParameterLayout(resource::DiffuseColor));
        EXPECT_FALSE(n->hasDataset("Layout"));
        // The channel type is written, the layout is not, whatever is asked.
        EXPECT_TRUE(n->setChannelType(EChannelSemantic::normal(), true));
        EXPECT_FALSE(n->hasDataset("Layout"));
        EXPECT_EQ(n->readWStringOr("Type", L""), L"Normal");
    }
}

// ---- Containers ------------------------------------------------------------------------

TEST(WvfResourceNodes, EnumerationsAnswerThroughTheirMembers)
{
    NodeResources r;
    auto* e = add<WvfResourceEnumerationNode>(r.all, "e");
    float v3[3] = {0, 0, 0};
    // An enumeration without members has rank 0 and no dimensions. Converting it to textures still
    // succeeds and empties the list, so success does not mean that there is a first texture.
    EXPECT_EQ(e->dataRank(), 0u);
    EXPECT_EQ(e->dataDim(0), 0u);
    std::vector<Texture<float>> textures(3);
    EXPECT_TRUE(e->toTextures(textures, true));
    EXPECT_TRUE(textures.empty());

    for (float v : {0.1f, 0.2f, 0.3f}) {
        // The child count before the insertion serves as the name, which gives the members "0",
        // "1" and "2" in order.
        auto* u = dynamic_cast<WvfUniformNode*>(e->createChild(intToText(e->childCount()), WvfUniformNode::staticTypeKey(), false));
        ASSERT_NE(u, nullptr);
        ASSERT_TRUE(writeScalarFloat(u, "Data", v));
    }
    // Three members with one value each act as one three-component value, taken in member order:
    // 0.1, 0.2, 0.3.
    ASSERT_TRUE(e->value3(v3));
    EXPECT_EQ(std::vector<float>(v3, v3 + 3), (std::vector<float>{0.1f, 0.2f, 0.3f}));
    float v1 = 0;
    EXPECT_FALSE(e->value1(v1));
    // Rank and dimensions describe the data of a member, not the enumeration: the result is 1
    // although there are three members.
    EXPECT_EQ(e->dataRank(), 1u);
    EXPECT_EQ(e->dataDim(0), 1u);
    Texture<float> t;
    // Valid indices are 0 to 2 here. One past the end and a negative index are refused.
    EXPECT_FALSE(e->readTexture(t, 3, true));
    EXPECT_FALSE(e->readTexture(t, -1, true));
    // Uniform members read no texture.
    EXPECT_FALSE(e->readTexture(t, 1, true));

    ASSERT_TRUE(e->removeChild("2"));
    EXPECT_FALSE(e->value3(v3));   // two members

    // The other way to a three-component value: a sole member that holds all three itself. The
    // enumeration then passes its answer on.
    auto* one = add<WvfResourceEnumerationNode>(r.all, "one");
    auto* rgb = dynamic_cast<WvfTrichromaticColorNode*>(one->createChild("0", WvfTrichromaticColorNode::staticTypeKey(), false));
    ASSERT_TRUE(writeFloats(rgb, "Values", {0.4f, 0.5f, 0.6f}));
    ASSERT_TRUE(one->value3(v3));
    EXPECT_EQ(v3[0], 0.4f);
    std::vector<float> values;
    EXPECT_TRUE(one->values(values));
    EXPECT_EQ(values.size(), 3u);
    // Unlike a uniform, a colour can be read as a texture through the enumeration, as one texel
    // with three channels.
    EXPECT_TRUE(one->readTexture(t, 0, true));
    EXPECT_EQ(t.channels(), 3u);

    // A spectrum member reads no texture: the textures before it stay.
    auto* mixed = add<WvfResourceEnumerationNode>(r.all, "mixed");
    auto* d0 = dynamic_cast<WvfDataNode*>(mixed->createChild("0", WvfDataNode::staticTypeKey(), false));
    ASSERT_TRUE(writeFloats(d0, "Data", {1, 2, 3, 4}, {2, 2}));
    mixed->createChild("1", WvfSpectrumNode::staticTypeKey(), false);
    EXPECT_FALSE(mixed->toTextures(textures, true));
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures[0].width(), 2u);
}

TEST(WvfResourceNodes, CollectionsHoldNoValues)
{
    NodeResources r;
    auto* c = add<WvfResourceCollectionNode>(r.all, "c");
    // "Data" is stored on the collection itself to show that it is not looked at, even though
    // three values would make a valid vector on a uniform.
    ASSERT_TRUE(writeFloats(c, "Data", {1, 2, 3}));
    float v3[3];
    std::vector<Texture<float>> textures;
    std::vector<float> values;
    Texture<float> t;
    EXPECT_FALSE(c->value3(v3));
    EXPECT_EQ(c->dataRank(), 0u);
    EXPECT_EQ(c->dataDim(0), 0u);
    EXPECT_FALSE(c->readTexture(t, 0, true));
    EXPECT_FALSE(c->values(values));
    EXPECT_FALSE(c->toTextures(textures, true));
    // The location is prefilled so that the failed call can be seen to clear it.
    std::string location = "x";
    EXPECT_FALSE(c->resourceLocation(location));
    EXPECT_EQ(location, "");
}

TEST(WvfResourceNodes, MipMaps)
{
    NodeResources r;
    auto* mip = add<WvfMipMapNode>(r.all, "Color");
    Texture<float> t;
    // The 3 x 3 size marks the texture; a failed read must not resize it.
    t.resize(3, 3, 1, 1);
    EXPECT_EQ(mip->dataRank(), 0u);
    EXPECT_EQ(mip->dataDim(0), 0u);
    EXPECT_FALSE(mip->readTexture(t, 0, true));
    EXPECT_EQ(t.width(), 3u);   // untouched
    std::vector<Texture<float>> textures(2);
    // A MIP map without levels converts successfully to an empty list, just as an empty
    // enumeration does.
    EXPECT_TRUE(mip->toTextures(textures, true));
    EXPECT_TRUE(textures.empty());
    // With no level to measure, the caller's default is returned.
    EXPECT_EQ(mip->widthPixels(11, false), 11);

    auto* level0 = dynamic_cast<WvfDataNode*>(mip->createChild("0", WvfDataNode::staticTypeKey(), false));
    auto* level1 = dynamic_cast<WvfDataNode*>(mip->createChild("1", WvfDataNode::staticTypeKey(), false));
    ASSERT_NE(level0, nullptr);
    ASSERT_NE(level1, nullptr);
    // The two levels differ in size and channel count, so the results below show which level
    // answered. Level 0 has 4 rows, 6 columns and 3 channels; level 1 has 2 rows and 3 columns.
    std::vector<float> full(4 * 6 * 3);
    for (std::size_t i = 0; i < full.size(); ++i)
        full[i] = static_cast<float>(i);
    ASSERT_TRUE(writeFloats(level0, "Data", full, {4, 6, 3}));
    ASSERT_TRUE(writeFloats(level1, "Data", {1, 2, 3, 4, 5, 6}, {2, 3}));
    EXPECT_EQ(mip->level(0), level0);
    EXPECT_EQ(mip->level(2), nullptr);
    // Rank, dimensions and pixel size all come from level 0: its shape 4 x 6 x 3 gives width 6 and
    // height 4.
    EXPECT_EQ(mip->dataRank(), 3u);
    EXPECT_EQ(mip->dataDim(1), 6u);
    EXPECT_EQ(mip->widthPixels(0, false), 6);
    EXPECT_EQ(mip->heightPixels(0, false), 4);
    // The MIP map's own "WidthPixel" is not consulted.
    ASSERT_TRUE(writeScalarInt(mip, "WidthPixel", 99));
    EXPECT_EQ(mip->widthPixels(0, false), 6);

    // The index selects the level. Level 1 has shape {2, 3}, rows first, so its texture is 3 wide
    // and 2 high.
    ASSERT_TRUE(mip->readTexture(t, 1, true));
    EXPECT_EQ(t.width(), 3u);
    EXPECT_EQ(t.height(), 2u);
    EXPECT_FALSE(mip->readTexture(t, 2, true));
    ASSERT_TRUE(mip->toTextures(textures, true));
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures[0].width(), 6u);
    EXPECT_EQ(textures[0].channels(), 3u);
    EXPECT_EQ(textures[1].data()[5], 6.0f);

    std::string location;
    EXPECT_TRUE(level0->resourceLocation(location));
    // The location is the path relative to the resource collection: a level carries the name of
    // its MIP map in front.
    EXPECT_EQ(location, "Color/0");
    EXPECT_TRUE(mip->resourceLocation(location));
    EXPECT_EQ(location, "Color");
}

// The heights are written from the weakest source to the strongest: ancestor 40, level 1 with 20,
// level 0 with 10, the MIP map itself with 5. Each new value must hide the earlier ones, so
// reordering the writes would no longer prove the order of precedence.
TEST(WvfResourceNodes, MipMapPhysicalSizeComesFromItselfItsLevelsThenItsAncestors)
{
    NodeResources r;
    auto* outer = add<WvfResourceCollectionNode>(r.all, "outer");
    auto* mip = add<WvfMipMapNode>(outer, "mip");
    auto* level0 = dynamic_cast<WvfDataNode*>(mip->createChild("0", WvfDataNode::staticTypeKey(), false));
    auto* level1 = dynamic_cast<WvfDataNode*>(mip->createChild("1", WvfDataNode::staticTypeKey(), false));
    EXPECT_EQ(mip->heightMM(-1.0f, false), -1.0f);
    ASSERT_TRUE(writeScalarFloat(outer, "HeightMM", 40.0f));
    EXPECT_EQ(mip->heightMM(-1.0f, true), 40.0f);
    ASSERT_TRUE(writeScalarFloat(level1, "HeightMM", 20.0f));
    EXPECT_EQ(mip->heightMM(-1.0f, true), 20.0f);
    ASSERT_TRUE(writeScalarFloat(level0, "HeightMM", 10.0f));
    EXPECT_EQ(mip->heightMM(-1.0f, true), 10.0f);
    ASSERT_TRUE(mip->setHeightMM(5.0f));
    EXPECT_EQ(mip->heightMM(-1.0f, true), 5.0f);
    // Width and height are looked up separately: after all these heights there is still no width,
    // and the default comes back.
    EXPECT_EQ(mip->widthMM(-1.0f, true), -1.0f);
}

// ---- Data nodes ---------------------------------------------------------------------------

// The value stored at a multi-index of a test array, independent of any layout.
float valueAt(std::size_t a, std::size_t b, std::size_t c, std::size_t d)
{
    // Each index gets its own decimal digit, so a wrong value shows which indices were mixed up:
    // (1, 2, 5, 2) gives 1252. This stays unique while b, c and d are below 10, which holds for
    // the shapes used here.
    return static_cast<float>(1000 * a + 100 * b + 10 * c + d);
}

// Lists the values in row-major order, last index fastest: for {4, 6, 8, 3} it starts 0, 1, 2, 10,
// 11. Missing dimensions count as 1. The shape needs at least one entry, and entries after the
// fourth are ignored.
std::vector<float> filled(const std::vector<std::uint64_t>& shape)
{
    std::vector<float> v;
    const std::size_t n0 = shape[0], n1 = shape.size() > 1 ? shape[1] : 1, n2 = shape.size() > 2 ? shape[2] : 1,
                      n3 = shape.size() > 3 ? shape[3] : 1;
    for (std::size_t a = 0; a < n0; ++a)
        for (std::size_t b = 0; b < n1; ++b)
            for (std::size_t c = 0; c < n2; ++c)
                for (std::size_t d = 0; d < n3; ++d)
                    v.push_back(valueAt(a, b, c, d));
    return v;
}

TEST(WvfResourceNodes, DataReadsIntoTexturesByItsLayout)
{
    // A row gives the stored shape, an optional layout and the reorder flag, followed by the
    // texture extents expected from them.
    struct Case {
        const char* name;
        std::vector<std::uint64_t> shape;
        std::vector<std::wstring> layout;
        bool reorder;
        std::size_t width, height, depth, channels;
    };
    // Without a usable layout the order is height, width, channels, with slices in front for four
    // dimensions. A layout that lacks V or has the wrong number of names is ignored. With U first,
    // {6, 8, 3} becomes 6 wide and 8 high. For four dimensions the flag decides: unset, the 4
    // angles become depth; set, they are folded into the channels, giving 4 * 3 = 12.
    const Case cases[] = {
        {"one dimension", {5}, {}, true, 1, 1, 1, 5},
        {"grey image", {6, 8}, {}, true, 8, 6, 1, 1},
        {"colour image", {6, 8, 3}, {}, true, 8, 6, 1, 3},
        {"colour layout", {6, 8, 3}, {L"V", L"U", L"R,G,B"}, true, 8, 6, 1, 3},
        {"swapped layout", {6, 8, 3}, {L"U", L"V", L"R,G,B"}, true, 6, 8, 1, 3},
        {"layout without V", {6, 8, 3}, {L"U", L"X", L"R,G,B"}, true, 8, 6, 1, 3},
        {"layout of another rank", {6, 8, 3}, {L"U", L"V"}, true, 8, 6, 1, 3},
        {"lobes, slices", {4, 6, 8, 3}, {L"Angles", L"V", L"U", L"Params"}, false, 8, 6, 4, 3},
        {"lobes, default order, slices", {4, 6, 8, 3}, {}, false, 8, 6, 4, 3},
        {"lobes, folded", {4, 6, 8, 3}, {L"Angles", L"V", L"U", L"Params"}, true, 8, 6, 1, 12},
        {"image first, folded", {6, 8, 4, 3}, {L"V", L"U", L"Angles", L"Params"}, true, 8, 6, 1, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeResources r;
        auto* d = add<WvfDataNode>(r.all, "d");
        ASSERT_TRUE(writeFloats(d, "Data", filled(c.shape), c.shape));
        // Rows with an empty layout store none at all, so that they test the default order and not
        // an empty "Layout".
        if (!c.layout.empty()) {
            ASSERT_TRUE(d->setLayout(c.layout));
        }
        Texture<float> t;
        ASSERT_TRUE(d->readTexture(t, 0, c.reorder));
        EXPECT_EQ(t.width(), c.width);
        EXPECT_EQ(t.height(), c.height);
        EXPECT_EQ(t.depth(), c.depth);
        EXPECT_EQ(t.channels(), c.channels);
        // The last test reads layout[0], so a folded four-dimensional row must name a layout; an
        // empty one would be indexed out of range. For texel (5, 2), angle 1 and parameter 2,
        // channel 3 * 1 + 2 = 5 must hold 1252.
        if (c.shape.size() == 4 && c.reorder && c.layout[0] == L"Angles") {
            // Channel 3a + p of texel (x, y) holds parameter p of angle a.
            for (std::size_t y = 0; y < 6; ++y)
                for (std::size_t x = 0; x < 8; ++x)
                    for (std::size_t a = 0; a < 4; ++a)
                        for (std::size_t p = 0; p < 3; ++p)
                            ASSERT_EQ(t.texel(x, y)[3 * a + p], valueAt(a, y, x, p)) << x << "," << y << "," << a;
        } else {
            // Otherwise the values are copied in stored order.
            const std::vector<float> stored = filled(c.shape);
            // This covers the swapped layout too: it exchanges width and height but moves no
            // values. With the image axes first, angles and parameters are already adjacent and
            // innermost, so folding them also keeps the stored order.
            ASSERT_TRUE(std::equal(stored.begin(), stored.end(), t.data()));
        }
    }
}

TEST(WvfResourceNodes, DataValuesAndShape)
{
    NodeResources r;
    auto* d = add<WvfDataNode>(r.all, "d");
    Texture<float> t;
    // Gives the texture a known size, so that the failed reads before and after "Data" is written
    // can be seen to leave it alone.
    t.resize(2, 2, 1, 1);
    EXPECT_EQ(d->dataRank(), 0u);
    EXPECT_FALSE(d->readTexture(t, 0, true));
    ASSERT_TRUE(writeFloats(d, "Data", {1, 2, 3, 4, 5, 6}, {2, 3}));
    EXPECT_FALSE(d->readTexture(t, 1, true));   // a data node has level 0 only
    EXPECT_EQ(t.width(), 2u);
    EXPECT_EQ(d->dataRank(), 2u);
    EXPECT_EQ(d->dataDim(1), 3u);
    EXPECT_EQ(d->dataDim(2), 0u);
    float v3[3], v1;
    std::vector<float> values;
    // A 2 x 3 array is neither a three-component value nor a plain list of values, though its
    // elements can be read as a texture.
    EXPECT_FALSE(d->value3(v3));
    EXPECT_FALSE(d->values(values));
    // One value in a one-dimensional array counts as a single value; it does not have to be a
    // scalar dataset.
    ASSERT_TRUE(writeFloats(d, "Data", {7}));
    EXPECT_TRUE(d->value1(v1));
    EXPECT_EQ(v1, 7.0f);
    ASSERT_TRUE(writeFloats(d, "Data", {1, 2, 3, 4}));
    EXPECT_FALSE(d->value3(v3));
    EXPECT_FALSE(d->spectrum(values, values));

    // Half floats are widened.
    const std::uint16_t halves[3] = {0x3C00, 0x3800, 0xC000};   // 1, 0.5, -2
    const std::uint64_t dims[1] = {3};
    // The bits are written as 16-bit integers and the dataset is then marked as "half". Reading
    // must decode the bit pattern: 0x3800 has to come out as 0.5, not as the integer 14336.
    ASSERT_TRUE(d->writeDataset("Data", halves, nativeUInt16Type(), 2, 1, dims));
    ASSERT_TRUE(d->setDatasetDatatype("Data", EDatatype::fromString(L"half")));
    ASSERT_TRUE(d->value3(v3));
    EXPECT_EQ(std::vector<float>(v3, v3 + 3), (std::vector<float>{1.0f, 0.5f, -2.0f}));
    // The texture path must widen the values as well. A one-dimensional array becomes one texel,
    // so its three values are its channels.
    ASSERT_TRUE(d->readTexture(t, 0, true));
    EXPECT_EQ(t.channels(), 3u);
    EXPECT_EQ(t.data()[2], -2.0f);
}

// A file may declare a huge "Data" whose chunks were never written; reading
// it must fail instead of allocating what the file only claims to hold.
TEST(WvfResourceNodes, DeclaredButUnstoredDataIsNotRead)
{
    NodeResources r;
    auto* d = add<WvfDataNode>(r.all, "d");
    // As floats this would take 60000 * 60000 * 3 * 4 bytes, about 43 GB, so a read that trusted
    // the shape would exhaust memory.
    const std::uint64_t dims[3] = {60000, 60000, 3};
    // The null buffer creates the dataset with its type and shape but supplies no values.
    ASSERT_TRUE(d->writeDataset("Data", nullptr, nativeFloatType(), 4, 3, dims));
    // Questions about shape and pixel size need only the declared dimensions and still succeed;
    // only reading the values is refused.
    EXPECT_EQ(d->dataDim(0), 60000u);
    EXPECT_EQ(d->widthPixels(0, true), 60000);
    Texture<float> t;
    EXPECT_FALSE(d->readTexture(t, 0, true));
    EXPECT_EQ(t.width(), 0u);
}

TEST(WvfResourceNodes, DataPixelSize)
{
    // A row combines a shape, a layout and a stored "WidthPixel", any of which may be absent, to
    // show which one decides the pixel size.
    struct Case {
        const char* name;
        std::vector<std::uint64_t> shape;   // empty: no "Data"
        std::vector<std::wstring> layout;
        int widthPixel;                     // -1: none stored
        int width, height;
    };
    // Width and height are settled separately. When the layout does not fit the rank, the node's
    // own width 5 is used, but the height, having no own value, falls back to the data's 4. One
    // dimension counts as height, leaving width 0. A single value has no pixel size, so the
    // default is returned as if there were no data.
    const Case cases[] = {
        {"dimensions", {4, 8, 3}, {}, -1, 8, 4},
        {"layout", {4, 8, 3}, {L"U", L"V", L"R,G,B"}, -1, 4, 8},
        {"layout of another rank", {4, 8, 3}, {L"U", L"V"}, 5, 5, 4},
        {"layout of another rank, no own value", {4, 8, 3}, {L"U", L"V"}, -1, 8, 4},
        {"one dimension", {100}, {}, -1, 0, 100},
        {"a single value", {1}, {}, -1, -7, -7},
        {"no data", {}, {}, -1, -7, -7},
        {"own value", {}, {}, 12, 12, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeResources r;
        auto* d = add<WvfDataNode>(r.all, "d");
        if (!c.shape.empty()) {
            // Multiplies the extents to get the number of zeros to write, for example 4 * 8 * 3 =
            // 96. The values do not matter here, only the shape.
            std::uint64_t n = 1;
            for (auto e : c.shape)
                n *= e;
            ASSERT_TRUE(writeFloats(d, "Data", std::vector<float>(n, 0.0f), c.shape));
        }
        if (!c.layout.empty()) {
            ASSERT_TRUE(d->setLayout(c.layout));
        }
        if (c.widthPixel >= 0) {
            ASSERT_TRUE(writeScalarInt(d, "WidthPixel", c.widthPixel));
        }
        // -7 cannot result from a shape, so it can only be the default handed back.
        EXPECT_EQ(d->widthPixels(-7, false), c.width);
        EXPECT_EQ(d->heightPixels(-7, false), c.height);
    }
}

TEST(WvfResourceNodes, ImageExtents)
{
    NodeResources r;
    auto* image = add<WvfImageNode>(r.all, "preview");
    EXPECT_EQ(image->imageWidth(-1), -1);
    EXPECT_EQ(image->imageHeight(-1), -1);
    ASSERT_TRUE(writeFloats(image, "Data", std::vector<float>(5, 0.0f)));
    // Once "Data" exists, the default is no longer used: in one dimension the only extent is the
    // height and the width is 0, not -1.
    EXPECT_EQ(image->imageWidth(-1), 0);
    EXPECT_EQ(image->imageHeight(-1), 5);
    ASSERT_TRUE(writeFloats(image, "Data", std::vector<float>(4 * 6 * 3, 0.0f), {4, 6, 3}));
    EXPECT_EQ(image->imageWidth(-1), 6);
    EXPECT_EQ(image->imageHeight(-1), 4);
    std::vector<std::uint64_t> shape;
    // Returns the full stored shape including the channels, which the width and height leave out.
    EXPECT_TRUE(image->dataShape(shape));
    EXPECT_EQ(shape, (std::vector<std::uint64_t>{4, 6, 3}));
}

TEST(WvfResourceNodes, CompressedDataTakesItsPixelSizeFromTheTree)
{
    NodeResources r;
    auto* box = add<WvfResourceCollectionNode>(r.all, "box");
    auto* jp2k = add<WvfJp2kCompressedDataNode>(box, "j");
    // The shape 3 x 4 is there to be ignored: if it were used, the width below would be 4 instead
    // of -1.
    ASSERT_TRUE(writeFloats(jp2k, "Data", std::vector<float>(12, 0.0f), {3, 4}));
    EXPECT_EQ(jp2k->widthPixels(-1, false), -1);   // never from the data's shape
    ASSERT_TRUE(writeScalarInt(box, "WidthPixel", 640));
    // The value is stored on the parent collection, which answers with it for itself and for its
    // child. A width alone does not produce a height.
    EXPECT_EQ(jp2k->widthPixels(-1, false), 640);
    EXPECT_EQ(box->widthPixels(-1, false), 640);
    EXPECT_EQ(box->heightPixels(-1, false), -1);
}

// Looks up layout, physical size and channel type on the node first and then on its ancestors, so
// a value on the collection acts as a default for its members until one of them has its own.
TEST(WvfResourceNodes, PropertiesInheritDownTheResourceTree)
{
    NodeResources r;
    auto* box = add<WvfResourceCollectionNode>(r.all, "box");
    auto* a = add<WvfDataNode>(box, "a");
    auto* b = add<WvfDataNode>(box, "b");
    ASSERT_TRUE(box->setLayout({L"V", L"U", L"R,G,B"}));
    ASSERT_TRUE(b->setLayout({L"V", L"U", L"X,Y,Z"}));
    EXPECT_EQ(layoutOf(a), (std::vector<std::wstring>{L"V", L"U", L"R,G,B"}));
    EXPECT_EQ(layoutOf(b), (std::vector<std::wstring>{L"V", L"U", L"X,Y,Z"}));

    ASSERT_TRUE(writeScalarFloat(box, "WidthMM", 30.0f));
    EXPECT_EQ(a->widthMM(0.0f, false), 30.0f);
    ASSERT_TRUE(a->setWidthMM(12.5f));
    EXPECT_EQ(a->widthMM(0.0f, false), 12.5f);
    // Written as a plain scalar float.
    EXPECT_EQ(a->datasetElementCount("WidthMM"), 1u);
    EXPECT_EQ(a->datasetScalarType("WidthMM", true), 1);
    EXPECT_EQ(a->heightMM(-2.0f, false), -2.0f);

    EChannelSemantic type;
    // Nothing is stored on the node or above it, so the call fails and the output is the empty
    // type.
    EXPECT_FALSE(a->channelType(type, false));
    EXPECT_TRUE(type.isNone());
    ASSERT_TRUE(box->setChannelType(EChannelSemantic::color(), false));
    ASSERT_TRUE(a->channelType(type, true));
    EXPECT_EQ(type, EChannelSemantic::color());
    // An empty "Type" says "no type", and is found.
    ASSERT_TRUE(a->setChannelType(EChannelSemantic(), false));
    ASSERT_TRUE(a->channelType(type, true));
    EXPECT_TRUE(type.isNone());
    // A name outside the table is kept as a run-time entry.
    ASSERT_TRUE(a->writeWString("Type", L"ExtinctionLength"));
    ASSERT_TRUE(a->channelType(type, true));
    EXPECT_EQ(type, EChannelSemantic::extinctionLength());
    EXPECT_EQ(type.name(), L"ExtinctionLength");
}

TEST(WvfResourceNodes, ChannelTypeSettersWriteTheDefaultLayouts)
{
    // byParameter chooses the setter under test: either the type is given directly, or it is
    // derived from the number of a representation parameter. The columns not in use hold
    // placeholders.
    struct Case {
        const char* name;
        bool byParameter;
        unsigned parameter;
        EChannelSemantic type;
        std::wstring typeText;
        std::vector<std::wstring> layout;
    };
    // The layout depends on the type: most put the image axes first, while Gauss lobes put
    // "Angles" in front. Channels with fixed meanings are joined in one axis name, such as
    // "R,G,B,Alpha". Parameter 10 has no type, which is written as an empty "Type" with an empty
    // layout.
    const Case cases[] = {
        {"normal", false, 0, EChannelSemantic::normal(), L"Normal", {L"V", L"U", L"X,Y,Z"}},
        {"colour", false, 0, EChannelSemantic::color(), L"Color", {L"V", L"U", L"R,G,B"}},
        {"gauss lobes", false, 0, EChannelSemantic::gaussLobe(), L"GaussLobe", {L"Angles", L"V", L"U", L"Params"}},
        {"fresnel", false, 0, EChannelSemantic::fresnel(), L"Fresnel", {L"V", L"U", L"Params"}},
        {"colour and alpha", false, 0, EChannelSemantic::fromIndex(9), L"ColorAlpha", {L"V", L"U", L"R,G,B,Alpha"}},
        {"parameter 20 (height)", true, 20, EChannelSemantic(), L"Height", {L"V", L"U", L"Height"}},
        {"parameter 13 (clear coat IOR)", true, 13, EChannelSemantic(), L"ClearCoatIOR", {L"V", L"U", L"Params"}},
        {"parameter 10 (none)", true, 10, EChannelSemantic(), L"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeResources r;
        auto* d = add<WvfDataNode>(r.all, "d");
        // A layout is already present, so the setter has to replace it, even when the new one is
        // empty.
        ASSERT_TRUE(d->setLayout({L"old"}));
        const auto parameter = static_cast<resource::ERepresentationParameter>(c.parameter);
        ASSERT_TRUE(c.byParameter ? d->setParameterChannelType(parameter, true) : d->setChannelType(c.type, true));
        // The default "?" tells an empty "Type" from a missing one; for parameter 10 the dataset
        // must exist and be empty.
        EXPECT_EQ(d->readWStringOr("Type", L"?"), c.typeText);
        bool utf8 = false;
        EXPECT_EQ(d->datasetScalarType("Type", false, &utf8), 3);
        EXPECT_TRUE(utf8);
        EXPECT_EQ(layoutOf(d), c.layout);
        // Without alsoLayout the layout stays.
        ASSERT_TRUE(d->setLayout({L"kept"}));
        ASSERT_TRUE(c.byParameter ? d->setParameterChannelType(parameter, false) : d->setChannelType(c.type, false));
        EXPECT_EQ(layoutOf(d), std::vector<std::wstring>{L"kept"});
    }
}

TEST(WvfResourceNodes, TextureOrigin)
{
    NodeResources r;
    auto* box = add<WvfResourceCollectionNode>(r.all, "box");
    auto* d = add<WvfDataNode>(box, "d");
    // 5 is no valid origin, so the 0 below shows that a failed lookup resets the output.
    int origin = 5;
    EXPECT_FALSE(d->textureOrigin(origin, false));
    EXPECT_EQ(origin, 0);
    // Origin 1 is stored by name as BOTTOM_LEFT, and origin 0 as TOP_LEFT.
    ASSERT_TRUE(box->setTextureOrigin(1));
    EXPECT_EQ(box->readWStringOr("TextureOrigin", L""), L"BOTTOM_LEFT");
    ASSERT_TRUE(d->writeWString("TextureOrigin", L"UPSIDE_DOWN"));   // no origin name
    // An unknown origin name is passed over and the search goes on to the parent, which gives 1.
    // An empty "Type", in contrast, ends the search for the channel type.
    EXPECT_TRUE(d->textureOrigin(origin, true));
    EXPECT_EQ(origin, 1);
    ASSERT_TRUE(d->setTextureOrigin(0));
    EXPECT_TRUE(d->textureOrigin(origin, true));
    EXPECT_EQ(origin, 0);
    // Only 0 and 1 are accepted. Other numbers write nothing, so the name stored before remains.
    EXPECT_FALSE(d->setTextureOrigin(2));
    EXPECT_FALSE(d->setTextureOrigin(-1));
    EXPECT_EQ(d->readWStringOr("TextureOrigin", L""), L"TOP_LEFT");
}

// Setters report a write that did not happen.
TEST(WvfResourceNodes, SettersOnAReadOnlyFileReportFailure)
{
    NodeResources r;
    add<WvfDataNode>(r.all, "d");
    r.f.reopen(true, true);
    // Looks the node up again by its full path, because the pointer made before the reopening
    // belongs to the earlier state of the file.
    auto* d = dynamic_cast<WvfDataNode*>(r.f.file->nodeAtPath("/com.orvex.Materials/M/com.orvex.Resources/d"));
    ASSERT_NE(d, nullptr);
    // The sink has to exist before the setters run, or their warnings would not be captured for
    // the count below.
    base::logging::CaptureSink sink;
    EXPECT_FALSE(d->setWidthMM(1.0f));
    EXPECT_FALSE(d->setTextureOrigin(1));
    EXPECT_FALSE(d->setChannelType(EChannelSemantic::color(), true));
    EXPECT_FALSE(d->setLayout({L"V", L"U"}));
    // Four setters fail, so at least four warnings are due. The count is a lower bound because one
    // setter may attempt more than one write, such as type and layout together.
    EXPECT_GE(countRecords(sink, Severity::warning, "File is read-only. No data written or removed."), 4u);
    EXPECT_TRUE(d->datasetNames(false).empty());
}

// ---- Files older than format 1.0 --------------------------------------------------------------

struct LegacyFile {
    MaterialFile f;
    WvfMaterialNode* material = nullptr;
    WvfResourceCollectionNode* all = nullptr;
    WvfDataNode* color = nullptr;
    WvfSvbrdfNode* svbrdf = nullptr;
    WvfResourceLookupOperatorNode* channel = nullptr;

    // Writes the same content whatever the version is: 0.9.0 for major 0, 1.2.0 for major 1.
    // Differences in the results can then come only from the version or from the noLegacy
    // argument.
    explicit LegacyFile(int major)
    {
        EXPECT_TRUE(f.file->writeVersion(WvfVersion(major, major == 0 ? 9 : 2, 0)));
        material = f.material("M");
        all = material->resources(true);
        color = add<WvfDataNode>(all, "Color");
        // The resource itself gets only an array of 2 rows, 3 columns and 3 channels. Layout,
        // type, size and origin are deliberately left off it, so any answer beyond the array's
        // shape must come from elsewhere.
        EXPECT_TRUE(writeFloats(color, "Data", std::vector<float>(2 * 3 * 3, 0.0f), {2, 3, 3}));
        svbrdf = addRepresentation<WvfSvbrdfNode>(material);
        auto* diffuse = addOperand<WvfLambertDiffuseModelNode>(svbrdf);
        // The operator refers to the resource by the name "Color". This reference is the link from
        // the resource back to the representation that uses it.
        channel = addChannel(diffuse, "Color", {"Color"});
        auto* info = add<WvfRepresentationInfoNode>(svbrdf, "com.orvex.MetaData");
        // The info of the representation holds both widths but no heights, so that the tests can
        // also see the default come back.
        EXPECT_TRUE(writeScalarFloat(info, "WidthMM", 120.0f));
        EXPECT_TRUE(writeScalarInt(info, "WidthPixel", 333));
        EXPECT_TRUE(info->writeAsciiString("RProcessingInfo", "scan"));
        auto* infos = material->createChild("com.orvex.ProcessingInfos",
                                            WvfCollectionNode<WvfProcessingInfoNode>::staticTypeKey(), true);
        // The name must match the "RProcessingInfo" written above. No "TextureOrigin" is stored
        // anywhere, which leaves the "RightHanded" flag as the source for the origin 1 expected of
        // old files.
        auto* processing = add<WvfProcessingInfoNode>(infos, "scan");
        const std::uint8_t rightHanded = 1;
        EXPECT_TRUE(processing->writeDataset("RightHanded", &rightHanded, nativeUInt8Type(), 1, 0, nullptr));
        // Layout and type sit on the operator that reads the resource, not on the resource.
        auto* meta = add<WvfMetaDataNode>(channel, "com.orvex.MetaData");
        EXPECT_TRUE(meta->writeStringList("Dimensions", {L"V", L"U", L"R,G,B"}));
        EXPECT_TRUE(meta->writeWString("Type", L"Color"));
    }
};

TEST(WvfResourceNodes, OldFilesKeepPropertiesInTheirFormerPlaces)
{
    struct Case {
        int major;
        bool noLegacy;
        bool legacy;   // whether the former places count
    };
    // The former places count only in a 0.x file and only when the caller does not exclude them.
    // The 1.x row has the same content and must ignore it even with noLegacy off.
    const Case cases[] = {{0, false, true}, {0, true, false}, {1, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + (c.noLegacy ? " noLegacy" : ""));
        LegacyFile l(c.major);
        std::vector<std::wstring> names;
        EXPECT_EQ(l.color->layout(names, c.noLegacy), c.legacy);
        const std::vector<std::wstring> expected =
            c.legacy ? std::vector<std::wstring>{L"V", L"U", L"R,G,B"} : std::vector<std::wstring>{};
        EXPECT_EQ(names, expected);
        EChannelSemantic type;
        EXPECT_EQ(l.color->channelType(type, c.noLegacy), c.legacy);
        EXPECT_EQ(type, c.legacy ? EChannelSemantic::color() : EChannelSemantic());
        // The width 120 is taken from the info of the representation that uses the resource.
        EXPECT_EQ(l.color->widthMM(-1.0f, c.noLegacy), c.legacy ? 120.0f : -1.0f);
        EXPECT_EQ(l.color->heightMM(-1.0f, c.noLegacy), -1.0f);   // the info has no height
        // The pixel width: through the layout found in the old place, or from the data.
        EXPECT_EQ(l.color->widthPixels(-1, c.noLegacy), 3);
        int origin = 7;
        EXPECT_EQ(l.color->textureOrigin(origin, c.noLegacy), c.legacy);
        EXPECT_EQ(origin, c.legacy ? 1 : 0);
        // The links back to operators and representations do not depend on the version or on
        // noLegacy.
        EXPECT_EQ(l.color->referencingOperators(), std::vector<WvfResourceLookupOperatorNode*>{l.channel});
        EXPECT_EQ(l.color->usingRepresentations(), std::vector<WvfRepresentationNode*>{l.svbrdf});
    }
}

// "Dimensions" on the node comes before "Dimensions" in its metadata child;
// neither is read in a 1.x file or with noLegacy.
TEST(WvfResourceNodes, OldLayoutsAndTypesOnTheNodeAndInItsMetadata)
{
    struct Case {
        int major;
        bool noLegacy;
    };
    for (const Case& c : {Case{0, false}, Case{0, true}, Case{1, false}}) {
        SCOPED_TRACE(std::to_string(c.major) + (c.noLegacy ? " noLegacy" : ""));
        LegacyFile l(c.major);
        // Same rule as in the test above, computed here: old file and former places allowed.
        const bool legacy = c.major == 0 && !c.noLegacy;
        auto* both = add<WvfDataNode>(l.all, "both");
        // The node and its metadata child get different names, so the result shows which of them
        // was read.
        ASSERT_TRUE(both->writeStringList("Dimensions", {L"V", L"U"}));
        ASSERT_TRUE(both->metaData(true)->writeStringList("Dimensions", {L"meta"}));
        // This node has nothing of its own, which forces the lookup on to the metadata child.
        auto* inMeta = add<WvfDataNode>(l.all, "inMeta");
        WvfMetaDataNode* meta = inMeta->metaData(true);
        ASSERT_NE(meta, nullptr);
        ASSERT_TRUE(meta->writeStringList("Dimensions", {L"V", L"U", L"X,Y,Z"}));
        ASSERT_TRUE(meta->writeWString("Type", L"Normal"));

        std::vector<std::wstring> names;
        EXPECT_EQ(both->layout(names, c.noLegacy), legacy);
        using Names = std::vector<std::wstring>;
        EXPECT_EQ(names, legacy ? Names({L"V", L"U"}) : Names());
        EXPECT_EQ(inMeta->layout(names, c.noLegacy), legacy);
        EXPECT_EQ(names, legacy ? Names({L"V", L"U", L"X,Y,Z"}) : Names());
        EChannelSemantic type;
        EXPECT_EQ(inMeta->channelType(type, c.noLegacy), legacy);
        // When no type is found, the fallback is returned. Alpha is stored nowhere here, so it
        // cannot be mistaken for a value that was read.
        EXPECT_EQ(inMeta->typeOr(EChannelSemantic::alpha(), c.noLegacy),
                  legacy ? EChannelSemantic::normal() : EChannelSemantic::alpha());
        // A "Layout" of its own always wins.
        ASSERT_TRUE(inMeta->setLayout({L"U", L"V", L"N"}));
        EXPECT_TRUE(inMeta->layout(names, c.noLegacy));
        EXPECT_EQ(names, (std::vector<std::wstring>{L"U", L"V", L"N"}));
    }
}

TEST(WvfResourceNodes, OldFilesTakeThePixelSizeFromTheRepresentationInfo)
{
    LegacyFile l(0);
    // Neither J nor D is named by an operator, and neither has a layout. J is compressed, so its
    // shape cannot supply a size either.
    auto* j = add<WvfJp2kCompressedDataNode>(l.all, "J");
    auto* d = add<WvfDataNode>(l.all, "D");
    ASSERT_TRUE(writeFloats(d, "Data", std::vector<float>(8, 0.0f), {2, 4}));
    EXPECT_EQ(j->widthPixels(-1, false), 333);
    EXPECT_EQ(j->widthPixels(-1, true), -1);
    EXPECT_EQ(j->heightPixels(-1, false), -1);   // the info states no height
    // In an old file the info's 333 comes before the 4 columns of the data when no layout is
    // known. "Color" in the same file has a layout through its operator and therefore reports its
    // own 3 columns.
    EXPECT_EQ(d->widthPixels(-1, false), 333);
    EXPECT_EQ(d->widthPixels(-1, true), 4);
    EXPECT_EQ(l.color->legacyRepresentationInfo(), l.svbrdf->representationInfo());
}

// ---- Colour specifications and representation info -----------------------------------------

TEST(WvfResourceNodes, ColourSpecVersions)
{
    MaterialFile f;
    auto* spec = add<WvfColorSpecNode>(f.file->colorSpecs(true), "D65");
    struct Case {
        const char* name;
        std::vector<std::int32_t> stored;   // empty: none
        WvfVersion version;
    };
    // The version needs exactly three numbers. The pair {2, 3} is not completed to 2.3.0 but gives
    // 1.0.0, the same as no version at all.
    const Case cases[] = {
        {"absent", {}, WvfVersion(1, 0, 0)},
        {"two values", {2, 3}, WvfVersion(1, 0, 0)},
        {"three values", {1, 2, 3}, WvfVersion(1, 2, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one node, so what the previous row wrote has to go first; otherwise the
        // "absent" case would depend on its position in the table.
        spec->removeDataset("Version");
        if (!c.stored.empty()) {
            ASSERT_TRUE(writeInts(spec, "Version", c.stored));
        }
        // hasVersion() reports only that the dataset exists. For the pair it is true, although
        // version() falls back to 1.0.0.
        EXPECT_EQ(spec->hasVersion(), !c.stored.empty());
        EXPECT_EQ(spec->version(), c.version);
        EXPECT_EQ(spec->versionMajor(), c.version.major);
        EXPECT_EQ(spec->versionMinor(), c.version.minor);
        EXPECT_EQ(spec->versionRevision(), c.version.revision);
    }
    spec->setVersion(WvfVersion(1, 4, 0), false, false);
    EXPECT_EQ(spec->version(), WvfVersion(1, 4, 0));
    // 1.0.0 is what a missing version means, so setting it removes the stored 1.4.0 instead of
    // writing a new dataset. Reading still gives 1.0.0.
    spec->setVersion(WvfVersion(1, 0, 0), false, false);
    EXPECT_FALSE(spec->hasVersion());
    EXPECT_EQ(spec->version(), WvfVersion(1, 0, 0));
}

TEST(WvfResourceNodes, RepresentationInfoReadsSingleValues)
{
    MaterialFile f;
    auto* info = add<WvfRepresentationInfoNode>(f.root(), "info");
    // With nothing stored, the getters hand back the caller's default, for the name as well as for
    // the numbers.
    EXPECT_EQ(info->widthMMOr(-1.0f), -1.0f);
    EXPECT_EQ(info->heightPixelOr(-1), -1);
    EXPECT_EQ(info->processingInfoName("none"), "none");
    ASSERT_TRUE(writeScalarFloat(info, "WidthMM", 12.0f));
    ASSERT_TRUE(writeFloats(info, "HeightMM", {1.0f, 2.0f}));   // two values: not a size
    ASSERT_TRUE(writeScalarInt(info, "WidthPixel", 64));
    // An array with one element counts as a single value, just like the scalar above. Two
    // elements, as in "HeightMM", do not, and the default is returned.
    ASSERT_TRUE(writeInts(info, "HeightPixel", {32}));
    ASSERT_TRUE(info->writeAsciiString("RProcessingInfo", "scan"));
    EXPECT_EQ(info->widthMMOr(-1.0f), 12.0f);
    EXPECT_EQ(info->heightMMOr(-1.0f), -1.0f);
    EXPECT_EQ(info->widthPixelOr(-1), 64);
    EXPECT_EQ(info->heightPixelOr(-1), 32);
    EXPECT_EQ(info->processingInfoName(""), "scan");
}

TEST(WvfResourceNodes, SpectrumArraysAndMetadataChildren)
{
    MaterialFile f;
    WvfBaseNode* holder = f.root()->createChild("holder", WvfRegularNode::staticTypeKey(), true);
    EXPECT_EQ(holder->spectrumArray("S", false), nullptr);
    // Puts a node of another type under the wanted name. The lookup checks the type as well and
    // must not return it.
    holder->createChild("S", WvfRegularNode::staticTypeKey(), true);
    EXPECT_EQ(holder->spectrumArray("S", false), nullptr);
    // With true the call has to deliver an array of the right type, even though the name "S" was
    // already in use.
    WvfSpectrumArrayNode* s = holder->spectrumArray("S", true);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->typeKey(), "com.orvex.SpectrumArray");
    // Finding the same pointer without creating shows that the array is now a regular part of the
    // tree.
    EXPECT_EQ(holder->spectrumArray("S", false), s);
    // findMetaData() only searches: it returns null until a metadata child is added explicitly.
    EXPECT_EQ(holder->findMetaData(), nullptr);
    add<WvfMetaDataNode>(holder, "com.orvex.MetaData");
    EXPECT_NE(holder->findMetaData(), nullptr);
}

} // namespace
