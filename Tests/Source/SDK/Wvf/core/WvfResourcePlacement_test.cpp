/*
 * Checks how nodes are found or made at paths below a material's resource collection, and how an
 * operator's sources are created or replaced. The path tests call createDataAtPath and its
 * siblings on the collection directly. The source tests go through WvfResourceOperatorNode, which
 * takes an entry of an operator's location list, makes a node for it and may rewrite that entry,
 * so they compare both the node and the list. Tests that touch files start from a fresh Placement,
 * and what was stored is read back by h5dump.
 */
#include <Wvf/WvfResourceOperatorNodes.h>

#include "WvfMaterialFixture.h"

#include <gtest/gtest.h>

using namespace wvftest;
using namespace wvf;

namespace {

// Absolute path of the collection that Placement makes, so the "M" here must match the name passed
// to f.material. It serves both h5dump and nodeAtPath.
const std::string kPlacedResources = "/com.orvex.Materials/M/com.orvex.Resources";

// The stored type key of a group, as h5dump prints it.
std::string storedTypeKey(const std::string& file, const std::string& group)
{
    // The raw output is returned and the exit code dropped: when h5dump fails, the callers' search
    // for a key finds nothing and their check fails.
    return h5dump("-a '" + group + "/wvf.type' '" + file + "'");
}

// Members are initialized in declaration order, so f has to stay first: the three pointers are
// obtained from it.
struct Placement {
    MaterialFile f;
    WvfMaterialNode* material = f.material("M");
    WvfResourceCollectionNode* all = material->resources(true);
    WvfSvbrdfNode* svbrdf = addRepresentation<WvfSvbrdfNode>(material);
};

std::vector<std::string> locationsOf(WvfBaseNode* op)
{
    std::vector<std::string> locations;
    op->resourceLocations(locations);
    return locations;
}

TEST(WvfResourcePlacement, CreatingAPathMakesItsContainersByTheNextPart)
{
    LXTEST_REQUIRE_PROGRAM("h5dump");
    struct Case {
        // When set, a container's class depends on the path part that follows it; otherwise each
        // container is a plain collection.
        bool byNextName;
        const char* sub;
        const char* zero;
    };
    // In "Sub/0/Color", "Sub" is followed by the number "0" and becomes an enumeration, while "0"
    // is followed by "Color" and becomes a collection. Without the flag both are collections.
    const Case cases[] = {
        {true, "\"com.orvex.ResourceEnumeration\"", "\"com.orvex.ResourceCollection\""},
        {false, "\"com.orvex.ResourceCollection\"", "\"com.orvex.ResourceCollection\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byNextName ? "by next name" : "collections only");
        Placement p;
        WvfDataNode* color = createDataAtPath(p.all, "Sub/0/Color", true, c.byNextName);
        ASSERT_NE(color, nullptr);
        EXPECT_EQ(color->locationPath(), "Sub/0/Color");
        // Found again, nothing new made.
        EXPECT_EQ(createDataAtPath(p.all, "Sub/0/Color", false, c.byNextName), color);
        // h5dump is another process and sees only what has reached the disk, so the file object is
        // let go first. From here on only p.f.path is used, not the node pointers.
        p.f.file.reset();
        // The expected keys include their quotation marks, so a longer key that merely starts or
        // ends the same way does not match.
        EXPECT_NE(storedTypeKey(p.f.path, kPlacedResources + "/Sub").find(c.sub), std::string::npos);
        EXPECT_NE(storedTypeKey(p.f.path, kPlacedResources + "/Sub/0").find(c.zero), std::string::npos);
        EXPECT_NE(storedTypeKey(p.f.path, kPlacedResources + "/Sub/0/Color").find("\"com.orvex.Data\""), std::string::npos);
    }
}

TEST(WvfResourcePlacement, PathsWithoutCreating)
{
    Placement p;
    auto* gloss = add<WvfUniformNode>(p.all, "Gloss");
    auto* mip = add<WvfMipMapNode>(p.all, "Mip");
    struct Case {
        const char* path;
        bool create;
        bool found;
    };
    const Case cases[] = {
        {"Missing/Color", false, false},   // no container, none made
        {"../Color", true, false},          // ".." above the resource tree is never created
        {"Gloss/Color", false, false},      // a uniform holds no children
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(createDataAtPath(p.all, c.path, c.create, true) != nullptr, c.found);
    }
    // A lookup without create must not leave half a path behind: "Missing" would have been the
    // container for "Color".
    EXPECT_FALSE(p.all->hasChild("Missing"));
    EXPECT_EQ(createUniformAtPath(p.all, "Gloss", false, true), gloss);
    EXPECT_EQ(createDataAtPath(p.all, "Gloss", false, true), nullptr);   // another class, not replaced
    EXPECT_EQ(findUniformAtPath(p.all, "./Gloss"), gloss);
    EXPECT_EQ(findMipMapAtPath(p.all, "Mip"), mip);
    EXPECT_EQ(findMipMapAtPath(p.all, "Gloss"), nullptr);
    EXPECT_EQ(findMipMapAtPath(mip, ""), mip);   // an empty path names the context
    EXPECT_EQ(createDataAtPath(p.all, "/", false, true), nullptr);
    // The walk makes only the containers in front of the last part and returns the one that is to
    // hold it. With the single part "Only" that is the context itself, even with create set.
    EXPECT_EQ(walkOrCreateNodePath(p.all, {"Only"}, true, true), p.all);

    // With create, a node of another class gives way.
    WvfDataNode* data = createDataAtPath(p.all, "Gloss", true, true);
    ASSERT_NE(data, nullptr);
    // The uniform was replaced by the data node of the same name, so `gloss` must not be used past
    // this point.
    EXPECT_EQ(p.all->getChildAs<WvfUniformNode>("Gloss"), nullptr);
    EXPECT_NE(createTrichromaticColorAtPath(p.all, "Tint", true, true), nullptr);
    EXPECT_NE(createMipMapAtPath(p.all, "A/B", true, true), nullptr);
}

TEST(WvfResourcePlacement, TypedChildrenAndAppends)
{
    Placement p;
    auto* mip = add<WvfMipMapNode>(p.all, "Mip");
    // Levels are named by number; with "0" and "1" present the appended one must be "2".
    for (const char* level : {"0", "1"})
        add<WvfDataNode>(mip, level);
    WvfDataNode* level2 = mip->appendLevel();
    ASSERT_NE(level2, nullptr);
    EXPECT_EQ(level2->name(), "2");

    // This is the representation's own collection, which holds operators, not p.all of the
    // material.
    auto* ops = p.svbrdf->resources(true);
    WvfResourceLookupOperatorNode* first = ops->appendResourceLookupOperator();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name(), "0");
    EXPECT_EQ(ops->appendResourceLookupOperator()->name(), "1");
    EXPECT_EQ(first->enclosingResources(), ops);
    // The representation is not itself inside a resource collection, so there is nothing to
    // return.
    EXPECT_EQ(p.svbrdf->enclosingResources(), nullptr);

    // Unlike uniformChild below, false still makes a missing child here. The next call passes true
    // on "0", where a lookup operator stands, and that one gives way to the arithmetic operator.
    WvfArithmeticResourceOperatorNode* sum = ops->arithmeticOperatorChild("Sum", false);
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(ops->arithmeticOperatorChild("0", true)->name(), "0");
    EXPECT_EQ(ops->getChildAs<WvfResourceLookupOperatorNode>("0"), nullptr);   // replaced

    EXPECT_EQ(p.all->uniformChild("U", false), nullptr);
    WvfUniformNode* u = p.all->uniformChild("U", true);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(p.all->uniformChild("U", false), u);
    // "U" is a uniform at this point: false leaves it alone and gives null, true replaces it,
    // after which `u` is stale.
    EXPECT_EQ(p.all->trichromaticColorChild("U", false), nullptr);
    EXPECT_NE(p.all->trichromaticColorChild("U", true), nullptr);
    EXPECT_NE(p.all->mipMapChild("M", true), nullptr);
    EXPECT_NE(p.all->dataChild("D", true), nullptr);
}

TEST(WvfResourcePlacement, CreatingSources)
{
    Placement p;
    auto* op = addChannel(p.svbrdf, "Color", {"Color", "/Sub\\Level/", ""});
    add<WvfDataNode>(p.all, "Color");
    add<WvfDataNode>(p.all, "0_Color");

    // Taken twice over: the node goes to "1_Color", which the list keeps.
    WvfDataNode* made = WvfResourceOperatorNode::createDataSource(op, 0, true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->locationPath(), "1_Color");
    EXPECT_EQ(locationsOf(op), (std::vector<std::string>{"1_Color", "/Sub\\Level/", ""}));

    // A free place is taken as the location says.
    WvfMipMapNode* level = WvfResourceOperatorNode::createMipMapSource(op, 1, true);
    ASSERT_NE(level, nullptr);
    // Both kinds of slash separate parts, and those at the ends are ignored, so "/Sub\Level/"
    // leads to "Sub/Level".
    EXPECT_EQ(level->locationPath(), "Sub/Level");
    EXPECT_EQ(WvfResourceOperatorNode::mipMapSource(op, 1), level);
    // The node at that place is a mip map, so asking for it as a uniform gives null.
    EXPECT_EQ(WvfResourceOperatorNode::uniformSource(op, 1), nullptr);

    EXPECT_EQ(WvfResourceOperatorNode::createDataSource(op, 2, true), nullptr);   // empty location
    EXPECT_EQ(WvfResourceOperatorNode::createDataSource(op, 3, true), nullptr);   // beyond the list
    EXPECT_EQ(WvfResourceOperatorNode::mipMapSource(op, 3), nullptr);

    // Uniform sources, found where the location names them.
    auto* gloss = addChannel(p.svbrdf, "Gloss", {"Gloss"});
    WvfUniformNode* u = WvfResourceOperatorNode::createUniformSource(gloss, 0, false);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(WvfResourceOperatorNode::uniformSource(gloss, 0), u);
    // The uniform just made occupies "Gloss", so with a unique place asked for the colour goes to
    // "0_Gloss" and the list entry follows it.
    EXPECT_NE(WvfResourceOperatorNode::createTrichromaticColorSource(gloss, 0, true), nullptr);
    EXPECT_EQ(locationsOf(gloss), (std::vector<std::string>{"0_Gloss"}));
}

TEST(WvfResourcePlacement, ReplacingASourceNoOtherOperatorNames)
{
    Placement p;
    auto* op = addChannel(p.svbrdf, "Color", {"Color"});
    WvfDataNode* old = add<WvfDataNode>(p.all, "Color");
    // The dataset marks the old node, so that its absence below proves a replacement; an equal
    // address would prove nothing.
    ASSERT_TRUE(writeFloats(old, "Data", {1.0f, 2.0f}));
    WvfDataNode* made = WvfResourceOperatorNode::createDataSource(op, 0, false);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->locationPath(), "Color");
    EXPECT_FALSE(made->hasDataset("Data"));   // a new node, not the old one
    EXPECT_EQ(locationsOf(op), (std::vector<std::string>{"Color"}));
}

