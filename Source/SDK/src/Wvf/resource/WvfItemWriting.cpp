// Writing item trees into a material file: the material node, one
// representation node per representation item with its model datasets, one
// resource operator node per resource item, and the resource data, stored once
// per shared resource in locations chosen by the write mode.

#include <Wvf/resource/WvfItem.h>

#include <Wvf/WvfFile.h>
#include <Wvf/WvfNodeWriting.h>
#include <Wvf/WvfNodes.h>
#include <Wvf/resource/Resource.h>
#include <Wvf/resource/ResourceWriting.h>
#include <base/Logging.h>

#include <set>

namespace wvf::resource {

namespace {

using Type = ERepresentationType;

// The cast is unchecked; a value outside the known types ends in the default branch of nodeTypeKey
// and yields an empty key.
Type typeOf(const WvfRepresentationItem& item) { return static_cast<Type>(item.type); }

bool isFilter(Type t)
{
    return t == Type::ClearCoatFilter || t == Type::TransparencyFilter || t == Type::DisplacementFilter;
}

void logError(const std::string& message)
{
    BASE_LOG(base::logging::wvfLogger(), base::logging::SeverityLevel::error) << message;
}

// The item that is stored in place of `item` when empty filters are left
// out: filters without an active resource give way to their first child.
// Null when a filter without resources has no child either.
WvfRepresentationItem* withoutEmptyFilters(WvfRepresentationItem* item)
{
    // Goes down through nested filters: an empty clear coat over an empty transparency filter over
    // a diffuse model gives the diffuse model. The loop stops at the first item that is no filter
    // or that has a valid resource.
    while (item && isFilter(typeOf(*item)) && item->validResourceCount() == 0)
        item = item->children.empty() ? nullptr : item->children.front();
    return item;
}

// A text property, read leniently: empty when absent or of another kind.
std::wstring textProperty(const WvfItem& item, const std::string& key)
{
    const auto it = item.properties.find(key);
    // std::get_if returns null when the variant holds another type, so a mistyped property reads
    // like an absent one instead of throwing.
    const std::wstring* text = it == item.properties.end() ? nullptr : std::get_if<std::wstring>(&it->second);
    return text ? *text : std::wstring();
}

bool boolProperty(const WvfItem& item, const std::string& key)
{
    const auto it = item.properties.find(key);
    const bool* value = it == item.properties.end() ? nullptr : std::get_if<bool>(&it->second);
    return value && *value;
}

// Codes below 128 and from 160 to 255 are kept; every other character is '?'.
std::string latin1(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        // Made unsigned first, because wchar_t is signed on some platforms and a negative value
        // would pass the test for codes below 128. Code 233 is kept, while 8364 becomes '?'.
        const auto code = static_cast<std::uint32_t>(c);
        out += (code < 128 || (code >= 160 && code <= 255)) ? static_cast<char>(code) : '?';
    }
    return out;
}

// "ProcessingInfo" as a reference when the property names a processing info.
bool writeProcessingInfo(WvfRepresentationNode* node, const WvfItem& item)
{
    const std::string text = latin1(textProperty(item, "ProcessingInfo"));
    // A text that resolves to no processing info node is not an error: nothing is written and a
    // reference already stored stays as it is.
    if (text.empty() || !dynamic_cast<WvfProcessingInfoNode*>(node->resolveReference(text)))
        return true;
    return node->writeReference("ProcessingInfo", text);
}

// The child of the parent under that name with that type key, re-created
// (its contents gone) when another class stands there.
WvfBaseNode* childWithKey(WvfBaseNode* parent, const std::string& name, const std::string& key)
{
    // Null is passed through, so callers can hand in the result of a failed lookup and test just
    // the final node.
    if (!parent)
        return nullptr;
    WvfBaseNode* child = parent->getChild(name);
    if (child && child->typeKey() == key)
        return child;
    return parent->createChild(name, key, true);
}

// The operator of the class in place of `node` (re-created under the same
// name when it is of another class).
template <class T>
T* operatorOfClass(WvfResourceOperatorNode* node)
{
    if (!node)
        return nullptr;
    // Callers must go on with the returned pointer, since the node they passed in may have been
    // replaced.
    if (T* same = dynamic_cast<T*>(node))
        return same;
    // Parent and name are fetched before createChild, which puts a new node in the place of the
    // one they are read from.
    WvfBaseNode* parent = node->parent();
    const std::string name = node->name();
    return parent ? dynamic_cast<T*>(parent->createChild(name, T::staticTypeKey(), true)) : nullptr;
}

WvfLumerixEditNode* enclosingEdit(const WvfBaseNode* node)
{
    // The search starts at the parent, so an edit node passed in does not find itself. Null means
    // the node lies outside an edit area.
    for (WvfBaseNode* up = node ? node->parent() : nullptr; up; up = up->parent())
        if (auto* edit = dynamic_cast<WvfLumerixEditNode*>(up))
            return edit;
    return nullptr;
}

// writeResourceNode numbers the operands with this test but takes their total from
// childCount(true). The two must agree, or the operands written will not match the number that
// surplus ones are trimmed to.
bool contributes(const WvfResourceItem& child) { return child.enabled && child.hasData(); }

std::size_t writtenChildCount(const WvfResourceItem& item, bool onlyEnabled)
{
    return onlyEnabled ? item.childCount(true) : item.children.size();
}

// Meant for a written child count of one; the callers use the result without a null check.
WvfResourceItem* singleWrittenChild(const WvfResourceItem& item, bool onlyEnabled)
{
    if (onlyEnabled)
        return item.firstChild(true);
    return item.children.empty() ? nullptr : item.children.front();
}

} // namespace

