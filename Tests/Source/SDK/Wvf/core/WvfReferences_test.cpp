/*
 * Checks how one node of a Wvf material file refers to another: $(...) macros are expanded to
 * absolute paths, texts are resolved to nodes, and references are written, read back and made from
 * pairs of nodes. Most tests build a Tree, a small fixed hierarchy with a representation nested
 * inside another, and ask its nodes to expand, resolve or make references. The tests on
 * superseding nodes build a Chain of siblings joined by "NodeSupersededBy" references and follow
 * it with latestSupersedingNode. Both helpers hold plain pointers into the open file, so a test
 * that reopens the file fetches its nodes again by path.
 */
#include "WvfMaterialFixture.h"

#include <Wvf/WvfBaseNode.h>

#include <gtest/gtest.h>

using namespace wvftest;
using namespace wvf;

namespace {

// A file with every kind of node a macro can stand for:
//   /com.orvex.ColorSpecs/D65
//   /com.orvex.DeviceSpecs
//   /com.orvex.Materials/Fabric/com.orvex.Resources/Color
//   /com.orvex.Materials/Fabric/com.orvex.Representations/0          (Svbrdf)
//        .../0/com.orvex.Operands/0                                   (GGX specular model)
//        .../0/com.orvex.Operands/0/com.orvex.Resources/Lobes        (lookup operator)
//   /loose/inner
struct Tree {
    // Declared ahead of the pointers because they refer to nodes of the file held here. Once
    // f.file is reset or reopened, the tests stop using them.
    MaterialFile f;
    WvfColorSpecNode* d65 = nullptr;
    WvfBaseNode* deviceSpecs = nullptr;
    WvfMaterialNode* fabric = nullptr;
    WvfResourceCollectionNode* resources = nullptr;
    WvfDataNode* color = nullptr;
    WvfSvbrdfNode* svbrdf = nullptr;
    WvfGGXSpecularModelNode* specular = nullptr;
    WvfResourceLookupOperatorNode* lobes = nullptr;
    WvfBaseNode* loose = nullptr;
    WvfBaseNode* inner = nullptr;

    // Parents are made before their children, and "Color" exists before the "Lobes" channel that
    // names it. The flag goes straight to MaterialFile, so the same hierarchy can be tested eager
    // and lazy.
    explicit Tree(bool lazy = false) : f(lazy)
    {
        d65 = add<WvfColorSpecNode>(f.file->colorSpecs(true), "D65");
        deviceSpecs = f.root()->createChild("com.orvex.DeviceSpecs", WvfDeviceSpecCollectionNode::staticTypeKey(), true);
        fabric = f.material("Fabric");
        resources = fabric->resources(true);
        color = add<WvfDataNode>(resources, "Color");
        svbrdf = addRepresentation<WvfSvbrdfNode>(fabric);
        specular = addOperand<WvfGGXSpecularModelNode>(svbrdf);
        // The channel becomes a lookup operator in the resources of the specular model. This makes
        // it the deepest node of the tree, with two representations and a material above it, so
        // each macro has something to stand for when seen from here.
        lobes = addChannel(specular, "Lobes", {"Color"});
        loose = f.root()->createChild("loose", WvfRegularNode::staticTypeKey(), true);
        inner = loose->createChild("inner", WvfRegularNode::staticTypeKey(), true);
    }
};

// Expected paths are spelled out instead of being taken from path(), so the tests do not compare
// the library with itself. The "0" members follow from the order in Tree: the SVBRDF is the first
// representation and the specular model its first operand.
const std::string kFabric = "/com.orvex.Materials/Fabric";
const std::string kSvbrdf = kFabric + "/com.orvex.Representations/0";
const std::string kSpecular = kSvbrdf + "/com.orvex.Operands/0";

// The two representation macros differ only for nested representations: from "Lobes",
// $(REPRESENTATION) is the nearest one above, the specular model, while $(TOP_REPRESENTATION) is
// the outermost, the SVBRDF.
TEST(WvfReferences, EveryMacroExpandsToAnAbsolutePath)
{
    Tree t;
    struct Case {
        const char* macro;
        std::string expected;
    };
    // Seen from the lobes operator inside the specular model inside the SVBRDF.
    const Case cases[] = {
        {"$(COLORSPECS)", "/com.orvex.ColorSpecs"},
        {"$(DEVICESPECS)", "/com.orvex.DeviceSpecs"},
        {"$(MATERIALS)", "/com.orvex.Materials"},
        {"$(MATERIAL)", kFabric},
        {"$(MATERIAL_RESOURCES)", kFabric + "/com.orvex.Resources"},
        {"$(MATERIAL_REPRESENTATIONS)", kFabric + "/com.orvex.Representations"},
        {"$(REPRESENTATION)", kSpecular},
        {"$(TOP_REPRESENTATION)", kSvbrdf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.macro);
        std::string text = c.macro;
        // Expansion rewrites the string in place and returns true only if no macro was left over,
        // so both the result and the text are checked.
        EXPECT_TRUE(t.lobes->expandPathMacros(text));
        EXPECT_EQ(text, c.expected);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text[0], '/');
        // The expansion names an existing node, and the reference resolves to it.
        WvfBaseNode* node = t.f.file->nodeAtPath(text);
        ASSERT_NE(node, nullptr);
        // The raw macro is passed here, not the expanded text: resolveReference has to do the
        // expansion itself.
        EXPECT_EQ(t.lobes->resolveReference(c.macro), node);
    }
}

