#pragma once
// The material node and the nodes kept at file or material level: colour
// specifications, the editing tool's data and its presets.

#include <Wvf/WvfContainerNodes.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/WvfResourceNodes.h>
#include <Wvf/WvfVersion.h>

namespace wvf {

using WvfRepresentationEnumerationNode = WvfEnumerationNode<WvfRepresentationNode>;

// One material of the file (a child of the "com.orvex.Materials" collection).
class WvfMaterialNode : public WvfRegularNode {
    WVF_NODE_TYPE("Material")
public:
    // The "com.orvex.Representations" enumeration; created (replacing what
    // stands under that name) when asked.
    WvfRepresentationEnumerationNode* representations(bool create);
    WvfRepresentationEnumerationNode* findRepresentations();
    // Number of representations; 0 without the enumeration.
    int representationCount();
    // The representation named by the decimal text of the index; null when absent.
    WvfRepresentationNode* representation(int index);
    // The least stored version over all representations (one without "Version"
    // contributes -1.-1.-1); -1.-1.-1 without representations.
    WvfVersion lowestRepresentationVersion();

    // The "com.orvex.Resources" collection the representations draw on.
    WvfResourceCollectionNode* resources(bool create);
    WvfResourceCollectionNode* findResources();
};

class WvfColorSpecNode : public WvfRegularNode { WVF_NODE_TYPE("ColorSpec") };

class WvfPresetNode : public WvfRegularNode { WVF_NODE_TYPE("Preset") };
class WvfPresetCollectionNode : public WvfCollectionNode<WvfPresetNode> {};

// Data of the editing application, kept in the material's "com.orvex.Lumerix".
class WvfLumerixToolNode : public WvfRegularNode { WVF_ABSTRACT_NODE_TYPE("LumerixTool") };
class WvfLumerixEditNode : public WvfLumerixToolNode { WVF_NODE_TYPE("LumerixEdit") };
class WvfLumerixToolCollectionNode : public WvfCollectionNode<WvfLumerixToolNode> {};

} // namespace wvf
