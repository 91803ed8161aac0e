// Filling resource data from the resource operators of a representation: the
// operators' `apply` and the load constructor of Resource. They belong to the
// resource layer because they need the resource data and the colour
// specifications, which sit above the node classes.

#include <Wvf/resource/Resource.h>
#include "ResourceWarning.h"

#include <Wvf/RepresentationParameters.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfMetaDataNodes.h>
#include <Wvf/WvfNodes.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/WvfResourceNodes.h>
#include <Wvf/WvfResourceOperatorNodes.h>
#include <Wvf/resource/ColorSpec.h>
#include <Wvf/resource/ColorSpecFile.h>

#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/Texture.h>
#include <base/Logging.h>

#include <boost/container_hash/hash.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace wvf::resource {

namespace {

bool olderThanFormat1(WvfBaseNode& node)
{
    return node.file() && node.file()->readVersion().major < 1;
}

// The channel type the sources or the operator's metadata state; an empty
// "Type" text names no type, so the value kind is left to the caller.
bool statedType(WvfResourceOperatorNode& node, EChannelSemantic& type, WvfBaseNode* context)
{
    return node.sourcesType(type, context) && !type.isNone();
}

// The origin of source 0 as the resource stores it: 0 (top left) when none
// is found.
int textureOriginOfFirstSource(WvfResourceOperatorNode& node, WvfBaseNode* context)
{
    ETextureOrigin origin;
    node.sourceTextureOrigin(origin, 0, context);
    return std::max(textureOriginToInt(origin), 0);
}

// The parameter the operator serves, by its place in its representation.
ERepresentationParameter parameterOf(WvfResourceOperatorNode& node)
{
    return static_cast<ERepresentationParameter>(parameterOfOperator(&node));
}

int valueKindOfType(const EChannelSemantic& type)
{
    if (type == EChannelSemantic::color())
        return Resource::Color;
    if (type == EChannelSemantic::normal())
        return Resource::Normal;
    if (type == EChannelSemantic::height())
        return Resource::Height;
    if (type == EChannelSemantic::anisoRotation())
        return Resource::AnisoRotation;
    if (type == EChannelSemantic::clearCoatIOR())
        return Resource::IOR;
    return Resource::Other;
}

// The physical size a source states, in millimetres (0 when it states none).
// Sizes are divided into positions and texel counts further on, so a size
// that is not finite, or so small or large that those quotients leave the
// range of the numbers they are stored in, is refused as a damaged file.
// Negative sizes count as none, as they always have.
constexpr double kMinPhysicalSizeMM = 1e-6;
constexpr double kMaxPhysicalSizeMM = 1e6;

double checkedPhysicalSize(WvfResourceNode& source, float sizeMM)
{
    if (!std::isfinite(sizeMM) || (sizeMM > 0.0f && (sizeMM < kMinPhysicalSizeMM || sizeMM > kMaxPhysicalSizeMM)))
        LX_THROW_RUNTIME_ERROR("The resource '" + source.name() +
                               "' states a physical size that is not finite or out of range");
    return sizeMM;
}

double statedWidthMM(WvfResourceNode& source)
{
    return checkedPhysicalSize(source, source.widthMM(0.0f, false));
}

double statedHeightMM(WvfResourceNode& source)
{
    return checkedPhysicalSize(source, source.heightMM(0.0f, false));
}

std::vector<std::uint64_t> toU64(const std::vector<std::size_t>& v)
{
    return std::vector<std::uint64_t>(v.begin(), v.end());
}

// Reads the operator's sources into the target's entries; raises the size to
// the sources' sizes. Returns whether any source is data-like.
bool loadSources(WvfResourceOperatorNode& node, Resource& target, ColorSpecPtr& spec, WvfBaseNode* context,
                 double sizeMM[2])
{
    bool dataLike = false;
    ReflectanceSpectra examples;
    for (std::size_t i = 0; i < node.sourceCount(); ++i) {
        WvfResourceNode* s = node.source(i, context);
        if (!s)
            continue;
        dataLike = dataLike || WvfResourceNode::isDataLike(s);
        auto list = std::make_shared<Resource::TextureLevels>();
        std::vector<std::size_t> order, extents;
        if (WvfResourceNode::readTextures(*s, *list, order, extents)) {
            target.addEntry(list, toU64(order), toU64(extents));
        } else if (auto* spectrum = dynamic_cast<WvfSpectrumNode*>(s)) {
            list->clear();
            if (readSpectrumResource(spectrum, spec, *list, &examples))
                target.addEntry(list, {}, {});
        }
        sizeMM[0] = std::max(sizeMM[0], statedWidthMM(*s));
        sizeMM[1] = std::max(sizeMM[1], statedHeightMM(*s));
    }
    if (spec && !examples.wavelengths.empty())
        spec = spec->adaptedTo(examples, 1, true);
    return dataLike;
}

// A three-channel colour resource whose spec has another channel count is
// taken as sRGB,E.
void checkColorSpec(Resource& target, ColorSpecPtr& spec)
{
    if (spec && target.channelCount() == 3 && spec->channelCount() != 3) {
        warn("Resource '" + target.name() + "' (3 channels) has a non-matching color spec (" +
             std::to_string(spec->channelCount()) + " channels), assuming sRGB,E instead");
        spec = defaultColorSpec();
    }
}

bool applyLookup(WvfResourceOperatorNode& node, Resource& target, bool merge, WvfBaseNode* context)
{
    EChannelSemantic type;
    if (statedType(node, type, context))
        target.setValueKind(valueKindOfType(type));
    ColorSpecPtr spec;
    if (target.valueKind() == Resource::Color)
        spec = getColorSpec(firstSourceColorSpec(node, context), false);
    target.setTextureOrigin(textureOriginOfFirstSource(node, context));
    target.clearEntries();
    double sizeMM[2] = {0.0, 0.0};
    const bool dataLike = loadSources(node, target, spec, context, sizeMM);
    target.setTextured(dataLike);
    target.setName(representationParameterPath(parameterOf(node), std::string()));
    if (merge)
        target.mergeEntries();
    std::vector<std::wstring> layout;
    node.sourcesLayout(layout, context);
    target.setLayout(layout);
    target.setPhysicalSize(sizeMM[0], sizeMM[1]);
    checkColorSpec(target, spec);
    if (spec)
        target.setColorSpec(spec);
    return target.entryCount() > 0;
}

bool applyArithmetic(WvfResourceOperatorNode& node, Resource& target, bool merge, WvfBaseNode* context)
{
    const int operation = resourceOperationIndex(node.operation());
    const int code = (operation >= 0 && operation <= 4) ? operation : -1;
    // A missing operand child or one that is no operator counts as a failed
    // operand.
    const int count = node.operandCount();
    if (count <= 0)
        return false;
    if (count == 1) {
        WvfResourceOperatorNode* only = node.operand(0);
        return only && applyOperator(*only, target, merge, context);
    }
    if (code < 0)
        return false;
    WvfResourceOperatorNode* first = node.operand(0);
    if (!first || !applyOperator(*first, target, merge, context))
        return false;
    for (int i = 1; i < count; ++i) {
        Resource operand(false, Resource::Other);
        WvfResourceOperatorNode* op = node.operand(i);
        if (!op || !applyOperator(*op, operand, merge, context))
            return false;
        if (code == 0 || !target.combine(operand, code))
            return false;
    }
    return true;
}

// Inside an edit in progress the sources are those of its "InputResources"
// when the first location names one there; otherwise the default context.
WvfBaseNode* loadContext(WvfResourceOperatorNode& node)
{
    for (WvfBaseNode* n = node.parent(); n; n = n->parent()) {
        auto* edit = dynamic_cast<WvfLumerixEditNode*>(n);
        if (!edit)
            continue;
        WvfBaseNode* inProgress = edit->getChildAs<WvfBaseNode>("EditInProgress");
        WvfBaseNode* inputs = inProgress ? inProgress->getChildAs<WvfBaseNode>("InputResources") : nullptr;
        std::vector<std::string> locations;
        if (inputs && node.resourceLocations(locations) &&
            WvfResourceOperatorNode::resolveSource(inputs, locations.front()))
            return inputs;
        break;
    }
    return nullptr;
}

std::size_t floatHash(float f)
{
    if (f == 0.0f)
        return 0;
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

} // namespace

Resource::Resource(WvfResourceOperatorNode& node, bool merge, const std::vector<float>& channelScales,
                   ResourceTextureCache* cache, int expectedChannels)
    : m_valueKind(Other)
{
    WvfBaseNode* context = loadContext(node);
    EChannelSemantic type;
    // Without a stated type the kind follows the parameter the operator
    // serves; an operator outside a representation serves none (Other).
    m_valueKind = statedType(node, type, context) ? valueKindOfType(type)
                                                  : static_cast<int>(resourceValueKindOfParameter(parameterOf(node)));
    if (m_valueKind == Color)
        m_colorSpec = getColorSpec(firstSourceColorSpec(node, context), false);
    m_textureOrigin = textureOriginOfFirstSource(node, context);
    WvfRepresentationNode* top = node.topRepresentation();
    m_name = representationParameterPath(parameterOf(node), top ? top->name() : std::string());
    node.sourcesLayout(m_layout, context);

    std::vector<std::string> locations;
    node.resourceLocations(locations);
    std::vector<WvfResourceNode*> sources(locations.size(), nullptr);
    for (std::size_t i = 0; i < locations.size(); ++i) {
        WvfResourceNode* s = node.source(i, context);
        sources[i] = s;
        if (m_valueKind == Normal || WvfResourceNode::isDataLike(s))
            m_isTextured = true;
        if (!s)
            continue;
        std::vector<std::size_t> order, extents;
        WvfResourceNode::readDimensionOrder(*s, order, extents);
        if (m_dimensionOrders.size() <= i) {
            m_dimensionOrders.resize(i + 1);
            m_extraExtents.resize(i + 1);
        }
        m_dimensionOrders[i] = toU64(order);
        m_extraExtents[i] = toU64(extents);
        const double w = statedWidthMM(*s), h = statedHeightMM(*s);
        if (w > m_widthMM) {
            m_widthMM = w;
            m_isTextured = true;
        }
        if (h > m_heightMM) {
            m_heightMM = h;
            m_isTextured = true;
        }
    }
    if (m_isTextured && m_widthMM * m_heightMM == 0.0) {
        m_widthMM = 10.0;
        m_heightMM = 10.0;
    }

    // Cache keys: one for the merged resource, else one per source.
    std::vector<std::string> keys;
    if (cache) {
        std::size_t seed = static_cast<std::size_t>(expectedChannels);
        for (float f : channelScales)
            boost::hash_combine(seed, floatHash(f));
        if (merge) {
            for (const std::string& l : locations)
                boost::hash_combine(seed, l);
            keys.push_back(std::to_string(seed));
        } else {
            for (const std::string& l : locations) {
                std::size_t k = seed;
                boost::hash_combine(k, l);
                keys.push_back(std::to_string(k));
            }
        }
        for (const std::string& k : keys) {
            const auto it = cache->find(k);
            if (it != cache->end() && it->second)
                m_textureLists.push_back(it->second);
        }
    }
    if (m_textureLists.empty()) {
        ReflectanceSpectra examples;
        std::vector<TextureLevelsPtr> perSource(sources.size());
        for (std::size_t i = 0; i < sources.size(); ++i) {
            WvfResourceNode* s = sources[i];
            if (!s)
                continue;
            auto list = std::make_shared<TextureLevels>();
            std::vector<std::size_t> order, extents;
            if (WvfResourceNode::readTextures(*s, *list, order, extents)) {
                m_textureLists.push_back(list);
                perSource[i] = list;
            } else if (auto* spectrum = dynamic_cast<WvfSpectrumNode*>(s)) {
                list->clear();
                if (readSpectrumResource(spectrum, m_colorSpec, *list, &examples)) {
                    m_textureLists.push_back(list);
                    perSource[i] = list;
                }
            }
        }
        if (m_colorSpec && !examples.wavelengths.empty())
            m_colorSpec = m_colorSpec->adaptedTo(examples, 1, true);
        if (!channelScales.empty())
            scaleChannels(channelScales);
        if (merge)
            mergeEntries();
        if (expectedChannels != 0)
            adaptChannelCount(expectedChannels, 0.0f, true);
        if (cache) {
            if (merge || m_textureLists.size() != sources.size()) {
                // Reshaped or merged lists are kept under the first key only
                // when they stand for the whole resource.
                if (merge && !keys.empty() && m_textureLists.size() == 1)
                    cache->emplace(keys.front(), m_textureLists.front());
            } else {
                for (std::size_t i = 0; i < keys.size() && i < m_textureLists.size(); ++i)
                    cache->emplace(keys[i], m_textureLists[i]);
            }
        }
    }
    checkColorSpec(*this, m_colorSpec);
}

WvfColorSpecNode* firstSourceColorSpec(WvfResourceOperatorNode& node, WvfBaseNode* context)
{
    for (std::size_t i = 0; i < node.sourceCount(); ++i)
        if (WvfResourceNode* s = node.source(i, context))
            if (WvfColorSpecNode* spec = colorSpecNode(s, true))
                return spec;
    if (olderThanFormat1(node))
        if (WvfRepresentationNode* top = node.topRepresentation())
            return colorSpecByName(top->findMetaData());
    return nullptr;
}

bool applyOperator(WvfResourceOperatorNode& node, Resource& target, bool merge, WvfBaseNode* context)
{
    if (dynamic_cast<WvfResourceLookupOperatorNode*>(&node))
        return applyLookup(node, target, merge, context);
    if (dynamic_cast<WvfArithmeticResourceOperatorNode*>(&node))
        return applyArithmetic(node, target, merge, context);
    // Chunk lookups are assembled by their readers, never applied.
    return false;
}

} // namespace wvf::resource