TEST(WvfReferences, MacrosStandForTheNodeItselfWhenItIsOne)
{
    Tree t;
    std::string text = "$(MATERIAL)|$(REPRESENTATION)|$(TOP_REPRESENTATION)";
    // One macro that cannot be replaced is enough for a false result, even though $(MATERIAL) in
    // the same text has a node to stand for.
    EXPECT_FALSE(t.fabric->expandPathMacros(text));   // the material is no representation
    text = "$(MATERIAL)";
    EXPECT_TRUE(t.fabric->expandPathMacros(text));
    EXPECT_EQ(text, kFabric);
    text = "$(REPRESENTATION)/$(TOP_REPRESENTATION)";
    EXPECT_TRUE(t.specular->expandPathMacros(text));
    // Expansion is plain text substitution. Both macros yield absolute paths, so the joined result
    // holds a double slash and is compared as text only, never resolved.
    EXPECT_EQ(text, kSpecular + "/" + kSvbrdf);
    // The same macro twice in one text: both occurrences must be replaced, not just the first.
    text = "$(REPRESENTATION) $(REPRESENTATION)";
    EXPECT_TRUE(t.svbrdf->expandPathMacros(text));
    EXPECT_EQ(text, kSvbrdf + " " + kSvbrdf);
}

// "/loose/inner" lies outside the materials, so the material and representation macros have no
// node there. The file-wide $(COLORSPECS) still works, and the third case shows a partial result:
// the first macro is expanded, the second stays as written, and the call reports failure.
TEST(WvfReferences, MacrosWithoutTheirNodeStayAndFail)
{
    Tree t;
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"$(MATERIAL)/x", "$(MATERIAL)/x"},
        {"$(MATERIAL_RESOURCES)", "$(MATERIAL_RESOURCES)"},
        {"$(COLORSPECS)/$(MATERIAL_REPRESENTATIONS)", "/com.orvex.ColorSpecs/$(MATERIAL_REPRESENTATIONS)"},
        {"$(REPRESENTATION)", "$(REPRESENTATION)"},
        {"$(TOP_REPRESENTATION)/D65", "$(TOP_REPRESENTATION)/D65"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        EXPECT_FALSE(t.inner->expandPathMacros(text));
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(t.inner->resolveReference(c.text), nullptr);
    }
    // A representation macro held outside every representation, inside a material.
    std::string text = "$(MATERIAL)/$(REPRESENTATION)";
    // "Color" sits in the material's resources and not below a representation, so only the first
    // of the two macros can be expanded.
    EXPECT_FALSE(t.color->expandPathMacros(text));
    EXPECT_EQ(text, kFabric + "/$(REPRESENTATION)");
}

