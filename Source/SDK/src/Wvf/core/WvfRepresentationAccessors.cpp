// The non-virtual accessors of representation nodes: their parts, the
// resources they draw on, the Layered representations that use them, and the
// enumeration operations that add representations.

#include <Wvf/WvfRepresentationNodes.h>

#include "RepresentationSupport.h"

#include <Wvf/WvfFile.h>
#include <Wvf/WvfNodes.h>
#include <Wvf/WvfTreeWalk.h>

#include <algorithm>
#include <variant>

namespace wvf {
namespace {

template <class T>
bool containsGroup(const std::vector<T*>& list, const WvfBaseNode* node)
{
    // Membership goes by group and not by pointer, since one resource may be present as several
    // node objects.
    return std::any_of(list.begin(), list.end(), [&](const WvfBaseNode* n) { return isSameGroup(n, node); });
}

// The nodes below `start` in depth-first pre-order, children in creation
// order, each node and each group once.
std::vector<WvfBaseNode*> nodesBelow(WvfBaseNode* start)
{
    std::vector<WvfBaseNode*> order;
    // The nodes are gathered first and examined afterwards, so callers can go over the same list
    // more than once, as usedResources() does.
    forEachBelow(start, true, [&order](WvfBaseNode* node) {
        order.push_back(node);
        return true;
    });
    return order;
}

} // namespace

// ---- Default sizes ---------------------------------------------------------------------

float defaultSizeMM(WvfRepresentationNode& node, bool width)
{
    std::vector<WvfResourceNode*> used;
    node.usedResources(used);
    // Zero stands for "no size known" all through this function, including its result. The size is
    // the largest found, taken for width and height separately, so the two may come from different
    // resources.
    float size = 0.0f;
    for (WvfResourceNode* r : used)
        size = std::max(size, width ? r->widthMM(0.0f, true) : r->heightMM(0.0f, true));
    // Consulted only if the resources in use gave no size, and only for this one representation
    // class: the material's "CARPAINT" resource is looked up by name, as the operators did not
    // lead to a size.
    if (size == 0.0f && node.representationClass() == ERepresentationClass::fromIndex(2)) {
        WvfResourceCollectionNode* resources = node.findMaterialResources();
        if (auto* carpaint = resources ? resources->getChildAs<WvfResourceNode>("CARPAINT") : nullptr)
            size = std::max(size, width ? carpaint->widthMM(0.0f, false) : carpaint->heightMM(0.0f, false));
    }
    // The stated size joins the maximum and is not just a fallback: resources of 40 and 60 mm with
    // a stated 50 give 60, and with a stated 80 give 80.
    if (WvfRepresentationInfoNode* info = node.representationInfo())
        size = std::max(size, width ? info->widthMMOr(0.0f) : info->heightMMOr(0.0f));
    return size;
}

int defaultSizePixels(WvfRepresentationNode& node, bool width)
{
    std::vector<WvfResourceNode*> used;
    node.usedResources(used);
    // Works like defaultSizeMM() but in pixels and without the step for "CARPAINT"; again 0 means
    // that nothing states a size.
    int size = 0;
    for (WvfResourceNode* r : used)
        size = std::max(size, width ? r->widthPixels(0, true) : r->heightPixels(0, true));
    if (WvfRepresentationInfoNode* info = node.representationInfo())
        size = std::max(size, width ? info->widthPixelOr(0) : info->heightPixelOr(0));
    return size;
}

// ---- Parts ---------------------------------------------------------------------------------

WvfRepresentationInfoNode* WvfRepresentationNode::representationInfo()
{
    // Starts at this representation and climbs, so a nested model or filter without metadata gets
    // that of the nearest enclosing representation that has some.
    for (WvfRepresentationNode* r = this; r; r = r->enclosingRepresentation())
        if (auto* info = r->getChildAs<WvfRepresentationInfoNode>("com.orvex.MetaData"))
            return info;
    return nullptr;
}

std::string WvfRepresentationNode::processingInfoReference(const std::string& fallback) const
{
    // Gives the text as stored, with its macros unexpanded; processingInfo() is the way to the
    // node itself.
    return readReferenceOr("ProcessingInfo", false, fallback);
}

WvfProcessingInfoNode* WvfRepresentationNode::processingInfo()
{
    // The direct reference has precedence. A reference that leads nowhere or to another kind of
    // node is treated like a missing one and the search goes on by name.
    if (auto* info = dynamic_cast<WvfProcessingInfoNode*>(referencedNode("ProcessingInfo", std::string())))
        return info;
    // The second way takes a name from the metadata, possibly that of an enclosing representation,
    // and looks it up among the processing infos of the material.
    WvfRepresentationInfoNode* representation = representationInfo();
    const std::string name = representation ? representation->processingInfoName(std::string()) : std::string();
    if (name.empty())
        return nullptr;
    WvfMaterialNode* material = enclosingMaterial();
    auto* all = material ? material->processingInfos() : nullptr;
    return all ? all->getChildAs<WvfProcessingInfoNode>(name) : nullptr;
}

WvfResourceOperatorCollectionNode* WvfRepresentationNode::findResources()
{
    // The collection may be stored under either of two names. The order matters if both exist:
    // "com.orvex.Resources" wins.
    if (auto* all = getChildAs<WvfResourceOperatorCollectionNode>("com.orvex.Resources"))
        return all;
    return getChildAs<WvfResourceOperatorCollectionNode>("com.orvex.Sources");
}

WvfResourceOperatorCollectionNode* WvfRepresentationNode::resources(bool create)
{
    // A collection under the other name is found here and used further, so creating does not put a
    // second, empty one beside it that would then hide it.
    if (WvfResourceOperatorCollectionNode* all = findResources())
        return all;
    return create ? createChildAs<WvfResourceOperatorCollectionNode>("com.orvex.Resources", true) : nullptr;
}

WvfRepresentationEnumerationNode* WvfRepresentationNode::operands()
{
    // Lookup only; operandsOrCreate() is the variant that may change the file.
    return getChildAs<WvfRepresentationEnumerationNode>("com.orvex.Operands");
}

WvfRepresentationEnumerationNode* WvfRepresentationNode::operandsOrCreate(bool create)
{
    return getOrCreateChildAs<WvfRepresentationEnumerationNode>("com.orvex.Operands", create);
}

WvfRepresentationNode* WvfRepresentationNode::input()
{
    return getChildAs<WvfRepresentationNode>("com.orvex.Input");
}

WvfAbstractSamplerNode* WvfRepresentationNode::sampler()
{
    return getChildAs<WvfAbstractSamplerNode>("com.orvex.Sampler");
}

WvfAbstractSamplerNode* WvfRepresentationNode::createSampler(const std::string& typeKey)
{
    // The type key decides the class of the new child; the result is null if nothing was created
    // or if that class is not a sampler.
    return dynamic_cast<WvfAbstractSamplerNode*>(createChild("com.orvex.Sampler", typeKey, true));
}

WvfMipMapCollectionNode* WvfRepresentationNode::previewImages(bool create)
{
    return getOrCreateChildAs<WvfMipMapCollectionNode>("com.orvex.PreviewImages", create);
}

WvfHemisphereLUTCollectionNode* WvfRepresentationNode::hemisphereLUTs(bool create)
{
    // A collection under this name is used if present; a new one is made under
    // "com.orvex.HemisphereLUTs".
    if (auto* all = getChildAs<WvfHemisphereLUTCollectionNode>("com.orvex.HemisphereLUTCollection"))
        return all;
    return getOrCreateChildAs<WvfHemisphereLUTCollectionNode>("com.orvex.HemisphereLUTs", create);
}

WvfSpectrumArrayNode* WvfRepresentationNode::exampleReflectanceSpectra()
{
    return getChildAs<WvfSpectrumArrayNode>("ExampleReflectanceSpectra");
}

WvfResourceOperatorNode* WvfRepresentationNode::heightResource()
{
    WvfResourceOperatorCollectionNode* all = findResources();
    if (!all)
        return nullptr;
    // The current name is tried before the legacy one, so an operator under "Height" hides one
    // under "legacy.Height".
    if (auto* op = all->getChildAs<WvfResourceOperatorNode>("Height"))
        return op;
    return all->getChildAs<WvfResourceOperatorNode>("legacy.Height");
}

WvfResourceOperatorNode* WvfRepresentationNode::lobesResource()
{
    WvfResourceOperatorCollectionNode* all = findResources();
    if (!all)
        return nullptr;
    // Here the legacy name is in the singular, "legacy.Lobe", so it cannot be formed by putting a
    // prefix before the current name.
    if (auto* op = all->getChildAs<WvfResourceOperatorNode>("Lobes"))
        return op;
    return all->getChildAs<WvfResourceOperatorNode>("legacy.Lobe");
}

// ---- Parameter channels ------------------------------------------------------------------

WvfResourceOperatorNode* WvfRepresentationNode::channelResource(const std::string& name, const std::string& olderName)
{
    WvfResourceOperatorCollectionNode* all = findResources();
    if (!all)
        return nullptr;
    // The general form of the lookups above: the current name first, then the older one. Any kind
    // of resource operator is accepted, unlike in channelResourceOrCreate().
    if (auto* op = all->getChildAs<WvfResourceOperatorNode>(name))
        return op;
    return all->getChildAs<WvfResourceOperatorNode>(olderName);
}

WvfResourceLookupOperatorNode* WvfRepresentationNode::channelResourceOrCreate(const std::string& name,
                                                                              const std::string& olderName, bool create)
{
    // With create true the collection itself may be made here, before it is known whether the
    // channel exists.
    WvfResourceOperatorCollectionNode* all = resources(create);
    if (!all)
        return nullptr;
    if (auto* op = all->getChildAs<WvfResourceLookupOperatorNode>(name))
        return op;
    // A channel under its older name is returned as it is and not renamed; new ones get the
    // current name.
    if (auto* op = all->getChildAs<WvfResourceLookupOperatorNode>(olderName))
        return op;
    return create ? all->createTypedChild<WvfResourceLookupOperatorNode>(name, true) : nullptr;
}

namespace {

using namespace resource;

// A channel that the representation lacks is null and matches no operator.
bool same(const WvfBaseNode* a, const WvfBaseNode* b) { return b && isSameGroup(a, b); }

int parameterInRepresentation(WvfRepresentationNode* r, const WvfResourceOperatorNode* top)
{
    // The first class that matches decides, even when none of its channels does.
    if (dynamic_cast<WvfDiffuseModelNode*>(r)) {
        if (same(top, r->colorResource()))
            return DiffuseColor;
        if (same(top, r->normalResource()))
            return DiffuseNormal;
        if (same(top, r->heightResource()))
            return SvbrdfHeight;
        return NoParameter;
    }
    if (dynamic_cast<WvfSpecularModelNode*>(r)) {
        if (same(top, r->colorResource()))
            return SpecularColor;
        if (same(top, r->normalResource()))
            return DiffuseNormal;
        // The Gaussian model is a kind of specular model, so the same channel has to be told apart
        // here by the class of the node.
        if (same(top, r->lobesResource()))
            return dynamic_cast<WvfGaussianSpecularModelNode*>(r) ? SpecularGaussianLobes : SpecularLobes;
        if (same(top, r->anisoRotationResource()))
            return SpecularAnisoRotation;
        if (same(top, r->fresnelResource()))
            return SpecularFresnel;
        if (same(top, r->heightResource()))
            return SvbrdfHeight;
        return NoParameter;
    }
    if (auto* svbrdf = dynamic_cast<WvfSvbrdfNode*>(r)) {
        // Called through the SVBRDF type, whose heightResource() also falls back to the height of
        // its diffuse model; an operator of that model can therefore match here.
        if (same(top, svbrdf->heightResource()))
            return SvbrdfHeight;
        if (same(top, r->alphaResource()))
            return SvbrdfAlpha;
        return NoParameter;
    }
    if (dynamic_cast<WvfClearCoatFilterNode*>(r)) {
        if (same(top, r->iorResource()))
            return ClearCoatIOR;
        if (same(top, r->normalResource()))
            return ClearCoatNormal;
        if (same(top, r->colorResource()))
            return ClearCoatColor;
        return NoParameter;
    }
    // From here on each class has a single channel, so the answer is that channel's parameter or
    // none.
    if (dynamic_cast<WvfDisplacementFilterNode*>(r))
        return same(top, r->heightResource()) ? DisplacementHeight : NoParameter;
    if (dynamic_cast<WvfTransparencyFilterNode*>(r))
        return same(top, r->alphaResource()) ? TransparencyAlpha : NoParameter;
    if (dynamic_cast<WvfTabulatedBrdfNode*>(r))
        return same(top, r->dataResource()) ? TabulatedBrdfData : NoParameter;
    if (dynamic_cast<WvfFlakesBtfNode*>(r))
        return same(top, r->dataResource()) ? FlakesBtfData : NoParameter;
    return NoParameter;
}

} // namespace

int parameterOfOperator(WvfResourceOperatorNode* op)
{
    // An operator that is not inside a resource collection belongs to no channel.
    if (!op || !op->enclosingResources())
        return resource::NoParameter;
    // Operators can be nested, but a channel is known by its outermost operator. The loop runs on
    // to the root and keeps the last operator met: for a lookup inside an operator stored as the
    // colour channel, top becomes that channel's operator, and the answer is the colour parameter.
    WvfResourceOperatorNode* top = op;
    for (WvfBaseNode* p = op->parent(); p; p = p->parent())
        if (auto* above = dynamic_cast<WvfResourceOperatorNode*>(p))
            top = above;
    WvfRepresentationNode* r = op->enclosingRepresentation();
    return r ? parameterInRepresentation(r, top) : resource::NoParameter;
}

// ---- Questions over the tree ------------------------------------------------------------

void WvfRepresentationNode::lookupOperators(std::vector<WvfResourceLookupOperatorNode*>& list, bool distinct)
{
    list.clear();
    std::vector<std::vector<std::string>> lists;
    for (WvfBaseNode* node : nodesBelow(this)) {
        auto* op = dynamic_cast<WvfResourceLookupOperatorNode*>(node);
        if (!op)
            continue;
        // With distinct, operators count as equal when their location lists are equal, including
        // the order. The first in tree order stays; the same two locations the other way round
        // make a different entry.
        if (distinct) {
            std::vector<std::string> locations;
            op->resourceLocations(locations);
            if (std::find(lists.begin(), lists.end(), locations) != lists.end())
                continue;
            lists.push_back(std::move(locations));
        }
        list.push_back(op);
    }
}

void WvfRepresentationNode::usedResources(std::vector<WvfResourceNode*>& list)
{
    list.clear();
    // The list serves two passes: first the lookup operators and then, if needed, the chunk lookup
    // operators.
    const std::vector<WvfBaseNode*> below = nodesBelow(this);

    std::vector<WvfResourceLookupOperatorNode*> operators;
    // Runs parallel to operators: lists[k] holds the locations of operators[k], so both have to be
    // extended together.
    std::vector<std::vector<std::string>> lists;
    for (WvfBaseNode* node : below) {
        if (auto* op = dynamic_cast<WvfResourceLookupOperatorNode*>(node)) {
            std::vector<std::string> locations;
            op->resourceLocations(locations);
            if (std::find(lists.begin(), lists.end(), locations) == lists.end()) {
                lists.push_back(std::move(locations));
                operators.push_back(op);
            }
        }
    }

    // One lookup operator inside a chunk lookup operator is enough to set this for the whole
    // representation, and the second pass over the chunk tables is then left out.
    bool insideChunks = false;
    for (std::size_t k = 0; k < operators.size(); ++k) {
        WvfResourceLookupOperatorNode* op = operators[k];
        insideChunks = insideChunks || op->enclosingChunkLookupOperator() != nullptr;
        WvfResourceCollectionNode* context = op->findMaterialResources();
        // An operator without material resources to search in has a null context and adds nothing.
        // Locations that do not resolve are skipped, and different locations that lead to the same
        // group add one entry.
        for (std::size_t i = 0; context && i < lists[k].size(); ++i) {
            WvfResourceNode* found = WvfResourceOperatorNode::resolveSource(context, lists[k][i]);
            if (found && !containsGroup(list, found))
                list.push_back(found);
        }
    }
    if (insideChunks)
        return;

    WvfResourceCollectionNode* resources = findMaterialResources();
    if (!resources)
        return;
    for (WvfBaseNode* node : below) {
        auto* chunks = dynamic_cast<WvfChunkLookupOperatorNode*>(node);
        // Declared inside the loop, so each chunk operator starts with empty lists and nothing
        // from an earlier one is resolved again.
        std::vector<std::string> locations;
        std::vector<WvfChunkLookupOperatorNode::ChannelChunk> pairs;
        if (!chunks)
            continue;
        try {
            if (!chunks->channelChunkPairs(locations, pairs))
                continue;
        } catch (const std::bad_variant_access&) {
            // A chunk table of the wrong shape names no resources; listing
            // what a representation uses never fails on it.
            continue;
        }
        for (const std::string& location : locations) {
            WvfResourceNode* found = WvfResourceOperatorNode::resolveSource(resources, location);
            // Checked against the whole list, so resources found in the first pass are not added
            // again.
            if (found && !containsGroup(list, found))
                list.push_back(found);
        }
    }
}

void WvfRepresentationNode::layeredUsers(std::vector<WvfLayeredNode*>& list)
{
    list.clear();
    WvfMaterialNode* material = enclosingMaterial();
    // The search covers the materials that share a collection with this one. A material whose
    // parent is not such a collection, or a representation outside a material, gives an empty
    // list.
    auto* materials = material ? dynamic_cast<WvfMaterialCollectionNode*>(material->parent()) : nullptr;
    if (!materials)
        return;
    const int materialTotal = materials->childCount();
    for (int i = 0; i < materialTotal; ++i) {
        auto* m = dynamic_cast<WvfMaterialNode*>(materials->childAt(i, false));
        // Looked up, never created: asking must not change the file.
        WvfRepresentationEnumerationNode* all = m ? m->findRepresentations() : nullptr;
        const int count = all ? all->childCount() : 0;
        for (int j = 0; j < count; ++j) {
            // Looks at the direct members of each material; a layered node nested inside another
            // representation is not listed.
            auto* layered = dynamic_cast<WvfLayeredNode*>(all->member(j));
            WvfRepresentationEnumerationNode* parts = layered ? layered->operands() : nullptr;
            const int partCount = parts ? parts->childCount() : 0;
            for (int k = 0; k < partCount; ++k) {
                auto* lookup = dynamic_cast<WvfRepresentationLookupNode*>(parts->member(k));
                // A lookup that does not resolve gives null, which isSameGroup() answers with
                // false.
                if (lookup && isSameGroup(lookup->resolve(), this)) {
                    list.push_back(layered);
                    // Leaves the operands after the first match, so a layered representation that
                    // uses this one in several layers is listed once.
                    break;
                }
            }
        }
    }
}

// ---- SVBRDF --------------------------------------------------------------------------------

namespace {
template <class T>
T* firstOperandOf(WvfRepresentationNode& node)
{
    WvfRepresentationEnumerationNode* all = node.operands();
    const int count = all ? all->childCount() : 0;
    // The order of the operands decides: if two of them are of class T, the one with the lower
    // index is returned. Operands of other kinds are passed over.
    for (int i = 0; i < count; ++i)
        if (auto* found = dynamic_cast<T*>(all->member(i)))
            return found;
    return nullptr;
}
} // namespace

// Null if the SVBRDF has no such operand, which heightResource() below allows for.
WvfDiffuseModelNode* WvfSvbrdfNode::diffuseModelNode() { return firstOperandOf<WvfDiffuseModelNode>(*this); }
WvfSpecularModelNode* WvfSvbrdfNode::specularModelNode() { return firstOperandOf<WvfSpecularModelNode>(*this); }
WvfClearCoatFilterNode* WvfSvbrdfNode::clearCoatNode() { return firstOperandOf<WvfClearCoatFilterNode>(*this); }

WvfResourceOperatorNode* WvfSvbrdfNode::heightResource()
{
    // The qualified name calls the base class version; an unqualified call would come back to this
    // function without end.
    if (WvfResourceOperatorNode* own = WvfRepresentationNode::heightResource())
        return own;
    // Without a height of its own, the SVBRDF takes that of its first diffuse model, if that has
    // one.
    WvfDiffuseModelNode* diffuse = diffuseModelNode();
    return diffuse ? diffuse->heightResource() : nullptr;
}

// ---- Enumerations of representations ------------------------------------------------------

namespace detail {

WvfRepresentationNode* appendRepresentation(WvfBaseNode* enumeration, const std::string& typeKey)
{
    if (!enumeration)
        return nullptr;
    // Members are named by their number from 0, so the child count is the next free name: with
    // members "0", "1" and "2" the new one is "3". This relies on numbering without gaps.
    const std::string name = intToText(enumeration->childCount());
    WvfBaseNode* created = enumeration->createChild(name, typeKey, false);
    if (!created)
        return nullptr;
    // The type key comes from the caller and may stand for a node that is not a representation, so
    // the class has to be checked after creation.
    auto* representation = dynamic_cast<WvfRepresentationNode*>(created);
    if (!representation)
        enumeration->removeChild(name);   // leave no stray member behind
    return representation;
}

WvfClearCoatFilterNode* appendClearCoatFilter(WvfBaseNode* enumeration)
{
    if (!enumeration)
        return nullptr;
    // Numbers the new member as appendRepresentation() does. The class is fixed by the template
    // argument, so no check of the created node is needed.
    return enumeration->createTypedChild<WvfClearCoatFilterNode>(intToText(enumeration->childCount()), false);
}

} // namespace detail
} // namespace wvf
