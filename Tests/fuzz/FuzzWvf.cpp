// Harness of the material file reader: the bytes are a Wvf file, opened
// read-only and walked as the viewer reads a material (the file's version and
// collections, every node's attributes, datasets and references, and the
// accessors of materials, representations, resources and operators).

#include "FuzzInternal.h"
#include "FuzzTargets.h"

#include <LUMERIX/utils/Texture.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfNodes.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace lxfuzz {
namespace {

using namespace wvf;
using detail::guarded;

// The harness's budget. A file may legitimately declare a texture up to the
// texture limits (65536 x 65536 texels, 1024 channels) in a few bytes of
// chunked storage; reading one would exceed the fuzzer's memory limit although
// the reader is right to try. So values are read only from datasets that fit
// the budget; their shapes, types and markers are read from all of them.
constexpr std::uint64_t kMaxElements = 1u << 22;
// Caps the nodes of one walk, so that a file with a huge tree still ends in reasonable time.
constexpr std::size_t kMaxNodes = 3000;
// The cap for the second, eager pass.
constexpr std::size_t kEagerNodes = 16;
// Used in two ways: walkTree ignores the children beyond it, while texturesFitBudget refuses a
// node that has more.
constexpr int kMaxChildren = 200;
constexpr int kMaxDatasets = 64;
// Bounds the recursion of walkTree. The root has depth 0, so nodes at depth 48 are still read and
// those at 49 are not.
constexpr int kMaxDepth = 48;
// Questions that search the whole file are asked of the first few nodes only,
// so that a large file is not walked once per node.
constexpr std::size_t kMaxWholeFileSearches = 6;

// State of one walk over one open file, handed by reference through the recursion. The pointers in
// `seen` belong to that file's tree, so a walk must not be carried over to another file. `nodes`
// is checked against the cap, while `read` is the harness's answer and also counts datasets and
// textures.
struct Walk {
    std::set<const WvfBaseNode*> seen;
    std::size_t maxNodes = kMaxNodes;
    std::size_t nodes = 0;
    std::size_t read = 0;
    std::size_t wholeFileSearches = 0;
};

// Elements of "Data" of the node and of its direct children (MIP levels,
// enumeration members): what reading the node's textures would hold at once.
bool texturesFitBudget(WvfBaseNode* node)
{
    // 2048 x 2048 elements are 4194304, exactly the budget, and still fit; one 1024 x 1024 child
    // on top does not.
    std::uint64_t total = 0;
    // A count that throws clears `known`, and the answer becomes no: a size that cannot be told is
    // treated as too large.
    bool known = guarded([&] { total = node->datasetElementCount("Data"); });
    int children = 0;
    known = known && guarded([&] { children = node->childCount(); });
    for (int i = 0; known && i < children && i < kMaxChildren; ++i) {
        known = guarded([&] {
            if (WvfBaseNode* child = node->childAt(i, false))
                total += child->datasetElementCount("Data");
        });
    }
    // The loop stops at kMaxChildren, so with more children the total would be incomplete; such a
    // node is refused instead of being judged by a partial sum.
    return known && children <= kMaxChildren && total <= kMaxElements;
}

// Asks each dataset for its description first and for its values only when they fit the budget.
// Each question has its own guarded call, so one that fails does not keep the following ones from
// being asked.
void readDatasets(WvfBaseNode* node, Walk& walk)
{
    std::vector<std::string> names;
    guarded([&] { node->datasetNames(names, false); });
    guarded([&] { node->datasetNames(true); });
    for (std::size_t i = 0; i < names.size() && i < kMaxDatasets; ++i) {
        const std::string& name = names[i];
        ++walk.read;
        guarded([&] { node->datasetRank(name); });
        guarded([&] { node->datasetShape(name); });
        guarded([&] { node->datasetDatatype(name); });
        guarded([&] { node->datasetFlags(name); });
        std::uint64_t dims[8];
        guarded([&] { node->datasetDims(name, dims, 8); });
        // Stays -1 when the type query throws; none of the branches below then applies and no
        // values are read.
        int type = -1;
        bool utf8 = false;
        guarded([&] { type = node->datasetScalarType(name, true, &utf8); });
        std::uint64_t count = 0;
        guarded([&] { count = node->datasetElementCount(name); });
        // Leaves out the values only; the shape, type and flags above have already been read.
        if (count > kMaxElements)
            continue;
        if (type == 3) {
            WvfString text;
            guarded([&] { node->readString(name, text); });
            guarded([&] { text.toWide(); });
            WvfStringList list;
            guarded([&] { node->readStringArray(name, list); });
            guarded([&] { list.toWide(); });
            std::string reference;
            // A text may also name another node. It is followed twice, by its text and through the
            // dataset's name, and only when it is not empty.
            if (guarded([&] { node->readReference(name, reference, true); }) && !reference.empty()) {
                guarded([&] { node->resolveReference(reference); });
                guarded([&] { node->referencedNode(name, std::string()); });
            }
        } else if (type == 6) {
            WvfValueMap columns;
            guarded([&] { node->readDataset(name, columns); });
        } else if (type >= 0) {
            // Both buffers are sized from the same count that is passed to the read. With the
            // budget's 4194304 elements each takes 16 MB.
            std::vector<float> floats(static_cast<std::size_t>(count));
            guarded([&] { node->readFloatArray(name, floats.data(), count); });
            std::vector<std::int32_t> ints(static_cast<std::size_t>(count));
            guarded([&] { node->readIntArray(name, ints.data(), count); });
            guarded([&] { node->readFloatVector(name, floats); });
            guarded([&] { node->readUInt8Or(name, 0); });
            // The first row, as a decoder reads one channel of a texture.
            std::vector<std::uint64_t> shape;
            if (guarded([&] { node->datasetShape(name, shape); }) && !shape.empty() && shape.size() <= 8) {
                std::vector<std::uint64_t> start(shape.size(), 0), counts(shape);
                // Cuts the first dimension to one entry and keeps the others whole; an empty first
                // dimension stays 0. A shape of {3, 256, 256} gives counts {1, 256, 256} and a row
                // of 65536 elements.
                counts[0] = shape[0] > 0 ? 1 : 0;
                std::uint64_t row = 1;
                for (std::uint64_t c : counts)
                    row *= c;
                // Checked separately from `count`, which is also 0 when its query failed and then
                // says nothing about the size.
                if (row <= kMaxElements) {
                    // Room for two floats per element, to go with the 2 passed last below. The
                    // extra one keeps the buffer from being empty when the row is: 65536 elements
                    // give 131073 floats.
                    std::vector<float> buffer(static_cast<std::size_t>(2 * row + 1));
                    guarded([&] { node->readHyperslab(name, buffer.data(), nativeFloatType(), start, counts, {}, 2); });
                }
            }
        }
    }
}

// Calls the accessors every resource has, then those of the kinds it turns out to be. Most answers
// are dropped, since the point is that the calls return or throw cleanly on damaged data.
void readResource(WvfResourceNode* resource, Walk& walk)
{
    std::vector<std::wstring> layout;
    guarded([&] { resource->layout(layout, false); });
    EChannelSemantic channel;
    guarded([&] { resource->channelType(channel, false); });
    guarded([&] { resource->widthPixels(0, false); });
    guarded([&] { resource->heightPixels(0, false); });
    guarded([&] { resource->widthMM(0.0f, false); });
    guarded([&] { resource->heightMM(0.0f, false); });
    int origin = 0;
    guarded([&] { resource->textureOrigin(origin, false); });
    guarded([&] { resource->resourceKind(); });
    std::string location;
    guarded([&] { resource->resourceLocation(location); });
    guarded([&] { resource->locationPath(); });
    guarded([&] { resource->resourceParent(); });
    guarded([&] { resource->legacyRepresentationInfo(); });
    guarded([&] { resource->enclosingRepresentationInfo(); });
    // The counter is shared with readRepresentation, so resources and representations together get
    // six such searches in a walk, not six each.
    if (walk.wholeFileSearches < kMaxWholeFileSearches) {
        ++walk.wholeFileSearches;
        guarded([&] { resource->referencingOperators(); });
        guarded([&] { resource->usingRepresentations(); });
    }
    // The rank and its dimensions share one guarded call, so the first dimension that throws ends
    // the loop.
    guarded([&] {
        const std::size_t rank = resource->dataRank();
        for (std::size_t i = 0; i < rank && i < 8; ++i)
            resource->dataDim(i);
    });
    float three[3];
    guarded([&] { resource->value3(three); });
    float one = 0.0f;
    guarded([&] { resource->value1(one); });
    std::vector<float> wavelengths, values;
    guarded([&] { resource->spectrum(wavelengths, values); });
    // These calls load whole textures, and toTextures may hold several at once, which is why the
    // children's elements count towards the budget too.
    if (texturesFitBudget(resource)) {
        guarded([&] { resource->values(values); });
        FloatTexture texture;
        if (guarded([&] { resource->readTexture(texture, 0, true); }))
            walk.read += texture.elementCount() > 0 ? 1 : 0;
        guarded([&] { resource->readTexture(texture, 1, false); });
        std::vector<FloatTexture> textures;
        guarded([&] { resource->toTextures(textures, true); });
    }
    // The casts are separate tests rather than an else chain, so a node that is of several of
    // these kinds goes through each matching block.
    if (auto* data = dynamic_cast<WvfDataNode*>(resource)) {
        std::uint32_t extent = 0;
        guarded([&] { data->layoutExtent(L"U", extent); });
        std::vector<std::uint64_t> shape;
        guarded([&] { data->dataShape(shape); });
    }
    if (auto* image = dynamic_cast<WvfImageNode*>(resource)) {
        guarded([&] { image->imageWidth(0); });
        guarded([&] { image->imageHeight(0); });
    }
    if (auto* mipmap = dynamic_cast<WvfMipMapNode*>(resource))
        guarded([&] { mipmap->level(0); });
    if (auto* enumeration = dynamic_cast<WvfResourceEnumerationNode*>(resource))
        guarded([&] { enumeration->element(0); });
}

// Reads an operator's sources, then the lookups of the more special kinds.
void readOperator(WvfResourceOperatorNode* op)
{
    guarded([&] { op->operation(); });
    // Stays 0 if the count throws, which skips the loop; a damaged file may also declare a huge
    // count, hence the limit of 16.
    std::size_t sources = 0;
    guarded([&] { sources = op->sourceCount(); });
    for (std::size_t i = 0; i < sources && i < 16; ++i) {
        guarded([&] { op->source(i); });
        guarded([&] { op->dataSource(i); });
    }
    if (auto* lookup = dynamic_cast<WvfAbstractLookupOperatorNode*>(op)) {
        // The keys are fixed and do not come from the file, so each lookup operator is asked the
        // same questions, whether or not it has an entry for them.
        for (const char* key : {"", "[1]", "(0,0)", "(1,2)"})
            guarded([&] { lookup->nodeForKey(key, nullptr); });
    }
    if (auto* chunks = dynamic_cast<WvfChunkLookupOperatorNode*>(op)) {
        std::vector<std::string> locations;
        std::vector<WvfChunkLookupOperatorNode::ChannelChunk> pairs;
        guarded([&] { chunks->channelChunkPairs(locations, pairs); });
        int channels = 0;
        guarded([&] { channels = chunks->channelCount(); });
        // Up to eight channels are asked, and only for their first chunk. A negative count from a
        // damaged file runs no pass.
        for (int c = 0; c < channels && c < 8; ++c) {
            guarded([&] { chunks->chunkCount(c); });
            guarded([&] { chunks->chunkSource(c, 0); });
        }
    }
}

// Calls the accessors common to representations before those of particular models. They look up
// other nodes from this one, so they also exercise missing or wrong links between nodes.
void readRepresentation(WvfRepresentationNode* r, Walk& walk)
{
    guarded([&] { r->minimumFormatVersion(); });
    guarded([&] { r->hasVersion(); });
    guarded([&] { r->version(); });
    guarded([&] { r->effectiveVersion(); });
    guarded([&] { r->widthMM(); });
    guarded([&] { r->heightMM(); });
    guarded([&] { r->widthPixels(); });
    guarded([&] { r->heightPixels(); });
    ERepresentationClass own;
    guarded([&] { r->ownRepresentationClass(own); });
    guarded([&] { r->description(); });
    guarded([&] { r->representationClass(); });
    guarded([&] { r->representationDescription(); });
    guarded([&] { r->representationInfo(); });
    guarded([&] { r->processingInfo(); });
    guarded([&] { r->processingInfoReference(std::string()); });
    guarded([&] { r->findResources(); });
    guarded([&] { r->operands(); });
    guarded([&] { r->input(); });
    guarded([&] { r->sampler(); });
    guarded([&] { r->previewImages(false); });
    guarded([&] { r->hemisphereLUTs(false); });
    guarded([&] { r->exampleReflectanceSpectra(); });
    guarded([&] { r->heightResource(); });
    guarded([&] { r->lobesResource(); });
    std::vector<WvfResourceLookupOperatorNode*> lookups;
    guarded([&] { r->lookupOperators(lookups, true); });
    std::vector<WvfResourceNode*> used;
    guarded([&] { r->usedResources(used); });
    // Draws on the same six searches as readResource; once they are used up, layeredUsers is no
    // longer asked in this walk.
    if (walk.wholeFileSearches < kMaxWholeFileSearches) {
        ++walk.wholeFileSearches;
        std::vector<WvfLayeredNode*> users;
        guarded([&] { r->layeredUsers(users); });
    }
    if (auto* lookup = dynamic_cast<WvfRepresentationLookupNode*>(r))
        guarded([&] { lookup->lookupDestination(); });
    if (auto* chunked = dynamic_cast<WvfChunkedDataNode*>(r))
        guarded([&] { chunked->chunkLookupOperator(); });
    if (auto* svbrdf = dynamic_cast<WvfSvbrdfNode*>(r)) {
        guarded([&] { svbrdf->diffuseModelNode(); });
        guarded([&] { svbrdf->specularModelNode(); });
        guarded([&] { svbrdf->clearCoatNode(); });
        guarded([&] { svbrdf->heightResource(); });
    }
    if (auto* specular = dynamic_cast<WvfSpecularModelNode*>(r))
        guarded([&] { specular->anisotropyVariant(); });
    if (auto* carpaint = dynamic_cast<WvfCarpaintNode*>(r))
        guarded([&] { carpaint->brdfModel(); });
    if (auto* tabulated = dynamic_cast<WvfTabulatedBrdfNode*>(r))
        guarded([&] { tabulated->parameterization(); });
}

// Asks a material for its representations and for the choices made among them, such as the
// preferred one, which have to cope with damaged or missing entries.
void readMaterial(WvfMaterialNode* m)
{
    guarded([&] { m->findRepresentations(); });
    int count = 0;
    guarded([&] { count = m->representationCount(); });
    // A material may declare any number of representations; 16 are enough here, as walkTree
    // reaches further ones as ordinary child nodes.
    for (int i = 0; i < count && i < 16; ++i)
        guarded([&] { m->representation(i); });
    guarded([&] { m->lowestRepresentationVersion(); });
    guarded([&] { m->preferredRepresentation(); });
    guarded([&] { m->bestRepresentationIndex(); });
    guarded([&] { m->hasOnlyLayeredRepresentations(); });
    guarded([&] { m->hasRepresentationUsedByLayered(); });
    std::vector<WvfMaterialNode*> sources;
    guarded([&] { m->layeredSourceMaterials(sources); });
    guarded([&] { m->findResources(); });
    guarded([&] { m->metaData(); });
    guarded([&] { m->processingInfos(); });
    guarded([&] { m->lumerixTools(false); });
    guarded([&] { m->lumerixEdit(false); });
}

// Reads what any node can answer, then passes the node to the readers of its special kinds. The
// general part comes first, so it runs for nodes of unknown type as well.
void readNode(WvfBaseNode* node, Walk& walk)
{
    guarded([&] { node->typeKey(); });
    guarded([&] { node->path(); });
    guarded([&] { node->comment(); });
    guarded([&] { node->id(); });
    WvfString key;
    guarded([&] { node->readOwnStringAttribute("wvf.type", key); });
    int flags = 0;
    guarded([&] { node->readIntAttribute("wvf.flags", flags); });
    guarded([&] { node->hasOwnAttribute("Comment"); });
    readDatasets(node, walk);

    std::vector<std::string> locations;
    guarded([&] { node->resourceLocations(locations); });
    guarded([&] { node->findMetaData(); });
    guarded([&] { node->enclosingMaterial(); });
    guarded([&] { node->enclosingRepresentation(); });
    guarded([&] { node->enclosingChunkLookupOperator(); });
    guarded([&] { node->topRepresentation(); });
    guarded([&] { node->findMaterialResources(); });
    guarded([&] { node->materialPresets(false); });
    // Fixed paths with macros and with "." and ".." steps, tried on each node, because what they
    // lead to depends on where the node stands in the tree.
    for (const char* macro : {"$(MATERIAL)/com.orvex.Resources", "$(REPRESENTATION)/x", "$(TOP_REPRESENTATION)",
                              "$(MATERIAL_RESOURCES)/Color", "$(COLORSPECS)", "./a/../b"}) {
        // Expansion works in place on this copy; resolveReference gets the macro unexpanded and
        // has to deal with it itself.
        std::string text = macro;
        guarded([&] { node->expandPathMacros(text); });
        guarded([&] { node->resolveReference(macro); });
    }
    guarded([&] { latestSupersedingNode(node, WvfVersion(1, 5, 0)); });
    guarded([&] { node->resolve(); });

    if (auto* material = dynamic_cast<WvfMaterialNode*>(node))
        readMaterial(material);
    if (auto* representation = dynamic_cast<WvfRepresentationNode*>(node))
        readRepresentation(representation, walk);
    if (auto* resource = dynamic_cast<WvfResourceNode*>(node))
        readResource(resource, walk);
    if (auto* op = dynamic_cast<WvfResourceOperatorNode*>(node))
        readOperator(op);
    if (auto* info = dynamic_cast<WvfRepresentationInfoNode*>(node)) {
        // These four take a fallback value and are called without guarded(), so an exception from
        // one of them would leave the harness and count as a finding.
        info->widthMMOr(0.0f);
        info->heightMMOr(0.0f);
        info->widthPixelOr(0);
        info->heightPixelOr(0);
        guarded([&] { info->processingInfoName(std::string()); });
    }
    if (auto* spec = dynamic_cast<WvfColorSpecNode*>(node)) {
        guarded([&] { spec->hasVersion(); });
        guarded([&] { spec->version(); });
    }
}

// Visits the tree depth first, reading a node before its children. It accepts null, so callers can
// pass on a child that could not be opened.
void walkTree(WvfBaseNode* node, int depth, Walk& walk)
{
    // The insertion comes last on purpose: a node turned away for its depth is not marked as seen
    // and can still be read when a shorter path leads to it. A node met again is skipped, which
    // ends cycles and repeated links.
    if (!node || depth > kMaxDepth || walk.nodes >= walk.maxNodes || !walk.seen.insert(node).second)
        return;
    ++walk.nodes;
    ++walk.read;
    readNode(node, walk);
    int count = 0;
    guarded([&] { count = node->childCount(); });
    std::vector<std::string> typed;
    guarded([&] { node->childNamesOfType(typed, std::string(), true); });
    // The name and the child are asked for separately, so a child whose name cannot be read is
    // still walked.
    for (int i = 0; i < count && i < kMaxChildren; ++i) {
        std::string name;
        guarded([&] { name = node->childNameAt(i, true); });
        guarded([&] { node->hasChild(name); });
        guarded([&] { node->hasChildGroup(name); });
        WvfBaseNode* child = nullptr;
        guarded([&] { child = node->childAt(i, false); });
        walkTree(child, depth + 1, walk);
    }
}

// Asks the file-level questions, then walks the tree from the root with a fresh Walk. An open file
// answers at least 1, which tells it from a file that was refused, even if nothing in it could be
// read.
std::size_t walkFile(WvfFile& file, std::size_t maxNodes)
{
    if (!file.isOpen())
        return 0;
    Walk walk;
    walk.maxNodes = maxNodes;
    guarded([&] { file.isEmpty(); });
    guarded([&] { file.readVersion(); });
    guarded([&] { file.compressionLevel(); });
    guarded([&] { file.findColorSpecs(); });
    guarded([&] { file.findDeviceSpecs(); });
    guarded([&] { file.findMaterials(); });
    int materials = 0;
    guarded([&] { materials = file.materialCount(); });
    for (int i = 0; i < materials && i < 16; ++i) {
        guarded([&] {
            // The path is asked only for a material that was found, since material() can answer
            // null.
            if (WvfMaterialNode* m = file.material(i, true))
                file.nodePath(m);
        });
        guarded([&] { file.material(i, false); });
    }
    guarded([&] { file.findNode("/com.orvex.Materials"); });
    walkTree(file.root(), 0, walk);
    return 1 + walk.read;
}

// A file that cannot be opened gives an empty string, which the comparison in runWvf takes as a
// change unless the input was empty too.
std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// Opens the same scratch file twice, lazily and eagerly, and adds up what both walks read; 0 means
// that neither open succeeded.
std::size_t runWvf(const std::uint8_t* data, std::size_t size)
{
    const std::string path = writeScratchFile("wvf", ".wvf", data, size);
    const std::wstring widePath(path.begin(), path.end());
    std::size_t read = 0;
    // The viewer opens lazily and reads what it shows. An eager open loads the
    // whole tree at once; its nodes answer the same accessors from the same
    // datasets, so only a few of them are walked again.
    {
        WvfFile file(widePath, false, true, true);
        read += walkFile(file, kMaxNodes);
    }
    {
        // The braces close the lazy file before this one opens, and this one before the bytes are
        // compared, so that anything written while closing would be noticed too.
        WvfFile file(widePath, false, true, false);
        read += walkFile(file, kEagerNodes);
    }
    // A read-only file is never modified, however damaged it is.
    const std::string after = fileBytes(path);
    // The size is compared first, so memcmp never reads past the shorter content, and an empty
    // input, whose pointer may be null, is not passed to it. Aborting makes the fuzzer keep the
    // input as a crash.
    if (after.size() != size || (size > 0 && std::memcmp(after.data(), data, size) != 0))
        std::abort();
    return read;
}

} // namespace lxfuzz
