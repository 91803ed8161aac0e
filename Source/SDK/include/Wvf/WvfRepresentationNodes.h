#pragma once
// Representation nodes: the forms in which a material's appearance is stored
// (SVBRDF, car paint, factorised BTF, layered combinations) and the models,
// operators and filters they are built from.
//
// A representation's data lie in resources reached through the resource
// operators of its "com.orvex.Resources" collection; its parts (models,
// filters, layers) are representation nodes in its "com.orvex.Operands"
// enumeration or its "com.orvex.Input" child. Missing parts answer none, -1,
// -1.-1.-1, 0 or the given default; nothing here throws for missing data.

#include <Wvf/RepresentationParameters.h>
#include <Wvf/WvfContainerNodes.h>
#include <Wvf/WvfEnums.h>
#include <Wvf/WvfVersion.h>

#include <string>
#include <vector>

namespace wvf {

class WvfAbstractSamplerNode;
class WvfHemisphereLUTNode;
class WvfMipMapNode;
class WvfProcessingInfoNode;
class WvfRepresentationInfoNode;
class WvfResourceLookupOperatorNode;
class WvfResourceNode;
class WvfResourceOperatorNode;
class WvfSpectrumArrayNode;
class WvfLayeredNode;
class WvfCarpaintFlakesNode;
class WvfRepresentationNode;

using WvfRepresentationEnumerationNode = WvfEnumerationNode<WvfRepresentationNode>;
using WvfResourceOperatorCollectionNode = WvfCollectionNode<WvfResourceOperatorNode>;
using WvfMipMapCollectionNode = WvfCollectionNode<WvfMipMapNode>;
using WvfHemisphereLUTCollectionNode = WvfCollectionNode<WvfHemisphereLUTNode>;

class WvfRepresentationNode : public WvfRegularNode {
    WVF_ABSTRACT_NODE_TYPE("Representation")
public:
    bool isRepresentation() const override { return true; }

    // ---- Virtual operations ------------------------------------------------

    // The lowest format version able to hold this representation.
    virtual WvfVersion minimumFormatVersion();
    // Writes "Version" (removes it for -1.-1.-1). With raiseEnclosing, every
    // enclosing representation ends with at least this version; with
    // updateFile, the file recomputes its own version.
    virtual void setVersion(const WvfVersion& version, bool raiseEnclosing, bool updateFile);
    // "Version" exists, whatever it holds.
    virtual bool hasVersion() const;
    // The stored "Version" (three int32 values); -1.-1.-1 when it is absent or
    // cannot be read as three values.
    virtual WvfVersion version() const;
    virtual int versionMajor() const;
    virtual int versionMinor() const;
    virtual int versionRevision() const;
    // Physical size: the largest of the used resources, the car paint
    // resource "CARPAINT" (CarPaint2 only) and the representation info.
    virtual float widthMM();
    virtual float heightMM();
    // Pixel size: the largest of the used resources and the representation info.
    virtual int widthPixels();
    virtual int heightPixels();
    // The class the node's own class stands for; false (value untouched) for
    // the classes that stand for none.
    virtual bool ownRepresentationClass(ERepresentationClass& value) const;
    // The name of representationClass(); empty for none.
    virtual std::wstring description();
    // The class's own description (description()).
    std::wstring defaultDescription() { return description(); }

    // ---- Class and description ---------------------------------------------

    // "RepresentationClass" ("CPA2" is CarPaint2); else the class of the
    // enclosing representation; else ownRepresentationClass; else the key name
    // of the node's class, entered at run time.
    ERepresentationClass representationClass();
    // "RepresentationDescription", else description().
    std::wstring representationDescription();
    // The stored version when there is one, else minimumFormatVersion().
    WvfVersion effectiveVersion();

    // ---- Parts ---------------------------------------------------------------

