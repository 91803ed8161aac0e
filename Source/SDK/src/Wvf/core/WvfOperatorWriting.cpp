// Writing what resource operators and model nodes state: source lists, the
// spreading of textures over sources, the labels of the sources, the
// enumeration texts and small datasets of model nodes, and the nodes of an
// edit in progress.

#include <Wvf/WvfNodeWriting.h>

#include <Wvf/WvfNodes.h>

#include <LUMERIX/utils/Texture.h>

#include <algorithm>

namespace wvf {

namespace {

using resource::ERepresentationParameter;

std::vector<std::string> locationsOf(const WvfBaseNode& op)
{
    std::vector<std::string> locations;
    op.resourceLocations(locations);
    return locations;
}

// Calls f on every source that resolves; the answers of classes that do not
// store the label (single values have no size, layout or origin) do not count.
template <class F>
bool forEachSource(WvfResourceOperatorNode* op, WvfBaseNode* context, F f)
{
    // A missing operator is a failure, but an operator without sources, or one whose sources do
    // not resolve, gives true because nothing was refused.
    if (!op)
        return false;
    bool ok = true;
    const std::size_t n = op->sourceCount();
    for (std::size_t i = 0; i < n; ++i) {
        WvfResourceNode* source = op->source(i, context);
        if (!source)
            continue;
        // Kinds from 3 up are treated as single values: f is still called on them, but its answer
        // is dropped.
        const bool singleValue = source->resourceKind() >= 3;
        const bool written = f(*source);
        // The result of f is already known here, so a failure is remembered without stopping the
        // loop; the remaining sources still get their label.
        if (!singleValue)
            ok = written && ok;
    }
    return ok;
}

template <class E>
bool writeEnumText(WvfBaseNode* node, const char* name, const E& value)
{
    // Enumerations are stored as their text and not as a number, so the name given by
    // enumValueName() becomes part of the file format. A null node gives false, which the small
    // writers below rely on.
    return node && node->writeWString(name, enumValueName(value));
}

bool writeInt32(WvfBaseNode* node, const char* name, std::int32_t value)
{
    // The value is written as an array of one dimension with one element.
    const std::uint64_t one[1] = {1};
    return node && node->writeIntArray(name, &value, 1, one);
}

} // namespace

// ---- Source lists ---------------------------------------------------------------------

std::string newResourceLocationBase(const WvfBaseNode* op)
{
    // The name starts from the type key of the outermost representation. An empty result tells
    // setSourceCount() that the operator is not inside a representation.
    const WvfRepresentationNode* top = op ? op->topRepresentation() : nullptr;
    return top ? top->typeKey() + "/NewResource" : std::string();
}

bool setSourceCount(WvfResourceOperatorNode* op, std::size_t count)
{
    if (!op)
        return false;
    // The current list decides between four cases: equal length changes nothing, a longer list is
    // cut, an empty list is filled with new names, and a shorter one is continued from its first
    // name.
    std::vector<std::string> list = locationsOf(*op);
    if (list.size() == count)
        return true;
    if (list.size() > count) {
        // Cutting drops entries from the end, so the sources that remain keep their index. This
        // touches the list of locations, not the resources they name.
        list.resize(count);
        // An empty list cannot be stored as a list: the dataset goes.
        if (list.empty())
            return op->removeDataset("ResourceLocations") && op->removeDataset("Sources");
        return op->writeAsciiStringList("ResourceLocations", list);
    }
    if (list.empty()) {
        const std::string base = newResourceLocationBase(op);
        // Without an enclosing representation there is no place to name.
        if (base.empty())
            return false;
        // A single source gets the bare base name, without a suffix.
        if (count == 1)
            return op->writeAsciiStringList("ResourceLocations", {base});
        // The base is put in first as a name already taken, so that uniqueNameAmong() works out
        // the others against it and against each other. For a count of 3 the list grows to four
        // entries, and erasing the first leaves the three generated ones.
        list.push_back(base);
        for (std::size_t i = 0; i < count; ++i)
            list.push_back(uniqueNameAmong(base, list, "/"));
        list.erase(list.begin());
        return op->writeAsciiStringList("ResourceLocations", list);
    }
    // New names continue the first one without its trailing digits: "Albedo12" becomes "Albedo".
    // Each new name enters the list before the next is made, so it is taken into account too.
    // Existing entries keep their text and position.
    std::string stripped = list.front();
    while (!stripped.empty() && stripped.back() >= '0' && stripped.back() <= '9')
        stripped.pop_back();
    while (list.size() < count)
        list.push_back(uniqueNameAmong(stripped, list, std::string()));
    return op->writeAsciiStringList("ResourceLocations", list);
}

bool setSingleLocation(WvfResourceOperatorNode* op, const std::string& location)
{
    // Replaces the whole list, however many locations it had, by this one.
    return op && op->writeAsciiStringList("ResourceLocations", {location});
}

bool splitIntoSources(WvfResourceOperatorNode* op, const std::vector<FloatTexture>& textures,
                      const std::vector<std::size_t>& order, const std::vector<std::size_t>& extents,
                      WvfBaseNode* context)
{
    // At least one texture is needed, since the first one sets the channel count that the others
    // have to match.
    if (!op || textures.empty())
        return false;
    const std::size_t s = op->sourceCount();
    const auto mipMapAt = [&](std::size_t i) {
        // An existing mipmap source is reused; one is created only where the lookup finds none.
        WvfMipMapNode* mip = WvfResourceOperatorNode::mipMapSource(op, i, context);
        return mip ? mip : WvfResourceOperatorNode::createMipMapSource(op, i, false, context);
    };
    // With one source the textures are written whole, without splitting channels. With no source
    // mip stays null and the result is false, so the number of sources has to be set beforehand,
    // for instance with setSourceCount().
    if (s <= 1) {
        WvfMipMapNode* mip = s == 1 ? mipMapAt(0) : nullptr;
        return mip && writeTexturesWithOrder(mip, textures, order, extents);
    }
    const std::size_t c = textures.front().channels();
    // The channels have to divide evenly among the sources: 6 channels over 2 sources give k = 3
    // each, while 7 over 2 are refused.
    if (c == 0 || c % s != 0)
        return false;
    const std::size_t k = c / s;
    for (std::size_t i = 0; i < s; ++i) {
        std::vector<FloatTexture> parts;
        parts.reserve(textures.size());
        for (const FloatTexture& input : textures) {
            // The first round of the outer loop goes through all textures before it writes
            // anything, so a differing channel count is found before any source has been changed.
            if (input.channels() != c)
                return false;
            // Every slice is carried: a deeper input keeps its depth.
            FloatTexture part;
            part.resize(input.width(), input.height(), input.depth(), k);
            const std::size_t texels = input.width() * input.height() * input.depth();
            const float* src = input.data();
            float* dst = part.data();
            // Channels are interleaved per texel, so each source takes a run of k values out of
            // every c. With c = 6 and k = 3, source 1 reads texel 2 from src[15] to src[17] and
            // stores it in dst[6] to dst[8].
            for (std::size_t t = 0; t < texels; ++t)
                for (std::size_t j = 0; j < k; ++j)
                    dst[t * k + j] = src[t * c + i * k + j];
            parts.push_back(std::move(part));
        }
        // The mipmap is looked up or created only once the parts for this source are complete. The
        // first source that fails ends the work.
        WvfMipMapNode* mip = mipMapAt(i);
        if (!mip || !writeTexturesWithOrder(mip, parts, order, extents))
            return false;
    }
    return true;
}

// ---- Labels ---------------------------------------------------------------------------

bool setSourcesPhysicalSize(WvfResourceOperatorNode* op, float widthMM, float heightMM, WvfBaseNode* context)
{
    return forEachSource(op, context, [&](WvfResourceNode& source) {
        // The width is set in a statement of its own so that the height is tried even if the width
        // is refused; both have to succeed.
        const bool w = source.setWidthMM(widthMM);
        return source.setHeightMM(heightMM) && w;
    });
}

bool setSourcesTextureOrigin(WvfResourceOperatorNode* op, int origin, WvfBaseNode* context)
{
    return forEachSource(op, context, [&](WvfResourceNode& source) { return source.setTextureOrigin(origin); });
}

bool setSourcesLayout(WvfResourceOperatorNode* op, const std::vector<std::wstring>& layout, WvfBaseNode* context)
{
    if (!op)
        return false;
    // When the operator has metadata of its own, the layout is written there and the sources are
    // left alone. Only without it does each source get the layout.
    if (WvfMetaDataNode* meta = op->findMetaData())
        return meta->writeStringList("Dimensions", layout);
    return forEachSource(op, context, [&](WvfResourceNode& source) { return source.setLayout(layout); });
}

bool setSourcesColorSpec(WvfResourceOperatorNode* op, WvfColorSpecNode* colorSpec, WvfBaseNode* context)
{
    // A null colour specification is an error and not a request to remove it;
    // clearSourcesColorSpec() does the removing.
    if (!op || !colorSpec)
        return false;
    bool ok = true;
    const std::size_t n = op->sourceCount();
    for (std::size_t i = 0; i < n; ++i)
        if (WvfResourceNode* source = op->source(i, context))
            ok = source->writeReference("ColorSpec", source->makeReference(colorSpec, true, true)) && ok;
    // The reference is made anew by each source, because relative paths and macros depend on the
    // node that holds them. The write stands before "&& ok" so that one failure does not keep the
    // later sources from being written.
    return ok;
}

bool clearSourcesColorSpec(WvfResourceOperatorNode* op, WvfBaseNode* context)
{
    if (!op)
        return false;
    bool ok = true;
    const std::size_t n = op->sourceCount();
    for (std::size_t i = 0; i < n; ++i)
        if (WvfResourceNode* source = op->source(i, context))
            ok = source->removeDataset("ColorSpec") && ok;
    return ok;
}

bool setSourcesChannelType(WvfResourceOperatorNode* op, const EChannelSemantic& type, bool withLayout,
                           WvfBaseNode* context)
{
    if (!op)
        return false;
    // Follows the same precedence as setSourcesLayout(): the operator's own metadata if there is
    // any, else the sources. Type and dimensions thus end up in the same place.
    if (WvfMetaDataNode* meta = op->findMetaData()) {
        bool ok = meta->writeWString("Type", enumValueName(type));
        // Without withLayout the stored dimensions stay as they are. With it they are replaced by
        // the default layout of the type, even if writing the type has failed.
        if (withLayout)
            ok = meta->writeStringList("Dimensions", defaultLayout(type)) && ok;
        return ok;
    }
    return forEachSource(op, context,
                         [&](WvfResourceNode& source) { return source.setChannelType(type, withLayout); });
}

EChannelSemantic channelTypeForParameter(ERepresentationParameter parameter)
{
    // Several parameters share one meaning: the colours of the diffuse, specular and clear coat
    // parts all map to color(), and the four height parameters to height(). A new parameter needs
    // a case here, or its sources get no channel type.
    switch (parameter) {
    case resource::DiffuseColor:
    case resource::SpecularColor:
    case resource::ClearCoatColor:
        return EChannelSemantic::color();
    case resource::DiffuseNormal:
    case resource::SpecularNormal:
    case resource::ClearCoatNormal:
        return EChannelSemantic::normal();
    case resource::SpecularLobes:
        return EChannelSemantic::lobe();
    case resource::SpecularGaussianLobes:
        return EChannelSemantic::gaussLobe();
    case resource::SpecularFresnel:
        return EChannelSemantic::fresnel();
    case resource::SpecularAnisoRotation:
        return EChannelSemantic::anisoRotation();
    case resource::ClearCoatIOR:
        return EChannelSemantic::clearCoatIOR();
    case resource::TransparencyAlpha:
    case resource::SvbrdfAlpha:
        return EChannelSemantic::alpha();
    case resource::DisplacementHeight:
    case resource::SvbrdfHeight:
    case resource::SpecularHeight:
    case resource::DiffuseHeight:
        return EChannelSemantic::height();
    // Parameters without a fixed channel meaning get the empty semantic, which
    // setChannelTypeForParameter() detects with isNone().
    default:
        return EChannelSemantic();
    }
}

bool setChannelTypeForParameter(WvfResourceOperatorNode* op, ERepresentationParameter parameter, bool withLayout,
                                WvfBaseNode* context)
{
    const EChannelSemantic type = channelTypeForParameter(parameter);
    // No channel type for this parameter means that there is nothing to write. That counts as
    // success as long as there is an operator, and what the sources already state is kept.
    if (type.isNone())
        return op != nullptr;
    return setSourcesChannelType(op, type, withLayout, context);
}

// ---- Model nodes ----------------------------------------------------------------------

bool writeOperation(WvfBaseNode* node, const EResourceOperation& operation)
{
    // This and the enumeration writers after it differ in the dataset name and the enumeration
    // they accept; the null test and the conversion to text lie in writeEnumText().
    return writeEnumText(node, "Operation", operation);
}
bool writeFresnelVariant(WvfBaseNode* node, const EFresnelVariant& variant)
{
    return writeEnumText(node, "FresnelVariant", variant);
}
bool writeSpecularVariant(WvfBaseNode* node, const ESpecularVariant& variant)
{
    // The dataset is called plainly "Variant" here, unlike "FresnelVariant" and
    // "AnisotropyVariant", so these names cannot be derived from one another.
    return writeEnumText(node, "Variant", variant);
}
bool writeAnisotropyVariant(WvfBaseNode* node, const EAnisotropyVariant& variant)
{
    return writeEnumText(node, "AnisotropyVariant", variant);
}
bool writeOriginalSpecularModel(WvfBaseNode* node, const ESpecularModel& model)
{
    return writeEnumText(node, "OriginalSpecularModel", model);
}
bool writeRepresentationClass(WvfBaseNode* node, const ERepresentationClass& value)
{
    return writeEnumText(node, "RepresentationClass", value);
}
bool writeTabulatedBrdfType(WvfBaseNode* node, const ETabulatedBrdfParameterization& type)
{
    return writeEnumText(node, "Type", type);
}
// The four counts are stored as given, without a range check, so the caller answers for sensible
// values.
bool writeNumLobes(WvfBaseNode* node, std::int32_t value) { return writeInt32(node, "NumLobes", value); }
bool writeNumParams(WvfBaseNode* node, std::int32_t value) { return writeInt32(node, "NumParams", value); }
bool writeNumThetaF(WvfBaseNode* node, std::int32_t value) { return writeInt32(node, "NumThetaF", value); }
bool writeNumThetaI(WvfBaseNode* node, std::int32_t value) { return writeInt32(node, "NumThetaI", value); }

bool writeUnitScale(WvfBaseNode* node, float value)
{
    const std::uint64_t one[1] = {1};
    return node && node->writeFloatArray("UnitScale", &value, 1, one);
}

bool writeBool(WvfBaseNode* node, const std::string& name, bool value)
{
    // The value is normalised to a byte of 0 or 1 before it is handed over as an array with one
    // element.
    const std::uint8_t byte = value ? 1 : 0;
    const std::uint64_t one[1] = {1};
    return node && node->writeBoolArray(name, &byte, 1, one);
}

bool writeNoRefraction(WvfBaseNode* node, bool value) { return writeBool(node, "NoRefraction", value); }

bool writeAngles(WvfBaseNode* node, const std::vector<float>& angles)
{
    return node && node->writeFloatVector("Angles", angles);
}

bool writePhiAngles(WvfBaseNode* node, const std::vector<float>& angles)
{
    return node && node->writeFloatVector("PhiAngles", angles);
}

bool writePatchesLookupTable(WvfBaseNode* node, const std::vector<std::int32_t>& values, std::uint64_t rows,
                             std::uint64_t columns)
{
    // Checks that the table is exactly rows times columns without multiplying, since the product
    // could overflow. Zero columns are refused before the divisions. For 3 rows and 4 columns, 12
    // values pass; 13 also give 13 / 4 = 3, but the remainder of 1 rejects them.
    if (!node || rows == 0 || columns == 0 || values.size() / columns != rows || values.size() % columns != 0)
        return false;
    // Rows come first in the extents, so the values have to be ordered row by row, with the column
    // changing fastest.
    const std::uint64_t dims[2] = {rows, columns};
    return node->writeIntArray("PatchesLookupTable", values.data(), 2, dims);
}

// ---- Edit in progress -----------------------------------------------------------------

WvfRegularNode* editInProgress(WvfBaseNode* node, bool create)
{
    // With create false this only asks whether an edit has been recorded; null then means that
    // there is none, or that node itself was null.
    return node ? node->getOrCreateChildAs<WvfRegularNode>("EditInProgress", create) : nullptr;
}

WvfResourceCollectionNode* inputResources(WvfBaseNode* node, bool create)
{
    return node ? node->getOrCreateChildAs<WvfResourceCollectionNode>("InputResources", create) : nullptr;
}

WvfCollectionNode<WvfRepresentationNode, WvfBaseNode>* inputSemantics(WvfBaseNode* node, bool create)
{
    using Semantics = WvfCollectionNode<WvfRepresentationNode, WvfBaseNode>;
    // The members are representations, but they are kept in a general collection node and not in
    // the enumeration node that a material uses for its own representations.
    return node ? node->getOrCreateChildAs<Semantics>("InputSemantics", create) : nullptr;
}

} // namespace wvf