// ---- Node classes and versions ------------------------------------------------------------

std::string WvfRepresentationItem::nodeTypeKey() const
{
    // An empty key means the item cannot be stored. Callers test for it before they create a node,
    // so an unsupported item leaves no half-made one behind.
    switch (typeOf(*this)) {
    case Type::CarPaint: return WvfCarpaintNode::staticTypeKey();
    case Type::Svbrdf: return WvfSvbrdfNode::staticTypeKey();
    case Type::Layered: return WvfLayeredNode::staticTypeKey();
    case Type::DiffuseModel:
        // Of the diffuse models, just the one with index 0 has a node class here.
        return EDiffuseModel::fromString(getStringProperty("Model")).index() == 0
                   ? WvfLambertDiffuseModelNode::staticTypeKey()
                   : std::string();
    case Type::SpecularModel: {
        const ESpecularModel model(ESpecularModel::fromString(getStringProperty("Model")));
        if (model == ESpecularModel::ward()) return WvfWardSpecularModelNode::staticTypeKey();
        if (model == ESpecularModel::phong()) return WvfPhongSpecularModelNode::staticTypeKey();
        if (model == ESpecularModel::blinnPhong()) return WvfBlinnPhongSpecularModelNode::staticTypeKey();
        if (model == ESpecularModel::cookTorrance()) return WvfCookTorranceSpecularModelNode::staticTypeKey();
        if (model == ESpecularModel::ggx()) return WvfGGXSpecularModelNode::staticTypeKey();
        if (model == ESpecularModel::gaussian()) return WvfGaussianSpecularModelNode::staticTypeKey();
        // This model is reported in the log before the empty key is returned; other unmatched
        // models give the empty key silently.
        if (model.index() == 1)
            logError("Gaussian2 model not intended for storage in Wvf file");
        return std::string();
    }
    case Type::SubsurfaceScatteringModel: return WvfSubSurfaceScatteringModelNode::staticTypeKey();
    case Type::TabulatedBrdf: return WvfTabulatedBrdfNode::staticTypeKey();
    case Type::FlakesBtf: return WvfFlakesBtfNode::staticTypeKey();
    case Type::ClearCoatFilter: return WvfClearCoatFilterNode::staticTypeKey();
    case Type::TransparencyFilter: return WvfTransparencyFilterNode::staticTypeKey();
    case Type::DisplacementFilter: return WvfDisplacementFilterNode::staticTypeKey();
    case Type::AdditionOperator: return WvfSummationOperatorNode::staticTypeKey();
    case Type::MultiplicationOperator: return WvfMultiplicationOperatorNode::staticTypeKey();
    case Type::SubtractionOperator: return WvfSubtractionOperatorNode::staticTypeKey();
    case Type::DivisionOperator: return WvfDivisionOperatorNode::staticTypeKey();
    default: return std::string();
    }
}

