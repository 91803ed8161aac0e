/*
 * Tests how resource operators find the resources they name. The shared fixture builds a small
 * material tree, and the tests hang lookup, arithmetic and chunk lookup operators into it and
 * resolve their locations, index keys and channel/chunk keys back to nodes. Tables that need
 * another writer are made with h5py: the file is closed, changed by a Python script and reopened,
 * so nodes are then looked up again by path. Further tests cover what an operator learns from its
 * sources (layout, channel type, texture origin), with fallbacks to older ways of storing the same
 * facts.
 */
#include <Wvf/WvfResourceOperatorNodes.h>

#include "WvfMaterialFixture.h"

#include <gtest/gtest.h>

#include <cwchar>

using namespace wvftest;
using namespace wvf;

namespace {

// A material whose resources hold "Specular/Lobes" (a data node inside a
// collection), a MIP map "Color" with levels 0 and 1, a uniform "Gloss", and
// a representation with a lookup operator.
struct Operators {
    MaterialFile f;
    WvfMaterialNode* material = nullptr;
    WvfResourceCollectionNode* all = nullptr;
    // Inner collection used as a context of its own: "Lobes" resolves from here, while
    // "Specular/Lobes" does not.
    WvfResourceCollectionNode* specular = nullptr;
    WvfDataNode* lobes = nullptr;
    // Counts as a resource but not as a data node, so it separates source() from dataSource() in
    // the tests.
    WvfMipMapNode* color = nullptr;
    WvfDataNode* color0 = nullptr;
    WvfUniformNode* gloss = nullptr;
    WvfSvbrdfNode* svbrdf = nullptr;

    // Builds the tree from the top down, since each node needs its parent. The Svbrdf node is the
    // material's first representation and so is reached as "0", which kChunksPath relies on; a
    // representation added later by a test becomes "1".
    explicit Operators(bool lazy = false) : f(lazy)
    {
        material = f.material("M");
        all = material->resources(true);
        specular = add<WvfResourceCollectionNode>(all, "Specular");
        lobes = add<WvfDataNode>(specular, "Lobes");
        color = add<WvfMipMapNode>(all, "Color");
        // createChild returns the base node type, so the cast is what gives access as a data node.
        // Levels are children named by their number, which is why "Color/0" works as a location.
        color0 = dynamic_cast<WvfDataNode*>(color->createChild("0", WvfDataNode::staticTypeKey(), false));
        color->createChild("1", WvfDataNode::staticTypeKey(), false);
        gloss = add<WvfUniformNode>(all, "Gloss");
        svbrdf = addRepresentation<WvfSvbrdfNode>(material);
    }
};

// An arithmetic operator reads its operation from the text stored under "Operation" and has none
// until that is written. The table pins the index that belongs to each name, so reordering the
// enumeration breaks this test.
TEST(WvfResourceOperators, Operations)
{
    Operators o;
    auto* arithmetic = add<WvfArithmeticResourceOperatorNode>(o.svbrdf->resources(true), "Sum");
    EXPECT_TRUE(arithmetic->operation().isNone());
    struct Case {
        const wchar_t* text;
        int index;
    };
    const Case cases[] = {{L"lookup", 0}, {L"mul", 1}, {L"add", 2}, {L"div", 3}, {L"sub", 4}, {L"chunklookup", 5},
                          {L"pow", 6}};
    for (const Case& c : cases) {
        // Copies the wide text character by character into a narrow string for the trace, which
        // works because the operation names are plain ASCII.
        SCOPED_TRACE(std::string(c.text, c.text + std::wcslen(c.text)));
        ASSERT_TRUE(arithmetic->writeWString("Operation", c.text));
        EXPECT_EQ(arithmetic->operation().index(), c.index);
        EXPECT_EQ(arithmetic->operation().name(), c.text);
    }
    // These two operator types report a fixed operation without anything being written: index 0 is
    // "lookup" and index 5 is "chunklookup".
    EXPECT_EQ(add<WvfResourceLookupOperatorNode>(o.svbrdf->resources(true), "L")->operation(),
              EResourceOperation::fromIndex(0));
    EXPECT_EQ(add<WvfChunkLookupOperatorNode>(o.svbrdf->resources(true), "C")->operation(),
              EResourceOperation::fromIndex(5));
}

// Resolution walks the location part by part from the context node. It runs on an eager and a lazy
// tree, because the answers must not depend on whether children were loaded beforehand.
TEST(WvfResourceOperators, LocationsResolveFromTheContext)
{
    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy" : "eager");
        Operators o(lazy);
        // resource is the expected answer of resolveSource and data that of resolveDataSource.
        // They differ where the location leads to a resource that is no data node, such as
        // "Gloss": the first finds it, the second gives null.
        struct Case {
            WvfBaseNode* context;
            std::string location;
            WvfResourceNode* resource;
            WvfDataNode* data;
        };
        // For "Specular/../Specular/Lobes" the walk goes down to Specular, back up to the
        // resources and down again to Lobes. "." stays in place, and a backslash separates parts
        // just as a slash does.
        const Case cases[] = {
            {o.all, "Specular/Lobes", o.lobes, o.lobes},
            {o.all, "Specular/../Specular/Lobes", o.lobes, o.lobes},
            {o.all, "./Specular/./Lobes", o.lobes, o.lobes},
            {o.all, "Specular\\Lobes", o.lobes, o.lobes},
            {o.all, "", o.all, nullptr},
            {o.lobes, "", o.lobes, o.lobes},
            {o.specular, "Lobes", o.lobes, o.lobes},
            {o.specular, "../Gloss", o.gloss, nullptr},
            {o.all, "Color", o.color, nullptr},
            {o.all, "Color/0", o.color0, o.color0},
            {o.all, "Gloss", o.gloss, nullptr},
            {o.all, "Specular/Missing", nullptr, nullptr},
            // ".." above the material's resources leaves the resource tree.
            {o.all, "../com.orvex.Resources/Gloss", nullptr, nullptr},
            // The resources collection is a resource node itself.
            {o.material, "com.orvex.Resources/Gloss", o.gloss, nullptr},
            // A walk through a node that is no resource fails.
            {o.material, "com.orvex.Representations/0/com.orvex.Resources", nullptr, nullptr},
            // A location naming something that is no resource.
            {o.material, "com.orvex.Representations", nullptr, nullptr},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.location);
            EXPECT_EQ(WvfResourceOperatorNode::resolveSource(c.context, c.location), c.resource);
            EXPECT_EQ(WvfResourceOperatorNode::resolveDataSource(c.context, c.location), c.data);
        }
        // A null context is allowed and resolves to null.
        EXPECT_EQ(WvfResourceOperatorNode::resolveSource(nullptr, "Gloss"), nullptr);
    }
}

