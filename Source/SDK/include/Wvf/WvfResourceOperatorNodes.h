#pragma once
// Resource operators: how a representation's channel is taken from the
// resources (looked up, combined arithmetically, or assembled from chunks).
//
// An operator names its sources by the text list "ResourceLocations" (older
// files: "Sources"): paths of resource nodes relative to a context node, by
// default the resources collection of the material that holds the operator.

#include <Wvf/WvfBaseNode.h>
#include <Wvf/WvfContainerNodes.h>
#include <Wvf/WvfEnums.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace wvf {

class WvfDataNode;
class WvfMipMapNode;
class WvfResourceCollectionNode;
class WvfResourceNode;
class WvfTrichromaticColorNode;
class WvfUniformNode;

class WvfResourceOperatorNode : public WvfRegularNode {
    WVF_ABSTRACT_NODE_TYPE("ResourceOperator")
public:
    virtual EResourceOperation operation() const = 0;

    // Number of entries of "ResourceLocations", or of "Sources" when the
    // former has none.
    std::size_t sourceCount() const;
    // The resource node of the index-th location, resolved from the context,
    // or (null context) from the resources collection of the enclosing
    // material; null when the index is out of range or nothing is found.
    WvfResourceNode* source(std::size_t index, WvfBaseNode* context = nullptr);
    // The same, accepting only a stored array (a data node or a subclass).
    WvfDataNode* dataSource(std::size_t index, WvfBaseNode* context = nullptr);

    // The layout of the first source that states one (older places allowed),
    // else the "Dimensions" of the operator's "com.orvex.MetaData"; false
    // when neither does.
    bool sourcesLayout(std::vector<std::wstring>& layout, WvfBaseNode* context = nullptr);
    // The channel type of the first source that states one (older places
    // allowed), else the "Type" of the operator's "com.orvex.MetaData"; false
    // when neither does.
    bool sourcesType(EChannelSemantic& type, WvfBaseNode* context = nullptr);
    // The texture origin source `index` states itself or up its resource
    // tree; in files older than format 1.0 else the "RightHanded" flag of the
    // top representation's processing info (true as well). Otherwise TOP_LEFT
    // and false.
    bool sourceTextureOrigin(ETextureOrigin& origin, std::size_t index, WvfBaseNode* context = nullptr);

    // The operands "0", "1", ... of an arithmetic operator: the enumeration
    // "Operands" (created when asked), its member count, and member i as an
    // operator (null when missing or of another class).
    WvfEnumerationNode<WvfResourceOperatorNode, WvfBaseNode>* operands();
    WvfEnumerationNode<WvfResourceOperatorNode, WvfBaseNode>* operandsOrCreate(bool create);
    int operandCount();
    WvfResourceOperatorNode* operand(int index);

    // The resource node a location names from the context: the empty location
    // names the context itself; otherwise every part but the last is walked
    // through resource nodes and the last part is a child.
    static WvfResourceNode* resolveSource(WvfBaseNode* context, const std::string& location);
    // The same, accepting only a data node (a MIP map, a value or a container
    // gives null).
    static WvfDataNode* resolveDataSource(WvfBaseNode* context, const std::string& location);

    // Creates the resource that location i of the operator names, seen from
    // the context (null: the material's resources, created when missing);
    // missing containers on the way are created. Null for an index beyond
    // the locations, an empty location, or a failed creation.
    // When the place is taken:
    // - makeUnique: the node is made at a fresh location "k_<location>"
    //   (smallest k free), which replaces location i in "ResourceLocations"
    //   once the node exists;
    // - otherwise the node there is removed and made anew, unless another
    //   operator of the file still names it: then it is kept and the new node
    //   goes to a fresh location as above.
    static WvfDataNode* createDataSource(WvfResourceOperatorNode* op, std::size_t index, bool makeUnique,
                                         WvfBaseNode* context = nullptr);
    static WvfMipMapNode* createMipMapSource(WvfResourceOperatorNode* op, std::size_t index, bool makeUnique,
                                             WvfBaseNode* context = nullptr);
    static WvfTrichromaticColorNode* createTrichromaticColorSource(WvfResourceOperatorNode* op, std::size_t index,
                                                                   bool makeUnique, WvfBaseNode* context = nullptr);
    static WvfUniformNode* createUniformSource(WvfResourceOperatorNode* op, std::size_t index, bool makeUnique,
                                               WvfBaseNode* context = nullptr);
    // Location i as stored, looked up from the context (null: the material's
    // resources if they exist); nothing is created.
    static WvfMipMapNode* mipMapSource(WvfResourceOperatorNode* op, std::size_t index, WvfBaseNode* context = nullptr);
    static WvfUniformNode* uniformSource(WvfResourceOperatorNode* op, std::size_t index, WvfBaseNode* context = nullptr);
};

