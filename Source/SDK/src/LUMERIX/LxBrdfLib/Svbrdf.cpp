// The SVBRDF object: loading from nodes and items, the model description,
// the representation item for saving, the required format version and the
// level textures a producer fills.

#include <LUMERIX/brdf/Svbrdf.h>

#include <LUMERIX/brdf/LambertBasedBrdfModel.h>
#include <LUMERIX/brdf/SVBRDFShadowModel.h>
#include <LUMERIX/utils/core/Error.h>
#include <Wvf/RepresentationParameters.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/WvfResourceNodes.h>
#include <Wvf/resource/ColorSpec.h>
#include <Wvf/resource/WvfItem.h>
#include <LUMERIX/utils/Texture.h>
#include <base/Logging.h>

#include "SvbrdfColorMatrices.h"

#include <array>
#include <stdexcept>

namespace LUMERIX::brdf {

using namespace wvf::resource;
using Type = ERepresentationType;

namespace {

// Every field of two descriptions, the Gaussian layout and the original
// model included: a fitted Gaussian description differs from the analytic
// one it replaces only there.
bool sameDescription(const BrdfModelInfo& a, const BrdfModelInfo& b)
{
    // Two unset values count as equal. index() is read only when both sides are set, because a
    // differing isNone() already makes the result false.
    const auto same = [](const auto& x, const auto& y) {
        return x.isNone() == y.isNone() && (x.isNone() || x.index() == y.index());
    };
    // setModelInfo() ignores a description that compares equal here, so a new field of
    // BrdfModelInfo must be added to this list. Otherwise a change in that field alone would keep
    // the old model.
    return same(a.model, b.model) && same(a.variant, b.variant) && a.normalized == b.normalized &&
           a.anisotropic == b.anisotropic && same(a.anisotropyVariant, b.anisotropyVariant) && a.fresnel == b.fresnel &&
           same(a.fresnelVariant, b.fresnelVariant) && same(a.originalModel, b.originalModel) &&
           a.numGaussLobes == b.numGaussLobes && a.numGaussParams == b.numGaussParams &&
           a.gaussThetaAngles == b.gaussThetaAngles && a.integralThetaAngles == b.integralThetaAngles;
}

// A spec is complete when it can be used without help: a canonical
// projection with a response, transforms both ways and a real reconstruction.
bool isComplete(const ColorSpecPtr& spec)
{
    if (!spec || !spec->projection() || !spec->reconstruction())
        return false;
    const auto& projection = *spec->projection();
    // Zero rows mean there is no data. A default reconstruction counts as incomplete even when its
    // matrix is filled, which sends chooseColorSpec() looking through the resources for a better
    // one.
    return projection.canonical && projection.canonical->effectiveResponseData.values.rows() > 0 &&
           projection.toCanonical && projection.fromCanonical && spec->reconstruction()->toSpectral.values.rows() > 0 &&
           !spec->reconstruction()->isDefault;
}

// Compares the canonical projections themselves, not the handles, so specs loaded separately can
// match. A missing projection gives false, even when both sides lack it.
bool sameCanonical(const ColorSpec& a, const ColorSpec& b)
{
    const auto& pa = a.projection();
    const auto& pb = b.projection();
    if (!pa || !pb || !pa->canonical || !pb->canonical)
        return false;
    return *pa->canonical == *pb->canonical;
}

// chooseColorSpec() asks this after sameCanonical() to decide whether a resource's spec can be
// taken whole or can only lend its reconstruction. Two specs without a projection do not match.
bool sameProjection(const ColorSpec& a, const ColorSpec& b)
{
    return a.projection() && b.projection() && *a.projection() == *b.projection();
}

// Looks at the variant alone and not at the fresnel flag, so callers test that flag first.
bool isFresnelSchlickNormalized(const BrdfModelInfo& info)
{
    return !info.fresnelVariant.isNone() && info.fresnelVariant.index() == 1;
}

bool isGgx(const BrdfModelInfo& info)
{
    return !info.model.isNone() && info.model.index() == wvf::ESpecularModel::ggx().index();
}

// Returns a raw pointer that the caller must hand to a representation item or a product item. Kind
// 0 holds a resource directly, while kind 1 is the product built in createRepresentationItem().
WvfResourceItem* dataItem(const std::shared_ptr<Resource>& resource)
{
    auto* item = new WvfResourceItem(0);
    item->setResource(resource);
    return item;
}

} // namespace

// The table has its full size from the start, since accesses such as resources[TransparencyAlpha]
// are not range-checked. clear() refills it to the same size for that reason.
Svbrdf::Svbrdf() : resources(kParameterCount), colorSpec(wvf::defaultColorSpec()) {}

Svbrdf::~Svbrdf() = default;

// Runs at the start of each load. m_shadowModelType is kept, so the chosen kind of shadowing
// survives a reload, although the shadow model object itself is made anew.
void Svbrdf::clear()
{
    model.reset();
    cachedItem.reset();
    parameterLevels.clear();
    resources.assign(kParameterCount, nullptr);
    diffuseColorFactor.reset();
    specularColorFactor.reset();
    modelInfo = BrdfModelInfo();
    normalExaggeration = 0.0f;
    clearcoatNoRefraction = false;
    warnedInvalidResources.store(false);
    colorSpec = wvf::defaultColorSpec();
    shadowModel = createShadowModel(m_shadowModelType);
    std::lock_guard<std::mutex> lock(m_colorMutex);
    m_colorMatrices.store(nullptr);
    m_colorMatrixTables.clear();
}

// at() throws std::out_of_range for a bad index. A negative parameter becomes a huge unsigned
// value in the cast and throws as well.
Svbrdf::ResourcePtr& Svbrdf::resourceAt(int parameter)
{
    return resources.at(static_cast<std::size_t>(parameter));
}

const Svbrdf::ResourcePtr& Svbrdf::resourceAt(int parameter) const
{
    return resources.at(static_cast<std::size_t>(parameter));
}

// Width and height are looked up separately, so they can come from different resources. The caller
// provides room for two doubles.
void Svbrdf::maxSizeMM(double out[2]) const
{
    out[0] = Resource::maxWidthMM(resources);
    out[1] = Resource::maxHeightMM(resources);
}

bool Svbrdf::hasAlpha() const { return resources[TransparencyAlpha] != nullptr; }
bool Svbrdf::hasClearcoat() const
{
    return resources[ClearCoatIOR] || resources[ClearCoatColor] || resources[ClearCoatNormal];
}
bool Svbrdf::hasDisplacement() const { return resources[DisplacementHeight] != nullptr; }
bool Svbrdf::hasSubsurfaceScattering() const
{
    return resources[SubsurfaceTransmissionColor] || resources[SubsurfaceExtinctionLength];
}
// Covers both model indices 0 and 1. createRepresentationItem() uses this to decide whether the
// lobe counts and angle tables are written.
bool Svbrdf::isGaussianModel() const
{
    return !modelInfo.model.isNone() && (modelInfo.model.index() == 0 || modelInfo.model.index() == 1);
}

// Types 1 to 4 give a model, and other values give null, meaning no shadow model. The type is
// stored because clear() and setModelInfo() build the shadow model again from it.
void Svbrdf::setShadowModelType(int type)
{
    m_shadowModelType = type;
    shadowModel = createShadowModel(type);
}

// ---- loading --------------------------------------------------------------------------

void Svbrdf::initFromNode(wvf::WvfRepresentationNode* node, const ColorSpecPtr& callerSpec)
{
    if (!node)
        LX_THROW_RUNTIME_ERROR("Unsupported representation class!");
    // A stored version below 0.3.0 predates the layout read here; files of
    // major version 0 carry such nodes.
    const wvf::WvfFile* file = node->file();
    // A node without a file counts as major version 0 and must then be at least 0.3.0 itself. For
    // example, a 0.2.0 node is refused in a file of major version 0, while in a file of major
    // version 1 this second test lets it through.
    const int fileMajor = file ? file->versionMajor() : 0;
    if (!node->effectiveVersion().isSupported() || (fileMajor < 1 && node->version() < wvf::WvfVersion(0, 3, 0)))
        LX_THROW_RUNTIME_ERROR("Representation version not supported");
    const wvf::ERepresentationClass representationClass = node->representationClass();
    // The version and class tests come before any member is changed, so a refused node leaves the
    // previous content of the object in place.
    if (representationClass.isNone() || representationClass.index() != 0)
        LX_THROW_RUNTIME_ERROR("Unsupported representation class!");

    auto item = std::make_shared<WvfRepresentationItem>(node, nullptr);
    initFromRepresentationItem(item.get());
    // Cached only now because initFromRepresentationItem() calls clear(), which drops cachedItem.
    // From here representationItem() returns the loaded tree without building one.
    cachedItem = std::move(item);
    if (callerSpec)
        colorSpec = callerSpec;
    // Must follow the load and the caller's override, since it starts from the current colorSpec
    // and searches the resources just read. A complete spec from the caller is left as it is.
    chooseColorSpec(node);
}

// Tries to fill in an incomplete spec from the colour resources that share its canonical
// projection. Complete specs win over incomplete ones. A spec with the same projection is adopted
// whole, and otherwise only its reconstruction is borrowed.
void Svbrdf::chooseColorSpec(wvf::WvfRepresentationNode* node)
{
    const ColorSpecPtr S = colorSpec;
    if (!S || isComplete(S))
        return;
    ColorSpecPtr chosen;
    ReconstructionSpecPtr R;
    bool sawComplete = false;
    for (const ResourcePtr& resource : resources) {
        if (!resource || resource->valueKind() != Resource::Color || !resource->colorSpec())
            continue;
        const ColorSpecPtr& C = resource->colorSpec();
        if (!sameCanonical(*C, *S))
            continue;
        if (isComplete(C)) {
            // The first complete spec discards whatever incomplete ones supplied. Later complete
            // specs no longer change R and can win only by having the same projection. With an
            // incomplete match first and a complete non-match second, the result is S joined with
            // the second one's reconstruction.
            if (!sawComplete) {
                R = C->reconstruction();
                chosen.reset();
                sawComplete = true;
            }
            if (sameProjection(*C, *S)) {
                chosen = C;
                break;
            }
        } else if (!sawComplete && !chosen && C->reconstruction() &&
                   (C->reconstruction()->toSpectral.values.rows() > 0 ||
                    !C->reconstruction()->directTransforms.empty())) {
            // Among incomplete specs the first usable one supplies R, and the search goes on for
            // one whose projection also matches.
            if (!R)
                R = C->reconstruction();
            if (sameProjection(*C, *S))
                chosen = C;
        }
    }
    if (chosen)
        colorSpec = chosen;
    else if (R)
        colorSpec = ColorSpec::create(S->name(), S->projection(), R);
    // With no complete spec found, the result still needs adapting to the node, even if it is the
    // unchanged S.
    if (!sawComplete)
        colorSpec = colorSpec->adaptedTo(node);
}

void Svbrdf::initFromRepresentationItem(WvfRepresentationItem* item)
{
    // Clearing comes before the null test, so a null item leaves an empty object rather than the
    // previous content.
    clear();
    if (!item)
        return;
    std::map<ERepresentationParameter, WvfResourceItem*> collected;
    item->collectResources(collected);
    for (const auto& [parameter, resourceItem] : collected) {
        // resources is indexed without a check below, so parameters outside the table are skipped
        // here.
        if (!resourceItem || parameter < 0 || static_cast<std::size_t>(parameter) >= kParameterCount)
            continue;
        const bool colour = parameter == DiffuseColor || parameter == SpecularColor;
        // Kind 1 is a product. The size test comes before children[0] and children[1] are touched,
        // and exactly one child may have a physical size. Two maps or two constants take the other
        // branch and are read as one resource.
        if (colour && resourceItem->kind == 1 && resourceItem->children.size() == 2 &&
            resourceItem->childCount(true) == 2 &&
            resourceItem->children[0]->hasPhysicalSize() != resourceItem->children[1]->hasPhysicalSize()) {
            // A textured map times an untextured constant: the constant is
            // kept apart as the colour factor.
            const bool firstIsMap = resourceItem->children[0]->hasPhysicalSize();
            // Either order of the children is accepted. When saving, createRepresentationItem()
            // joins the pair again with the constant first.
            WvfResourceItem* map = resourceItem->children[firstIsMap ? 0 : 1];
            WvfResourceItem* factor = resourceItem->children[firstIsMap ? 1 : 0];
            resources[parameter] = map->resource(false);
            (parameter == DiffuseColor ? diffuseColorFactor : specularColorFactor) = factor->sharedResource();
        } else {
            resources[parameter] = resourceItem->resource(false);
        }
    }
    // Flat 1.0 SVBRDFs keep their alpha and height in the deprecated slots;
    // they render and save as the transparency and displacement they mean.
    if (!resources[TransparencyAlpha] && resources[SvbrdfAlpha])
        resources[TransparencyAlpha] = resources[SvbrdfAlpha];
    // A height that is already present wins. The deprecated slot keeps its pointer, so both slots
    // then share one resource.
    if (!resources[DisplacementHeight] && resources[SvbrdfHeight])
        resources[DisplacementHeight] = resources[SvbrdfHeight];

    std::vector<WvfRepresentationItem*> found;
    item->collectRepresentations(static_cast<int>(Type::ClearCoatFilter), found);
    // With no clear coat filter or with several, the flag stays false as clear() left it.
    if (found.size() == 1)
        clearcoatNoRefraction = found.front()->getBoolProperty("NoRefraction");

    BrdfModelInfo description;
    item->collectRepresentations(static_cast<int>(Type::SpecularModel), found);
    if (!found.empty())
        description.readFromRepresentationItem(found.front());
    // Without a specular model the description names none and no model is
    // made: the SVBRDF then evaluates black and packs no textures.
    if (!found.empty())
        setModelInfo(description);

    item->collectRepresentations(static_cast<int>(Type::SubsurfaceScatteringModel), found);
    if (!found.empty())
        subsurfaceScatteringUnitScale = found.front()->getFloatProperty("SubSurfaceScatteringUnitScale");
}

void Svbrdf::setModelInfo(const BrdfModelInfo& info)
{
    // An equal description keeps the existing model and shadow model objects. This also holds for
    // a default description right after clear(), so no model is made then.
    if (sameDescription(info, modelInfo))
        return;
    modelInfo = info;
    // The old model is released first, so if createModel() throws, no model of the previous
    // description stays next to the new modelInfo.
    model.reset();
    model.reset(info.createModel());
    shadowModel = createShadowModel(m_shadowModelType);
}

// ---- the representation item ----------------------------------------------------------

wvf::WvfVersion Svbrdf::requiredVersion() const
{
    // Each feature can only raise the version, so the order of the tests does not matter.
    // createRepresentationItem() converts its tree to this version when asked to upgrade.
    wvf::WvfVersion v(1, 0, 0);
    const auto raise = [&v](int feature) { v = wvf::WvfVersion::max(v, wvf::formatFeatureVersion(feature)); };
    if (hasSubsurfaceScattering())
        raise(wvf::kFeatureSubsurfaceScatteringModel);
    if (hasAlpha())
        raise(wvf::kFeatureTransparencyFilter);
    if (hasDisplacement())
        raise(wvf::kFeatureDisplacementFilter);
    if (hasClearcoat())
        raise(clearcoatNoRefraction ? wvf::kFeatureClearCoatNoRefraction : wvf::kFeatureClearCoatFilter);
    if (modelInfo.fresnel)
        raise(isFresnelSchlickNormalized(modelInfo) ? wvf::kFeatureNormalizedSchlickFresnel : wvf::kFeatureFresnel);
    if (isGgx(modelInfo))
        raise(wvf::kFeatureGgxSpecularModel);
    return v;
}

WvfRepresentationItem* Svbrdf::createRepresentationItem(bool upgrade) const
{
    const BrdfModelInfo M = modelInfo;
    constexpr std::size_t kTypes = 16;
    // Must start out null, because an empty slot is how the code below knows that a type has no
    // data.
    std::array<WvfRepresentationItem*, kTypes> T{};
    const auto slot = [&T](Type t) -> WvfRepresentationItem*& { return T[static_cast<std::size_t>(t)]; };

    const auto versionOf = [&](Type t) {
        int feature = -1;
        if (t == Type::SpecularModel && M.fresnel)
            feature = isFresnelSchlickNormalized(M) ? wvf::kFeatureNormalizedSchlickFresnel
                      : isGgx(M)                    ? wvf::kFeatureGgxSpecularModel
                                                    : wvf::kFeatureFresnel;
        else if (t == Type::SubsurfaceScatteringModel)
            feature = wvf::kFeatureSubsurfaceScatteringModel;
        else if (t == Type::ClearCoatFilter)
            feature = clearcoatNoRefraction ? wvf::kFeatureClearCoatNoRefraction : wvf::kFeatureClearCoatFilter;
        else if (t == Type::TransparencyFilter)
            feature = wvf::kFeatureTransparencyFilter;
        else if (t == Type::DisplacementFilter)
            feature = wvf::kFeatureDisplacementFilter;
        return feature < 0 ? wvf::WvfVersion(1, 0, 0) : wvf::formatFeatureVersion(feature);
    };

    for (int i = 0; i < static_cast<int>(kParameterCount); ++i) {
        // A local copy of the pointer, so that borrowing the other normal map below leaves
        // resources unchanged. A single normal map is thus written for both diffuse and specular.
        ResourcePtr res = resources[static_cast<std::size_t>(i)];
        if (!res && i == DiffuseNormal)
            res = resources[SpecularNormal];
        if (!res && i == SpecularNormal)
            res = resources[DiffuseNormal];
        if (!res)
            continue;
        const auto parameter = static_cast<ERepresentationParameter>(i);
        const Type t = representationTypeOfParameter(parameter);
        const auto index = static_cast<std::size_t>(t);
        if (index >= kTypes)
            continue;
        // The first parameter of a type creates its item, and later parameters of that type join
        // it.
        if (!T[index])
            T[index] = new WvfRepresentationItem(static_cast<int>(t), versionOf(t));
        T[index]->setResource(parameter, dataItem(res));
    }

    // Filters wrap each other: transparency, displacement, clear coat.
    WvfRepresentationItem* result = nullptr;
    WvfRepresentationItem* innermost = nullptr;
    // innermost is the point where the next part is attached. With transparency and clear coat but
    // no displacement, transparency becomes the root, the coat its child, and the addition below
    // the child of the coat.
    for (Type t : {Type::TransparencyFilter, Type::DisplacementFilter, Type::ClearCoatFilter}) {
        WvfRepresentationItem* filter = slot(t);
        if (!filter)
            continue;
        if (innermost)
            innermost->addChildRepresentation(filter);
        else
            result = filter;
        innermost = filter;
    }
    WvfRepresentationItem* diffuse = slot(Type::DiffuseModel);
    WvfRepresentationItem* specular = slot(Type::SpecularModel);
    WvfRepresentationItem* subsurface = slot(Type::SubsurfaceScatteringModel);
    // The addition is made even for a single model, so the models sit under an operator in each
    // tree that has one. With filters alone it is left out.
    if (diffuse || specular || subsurface) {
        auto* addition = new WvfRepresentationItem(static_cast<int>(Type::AdditionOperator),
                                                   wvf::formatFeatureVersion(wvf::kFeatureOperatorForm));
        if (innermost)
            innermost->addChildRepresentation(addition);
        else
            result = addition;
        const auto withFactor = [](WvfRepresentationItem* model, const ResourcePtr& factor,
                                   ERepresentationParameter parameter) {
            if (!factor)
                return;
            auto* product = new WvfResourceItem(1);
            product->addChild(dataItem(factor));
            // The map is detached from the model before the product takes over the same parameter,
            // so it has one owner. Without a map the product holds just the factor.
            if (WvfResourceItem* map = model->takeResource(parameter))
                product->addChild(map);
            model->setResource(parameter, product);
        };
        if (diffuse) {
            withFactor(diffuse, diffuseColorFactor, DiffuseColor);
            addition->addChildRepresentation(diffuse);
        }
        if (specular) {
            withFactor(specular, specularColorFactor, SpecularColor);
            addition->addChildRepresentation(specular);
        }
        if (subsurface)
            addition->addChildRepresentation(subsurface);
    }
    if (WvfRepresentationItem* coat = slot(Type::ClearCoatFilter)) {
        coat->setBoolProperty("SolidAngleCompression", false);
        coat->setBoolProperty("NoRefraction", clearcoatNoRefraction);
    }
    if (diffuse)
        diffuse->setStringProperty("Model", wvf::enumValueName(wvf::EDiffuseModel::fromIndex(0)));
    std::wstring description = L"Svbrdf";
    if (specular) {
        const std::wstring& modelName = wvf::enumValueName(M.model);
        description += L" [" + modelName + L"]";
        specular->setStringProperty("Model", modelName);
        specular->setStringProperty("Variant", wvf::enumValueName(M.variant));
        specular->setBoolProperty("Normalized", M.normalized);
        specular->setBoolProperty("Anisotropic", M.anisotropic);
        if (M.anisotropic)
            specular->setStringProperty("AnisotropyVariant", wvf::enumValueName(M.anisotropyVariant));
        specular->setBoolProperty("Fresnel", M.fresnel);
        if (M.fresnel)
            specular->setStringProperty("FresnelVariant", wvf::enumValueName(M.fresnelVariant));
        // Reads modelInfo, of which M is an unchanged copy, so the test and the values written
        // below agree.
        if (isGaussianModel()) {
            specular->setStringProperty("OriginalModel", wvf::enumValueName(M.originalModel));
            specular->setIntProperty("NumGaussParams", M.numGaussParams);
            specular->setIntProperty("NumGaussLobes", M.numGaussLobes);
            specular->properties["GaussThetaAngles"] = M.gaussThetaAngles;
            specular->properties["IntegralThetaAngles"] = M.integralThetaAngles;
        }
    }
    if (subsurface)
        subsurface->setFloatProperty("SubSurfaceScatteringUnitScale", subsurfaceScatteringUnitScale);
    if (result) {
        // Index 0 is the class that initFromNode() accepts.
        result->setRepresentationClass(wvf::ERepresentationClass::fromIndex(0));
        result->description = description;
        result->effectiveVersion();
    }
    // Items of types outside the tree (the deprecated flat alpha and height,
    // tabulated and flake data) are dropped with their resource items.
    for (WvfRepresentationItem* item : T)
        if (item && item != result && !item->parent)
            delete item;

    if (result && upgrade) {
        const wvf::WvfVersion required = requiredVersion();
        // Conversion yields a separate tree, so the one built above is deleted. Without upgrade
        // the items keep the versions given by versionOf.
        if (result->version != required) {
            WvfRepresentationItem* converted = result->convertToVersion(required);
            delete result;
            result = converted;
        }
    }
    // The caller owns the tree. It is null when the resources supplied neither a filter nor a
    // model.
    return result;
}

// With build false this only looks at the cache and may return null. The pointer belongs to
// cachedItem and ends with it, for instance in clear() or allocateParameterLevels().
WvfRepresentationItem* Svbrdf::representationItem(bool build)
{
    if (!cachedItem && build)
        rebuildRepresentationItem();
    return cachedItem.get();
}

bool Svbrdf::rebuildRepresentationItem()
{
    // Replaces a cached tree even if there is one, and returns false when there is nothing to
    // represent.
    cachedItem.reset(createRepresentationItem(true));
    return cachedItem != nullptr;
}

// ---- producer textures ----------------------------------------------------------------

Svbrdf::TextureLevelsPtr& Svbrdf::allocateParameterLevels(int parameter, int valueKind, const ColorSpecPtr& spec,
                                                          std::size_t levelCount, const double* sizeMM,
                                                          int textureOrigin, const std::string& name, bool replace)
{
    // The resources are about to change, so a tree built earlier would no longer describe them.
    cachedItem.reset();
    const std::string key =
        name.empty() ? representationParameterDisplayName(static_cast<ERepresentationParameter>(parameter)) : name;
    // Calls with the same name share one set of levels, and an empty name falls back to the
    // parameter's display name.
    TextureLevelsPtr& levels = parameterLevels[key];
    if (!levels) {
        levels = std::make_shared<TextureLevels>();
    } else if (levels->size() != levelCount) {
        BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::warning)
            << "Number of levels (" << levelCount << " ) does not match previous definition (" << levels->size()
            << ").";
    }
    // The new count wins despite the warning. Going from 5 levels to 3 drops the last two, also
    // for resources that already hold this shared vector.
    levels->resize(levelCount);

    ResourcePtr& resource = resources.at(static_cast<std::size_t>(parameter));
    // Without replace an existing resource keeps its origin, value kind, size and colour spec, and
    // those arguments have no effect.
    if (!resource || replace) {
        const double* size = sizeMM ? sizeMM : defaultSizeMM;
        resource = std::make_shared<Resource>(textureOrigin, valueKind, size[0], size[1]);
        resource->setLayout(wvf::defaultLayoutOfParameter(static_cast<ERepresentationParameter>(parameter)));
        if (valueKind == Resource::Color)
            resource->setColorSpec(spec);
    }
    // A vector already entered would make the resource report its channels
    // twice.
    bool entered = false;
    // Compares pointers, not contents. A repeated call under the same name finds its vector here,
    // while another name for the same parameter adds a further entry to the resource.
    for (const TextureLevelsPtr& entry : resource->entries())
        entered = entered || entry == levels;
    if (!entered)
        resource->addEntry(levels, {}, {});
    // The reference points into parameterLevels, so it must not be used after clear().
    return levels;
}

} // namespace LUMERIX::brdf
