/*
 * Loads a CarPaint2 representation from a node tree or from an item tree, in the same order for
 * both. After the class and version checks it reads the clear coat, then goes down to a sum that
 * holds optional flakes and a required product. The product joins the tabulated BRDF with an inner
 * sum, which supplies the diffuse value and the Cook-Torrance lobes. Most results go into the
 * caller's CarPaintData, but lightSigma and colorMatrix are set on the loading object, so the two
 * belong together. A missing required part throws without undoing what was already written.
 */
#include <LUMERIX/carpaint/Cpa2_Data.h>

#include "Cpa2_Internal.h"

#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/StringUtils.h>

#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/WvfResourceNodes.h>
#include <Wvf/WvfResourceOperatorNodes.h>
#include <Wvf/WvfTreeWalk.h>
#include <Wvf/resource/ColorMatrix.h>
#include <Wvf/resource/ColorSpecFile.h>
#include <Wvf/resource/Resource.h>
#include <Wvf/resource/WvfItem.h>

#include <base/Logging.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace LUMERIX::cpa2 {

namespace {

using base::logging::SeverityLevel;
using wvf::resource::ERepresentationParameter;
using ERepresentationType = wvf::resource::ERepresentationType;

// The array parameter is really a pointer, so its size is not checked; out must have room for
// every element of m.
void setColorMatrix(const wvf::resource::ColorMatrix3& m, float out[9])
{
    std::copy(m.begin(), m.end(), out);
}

// Called before the class is checked, so a rejected class appears in the log as well.
void logClass(const wvf::ERepresentationClass& value)
{
    BASE_LOG(base::logging::defaultLogger(), SeverityLevel::info)
        << "Load representation class " << utils::toNarrowString(value.name(), utils::StringEncoding::Utf8)
        << "...";
}

// The index is looked at only when the value itself tests true.
bool isCarPaint2(const wvf::ERepresentationClass& value)
{
    return value && value.index() == 2;
}

int typeIndex(ERepresentationType type)
{
    return static_cast<int>(type);
}

// The first operand of class T, by index from 0 up.
template <class T>
T* firstOperand(wvf::WvfRepresentationNode* node)
{
    // Children are looked up by the names "0", "1" and so on. The cast gives null for a child of
    // another class and for a null child, so both are skipped: with a product at 0 and flakes at
    // 1, a search for flakes returns child 1. Null comes back when there is no operands node or no
    // match; node itself must not be null.
    wvf::WvfRepresentationEnumerationNode* operands = node->operands();
    if (!operands)
        return nullptr;
    const int count = operands->childCount();
    for (int i = 0; i < count; ++i)
        if (T* found = dynamic_cast<T*>(operands->getChild(std::to_string(i))))
            return found;
    return nullptr;
}

// Needs the flakes to be loaded already, since it works from their angle count. The 1.0 for empty
// flakes matches what both loaders set when there is no flake BTF at all.
float lightSigmaOf(const FlakeBtf& flakes)
{
    // A flake BTF without slices has no angle steps either.
    if (flakes.isEmpty() || flakes.numThetaF == 0)
        return 1.0f;
    // One step when a quarter turn is split into numThetaF parts, in radians: 9 parts give about
    // 0.1745, or 10 degrees.
    return static_cast<float>(M_PI / 2.0 / static_cast<double>(flakes.numThetaF));
}

// Reads a [width, height, channels] colour table of three channels, checked
// against the readers' limit before anything is allocated.
void readTable(const wvf::WvfBaseNode& node, utils::Texture<float>& table)
{
    // The first dimension is the width here, unlike in the clear coat's normal map, where it is
    // the height. A shape of {90, 90, 3} gives a 90 by 90 table of 24300 floats.
    const std::vector<std::uint64_t> shape = node.datasetShape("Data");
    if (shape.size() != 3)
        LX_THROW_RUNTIME_ERROR("Corrupt TabulatedBrdfNode");
    // Three channels: the evaluation writes one value per channel into its
    // callers' colour triples.
    if (shape[0] == 0 || shape[1] == 0 || shape[0] > 65536 || shape[1] > 65536 || shape[2] != 3 ||
        shape[0] * shape[1] * 3 > detail::kMaxValues)
        LX_THROW_RUNTIME_ERROR("Corrupt TabulatedBrdfNode");
    table.resize(shape[0], shape[1], 1, shape[2]);
    if (!node.readFloatArray("Data", table.data(), table.elementCount())) {
        // Drops the allocated but unfilled table, so the caller isn't left with values that were
        // never read.
        table.clear();
        LX_THROW_RUNTIME_ERROR("Corrupt TabulatedBrdfNode");
    }
}

// The first value of the first level of an entry; false without one.
bool firstValue(const wvf::resource::Resource& resource, std::size_t entry, float& value)
{
    const auto& entries = resource.entries();
    // The tests run from the outside in, entry index, null entry, level list, element count, and
    // each makes the next access valid. On failure value is left untouched.
    if (entry >= entries.size() || !entries[entry] || entries[entry]->empty() ||
        (*entries[entry])[0].elementCount() == 0)
        return false;
    value = (*entries[entry])[0].data()[0];
    return true;
}

} // namespace