TEST(WvfResourcePlacement, ASourceAnotherOperatorNamesIsKept)
{
    Placement p;
    auto* op = addChannel(p.svbrdf, "Color", {"Color"});
    // The same location list as `op`: still another operator that draws on it.
    auto* other = addChannel(p.svbrdf, "Normal", {"Color"});
    WvfDataNode* shared = add<WvfDataNode>(p.all, "Color");
    ASSERT_TRUE(writeFloats(shared, "Data", {1.0f, 2.0f}));

    // Even with makeUnique false the node moves to "0_Color", because replacing "Color" would take
    // the data away from `other`.
    WvfDataNode* made = WvfResourceOperatorNode::createDataSource(op, 0, false);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->locationPath(), "0_Color");
    EXPECT_EQ(locationsOf(op), (std::vector<std::string>{"0_Color"}));
    WvfDataNode* kept = other->dataSource(0);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->hasDataset("Data"));
}

TEST(WvfResourcePlacement, AFailedCreationLeavesTheLocationsAsTheyWere)
{
    // The context lies in a read-only file, so nothing can be made there,
    // while the operator's own file could still be written.
    MaterialFile other;
    add<WvfDataNode>(other.material("M")->resources(true), "Color");
    other.reopen(true, false);
    // Looked up anew by path, since the node added above belongs to the file as it was before
    // reopening.
    WvfBaseNode* context = other.file->nodeAtPath(kPlacedResources);
    ASSERT_NE(context, nullptr);

    Placement p;
    auto* op = addChannel(p.svbrdf, "Color", {"Color"});
    // The two modes can fail at different points: one needs a new name beside "Color", the other
    // would replace "Color" itself. Either way the list entry and the existing node must survive.
    for (bool makeUnique : {true, false}) {
        SCOPED_TRACE(makeUnique ? "unique" : "in place");
        EXPECT_EQ(WvfResourceOperatorNode::createDataSource(op, 0, makeUnique, context), nullptr);
        EXPECT_EQ(locationsOf(op), (std::vector<std::string>{"Color"}));
        EXPECT_NE(WvfResourceOperatorNode::resolveSource(context, "Color"), nullptr);
    }
}

TEST(WvfResourcePlacement, UniqueNames)
{
    struct Case {
        const char* base;
        std::vector<std::string> names;
        const char* separator;
        const char* expected;
    };
    // A free base is returned unchanged; otherwise the separator and the lowest free number from 1
    // are appended. For "X" the names X1 and X2 are taken, so the gap X3 wins although X4 exists.
    const Case cases[] = {
        {"A", {"A", "A/1"}, "/", "A/2"},
        {"Chunk", {"Chunk"}, "", "Chunk1"},
        {"Free", {"A", "B"}, "/", "Free"},
        {"", {""}, "_", "_1"},
        {"X", {"X", "X1", "X2", "X4"}, "", "X3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The list and set variants must agree on every case.
        EXPECT_EQ(uniqueNameAmong(c.base, c.names, c.separator), c.expected);
        EXPECT_EQ(uniqueName(c.base, std::set<std::string>(c.names.begin(), c.names.end()), c.separator),
                  c.expected);
    }
}

} // namespace
