// Storing a resource's data through its resource operator.

#include <Wvf/resource/ResourceWriting.h>

#include <Wvf/WvfFile.h>
#include <Wvf/WvfNodeWriting.h>
#include <Wvf/WvfNodes.h>
#include <Wvf/resource/ColorSpec.h>
#include <Wvf/resource/Resource.h>

#include <LUMERIX/utils/Texture.h>

namespace wvf::resource {

namespace {

using LUMERIX::utils::Texture;

std::vector<std::size_t> toSizes(const std::vector<std::uint64_t>& values)
{
    return std::vector<std::size_t>(values.begin(), values.end());
}

template <class V>
const V& entryValue(const std::vector<V>& list, std::size_t i)
{
    static const V empty{};
    return i < list.size() ? list[i] : empty;
}

// The origin a file older than format 1.0 expects its textures in: from the
// top representation's processing info ("RightHanded", true when absent),
// true standing for BOTTOM_LEFT.
int legacyExpectedOrigin(WvfResourceOperatorNode& op)
{
    WvfRepresentationNode* top = op.topRepresentation();
    WvfProcessingInfoNode* info = top ? top->processingInfo() : nullptr;
    const bool rightHanded = !info || info->readUInt8Or("RightHanded", 1) != 0;
    return rightHanded ? 1 : 0;
}

Texture<float> flippedVertically(const Texture<float>& t)
{
    Texture<float> out;
    out.resize(t.width(), t.height(), t.depth(), t.channels());
    const std::size_t row = t.width() * t.channels();
    for (std::size_t z = 0; z < t.depth(); ++z)
        for (std::size_t y = 0; y < t.height(); ++y)
            std::copy_n(t.texel(0, t.height() - 1 - y, z), row, out.texel(0, y, z));
    return out;
}

WvfResourceNode* createSourceFor(WvfResourceOperatorNode* op, std::size_t index, const Resource& resource,
                                 WvfBaseNode* context)
{
    if (resource.hasPhysicalSize()) {
        if (resource.levelCount() <= 1)
            return WvfResourceOperatorNode::createDataSource(op, index, true, context);
        return WvfResourceOperatorNode::createMipMapSource(op, index, true, context);
    }
    if (resource.valueKind() == Resource::Color && resource.channelCount() == 3)
        return WvfResourceOperatorNode::createTrichromaticColorSource(op, index, true, context);
    return WvfResourceOperatorNode::createUniformSource(op, index, true, context);
}

// An entry written as it was read: in its stored dimension order when it has
// one (so that a layout of more than three axes still matches its data).
bool writeEntry(WvfResourceNode* source, const Resource& resource, std::size_t i)
{
    const Resource::TextureLevels& levels = *resource.entries()[i];
    const std::vector<std::size_t> order = toSizes(entryValue(resource.dimensionOrders(), i));
    const std::vector<std::size_t> extents = toSizes(entryValue(resource.extraExtents(), i));
    if (!order.empty() && !extents.empty())
        return writeTexturesWithOrder(source, levels, order, extents);
    // A single colour stays the trichromatic colour it was made as (the
    // texture writers would store a single texel as uniform values).
    if (levels.size() == 1 && !resource.isTextured() && dynamic_cast<WvfTrichromaticColorNode*>(source)) {
        const Texture<float>& t = levels.front();
        if (t.width() * t.height() * t.depth() == 1 && t.channels() == 3)
            return writeColorValues(source, t.data());
    }
    return writeTextures(source, levels, resource.isTextured());
}

// An unset origin (-1) states nothing and is not written.
bool writeOrigin(WvfResourceOperatorNode* op, const Resource& resource, WvfBaseNode* context)
{
    const int origin = resource.textureOrigin();
    return origin < 0 || setSourcesTextureOrigin(op, origin, context);
}

} // namespace

bool writeResource(WvfResourceOperatorNode* op, const Resource& resource, WvfBaseNode* context)
{
    if (!op || resource.isEmpty())
        return false;
    for (const Resource::TextureLevelsPtr& entry : resource.entries())
        if (!entry || entry->empty())
            return false;
    const std::size_t n = resource.entryCount();
    const std::size_t s = op->sourceCount();
    const auto parameter = static_cast<ERepresentationParameter>(parameterOfOperator(op));

    bool ok = true;
    if (n == 1 && s > 1) {
        const Resource::TextureLevels& levels = *resource.entries().front();
        const std::vector<std::size_t> order = toSizes(entryValue(resource.dimensionOrders(), 0));
        const std::vector<std::size_t> extents = toSizes(entryValue(resource.extraExtents(), 0));
        WvfFile* file = op->file();
        if (file && file->versionMajor() < 1) {
            if (resource.textureOrigin() == legacyExpectedOrigin(*op)) {
                ok = splitIntoSources(op, levels, order, extents, context);
            } else {
                Resource::TextureLevels flipped;
                for (const Texture<float>& level : levels)
                    flipped.push_back(flippedVertically(level));
                ok = splitIntoSources(op, flipped, order, extents, context);
            }
            if (!ok)
                return false;
        } else {
            if (!splitIntoSources(op, levels, order, extents, context))
                return false;
            ok = writeOrigin(op, resource, context);
        }
    } else {
        // Locations made up now may name nodes another operator stores its
        // data in; such a node is never written over, the new one goes to a
        // fresh place instead.
        const bool madeUp = s == 0;
        if (!setSourceCount(op, n))
            return false;
        for (std::size_t i = 0; i < n; ++i) {
            WvfResourceNode* source = madeUp ? nullptr : op->source(i, context);
            if (!source)
                source = createSourceFor(op, i, resource, context);
            if (!source || !writeEntry(source, resource, i))
                ok = false;
        }
        if (!ok)
            return false;
        ok = writeOrigin(op, resource, context);
    }

    ok = setSourcesPhysicalSize(op, static_cast<float>(resource.widthMM()), static_cast<float>(resource.heightMM()),
                                context) && ok;
    if (parameter != NoParameter)
        ok = setChannelTypeForParameter(op, parameter, false, context) && ok;
    if (!resource.layout().empty())
        ok = setSourcesLayout(op, resource.layout(), context) && ok;
    if (resource.valueKind() == Resource::Color) {
        WvfColorSpecNode* specNode =
            resource.colorSpec() ? resource.colorSpec()->writeToFile(op->file(), WvfVersion(1, 0, 0)) : nullptr;
        if (specNode) {
            ok = setSourcesColorSpec(op, specNode, context) && ok;
        } else {
            // An old reference would now state a colour space the data is not in.
            ok = clearSourcesColorSpec(op, context) && ok;
            if (resource.colorSpec())
                ok = false;
        }
    }
    return ok;
}

} // namespace wvf::resource
