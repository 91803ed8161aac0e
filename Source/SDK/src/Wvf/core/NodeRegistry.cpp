// The node type registry and its registration table. The registry is built
// before main by the initialiser at the end of this file; WvfFile and the node
// tree reach it through NodeRegistry::instance(), which keeps this object file
// in every program that opens a material file.

#include <Wvf/WvfNodeRegistry.h>

#include <Wvf/WvfNodes.h>

#include <array>
#include <utility>

namespace wvf {
namespace {

// An element class with its enumeration and collection forms.
template <class T>
void registerWithContainers(NodeRegistry& registry)
{
    // The three forms are entered under separate keys, each with its own creator, so a stored
    // element, enumeration or collection of T loads as its own class. If one is left out,
    // contains() rejects its key unless a legacy rule leads elsewhere.
    registry.registerType<T>();
    registry.registerType<WvfEnumerationNode<T>>();
    registry.registerType<WvfCollectionNode<T>>();
}

// An element class with its enumeration form only.
template <class T>
void registerWithEnumeration(NodeRegistry& registry)
{
    registry.registerType<T>();
    registry.registerType<WvfEnumerationNode<T>>();
}

// Old keys and the keys that replaced them.
const std::array<std::pair<const char*, const char*>, 8> kLegacyKeys = {{
    {"com.orvex.RepresentationLookup", "com.orvex.Lookup<com.orvex.Representation>"},
    {"com.orvex.CarpaintV1Flakes", "com.orvex.CarpaintFlakes"},
    {"com.orvex.legacy.CarpaintV1", "com.orvex.Carpaint"},
    {"com.orvex.Collection<com.orvex.Resource,com.orvex.Resource>", "com.orvex.ResourceCollection"},
    {"com.orvex.Enumeration<com.orvex.Resource>", "com.orvex.ResourceEnumeration"},
    {"com.orvex.ResourceLookup", "com.orvex.ResourceLookupOperator"},
    {"com.orvex.Collection<com.orvex.ResourceLookup>", "com.orvex.Collection<com.orvex.ResourceOperator>"},
    {"com.orvex.ChunkLookup", "com.orvex.ChunkLookupOperator"},
}};

} // namespace

// The map is filled before the constructor returns, so a registry can answer contains() without a
// further set-up call.
NodeRegistry::NodeRegistry()
{
    registerAllNodeTypes();
}

// The table is built during the first call, whichever static initialiser or function makes it, and
// later calls return the same object. C++ guards the initialisation of a function-local static, so
// threads that arrive together wait for one build. The reference is const, so callers cannot add
// types through it.
const NodeRegistry& NodeRegistry::instance()
{
    static const NodeRegistry registry;
    return registry;
}

// emplace() leaves an existing entry alone and reports false, so the first creator entered for a
// key stays and the caller can tell a repeated key from a new one.
bool NodeRegistry::add(const std::string& key, Creator creator)
{
    return m_creators.emplace(key, creator).second;
}

// Answers whether a creator exists for the key and, when only a newer spelling is registered,
// rewrites the caller's string to it. The caller must go on with the rewritten key, because
// createByKey() looks up exact spellings. For example, "com.orvex.ChunkLookup" comes back as
// "com.orvex.ChunkLookupOperator" if that key is registered. On false the string is unchanged.
bool NodeRegistry::contains(std::string& key) const
{
    // A registered key wins over the legacy rules, so it is not renamed even if it also stands in
    // the table.
    if (m_creators.count(key))
        return true;
    std::string candidate = key;
    bool mapped = false;
    for (const auto& [stored, used] : kLegacyKeys) {
        if (key == stored) {
            candidate = used;
            mapped = true;
            break;
        }
    }
    // The general rule serves keys without a table row. "com.orvex.legacy.CarpaintV1" has a row
    // and becomes "com.orvex.Carpaint", whereas cutting out "legacy." would give
    // "com.orvex.CarpaintV1". The cut removes the seven characters of the first occurrence,
    // wherever it stands, so a key nested in angle brackets is reached too.
    if (!mapped) {
        const std::size_t at = candidate.find("legacy.");
        if (at != std::string::npos)
            candidate.erase(at, 7);
    }
    // One rewrite is tried, not a chain: a table result is not looked up in the table again, so a
    // new row must name a registered key directly. The key is assigned only after the lookup
    // succeeds, which leaves the caller the stored spelling otherwise.
    if (candidate != key && m_creators.count(candidate)) {
        key = candidate;
        return true;
    }
    return false;
}

void NodeRegistry::registerAllNodeTypes()
{
    // add() refuses keys already present, so a second run over a filled map would find them taken;
    // clearing makes every run start alike.
    m_creators.clear();
    NodeRegistry& r = *this;
    registerWithContainers<WvfRegularNode>(r);
    registerWithContainers<WvfMetaDataNode>(r);
    registerWithContainers<WvfFileInfoNode>(r);
    registerWithContainers<WvfProcessingInfoNode>(r);
    registerWithContainers<WvfRepresentationInfoNode>(r);
    registerWithContainers<WvfResourceLookupOperatorNode>(r);
    registerWithContainers<WvfArithmeticResourceOperatorNode>(r);
    registerWithContainers<WvfChunkLookupOperatorNode>(r);
    r.registerType<WvfResourceCollectionNode>();
    r.registerType<WvfResourceEnumerationNode>();
    r.registerType<WvfMipMapNode>();
    r.registerType<WvfCollectionNode<WvfMipMapNode>>();
    registerWithContainers<WvfTrichromaticColorNode>(r);
    registerWithContainers<WvfSpectrumNode>(r);
    registerWithContainers<WvfDataNode>(r);
    registerWithContainers<WvfJp2kCompressedDataNode>(r);
    registerWithContainers<WvfPcaCompressedDataNode>(r);
    registerWithContainers<WvfImageNode>(r);
    registerWithContainers<WvfUniformNode>(r);
    registerWithContainers<WvfRepresentationLookupNode>(r);
    registerWithContainers<WvfChunkedDataNode>(r);
    registerWithContainers<WvfDfmfNode>(r);
    registerWithContainers<WvfDpvfNode>(r);
    registerWithContainers<WvfBdiNode>(r);
    registerWithContainers<WvfSummationOperatorNode>(r);
    registerWithContainers<WvfSvbrdfNode>(r);
    registerWithContainers<WvfCarpaintNode>(r);
    registerWithContainers<WvfMultiplicationOperatorNode>(r);
    registerWithContainers<WvfSubtractionOperatorNode>(r);
    registerWithContainers<WvfDivisionOperatorNode>(r);
    registerWithContainers<WvfLayeredNode>(r);
    registerWithContainers<WvfSubSurfaceScatteringModelNode>(r);
    registerWithContainers<WvfLambertDiffuseModelNode>(r);
    registerWithContainers<WvfGGXSpecularModelNode>(r);
    registerWithContainers<WvfCookTorranceSpecularModelNode>(r);
    registerWithContainers<WvfWardSpecularModelNode>(r);
    registerWithContainers<WvfPhongSpecularModelNode>(r);
    registerWithContainers<WvfBlinnPhongSpecularModelNode>(r);
    registerWithContainers<WvfGaussianSpecularModelNode>(r);
    registerWithContainers<WvfKivDeviceSpecNode>(r);
    registerWithContainers<WvfSingleAngleDeviceSpecNode>(r);
    registerWithContainers<WvfMultiAngleDeviceSpecNode>(r);
    registerWithContainers<WvfSphereGeometryDeviceNode>(r);
    registerWithContainers<WvfLumerixEditNode>(r);
    // From here to the perspective projection the types have enumeration classes of their own, and
    // no collection form is entered for them.
    r.registerType<WvfCameraNode>();
    r.registerType<WvfCameraEnumerationNode>();
    r.registerType<WvfLEDNode>();
    r.registerType<WvfLEDEnumerationNode>();
    r.registerType<WvfLinearLightNode>();
    r.registerType<WvfLinearLightEnumerationNode>();
    r.registerType<WvfProjectorNode>();
    r.registerType<WvfProjectorEnumerationNode>();
    r.registerType<WvfPerspectiveProjectionNode>();
    r.registerType<WvfPerspectiveProjectionEnumerationNode>();
    registerWithContainers<WvfResponseCurveNode>(r);
    registerWithContainers<WvfTurnTableNode>(r);
    registerWithContainers<WvfRoiNode>(r);
    registerWithContainers<WvfFactorizedSamplerNode>(r);
    registerWithContainers<WvfWardSamplerNode>(r);
    registerWithContainers<WvfHemisphereLUTNode>(r);
    registerWithContainers<WvfSpectralSpecNode>(r);
    registerWithContainers<WvfSparseMatrixNode>(r);
    registerWithContainers<WvfSparseRepresentationNode>(r);
    registerWithContainers<WvfSparseChannelNode>(r);
    registerWithContainers<WvfTabulatedBrdfNode>(r);
    registerWithContainers<WvfCarpaintFlakesNode>(r);
    registerWithContainers<WvfFlakesBtfNode>(r);
    registerWithContainers<WvfClearCoatFilterNode>(r);
    registerWithContainers<WvfDisplacementFilterNode>(r);
    registerWithContainers<WvfTransparencyFilterNode>(r);
    registerWithContainers<WvfMaterialNode>(r);
    registerWithContainers<WvfColorSpecNode>(r);
    registerWithContainers<WvfSpectrumArrayNode>(r);
    r.registerType<WvfPresetNode>();
    r.registerType<WvfPresetCollectionNode>();
    // Of the representation, resource operator and device specification base names only the
    // containers are entered; the element classes themselves get no creator here.
    r.registerType<WvfCollectionNode<WvfRepresentationNode>>();
    r.registerType<WvfEnumerationNode<WvfRepresentationNode>>();
    r.registerType<WvfCollectionNode<WvfResourceOperatorNode>>();
    r.registerType<WvfEnumerationNode<WvfResourceOperatorNode>>();
    r.registerType<WvfCollectionNode<WvfDeviceSpecNode>>();
    r.registerType<WvfEnumerationNode<WvfDeviceSpecNode>>();
    r.registerType<WvfLumerixToolCollectionNode>();
    r.registerType<WvfEnumerationNode<WvfLumerixToolNode>>();
    // Its key must differ from that of the one-argument enumeration entered with WvfRegularNode
    // above, since a repeated key ends the program.
    r.registerType<WvfEnumerationNode<WvfRegularNode, WvfRegularNode>>();
    // Files hold GGX sampler nodes too; without a creator they would load as
    // plain regular nodes and the GGX sampler could never find its data.
    r.registerType<WvfGGXSamplerNode>();
}

// Looks up the exact key with no legacy mapping, so stored keys have to pass through contains()
// first. An unknown key gives null, which the caller must check; a known one runs its creator at
// each call.
WvfBaseNode* createByKey(const NodeRegistry::CreatorMap& creators, const std::string& key)
{
    const auto it = creators.find(key);
    return it == creators.end() ? nullptr : it->second();
}

namespace {
// Fills the registry before main; a repeated key ends the program here.
const NodeRegistry& kRegistryAtStartup = NodeRegistry::instance();
} // namespace

} // namespace wvf