WvfVersion WvfRepresentationItem::requiredVersion() const
{
    // Takes the highest of the item's own version, the versions its features need and those of its
    // children, so one newer feature deep in the tree raises the requirement for the whole
    // representation.
    WvfVersion needed = version;
    if (typeOf(*this) == Type::SubsurfaceScatteringModel)
        needed = WvfVersion::max(needed, formatFeatureVersion(kFeatureSubsurfaceScatteringModel));
    // The variant counts only while Fresnel is switched on; a variant text left on an item without
    // Fresnel does not raise the version.
    if (typeOf(*this) == Type::SpecularModel && boolProperty(*this, "Fresnel") &&
        EFresnelVariant::fromString(textProperty(*this, "FresnelVariant")).index() == 1)
        needed = WvfVersion::max(needed, formatFeatureVersion(kFeatureNormalizedSchlickFresnel));
    for (const WvfRepresentationItem* child : children)
        needed = WvfVersion::max(needed, child->requiredVersion());
    return needed;
}

// ---- Material -------------------------------------------------------------------------------

bool WvfMaterialItem::write(WvfFile* file, const std::string& name, EResourceWriteMode mode, bool editArea)
{
    if (!file)
        return false;
    WvfMaterialCollectionNode* materials = file->materials(true);
    if (!materials)
        return false;
    // An existing material node of that name is reused, so its other contents are not discarded
    // before writing.
    WvfMaterialNode* node = materials->getChildAs<WvfMaterialNode>(name);
    if (!node)
        node = materials->createMaterialChild(name, true);
    if (!node)
        return false;

    // One cache serves the whole material, so a resource shared by two representations is stored
    // by the first and merely referenced by the second.
    ResourceWriteCache cache;
    bool result = true;
    for (std::size_t i = 0; i < representations.size(); ++i) {
        // A copy is passed because write takes the index by reference.
        int index = static_cast<int>(i);
        // The call stands before "&& result" so that one failed representation does not keep the
        // later ones from being tried. The same order is used for the results further down.
        result = representations[i]->write(node, index, mode, editArea, &cache) && result;
    }
    if (hasProperty("IndexOfPreferredRepresentation")) {
        const std::int32_t preferred = getIntProperty("IndexOfPreferredRepresentation");
        // The extent of the dataset: one dimension with a single element.
        const std::uint64_t one[1] = {1};
        result = node->writeIntArray("IndexOfPreferredRepresentation", &preferred, 1, one) && result;
    }
    return result;
}

// ---- Representations -----------------------------------------------------------------------

bool WvfRepresentationItem::write(WvfBaseNode* parent, int& index, EResourceWriteMode mode, bool editArea,
                                  ResourceWriteCache* cache)
{
    auto* material = dynamic_cast<WvfMaterialNode*>(parent);
    if (!material)
        return false;
    // The edit area keeps empty filters so that they can be edited further; the regular area
    // stores what is left without them.
    WvfRepresentationItem* current = editArea ? this : withoutEmptyFilters(this);
    if (!current)
        return false;
    const std::string key = current->nodeTypeKey();
    if (key.empty())
        return false;
    // A file stamped with a format this system does not read fully would be
    // refused by every reader of this version; such content is not stored.
    const WvfVersion needed = current->requiredVersion();
    // Only major and minor numbers are compared, so a requirement that differs just in its
    // revision is still written.
    if (needed.majorMinor() > WvfVersion::current.majorMinor()) {
        logError("Representation " + std::to_string(index) + " of material '" + material->name() +
                 "' needs format version " + std::to_string(needed.major) + "." + std::to_string(needed.minor) + "." +
                 std::to_string(needed.revision) + ", newer than the format written; it is not written.");
        return false;
    }

    // A negative index asks for a new representation at the end. The number chosen goes back to
    // the caller through the reference.
    if (index < 0)
        index = material->representationCount();
    WvfBaseNode* stored = nullptr;
    if (editArea) {
        WvfLumerixEditNode* edit = material->lumerixEdit(true);
        auto* semantics = inputSemantics(editInProgress(edit, true), true);
        // If the edit or its semantics could not be made, childWithKey returns null and the cast
        // below turns that into a failure.
        stored = childWithKey(semantics, intToText(index), key);
    } else {
        const int count = material->representationCount();
        // Indices must not leave a gap: with three representations stored, 1 reuses or replaces, 3
        // appends and 4 is refused.
        if (index > count)
            return false;
        WvfRepresentationEnumerationNode* list = material->representations(true);
        if (!list)
            return false;
        stored = index == count ? list->appendRepresentation(key) : childWithKey(list, intToText(index), key);
    }
    auto* node = dynamic_cast<WvfRepresentationNode*>(stored);
    if (!node)
        return false;

    // A call without a cache still shares resources within this one representation.
    ResourceWriteCache local;
    ResourceWriteCache& used = cache ? *cache : local;
    bool result = current->writeContent(node, mode, used, !editArea);
    // When an outer filter was left out, the stored item may carry no class of its own; class,
    // description and processing info then come from the item write was called on. They are
    // written even when empty, unlike in writeProperties, so older values do not survive.
    if (current->representationClass.isNone()) {
        result = writeRepresentationClass(node, representationClass) && result;
        result = node->writeWString("RepresentationDescription", description) && result;
        result = writeProcessingInfo(node, *this) && result;
    }
    // The file version is updated only after everything before it has succeeded.
    if (result && node->file())
        result = node->file()->updateVersion();
    return result;
}