// resourceLocation and locationPath give the path relative to the material's resources, so
// resolving that path from the resources collection must return the same node.
TEST(WvfResourceOperators, LocationsOfResources)
{
    Operators o;
    struct Case {
        WvfResourceNode* node;
        std::string location;
    };
    const Case cases[] = {{o.lobes, "Specular/Lobes"}, {o.color0, "Color/0"}, {o.color, "Color"}, {o.gloss, "Gloss"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        std::string location;
        EXPECT_TRUE(c.node->resourceLocation(location));
        EXPECT_EQ(location, c.location);
        EXPECT_EQ(c.node->locationPath(), c.location);
        // The location leads back to the node.
        EXPECT_EQ(WvfResourceOperatorNode::resolveSource(o.all, location), c.node);
    }
    // The resources collection is the point that paths are measured from, so its own path has no
    // parts.
    EXPECT_EQ(o.all->locationPath(), "");
    // A collection has a place in the tree but answers no location.
    EXPECT_EQ(o.specular->locationPath(), "Specular");
    // Filled beforehand because the call below is expected to refuse; the test pins the return
    // value and leaves open what happens to the text.
    std::string location = "x";
    EXPECT_FALSE(o.specular->resourceLocation(location));
}

// source(i) resolves the i-th stored location, by default from the resources of the material
// around the operator, or from a context passed as second argument. dataSource(i) does the same
// but answers null unless the result is a data node.
TEST(WvfResourceOperators, SourcesByIndex)
{
    Operators o;
    auto* op = addChannel(o.svbrdf, "Color", {"Color", "Color/0", "Specular/Lobes", "Nowhere"});
    // The count is that of the stored locations, not of those that resolve: "Nowhere" is included
    // although source(3) is null.
    EXPECT_EQ(op->sourceCount(), 4u);
    EXPECT_EQ(op->source(0), o.color);
    EXPECT_EQ(op->dataSource(0), nullptr);   // a MIP map is no stored array
    EXPECT_EQ(op->source(1), o.color0);
    EXPECT_EQ(op->dataSource(1), o.color0);
    EXPECT_EQ(op->dataSource(2), o.lobes);
    EXPECT_EQ(op->source(3), nullptr);
    // With four locations the valid indices are 0 to 3, so index 4 is past the end and gives null
    // instead of failing.
    EXPECT_EQ(op->source(4), nullptr);
    EXPECT_EQ(op->dataSource(4), nullptr);
    EXPECT_EQ(op->source(2, o.specular), nullptr);       // "Specular/Lobes" from inside Specular
    // The context replaces the default one: inside the MIP map there are only the levels "0" and
    // "1", so neither "Color" nor "Color/0" leads anywhere.
    EXPECT_EQ(op->source(0, o.color), nullptr);
    EXPECT_EQ(op->dataSource(1, o.color), nullptr);

    // Older files name the sources "Sources"; an empty new list does not hide them.
    auto* old = add<WvfResourceLookupOperatorNode>(o.svbrdf->resources(true), "Old");
    EXPECT_EQ(old->sourceCount(), 0u);
    EXPECT_EQ(old->source(0), nullptr);
    EXPECT_EQ(old->dataSource(0), nullptr);
    ASSERT_TRUE(writeLocations(old, {"Gloss", "Specular/Lobes"}, "Sources"));
    // An extent of zero makes a dataset that exists but holds no entries. The reader therefore has
    // to test for entries, not just for the presence of "ResourceLocations", before it falls back
    // to "Sources".
    const std::uint64_t none[1] = {0};
    ASSERT_TRUE(old->writeDataset("ResourceLocations", nullptr, nativeInt32Type(), 4, 1, none));
    EXPECT_EQ(old->sourceCount(), 2u);
    EXPECT_EQ(old->source(0), o.gloss);
    EXPECT_EQ(old->dataSource(1), o.lobes);
    std::vector<std::string> locations;
    // The plain list of locations must take the same fallback as sourceCount and source, or
    // indices and names would disagree.
    EXPECT_TRUE(old->resourceLocations(locations));
    EXPECT_EQ(locations, (std::vector<std::string>{"Gloss", "Specular/Lobes"}));

    // Without a material there is no default context.
    auto* loose = add<WvfResourceLookupOperatorNode>(o.f.root(), "loose");
    ASSERT_TRUE(writeLocations(loose, {"Gloss"}));
    // The operator sits directly below the root, so the location fails without a context and
    // resolves once the resources collection is passed.
    EXPECT_EQ(loose->source(0), nullptr);
    EXPECT_EQ(loose->source(0, o.all), o.gloss);
}

// A key for a lookup operator is an index in square brackets, and the whole key has to match. With
// two sources, "[1]" gives Gloss and "[2]" is out of range. A sign, an inner space, trailing text,
// missing brackets or the channel/chunk form all give null.
TEST(WvfResourceOperators, LookupKeys)
{
    Operators o;
    auto* op = addChannel(o.svbrdf, "Lobes", {"Specular/Lobes", "Gloss"});
    struct Case {
        const char* key;
        WvfResourceNode* expected;
    };
    const Case cases[] = {{"", o.lobes},     {"[0]", o.lobes},  {"[1]", o.gloss}, {"[2]", nullptr},
                          {"[-1]", nullptr}, {"1", nullptr},    {"[1]x", nullptr}, {"[ 1]", nullptr},
                          {"[]", nullptr},   {"(0,1)", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(op->nodeForKey(c.key, nullptr), c.expected);
    }
    // The context is handed on to the lookup: "[0]" stands for "Specular/Lobes", which does not
    // exist below Specular.
    EXPECT_EQ(op->nodeForKey("[0]", o.specular), nullptr);
}

// walkNodePath follows every part except the last and returns the node reached, that is, the one
// in which the last part would be looked up. The last part itself is not checked, so "x" and
// "anything" need not exist.
TEST(WvfResourceOperators, WalkingNodePaths)
{
    Operators o;
    EXPECT_EQ(walkNodePath(o.all, {}), nullptr);
    EXPECT_EQ(walkNodePath(o.material, {"anything"}), o.material);   // one part: the start itself
    // Only "Specular" is walked; "Lobes" is left for the caller to look up, so the answer is the
    // collection and not the data node.
    EXPECT_EQ(walkNodePath(o.all, {"Specular", "Lobes"}), o.specular);
    EXPECT_EQ(walkNodePath(o.all, {"Specular", "..", "x"}), o.all);
    // The walk may not climb out of the material's resources, even when the last part would not be
    // reached anyway.
    EXPECT_EQ(walkNodePath(o.all, {"..", "x"}), nullptr);
    EXPECT_EQ(walkNodePath(o.material, {"com.orvex.Resources", "x"}), o.all);
    // Representation "0" exists but is no resource, so the walk stops there, whereas the resources
    // collection in the line before may be entered.
    EXPECT_EQ(walkNodePath(o.material, {"com.orvex.Representations", "0", "x"}), nullptr);
    EXPECT_EQ(walkNodePath(nullptr, {"x"}), nullptr);
}

// ---- Chunk lookup operators ---------------------------------------------------------------

// Adds the table "ChannelChunkPairs" with h5py, the way another writer stores it.
void writePairs(MaterialFile& f, const std::string& operatorPath, const std::string& pairs,
                const std::string& chunkType = "<i4")
{
    // The file has to be closed before h5py opens it for writing. This also ends the life of the
    // node tree, so pointers taken from the fixture earlier must not be used after this function;
    // callers fetch their nodes again with nodeAtPath.
    f.file.reset();
    const auto result = runPython(f.dir, "import h5py, numpy\n"
                                         "with h5py.File('" + f.path + "', 'r+') as h:\n"
                                         "    t = numpy.dtype([('Channel', '<i4'), ('Chunk', '" + chunkType + "')])\n"
                                         "    h['" + operatorPath + "'].create_dataset('ChannelChunkPairs', data=numpy.array(" + pairs + ", dtype=t))\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // Opens the changed file again, in lazy mode, so that the nodes see the table that Python
    // added.
    f.reopen(false, true);
}

// Path of an operator named "Chunks" in the fixture's own representation, number 0. Tests use it
// to find the operator again after a reopen.
const std::string kChunksPath = "/com.orvex.Materials/M/com.orvex.Representations/0/com.orvex.Resources/Chunks";

// Row i of the pair table belongs to location i. Here (0,0) is c00, (0,1) is c01, (1,0) is c10,
// and the second (1,0) belongs to "Gloss".
TEST(WvfResourceOperators, ChunkTables)
{
    WVF_REQUIRE_H5PY();
    Operators o;
    // Second representation of the material, hence the "1" in the path below in place of the "0"
    // in kChunksPath.
    auto* btf = addRepresentation<WvfDfmfNode>(o.material);
    auto* chunks = add<WvfChunkLookupOperatorNode>(btf->resources(true), "Chunks");
    for (const char* name : {"c00", "c01", "c10"})
        add<WvfDataNode>(o.all, name);
    ASSERT_TRUE(writeLocations(chunks, {"c00", "c01", "c10", "Gloss"}));
    const std::string path = "/com.orvex.Materials/M/com.orvex.Representations/1/com.orvex.Resources/Chunks";
    writePairs(o.f, path, "[(0, 0), (0, 1), (1, 0), (1, 0)]");

    auto* op = dynamic_cast<WvfChunkLookupOperatorNode*>(o.f.file->nodeAtPath(path));
    ASSERT_NE(op, nullptr);
    std::vector<std::string> locations;
    std::vector<WvfChunkLookupOperatorNode::ChannelChunk> pairs;
    ASSERT_TRUE(op->channelChunkPairs(locations, pairs));
    EXPECT_EQ(locations.size(), 4u);
    EXPECT_EQ(pairs, (std::vector<WvfChunkLookupOperatorNode::ChannelChunk>{{0, 0}, {0, 1}, {1, 0}, {1, 0}}));
    // The table names channels 0 and 1. Channel 0 has chunks 0 and 1.
    EXPECT_EQ(op->channelCount(), 2);
    EXPECT_EQ(op->chunkCount(0), 2);
    EXPECT_EQ(op->chunkCount(1), 1);   // a pair listed twice counts once
    EXPECT_EQ(op->chunkCount(2), 0);

    // Fetched from the reopened file, as o.all belonged to the tree that writePairs closed.
    WvfBaseNode* all = o.f.file->nodeAtPath("/com.orvex.Materials/M/com.orvex.Resources");
    struct Case {
        const char* key;
        const char* expected;   // name of the resource, or null
    };
    // A chunk key is "(channel,chunk)" with both parentheses. "(1,0)" is listed twice and must
    // give c10, so the first matching row wins over the later "Gloss" row. "(1,1)" and "(2,0)" are
    // well formed but not in the table.
    const Case cases[] = {{"(0,0)", "c00"}, {"(0,1)", "c01"}, {"(1,0)", "c10"},   {"(1,1)", nullptr},
                          {"(2,0)", nullptr}, {"0,1", nullptr}, {"(0,1", nullptr}, {"[0]", nullptr},
                          {"(-1,0)", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        WvfResourceNode* found = op->nodeForKey(c.key, nullptr);
        if (!c.expected) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->name(), c.expected);
        // Passing the material's resources explicitly must give the same node as passing null,
        // which shows what the default context is.
        EXPECT_EQ(op->nodeForKey(c.key, all), found);
    }
    EXPECT_EQ(op->chunkSource(0, 1, nullptr)->name(), "c01");
    EXPECT_EQ(op->nodeForKey("(0,0)", op), nullptr);   // no "c00" below the operator
}

// All chunks sit in channel 0, so the order of the two numbers matters: "(0,3)" is channel 0,
// chunk 3, found in row 3 and thus c03. Read the other way round it would ask for channel 3, which
// the table lacks.
TEST(WvfResourceOperators, ChunkKeysNameChannelAndChunk)
{
    WVF_REQUIRE_H5PY();
    Operators o;
    auto* chunks = add<WvfChunkLookupOperatorNode>(o.svbrdf->resources(true), "Chunks");
    for (const char* name : {"c00", "c01", "c02", "c03"})
        add<WvfDataNode>(o.all, name);
    ASSERT_TRUE(writeLocations(chunks, {"c00", "c01", "c02", "c03"}));
    writePairs(o.f, kChunksPath, "[(0, 0), (0, 1), (0, 2), (0, 3)]");
    auto* op = dynamic_cast<WvfChunkLookupOperatorNode*>(o.f.file->nodeAtPath(kChunksPath));
    ASSERT_NE(op, nullptr);
    WvfResourceNode* found = op->nodeForKey("(0,3)", nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name(), "c03");
    EXPECT_EQ(op->nodeForKey("0,3", nullptr), nullptr);
    EXPECT_EQ(op->nodeForKey("(0,4)", nullptr), nullptr);
}

// Two kinds of mismatch behave differently. A table with more pairs than locations makes
// channelChunkPairs answer false, and the operator then acts as if it had no channels. A "Chunk"
// column that is not of 32-bit integers raises std::bad_variant_access.
TEST(WvfResourceOperators, ChunkTablesThatDoNotMatch)
{
    WVF_REQUIRE_H5PY();
    struct Case {
        const char* name;
        std::vector<std::string> locations;
        std::string pairs;
        std::string chunkType;
        bool badColumn; // raises the variant's access error instead of answering false
    };
    const Case cases[] = {
        {"fewer locations than pairs", {"Gloss"}, "[(0, 0), (0, 1)]", "<i4", false},
        {"a chunk column of floats", {"Gloss"}, "[(0, 0.0)]", "<f4", true},
        {"a chunk column of 64-bit integers", {"Gloss"}, "[(0, 0)]", "<i8", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh fixture, because writePairs adds a dataset under a fixed name
        // and closes the old tree.
        Operators o;
        auto* chunks = add<WvfChunkLookupOperatorNode>(o.svbrdf->resources(true), "Chunks");
        ASSERT_TRUE(writeLocations(chunks, c.locations));
        writePairs(o.f, kChunksPath, c.pairs, c.chunkType);
        auto* op = dynamic_cast<WvfChunkLookupOperatorNode*>(o.f.file->nodeAtPath(kChunksPath));
        ASSERT_NE(op, nullptr);
        std::vector<std::string> locations;
        std::vector<WvfChunkLookupOperatorNode::ChannelChunk> pairs;
        if (c.badColumn) {
            EXPECT_THROW(op->channelChunkPairs(locations, pairs), std::bad_variant_access);
            // Both counts are worked out from the same table, so the access error reaches their
            // callers as well.
            EXPECT_THROW(op->channelCount(), std::bad_variant_access);
            EXPECT_THROW(op->chunkCount(0), std::bad_variant_access);
            // Listing the resources a representation uses never fails on it.
            // (The file was rewritten by h5py, so the representation is
            // looked up again rather than taken from the fixture.)
            WvfRepresentationNode* representation = op->enclosingRepresentation();
            ASSERT_NE(representation, nullptr);
            std::vector<WvfResourceNode*> used;
            EXPECT_NO_THROW(representation->usedResources(used));
        } else {
            EXPECT_FALSE(op->channelChunkPairs(locations, pairs));
            // Two pairs with one location leave the second pair without a resource. The whole
            // table is then dropped, so even "(0,0)", which has a location, is not found.
            EXPECT_EQ(op->channelCount(), 0);
            EXPECT_EQ(op->nodeForKey("(0,0)", nullptr), nullptr);
        }
    }
}

TEST(WvfResourceOperators, OlderChunkTablesAreEnumerationsOfLookups)
{
    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy" : "eager");
        // The tree is built in eager mode in both passes; the lazy flag takes effect at the reopen
        // further down.
        Operators o;
        auto* chunks = add<WvfChunkLookupOperatorNode>(o.svbrdf->resources(true), "Chunks");
        // The table and its channels are both enumerations with this same type key: the outer one
        // counts channels, the inner one counts the chunks of a channel.
        const std::string tableKey = WvfEnumerationNode<WvfRegularNode, WvfRegularNode>::staticTypeKey();
        WvfBaseNode* table = chunks->createChild("com.orvex.ResourceLocations", tableKey, true);
        const std::vector<std::vector<std::string>> channels = {{"Gloss", "Specular/Lobes"}, {"Color/0"}};
        for (std::size_t i = 0; i < channels.size(); ++i) {
            WvfBaseNode* channel = table->createChild(intToText(static_cast<int>(i)), tableKey, false);
            for (std::size_t j = 0; j < channels[i].size(); ++j) {
                auto* lookup = add<WvfResourceLookupOperatorNode>(channel, intToText(static_cast<int>(j)));
                // A chunk takes only the first location of its lookup, so the second entry must
                // not show up in the list checked below.
                ASSERT_TRUE(writeLocations(lookup, {channels[i][j], "ignored"}));
            }
        }
        o.f.reopen(false, lazy);
        auto* op = dynamic_cast<WvfChunkLookupOperatorNode*>(o.f.file->nodeAtPath(kChunksPath));
        ASSERT_NE(op, nullptr);
        std::vector<std::string> locations;
        std::vector<WvfChunkLookupOperatorNode::ChannelChunk> pairs;
        ASSERT_TRUE(op->channelChunkPairs(locations, pairs));
        // The nested form is flattened channel by channel into the same two lists as the newer
        // table gives: channel 0 supplies the first two locations and the pairs (0,0) and (0,1),
        // channel 1 supplies "Color/0" and (1,0).
        EXPECT_EQ(locations, (std::vector<std::string>{"Gloss", "Specular/Lobes", "Color/0"}));
        EXPECT_EQ(pairs, (std::vector<WvfChunkLookupOperatorNode::ChannelChunk>{{0, 0}, {0, 1}, {1, 0}}));
        EXPECT_EQ(op->channelCount(), 2);
        EXPECT_EQ(op->chunkCount(0), 2);
        EXPECT_EQ(op->chunkCount(1), 1);
        ASSERT_NE(op->nodeForKey("(0,1)", nullptr), nullptr);
        EXPECT_EQ(op->nodeForKey("(0,1)", nullptr)->name(), "Lobes");
        EXPECT_EQ(op->nodeForKey("(1,0)", nullptr)->locationPath(), "Color/0");

        // A chunk that is no lookup operator spoils the table.
        WvfBaseNode* channel1 = op->getChild("com.orvex.ResourceLocations")->getChild("1");
        // The plain node becomes chunk 1 of channel 1. The table is read anew on the next call, so
        // the addition turns a result that was just valid into a refusal.
        ASSERT_NE(channel1->createChild("1", WvfRegularNode::staticTypeKey(), false), nullptr);
        EXPECT_FALSE(op->channelChunkPairs(locations, pairs));
    }
}

// ---- What the sources state ----------------------------------------------------------------

TEST(WvfResourceOperators, LayoutAndTypeOfTheFirstSourceThatStatesThem)
{
    // The sources are asked in order and the first one that states the value wins. "Missing" does
    // not resolve and "Plain" states nothing, so both are passed over and "Stated" answers.
    Operators o;
    auto* plain = add<WvfDataNode>(o.all, "Plain");
    auto* stated = add<WvfDataNode>(o.all, "Stated");
    ASSERT_TRUE(stated->setLayout({L"V", L"U", L"C"}));
    ASSERT_TRUE(stated->setChannelType(EChannelSemantic::normal(), false));
    ASSERT_NE(plain, nullptr);
    auto* op = addChannel(o.svbrdf, "Normal", {"Missing", "Plain", "Stated"});
    std::vector<std::wstring> layout;
    ASSERT_TRUE(op->sourcesLayout(layout));
    EXPECT_EQ(layout, (std::vector<std::wstring>{L"V", L"U", L"C"}));
    EChannelSemantic type;
    ASSERT_TRUE(op->sourcesType(type));
    EXPECT_EQ(type, EChannelSemantic::normal());

    // No source states them: the operator's older description does.
    auto* described = addChannel(o.svbrdf, "Color", {"Plain"});
    // layout and type still hold the values found above. A failed query must clear them, so that a
    // caller cannot mistake an earlier answer for this one.
    EXPECT_FALSE(described->sourcesLayout(layout));
    EXPECT_TRUE(layout.empty());
    EXPECT_FALSE(described->sourcesType(type));
    EXPECT_TRUE(type.isNone());
    WvfMetaDataNode* meta = described->metaData(true);
    ASSERT_NE(meta, nullptr);
    // The fallback reads "Dimensions" for the layout and "Type" for the channel type from the
    // operator's metadata.
    ASSERT_TRUE(meta->writeStringList("Dimensions", {L"U", L"V"}));
    ASSERT_TRUE(meta->writeWString("Type", L"Height"));
    ASSERT_TRUE(described->sourcesLayout(layout));
    EXPECT_EQ(layout, (std::vector<std::wstring>{L"U", L"V"}));
    ASSERT_TRUE(described->sourcesType(type));
    EXPECT_EQ(type, EChannelSemantic::height());
}

// The origin is asked for one source by its index, unlike layout and type, which are searched for
// across the sources.
TEST(WvfResourceOperators, TextureOriginOfASource)
{
    Operators o;
    ASSERT_TRUE(o.color->setTextureOrigin(1));
    auto* op = addChannel(o.svbrdf, "Color", {"Color/0", "Gloss", "Missing"});
    ETextureOrigin origin;
    // Level 0 inherits the origin its MIP map states.
    ASSERT_TRUE(op->sourceTextureOrigin(origin, 0));
    EXPECT_EQ(origin, ETextureOrigin::fromIndex(1));
    // Index 1 is a uniform that states no origin, index 2 a location that does not resolve, and
    // index 5 is past the end of the three sources.
    for (std::size_t index : {1u, 2u, 5u}) {
        SCOPED_TRACE(index);
        // Set to the other value first, so that the reset to index 0 on failure can be seen.
        origin = ETextureOrigin::fromIndex(1);
        EXPECT_FALSE(op->sourceTextureOrigin(origin, index));
        EXPECT_EQ(origin, ETextureOrigin::fromIndex(0));
    }
}

// When no source states an origin, files of major version 0 take it from "RightHanded" in the
// processing info that the representation names. The operator's only location is "Missing", so
// nothing but this fallback can answer.
TEST(WvfResourceOperators, TextureOriginOfOlderFilesFromTheProcessingInfo)
{
    WVF_REQUIRE_H5PY();
    lxtest::TempDir dir;
    const std::string path = dir.file("old.wvf");
    struct Case {
        int major;
        int rightHanded;
        bool found;
        int origin;
    };
    // In version 0 a RightHanded of 1 gives origin 1 and a 0 gives origin 0, both counted as
    // found. In version 1 the same flag is ignored, and the result is not found with origin 0.
    const Case cases[] = {{0, 1, true, 1}, {0, 0, true, 0}, {1, 1, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.major * 10 + c.rightHanded);
        // The script writes the groups and type keys by hand to control the version attributes.
        // The link to follow is "RProcessingInfo" in the representation's metadata, whose value
        // "P" names the entry among the material's processing infos.
        const auto r = runPython(dir, "import h5py, numpy as np\n"
            "f = h5py.File('" + path + "', 'w')\n"
            "f.attrs['wvf.version.major'] = np.int32(" + std::to_string(c.major) + ")\n"
            "f.attrs['wvf.version.minor'] = np.int32(4)\n"
            "f.attrs['wvf.version.revision'] = np.int32(0)\n"
            "def group(p, key):\n"
            "    g = f.require_group(p)\n"
            "    g.attrs['wvf.type'] = key\n"
            "    return g\n"
            "group('com.orvex.Materials', 'com.orvex.Collection<com.orvex.Material>')\n"
            "m = 'com.orvex.Materials/M'\n"
            "group(m, 'com.orvex.Material')\n"
            "group(m + '/com.orvex.ProcessingInfos', 'com.orvex.Collection<com.orvex.ProcessingInfo>')\n"
            "group(m + '/com.orvex.ProcessingInfos/P', 'com.orvex.ProcessingInfo')['RightHanded'] = np.uint8(" +
            std::to_string(c.rightHanded) + ")\n"
            "group(m + '/com.orvex.Representations', 'com.orvex.Enumeration<com.orvex.Representation>')\n"
            "r = group(m + '/com.orvex.Representations/0', 'com.orvex.Svbrdf')\n"
            "group(r.name + '/com.orvex.MetaData', 'com.orvex.RepresentationInfo')['RProcessingInfo'] = 'P'\n"
            "group(r.name + '/com.orvex.Resources', 'com.orvex.Collection<com.orvex.ResourceOperator>')\n"
            "op = group(r.name + '/com.orvex.Resources/Color', 'com.orvex.ResourceLookupOperator')\n"
            "op['ResourceLocations'] = np.array([b'Missing'], dtype=h5py.string_dtype('ascii'))\n"
            "f.close()\n");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // Local to the loop body, so the file is closed before the next pass writes the same path
        // again.
        WvfFile file(wide(path), false, true, false);
        ASSERT_TRUE(file.isOpen());
        auto* op = dynamic_cast<WvfResourceOperatorNode*>(
            file.findNode("com.orvex.Materials/M/com.orvex.Representations/0/com.orvex.Resources/Color"));
        ASSERT_NE(op, nullptr);
        ETextureOrigin origin;
        EXPECT_EQ(op->sourceTextureOrigin(origin, 0), c.found);
        EXPECT_EQ(origin, ETextureOrigin::fromIndex(c.origin));
    }
}

// Operands live in a child collection called "Operands" that is absent at first. Reading accessors
// cope with that by giving null or zero, and only operandsOrCreate(true) adds it.
TEST(WvfResourceOperators, OperandsOfArithmeticOperators)
{
    Operators o;
    auto* sum = add<WvfArithmeticResourceOperatorNode>(o.svbrdf->resources(true), "Sum");
    EXPECT_EQ(sum->operands(), nullptr);
    EXPECT_EQ(sum->operandsOrCreate(false), nullptr);
    EXPECT_EQ(sum->operandCount(), 0);
    EXPECT_EQ(sum->operand(0), nullptr);
    auto* all = sum->operandsOrCreate(true);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->name(), "Operands");
    EXPECT_EQ(sum->operands(), all);
    // Operands are found by their number as a name, so operand(0) is the child "0".
    auto* first = add<WvfResourceLookupOperatorNode>(all, "0");
    auto* second = add<WvfChunkLookupOperatorNode>(all, "1");
    add<WvfDataNode>(all, "2");
    // The count takes in every child, including the data node, while operand(2) is null because
    // that child is no operator. Code that loops up to the count must therefore check each result.
    EXPECT_EQ(sum->operandCount(), 3);
    EXPECT_EQ(sum->operand(0), first);
    EXPECT_EQ(sum->operand(1), second);
    EXPECT_EQ(sum->operand(2), nullptr);   // no operator
    EXPECT_EQ(sum->operand(3), nullptr);
    EXPECT_EQ(sum->operand(-1), nullptr);
}

// The macro stands for the resources of the material around a node. The start may be an operator
// deep inside the material or the material itself.
TEST(WvfResourceOperators, MaterialResourcesNamedByTheMacro)
{
    Operators o;
    auto* op = addChannel(o.svbrdf, "Color", {"Color"});
    EXPECT_EQ(materialResourcesAtMacro(op), o.all);
    EXPECT_EQ(materialResourcesAtMacro(o.material), o.all);
    EXPECT_EQ(materialResourcesAtMacro(o.f.root()), nullptr);   // no material to stand for
    EXPECT_EQ(materialResourcesAtMacro(nullptr), nullptr);
    // A material without resources.
    auto* bare = addRepresentation<WvfSvbrdfNode>(o.f.material("Bare"));
    // The material "Bare" has a representation with its own operators but no resources collection
    // was created for it, and the lookup must report null instead of creating one.
    EXPECT_EQ(materialResourcesAtMacro(addChannel(bare, "Color", {"Color"})), nullptr);
}

} // namespace