TEST(WvfReferences, ResolvesAbsoluteRelativeAndMacroPaths)
{
    // Runs the table on an eager and a lazy file, since resolution must give the same nodes in
    // both modes.
    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy" : "eager");
        Tree t(lazy);
        WvfBaseNode* x = t.inner->createChild("x", WvfRegularNode::staticTypeKey(), true);
        WvfBaseNode* y = t.inner->createChild("y", WvfRegularNode::staticTypeKey(), true);
        struct Case {
            WvfBaseNode* from;
            std::string text;
            WvfBaseNode* expected;
        };
        // Texts without a leading slash start at the node that holds them, so "x/../y" from inner
        // goes down to x, back up and on to y. Backslashes count as separators too. A path that
        // names no node gives null.
        const Case cases[] = {
            {t.inner, "./x", x},
            {t.inner, "x/../y", y},
            {t.inner, "x\\..\\y", y},
            {t.inner, "/com.orvex.Materials", t.f.file->findMaterials()},
            {t.inner, "\\loose\\inner", t.inner},
            {t.inner, "$(COLORSPECS)/D65", t.d65},
            {t.color, "$(COLORSPECS)/D65", t.d65},
            {t.lobes, "$(COLORSPECS)/D65", t.d65},
            {t.lobes, "$(MATERIAL_RESOURCES)/Color", t.color},
            {t.inner, "missing", nullptr},
            {t.inner, "/com.orvex.ColorSpecs/D50", nullptr},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(c.from->resolveReference(c.text), c.expected);
        }
    }
}

TEST(WvfReferences, OnlyTextsMarkedLinkAreReferences)
{
    Tree t;
    // Stores the very text that writeReference stores further down, but without the link mark. The
    // mark alone must decide whether it is read as a reference.
    ASSERT_TRUE(t.color->writeAsciiString("Plain", "$(COLORSPECS)/D65"));
    // A non-empty start value shows that a failed read clears the output string instead of leaving
    // it alone.
    std::string text = "stale";
    EXPECT_FALSE(t.color->readReference("Plain", text, false));
    EXPECT_EQ(text, "");
    EXPECT_EQ(t.color->referencedNode("Plain", ""), nullptr);
    EXPECT_FALSE(t.color->readReference("Missing", text, true));

    ASSERT_TRUE(t.color->writeReference("ColorSpec", "$(COLORSPECS)/D65"));
    EXPECT_TRUE(t.color->readReference("ColorSpec", text, false));
    EXPECT_EQ(text, "$(COLORSPECS)/D65");
    // The last argument asks for macro expansion: false returns the text as stored, true the
    // absolute path.
    EXPECT_TRUE(t.color->readReference("ColorSpec", text, true));
    EXPECT_EQ(text, "/com.orvex.ColorSpecs/D65");
    EXPECT_EQ(t.color->referencedNode("ColorSpec", ""), t.d65);

    // Fallbacks apply only where no reference is stored.
    EXPECT_EQ(t.color->readReferenceOr("Missing", true, "$(MATERIAL)"), kFabric);
    EXPECT_EQ(t.color->readReferenceOr("Missing", false, "$(MATERIAL)"), "$(MATERIAL)");
    EXPECT_EQ(t.color->readReferenceOr("Missing", true, ""), "");
    EXPECT_EQ(t.color->readReferenceOr("ColorSpec", false, "$(MATERIAL)"), "$(COLORSPECS)/D65");
    EXPECT_EQ(t.color->referencedNode("Missing", "$(MATERIAL_RESOURCES)/Color"), t.color);
    EXPECT_EQ(t.color->referencedNode("Missing", ""), nullptr);

    // An empty reference removes the dataset.
    EXPECT_TRUE(t.color->writeReference("ColorSpec", ""));
    EXPECT_FALSE(t.color->hasDataset("ColorSpec"));
    EXPECT_FALSE(t.color->readReference("ColorSpec", text, false));
}

