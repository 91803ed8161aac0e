#pragma once
// The material node and the nodes kept at file or material level: colour
// specifications, the editing tool's data and its presets.

#include <Wvf/WvfContainerNodes.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/WvfResourceNodes.h>
#include <Wvf/WvfVersion.h>

#include <vector>

namespace wvf {

class WvfLumerixToolCollectionNode;
class WvfLumerixEditNode;
class WvfMetaDataNode;
class WvfProcessingInfoNode;
using WvfMetaDataCollectionNode = WvfCollectionNode<WvfMetaDataNode>;
using WvfProcessingInfoCollectionNode = WvfCollectionNode<WvfProcessingInfoNode>;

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

    // The representation to show: the one at "IndexOfPreferredRepresentation"
    // when that exists and its effective version is supported, else the one
    // at bestRepresentationIndex(); null when there is none.
    WvfRepresentationNode* preferredRepresentation();
    // The first representation of the highest supported effective version;
    // -1 when there is none.
    int bestRepresentationIndex();
    // True without representations, or when every one is Layered.
    bool hasOnlyLayeredRepresentations();
    // True when a Layered representation of the file uses one of this
    // material's representations. Looks only: nothing is created.
    bool hasRepresentationUsedByLayered();
    // The materials (each once) whose representations this material's Layered
    // representations look up; the material itself among them when it uses
    // its own.
    void layeredSourceMaterials(std::vector<WvfMaterialNode*>& materials);

    // The "com.orvex.Resources" collection the representations draw on.
    WvfResourceCollectionNode* resources(bool create);
    WvfResourceCollectionNode* findResources();
    // "com.orvex.MetaData" and "com.orvex.ProcessingInfos", never created.
    WvfMetaDataCollectionNode* metaData();
    // The same child name taken as a single metadata node (the base node's
    // reader). With create set it replaces the collection: only for writers
    // that mean to.
    using WvfBaseNode::metaData;
    WvfProcessingInfoCollectionNode* processingInfos();
    // The editing application's data "com.orvex.Lumerix".
    WvfLumerixToolCollectionNode* lumerixTools(bool create);
    // lumerixTools(create), then its "lumerix.edit" (create).
    WvfLumerixEditNode* lumerixEdit(bool create);
};

// A colour specification. Its format version lives in "Version" like a
// representation's, but a colour spec without one is version 1.0.0.
class WvfColorSpecNode : public WvfRegularNode {
    WVF_NODE_TYPE("ColorSpec")
public:
    // Writes "Version" (removes it for 1.0.0). With raiseEnclosing, the
    // enclosing representations end with at least this version; with
    // updateFile, the file recomputes its own version.
    virtual void setVersion(const WvfVersion& version, bool raiseEnclosing, bool updateFile);
    virtual bool hasVersion() const;
    // The stored triple; 1.0.0 when it is absent or not three int32 values.
    virtual WvfVersion version() const;
    virtual int versionMajor() const;
    virtual int versionMinor() const;
    virtual int versionRevision() const;
};

class WvfPresetNode : public WvfRegularNode { WVF_NODE_TYPE("Preset") };
class WvfPresetCollectionNode : public WvfCollectionNode<WvfPresetNode> {};

// Data of the editing application, kept in the material's "com.orvex.Lumerix".
class WvfLumerixToolNode : public WvfRegularNode { WVF_ABSTRACT_NODE_TYPE("LumerixTool") };
class WvfLumerixEditNode : public WvfLumerixToolNode {
    WVF_NODE_TYPE("LumerixEdit")
public:
    // The child "Presets", created when asked.
    WvfPresetCollectionNode* presets(bool create);
};
class WvfLumerixToolCollectionNode : public WvfCollectionNode<WvfLumerixToolNode> {
public:
    // The child "lumerix.edit"; created when asked, once the registry has
    // shown that it makes an edit node for the key.
    WvfLumerixEditNode* lumerixEdit(bool create);
};

} // namespace wvf
