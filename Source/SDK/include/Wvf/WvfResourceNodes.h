#pragma once
// Resource nodes: the stored data a representation draws on (arrays, images,
// MIP maps, uniform values, colours and spectra) and their containers.

#include <Wvf/WvfContainerNodes.h>

namespace wvf {

// Base of every resource class. Its key "com.orvex.Resource" appears only in
// the container keys of older files; no object of the class is made.
class WvfResourceNode : public WvfRegularNode {
    WVF_ABSTRACT_NODE_TYPE("Resource")
public:
    bool isResource() const override { return true; }
};

class WvfColorNode : public WvfResourceNode { WVF_ABSTRACT_NODE() };
class WvfTrichromaticColorNode : public WvfColorNode { WVF_NODE_TYPE("TrichromaticColor") };
class WvfSpectrumNode : public WvfColorNode { WVF_NODE_TYPE("Spectrum") };

// A stored array (dataset "Data") and its compressed and image forms.
class WvfDataNode : public WvfResourceNode { WVF_NODE_TYPE("Data") };
class WvfJp2kCompressedDataNode : public WvfDataNode { WVF_NODE_TYPE("Jp2kCompressedData") };
class WvfPcaCompressedDataNode : public WvfDataNode { WVF_NODE_TYPE("PcaCompressedData") };
class WvfImageNode : public WvfDataNode { WVF_NODE_TYPE("Image") };

class WvfUniformNode : public WvfResourceNode { WVF_NODE_TYPE("Uniform") };

// Containers that are resources themselves.
class WvfResourceCollectionNode : public WvfCollectionNode<WvfResourceNode, WvfResourceNode> {
    WVF_NODE_TYPE("ResourceCollection")
};
class WvfResourceEnumerationNode : public WvfEnumerationNode<WvfResourceNode, WvfResourceNode> {
    WVF_NODE_TYPE("ResourceEnumeration")
};
// The levels of a MIP map, level 0 first, each a data node.
class WvfMipMapNode : public WvfEnumerationNode<WvfDataNode, WvfResourceNode> { WVF_NODE_TYPE("MipMap") };

} // namespace wvf