bool WvfRepresentationItem::writeContent(WvfRepresentationNode* node, EResourceWriteMode mode,
                                         ResourceWriteCache& cache, bool prune)
{
    // The three results are collected before they are combined, so a failure in one part does not
    // skip the others.
    const bool properties = writeProperties(node, prune);
    const bool resourcesWritten = writeResources(node, mode, cache, prune);
    const bool childrenWritten = writeChildRepresentations(node, mode, cache, prune);
    return properties && resourcesWritten && childrenWritten;
}

bool WvfRepresentationItem::writeProperties(WvfRepresentationNode* node, bool prune)
{
    if (!node)
        return false;
    bool ok = true;
    // Items with a version below 0.1.0 leave the version of the node untouched.
    if (version >= WvfVersion(0, 1, 0))
        node->setVersion(version, false, false);
    // An unset class or an empty description is skipped here, which leaves a stored value in
    // place.
    if (!representationClass.isNone())
        ok = writeRepresentationClass(node, representationClass) && ok;
    if (!description.empty())
        ok = node->writeWString("RepresentationDescription", description) && ok;
    ok = writeProcessingInfo(node, *this) && ok;

    if (dynamic_cast<WvfSpecularModelNode*>(node)) {
        ok = writeSpecularVariant(node, ESpecularVariant::fromString(getStringProperty("Variant"))) && ok;
        ok = writeBool(node, "Normalized", getBoolProperty("Normalized")) && ok;
        ok = writeBool(node, "Anisotropic", getBoolProperty("Anisotropic")) && ok;
        // Asks the node, not the property, so the variant follows the flag as it is actually
        // stored.
        if (node->readUInt8Or("Anisotropic", 0) != 0)
            ok = writeAnisotropyVariant(node, EAnisotropyVariant::fromString(getStringProperty("AnisotropyVariant"))) &&
                 ok;
        bool fresnel = getBoolProperty("Fresnel");
        // A Ward model claims a Fresnel term only when it has the data for it.
        if (fresnel && prune && dynamic_cast<WvfWardSpecularModelNode*>(node)) {
            const WvfResourceItem* data = findResource(SpecularFresnel, false);
            // The flag is dropped only when pruning; in the edit area a Ward model keeps its
            // Fresnel setting while the data is still missing.
            fresnel = data && data->hasData();
        }
        ok = writeBool(node, "Fresnel", fresnel) && ok;
        if (fresnel)
            ok = writeFresnelVariant(node, EFresnelVariant::fromString(getStringProperty("FresnelVariant"))) && ok;
        else
            ok = node->removeDataset("FresnelVariant") && ok;
    }
    // A separate chain, not an else of the block above, so a node that passes the specular test
    // can also get its Gaussian datasets.
    if (dynamic_cast<WvfGaussianSpecularModelNode*>(node)) {
        ok = writeOriginalSpecularModel(node, ESpecularModel::fromString(getStringProperty("OriginalModel"))) && ok;
        ok = writeNumParams(node, getIntProperty("NumGaussParams")) && ok;
        ok = writeNumLobes(node, getIntProperty("NumGaussLobes")) && ok;
        ok = writeAngles(node, getFloatVectorProperty("GaussThetaAngles")) && ok;
        // Without the property a single phi angle of 0 is written, so the dataset is not left
        // empty.
        ok = writePhiAngles(node, hasProperty("GaussPhiAngles") ? getFloatVectorProperty("GaussPhiAngles")
                                                                 : std::vector<float>{0.0f}) &&
             ok;
    } else if (dynamic_cast<WvfClearCoatFilterNode*>(node)) {
        ok = writeBool(node, "UseSolidAngleCompression", getBoolProperty("SolidAngleCompression")) && ok;
        ok = writeNoRefraction(node, getBoolProperty("NoRefraction")) && ok;
    } else if (dynamic_cast<WvfSubSurfaceScatteringModelNode*>(node)) {
        ok = writeUnitScale(node, getFloatProperty("SubSurfaceScatteringUnitScale")) && ok;
    } else if (dynamic_cast<WvfFlakesBtfNode*>(node)) {
        ok = writeTabulatedBrdfType(node, ETabulatedBrdfParameterization::fromString(getStringProperty("Type"))) && ok;
        ok = writeNumThetaF(node, getIntProperty("NumThetaF")) && ok;
        ok = writeNumThetaI(node, getIntProperty("NumThetaI")) && ok;
        const std::vector<std::int32_t> table = getIntVectorProperty("PatchesLookupTable");
        if (!table.empty()) {
            const std::int32_t rows = getIntProperty("MaxThetaI"), columns = getIntProperty("MaxThetaF");
            // The dimensions are checked before the casts: -1 would turn into 18446744073709551615
            // as an unsigned 64-bit number. A table without two positive dimensions makes the
            // result false and is not written.
            ok = rows > 0 && columns > 0 &&
                 writePatchesLookupTable(node, table, static_cast<std::uint64_t>(rows),
                                         static_cast<std::uint64_t>(columns)) &&
                 ok;
        }
    } else if (dynamic_cast<WvfTabulatedBrdfNode*>(node)) {
        ok = writeTabulatedBrdfType(node, ETabulatedBrdfParameterization::fromString(getStringProperty("Type"))) && ok;
    }
    return ok;
}

