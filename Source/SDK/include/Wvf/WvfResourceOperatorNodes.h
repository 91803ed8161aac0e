#pragma once
// Resource operators: how a representation's channel is taken from the
// resources (looked up, combined arithmetically, or assembled from chunks).
//
// An operator names its sources by the text list "ResourceLocations" (older
// files: "Sources"): paths of resource nodes relative to a context node, by
// default the resources collection of the material that holds the operator.

#include <Wvf/WvfBaseNode.h>
#include <Wvf/WvfEnums.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wvf {

class WvfDataNode;
class WvfResourceNode;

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

    // The resource node a location names from the context: the empty location
    // names the context itself; otherwise every part but the last is walked
    // through resource nodes and the last part is a child.
    static WvfResourceNode* resolveSource(WvfBaseNode* context, const std::string& location);
    // The same, accepting only a data node (a MIP map, a value or a container
    // gives null).
    static WvfDataNode* resolveDataSource(WvfBaseNode* context, const std::string& location);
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

} // namespace wvf
