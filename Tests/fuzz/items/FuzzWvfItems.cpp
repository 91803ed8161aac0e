// Harness of the readers above the node tree: the flat decoding interface,
// the material item reader and the SVBRDF loader. The bytes are a material
// file; it is opened the way a renderer opens it (flat interface, then
// decoders for the representations it picks) and the way the editor reads a
// material (every representation into an item tree, SVBRDFs into Svbrdf
// objects that pack their shader textures and are evaluated).

#include "ItemsFuzz.h"

#include "FuzzInternal.h"

#include <LUMERIX/brdf/Svbrdf.h>
#include <LUMERIX/decode/DecoderRegistry.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfNodes.h>
#include <Wvf/decoding/Decoders.h>
#include <Wvf/resource/Resource.h>
#include <Wvf/resource/WvfItem.h>
#include <LUMERIX/utils/Texture.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lxfuzz {
namespace {

using namespace wvf;
using namespace wvf::resource;
using detail::guarded;

// The harness's budget. Reading an item tree loads every resource its
// operators name, at once; a file may declare textures up to the texture
// limits in a few bytes of chunked storage, which the readers are right to
// try but the fuzzer cannot afford. So the data a file would load is counted
// from the shapes first (every dataset once, plus the sources of every
// resource operator once per operator, since operators with different
// location lists load their sources again), and files above the budget are
// read through the flat interface only.
constexpr std::uint64_t kMaxLoadElements = 1u << 22;
// Exceeding this limit, the child limit or the depth limit makes the count give up, and the file
// is then read through the flat interface only.
constexpr std::size_t kMaxNodes = 3000;
constexpr int kMaxChildren = 200;
// Also bounds the recursion of the two item readers, where it cuts off a branch instead of
// rejecting the file.
constexpr int kMaxDepth = 48;
// This limit and the two below only shorten loops: a file with 40 materials is still read, but
// only its first 16.
constexpr int kMaxMaterials = 16;
constexpr int kMaxRepresentations = 16;
constexpr int kMaxTextures = 16;

// Running total of one walk over the node tree. Once known turns false it stays false, and the
// file counts as over budget whatever the total says.
struct LoadCost {
    // Nodes are remembered by address, so one reached along several paths is counted once and a
    // cycle ends.
    std::set<const WvfBaseNode*> seen;
    std::size_t nodes = 0;
    std::uint64_t elements = 0;
    bool known = true;