TEST(WvfReferences, WrittenReferencesAreLinkMarkedTextsForH5dump)
{
    LXTEST_REQUIRE_PROGRAM("h5dump");
    Tree t;
    ASSERT_TRUE(t.color->writeReference("ColorSpec", "$(COLORSPECS)/D65"));
    // The file object is released before h5dump opens the same path, so the dump reads what was
    // written to disk.
    t.f.file.reset();
    const std::string out = h5dump("-d '" + kFabric + "/com.orvex.Resources/Color/ColorSpec' " + t.f.path);
    // Four traces are looked for in the dump: a string type, the unexpanded macro text, the
    // "wvf.datatype" attribute and its value "link".
    EXPECT_NE(out.find("H5T_STRING"), std::string::npos) << out;
    EXPECT_NE(out.find("\"$(COLORSPECS)/D65\""), std::string::npos) << out;
    EXPECT_NE(out.find("ATTRIBUTE \"wvf.datatype\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"link\""), std::string::npos) << out;
}

TEST(WvfReferences, WritingOnAReadOnlyFileIsRefused)
{
    Tree t;
    ASSERT_TRUE(t.color->writeReference("ColorSpec", "$(COLORSPECS)/D65"));
    // Reopened read-only. The nodes of t belong to the earlier file object, hence the new lookup
    // by path below.
    t.f.reopen(true, true);
    WvfBaseNode* color = t.f.file->nodeAtPath(kFabric + "/com.orvex.Resources/Color");
    ASSERT_NE(color, nullptr);
    base::logging::CaptureSink sink;
    // An empty reference would remove the dataset, so removal is refused on a read-only file just
    // as writing is. Each of the two calls logs one warning, which gives the count of 2.
    EXPECT_FALSE(color->writeReference("ColorSpec", ""));
    EXPECT_FALSE(color->writeReference("Other", "/loose"));
    EXPECT_EQ(countRecords(sink, Severity::warning, "File is read-only. No data written or removed."), 2u);
    EXPECT_TRUE(color->hasDataset("ColorSpec"));
    EXPECT_FALSE(color->hasDataset("Other"));
    EXPECT_NE(color->referencedNode("ColorSpec", ""), nullptr);
}

TEST(WvfReferences, MakesTheReferencesTheFormatStores)
{
    Tree t;
    WvfBaseNode* grandchild = t.loose->getNodeByPath("inner")->createChild("g", WvfRegularNode::staticTypeKey(), true);
    struct Case {
        const WvfBaseNode* from;
        const WvfBaseNode* target;
        bool relativeToSelf;
        bool useMacros;
        std::string expected;
    };
    // With macros on, the result starts from the closest macro that fits. Seen from lobes, "Color"
    // becomes $(MATERIAL_RESOURCES)/Color; seen from inner, which has no material above it, the
    // same target needs $(MATERIALS)/Fabric/... instead. Where no macro fits, as for
    // "/loose/inner", the absolute path is used. A null target gives an empty text.
    const Case cases[] = {
        {t.loose, grandchild, true, false, "./inner/g"},
        {t.loose, grandchild, false, false, "/loose/inner/g"},
        {t.color, t.d65, false, true, "$(COLORSPECS)/D65"},
        {t.color, t.d65, false, false, "/com.orvex.ColorSpecs/D65"},
        {t.lobes, t.color, false, true, "$(MATERIAL_RESOURCES)/Color"},
        {t.lobes, t.svbrdf, false, true, "$(TOP_REPRESENTATION)"},
        {t.lobes, t.lobes, false, true, "$(REPRESENTATION)/com.orvex.Resources/Lobes"},
        // "." alone would name no node: a reference to the node itself is "./".
        {t.lobes, t.lobes, true, true, "./"},
        {t.inner, t.color, false, true, "$(MATERIALS)/Fabric/com.orvex.Resources/Color"},
        {t.color, t.svbrdf, false, true, "$(MATERIAL_REPRESENTATIONS)/0"},
        {t.inner, t.inner, false, true, "/loose/inner"},
        {t.inner, nullptr, true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.from->makeReference(c.target, c.relativeToSelf, c.useMacros), c.expected);
    }
}