class WvfAbstractLookupOperatorNode : public WvfResourceOperatorNode {
    WVF_ABSTRACT_NODE()
public:
    // The resource node that a key names, seen from the context.
    virtual WvfResourceNode* nodeForKey(const std::string& key, WvfBaseNode* context) = 0;
};

class WvfResourceLookupOperatorNode : public WvfAbstractLookupOperatorNode {
    WVF_NODE_TYPE("ResourceLookupOperator")
public:
    EResourceOperation operation() const override;
    // "" names source 0, "[i]" source i; any other key none.
    WvfResourceNode* nodeForKey(const std::string& key, WvfBaseNode* context) override;
};

// Data split into chunks per channel: entry k of "ResourceLocations" holds the
// chunk named by entry k of the table "ChannelChunkPairs" ("Channel",
// "Chunk"). Older files keep an enumeration "com.orvex.ResourceLocations" of
// per-channel enumerations of lookup operators instead.
class WvfChunkLookupOperatorNode : public WvfAbstractLookupOperatorNode {
    WVF_NODE_TYPE("ChunkLookupOperator")
public:
    using ChannelChunk = std::pair<std::int32_t, std::int32_t>;

    EResourceOperation operation() const override;
    // "(channel,chunk)" names that chunk; any other key none.
    WvfResourceNode* nodeForKey(const std::string& key, WvfBaseNode* context) override;

    // Reads the locations and their (channel, chunk) pairs; true only when both
    // were read and match one to one (older form: when at least one was found).
    bool channelChunkPairs(std::vector<std::string>& locations, std::vector<ChannelChunk>& pairs);
    // Number of distinct channels; of distinct chunks of one channel.
    int channelCount();
    int chunkCount(int channel);
    // The resource holding that chunk, resolved from the context, or (null
    // context) from the resources collection of the enclosing material.
    WvfResourceNode* chunkSource(int channel, int chunk, WvfBaseNode* context = nullptr);
};

// Combines the results of its operands ("Operands") element by element with
// the operation named by its text "Operation".
class WvfArithmeticResourceOperatorNode : public WvfResourceOperatorNode {
    WVF_NODE_TYPE("ArithmeticResourceOperator")
public:
    // From "Operation"; none when it is missing.
    EResourceOperation operation() const override;
};

// The resources collection that "$(MATERIAL_RESOURCES)" names for the node
// (the default context of chunk sources); null when the macro has no
// material to stand for or names no resources collection.
WvfResourceCollectionNode* materialResourcesAtMacro(WvfBaseNode* node);

// ---- Placing resources by path -------------------------------------------------------

// Walks all parts but the last, like walkNodePath; when a step finds no
// resource node and `create` is set, a container is created there (replacing
// what stood under the name): a resource enumeration when byNextName is set
// and the next part is all decimal digits, else a resource collection. A ".."
// above the resource tree is never created. With one part: the context.
WvfBaseNode* walkOrCreateNodePath(WvfBaseNode* context, const std::vector<std::string>& parts, bool create,
                                  bool byNextName);

// The resource of the class at the path from the context: the containers on
// the way as walkOrCreateNodePath, the last part as the typed child (created
// when asked). An empty path names the context itself.
WvfDataNode* createDataAtPath(WvfBaseNode* context, const std::string& path, bool create, bool byNextName);
WvfMipMapNode* createMipMapAtPath(WvfBaseNode* context, const std::string& path, bool create, bool byNextName);
WvfTrichromaticColorNode* createTrichromaticColorAtPath(WvfBaseNode* context, const std::string& path, bool create,
                                                        bool byNextName);
WvfUniformNode* createUniformAtPath(WvfBaseNode* context, const std::string& path, bool create, bool byNextName);
// The same, never creating.
WvfMipMapNode* findMipMapAtPath(WvfBaseNode* context, const std::string& path);
WvfUniformNode* findUniformAtPath(WvfBaseNode* context, const std::string& path);

// The location stripped of leading and trailing separators, prefixed by
// "k_" for the smallest k = 0, 1, ... at which nothing resolves from the context.
std::string freshLocation(WvfBaseNode* context, const std::string& location);

// The base when it is not among the names; else base + separator + "1", "2",
// ..., the first that is not.
std::string uniqueName(const std::string& base, const std::set<std::string>& names, const std::string& separator);
std::string uniqueNameAmong(const std::string& base, const std::vector<std::string>& names,
                            const std::string& separator);

} // namespace wvf
