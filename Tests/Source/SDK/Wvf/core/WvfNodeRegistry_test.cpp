/*
 * Checks the table that maps a stored type key to the function creating its node class, and the
 * loading of groups that carry such keys. A key can first be translated from a legacy spelling by
 * contains, and createByKey then makes an unattached node from the current spelling. The tests
 * read the shared registry without changing it; those that register types build registries of
 * their own. The last test runs the whole path from keys in a file to typed nodes, including keys
 * whose class depends on the surrounding group.
 */
#include <Wvf/WvfNodeRegistry.h>

#include "WvfTestSupport.h"

#include <Wvf/WvfFile.h>
#include <Wvf/WvfNodes.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

using namespace wvftest;
using wvf::NodeRegistry;
using wvf::WvfBaseNode;

namespace {

// The keys the registry holds, in registration order: the format's 202 keys
// and the GGX sampler's key.
const char* const kRegisteredKeys[] = {
    "com.orvex.Regular",
    "com.orvex.Enumeration<com.orvex.Regular>",
    "com.orvex.Collection<com.orvex.Regular>",
    "com.orvex.MetaData",
    "com.orvex.Enumeration<com.orvex.MetaData>",
    "com.orvex.Collection<com.orvex.MetaData>",
    "com.orvex.FileInfo",
    "com.orvex.Enumeration<com.orvex.FileInfo>",
    "com.orvex.Collection<com.orvex.FileInfo>",
    "com.orvex.ProcessingInfo",
    "com.orvex.Enumeration<com.orvex.ProcessingInfo>",
    "com.orvex.Collection<com.orvex.ProcessingInfo>",
    "com.orvex.RepresentationInfo",
    "com.orvex.Enumeration<com.orvex.RepresentationInfo>",
    "com.orvex.Collection<com.orvex.RepresentationInfo>",
    "com.orvex.ResourceLookupOperator",
    "com.orvex.Enumeration<com.orvex.ResourceLookupOperator>",
    "com.orvex.Collection<com.orvex.ResourceLookupOperator>",
    "com.orvex.ArithmeticResourceOperator",
    "com.orvex.Enumeration<com.orvex.ArithmeticResourceOperator>",
    "com.orvex.Collection<com.orvex.ArithmeticResourceOperator>",
    "com.orvex.ChunkLookupOperator",
    "com.orvex.Enumeration<com.orvex.ChunkLookupOperator>",
    "com.orvex.Collection<com.orvex.ChunkLookupOperator>",
    "com.orvex.ResourceCollection",
    "com.orvex.ResourceEnumeration",
    "com.orvex.MipMap",
    "com.orvex.Collection<com.orvex.MipMap>",
    "com.orvex.TrichromaticColor",
    "com.orvex.Enumeration<com.orvex.TrichromaticColor>",
    "com.orvex.Collection<com.orvex.TrichromaticColor>",
    "com.orvex.Spectrum",
    "com.orvex.Enumeration<com.orvex.Spectrum>",
    "com.orvex.Collection<com.orvex.Spectrum>",
    "com.orvex.Data",
    "com.orvex.Enumeration<com.orvex.Data>",
    "com.orvex.Collection<com.orvex.Data>",
    "com.orvex.Jp2kCompressedData",
    "com.orvex.Enumeration<com.orvex.Jp2kCompressedData>",
    "com.orvex.Collection<com.orvex.Jp2kCompressedData>",
    "com.orvex.PcaCompressedData",
    "com.orvex.Enumeration<com.orvex.PcaCompressedData>",
    "com.orvex.Collection<com.orvex.PcaCompressedData>",
    "com.orvex.Image",
    "com.orvex.Enumeration<com.orvex.Image>",
    "com.orvex.Collection<com.orvex.Image>",
    "com.orvex.Uniform",
    "com.orvex.Enumeration<com.orvex.Uniform>",
    "com.orvex.Collection<com.orvex.Uniform>",
    "com.orvex.Lookup<com.orvex.Representation>",
    "com.orvex.Enumeration<com.orvex.Lookup<com.orvex.Representation>>",
    "com.orvex.Collection<com.orvex.Lookup<com.orvex.Representation>>",
    "com.orvex.ChunkedData",
    "com.orvex.Enumeration<com.orvex.ChunkedData>",
    "com.orvex.Collection<com.orvex.ChunkedData>",
    "com.orvex.Dfmf",
    "com.orvex.Enumeration<com.orvex.Dfmf>",
    "com.orvex.Collection<com.orvex.Dfmf>",
    "com.orvex.Dpvf",
    "com.orvex.Enumeration<com.orvex.Dpvf>",
    "com.orvex.Collection<com.orvex.Dpvf>",
    "com.orvex.Bdi",
    "com.orvex.Enumeration<com.orvex.Bdi>",
    "com.orvex.Collection<com.orvex.Bdi>",
    "com.orvex.SummationOperator",
    "com.orvex.Enumeration<com.orvex.SummationOperator>",
    "com.orvex.Collection<com.orvex.SummationOperator>",
    "com.orvex.Svbrdf",
    "com.orvex.Enumeration<com.orvex.Svbrdf>",
    "com.orvex.Collection<com.orvex.Svbrdf>",
    "com.orvex.Carpaint",
    "com.orvex.Enumeration<com.orvex.Carpaint>",
    "com.orvex.Collection<com.orvex.Carpaint>",
    "com.orvex.MultiplicationOperator",
    "com.orvex.Enumeration<com.orvex.MultiplicationOperator>",
    "com.orvex.Collection<com.orvex.MultiplicationOperator>",
    "com.orvex.WvfSubtractionOperator",
    "com.orvex.Enumeration<com.orvex.WvfSubtractionOperator>",
    "com.orvex.Collection<com.orvex.WvfSubtractionOperator>",
    "com.orvex.DivisionOperator",
    "com.orvex.Enumeration<com.orvex.DivisionOperator>",
    "com.orvex.Collection<com.orvex.DivisionOperator>",
    "com.orvex.Layered",
    "com.orvex.Enumeration<com.orvex.Layered>",
    "com.orvex.Collection<com.orvex.Layered>",
    "com.orvex.SubSurfaceScatteringModel",
    "com.orvex.Enumeration<com.orvex.SubSurfaceScatteringModel>",
    "com.orvex.Collection<com.orvex.SubSurfaceScatteringModel>",
    "com.orvex.LambertDiffuseModel",
    "com.orvex.Enumeration<com.orvex.LambertDiffuseModel>",
    "com.orvex.Collection<com.orvex.LambertDiffuseModel>",
    "com.orvex.GGXSpecularModel",
    "com.orvex.Enumeration<com.orvex.GGXSpecularModel>",
    "com.orvex.Collection<com.orvex.GGXSpecularModel>",
    "com.orvex.CookTorranceSpecularModel",
    "com.orvex.Enumeration<com.orvex.CookTorranceSpecularModel>",
    "com.orvex.Collection<com.orvex.CookTorranceSpecularModel>",
    "com.orvex.WardSpecularModel",
    "com.orvex.Enumeration<com.orvex.WardSpecularModel>",
    "com.orvex.Collection<com.orvex.WardSpecularModel>",
    "com.orvex.PhongSpecularModel",
    "com.orvex.Enumeration<com.orvex.PhongSpecularModel>",
    "com.orvex.Collection<com.orvex.PhongSpecularModel>",
    "com.orvex.BlinnPhongSpecularModel",
    "com.orvex.Enumeration<com.orvex.BlinnPhongSpecularModel>",
    "com.orvex.Collection<com.orvex.BlinnPhongSpecularModel>",
    "com.orvex.GaussianSpecularModel",
    "com.orvex.Enumeration<com.orvex.GaussianSpecularModel>",
    "com.orvex.Collection<com.orvex.GaussianSpecularModel>",
    "com.orvex.KivDeviceSpec",
    "com.orvex.Enumeration<com.orvex.KivDeviceSpec>",
    "com.orvex.Collection<com.orvex.KivDeviceSpec>",
    "com.orvex.SingleAngleDeviceSpec",
    "com.orvex.Enumeration<com.orvex.SingleAngleDeviceSpec>",
    "com.orvex.Collection<com.orvex.SingleAngleDeviceSpec>",
    "com.orvex.MultiAngleDeviceSpec",
    "com.orvex.Enumeration<com.orvex.MultiAngleDeviceSpec>",
    "com.orvex.Collection<com.orvex.MultiAngleDeviceSpec>",
    "com.orvex.SphereGeometryDeviceSpec",
    "com.orvex.Enumeration<com.orvex.SphereGeometryDeviceSpec>",
    "com.orvex.Collection<com.orvex.SphereGeometryDeviceSpec>",
    "com.orvex.LumerixEdit",
    "com.orvex.Enumeration<com.orvex.LumerixEdit>",
    "com.orvex.Collection<com.orvex.LumerixEdit>",
    "com.orvex.Camera",
    "com.orvex.Enumeration<com.orvex.Camera>",
    "com.orvex.LED",
    "com.orvex.Enumeration<com.orvex.LED>",
    "com.orvex.LinearLight",
    "com.orvex.Enumeration<com.orvex.LinearLight>",
    "com.orvex.Projector",
    "com.orvex.Enumeration<com.orvex.Projector>",
    "com.orvex.PerspectiveProjection",
    "com.orvex.Enumeration<com.orvex.PerspectiveProjection>",
    "com.orvex.ResponseCurve",
    "com.orvex.Enumeration<com.orvex.ResponseCurve>",
    "com.orvex.Collection<com.orvex.ResponseCurve>",
    "com.orvex.TurnTable",
    "com.orvex.Enumeration<com.orvex.TurnTable>",
    "com.orvex.Collection<com.orvex.TurnTable>",
    "com.orvex.Roi",
    "com.orvex.Enumeration<com.orvex.Roi>",
    "com.orvex.Collection<com.orvex.Roi>",
    "com.orvex.FactorizedSampler",
    "com.orvex.Enumeration<com.orvex.FactorizedSampler>",
    "com.orvex.Collection<com.orvex.FactorizedSampler>",
    "com.orvex.WardSampler",
    "com.orvex.Enumeration<com.orvex.WardSampler>",
    "com.orvex.Collection<com.orvex.WardSampler>",
    "com.orvex.HemisphereLUT",
    "com.orvex.Enumeration<com.orvex.HemisphereLUT>",
    "com.orvex.Collection<com.orvex.HemisphereLUT>",
    "com.orvex.SpectralSpec",
    "com.orvex.Enumeration<com.orvex.SpectralSpec>",
    "com.orvex.Collection<com.orvex.SpectralSpec>",
    "com.orvex.SparseMatrix",
    "com.orvex.Enumeration<com.orvex.SparseMatrix>",
    "com.orvex.Collection<com.orvex.SparseMatrix>",
    "com.orvex.SparseRepresentation",
    "com.orvex.Enumeration<com.orvex.SparseRepresentation>",
    "com.orvex.Collection<com.orvex.SparseRepresentation>",
    "com.orvex.SparseChannel",
    "com.orvex.Enumeration<com.orvex.SparseChannel>",
    "com.orvex.Collection<com.orvex.SparseChannel>",
    "com.orvex.TabulatedBrdf",
    "com.orvex.Enumeration<com.orvex.TabulatedBrdf>",
    "com.orvex.Collection<com.orvex.TabulatedBrdf>",
    "com.orvex.CarpaintFlakes",
    "com.orvex.Enumeration<com.orvex.CarpaintFlakes>",
    "com.orvex.Collection<com.orvex.CarpaintFlakes>",
    "com.orvex.FlakesBtf",
    "com.orvex.Enumeration<com.orvex.FlakesBtf>",
    "com.orvex.Collection<com.orvex.FlakesBtf>",
    "com.orvex.ClearCoatFilter",
    "com.orvex.Enumeration<com.orvex.ClearCoatFilter>",
    "com.orvex.Collection<com.orvex.ClearCoatFilter>",
    "com.orvex.DisplacementFilter",
    "com.orvex.Enumeration<com.orvex.DisplacementFilter>",
    "com.orvex.Collection<com.orvex.DisplacementFilter>",
    "com.orvex.TransparencyFilter",
    "com.orvex.Enumeration<com.orvex.TransparencyFilter>",
    "com.orvex.Collection<com.orvex.TransparencyFilter>",
    "com.orvex.Material",
    "com.orvex.Enumeration<com.orvex.Material>",
    "com.orvex.Collection<com.orvex.Material>",
    "com.orvex.ColorSpec",
    "com.orvex.Enumeration<com.orvex.ColorSpec>",
    "com.orvex.Collection<com.orvex.ColorSpec>",
    "com.orvex.SpectrumArray",
    "com.orvex.Enumeration<com.orvex.SpectrumArray>",
    "com.orvex.Collection<com.orvex.SpectrumArray>",
    "com.orvex.Preset",
    "com.orvex.Collection<com.orvex.Preset>",
    "com.orvex.Collection<com.orvex.Representation>",
    "com.orvex.Enumeration<com.orvex.Representation>",
    "com.orvex.Collection<com.orvex.ResourceOperator>",
    "com.orvex.Enumeration<com.orvex.ResourceOperator>",
    "com.orvex.Collection<com.orvex.DeviceSpec>",
    "com.orvex.Enumeration<com.orvex.DeviceSpec>",
    "com.orvex.Collection<com.orvex.LumerixTool>",
    "com.orvex.Enumeration<com.orvex.LumerixTool>",
    "com.orvex.Enumeration<com.orvex.Regular,com.orvex.Regular>",
    "com.orvex.GGXSampler",
};

// Creates a node by its exact key and owns it. Fresh nodes are attached to no file, so the
// unique_ptr is their sole owner and deletes them. The result is null for an unknown key, and
// legacy spellings count as unknown because no translation happens on this way.
std::unique_ptr<WvfBaseNode> make(const std::string& key)
{
    return std::unique_ptr<WvfBaseNode>(wvf::createByKey(NodeRegistry::instance().creators(), key));
}

// The size check and the loop work together: each listed key must be found, and since the sizes
// agree and the list repeats no key, the registry cannot hold one that is not listed. Adding a
// node type therefore means extending the list as well.
TEST(WvfNodeRegistry, HoldsExactlyTheFormatsKeys)
{
    const auto& creators = NodeRegistry::instance().creators();
    EXPECT_EQ(creators.size(), std::size(kRegisteredKeys));
    for (const char* key : kRegisteredKeys) {
        SCOPED_TRACE(key);
        auto node = make(key);
        ASSERT_NE(node, nullptr);
        // The node must report the very key it was created under. A creator registered under the
        // wrong key would still return a node and pass the check before this one.
        EXPECT_EQ(node->typeKey(), key);
        // Fresh nodes are unattached.
        EXPECT_EQ(node->refCount(), 0);
        EXPECT_FALSE(node->isBound());
        // Without a file, a parent or a name, a fresh node has to answer these questions with null
        // or empty text and must not follow a missing link.
        EXPECT_EQ(node->file(), nullptr);
        EXPECT_EQ(node->parent(), nullptr);
        EXPECT_EQ(node->name(), "");
        // Every node stands for itself, except a lookup, which stands for the
        // node it names (none while it is unattached).
        if (std::string(key) == "com.orvex.Lookup<com.orvex.Representation>")
            EXPECT_EQ(node->resolve(), nullptr);
        else
            EXPECT_EQ(node->resolve(), node.get());
    }
}

// Returns a test that accepts T and classes derived from it, so a table row may name a base class:
// the Svbrdf key is checked against the summation operator. It gives false for a null node, since
// the cast of null is null.
template <class T>
std::function<bool(const WvfBaseNode*)> is()
{
    return [](const WvfBaseNode* n) { return dynamic_cast<const T*>(n) != nullptr; };
}

// Checks a selection of keys for the class they create and for the four kind flags that the node
// reports about itself.
TEST(WvfNodeRegistry, KeysCreateTheirClasses)
{
    using namespace wvf;
    // The four flags are independent of each other: a MipMap is both an enumeration and a
    // resource, whereas a collection of representations is a collection but not itself a
    // representation. Aggregate initialisation fills them by position, so their order must match
    // the rows.
    struct Case {
        const char* key;
        // Held as std::function so that rows with different classes fit into one array.
        std::function<bool(const WvfBaseNode*)> isClass;
        bool collection, enumeration, representation, resource;
    } cases[] = {
        {"com.orvex.Regular", is<WvfRegularNode>(), false, false, false, false},
        {"com.orvex.Material", is<WvfMaterialNode>(), false, false, false, false},
        {"com.orvex.SphereGeometryDeviceSpec", is<WvfSphereGeometryDeviceNode>(), false, false, false, false},
        {"com.orvex.WvfSubtractionOperator", is<WvfSubtractionOperatorNode>(), false, false, true, false},
        {"com.orvex.Lookup<com.orvex.Representation>", is<WvfRepresentationLookupNode>(), false, false, true, false},
        {"com.orvex.Svbrdf", is<WvfSummationOperatorNode>(), false, false, true, false},
        {"com.orvex.Collection<com.orvex.Representation>", is<WvfCollectionNode<WvfRepresentationNode>>(), true, false,
         false, false},
        {"com.orvex.Enumeration<com.orvex.Camera>", is<WvfCameraEnumerationNode>(), false, true, false, false},
        {"com.orvex.Enumeration<com.orvex.PerspectiveProjection>", is<WvfPerspectiveProjectionEnumerationNode>(),
         false, true, false, false},
        {"com.orvex.Collection<com.orvex.Preset>", is<WvfPresetCollectionNode>(), true, false, false, false},
        {"com.orvex.Collection<com.orvex.LumerixTool>", is<WvfLumerixToolCollectionNode>(), true, false, false, false},
        {"com.orvex.Enumeration<com.orvex.LumerixTool>", is<WvfEnumerationNode<WvfLumerixToolNode>>(), false, true,
         false, false},
        {"com.orvex.ResourceCollection", is<WvfResourceCollectionNode>(), true, false, false, true},
        {"com.orvex.ResourceEnumeration", is<WvfResourceEnumerationNode>(), false, true, false, true},
        {"com.orvex.MipMap", is<WvfMipMapNode>(), false, true, false, true},
        {"com.orvex.Image", is<WvfDataNode>(), false, false, false, true},
        {"com.orvex.Spectrum", is<WvfColorNode>(), false, false, false, true},
        {"com.orvex.Enumeration<com.orvex.Regular,com.orvex.Regular>",
         is<WvfEnumerationNode<WvfRegularNode, WvfRegularNode>>(), false, true, false, false},
        {"com.orvex.ChunkLookupOperator", is<WvfAbstractLookupOperatorNode>(), false, false, false, false},
        {"com.orvex.GGXSampler", is<WvfGGXSamplerNode>(), false, false, false, false},
        {"com.orvex.GGXSpecularModel", is<WvfSpecularModelNode>(), false, false, true, false},
        {"com.orvex.ClearCoatFilter", is<WvfRepresentationFilterNode>(), false, false, true, false},
        {"com.orvex.LED", is<WvfLampNode>(), false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto node = make(c.key);
        ASSERT_NE(node, nullptr);
        // The key text alone would not reveal a wrong class, so the dynamic type is tested too;
        // ChunkLookupOperator, for example, must derive from the abstract lookup operator.
        EXPECT_TRUE(c.isClass(node.get()));
        // The flags are virtual answers of the node and are compared one by one, so that a failure
        // names the flag as well as the key from the trace.
        EXPECT_EQ(node->isCollection(), c.collection);
        EXPECT_EQ(node->isEnumeration(), c.enumeration);
        EXPECT_EQ(node->isRepresentation(), c.representation);
        EXPECT_EQ(node->isResource(), c.resource);
    }
    // Keys of the abstract element classes serve inside container keys only.
    EXPECT_EQ(WvfRepresentationNode::staticTypeKey(), "com.orvex.Representation");
    // These texts are still needed although no node can be created from them, because container
    // keys such as com.orvex.Collection<com.orvex.ResourceOperator> are built around them.
    EXPECT_EQ(WvfResourceOperatorNode::staticTypeKey(), "com.orvex.ResourceOperator");
    EXPECT_EQ(WvfDeviceSpecNode::staticTypeKey(), "com.orvex.DeviceSpec");
    EXPECT_EQ(WvfLumerixToolNode::staticTypeKey(), "com.orvex.LumerixTool");
    // A node's key is its class's one stored text, not a copy: the registry
    // and the nodes hand out references to it.
    EXPECT_EQ(&make("com.orvex.Material")->typeKey(), &WvfMaterialNode::staticTypeKey());
    // Compares addresses, not text. The temporary node is destroyed at the end of the statement,
    // but the address belongs to the class's static text, which outlives every node; a per-node
    // copy would make the two differ. Template classes must keep the same rule as plain ones.
    EXPECT_EQ(&make("com.orvex.Collection<com.orvex.Representation>")->typeKey(),
              &WvfCollectionNode<WvfRepresentationNode>::staticTypeKey());
    // Guards against two classes sharing one text object, which could happen if a class merely
    // inherited the function from its base.
    EXPECT_NE(&WvfMaterialNode::staticTypeKey(), &WvfRegularNode::staticTypeKey());
    // Each key misses for a different reason: an abstract element class, a container form that is
    // registered for Camera only as an enumeration, a name lacking the Wvf part, a wrong letter
    // case, and a legacy spelling that contains would translate but createByKey does not.
    for (const char* key : {"com.orvex.Representation", "com.orvex.Collection<com.orvex.Camera>",
                            "com.orvex.SubtractionOperator", "com.orvex.material", "com.orvex.ResourceLookup"})
        EXPECT_EQ(make(key), nullptr) << key;
}

// Contrasts the two ways to register: add takes a free key and reports a repeated one by returning
// false, while registerType uses the class's own key and throws.
TEST(WvfNodeRegistry, AddAndRegisterType)
{
    // The Empty tag gives a registry without the format's keys, so a key like "k" can be tried
    // without touching the shared instance.
    NodeRegistry registry{NodeRegistry::Empty{}};
    EXPECT_TRUE(registry.add("k", &wvf::createNode<wvf::WvfMaterialNode>));
    // Refused because the key is taken. The lookup that follows shows that the refusal leaves the
    // first creator in place and does not overwrite it.
    EXPECT_FALSE(registry.add("k", &wvf::createNode<wvf::WvfRegularNode>));
    std::unique_ptr<WvfBaseNode> node(wvf::createByKey(registry.creators(), "k"));
    EXPECT_NE(dynamic_cast<wvf::WvfMaterialNode*>(node.get()), nullptr);   // the first creator stays
    // Succeeds although the same class was refused just before: that attempt was under "k", and
    // the class's own key is still free. Only the second call below meets a repeated key.
    registry.registerType<wvf::WvfRegularNode>();
    // Written out by hand, not with EXPECT_THROW, because the message is checked too; the death
    // test below looks for the same words.
    try {
        registry.registerType<wvf::WvfRegularNode>();
        // Reached only if the call above did not throw. It records the failure and returns from
        // the test.
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "name already registered");
    }
    // A default-constructed registry comes filled with the format's keys, in contrast to the one
    // built with the tag. Registering a class that is already included must therefore throw on the
    // first attempt.
    NodeRegistry full;
    EXPECT_EQ(full.size(), std::size(kRegisteredKeys));
    EXPECT_THROW(full.registerType<wvf::WvfGGXSamplerNode>(), std::invalid_argument);
}

// A repeated key is a programming error that should stop the program at start and not leave one of
// two classes silently unused.
TEST(WvfNodeRegistryDeathTest, RepeatedKeyAtStartEndsTheProgram)
{
    // This style runs the test binary again for the child process instead of continuing from a
    // bare fork, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // As in a static initialiser, nothing may catch the exception.
    auto registerTwice = []() noexcept {
        // Already contains the material key, so the single call that follows is the repeated
        // registration. The exception cannot leave the noexcept lambda, and std::terminate ends
        // the process.
        NodeRegistry registry;
        registry.registerType<wvf::WvfMaterialNode>();
    };
    // The pattern is matched against what the dying child writes to stderr, so the text of the
    // exception has to show up there and not just any abort.
    EXPECT_DEATH(registerTwice(), "name already registered");
}

// Covers the translation of keys in older files. A legacy marker is accepted inside the key or in
// front of it, but what remains must be a registered key: the legacy form of Material is known,
// the legacy form of Nothing is not.
TEST(WvfNodeRegistry, LegacyKeys)
{
    // Containers are translated as a whole and not element by element: ResourceLookup alone
    // becomes ResourceLookupOperator, while a collection of ResourceLookup becomes a collection of
    // ResourceOperator. A rule that only replaced the inner name would fail this row.
    struct Case {
        const char* stored;
        const char* used;   // null: not registered
    } cases[] = {
        {"com.orvex.Material", "com.orvex.Material"},
        {"com.orvex.RepresentationLookup", "com.orvex.Lookup<com.orvex.Representation>"},
        {"com.orvex.CarpaintV1Flakes", "com.orvex.CarpaintFlakes"},
        {"com.orvex.legacy.CarpaintV1", "com.orvex.Carpaint"},
        {"com.orvex.Collection<com.orvex.Resource,com.orvex.Resource>", "com.orvex.ResourceCollection"},
        {"com.orvex.Enumeration<com.orvex.Resource>", "com.orvex.ResourceEnumeration"},
        {"com.orvex.ResourceLookup", "com.orvex.ResourceLookupOperator"},
        {"com.orvex.Collection<com.orvex.ResourceLookup>", "com.orvex.Collection<com.orvex.ResourceOperator>"},
        {"com.orvex.ChunkLookup", "com.orvex.ChunkLookupOperator"},
        {"com.orvex.legacy.Material", "com.orvex.Material"},
        {"legacy.com.orvex.Svbrdf", "com.orvex.Svbrdf"},
        {"com.orvex.legacy.Nothing", nullptr},
        {"com.orvex.MATERIAL", nullptr},
        {"com.orvex.SubtractionOperator", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // A modifiable copy, because contains takes the key by reference and rewrites it to the
        // registered spelling.
        std::string key = c.stored;
        EXPECT_EQ(NodeRegistry::instance().contains(key), c.used != nullptr);
        // Checks the rewritten text. For an unknown key the text must stay as it was stored:
        // com.orvex.legacy.Nothing keeps its legacy part even though removing it was a possible
        // translation.
        EXPECT_EQ(key, c.used ? c.used : c.stored);
    }
}

// Groups stored under every kind of key, written by h5py, load as the class
// their key names, the same way lazily and eagerly.
TEST(WvfNodeRegistry, StoredKeysLoadAsTheirClasses)
{
    WVF_REQUIRE_H5PY();
    lxtest::TempDir dir;
    const std::string path = dir.file("keys.wvf");
    // The script covers a group without a key, current, legacy and unknown keys, and the same
    // resource keys at different places in the tree. The material key is written as a fixed-length
    // byte string while the others are UTF-8 text, so both string forms of the attribute must be
    // readable. Parents are created before their children, since each needs its own key.
    const auto r = runPython(dir, R"(import h5py, numpy as np
f = h5py.File(')" + path + R"(', 'w')
for k in ('major', 'minor', 'revision'):
    f.attrs['wvf.version.' + k] = np.int32(1 if k == 'major' else 0)
def group(path, key, utf8=True):
    g = f.create_group(path)
    if key is not None:
        g.attrs['wvf.type'] = key if utf8 else np.bytes_(key.encode())
    return g
group('plain', None)
group('material', 'com.orvex.Material', utf8=False)
group('legacyMaterial', 'com.orvex.legacy.Material')
group('legacyNothing', 'com.orvex.legacy.Nothing')
group('upper', 'com.orvex.MATERIAL')
group('cameras', 'com.orvex.Collection<com.orvex.Camera>')
group('ggx', 'com.orvex.GGXSampler')
group('lookup', 'com.orvex.RepresentationLookup')
group('resources', 'com.orvex.Collection<com.orvex.Resource,com.orvex.Resource>')
group('rep', 'com.orvex.Svbrdf')
group('rep/resources', 'com.orvex.Collection<com.orvex.Resource,com.orvex.Resource>')
group('chunks', 'com.orvex.ChunkLookup')
group('chunks/direct', 'com.orvex.Enumeration<com.orvex.Resource>')
group('chunks/x', None)
group('chunks/x/deeper', 'com.orvex.Enumeration<com.orvex.Resource>')
group('enumeration', 'com.orvex.Enumeration<com.orvex.Resource>')
f.close()
)");
    // Stops here with the script's output, because the checks below would otherwise only report a
    // missing file.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    using namespace wvf;
    // The same stored key can give different classes depending on its place. The resource
    // collection key becomes a ResourceCollection at the root but a collection of resource
    // operators inside the Svbrdf. The resource enumeration key becomes a plain enumeration of
    // Regular nodes below a chunk lookup, even with an untyped group between them, and a
    // ResourceEnumeration elsewhere. Missing and unknown keys load as Regular and do not fail.
    struct Case {
        const char* path;
        // The key the loaded node reports, which is the current spelling and not necessarily the
        // one stored in the file.
        const char* key;
        std::function<bool(const WvfBaseNode*)> isClass;
    } cases[] = {
        {"plain", "com.orvex.Regular", is<WvfRegularNode>()},
        {"material", "com.orvex.Material", is<WvfMaterialNode>()},
        {"legacyMaterial", "com.orvex.Material", is<WvfMaterialNode>()},
        {"legacyNothing", "com.orvex.Regular", is<WvfRegularNode>()},
        {"upper", "com.orvex.Regular", is<WvfRegularNode>()},
        {"cameras", "com.orvex.Regular", is<WvfRegularNode>()},
        {"ggx", "com.orvex.GGXSampler", is<WvfGGXSamplerNode>()},
        {"lookup", "com.orvex.Lookup<com.orvex.Representation>", is<WvfRepresentationLookupNode>()},
        {"resources", "com.orvex.ResourceCollection", is<WvfResourceCollectionNode>()},
        {"rep/resources", "com.orvex.Collection<com.orvex.ResourceOperator>",
         is<WvfCollectionNode<WvfResourceOperatorNode>>()},
        {"chunks", "com.orvex.ChunkLookupOperator", is<WvfChunkLookupOperatorNode>()},
        {"chunks/direct", "com.orvex.Enumeration<com.orvex.Regular,com.orvex.Regular>",
         is<WvfEnumerationNode<WvfRegularNode, WvfRegularNode>>()},
        {"chunks/x/deeper", "com.orvex.Enumeration<com.orvex.Regular,com.orvex.Regular>",
         is<WvfEnumerationNode<WvfRegularNode, WvfRegularNode>>()},
        {"enumeration", "com.orvex.ResourceEnumeration", is<WvfResourceEnumerationNode>()},
    };
    // Each mode opens the file separately, so nodes loaded in one pass cannot help the other.
    for (bool lazy : {true, false}) {
        // Opened read-only, so loading has to translate legacy keys in memory and cannot depend on
        // writing the current spelling back.
        WvfFile file(wide(path), false, true, lazy);
        ASSERT_TRUE(file.isOpen());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(lazy ? "lazy " : "eager ") + c.path);
            // Looks the group up by its path from the root, including nested ones such as
            // chunks/x/deeper, whose class depends on a group two levels above.
            WvfBaseNode* node = file.findNode(c.path);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->typeKey(), c.key);
            // Checked in addition to the key, since the file, not the test, decided here which
            // creator was used.
            EXPECT_TRUE(c.isClass(node));
        }
        // The one place where the modes differ. The group legacyMaterial is stored under
        // com.orvex.legacy.Material, so a comparison with stored keys leaves it out, even though
        // the loop above has already loaded it as a Material. An eager file compares the keys of
        // its nodes and lists it as well.
        if (lazy) {
            // Lazy listings compare the stored keys.
            EXPECT_EQ(file.root()->childNamesOfType("com.orvex.Material", false),
                      std::vector<std::string>{"material"});
        } else {
            // Listed in alphabetical order, which is not the order in which the script created the
            // two groups.
            EXPECT_EQ(file.root()->childNamesOfType("com.orvex.Material", false),
                      (std::vector<std::string>{"legacyMaterial", "material"}));
        }
    }
}

} // namespace