    // "com.orvex.MetaData" of this or the nearest enclosing representation
    // that has one.
    WvfRepresentationInfoNode* representationInfo();
    // The reference "ProcessingInfo", else the material's processing info
    // named by the representation info's "RProcessingInfo".
    WvfProcessingInfoNode* processingInfo();
    std::string processingInfoReference(const std::string& fallback) const;
    // "com.orvex.Resources", else the older "com.orvex.Sources"; created under
    // the first name when asked.
    WvfResourceOperatorCollectionNode* resources(bool create);
    WvfResourceOperatorCollectionNode* findResources();
    WvfRepresentationEnumerationNode* operands();
    WvfRepresentationEnumerationNode* operandsOrCreate(bool create);
    WvfRepresentationNode* input();
    WvfAbstractSamplerNode* sampler();
    // Creates "com.orvex.Sampler" with the key, replacing an existing one;
    // null when that fails or makes no sampler.
    WvfAbstractSamplerNode* createSampler(const std::string& typeKey);
    WvfMipMapCollectionNode* previewImages(bool create);
    // "com.orvex.HemisphereLUTCollection", else the older
    // "com.orvex.HemisphereLUTs"; created under the older name when asked.
    WvfHemisphereLUTCollectionNode* hemisphereLUTs(bool create);
    WvfSpectrumArrayNode* exampleReflectanceSpectra();
    // The resource operator "Height" of the resources collection, else
    // "legacy.Height".
    WvfResourceOperatorNode* heightResource();
    // The resource operator "Lobes", else "legacy.Lobe".
    WvfResourceOperatorNode* lobesResource();

    // ---- Questions over the tree --------------------------------------------

    // The resource lookup operators below the representation, depth first;
    // with `distinct`, only the first of each distinct location list.
    void lookupOperators(std::vector<WvfResourceLookupOperatorNode*>& list, bool distinct);
    // The distinct resource nodes the representation draws on.
    void usedResources(std::vector<WvfResourceNode*>& list);
    // Every Layered representation of the file that has this one as an
    // operand. Looks only: nothing is created.
    void layeredUsers(std::vector<WvfLayeredNode*>& list);
};

// A representation that stands for another representation of the file.
class WvfRepresentationLookupNode : public WvfLookupNode<WvfRepresentationNode> {
public:
    // The representation named by the reference "LookupDestination", else by
    // the path "Source", else by the path "LookupDestinations"; null when none
    // of them names a representation.
    WvfRepresentationNode* resolve() override;
    // The representation referenced by "LookupDestination".
    WvfRepresentationNode* lookupDestination();

    // Versions are those of the representation looked up (unset or -1 when
    // there is none); hasVersion looks at the lookup node itself.
    WvfVersion minimumFormatVersion() override;
    void setVersion(const WvfVersion& version, bool raiseEnclosing, bool updateFile) override;
    WvfVersion version() const override;
    int versionMajor() const override;
    int versionMinor() const override;
    int versionRevision() const override;

private:
    // The representation at the end of a chain of lookups; null when the
    // chain ends nowhere or runs in a circle.
    WvfRepresentationNode* finalTarget() const;
};

// ---- BTF data split into chunks -------------------------------------------

class WvfChunkLookupOperatorNode;
class WvfChunkedDataNode : public WvfRepresentationNode {
    WVF_NODE_TYPE("ChunkedData")
public:
    // Sizes of chunk (0, 0), else of the representation info, else 0.
    float widthMM() override;
    float heightMM() override;
    int widthPixels() override;
    int heightPixels() override;
    virtual std::string chunksPath() const { return "Chunks"; }