bool WvfRepresentationItem::writeResources(WvfRepresentationNode* node, EResourceWriteMode mode,
                                           ResourceWriteCache& cache, bool prune)
{
    if (!node)
        return false;
    bool result = true;
    // Inactive items are visited as well, because their write call is what removes a node left
    // from an earlier save.
    for (const auto& [parameter, item] : resources)
        result = item->write(node, parameter, prune, mode, &cache) && result;
    return result;
}

bool WvfRepresentationItem::writeChildRepresentations(WvfRepresentationNode* node, EResourceWriteMode mode,
                                                      ResourceWriteCache& cache, bool prune)
{
    if (!node)
        return false;
    if (dynamic_cast<WvfRepresentationFilterNode*>(node)) {
        if (children.empty())
            return true;
        // A filter has a single input, so more than one child is refused rather than silently cut
        // to the first.
        if (children.size() > 1)
            return false;
        WvfRepresentationItem* child = prune ? withoutEmptyFilters(children.front()) : children.front();
        // Nothing remains below the filter after pruning, which counts as success.
        if (!child)
            return true;
        const std::string key = child->nodeTypeKey();
        if (key.empty())
            return false;
        auto* input = dynamic_cast<WvfRepresentationNode*>(childWithKey(node, "com.orvex.Input", key));
        return input && child->writeContent(input, mode, cache, prune);
    }
    if (dynamic_cast<WvfRepresentationOperatorNode*>(node)) {
        bool result = true;
        WvfRepresentationEnumerationNode* operands = nullptr;
        // Counts operands written, not children visited, so names stay consecutive. If the second
        // of three children is pruned away, the other two become "0" and "1".
        int written = 0;
        for (WvfRepresentationItem* item : children) {
            WvfRepresentationItem* child = prune ? withoutEmptyFilters(item) : item;
            if (!child)
                continue;
            const std::string key = child->nodeTypeKey();
            if (key.empty()) {
                result = false;
                continue;
            }
            // The list is created for the first operand to be written, so an operator without any
            // does not gain an empty one.
            if (!operands)
                operands = node->operandsOrCreate(true);
            auto* operand = dynamic_cast<WvfRepresentationNode*>(childWithKey(operands, intToText(written), key));
            result = operand && child->writeContent(operand, mode, cache, prune) && result;
            ++written;
        }
        // Operands of an earlier save beyond the written ones would come back
        // as parts of the representation when it is read again.
        if (!operands)
            operands = node->operands();
        // Removal runs from the highest number down: with five stored and three written, "4" goes
        // before "3", and "0" to "2" keep their names.
        while (operands && operands->childCount() > written)
            result = operands->removeChild(intToText(operands->childCount() - 1)) && result;
        return result;
    }
    if (dynamic_cast<WvfLayeredNode*>(node) && !children.empty()) {
        // Layers are references to representations stored elsewhere; the
        // writer cannot make them, so a layered node without them would be
        // an empty representation reported as saved.
        WvfRepresentationEnumerationNode* operands = node->operands();
        // Only the number of stored layers is compared, not what they refer to.
        if (!operands || operands->childCount() < static_cast<int>(children.size())) {
            logError("Layered representation '" + node->path() +
                     "' does not hold its layers and they cannot be written; it is not saved.");
            return false;
        }
    }
    return true;
}