CarPaintBase::~CarPaintBase() = default;

// Expects the layout as node classes: operands are found by class, not by position, so their order
// within a sum or product doesn't matter. Reusing data is possible because each part is
// overwritten, but after an exception it may mix old and new parts.
void CarPaintBase::loadFromWvf(wvf::WvfRepresentationNode* node, CarPaintData& data,
                               const std::string& targetColorSpace)
{
    const wvf::ERepresentationClass representationClass =
        node ? node->representationClass() : wvf::ERepresentationClass();
    logClass(representationClass);
    // This also serves as the null check: a null node yields a default-constructed class, which
    // has to fail here because node is dereferenced right after.
    if (!isCarPaint2(representationClass))
        LX_THROW_RUNTIME_ERROR("Invalid representation class. Should be 'CarPaint2'");
    if (detail::versionBelow(node->minimumFormatVersion(), 1, 1, 0))
        LX_THROW_RUNTIME_ERROR("Invalid representation version. Should be at least 1.1.0");
    BASE_LOG(base::logging::defaultLogger(), SeverityLevel::info) << "get BRDF...";
    // The cast is only a type test; its result is dropped and node is used through its base class
    // from here on.
    if (!dynamic_cast<wvf::WvfClearCoatFilterNode*>(node))
        LX_THROW_RUNTIME_ERROR("Expected a ClearCoatFilterNode (for now)");
    std::uint8_t compression = 0;
    // Only a flag that is present, readable and non-zero stops the load. A missing or unreadable
    // one counts as no compression.
    if (node->datasetElementCount("UseSolidAngleCompression") == 1 &&
        node->readDatasetRaw("UseSolidAngleCompression", &compression, 1, wvf::nativeUInt8Type()) &&
        compression != 0)
        LX_THROW_RUNTIME_ERROR("Solid angle compression not supported");

    data.model = 0;
    // The version check above already rules out the reader's branch for old formats, but the
    // binder's index can still be used when there is no IOR source.
    readClearCoat(data.clearCoat, node);

    auto* sum = node->getChildAs<wvf::WvfSummationOperatorNode>("com.orvex.Input");
    if (!sum)
        LX_THROW_RUNTIME_ERROR("Expected a SummationOperatorNode (for now)");
    // Flakes are optional, unlike the product below. When there are none, the else branch still
    // has to set both members, or values from an earlier load would remain.
    if (auto* flakes = firstOperand<wvf::WvfFlakesBtfNode>(sum)) {
        readFlakeBtf(data.flakes, flakes);
        lightSigma = lightSigmaOf(data.flakes);
    } else {
        data.flakes.setEmpty(3);
        lightSigma = 1.0f;
    }

    auto* product = firstOperand<wvf::WvfMultiplicationOperatorNode>(sum);
    if (!product)
        LX_THROW_RUNTIME_ERROR("Expected a MultiplicationOperatorNode (for now)");
    auto* tabulated = firstOperand<wvf::WvfTabulatedBrdfNode>(product);
    // This is the table node's own version, checked apart from the minimum format version tested
    // at the top.
    if (!tabulated || tabulated->parameterization().index() != 1 ||
        detail::versionBelow(tabulated->version(), 1, 1, 0))
        LX_THROW_RUNTIME_ERROR("Expected a TabulatedBrdfNode with at least Wvf Version 1.1.0");

    wvf::WvfColorSpecNode* colorSpec = nullptr;
    // Records which path supplied the table, not whether a colour spec was found. A null spec from
    // the table's source therefore doesn't bring in the diffuse colour's spec.
    bool tableSpec = false;
    if (wvf::WvfResourceLookupOperatorNode* tableData =
            tabulated->channelResourceOrCreate("Data", "legacy.Data", false)) {
        // Once the lookup exists its source is required; the table node's own dataset is not tried
        // as a substitute.
        wvf::WvfDataNode* source = tableData->dataSource(0);
        if (!source)
            LX_THROW_RUNTIME_ERROR("Corrupt TabulatedBrdfNode");
        readTable(*source, data.brdfTable);
        colorSpec = wvf::resource::colorSpecNode(source, false);
        tableSpec = true;
    } else {
        // Without a lookup, the table node holds the dataset itself.
        readTable(*tabulated, data.brdfTable);
    }

    // The inner sum, an operand of the product; the diffuse and specular models are searched for
    // below this one, not below the outer sum.
    auto* brdf = firstOperand<wvf::WvfSummationOperatorNode>(product);
    if (!brdf)
        LX_THROW_RUNTIME_ERROR("Expected a SummationOperatorNode");
    auto* diffuseModel = wvf::findFirstBelow<wvf::WvfDiffuseModelNode>(brdf, false);
    if (!diffuseModel)
        LX_THROW_RUNTIME_ERROR("Expected a DiffuseModelNode");
    wvf::WvfResourceLookupOperatorNode* color = diffuseModel->channelResourceOrCreate("Color", "legacy.Color", false);
    wvf::WvfResourceNode* colorSource = color ? color->source(0) : nullptr;
    // The count has to be exactly one because the read goes straight into the single float
    // data.diffuse.
    if (!colorSource || colorSource->datasetElementCount("Data") != 1 ||
        !colorSource->readFloatArray("Data", &data.diffuse, 1))
        LX_THROW_RUNTIME_ERROR("Diffuse color could not be read.");
    // Dereferencing color is valid here, as a null color leaves colorSource null and has thrown
    // above.
    if (!tableSpec)
        colorSpec = wvf::resource::firstSourceColorSpec(*color, nullptr);
    // The matrix is only stored; the values in brdfTable stay as they were read.
    setColorMatrix(wvf::resource::colorMatrixFromSpecNode(colorSpec, targetColorSpace), colorMatrix);

    auto* specular = wvf::findFirstBelow<wvf::WvfCookTorranceSpecularModelNode>(brdf, false);
    if (!specular)
        LX_THROW_RUNTIME_ERROR("Expected a CookTorranceSpecularModelNode");
    wvf::WvfResourceLookupOperatorNode* lobes = specular->lobesResourceOrCreate(false);
    // A missing lobe resource counts as zero lobes, so the range check below rejects it without a
    // test of its own. The upper limit must hold before the loop writes to data.lobes.
    const std::size_t lobeCount = lobes ? lobes->sourceCount() : 0;
    if (lobeCount < 1 || lobeCount > static_cast<std::size_t>(CarPaintData::kMaxLobes))
        LX_THROW_RUNTIME_ERROR("Corrupt SVBRDF Node");
    // Slots from lobeCount up are not cleared, so only the first numLobes entries belong to this
    // load.
    data.numLobes = static_cast<std::int32_t>(lobeCount);
    for (std::size_t i = 0; i < lobeCount; ++i) {
        wvf::WvfResourceNode* source = lobes->source(i);
        if (!source)
            LX_THROW_RUNTIME_ERROR("Expected UniformNode");
        std::vector<float> values;
        // Fewer than three values would leave the lobe partly unread.
        if (!source->readFloatVector("Data", values) || values.size() < 3)
            LX_THROW_RUNTIME_ERROR("Corrupt SVBRDF Node");
        // The values are taken by position, and any beyond the third are ignored.
        data.lobes[i] = CookTorranceLobe{values[0], values[1], values[2]};
    }
}