    // The resource operator "Chunks", else "legacy.Chunks", else
    // "com.orvex.ChunkedData", of the resources collection.
    WvfResourceOperatorNode* chunkLookupOperator();

private:
    WvfResourceNode* firstChunk();
};
class WvfDfmfNode : public WvfChunkedDataNode {
    WVF_NODE_TYPE("Dfmf")
public:
    bool ownRepresentationClass(ERepresentationClass& value) const override;
    std::wstring description() override { return L"BTF [Full Matrix Factorization]"; }
    virtual std::string synthLutPath() const { return "DFMF/SynthLUT"; }
};
class WvfDpvfNode : public WvfChunkedDataNode {
    WVF_NODE_TYPE("Dpvf")
public:
    bool ownRepresentationClass(ERepresentationClass& value) const override;
    std::wstring description() override { return L"BTF [Per View Factorization]"; }
};
class WvfBdiNode : public WvfChunkedDataNode { WVF_NODE_TYPE("Bdi") };

// ---- Operators over representations -----------------------------------------

class WvfRepresentationOperatorNode : public WvfRepresentationNode {
    WVF_ABSTRACT_NODE()
public:
    // 1.0.0 inside a car paint; otherwise the greatest of the operands'.
    WvfVersion minimumFormatVersion() override;
};
class WvfSummationOperatorNode : public WvfRepresentationOperatorNode {
    WVF_NODE_TYPE("SummationOperator")
public:
    // At least 1.1.0 inside an SVBRDF.
    WvfVersion minimumFormatVersion() override;
};
class WvfMultiplicationOperatorNode : public WvfRepresentationOperatorNode { WVF_NODE_TYPE("MultiplicationOperator") };
// Stored with the format name in front of the key name, unlike its sisters.
class WvfSubtractionOperatorNode : public WvfRepresentationOperatorNode { WVF_NODE_TYPE("WvfSubtractionOperator") };
class WvfDivisionOperatorNode : public WvfRepresentationOperatorNode { WVF_NODE_TYPE("DivisionOperator") };

// ---- Models ------------------------------------------------------------------

class WvfDiffuseModelNode : public WvfRepresentationNode {
    WVF_ABSTRACT_NODE()
public:
    virtual EDiffuseModel diffuseModel() const = 0;
    virtual std::string colorPath() const { return "SVBRDF/Diffuse/Color"; }
    virtual std::string normalPath() const { return "SVBRDF/Diffuse/Normal"; }
};
class WvfLambertDiffuseModelNode : public WvfDiffuseModelNode {
    WVF_NODE_TYPE("LambertDiffuseModel")
public:
    EDiffuseModel diffuseModel() const override { return EDiffuseModel::fromIndex(0); }
};

class WvfSpecularModelNode : public WvfRepresentationNode {
    WVF_ABSTRACT_NODE()
public:
    // 1.1.0 when "Fresnel" holds one non-zero byte, else 1.0.0.
    WvfVersion minimumFormatVersion() override;
    virtual ESpecularModel specularModel() const = 0;
    virtual std::string colorPath() const { return "SVBRDF/Specular/Color"; }
    virtual std::string normalPath() const { return "SVBRDF/Specular/Normal"; }
    virtual std::string anisoRotationPath() const { return "SVBRDF/Specular/AnisoRotation"; }
    virtual std::string fresnelPath() const { return "SVBRDF/Specular/Fresnel"; }
    virtual std::string lobesPath() const { return "SVBRDF/Specular/Lobes"; }
    virtual std::string diffuseRoughnessThresholdPath() const
    {
        return "SVBRDF/Specular/Compositing/DiffuseRoughnessThreshold";
    }
    // None, except for the models whose lobes can be covariance matrices.
    virtual EAnisotropyVariant anisotropyVariant(WvfBaseNode* context = nullptr);
    // The same; the context node resolves resource locations (null: the
    // material's resources).
    EAnisotropyVariant anisotropyVariantOf(WvfBaseNode* context) { return anisotropyVariant(context); }
};
class WvfGGXSpecularModelNode : public WvfSpecularModelNode {
    WVF_NODE_TYPE("GGXSpecularModel")
public:
    ESpecularModel specularModel() const override { return ESpecularModel::ggx(); }
};
class WvfCookTorranceSpecularModelNode : public WvfSpecularModelNode {
    WVF_NODE_TYPE("CookTorranceSpecularModel")
public:
    ESpecularModel specularModel() const override { return ESpecularModel::cookTorrance(); }
};
class WvfWardSpecularModelNode : public WvfSpecularModelNode {
    WVF_NODE_TYPE("WardSpecularModel")
public:
    ESpecularModel specularModel() const override { return ESpecularModel::ward(); }
    // Covariance when the lobes are a lookup whose first source has three
    // values per texel (third extent of "Data" 3).
    EAnisotropyVariant anisotropyVariant(WvfBaseNode* context = nullptr) override;
};
class WvfPhongSpecularModelNode : public WvfSpecularModelNode {
    WVF_NODE_TYPE("PhongSpecularModel")
public:
    ESpecularModel specularModel() const override { return ESpecularModel::phong(); }
};
class WvfBlinnPhongSpecularModelNode : public WvfSpecularModelNode {
    WVF_NODE_TYPE("BlinnPhongSpecularModel")
public:
    ESpecularModel specularModel() const override { return ESpecularModel::blinnPhong(); }
};
class WvfGaussianSpecularModelNode : public WvfSpecularModelNode {
    WVF_NODE_TYPE("GaussianSpecularModel")
public:
    ESpecularModel specularModel() const override { return ESpecularModel::gaussian(); }
    std::string lobesPath() const override { return "SVBRDF/Specular/GaussianLobes"; }
};

class WvfSubSurfaceScatteringModelNode : public WvfRepresentationNode {
    WVF_NODE_TYPE("SubSurfaceScatteringModel")
public:
    // Beyond every version written so far (1.100.0).
    WvfVersion minimumFormatVersion() override { return formatFeatureVersion(kFeatureSubsurfaceScatteringModel); }
    virtual std::string transmittanceColorPath() const { return "SubSurfaceScattering/TransmittanceColor"; }
    virtual std::string extinctionLengthPath() const { return "SubSurfaceScattering/ExtinctionLength"; }
};

// ---- Filters -------------------------------------------------------------------

class WvfRepresentationFilterNode : public WvfRepresentationNode { WVF_ABSTRACT_NODE() };
class WvfClearCoatFilterNode : public WvfRepresentationFilterNode {
    WVF_NODE_TYPE("ClearCoatFilter")
public:
    WvfVersion minimumFormatVersion() override;
    virtual std::string normalPath() const { return "ClearCoat/Normal"; }
    virtual std::string iorPath() const { return "ClearCoat/IOR"; }
    virtual std::string colorPath() const { return "ClearCoat/Color"; }
};
class WvfDisplacementFilterNode : public WvfRepresentationFilterNode {
    WVF_NODE_TYPE("DisplacementFilter")
public:
    // At least 1.4.0 and the input's.
    WvfVersion minimumFormatVersion() override;
    virtual std::string heightPath() const { return "DISPLACEMENT/Height"; }
};
class WvfTransparencyFilterNode : public WvfRepresentationFilterNode {
    WVF_NODE_TYPE("TransparencyFilter")
public:
    // At least 1.4.0 and the input's.
    WvfVersion minimumFormatVersion() override;
    virtual std::string alphaPath() const { return "TRANSPARENCY/Alpha"; }
};

// ---- Composite representations -------------------------------------------------

class WvfSvbrdfNode : public WvfSummationOperatorNode {
    WVF_NODE_TYPE("Svbrdf")
public:
    // The greater of the specular and diffuse models' (and the clear coat's
    // stored version); unset without both models.
    WvfVersion minimumFormatVersion() override;
    bool ownRepresentationClass(ERepresentationClass& value) const override;
    // "SVBRDF", followed by " [" model "]" when there is a specular model.
    std::wstring description() override;
    virtual std::string alphaPath() const { return "SVBRDF/Alpha"; }
    virtual std::string heightPath() const { return "SVBRDF/Height"; }