// ---- Resources -----------------------------------------------------------------------------

bool WvfResourceItem::write(WvfRepresentationNode* representation, ERepresentationParameter parameter,
                            bool onlyEnabled, EResourceWriteMode mode, ResourceWriteCache* cache)
{
    if (!representation)
        return false;
    // A parameter without a node name has no place in the file.
    const std::string name = parameterNodeName(parameter);
    if (name.empty())
        return false;
    ResourceWriteCache local;
    ResourceWriteCache& used = cache ? *cache : local;
    // An inactive lookup is skipped here when only enabled items are wanted, and falls through to
    // the removal at the end.
    if (kind == 0 && (isActive() || !onlyEnabled)) {
        WvfResourceOperatorCollectionNode* collection = representation->resources(true);
        auto* node = collection ? collection->getOrCreateChildAs<WvfResourceLookupOperatorNode>(name, true) : nullptr;
        return node && writeResourceNode(node, onlyEnabled, mode, used);
    }
    if (kind >= 1 && kind <= 4) {
        const std::size_t n = writtenChildCount(*this, onlyEnabled);
        // An operator needs at least two operands. A single remaining child is written directly
        // under the parameter name: a sum of three resources with two disabled is stored as a
        // plain lookup. With no child left, the removal at the end applies.
        if (n >= 2) {
            WvfResourceOperatorCollectionNode* collection = representation->resources(true);
            auto* node =
                collection ? collection->getOrCreateChildAs<WvfArithmeticResourceOperatorNode>(name, true) : nullptr;
            return node && writeResourceNode(node, onlyEnabled, mode, used);
        }
        if (n == 1)
            return singleWrittenChild(*this, onlyEnabled)->write(representation, parameter, onlyEnabled, mode, &used);
    }
    // Looks the collection up without creating it, so a parameter with nothing to store leaves no
    // empty collection. A node from an earlier save is removed, otherwise the resource would
    // reappear on reading.
    WvfResourceOperatorCollectionNode* collection = representation->findResources();
    if (!collection || !collection->hasChild(name))
        return true;
    return collection->removeChild(name);
}

