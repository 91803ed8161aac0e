// Reading representation items from a material's node tree.

#include <Wvf/resource/WvfItem.h>

#include <Wvf/WvfMaterialNodes.h>
#include <Wvf/WvfMetaDataNodes.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/WvfResourceOperatorNodes.h>
#include <Wvf/WvfTypes.h>
#include <Wvf/resource/Resource.h>
#include <base/Logging.h>

#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/core/StringUtils.h>

#include <memory>

namespace wvf::resource {

namespace {

using Type = ERepresentationType;

// Far above any table of flake patches by angle (a few thousand entries).
constexpr std::uint64_t kMaxPatchTableEntries = std::uint64_t(1) << 24;

// Reads one unsigned byte and treats any non-zero value as true, so 2 counts as set just like 1.
// The fallback is returned when the read fails, which lets each caller choose the default for its
// own flag.
bool readFlag(const WvfBaseNode& node, const char* name, bool fallback)
{
    std::uint8_t value = 0;
    return node.readDatasetRaw(name, &value, 1, nativeUInt8Type()) ? value != 0 : fallback;
}

// Turns the "none" value into an empty string instead of asking it for a name. Callers still set
// the property in that case, so it is present but empty.
template <class E>
std::wstring nameOf(const E& value)
{
    return value.isNone() ? std::wstring() : value.name();
}

// Builds a texture of a single texel whose channel count is the number of values, wrapped as the
// only level. A list of one value, such as an index of refraction, gives one channel; a colour or
// normal triple gives three.
std::shared_ptr<Resource::TextureLevels> constantTexture(const std::vector<float>& values)
{
    LUMERIX::utils::Texture<float> t;
    t.resize(1, 1, 1, values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        t.data()[i] = values[i];
    return std::make_shared<Resource::TextureLevels>(std::vector<LUMERIX::utils::Texture<float>>{std::move(t)});
}

// Node texts and names are single-byte texts of the Windows ANSI page.
std::wstring widened(const std::string& text)
{
    return LUMERIX::utils::toWideString(text, LUMERIX::utils::StringEncoding::AnsiCodePage);
}

// The name of the material node that holds a representation.
std::wstring materialNameOf(WvfBaseNode* node)
{
    // The search starts at the node itself and climbs through its parents, so the nearest
    // enclosing material wins.
    for (; node; node = node->parent())
        if (dynamic_cast<WvfMaterialNode*>(node))
            return widened(node->name());
    // Reached for a null node, or when no ancestor is a material; the caller then gets an empty
    // name.
    return std::wstring();
}

} // namespace

// Builds the whole item tree below a node. A null node leaves an item of type None with version
// -1, -1, -1.
WvfRepresentationItem::WvfRepresentationItem(WvfRepresentationNode* node, ResourceReadCache* cache)
    : type(static_cast<int>(Type::None)), version(-1, -1, -1)
{
    if (!node)
        return;
    representationClass = node->representationClass();
    description = node->representationDescription();
    // The same cache is handed down to every child and resource read below. When the caller passes
    // none, this local one serves the single read and ends with it.
    ResourceReadCache local;
    try {
        // The result is not checked here: a node of an unknown kind does not throw, it leaves the
        // type at None and its key in unmatchedTypeKey.
        readFromNode(*node, cache ? *cache : local);
    } catch (...) {
        // No destructor runs for a constructor that throws: free the parts
        // the reading had already entered (a damaged file throws midway).
        for (WvfRepresentationItem* child : children)
            delete child;
        children.clear();
        for (auto& entry : resources)
            delete entry.second;
        resources.clear();
        throw;
    }
}

// Fills this item from a node: version and processing info first, then the resources, children and
// properties that belong to the node's class. Operands and inputs are read by recursion, so one
// call covers a whole tree of representations. Returns false only when this node's own class is
// not recognised; a missing resource does not count as failure.
bool WvfRepresentationItem::readFromNode(WvfRepresentationNode& node, ResourceReadCache& cache)
{
    // The version is never taken below 1.0.0, so a node stating 0.9.0 is recorded as 1.0.0.
    version = WvfVersion::max(WvfVersion(1, 0, 0), node.version());
    // The reference when there is one; older files name the processing info
    // node in the representation info instead.
    const std::string processing = node.processingInfoReference(std::string());
    if (!processing.empty())
        setStringProperty("ProcessingInfo", widened(processing));
    else if (const WvfProcessingInfoNode* info = node.processingInfo())
        setStringProperty("ProcessingInfo", widened(info->name()));

    // Returns the entered item, or null when the node has no such resource. The clear coat branch
    // relies on that null to put a constant in its place; the other callers simply leave the
    // parameter out.
    const auto readResource = [&](ERepresentationParameter parameter, WvfResourceOperatorNode* op) {
        if (!op)
            return static_cast<WvfResourceItem*>(nullptr);
        // Owned here until it is entered: a damaged resource throws from
        // readFromNode.
        auto item = std::make_unique<WvfResourceItem>(-1);
        item->readFromNode(*op, cache);
        return setResource(parameter, item.release());
    };
    // Each child is entered before it is read, so if its reading throws, it is already among the
    // children that the constructor's cleanup frees. An operand of unknown kind stays in the list
    // as an item of type None, which keeps the operand positions intact. The loop ends at the
    // first null member.
    const auto readOperands = [&] {
        if (WvfRepresentationEnumerationNode* operands = node.operands())
            for (int i = 0; WvfRepresentationNode* operand = operands->member(i); ++i)
                addChildRepresentation(new WvfRepresentationItem(static_cast<int>(Type::None), WvfVersion(-1, -1, -1)))
                    ->readFromNode(*operand, cache);
    };
    const auto readInput = [&] {
        if (WvfRepresentationNode* input = node.input())
            addChildRepresentation(new WvfRepresentationItem(static_cast<int>(Type::None), WvfVersion(-1, -1, -1)))
                ->readFromNode(*input, cache);
    };
    // The colour, multiplied by a "Modulate" triple when there is one.
    const auto readColor = [&](ERepresentationParameter parameter) {
        WvfResourceOperatorNode* op = node.colorResource();
        float modulate[3];
        // The product is built only for a lookup operator with a one-dimensional "Modulate" from
        // which three floats can be read. In every other case the colour is read plainly, and a
        // null operator enters nothing.
        if (!op || node.datasetRank("Modulate") != 1 || !node.readFloatArray("Modulate", modulate, 3) ||
            !dynamic_cast<WvfResourceLookupOperatorNode*>(op)) {
            readResource(parameter, op);
            return;
        }
        // The product item is entered first, then its two children: the colour as stored, and a
        // constant texel holding the triple. With a "Modulate" of 0.5, 0.5, 0.5 the second child
        // is one texel with three channels of 0.5.
        auto* product = setResource(parameter, new WvfResourceItem(1));
        WvfResourceItem* color = product->addChild(new WvfResourceItem(-1));
        color->readFromNode(*op, cache);
        auto factor = std::make_shared<Resource>(false, Resource::Color);
        // The factor takes over the colour specification and name of the colour it scales, so both
        // operands are described in the same terms. A colour without a resource leaves the factor
        // as constructed.
        if (const auto& data = color->sharedResource()) {
            factor->setColorSpec(data->colorSpec());
            factor->setName(data->name());
        }
        factor->addEntry(constantTexture({modulate[0], modulate[1], modulate[2]}), {}, {});
        product->addChild(new WvfResourceItem(0))->setResource(factor);
    };

    // The first cast that succeeds decides the type. A class derived from another one tested in
    // this chain must therefore be tested before its base, or the base's branch would take it.
    if (auto* svbrdf = dynamic_cast<WvfSvbrdfNode*>(&node)) {
        type = static_cast<int>(Type::Svbrdf);
        readResource(SvbrdfHeight, svbrdf->heightResource());
        readResource(SvbrdfAlpha, node.alphaResource());
        readOperands();
    } else if (dynamic_cast<WvfCarpaintNode*>(&node)) {
        type = static_cast<int>(Type::CarPaint);
        readOperands();
    } else if (dynamic_cast<WvfSummationOperatorNode*>(&node) || dynamic_cast<WvfMultiplicationOperatorNode*>(&node) ||
               dynamic_cast<WvfSubtractionOperatorNode*>(&node) || dynamic_cast<WvfDivisionOperatorNode*>(&node)) {
        // The enclosing condition admits only these four operators, so the last alternative can
        // only be a division.
        type = static_cast<int>(dynamic_cast<WvfSummationOperatorNode*>(&node)        ? Type::AdditionOperator
                                : dynamic_cast<WvfMultiplicationOperatorNode*>(&node) ? Type::MultiplicationOperator
                                : dynamic_cast<WvfSubtractionOperatorNode*>(&node)    ? Type::SubtractionOperator
                                                                                      : Type::DivisionOperator);
        readOperands();
    } else if (dynamic_cast<WvfClearCoatFilterNode*>(&node)) {
        type = static_cast<int>(Type::ClearCoatFilter);
        if (!readResource(ClearCoatIOR, node.iorResource())) {
            float ior = 1.0f;
            // The value is set again after a failed read, so the default of 1.0 holds whatever the
            // call left in the variable.
            if (!node.readDatasetRaw("BinderIOR", &ior, 1, nativeFloatType()))
                ior = 1.0f;
            auto constant = std::make_shared<Resource>(false, Resource::IOR);
            constant->setName(representationParameterPath(ClearCoatIOR, std::string()));
            constant->addEntry(constantTexture({ior}), {}, {});
            setResource(ClearCoatIOR, new WvfResourceItem(0))->setResource(constant);
        }
        // Without a normal map the coat gets the constant normal (0, 0, 1), which is the
        // undisturbed surface direction in tangent space.
        if (!readResource(ClearCoatNormal, node.normalResource())) {
            auto constant = std::make_shared<Resource>(0, Resource::Normal, 10.0, 10.0);
            constant->setName(representationParameterPath(ClearCoatNormal, std::string()));
            constant->addEntry(constantTexture({0.0f, 0.0f, 1.0f}), {}, {});
            setResource(ClearCoatNormal, new WvfResourceItem(0))->setResource(constant);
        }
        readResource(ClearCoatColor, node.colorResource());
        setBoolProperty("SolidAngleCompression", readFlag(node, "UseSolidAngleCompression", false));
        setBoolProperty("NoRefraction", readFlag(node, "NoRefraction", false));
        readInput();
    } else if (dynamic_cast<WvfDisplacementFilterNode*>(&node)) {
        type = static_cast<int>(Type::DisplacementFilter);
        readResource(DisplacementHeight, node.heightResource());
        readInput();
    } else if (dynamic_cast<WvfTransparencyFilterNode*>(&node)) {
        type = static_cast<int>(Type::TransparencyFilter);
        readResource(TransparencyAlpha, node.alphaResource());
        readInput();
    } else if (auto* diffuse = dynamic_cast<WvfDiffuseModelNode*>(&node)) {
        type = static_cast<int>(Type::DiffuseModel);
        setStringProperty("Model", nameOf(diffuse->diffuseModel()));
        readColor(DiffuseColor);
        readResource(DiffuseNormal, node.normalResource());
    } else if (auto* specular = dynamic_cast<WvfSpecularModelNode*>(&node)) {
        type = static_cast<int>(Type::SpecularModel);
        // Decides two things below: under which parameter the lobes are entered, and whether the
        // Gaussian properties are read at all.
        const bool gaussian = dynamic_cast<WvfGaussianSpecularModelNode*>(&node) != nullptr;
        setStringProperty("Model", nameOf(specular->specularModel()));
        setStringProperty("Variant", nameOf(readSpecularVariant(node)));
        // This flag defaults to true when the node does not state it, unlike "Anisotropic" and
        // "Fresnel", which default to false.
        setBoolProperty("Normalized", readFlag(node, "Normalized", true));
        const bool anisotropic = readFlag(node, "Anisotropic", false);
        setBoolProperty("Anisotropic", anisotropic);
        // The variant is set only when its flag is on, so readers of the properties must look at
        // the flag first. The same holds for "FresnelVariant" below.
        if (anisotropic)
            setStringProperty("AnisotropyVariant", nameOf(readAnisotropyVariant(node)));
        const bool fresnel = readFlag(node, "Fresnel", false);
        setBoolProperty("Fresnel", fresnel);
        if (fresnel)
            setStringProperty("FresnelVariant", nameOf(readFresnelVariant(node)));
        readColor(SpecularColor);
        readResource(SpecularNormal, node.normalResource());
        WvfResourceOperatorNode* lobes = node.lobesResource();
        readResource(gaussian ? SpecularGaussianLobes : SpecularLobes, lobes);
        readResource(SpecularAnisoRotation, node.anisoRotationResource());
        readResource(SpecularFresnel, node.fresnelResource());
        if (gaussian && lobes) {
            setStringProperty("OriginalModel", nameOf(readOriginalSpecularModel(node)));
            std::vector<float> angles;
            // The rank is tested before the read. On failure the theta list is emptied but still
            // stored, while the phi list is stored only when it was read and holds something.
            if (node.datasetRank("Angles") != 1 || !node.readFloatVector("Angles", angles))
                angles.clear();
            properties["GaussThetaAngles"] = angles;
            std::vector<float> phi;
            if (node.datasetRank("PhiAngles") == 1 && node.readFloatVector("PhiAngles", phi) && !phi.empty())
                properties["GaussPhiAngles"] = phi;
            std::int32_t value = 0;
            // Both counts share one variable, but each falls back to its own constant, 3 or 4, so
            // a failed second read cannot pick up the first count.
            setIntProperty("NumGaussLobes", node.readDatasetRaw("NumLobes", &value, 1, nativeInt32Type()) ? value : 3);
            setIntProperty("NumGaussParams", node.readDatasetRaw("NumParams", &value, 1, nativeInt32Type()) ? value : 4);
        }
    } else if (dynamic_cast<WvfSubSurfaceScatteringModelNode*>(&node)) {
        type = static_cast<int>(Type::SubsurfaceScatteringModel);
        // Each resource is looked up by the node name that belongs to its parameter. Without a
        // collection neither parameter is entered.
        for (ERepresentationParameter parameter : {SubsurfaceTransmissionColor, SubsurfaceExtinctionLength})
            if (WvfResourceOperatorCollectionNode* collection = node.findResources())
                readResource(parameter, collection->template getChildAs<WvfResourceOperatorNode>(parameterNodeName(parameter)));
        float scale = 1000.0f;
        if (!node.readDatasetRaw("UnitScale", &scale, 1, nativeFloatType()))
            scale = 1000.0f;
        setFloatProperty("SubSurfaceScatteringUnitScale", scale);
    } else if (dynamic_cast<WvfLayeredNode*>(&node)) {
        type = static_cast<int>(Type::Layered);
        if (WvfRepresentationEnumerationNode* operands = node.operands()) {
            // Counts by childCount instead of stopping at the first null member, so one unusable
            // layer does not hide those after it.
            for (int i = 0; i < operands->childCount(); ++i) {
                auto* lookup = dynamic_cast<WvfRepresentationLookupNode*>(operands->member(i));
                WvfRepresentationNode* target = lookup ? lookup->resolve() : nullptr;
                if (!target) {
                    // A layer that names nothing cannot be drawn; keep the others.
                    BASE_LOG(base::logging::wvfLogger(), base::logging::SeverityLevel::warning)
                        << "Layer " << i << " of " << node.path() << " names no representation; it is skipped.";
                    continue;
                }
                // A layer holds only the name of the material containing its target, not the
                // target's contents, and takes this item's version. As skipped layers leave no
                // gap, a child's index can be lower than its index in the file.
                auto* layer = addChildRepresentation(new WvfRepresentationItem(static_cast<int>(Type::Layered), version));
                layer->setStringProperty("target", materialNameOf(target));
            }
        }
    } else if (auto* tabulated = dynamic_cast<WvfTabulatedBrdfNode*>(&node)) {
        type = static_cast<int>(Type::TabulatedBrdf);
        setStringProperty("Type", nameOf(tabulated->parameterization()));
        readResource(TabulatedBrdfData, node.dataResource());
    } else if (auto* flakes = dynamic_cast<WvfFlakesBtfNode*>(&node)) {
        type = static_cast<int>(Type::FlakesBtf);
        setStringProperty("Type", nameOf(readTabulatedBrdfType(node)));
        setIntProperty("NumThetaF", readNumThetaF(node, 0));
        setIntProperty("NumThetaI", readNumThetaI(node, 0));
        std::uint64_t dims[2] = {0, 0};
        // The rank must be 2 before the extents are fetched, because the array has room for
        // exactly two.
        if (node.datasetRank("PatchesLookupTable") == 2 && node.datasetDims("PatchesLookupTable", dims, 2)) {
            // The extents come from the file: a declared extent far beyond any
            // angle table (a chunked dataset costs nothing to declare) must not
            // decide how much we allocate.
            const bool plausible = dims[0] <= kMaxPatchTableEntries && dims[1] <= kMaxPatchTableEntries &&
                                   dims[0] * dims[1] <= kMaxPatchTableEntries;
            // Each extent is bounded before the product is, so the multiplication stays within
            // 2^48 and cannot wrap. By the product alone, 2^32 x 2^32 would wrap to 0 in 64 bits
            // and pass. A table of 4096 x 4096 is exactly at the limit and is still read.
            if (!plausible) {
                BASE_LOG(base::logging::wvfLogger(), base::logging::SeverityLevel::warning)
                    << "The patch lookup table of " << node.path() << " declares " << dims[0] << " x " << dims[1]
                    << " entries; it is not read.";
            }
            std::vector<std::int32_t> table(plausible ? dims[0] * dims[1] : 0);
            // The table and its two extents are set together or not at all. The first extent
            // counts incoming angles, the second outgoing ones, and the limit above keeps both
            // casts to 32 bits exact.
            if (plausible && flakes->patchesLookupTable(table.data(), table.size())) {
                setIntProperty("MaxThetaI", static_cast<std::int32_t>(dims[0]));
                setIntProperty("MaxThetaF", static_cast<std::int32_t>(dims[1]));
                properties["PatchesLookupTable"] = table;
            }
        }
        // The patch data is read even when the lookup table was left out.
        readResource(FlakesBtfData, node.dataResource());
    } else {
        // Keeps the key of the unknown class so that a caller can tell what was met. Version and
        // processing info, set earlier, remain.
        unmatchedTypeKey = node.typeKey();
        type = static_cast<int>(Type::None);
        return false;
    }
    return true;
}

} // namespace wvf::resource