    // The first operand of that class, in index order.
    WvfDiffuseModelNode* diffuseModelNode();
    WvfSpecularModelNode* specularModelNode();
    WvfClearCoatFilterNode* clearCoatNode();
    // Its own "Height", else that of its diffuse model.
    WvfResourceOperatorNode* heightResource();
};

class WvfCarpaintNode : public WvfSummationOperatorNode {
    WVF_NODE_TYPE("Carpaint")
public:
    // 1.0.0, whatever its parts need.
    WvfVersion minimumFormatVersion() override { return WvfVersion::baseline; }
    // The synthesised flake texture's size (SynthSize times the patch size),
    // else the representation info's (millimetres only), else 0.
    float widthMM() override;
    float heightMM() override;
    int widthPixels() override;
    int heightPixels() override;
    bool ownRepresentationClass(ERepresentationClass& value) const override;
    // "BrdfModel" as a specular variant; none when it is missing.
    ESpecularVariant brdfModel() const;

private:
    WvfCarpaintFlakesNode* flakes();
    float flakesMM(int axis, const char* patchDataset, const char* infoDataset);
    int flakesPixels(int axis);
};

class WvfCarpaintFlakesNode : public WvfRepresentationNode { WVF_NODE_TYPE("CarpaintFlakes") };

class WvfLayeredNode : public WvfRepresentationNode {
    WVF_NODE_TYPE("Layered")
public:
    // The greatest of the representations its lookup operands stand for.
    WvfVersion minimumFormatVersion() override;
    // The representation info's size, else the greatest of the looked-up
    // representations' (pixels: always the looked-up representations').
    float widthMM() override;
    float heightMM() override;
    int widthPixels() override;
    int heightPixels() override;
    bool ownRepresentationClass(ERepresentationClass& value) const override;
};

class WvfSparseRepresentationNode : public WvfRepresentationNode { WVF_NODE_TYPE("SparseRepresentation") };

class WvfTabulatedBrdfNode : public WvfRepresentationNode {
    WVF_NODE_TYPE("TabulatedBrdf")
public:
    // 1.2.0 for the ThetaFI parameterisation, else 1.0.0.
    WvfVersion minimumFormatVersion() override;
    virtual std::string dataPath() const { return "CarPaint2/TabulatedBrdf/Data"; }
    // "Type" as a parameterisation; none when it is missing.
    ETabulatedBrdfParameterization parameterization() const;
};

class WvfFlakesBtfNode : public WvfRepresentationNode {
    WVF_NODE_TYPE("FlakesBtf")
public:
    WvfVersion minimumFormatVersion() override { return formatFeatureVersion(kFeatureCarPaint2); }
    virtual std::string patchPath() const { return "CarPaint2/Flakes/Patch"; }
};

} // namespace wvf
