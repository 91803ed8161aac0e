// The second-generation car paint loaders on material file bytes: every
// representation of the first materials is loaded from its node and from its
// item, and a loaded paint is evaluated (BRDF and flakes) over a few
// directions. Seeds are car paint 2 materials written through our node API.
#include "CarpaintFuzz.h"

#include <LUMERIX/carpaint/Cpa2_BRDF.h>
#include <LUMERIX/carpaint/Cpa2_Data.h>
#include <LUMERIX/utils/TextureHalf.h>

#include <Wvf/WvfFile.h>
#include <Wvf/WvfMaterialNodes.h>
#include <Wvf/WvfMetaDataNodes.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/WvfResourceNodes.h>
#include <Wvf/WvfResourceOperatorNodes.h>
#include <Wvf/resource/WvfItem.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

namespace lxfuzz {

namespace {

// Together with kMaxRepresentations this bounds the work per input: 3 * 3 representations, each
// loaded two ways, make at most 18 loads.
constexpr int kMaxMaterials = 3;
constexpr int kMaxRepresentations = 3;

// Evaluates the paint over a few directions; answers the values computed.
std::size_t evaluate(const LUMERIX::cpa2::CarPaintData& data)
{
    // The colour goes into a fixed array of three floats below, so a table with any other channel
    // count must be turned away here, as must an empty one.
    if (data.brdfTable.elementCount() == 0 || data.brdfTable.channels() != 3)
        return 0;
    const float directions[][3] = {{0.0f, 0.0f, 1.0f}, {0.6f, 0.0f, 0.8f}, {-0.28f, -0.1f, 0.95477746f},
                                   {0.0f, 0.99f, 0.14106736f}};
    // The second pair lies well outside the unit square, on the negative side and above one, so
    // lookups beyond a single tile are covered too.
    const float uvs[][2] = {{0.25f, 0.5f}, {-3.7f, 12.2f}};
    std::size_t computed = 0;
    // Sized to the flake channels, but never empty, so lookup gets a valid pointer even when the
    // paint has no flakes.
    std::vector<float> flakes(std::max<std::size_t>(data.flakes.channels(), 1));
    for (const auto& o : directions)
        for (const auto& i : directions) {
            float rgb[3];
            const base::Vector3f wo(o[0], o[1], o[2]), wi(i[0], i[1], i[2]);
            LUMERIX::cpa2::evaluateBrdf(rgb, 1.0f, data, data.brdfTable, data.clearCoat.ior,
                                        data.clearCoat.noRefraction, wo, wi);
            for (const auto& uv : uvs)
                data.flakes.lookup(flakes.data(), o, i, uv, data.clearCoat.ior, data.clearCoat.noRefraction);
            // Only the colour values are counted, not the flake lookups. Four by four direction
            // pairs give 16 * 3 = 48.
            computed += 3;
        }
    return computed;
}

// Answers 0 for a refused node, otherwise 1 plus the values evaluated, so a paint that loads but
// is skipped by evaluate still counts. Evaluation runs outside the try: an exception from it
// reaches the caller, whereas loadItem turns one into 0.
std::size_t loadNode(wvf::WvfRepresentationNode* node)
{
    LUMERIX::cpa2::CarPaintBase base;
    LUMERIX::cpa2::CarPaintData data;
    try {
        base.loadFromWvf(node, data, "sRGB,E");
    } catch (const std::exception&) {
        return 0;
    }
    return 1 + evaluate(data);
}

std::size_t loadItem(wvf::WvfRepresentationNode* node)
{
    try {
        // Declared before the item, which is given its address, so that it is destroyed after the
        // item. Both are built inside the try because opening the item may throw as well as
        // loading it.
        wvf::resource::ResourceReadCache cache;
        wvf::resource::WvfRepresentationItem item(node, &cache);
        LUMERIX::cpa2::CarPaintBase base;
        LUMERIX::cpa2::CarPaintData data;
        base.loadFromRepresentationItem(&item, data, "sRGB,E");
        return 1 + evaluate(data);
    } catch (const std::exception&) {
        return 0;
    }
}

// A car paint 2 representation under material `name`: a clear coat over a
// sum of the flakes (three 4 x 2 patches, or the older five-dimensional
// layout) and the colour table times a diffuse and two-lobe Cook-Torrance sum.
bool writePaint(wvf::WvfFile& file, const std::string& name, bool legacyFlakes)
{
    wvf::WvfMaterialNode* material = file.materials(true)->createMaterialChild(name, false);
    if (!material)
        return false;
    wvf::WvfResourceCollectionNode* resources = material->resources(true);
    auto* coat = dynamic_cast<wvf::WvfClearCoatFilterNode*>(
        material->representations(true)->appendRepresentation(wvf::WvfClearCoatFilterNode::staticTypeKey()));
    // Nodes that are dereferenced later are checked at once and end the function when null. Failed
    // writes are gathered in ok instead.
    if (!resources || !coat)
        return false;
    // Each later write is chained with ok &&, so after the first failure the remaining writes are
    // skipped and the function answers false.
    bool ok = coat->writeAsciiString("RepresentationClass", "CPA2");
    // Accepts a null node and answers false, so the result of a create call can be passed straight
    // in. No element count is handed on, so the shape must multiply to the number of values, as 2
    // * 4 * 3 = 24 does for the normal map.
    const auto floats = [&](wvf::WvfBaseNode* node, const char* dataset, const std::vector<float>& values,
                            std::vector<std::uint64_t> shape) {
        return node && node->writeFloatArray(dataset, values.data(), static_cast<int>(shape.size()), shape.data());
    };
    // Stores the values as a one-dimensional dataset under the material's resources. The location
    // is the name that lookup refers to later.
    const auto uniform = [&](const std::string& location, const std::vector<float>& values) {
        return floats(resources->createChildAs<wvf::WvfUniformNode>(location, true), "Data", values,
                      {values.size()});
    };
    // Ties a channel of a node to resources by name, creating the operator if needed. The
    // locations must match names used under resources, and their order is kept. A null node gives
    // false, which callers rely on.
    const auto lookup = [&](wvf::WvfRepresentationNode* node, const char* channel,
                            const std::vector<std::string>& locations) {
        wvf::WvfResourceLookupOperatorNode* op = node ? node->channelResourceOrCreate(channel, channel, true) : nullptr;
        return op && op->writeAsciiStringList("ResourceLocations", locations);
    };
    const std::int32_t coatVersion[3] = {1, 2, 0};
    // A variable because the write calls take the shape by address: one dimension of three
    // elements.
    const std::uint64_t three = 3;
    ok = ok && coat->writeIntArray("Version", coatVersion, 1, &three);
    ok = ok && uniform("ior", {1.5f}) && lookup(coat, "IOR", {"ior"});
    ok = ok && floats(resources->createChildAs<wvf::WvfDataNode>("normal", true), "Data",
                      std::vector<float>(2 * 4 * 3, 0.5f), {2, 4, 3}) &&
         lookup(coat, "Normal", {"normal"});

    // Everything else hangs below this sum. Its first operand is the flakes, its second a product
    // of the tabulated colours and an inner sum of the diffuse and specular models.
    auto* sum = coat->createChildAs<wvf::WvfSummationOperatorNode>("com.orvex.Input", true);
    if (!sum)
        return false;
    auto* flakes = dynamic_cast<wvf::WvfFlakesBtfNode*>(
        sum->operandsOrCreate(true)->appendRepresentation(wvf::WvfFlakesBtfNode::staticTypeKey()));
    if (!flakes)
        return false;
    ok = ok && flakes->writeAsciiString("Type", "ThetaFI");
    const std::int32_t numThetaF = 6;
    // Rank 0 with a null shape writes a single value rather than an array.
    ok = ok && flakes->writeIntArray("NumThetaF", &numThetaF, 0, nullptr);
    // Gives the half-precision bit patterns of one patch. Values start at k and rise by 0.125 over
    // 24 elements, so patch 1 runs from 1 to 3.875.
    const auto patch = [](int k) {
        std::vector<std::uint16_t> bits(2 * 4 * 3);
        for (std::size_t e = 0; e < bits.size(); ++e)
            bits[e] = half(static_cast<float>(k) + 0.125f * static_cast<float>(e)).bits();
        return bits;
    };
    if (legacyFlakes) {
        std::vector<std::uint16_t> all;
        for (int k = 0; k < 6; ++k) {
            const std::vector<std::uint16_t> p = patch(k + 1);
            all.insert(all.end(), p.begin(), p.end());
        }
        // The last three dimensions are the shape of one patch and the first two arrange the six
        // patches as 2 by 3. Six times 24 values make 144, the product of all five.
        const std::uint64_t dims[5] = {2, 3, 2, 4, 3};
        // The bits go in as 16-bit integers, two bytes each, and the dataset's datatype is set
        // afterwards. The dataset has to be there before it can be changed by name.
        ok = ok && flakes->writeDataset("Data", all.data(), wvf::nativeUInt16Type(), 2, 5, dims) &&
             flakes->setDatasetDatatype("Data", wvf::EDatatype::fromIndex(1));
    } else {
        std::vector<std::string> names;
        for (int k = 0; k < 3; ++k) {
            auto* node = resources->createChildAs<wvf::WvfDataNode>("patch" + std::to_string(k), true);
            const std::vector<std::uint16_t> p = patch(k);
            const std::uint64_t dims[3] = {2, 4, 3};
            // Four texels over 2 mm and two over 1 mm make square texels of 0.5 mm.
            ok = ok && node && node->writeDataset("Data", p.data(), wvf::nativeUInt16Type(), 2, 3, dims) &&
                 node->setDatasetDatatype("Data", wvf::EDatatype::fromIndex(1)) && node->setWidthMM(2.0f) &&
                 node->setHeightMM(1.0f);
            // Must repeat the name the node was created with; the position in this list follows
            // the patch number.
            names.push_back("patch" + std::to_string(k));
        }
        ok = ok && lookup(flakes, "Data", names);
        // Two rows of four entries. The numbers 0 to 2 stay within the three patches written
        // above, and -1 matches none of them, so a change in the number of patches affects this
        // table too.
        const std::int32_t table[8] = {0, 1, -1, 2, 2, 0, 1, -1};
        const std::uint64_t shape[2] = {2, 4};
        ok = ok && flakes->writeIntArray("PatchesLookupTable", table, 2, shape);
    }
    if (legacyFlakes) {
        // The older layout takes its patch size from the representation.
        auto* info = flakes->createChildAs<wvf::WvfRepresentationInfoNode>("com.orvex.MetaData", true);
        // The same 2 by 1 mm as the patches of the newer layout, written as single values.
        const float two = 2.0f, one = 1.0f;
        ok = ok && info && info->writeFloatArray("WidthMM", &two, 0, nullptr) &&
             info->writeFloatArray("HeightMM", &one, 0, nullptr);
    }

    // A second append to the operands of the same sum, so the product follows the flakes.
    auto* product = dynamic_cast<wvf::WvfMultiplicationOperatorNode*>(
        sum->operandsOrCreate(true)->appendRepresentation(wvf::WvfMultiplicationOperatorNode::staticTypeKey()));
    if (!product)
        return false;
    auto* tabulated = dynamic_cast<wvf::WvfTabulatedBrdfNode*>(
        product->operandsOrCreate(true)->appendRepresentation(wvf::WvfTabulatedBrdfNode::staticTypeKey()));
    auto* brdf = dynamic_cast<wvf::WvfSummationOperatorNode*>(
        product->operandsOrCreate(true)->appendRepresentation(wvf::WvfSummationOperatorNode::staticTypeKey()));
    if (!tabulated || !brdf)
        return false;
    ok = ok && tabulated->writeAsciiString("Type", "ThetaFI") &&
         tabulated->writeIntArray("Version", coatVersion, 1, &three);
    // Sixty values rising from 0.2 to 0.79, so that neighbouring entries differ.
    std::vector<float> table(5 * 4 * 3);
    for (std::size_t k = 0; k < table.size(); ++k)
        table[k] = 0.2f + 0.01f * static_cast<float>(k);
    ok = ok && floats(resources->createChildAs<wvf::WvfDataNode>("table", true), "Data", table, {5, 4, 3}) &&
         lookup(tabulated, "Data", {"table"});
    // Cast to the common representation type that lookup takes. A failed cast needs no check of
    // its own here, since lookup answers false for null. The same goes for the specular node.
    auto* diffuse = dynamic_cast<wvf::WvfRepresentationNode*>(
        brdf->operandsOrCreate(true)->appendRepresentation(wvf::WvfLambertDiffuseModelNode::staticTypeKey()));
    auto* specular = dynamic_cast<wvf::WvfRepresentationNode*>(
        brdf->operandsOrCreate(true)->appendRepresentation(wvf::WvfCookTorranceSpecularModelNode::staticTypeKey()));
    ok = ok && uniform("diffuse", {0.3f}) && lookup(diffuse, "Color", {"diffuse"});
    // One uniform of three numbers per lobe. The Lobes channel then lists both names, which makes
    // the model a two-lobe one.
    ok = ok && uniform("lobe0", {0.8f, 0.3f, 0.04f}) && uniform("lobe1", {0.2f, 0.6f, 0.1f}) &&
         lookup(specular, "Lobes", {"lobe0", "lobe1"});
    return ok;
}

} // namespace

std::size_t runCarpaint2(const std::uint8_t* data, std::size_t size)
{
    const std::string path = writeScratchFile("carpaint2", ".wvf", data, size);
    const std::wstring widePath(path.begin(), path.end());
    wvf::WvfFile file(widePath, false, true, true);
    if (!file.isOpen())
        return 0;
    wvf::WvfMaterialCollectionNode* materials = file.findMaterials();
    if (!materials)
        return 0;
    std::size_t read = 0;
    // Takes the smaller of the file's own count and the cap, so a count invented by the input
    // cannot stretch the loop.
    const int materialCount = std::min(materials->childCount(), kMaxMaterials);
    for (int m = 0; m < materialCount; ++m) {
        auto* material = dynamic_cast<wvf::WvfMaterialNode*>(materials->childAt(m, true));
        wvf::WvfRepresentationEnumerationNode* all = material ? material->findRepresentations() : nullptr;
        if (!all)
            continue;
        // Asks for members by index without knowing how many there are. A null member is passed
        // over and does not end the loop.
        for (int r = 0; r < kMaxRepresentations; ++r)
            if (wvf::WvfRepresentationNode* node = all->member(r))
                read += loadNode(node) + loadItem(node);
    }
    return read;
}

int fuzzCarpaint2(const std::uint8_t* data, std::size_t size)
{
    initialize();
    runCarpaint2(data, size);
    return 0;
}

std::size_t writeCarpaint2Seeds(const std::string& folder)
{
    namespace fs = boost::filesystem;
    const fs::path dir = fs::path(folder) / "carpaint2";
    fs::create_directories(dir);
    std::size_t written = 0;
    for (const bool legacy : {false, true}) {
        const std::string path = (dir / (legacy ? "legacy-flakes.wvf" : "flakes.wvf")).string();
        bool ok = false;
        {
            // The inner block closes the file before it is counted or removed, since some
            // platforms refuse to delete an open file. That is why ok is declared outside the
            // block.
            wvf::WvfFile file(std::wstring(path.begin(), path.end()), true, false, false);
            ok = file.isOpen() && writePaint(file, "Paint", legacy);
        }
        // Only completely written files are counted; a partial one is deleted so that it does not
        // end up among the seeds.
        if (ok)
            ++written;
        else
            fs::remove(path);
    }
    return written;
}

} // namespace lxfuzz