// Whatever node makes a reference, and with whatever flags, the reference
// leads back to the target from that node.
TEST(WvfReferences, MadeReferencesResolveBackToTheirTarget)
{
    Tree t;
    WvfClearCoatFilterNode* coat = addOperand<WvfClearCoatFilterNode>(t.svbrdf);
    // The coat's input hangs on "com.orvex.Input" and not in an operand collection, which adds a
    // second way for representations to be nested.
    WvfBaseNode* coatInput = add<WvfLambertDiffuseModelNode>(coat, "com.orvex.Input");
    // The root has no reference of its own (its path is empty): it only makes them.
    WvfBaseNode* holders[] = {t.f.root()};
    WvfBaseNode* nodes[] = {t.d65,     t.deviceSpecs, t.fabric, t.resources, t.color,  t.svbrdf,
                            t.specular, t.lobes,   t.loose,       t.inner,  coat,        coatInput};
    std::vector<WvfBaseNode*> from_(std::begin(nodes), std::end(nodes));
    from_.insert(from_.end(), std::begin(holders), std::end(holders));
    for (WvfBaseNode* from : from_) {
        for (WvfBaseNode* target : nodes) {
            for (bool relative : {false, true}) {
                for (bool macros : {false, true}) {
                    const std::string reference = from->makeReference(target, relative, macros);
                    SCOPED_TRACE(from->path() + " -> " + target->path() + ": " + reference);
                    EXPECT_EQ(from->resolveReference(reference), target);
                }
            }
        }
    }
}

// A representation that is not nested is its own top representation; nodes without a
// representation at or above them give null.
TEST(WvfReferences, TopRepresentationIsTheOutermostOne)
{
    Tree t;
    EXPECT_EQ(t.lobes->topRepresentation(), t.svbrdf);
    EXPECT_EQ(t.specular->topRepresentation(), t.svbrdf);
    EXPECT_EQ(t.svbrdf->topRepresentation(), t.svbrdf);
    EXPECT_EQ(t.color->topRepresentation(), nullptr);
    EXPECT_EQ(t.inner->topRepresentation(), nullptr);
    EXPECT_EQ(t.f.root()->topRepresentation(), nullptr);
}

// ---- Superseding nodes ---------------------------------------------------------------

struct Chain {
    // The fixture for superseding nodes: siblings n0, n1, ... under "/chain", with no links and no
    // minimum versions until a test adds them.
    MaterialFile f;
    std::vector<WvfBaseNode*> nodes;

    explicit Chain(int n)
    {
        WvfBaseNode* holder = f.root()->createChild("chain", WvfRegularNode::staticTypeKey(), true);
        for (int i = 0; i < n; ++i)
            nodes.push_back(holder->createChild("n" + std::to_string(i), WvfRegularNode::staticTypeKey(), true));
    }
    // Relative references suffice because the nodes are siblings: link(0, 1) stores "../n1" on n0.
    void link(int from, int to) { EXPECT_TRUE(nodes[from]->writeReference("NodeSupersededBy", "../n" + std::to_string(to))); }
    // The vector may have any length, so a test can store a malformed version such as {1, 5}.
    void minimum(int i, std::vector<std::int32_t> v) { EXPECT_TRUE(writeInts(nodes[i], "MinSDKVersion", v)); }
};