    void add(std::uint64_t count)
    {
        // The total sticks at one above the limit, 4194305. With 4000000 elements so far, adding
        // 300000 would give 4300000, so the total becomes 4194305. Testing the count alone first
        // keeps the sum from wrapping round for huge counts.
        elements = count > kMaxLoadElements || elements + count > kMaxLoadElements ? kMaxLoadElements + 1
                                                                                 : elements + count;
    }
};

// Sums the datasets held by this node itself, without its children. A failed query marks the cost
// as unknown but does not stop the loop, so the returned total matters only while known is still
// true.
std::uint64_t ownElements(WvfBaseNode& node, LoadCost& cost)
{
    std::uint64_t total = 0;
    std::vector<std::string> names;
    if (!guarded([&] { node.datasetNames(names, false); }))
        cost.known = false;
    for (const std::string& name : names) {
        std::uint64_t count = 0;
        if (!guarded([&] { count = node.datasetElementCount(name); }))
            cost.known = false;
        // An unsigned sum smaller than one of its parts has wrapped round, and the total is then
        // pinned to the largest value. Without this, shapes declared huge could add up to a small
        // number and pass the budget.
        total = total + count < total ? ~std::uint64_t(0) : total + count;
    }
    return total;
}

// The data one source of an operator holds: its datasets and those of its
// direct children (MIP levels, enumeration members).
std::uint64_t sourceElements(WvfBaseNode& source, LoadCost& cost)
{
    std::uint64_t total = ownElements(source, cost);
    int children = 0;
    // An unreadable or excessive child count clears known, which also keeps the loop below from
    // starting.
    if (!guarded([&] { children = source.childCount(); }) || children > kMaxChildren)
        cost.known = false;
    for (int i = 0; cost.known && i < children; ++i) {
        WvfBaseNode* child = nullptr;
        if (!guarded([&] { child = source.childAt(i, false); }))
            cost.known = false;
        if (child) {
            const std::uint64_t count = ownElements(*child, cost);
            total = total + count < total ? ~std::uint64_t(0) : total + count;
        }
    }
    return total;
}

// Walks the tree depth first and adds up what loading it would cost. The checks at the top let the
// rest of the recursion unwind quickly once the answer is settled.
void countNode(WvfBaseNode* node, int depth, LoadCost& cost)
{
    // The insertion comes last, so a node is recorded only if it is really going to be counted.
    if (!node || !cost.known || cost.elements > kMaxLoadElements || !cost.seen.insert(node).second)
        return;
    // The root has depth 0, so nodes down to depth 48 are visited. The 3000th node is still
    // accepted and the 3001st ends the count.
    if (depth > kMaxDepth || ++cost.nodes > kMaxNodes) {
        cost.known = false;
        return;
    }
    cost.add(ownElements(*node, cost));
    // Sources are added without consulting the set of seen nodes. A source with 1000 elements
    // named by two operators costs 2000, and another 1000 if the walk also reaches it as a node.
    if (auto* op = dynamic_cast<WvfResourceOperatorNode*>(node)) {
        std::size_t sources = 0;
        if (!guarded([&] { sources = op->sourceCount(); }) || sources > static_cast<std::size_t>(kMaxChildren))
            cost.known = false;
        for (std::size_t i = 0; cost.known && i < sources; ++i) {
            WvfResourceNode* source = nullptr;
            guarded([&] { source = op->source(i); });
            if (source)
                cost.add(sourceElements(*source, cost));
        }
    }
    int children = 0;
    if (!guarded([&] { children = node->childCount(); }) || children > kMaxChildren) {
        cost.known = false;
        return;
    }
    for (int i = 0; i < children; ++i) {
        WvfBaseNode* child = nullptr;
        guarded([&] { child = node->childAt(i, false); });
        countNode(child, depth + 1, cost);
    }
}

// Must be asked before any item is built, since building one loads its resources. A total of
// exactly 4194304 still fits.
bool fitsBudget(WvfFile& file)
{
    LoadCost cost;
    countNode(file.root(), 0, cost);
    return cost.known && cost.elements <= kMaxLoadElements;
}

// ---- the flat interface -------------------------------------------------------------

std::size_t readRepresentationHandle(decoding::v1_5::RepresentationHandle representation)
{
    namespace flat = wvf::decoding::v1_5;
    // The 0 for a null handle is also what ends the caller's loop over representations.
    if (!representation)
        return 0;
    char text[64];
    // Called without a buffer first and then with one, so both ways of asking are covered.
    flat::wvfGetRepresentationClass(representation, nullptr, 0);
    flat::wvfGetRepresentationClass(representation, text, sizeof text);
    // The stated length of 4 is far below the real 64 bytes, which exercises the handling of a key
    // too long for its buffer.
    flat::wvfGetRepresentationTypeKey(representation, text, 4);
    flat::wvfGetRepresentationTypeKey(representation, text, sizeof text);
    flat::wvfGetSvbrdfSpecularModelRepresentation(representation);
    return 1;
}

// Returns 0 if the file does not open, otherwise 1 plus the materials and representations found.
// None of these calls is wrapped in guarded, so an exception coming out of the flat interface
// would leave the harness.
std::size_t readFlat(const std::wstring& path)
{
    namespace flat = wvf::decoding::v1_5;
    flat::FileHandle file = flat::wvfOpenFileW(path.c_str(), true, true);
    if (!file)
        return 0;
    std::size_t read = 1;
    read += readRepresentationHandle(flat::wvfGetPreferredRepresentation(file, nullptr));
    for (int i = 0; i < kMaxMaterials; ++i) {
        // Asks for the needed length only. Zero or a negative answer means there is no such
        // material and ends the loop.
        const int needed = flat::wvfGetMaterialName(file, i, nullptr, 0);
        if (needed <= 0)
            break;
        // The length comes from the file, so the allocation is capped: a needed length of 5000
        // gives a buffer of 4096, and the second call is told that size.
        std::vector<char> name(needed < 4096 ? static_cast<std::size_t>(needed) : 4096);
        flat::wvfGetMaterialName(file, i, name.data(), static_cast<int>(name.size()));
        flat::MaterialHandle material = flat::wvfGetMaterial(file, i);
        char shortName[8];
        flat::wvfGetMaterialIDString(material, shortName, sizeof shortName);
        flat::wvfFindMaterialByIDString(file, name.data());
        ++read;
        read += readRepresentationHandle(flat::wvfGetPreferredRepresentation(material));
        read += readRepresentationHandle(flat::wvfGetPreferredRepresentation(file, name.data()));
        for (int r = 0; r < kMaxRepresentations; ++r) {
            const std::size_t got = readRepresentationHandle(flat::wvfGetRepresentation(material, r));
            if (!got)
                break;
            read += got;
        }
        flat::wvfGetRepresentation(file, name.data(), 0);
    }
    flat::wvfCloseFile(&file);
    return read;
}

// ---- item trees ---------------------------------------------------------------------

std::size_t readResourceItem(WvfResourceItem& item, int depth)
{
    // Cuts off a branch that is too deep and adds nothing for it, while its siblings are still
    // read.
    if (depth > kMaxDepth)
        return 0;
    std::size_t read = 1;
    double size[2];
    std::uint32_t pixels[2];
    // Each query has its own guard, so one that fails does not keep the following ones from
    // running. The values are not used; the calls themselves are the point.
    guarded([&] { item.getSizeMM(size); });
    guarded([&] { item.getSizePixels(pixels); });
    guarded([&] { item.maxSizeMM(size); });
    guarded([&] { item.minSizeMM(size); });
    guarded([&] { item.childCount(true); });
    guarded([&] { item.hasData(); });
    guarded([&] { item.isActive(); });
    guarded([&] { item.hasPhysicalSize(); });
    guarded([&] { item.parameter(); });
    // A combination computes its data here, element by element.
    guarded([&] {
        if (std::shared_ptr<Resource> data = item.resource(false))
            read += data->channelCount() > 0 ? 1 : 0;
    });
    for (WvfResourceItem* child : item.children)
        if (child)
            read += readResourceItem(*child, depth + 1);
    return read;
}

std::size_t readRepresentationItem(WvfRepresentationItem& item, int depth)
{
    // The depth carries on from representations into their resources, so one limit covers both
    // kinds of nesting.
    if (depth > kMaxDepth)
        return 0;
    std::size_t read = 1;
    double size[2];
    std::uint32_t pixels[2];
    guarded([&] { item.getSizeMM(size); });
    guarded([&] { item.getSizePixels(pixels); });
    guarded([&] { item.maxSizeMM(size); });
    guarded([&] { item.minSizeMM(size); });
    std::set<std::string> names;
    guarded([&] { item.collectResourceNames(names); });
    guarded([&] { item.validResourceCount(); });
    guarded([&] { item.effectiveVersion(); });
    guarded([&] { item.requiredVersion(); });
    guarded([&] { item.nodeTypeKey(); });
    // The conversions return new trees, which the unique pointers delete at the end of the guard.
    // Both share one guard, so a failure in the first skips the second.
    guarded([&] {
        std::unique_ptr<WvfRepresentationItem> flat(item.convertToVersion(WvfVersion(1, 0, 0)));
        std::unique_ptr<WvfRepresentationItem> copy(item.convertToVersion(WvfVersion(1, 5, 0)));
    });
    for (const auto& [parameter, resource] : item.resources)
        if (resource)
            read += readResourceItem(*resource, depth + 1);
    for (WvfRepresentationItem* child : item.children)
        if (child)
            read += readRepresentationItem(*child, depth + 1);
    return read;
}

// Decoders as a renderer makes them: for the node, and for the item.
std::size_t makeDecoders(WvfRepresentationNode* node, const WvfRepresentationItem* item)
{
    using namespace LUMERIX::decode;
    // Reaches at most 4: a CPU and a texture decoder from the node, and the same pair from the
    // item.
    std::size_t made = 0;
    guarded([&] {
        std::unique_ptr<CPUDecoderInterface> cpu(createCPUDecoder(node, "sRGB,E", 0));
        // Leaves only the lambda, so the item's decoders are still tried.
        if (!cpu)
            return;
        ++made;
        float rgb[3], alpha = 0.0f;
        // Both directions have unit length, for example 0.6 * 0.6 + 0.8 * 0.8 = 1, and the texture
        // coordinate lies inside the unit square.
        const float light[3] = {0.0f, 0.6f, 0.8f}, view[3] = {0.0f, 0.0f, 1.0f}, uv[2] = {0.25f, 0.75f};
        cpu->eval(rgb, &alpha, light, view, uv);
        // The texture decoder receives a bare pointer to the CPU decoder. Being declared later it
        // is destroyed first, so that pointer stays valid for its whole life.
        std::unique_ptr<TextureDecoderInterface> textures(createTextureDecoder(node, cpu.get(), 1));
        if (textures) {
            ++made;
            const int count = textures->getNumTextures();
            for (int i = 0; i < count && i < kMaxTextures; ++i)
                textures->getTexture(i);
        }
    });
    guarded([&] {
        // Here the two decoders are made independently, so a null CPU decoder does not prevent the
        // texture decoder from being tried.
        std::unique_ptr<CPUDecoderInterface> cpu(createCPUDecoderFromItem(item, "sRGB,E", 0));
        made += cpu ? 1 : 0;
        std::unique_ptr<TextureDecoderInterface> textures(createTextureDecoderFromItem(item, "sRGB,E", 0, 1));
        made += textures ? 1 : 0;
    });
    // Created from the representation class alone, without a node or an item, to cover
    // construction and destruction of a decoder that has been given no data.
    guarded([&] {
        std::unique_ptr<TextureDecoderInterface> empty(newTextureDecoder(node->representationClass()));
    });
    return made;
}

// An SVBRDF loaded as the viewer loads one, then everything it hands to the
// shader and a few evaluations.
std::size_t loadSvbrdf(WvfRepresentationNode* node)
{
    using LUMERIX::brdf::Svbrdf;
    Svbrdf svbrdf;
    // An SVBRDF that fails to load is not used any further and adds 0 to the answer.
    if (!guarded([&] { svbrdf.initFromNode(node, nullptr); }))
        return 0;
    std::size_t read = 1;
    for (int target : {Svbrdf::kTargetPerParameter, Svbrdf::kTargetPacked}) {
        LUMERIX::decode::ShaderParameterMap parameters;
        // The uniforms are collected before any texture is packed, and the same parameter map is
        // passed on to each packing call. Every target starts with a map of its own.
        guarded([&] { svbrdf.collectShaderUniforms(target, parameters); });
        int count = 0;
        guarded([&] { count = svbrdf.textureCount(target); });
        for (int i = 0; i < count && i < kMaxTextures; ++i) {
            // A fresh record for each texture keeps the levels of one from being counted again
            // with the next.
            LUMERIX::decode::DecodedTexture record;
            if (guarded([&] { svbrdf.packShaderTextures(static_cast<unsigned>(i), target, record, 0, parameters); }))
                read += record.halfLevels.size() + record.floatLevels.size() + record.byteLevels.size();
        }
    }
    // Starts at zero because a failed guard may leave the array untouched.
    double size[2] = {0.0, 0.0};
    guarded([&] { svbrdf.maxSizeMM(size); });
    // A size that is infinite or not a number is replaced by zero, so the positions derived from
    // it stay usable numbers.
    const double width = std::isfinite(size[0]) ? size[0] : 0.0, height = std::isfinite(size[1]) ? size[1] : 0.0;
    // For a size of 20 by 20 these are (0, 0), (10, 5) and (35, -10): the origin, a point inside,
    // and one beyond the far edge in x and below zero in y. With a zero size all three fall on the
    // origin.
    const double positions[][2] = {{0.0, 0.0}, {0.5 * width, 0.25 * height}, {1.75 * width, -0.5 * height}};
    const float light[3] = {0.36f, 0.0f, 0.933f}, view[3] = {-0.6f, 0.0f, 0.8f};
    // Three positions, each with and without filtering, give six evaluations. Each has its own
    // guard, so one failure does not end the series.
    for (const auto& position : positions) {
        for (bool filtered : {false, true}) {
            float rgb[3], alpha = 0.0f;
            guarded([&] { svbrdf.evaluate(rgb, &alpha, light, view, position, 0, 0, filtered); });
        }
    }
    guarded([&] { std::unique_ptr<wvf::resource::WvfRepresentationItem> item(svbrdf.createRepresentationItem(true)); });
    guarded([&] { svbrdf.requiredVersion(); });
    return read;
}

// Builds the item tree of one material and runs the decoders on each representation, then queries
// the material as a whole. The cache belongs to the caller and is passed on to every
// representation item.
std::size_t readMaterial(WvfMaterialNode& material, ResourceReadCache& cache)
{
    std::size_t read = 1;
    WvfMaterialItem item(material.name());
    int count = 0;
    guarded([&] { count = material.representationCount(); });
    for (int i = 0; i < count && i < kMaxRepresentations; ++i) {
        WvfRepresentationNode* node = nullptr;
        guarded([&] { node = material.representation(i); });
        if (!node)
            continue;
        WvfRepresentationItem* representation = nullptr;
        // The item is constructed inside the guard, since that is where its resources are loaded.
        // On failure only this representation is skipped.
        if (!guarded([&] { representation = item.addRepresentation(new WvfRepresentationItem(node, &cache)); }) ||
            !representation)
            continue;
        read += readRepresentationItem(*representation, 0);
        read += makeDecoders(node, representation);
        bool svbrdf = false;
        // The class is checked for being none before its index is used, and index 0 selects the
        // SVBRDF path. If the query throws, the flag stays false and the loader is not run.
        guarded([&] {
            const ERepresentationClass c = node->representationClass();
            svbrdf = !c.isNone() && c.index() == 0;
        });
        if (svbrdf)
            read += loadSvbrdf(node);
    }
    double size[2];
    std::uint32_t pixels[2];
    guarded([&] { item.getSizeMM(size); });
    guarded([&] { item.getSizePixels(pixels); });
    guarded([&] { item.maxSizeMM(size); });
    guarded([&] { item.newestSupportedRepresentation(); });
    guarded([&] { item.indexOfNewestSupportedRepresentation(); });
    // Copies share the resource data and deep-copy the tree.
    guarded([&] {
        WvfMaterialItem copy(item);
        // Adds 1 only if the copy has a different number of representations, so a matching copy
        // leaves the answer unchanged.
        read += copy.representations.size() == item.representations.size() ? 0 : 1;
    });
    return read;
}

// Returns 0 for a file that does not open and 1 for one that opens but exceeds the budget. The
// file object outlives the cache and the items, which are built from its nodes.
std::size_t readItems(const std::wstring& path)
{
    WvfFile file(path, false, true, true);
    if (!file.isOpen())
        return 0;
    std::size_t read = 1;
    if (!fitsBudget(file))
        return read;
    // One cache for the file, as the editor reads all materials of a file in
    // one pass.
    ResourceReadCache cache;
    // Stays 0 if the count cannot be read, and the loop is then skipped.
    int materials = 0;
    guarded([&] { materials = file.materialCount(); });
    for (int i = 0; i < materials && i < kMaxMaterials; ++i) {
        WvfMaterialNode* material = nullptr;
        guarded([&] { material = file.material(i, true); });
        if (material)
            read += readMaterial(*material, cache);
    }
    return read;
}

} // namespace

// Writes the input to a scratch file and reads it twice. The flat pass closes its handle before
// the item pass opens the same path, and the answer is the sum of both.
std::size_t runWvfItems(const std::uint8_t* data, std::size_t size)
{
    const std::string path = writeScratchFile("wvfitems", ".wvf", data, size);
    // Widens the path character by character, which is correct only for plain ASCII paths.
    const std::wstring widePath(path.begin(), path.end());
    const std::size_t flat = readFlat(widePath);
    const std::size_t items = readItems(widePath);
    return flat + items;
}

// The table is built on the first call and lives until the process ends, so the returned reference
// stays valid. The name given here is how a harness is told apart in the list.
const std::vector<Harness>& itemsHarnesses()
{
    static const std::vector<Harness> all = {{"wvfitems", runWvfItems}};
    return all;
}

// The answer is dropped and the return value is 0 for every input, so a problem shows only as a
// crash or an escaping exception.
int fuzzWvfItems(const std::uint8_t* data, std::size_t size)
{
    initialize();
    runWvfItems(data, size);
    return 0;
}

} // namespace lxfuzz
