/*
 * Fills a ClearCoat from a node tree or from a representation item, with one overload for each.
 * Both start from the defaults, take the refraction index first, then an optional normal map, and
 * return the plain defaults for a null source. Data that is present but unreadable throws, and the
 * coat then keeps whatever was already set.
 */
#include <LUMERIX/carpaint/Cpa2_ClearCoat.h>

#include "Cpa2_Internal.h"

#include <LUMERIX/utils/core/Error.h>

#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/WvfResourceNodes.h>
#include <Wvf/WvfResourceOperatorNodes.h>
#include <Wvf/resource/Resource.h>
#include <Wvf/resource/WvfItem.h>

#include <algorithm>

namespace LUMERIX::cpa2 {

namespace {

bool readScalarFloat(const wvf::WvfBaseNode& node, const std::string& name, float& value)
{
    return node.datasetElementCount(name) == 1 && node.readFloatArray(name, &value, 1);
}

float binderIor(const wvf::WvfBaseNode& node)
{
    // A failed read returns the literal rather than this variable, so a partly written value can't
    // get out.
    float ior = 1.0f;
    return readScalarFloat(node, "BinderIOR", ior) ? ior : 1.0f;
}

} // namespace

void ClearCoat::reset() noexcept
{
    ior = 1.0f;
    normalMap.clear();
    widthMM = 0.0f;
    heightMM = 0.0f;
}

void readClearCoat(ClearCoat& coat, wvf::WvfRepresentationNode* node)
{
    coat.reset();
    if (!node)
        return;
    // Coats of format 1.0.0 and older held only the binder's index.
    if (detail::versionBelow(node->minimumFormatVersion(), 1, 0, 1)) {
        // Leaves the map empty and the size zero, as reset set them.
        coat.ior = binderIor(*node);
        return;
    }

    wvf::WvfResourceLookupOperatorNode* iorOperator = node->channelResourceOrCreate("IOR", "legacy.IOR", false);
    wvf::WvfResourceNode* iorSource = iorOperator ? iorOperator->source(0) : nullptr;
    if (iorSource) {
        // The binder's index stands in only for an absent source; a source that can't be read
        // throws.
        if (!readScalarFloat(*iorSource, "Data", coat.ior))
            LX_THROW_RUNTIME_ERROR("Reading data from resource failed");
    } else {
        coat.ior = binderIor(*node);
    }
    coat.noRefraction = node->readUInt8Or("NoRefraction", 0) != 0;

    wvf::WvfResourceLookupOperatorNode* normal = node->channelResourceOrCreate("Normal", "legacy.Normal", false);
    if (wvf::WvfDataNode* data = normal ? normal->dataSource(0) : nullptr) {
        const std::vector<std::uint64_t> shape = data->datasetShape("Data");
        // Any other shape is no normal map, and no error either.
        if (shape.size() == 3 && shape[2] == 3 && shape[0] > 0 && shape[1] > 0) {
            // The side limits are tested first, so the product stays below 2^34 and can't wrap
            // before it is compared.
            if (shape[0] > 65536 || shape[1] > 65536 || shape[0] * shape[1] * 3 > detail::kMaxValues)
                LX_THROW_RUNTIME_ERROR("Reading data from resource failed");
            // Rows come first in the dataset but width comes first in resize: shape {256, 512, 3}
            // becomes 512 wide, 256 high, 393216 floats.
            coat.normalMap.resize(shape[1], shape[0], 1, 3);
            if (!data->readFloatArray("Data", coat.normalMap.data(), coat.normalMap.elementCount())) {
                // Cleared before the throw so that no half-read map stays behind.
                coat.normalMap.clear();
                LX_THROW_RUNTIME_ERROR("Reading data from resource failed");
            }
        }
    }
    coat.widthMM = std::max(node->widthMM(), 0.0f);
    coat.heightMM = std::max(node->heightMM(), 0.0f);
}

void readClearCoat(ClearCoat& coat, const wvf::resource::WvfRepresentationItem* item)
{
    using wvf::resource::ERepresentationParameter;
    coat.reset();
    if (!item)
        return;

    // No binder fallback here: without an IOR resource the index stays at 1.0 from reset.
    const wvf::resource::WvfResourceItem* iorItem = item->findResource(ERepresentationParameter::ClearCoatIOR, false);
    const std::shared_ptr<wvf::resource::Resource> ior = iorItem ? iorItem->resource(false) : nullptr;
    if (ior) {
        if (ior->hasPhysicalSize() || ior->channelCount() != 1)
            LX_THROW_RUNTIME_ERROR("Unsupported IOR resource!");
        const auto& entries = ior->entries();
        // Each test guards the dereference in the next one, so their order matters.
        if (entries.empty() || !entries[0] || entries[0]->empty() || (*entries[0])[0].elementCount() == 0)
            LX_THROW_RUNTIME_ERROR("Reading data from IOR resource failed!");
        coat.ior = (*entries[0])[0].data()[0];
    }

    const wvf::resource::WvfResourceItem* normalItem =
        item->findResource(ERepresentationParameter::ClearCoatNormal, false);
    const std::shared_ptr<wvf::resource::Resource> normal = normalItem ? normalItem->resource(false) : nullptr;
    // Any other layout is passed over without an error, and the size then stays zero too.
    if (normal && normal->channelCount() == 3 && normal->depth() == 1) {
        utils::Texture<float> level;
        const utils::Texture<float>* got =
            normal->levelTexture(&level, normal->textureOrigin(), 0, true, nullptr, nullptr, nullptr);
        if (!got || got->channels() != 3 || got->depth() != 1)
            LX_THROW_RUNTIME_ERROR("Reading data from resource failed");
        // Assigned while level is still in scope, since got may point to it.
        coat.normalMap = *got;
        coat.widthMM = static_cast<float>(normal->widthMM());
        coat.heightMM = static_cast<float>(normal->heightMM());
    }
}

} // namespace LUMERIX::cpa2