bool WvfResourceItem::writeResourceNode(WvfResourceOperatorNode* node, bool onlyEnabled, EResourceWriteMode mode,
                                        ResourceWriteCache& cache)
{
    if (kind >= 1 && kind <= 4) {
        const std::size_t n = writtenChildCount(*this, onlyEnabled);
        // Without a node the call succeeds only if there was nothing to write.
        if (!node)
            return n == 0;
        if (n == 0)
            return removeNode(node);
        // The remaining child takes over this node, and its own call changes the node's class if
        // needed.
        if (n == 1)
            return singleWrittenChild(*this, onlyEnabled)->writeResourceNode(node, onlyEnabled, mode, cache);
        // From here on the code uses arithmetic, since node may have been replaced.
        auto* arithmetic = operatorOfClass<WvfArithmeticResourceOperatorNode>(node);
        if (!arithmetic)
            return false;
        bool result = writeOperation(arithmetic, resourceOperationOfIndex(kind));
        auto* operands = arithmetic->operandsOrCreate(true);
        if (!operands)
            return false;
        while (operands->childCount() > static_cast<int>(n))
            result = operands->removeChild(intToText(operands->childCount() - 1)) && result;
        int j = 0;
        for (WvfResourceItem* child : children) {
            if (onlyEnabled && !contributes(*child))
                continue;
            // The number advances for written children only, so skipped ones leave no gap in the
            // operand names.
            const std::string name = intToText(j++);
            auto* operand = operands->getChildAs<WvfResourceOperatorNode>(name);
            // A new operand starts as a lookup; if the child is itself an operation,
            // operatorOfClass exchanges the node in the nested call.
            if (!operand)
                operand = dynamic_cast<WvfResourceOperatorNode*>(
                    operands->createChild(name, WvfResourceLookupOperatorNode::staticTypeKey(), true));
            result = operand && child->writeResourceNode(operand, onlyEnabled, mode, cache) && result;
        }
        return result;
    }
    if (kind != 0)
        return false;
    if (!node)
        return !enabled;
    // A disabled item is dropped from the regular area, while the edit area keeps it and records
    // its state in the flag below.
    if (!enabled && onlyEnabled)
        return removeNode(node);
    auto* lookup = operatorOfClass<WvfResourceLookupOperatorNode>(node);
    if (!lookup)
        return false;

    bool ok = true;
    const bool mayCreate = mode != EResourceWriteMode::ReferenceOnly;
    WvfLumerixEditNode* edit = enclosingEdit(lookup);
    // The flag is stored only inside an edit area. Elsewhere it is absent, which readFromNode
    // takes as enabled.
    if (edit)
        ok = writeBool(lookup, "lumerix.edit.enabled", enabled);
    // Resources in an edit area go to the input resources of that edit, others to the resources of
    // the material.
    const auto collectionOf = [&](bool create) -> WvfBaseNode* {
        if (edit)
            return inputResources(editInProgress(edit, create), create);
        return lookup->materialResources(create);
    };
    // With ReferenceOnly nothing is created at this point, so the collection may be null from here
    // on.
    WvfBaseNode* collection = collectionOf(mayCreate);

    const std::shared_ptr<Resource>& data = sharedResource();
    if (data) {
        const auto cached = cache.find(data);
        // This data was already handled in the same run: the node just gets the same locations,
        // and neither new names nor a second copy are made.
        if (cached != cache.end()) {
            resourceLocations = cached->second;
            return lookup->writeAsciiStringList("ResourceLocations", resourceLocations) && ok;
        }
    }

    // Choosing the locations.
    EResourceWriteMode rule = mode;
    std::set<std::string> taken;
    // An item without locations gets one derived from its parameter, under the Duplicate rule so
    // that it cannot land on something already stored. This holds for ReferenceOnly too, where
    // such an item is stored after all.
    if (resourceLocations.empty()) {
        // When overwriting, names gathered from the item tree count as taken even if they do not
        // resolve in the file yet. They are collected before the new location is set, so the item
        // does not collide with itself.
        if (mode == EResourceWriteMode::Overwrite)
            rootItem()->collectResourceNames(taken);
        resourceLocations = {representationParameterPath(parameter(), std::string())};
        rule = EResourceWriteMode::Duplicate;
    }
    bool store = true;
    switch (rule) {
    case EResourceWriteMode::Overwrite:
        break;
    case EResourceWriteMode::FillMissing:
        // One location that does not resolve is enough to store the resource; without a collection
        // they all count as missing.
        store = false;
        for (const std::string& location : resourceLocations)
            if (!collection || !WvfResourceOperatorNode::resolveSource(collection, location))
                store = true;
        break;
    case EResourceWriteMode::ReferenceOnly:
        store = false;
        break;
    case EResourceWriteMode::Duplicate:
        for (std::string& location : resourceLocations) {
            // The suffix is put on the original name each time, so "a" leads to "a_1" and then
            // "a_2", not "a_1_2".
            const std::string base = location;
            for (int k = 1; taken.count(location) != 0 ||
                            (collection && WvfResourceOperatorNode::resolveSource(collection, location));
                 ++k)
                location = base + "_" + std::to_string(k);
        }
        break;
    }
    // Written before the data, because writeResource receives no locations apart from those on the
    // node.
    ok = lookup->writeAsciiStringList("ResourceLocations", resourceLocations) && ok;
    if (store) {
        // Missing data is an error only when something has to be stored; a pure reference to
        // existing locations gets by without it.
        if (!data) {
            logError("The resource at '" + lookup->path() + "' has no data to store.");
            return false;
        }
        // Needed when the collection was not created above, as for a ReferenceOnly item that had
        // no locations.
        if (!collection)
            collection = collectionOf(true);
        ok = collection && writeResource(lookup, *data, collection) && ok;
        // Sources made on the way may have moved to fresh locations.
        std::vector<std::string> stored;
        if (lookup->resourceLocations(stored))
            resourceLocations = stored;
    }
    // Recorded after the locations were read back, so later items sharing this data refer to where
    // it finally went.
    if (data)
        cache[data] = resourceLocations;
    return ok;
}

} // namespace wvf::resource
