// The parts of the material node that the file itself needs: finding
// representations and resources, and the versions from which the file's
// format version is computed.

#include <Wvf/WvfMaterialNodes.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace wvf {

WvfRepresentationEnumerationNode* WvfMaterialNode::representations(bool create)
{
    // With create true this may change the file, so plain questions go through
    // findRepresentations() instead.
    return getOrCreateChildAs<WvfRepresentationEnumerationNode>("com.orvex.Representations", create);
}

WvfRepresentationEnumerationNode* WvfMaterialNode::findRepresentations()
{
    return getChildAs<WvfRepresentationEnumerationNode>("com.orvex.Representations");
}

int WvfMaterialNode::representationCount()
{
    WvfRepresentationEnumerationNode* all = findRepresentations();
    return all ? all->childCount() : 0;
}

WvfRepresentationNode* WvfMaterialNode::representation(int index)
{
    WvfRepresentationEnumerationNode* all = findRepresentations();
    // The index counts the members of the collection. The result may be null even for an index
    // below representationCount(), and the loops over representations test for that.
    return all ? all->member(index) : nullptr;
}

WvfVersion WvfMaterialNode::lowestRepresentationVersion()
{
    const int count = representationCount();
    // No representations gives the same -1 version that an unreadable member gives below.
    if (count == 0)
        return WvfVersion(-1, -1, -1);
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // Starting from the largest possible version lets the first member replace it. For example,
    // versions 1.2.0 and 1.1.0 give 1.1.0.
    WvfVersion lowest(kMax, kMax, kMax);
    for (int i = 0; i < count; ++i) {
        WvfRepresentationNode* r = representation(i);
        // A member that is not readable as a representation enters as -1.-1.-1 and so becomes the
        // lowest, instead of being ignored. This reads version(), whereas the choice of a
        // representation to show uses effectiveVersion().
        const WvfVersion v = r ? r->version() : WvfVersion(-1, -1, -1);
        lowest = std::min(lowest, v);
    }
    return lowest;
}

WvfResourceCollectionNode* WvfMaterialNode::resources(bool create)
{
    return getOrCreateChildAs<WvfResourceCollectionNode>("com.orvex.Resources", create);
}

WvfResourceCollectionNode* WvfMaterialNode::findResources()
{
    return getChildAs<WvfResourceCollectionNode>("com.orvex.Resources");
}

} // namespace wvf