TEST(WvfReferences, SupersedingNodesAreFollowedAsFarAsTheReaderCan)
{
    struct Case {
        const char* name;
        std::vector<std::int32_t> min1, min2;
        int expected;
    };
    const WvfVersion sdk(1, 5, 1);
    // A step is taken only if the successor's "MinSDKVersion" can be read and is not above 1.5.1.
    // In the first case n1 needs 1.6.0, so the walk stays at n0 although n2 behind it would be
    // readable. In the second, n1 needs exactly 1.5.1 and is accepted, but n2 is not.
    const Case cases[] = {
        {"successor too new", {1, 6, 0}, {1, 0, 0}, 0},
        {"successor exactly this SDK", {1, 5, 1}, {1, 6, 0}, 1},
        {"whole chain readable", {1, 5, 1}, {1, 0, 0}, 2},
        {"successor without a readable version", {1, 5}, {1, 0, 0}, 0},
        {"revision above this SDK", {1, 5, 2}, {1, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chain chain(3);
        chain.link(0, 1);
        chain.link(1, 2);
        chain.minimum(1, c.min1);
        chain.minimum(2, c.min2);
        EXPECT_EQ(latestSupersedingNode(chain.nodes[0], sdk), chain.nodes[c.expected]);
    }
    EXPECT_EQ(latestSupersedingNode(nullptr, sdk), nullptr);
    Chain alone(1);
    EXPECT_EQ(latestSupersedingNode(alone.nodes[0], sdk), alone.nodes[0]);
}

TEST(WvfReferences, ASupersedingLoopEndsBeforeItCloses)
{
    const WvfVersion sdk(1, 5, 1);
    {
        SCOPED_TRACE("n0 -> n1 -> n2 -> n0");
        Chain chain(3);
        chain.link(0, 1);
        chain.link(1, 2);
        chain.link(2, 0);
        for (int i = 0; i < 3; ++i)
            chain.minimum(i, {1, 0, 0});
        // The walk stops before a node it has already visited: from n0 it passes n1 and n2 and
        // ends there, and from n1 it passes n2 and ends at n0.
        EXPECT_EQ(latestSupersedingNode(chain.nodes[0], sdk), chain.nodes[2]);
        EXPECT_EQ(latestSupersedingNode(chain.nodes[1], sdk), chain.nodes[0]);
    }
    {
        SCOPED_TRACE("a node superseded by itself");
        Chain chain(1);
        chain.link(0, 0);
        chain.minimum(0, {1, 0, 0});
        EXPECT_EQ(latestSupersedingNode(chain.nodes[0], sdk), chain.nodes[0]);
    }
    {
        SCOPED_TRACE("a loop through a second link to the same group");
        Chain chain(2);
        // "/other/n0" is a second link to n0's group: another path, the same node.
        WvfBaseNode* other = chain.f.root()->createChild("other", WvfRegularNode::staticTypeKey(), true);
        ASSERT_NE(other->linkChild(chain.nodes[0], false), nullptr);
        // Absolute texts are used here because n0 has two paths: "../n1" would mean something else
        // when read from "/other/n0".
        ASSERT_TRUE(chain.nodes[0]->writeReference("NodeSupersededBy", "/chain/n1"));
        chain.minimum(1, {1, 0, 0});
        chain.minimum(0, {1, 0, 0});
        ASSERT_TRUE(chain.nodes[1]->writeReference("NodeSupersededBy", "/other/n0"));
        chain.f.reopen(false, true);
        WvfBaseNode* start = chain.f.file->nodeAtPath("/chain/n0");
        ASSERT_NE(start, nullptr);
        // From "/chain/n0" the walk reaches n1, whose successor "/other/n0" is the starting group
        // again. Comparing paths would miss this, so nodes have to be compared by the group they
        // stand for.
        EXPECT_EQ(latestSupersedingNode(start, sdk)->path(), "/chain/n1");
    }
}

} // namespace