// Item counterpart of the node loader, with the same checks in the same order. It finds children
// by type and data by parameter, and reads the table from a resource only, with no dataset on the
// table item to fall back on.
void CarPaintBase::loadFromRepresentationItem(const wvf::resource::WvfRepresentationItem* item, CarPaintData& data,
                                              const std::string& targetColorSpace)
{
    using Item = wvf::resource::WvfRepresentationItem;
    const wvf::ERepresentationClass representationClass = item ? item->representationClass : wvf::ERepresentationClass();
    logClass(representationClass);
    // A null item must fail here as well, since item is dereferenced in the next check.
    if (!isCarPaint2(representationClass))
        LX_THROW_RUNTIME_ERROR("Invalid representation class. Should be 'CarPaint2'");
    if (detail::versionBelow(item->version, 1, 1, 0))
        LX_THROW_RUNTIME_ERROR("Invalid representation version. Should be at least 1.1.0");
    if (item->type != typeIndex(ERepresentationType::ClearCoatFilter))
        LX_THROW_RUNTIME_ERROR("Expected a ClearCoatFilterNode (for now)");
    // Asks whether the property exists before reading it; an item without it is taken as
    // uncompressed.
    if (item->hasProperty("SolidAngleCompression") && item->getBoolProperty("SolidAngleCompression"))
        LX_THROW_RUNTIME_ERROR("Solid angle compression not supported");

    data.model = 0;
    readClearCoat(data.clearCoat, item);

    const Item* sum = item->findChildRepresentation(typeIndex(ERepresentationType::AdditionOperator));
    if (!sum)
        LX_THROW_RUNTIME_ERROR("Expected a SummationOperatorNode (for now)");
    // The lookup is by type, so flakes and product may come in either order below the sum.
    if (const Item* flakes = sum->findChildRepresentation(typeIndex(ERepresentationType::FlakesBtf))) {
        readFlakeBtf(data.flakes, flakes);
        lightSigma = lightSigmaOf(data.flakes);
    } else {
        data.flakes.setEmpty(3);
        lightSigma = 1.0f;
    }

    const Item* product = sum->findChildRepresentation(typeIndex(ERepresentationType::MultiplicationOperator));
    if (!product)
        LX_THROW_RUNTIME_ERROR("Expected a MultiplicationOperatorNode (for now)");
    const Item* tabulated = product->findChildRepresentation(typeIndex(ERepresentationType::TabulatedBrdf));
    // The table's type is checked by its name here, where the node loader compares an index.
    if (!tabulated || tabulated->getStringProperty("Type") != L"ThetaFI" ||
        detail::versionBelow(tabulated->version, 1, 1, 0))
        LX_THROW_RUNTIME_ERROR("Expected a TabulatedBrdfNode with at least Wvf Version 1.1.0");
    const wvf::resource::WvfResourceItem* tableItem =
        tabulated->findResource(ERepresentationParameter::TabulatedBrdfData, false);
    if (!tableItem)
        LX_THROW_RUNTIME_ERROR("Corrupt TabulatedBrdfNode");
    const std::shared_ptr<wvf::resource::Resource> table = tableItem->resource(false);
    // A null table gives default dimensions, which have to fail the next check because table is
    // dereferenced after it.
    const wvf::resource::Resource::LevelDimensions dims =
        table ? table->levelDimensions(0) : wvf::resource::Resource::LevelDimensions();
    if (dims.width == 0 || dims.height == 0 || dims.depth != 1 || dims.channels != 3)
        LX_THROW_RUNTIME_ERROR("Corrupt TabulatedBrdfNode");
    utils::Texture<float> level;
    const utils::Texture<float>* got =
        table->levelTexture(&level, table->textureOrigin(), 0, true, nullptr, nullptr, nullptr);
    // The delivered texture must match the announced size: if the level says 90 by 90 and 45 by 90
    // arrives, the load stops.
    if (!got || got->width() != dims.width || got->height() != dims.height || got->depth() != 1 ||
        got->channels() != 3)
        LX_THROW_RUNTIME_ERROR("Corrupt TabulatedBrdfNode");
    // Has to happen while level is alive, as got may point to it.
    data.brdfTable = *got;
    // The spec always comes from the table's resource here; the diffuse colour's spec is not
    // consulted.
    setColorMatrix(wvf::resource::colorMatrixFromSpec(table->colorSpec(), targetColorSpace), colorMatrix);

    const Item* brdf = product->findChildRepresentation(typeIndex(ERepresentationType::AdditionOperator));
    if (!brdf)
        LX_THROW_RUNTIME_ERROR("Expected a SummationOperatorNode");
    const Item* diffuseModel = brdf->findChildRepresentation(typeIndex(ERepresentationType::DiffuseModel));
    if (!diffuseModel)
        LX_THROW_RUNTIME_ERROR("Expected a DiffuseModelNode");
    const wvf::resource::WvfResourceItem* colorItem =
        diffuseModel->findResource(ERepresentationParameter::DiffuseColor, false);
    const std::shared_ptr<wvf::resource::Resource> color = colorItem ? colorItem->resource(false) : nullptr;
    // firstValue comes last, so data.diffuse is written only when the resource exists, has no
    // physical size and has a single channel.
    if (!color || color->hasPhysicalSize() || color->channelCount() != 1 || !firstValue(*color, 0, data.diffuse))
        LX_THROW_RUNTIME_ERROR("Diffuse color could not be read.");

    const Item* specular = brdf->findChildRepresentation(typeIndex(ERepresentationType::SpecularModel));
    // The child is found by its general specular type, so the model name has to be tested
    // separately.
    if (!specular || specular->getStringProperty("Model") != L"CookTorrance")
        LX_THROW_RUNTIME_ERROR("Expected a CookTorranceSpecularModelNode");
    const wvf::resource::WvfResourceItem* lobeItem =
        specular->findResource(ERepresentationParameter::SpecularLobes, false);
    const std::shared_ptr<wvf::resource::Resource> lobes = lobeItem ? lobeItem->resource(false) : nullptr;
    if (!lobes)
        LX_THROW_RUNTIME_ERROR("Lobe resources not found!");
    const std::size_t lobeCount = lobes->entryCount();
    // A lobe must be plain constants, so a resource with a physical size is refused along with a
    // count outside 1 to kMaxLobes.
    if (lobeCount < 1 || lobeCount > static_cast<std::size_t>(CarPaintData::kMaxLobes) || lobes->hasPhysicalSize())
        LX_THROW_RUNTIME_ERROR("Corrupt SVBRDF Node");
    data.numLobes = static_cast<std::int32_t>(lobeCount);
    for (std::size_t i = 0; i < lobeCount; ++i) {
        const auto& entry = lobes->entries()[i];
        if (!entry || entry->empty())
            LX_THROW_RUNTIME_ERROR("Corrupt SVBRDF Node");
        // Only the first level of an entry is used.
        const utils::Texture<float>& values = (*entry)[0];
        if (values.channels() != 3)
            LX_THROW_RUNTIME_ERROR("Expected 3 channels");
        // Not covered by the channel test: a texture can have three channels and still hold no
        // elements.
        if (values.elementCount() < 3)
            LX_THROW_RUNTIME_ERROR("Corrupt SVBRDF Node");
        // Takes the first three floats in the same order as the node loader; a larger texture is
        // neither averaged nor rejected.
        data.lobes[i] = CookTorranceLobe{values.data()[0], values.data()[1], values.data()[2]};
    }
}

} // namespace LUMERIX::cpa2
