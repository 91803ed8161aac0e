// Resource operators: their operations, their source lists and the resolution
// of resource locations to resource nodes, and the chunk tables of chunk
// lookup operators.

#include <Wvf/WvfResourceOperatorNodes.h>

#include <Wvf/WvfFile.h>
#include <Wvf/WvfNodes.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <variant>

namespace wvf {
namespace {

// Reads a decimal int32 at `at` (an optional '-' then digits); advances `at`.
bool parseInt(const std::string& text, std::size_t& at, std::int32_t& value)
{
    const char* first = text.data() + at;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    // Fails when no digit follows and when the number does not fit, as with "2147483648". Neither
    // a leading '+' nor a blank is accepted. The position is moved only on success.
    if (error != std::errc() || end == first)
        return false;
    at += static_cast<std::size_t>(end - first);
    return true;
}

// The end of the text counts as a mismatch, and at moves only on a match. This lets the key
// readers chain expect and parseInt with || and stop at the first failure.
bool expect(const std::string& text, std::size_t& at, char c)
{
    if (at >= text.size() || text[at] != c)
        return false;
    ++at;
    return true;
}

// Older chunk lookup operators: "com.orvex.ResourceLocations", one
// enumeration per channel of lookup operators per chunk.
const char* const kLegacyChunkTable = "com.orvex.ResourceLocations";

} // namespace

WvfResourceCollectionNode* materialResourcesAtMacro(WvfBaseNode* node)
{
    if (!node)
        return nullptr;
    std::string path = "$(MATERIAL_RESOURCES)";
    // If the macro can't be expanded the path is cleared, so that the macro text itself is not
    // looked up as though it were a node path.
    if (!node->expandPathMacros(path))
        path.clear();
    WvfFile* file = node->file();
    return file ? dynamic_cast<WvfResourceCollectionNode*>(file->nodeAtPath(path)) : nullptr;
}

// ---- Node helpers ---------------------------------------------------------------

bool WvfBaseNode::resourceLocations(std::vector<std::string>& locations) const
{
    readStringList("ResourceLocations", locations);
    // "Sources" is read only if the first name gave nothing. sourceCount() follows the same order,
    // which keeps its count in step with this list.
    if (locations.empty())
        readStringList("Sources", locations);
    return !locations.empty();
}

WvfMetaDataNode* WvfBaseNode::findMetaData()
{
    return metaDataChild("com.orvex.MetaData", false);
}

WvfSpectrumArrayNode* WvfBaseNode::spectrumArray(const std::string& name, bool create)
{
    return getOrCreateChildAs<WvfSpectrumArrayNode>(name, create);
}

// Walks all parts but the last and returns the node in which the last one is to be looked up. For
// the parts "a", "..", "b" it enters "a", returns to the start and gives back the start node. A
// single part gives back the start node at once.
WvfBaseNode* walkNodePath(WvfBaseNode* node, const std::vector<std::string>& parts)
{
    if (!node || parts.empty())
        return nullptr;
    for (std::size_t i = 0; i + 1 < parts.size() && node; ++i) {
        const std::string& part = parts[i];
        if (part == ".")
            continue;
        WvfBaseNode* next = part == ".." ? node->parent() : node->getChild(part);
        // Each step has to land on a resource node, so ".." can't climb out of the resource tree.
        // A failed step gives null, which ends the loop.
        node = dynamic_cast<WvfResourceNode*>(next);
    }
    return node;
}

// ---- Sources -----------------------------------------------------------------------

std::size_t WvfResourceOperatorNode::sourceCount() const
{
    // Counts the stored entries without reading the strings, with the same preference for
    // "ResourceLocations" as resourceLocations().
    const std::uint64_t n = datasetElementCount("ResourceLocations");
    return static_cast<std::size_t>(n > 0 ? n : datasetElementCount("Sources"));
}

WvfResourceNode* WvfResourceOperatorNode::resolveSource(WvfBaseNode* context, const std::string& location)
{
    if (!context)
        return nullptr;
    const std::vector<std::string> parts = splitNodePath(location);
    // A location without parts means the context itself, provided that it is a resource node.
    if (parts.empty())
        return dynamic_cast<WvfResourceNode*>(context);
    // The walk stops one part early, so the last part is fetched here as a child and may be any
    // kind of resource node.
    WvfBaseNode* parent = walkNodePath(context, parts);
    return parent ? dynamic_cast<WvfResourceNode*>(parent->getChild(parts.back())) : nullptr;
}

WvfDataNode* WvfResourceOperatorNode::resolveDataSource(WvfBaseNode* context, const std::string& location)
{
    return dynamic_cast<WvfDataNode*>(resolveSource(context, location));
}

// Reads the location list anew on each call, and an index past its end gives null. Null can also
// mean that the location exists but leads to no resource node.
WvfResourceNode* WvfResourceOperatorNode::source(std::size_t index, WvfBaseNode* context)
{
    std::vector<std::string> locations;
    resourceLocations(locations);
    if (index >= locations.size())
        return nullptr;
    // Without a context of the caller's own, locations are relative to the material's resources.
    if (!context)
        context = findMaterialResources();
    return context ? resolveSource(context, locations[index]) : nullptr;
}

WvfDataNode* WvfResourceOperatorNode::dataSource(std::size_t index, WvfBaseNode* context)
{
    return dynamic_cast<WvfDataNode*>(source(index, context));
}

// ---- What the sources state ---------------------------------------------------------

bool WvfResourceOperatorNode::sourcesLayout(std::vector<std::wstring>& layout, WvfBaseNode* context)
{
    // Sources are asked in index order and the first one that states a layout speaks for the
    // operator. Sources that can't be resolved are skipped.
    const std::size_t count = sourceCount();
    for (std::size_t i = 0; i < count; ++i)
        if (WvfResourceNode* s = source(i, context); s && s->layout(layout, false))
            return true;
    layout.clear();
    // The operator's own metadata comes last and is read whatever the version of the file.
    WvfMetaDataNode* meta = findMetaData();
    if (meta && meta->readWStringList("Dimensions", layout))
        return true;
    layout.clear();
    return false;
}

bool WvfResourceOperatorNode::sourcesType(EChannelSemantic& type, WvfBaseNode* context)
{
    const std::size_t count = sourceCount();
    for (std::size_t i = 0; i < count; ++i)
        if (WvfResourceNode* s = source(i, context); s && s->channelType(type, false))
            return true;
    // Clears what the sources may have left, so a false result comes with a default-constructed
    // type.
    type = EChannelSemantic();
    std::wstring text;
    WvfMetaDataNode* meta = findMetaData();
    if (!meta || !meta->readWString("Type", text))
        return false;
    type = EChannelSemantic::fromString(text);
    return true;
}

bool WvfResourceOperatorNode::sourceTextureOrigin(ETextureOrigin& origin, std::size_t index, WvfBaseNode* context)
{
    if (WvfResourceNode* s = source(index, context)) {
        int value = 0;
        // The source is asked without its older places, because those would search for any
        // representation using it. The step below asks the representation this operator belongs to
        // instead.
        if (s->textureOrigin(value, true) && (value == 0 || value == 1)) {
            origin = ETextureOrigin::fromIndex(value);
            return true;
        }
    }
    if (file() && file()->versionMajor() < 1) {
        WvfRepresentationNode* top = topRepresentation();
        WvfProcessingInfoNode* info = top ? top->processingInfo() : nullptr;
        // The dataset must exist before its value counts, otherwise the default of 0 would pass
        // for a stated origin.
        if (info && info->hasDataset("RightHanded")) {
            origin = ETextureOrigin::fromIndex(info->readUInt8Or("RightHanded", 0) != 0 ? 1 : 0);
            return true;
        }
    }
    // The origin is set even on failure, so the caller may use it without looking at the result.
    origin = ETextureOrigin::fromIndex(0);
    return false;
}

// ---- Operands --------------------------------------------------------------------------

WvfEnumerationNode<WvfResourceOperatorNode, WvfBaseNode>* WvfResourceOperatorNode::operands()
{
    return getChildAs<WvfEnumerationNode<WvfResourceOperatorNode, WvfBaseNode>>("Operands");
}

// With create set, a missing "Operands" group can be added; operands() only looks, so counting and
// reading do not alter the file.
WvfEnumerationNode<WvfResourceOperatorNode, WvfBaseNode>* WvfResourceOperatorNode::operandsOrCreate(bool create)
{
    return getOrCreateChildAs<WvfEnumerationNode<WvfResourceOperatorNode, WvfBaseNode>>("Operands", create);
}

int WvfResourceOperatorNode::operandCount()
{
    auto* all = operands();
    return all ? all->childCount() : 0;
}

// A negative index is refused here before it reaches member().
WvfResourceOperatorNode* WvfResourceOperatorNode::operand(int index)
{
    auto* all = operands();
    return all && index >= 0 ? all->member(index) : nullptr;
}

// ---- Operations ---------------------------------------------------------------------

EResourceOperation WvfResourceLookupOperatorNode::operation() const
{
    // For the two lookup kinds the node type alone fixes the operation, so nothing is read from
    // the file.
    return EResourceOperation::fromIndex(0);
}

EResourceOperation WvfChunkLookupOperatorNode::operation() const
{
    return EResourceOperation::fromIndex(5);
}

EResourceOperation WvfArithmeticResourceOperatorNode::operation() const
{
    // Here the operation is stored data. If it is missing, an empty text is handed to fromString,
    // which decides what that means.
    return EResourceOperation::fromString(readWStringOr("Operation", std::wstring()));
}

// ---- Keys ---------------------------------------------------------------------------

WvfResourceNode* WvfResourceLookupOperatorNode::nodeForKey(const std::string& key, WvfBaseNode* context)
{
    // An empty key is shorthand for the first source.
    if (key.empty())
        return source(0, context);
    std::size_t at = 0;
    std::int32_t index = -1;
    // Accepts exactly one bracketed index. "[3]" leaves at on 3, the size of the key, and selects
    // source 3; "[3]x" fails the size test, and "[-1]" parses but is refused by the last
    // condition.
    if (!expect(key, at, '[') || !parseInt(key, at, index) || !expect(key, at, ']') || at != key.size() || index < 0)
        return nullptr;
    return source(static_cast<std::size_t>(index), context);
}

// The key has the form "(1,2)", channel first and then chunk, without blanks. Negative numbers
// pass the parsing and are turned down by chunkSource.
WvfResourceNode* WvfChunkLookupOperatorNode::nodeForKey(const std::string& key, WvfBaseNode* context)
{
    std::size_t at = 0;
    std::int32_t channel = 0;
    std::int32_t chunk = 0;
    if (!expect(key, at, '(') || !parseInt(key, at, channel) || !expect(key, at, ',') || !parseInt(key, at, chunk) ||
        !expect(key, at, ')') || at != key.size())
        return nullptr;
    return chunkSource(channel, chunk, context);
}

// ---- Chunk tables ---------------------------------------------------------------------

bool WvfChunkLookupOperatorNode::channelChunkPairs(std::vector<std::string>& locations,
                                                   std::vector<ChannelChunk>& pairs)
{
    locations.clear();
    pairs.clear();
    // Both the pair table and the location list must be readable for this form; otherwise the
    // older child groups are tried.
    if (hasDataset("ChannelChunkPairs") && readStringList("ResourceLocations", locations)) {
        WvfValueMap columns;
        if (!readDataset("ChannelChunkPairs", columns, {"Channel", "Chunk"}))
            return false;
        // Both fields must be int32 columns. A missing field or a column of
        // another type raises the value variant's access error to the caller
        // (std::bad_variant_access), as the format's readers are specified to.
        const auto channelIt = columns.find("Channel");
        const auto chunkIt = columns.find("Chunk");
        if (channelIt == columns.end() || chunkIt == columns.end())
            throw std::bad_variant_access();
        const auto& channels = std::get<std::vector<int>>(channelIt->second);
        const auto& chunks = std::get<std::vector<int>>(chunkIt->second);
        // A row needs a value in both columns, so columns of different length can't be paired.
        if (channels.size() != chunks.size())
            return false;
        for (std::size_t k = 0; k < channels.size(); ++k)
            pairs.emplace_back(channels[k], chunks[k]);
        // Entry k of one list belongs to entry k of the other. With the pairs (0,0), (0,1), (1,0),
        // the third location is chunk 0 of channel 1. Lists of different length would break this
        // and are refused.
        return locations.size() == pairs.size();
    }
    locations.clear();
    WvfBaseNode* table = getChild(kLegacyChunkTable);
    if (!table)
        return false;
    const int channelTotal = table->childCount();
    for (int i = 0; i < channelTotal; ++i) {
        // Children are fetched by their number written as text, so the names must run from "0"
        // without a gap; a missing one makes the whole table invalid.
        WvfBaseNode* channel = table->getChild(intToText(i));
        if (!channel || !channel->isEnumeration())
            return false;
        const int chunkTotal = channel->childCount();
        for (int j = 0; j < chunkTotal; ++j) {
            auto* lookup = dynamic_cast<WvfResourceLookupOperatorNode*>(channel->getChild(intToText(j)));
            if (!lookup)
                return false;
            std::vector<std::string> own;
            lookup->resourceLocations(own);
            pairs.emplace_back(i, j);
            // A lookup without a location still adds an empty entry, which keeps both lists the
            // same length. chunkSource answers such an entry with null.
            locations.push_back(own.empty() ? std::string() : own.front());
        }
    }
    return !locations.empty();
}

// Counts distinct channel numbers and not rows: the pairs (0,0), (0,1), (1,0) give 2. A pair table
// that is present but can't be used gives 0.
int WvfChunkLookupOperatorNode::channelCount()
{
    if (hasDataset("ChannelChunkPairs")) {
        std::vector<std::string> locations;
        std::vector<ChannelChunk> pairs;
        if (!channelChunkPairs(locations, pairs))
            return 0;
        std::set<std::int32_t> channels;
        for (const auto& p : pairs)
            channels.insert(p.first);
        return static_cast<int>(channels.size());
    }
    WvfBaseNode* table = getChild(kLegacyChunkTable);
    return table ? table->childCount() : 0;
}

// Counts the distinct chunks of one channel: for the pairs (0,0), (0,1), (1,0), channel 0 has 2
// and channel 1 has 1. An unknown channel gives 0.
int WvfChunkLookupOperatorNode::chunkCount(int channel)
{
    if (hasDataset("ChannelChunkPairs")) {
        std::vector<std::string> locations;
        std::vector<ChannelChunk> pairs;
        if (!channelChunkPairs(locations, pairs))
            return 0;
        std::set<std::int32_t> chunks;
        for (const auto& p : pairs)
            if (p.first == channel)
                chunks.insert(p.second);
        return static_cast<int>(chunks.size());
    }
    WvfBaseNode* table = getChild(kLegacyChunkTable);
    WvfBaseNode* perChannel = table && channel >= 0 ? table->getChild(intToText(channel)) : nullptr;
    return perChannel ? perChannel->childCount() : 0;
}

WvfResourceNode* WvfChunkLookupOperatorNode::chunkSource(int channel, int chunk, WvfBaseNode* context)
{
    // The counts serve as upper limits for the numbers, so channels, and the chunks within each,
    // are expected to be numbered from 0 without gaps.
    if (channel < 0 || chunk < 0 || channel >= channelCount() || chunk >= chunkCount(channel))
        return nullptr;
    // The default context is found through the path macro, not through findMaterialResources() as
    // in source().
    if (!context)
        context = materialResourcesAtMacro(this);
    std::vector<std::string> locations;
    std::vector<ChannelChunk> pairs;
    if (!context || !channelChunkPairs(locations, pairs))
        return nullptr;
    // If a pair occurs twice, the first row is used.
    const auto it = std::find(pairs.begin(), pairs.end(), ChannelChunk(channel, chunk));
    if (it == pairs.end())
        return nullptr;
    // The index is valid because channelChunkPairs returned true, and then both lists have the
    // same length.
    const std::string& location = locations[static_cast<std::size_t>(it - pairs.begin())];
    // An empty location is caught here, since resolveSource takes a location without parts to mean
    // the context itself.
    return location.empty() ? nullptr : resolveSource(context, location);
}

} // namespace wvf
