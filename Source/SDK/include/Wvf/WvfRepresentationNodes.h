#pragma once
// Representation nodes: the forms in which a material's appearance is stored
// (SVBRDF, car paint, factorised BTF, layered combinations) and the models,
// operators and filters they are built from.

#include <Wvf/WvfContainerNodes.h>
#include <Wvf/WvfVersion.h>

namespace wvf {

class WvfRepresentationNode : public WvfRegularNode {
    WVF_ABSTRACT_NODE_TYPE("Representation")
public:
    bool isRepresentation() const override { return true; }
    // The stored "Version" (three int32 values); -1.-1.-1 when it is absent or
    // cannot be read as three values.
    virtual WvfVersion version() const;
};

// A representation that stands for another representation of the file.
class WvfRepresentationLookupNode : public WvfLookupNode<WvfRepresentationNode> {};

class WvfChunkedDataNode : public WvfRepresentationNode { WVF_NODE_TYPE("ChunkedData") };
class WvfDfmfNode : public WvfChunkedDataNode { WVF_NODE_TYPE("Dfmf") };
class WvfDpvfNode : public WvfChunkedDataNode { WVF_NODE_TYPE("Dpvf") };
class WvfBdiNode : public WvfChunkedDataNode { WVF_NODE_TYPE("Bdi") };

class WvfRepresentationOperatorNode : public WvfRepresentationNode { WVF_ABSTRACT_NODE() };
class WvfSummationOperatorNode : public WvfRepresentationOperatorNode { WVF_NODE_TYPE("SummationOperator") };
class WvfSvbrdfNode : public WvfSummationOperatorNode { WVF_NODE_TYPE("Svbrdf") };
class WvfCarpaintNode : public WvfSummationOperatorNode { WVF_NODE_TYPE("Carpaint") };
class WvfMultiplicationOperatorNode : public WvfRepresentationOperatorNode { WVF_NODE_TYPE("MultiplicationOperator") };
// Stored with the format name in front of the key name, unlike its sisters.
class WvfSubtractionOperatorNode : public WvfRepresentationOperatorNode { WVF_NODE_TYPE("WvfSubtractionOperator") };
class WvfDivisionOperatorNode : public WvfRepresentationOperatorNode { WVF_NODE_TYPE("DivisionOperator") };

class WvfLayeredNode : public WvfRepresentationNode { WVF_NODE_TYPE("Layered") };
class WvfSubSurfaceScatteringModelNode : public WvfRepresentationNode { WVF_NODE_TYPE("SubSurfaceScatteringModel") };

class WvfDiffuseModelNode : public WvfRepresentationNode { WVF_ABSTRACT_NODE() };
class WvfLambertDiffuseModelNode : public WvfDiffuseModelNode { WVF_NODE_TYPE("LambertDiffuseModel") };

class WvfSpecularModelNode : public WvfRepresentationNode { WVF_ABSTRACT_NODE() };
class WvfGGXSpecularModelNode : public WvfSpecularModelNode { WVF_NODE_TYPE("GGXSpecularModel") };
class WvfCookTorranceSpecularModelNode : public WvfSpecularModelNode { WVF_NODE_TYPE("CookTorranceSpecularModel") };
class WvfWardSpecularModelNode : public WvfSpecularModelNode { WVF_NODE_TYPE("WardSpecularModel") };
class WvfPhongSpecularModelNode : public WvfSpecularModelNode { WVF_NODE_TYPE("PhongSpecularModel") };
class WvfBlinnPhongSpecularModelNode : public WvfSpecularModelNode { WVF_NODE_TYPE("BlinnPhongSpecularModel") };
class WvfGaussianSpecularModelNode : public WvfSpecularModelNode { WVF_NODE_TYPE("GaussianSpecularModel") };

class WvfSparseRepresentationNode : public WvfRepresentationNode { WVF_NODE_TYPE("SparseRepresentation") };
class WvfTabulatedBrdfNode : public WvfRepresentationNode { WVF_NODE_TYPE("TabulatedBrdf") };
class WvfCarpaintFlakesNode : public WvfRepresentationNode { WVF_NODE_TYPE("CarpaintFlakes") };
class WvfFlakesBtfNode : public WvfRepresentationNode { WVF_NODE_TYPE("FlakesBtf") };

class WvfRepresentationFilterNode : public WvfRepresentationNode { WVF_ABSTRACT_NODE() };
class WvfClearCoatFilterNode : public WvfRepresentationFilterNode { WVF_NODE_TYPE("ClearCoatFilter") };
class WvfDisplacementFilterNode : public WvfRepresentationFilterNode { WVF_NODE_TYPE("DisplacementFilter") };
class WvfTransparencyFilterNode : public WvfRepresentationFilterNode { WVF_NODE_TYPE("TransparencyFilter") };

} // namespace wvf
