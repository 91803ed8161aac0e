// The material node's questions about its representations (which one to
// show, whether they are layered or used by layered ones), its metadata,
// processing information and the editing application's data.

#include <Wvf/WvfMaterialNodes.h>

#include <Wvf/WvfNodes.h>

#include <algorithm>
#include <cstdint>

namespace wvf {

// ---- Choosing a representation ------------------------------------------------------

int WvfMaterialNode::bestRepresentationIndex()
{
    // The lookup does not create the collection, so asking a material without one leaves the file
    // as it is and gives -1.
    WvfRepresentationEnumerationNode* all = findRepresentations();
    if (!all)
        return -1;
    // The search starts below every real version, so the first supported member replaces it. The
    // comparison further down is strict, so of equal versions the lowest index wins: supported
    // versions 1.0.0, 2.0.0, 2.0.0 give index 1. If no member is supported, result stays -1.
    WvfVersion best(-1, -1, -1);
    int result = -1;
    const int count = all->childCount();
    for (int i = 0; i < count; ++i) {
        WvfRepresentationNode* r = all->member(i);
        // A member that cannot be had as a representation is skipped but still counts, so that
        // result stays an index into the whole collection, as representation() expects.
        if (!r)
            continue;
        const WvfVersion v = r->effectiveVersion();
        if (v.isSupported() && v > best) {
            best = v;
            result = i;
        }
    }
    return result;
}

// Takes the index stored in the file if it is usable, else the supported member with the highest
// version from bestRepresentationIndex(). Null means that neither way found one, so callers have
// to test the result.
WvfRepresentationNode* WvfMaterialNode::preferredRepresentation()
{
    std::int32_t index = -1;
    // A missing dataset and a stored negative index both mean that no preference is stated, and
    // both lead to the search by version below.
    if (readIntArray("IndexOfPreferredRepresentation", &index, 1) && index >= 0) {
        WvfRepresentationNode* r = representation(index);
        // Never one this system cannot read, whatever the file prefers.
        if (r && r->effectiveVersion().isSupported())
            return r;
    }
    const int best = bestRepresentationIndex();
    return best < 0 ? nullptr : representation(best);
}

// ---- Layered representations ----------------------------------------------------------

bool WvfMaterialNode::hasOnlyLayeredRepresentations()
{
    // The test is on the representation class, not on the C++ type of the node;
    // layeredSourceMaterials() asks for both.
    const ERepresentationClass layered = ERepresentationClass::fromIndex(4);
    const int count = representationCount();
    for (int i = 0; i < count; ++i) {
        WvfRepresentationNode* r = representation(i);
        // A member that cannot be read counts as not layered, so one such member makes the answer
        // false.
        if (!r || r->representationClass() != layered)
            return false;
    }
    // This is also reached when there are no representations at all, so a caller that needs at
    // least one has to check representationCount() as well.
    return true;
}

bool WvfMaterialNode::hasRepresentationUsedByLayered()
{
    const int count = representationCount();
    std::vector<WvfLayeredNode*> users;
    for (int i = 0; i < count; ++i) {
        if (WvfRepresentationNode* r = representation(i)) {
            // layeredUsers() clears the list before filling it, so one vector serves for all
            // rounds and holds only the users of the current representation. Each call walks all
            // materials of the collection, hence the return at the first hit.
            r->layeredUsers(users);
            if (!users.empty())
                return true;
        }
    }
    return false;
}

void WvfMaterialNode::layeredSourceMaterials(std::vector<WvfMaterialNode*>& materials)
{
    // Whatever the caller had in the list is dropped. The result holds each source material once,
    // in the order in which the operands first lead to it.
    materials.clear();
    const ERepresentationClass layeredClass = ERepresentationClass::fromIndex(4);
    const int count = representationCount();
    for (int i = 0; i < count; ++i) {
        auto* layered = dynamic_cast<WvfLayeredNode*>(representation(i));
        if (!layered || layered->representationClass() != layeredClass)
            continue;
        WvfRepresentationEnumerationNode* parts = layered->operands();
        const int partCount = parts ? parts->childCount() : 0;
        for (int k = 0; k < partCount; ++k) {
            // Operands that are not lookups, lookups that do not resolve and targets without a
            // parent material are passed over silently; the list may therefore be shorter than the
            // number of operands.
            auto* lookup = dynamic_cast<WvfRepresentationLookupNode*>(parts->member(k));
            WvfRepresentationNode* target = lookup ? lookup->resolve() : nullptr;
            WvfMaterialNode* source = target ? target->parentMaterial() : nullptr;
            // Compared by group rather than by pointer, because one material may be reached as
            // different node objects. Two layers taken from the same material add it once.
            if (source && std::none_of(materials.begin(), materials.end(),
                                       [&](const WvfMaterialNode* m) { return isSameGroup(m, source); }))
                materials.push_back(source);
        }
    }
}

// ---- Parts -------------------------------------------------------------------------------

WvfMetaDataCollectionNode* WvfMaterialNode::metaData()
{
    return getChildAs<WvfMetaDataCollectionNode>("com.orvex.MetaData");
}

WvfProcessingInfoCollectionNode* WvfMaterialNode::processingInfos()
{
    return getChildAs<WvfProcessingInfoCollectionNode>("com.orvex.ProcessingInfos");
}

WvfLumerixToolCollectionNode* WvfMaterialNode::lumerixTools(bool create)
{
    return getOrCreateChildAs<WvfLumerixToolCollectionNode>("com.orvex.Lumerix", create);
}

WvfLumerixEditNode* WvfMaterialNode::lumerixEdit(bool create)
{
    // The create flag goes down both levels: with true, a missing tool collection and a missing
    // edit node are both made; with false, either one missing gives null.
    WvfLumerixToolCollectionNode* tools = lumerixTools(create);
    return tools ? tools->lumerixEdit(create) : nullptr;
}

WvfLumerixEditNode* WvfLumerixToolCollectionNode::lumerixEdit(bool create)
{
    // An existing edit node is returned whatever create says, so repeated calls with true do not
    // add a second one.
    if (auto* edit = getChildAs<WvfLumerixEditNode>("lumerix.edit"))
        return edit;
    return create ? createTypedChild<WvfLumerixEditNode>("lumerix.edit", true) : nullptr;
}

WvfPresetCollectionNode* WvfLumerixEditNode::presets(bool create)
{
    return getOrCreateChildAs<WvfPresetCollectionNode>("Presets", create);
}

WvfPresetCollectionNode* WvfBaseNode::materialPresets(bool create)
{
    // Works from a node inside a material by going up to the material and then down through the
    // tool collection, the edit node and its presets. With create true, each of these three levels
    // may be added to the file; without an enclosing material nothing is made.
    WvfMaterialNode* material = enclosingMaterial();
    WvfLumerixEditNode* edit = material ? material->lumerixEdit(create) : nullptr;
    return edit ? edit->presets(create) : nullptr;
}

} // namespace wvf
