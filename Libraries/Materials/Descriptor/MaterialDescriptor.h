#pragma once
// Material descriptors: what kind of library entry something is, what it is
// called, its thumbnails and where it came from. Descriptors are value
// objects shared by pointer: copies share the thumbnail list, the metadata
// document, the layer list and engine materials, and clone the origin and
// the sync parameters.

#include <Libraries/Materials/Descriptor/MaterialFileVersion.h>
#include <Libraries/Materials/Descriptor/MaterialOrigin.h>
#include <Libraries/Materials/Thumbnails/Thumbnail.h>

#include <Wvf/WvfEnums.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wvf {
class WvfDocument;
}
namespace LUMERIX::mview {
class Material;
}

namespace Libraries::Materials::Descriptor {

class MaterialDescriptor;
using MaterialDescriptorPtr = std::shared_ptr<MaterialDescriptor>;
using MaterialDescriptorList = std::vector<MaterialDescriptorPtr>;
using MaterialDescriptorListPtr = std::shared_ptr<MaterialDescriptorList>;
using ThumbnailList = std::vector<Thumbnails::ThumbnailPtr>;
using ThumbnailListPtr = std::shared_ptr<ThumbnailList>;

// Carried along through copies and reloads; nothing here fills it.
struct MaterialSyncParameters {
    std::wstring text;
    std::int64_t value = 0;
};
using MaterialSyncParametersPtr = std::shared_ptr<MaterialSyncParameters>;

// Reads a material's metadata document when it is asked for: a listed
// material's is read when the material is selected, not with the listing.
class MetaDataSource {
public:
    virtual ~MetaDataSource() = default;
    // A new document; null when the material cannot be read any more.
    virtual std::shared_ptr<wvf::WvfDocument> read() const = 0;
};
using MetaDataSourcePtr = std::shared_ptr<const MetaDataSource>;

// Kinds: 0 none, 1 SVBRDF, 2 car paint, 3 car paint 2, 4 factorised BTF,
// 5 layered, 6 a class this program does not know.
struct MaterialRepresentationInfo {
    int type = 0;
    MaterialFileVersion version;
    std::wstring description;
};

class MaterialDescriptor {
public:
    virtual ~MaterialDescriptor() = default;

    virtual MaterialDescriptorPtr clone() const = 0;
    // Asked of the descriptor one holds, with the candidate as argument.
    virtual bool isEqual(const MaterialDescriptor* other) const;
    bool isEqual(const MaterialDescriptorPtr& other) const { return isEqual(other.get()); }
    // Whether the origin is a file origin with exactly this path.
    virtual bool isFromFile(const std::wstring& path) const;

    int descriptorType() const noexcept { return m_descriptorType; }
    const std::wstring& displayName() const noexcept { return m_displayName; }
    void setDisplayName(const std::wstring& name) { m_displayName = name; }
    const ThumbnailListPtr& thumbnails() const noexcept { return m_thumbnails; }
    void setThumbnails(const ThumbnailListPtr& thumbnails) { m_thumbnails = thumbnails; }
    // A new one-element list (or none for null); the old list is left as it
    // is for the copies sharing it.
    void setThumbnail(const Thumbnails::ThumbnailPtr& thumbnail);
    // The thumbnail closest to the size, preferring ones at least as large.
    Thumbnails::ThumbnailPtr bestThumbnail(int width, int height) const;
    const MaterialOriginPtr& origin() const noexcept { return m_origin; }
    void setOrigin(MaterialOriginPtr origin) { m_origin = std::move(origin); }
    bool hasOriginType(int originType) const { return m_origin && m_origin->originType() == originType; }
    const MaterialSyncParametersPtr& syncParameters() const noexcept { return m_syncParameters; }
    void setSyncParameters(const MaterialSyncParametersPtr& parameters) { m_syncParameters = parameters; }
    bool isLayerOfMultiLayered() const noexcept { return m_isLayerOfMultiLayered; }
    void setLayerOfMultiLayered(bool layer) { m_isLayerOfMultiLayered = layer; }

protected:
    explicit MaterialDescriptor(int descriptorType) : m_descriptorType(descriptorType) {}
    // Copies everything but the type, which stays the target's own.
    MaterialDescriptor(int descriptorType, const MaterialDescriptor& other);
    MaterialDescriptor& operator=(const MaterialDescriptor&) = delete;

private:
    int m_descriptorType;
    std::wstring m_displayName;
    ThumbnailListPtr m_thumbnails;
    MaterialOriginPtr m_origin;
    MaterialSyncParametersPtr m_syncParameters;
    bool m_isLayerOfMultiLayered = false;
};

// One material of a Wvf file or of a scene (type 0), and the base of the
// layered kinds (3, 4, 5).
class SingleMaterialDescriptor : public MaterialDescriptor {
public:
    SingleMaterialDescriptor() : MaterialDescriptor(0) {}
    SingleMaterialDescriptor(const SingleMaterialDescriptor& other) : SingleMaterialDescriptor(0, other) {}

    MaterialDescriptorPtr clone() const override;
    bool isEqual(const MaterialDescriptor* other) const override;
    using MaterialDescriptor::isEqual;

    const std::shared_ptr<wvf::WvfDocument>& metaDataDocument() const noexcept { return m_metaDataDocument; }
    void setMetaDataDocument(const std::shared_ptr<wvf::WvfDocument>& document) { m_metaDataDocument = document; }
    // Copies share the source, as they share the document.
    const MetaDataSourcePtr& metaDataSource() const noexcept { return m_metaDataSource; }
    void setMetaDataSource(const MetaDataSourcePtr& source) { m_metaDataSource = source; }
    // The document held, else one the source reads now (not kept here).
    std::shared_ptr<wvf::WvfDocument> readMetaDataDocument() const;
    const std::vector<MaterialRepresentationInfo>& representations() const noexcept { return m_representations; }
    void setRepresentations(const std::vector<MaterialRepresentationInfo>& representations)
    {
        m_representations = representations;
    }
    int preferredRepresentation() const noexcept { return m_preferredRepresentation; }
    // Values outside the representations store 0.
    void setPreferredRepresentation(int index);
    MaterialRepresentationInfo preferredRepresentationInfo() const;
    const std::shared_ptr<LUMERIX::mview::Material>& material() const noexcept { return m_material; }
    void setMaterial(const std::shared_ptr<LUMERIX::mview::Material>& material) { m_material = material; }
    const std::optional<bool>& approved() const noexcept { return m_approved; }
    void setApproved(const std::optional<bool>& approved) { m_approved = approved; }

protected:
    explicit SingleMaterialDescriptor(int descriptorType) : MaterialDescriptor(descriptorType) {}
    SingleMaterialDescriptor(int descriptorType, const SingleMaterialDescriptor& other);

private:
    std::shared_ptr<wvf::WvfDocument> m_metaDataDocument;
    MetaDataSourcePtr m_metaDataSource;
    std::vector<MaterialRepresentationInfo> m_representations;
    int m_preferredRepresentation = 0;
    std::shared_ptr<LUMERIX::mview::Material> m_material;
    std::optional<bool> m_approved;
};

class LayeredCombinedMaterialDescriptor : public SingleMaterialDescriptor {
public:
    LayeredCombinedMaterialDescriptor() : SingleMaterialDescriptor(4) {}
    LayeredCombinedMaterialDescriptor(const LayeredCombinedMaterialDescriptor& other)
        : SingleMaterialDescriptor(4, other) {}
    // The single part of any single descriptor, as a combined material.
    explicit LayeredCombinedMaterialDescriptor(const SingleMaterialDescriptor& single)
        : SingleMaterialDescriptor(4, single) {}
    MaterialDescriptorPtr clone() const override;

protected:
    LayeredCombinedMaterialDescriptor(int descriptorType, const SingleMaterialDescriptor& other)
        : SingleMaterialDescriptor(descriptorType, other) {}
    explicit LayeredCombinedMaterialDescriptor(int descriptorType) : SingleMaterialDescriptor(descriptorType) {}
};

class MultiLayeredMaterialDescriptor : public LayeredCombinedMaterialDescriptor {
public:
    MultiLayeredMaterialDescriptor() : LayeredCombinedMaterialDescriptor(3) {}
    MultiLayeredMaterialDescriptor(const MultiLayeredMaterialDescriptor& other)
        : LayeredCombinedMaterialDescriptor(3, other), m_layers(other.m_layers) {}
    MaterialDescriptorPtr clone() const override;

    MaterialDescriptorListPtr layers() const { return m_layers; }
    void setLayers(const MaterialDescriptorListPtr& layers) { m_layers = layers; }
    // The combined material itself, loadable like a single material.
    MaterialDescriptorPtr makeCombinedDescriptor() const;

private:
    MaterialDescriptorListPtr m_layers;
};

class LayeredPartialMaterialDescriptor : public SingleMaterialDescriptor {
public:
    LayeredPartialMaterialDescriptor() : SingleMaterialDescriptor(5) {}
    LayeredPartialMaterialDescriptor(const LayeredPartialMaterialDescriptor& other)
        : SingleMaterialDescriptor(5, other) {}
    MaterialDescriptorPtr clone() const override;
};

// A file that is listed without being read: one this program cannot read as
// a material file, or one the file checker could not check this time, which
// is not opened either but has nothing known against it (it is listed again
// once the checker works). The two never compare equal, so that a listing
// again replaces the one by the other.
class UnsupportedMaterialDescriptor : public MaterialDescriptor {
public:
    UnsupportedMaterialDescriptor() : MaterialDescriptor(1) {}
    // Named after the file's stem, with an unsupported-file origin.
    explicit UnsupportedMaterialDescriptor(const std::wstring& path);
    UnsupportedMaterialDescriptor(const UnsupportedMaterialDescriptor& other)
        : MaterialDescriptor(1, other), m_notChecked(other.m_notChecked) {}
    MaterialDescriptorPtr clone() const override;
    bool isEqual(const MaterialDescriptor* other) const override;
    using MaterialDescriptor::isEqual;

    bool notChecked() const noexcept { return m_notChecked; }
    void setNotChecked(bool notChecked) noexcept { m_notChecked = notChecked; }

private:
    bool m_notChecked = false;
};

class MaterialCatalogDescriptor : public MaterialDescriptor {
public:
    MaterialCatalogDescriptor() : MaterialDescriptor(2) {}
    MaterialCatalogDescriptor(const MaterialCatalogDescriptor& other)
        : MaterialDescriptor(2, other), m_materialCount(other.m_materialCount) {}
    MaterialDescriptorPtr clone() const override;

    int materialCount() const noexcept { return m_materialCount; }
    void setMaterialCount(int count) { m_materialCount = count; }

private:
    int m_materialCount = 0;
};

class MaterialSlotDescriptor : public MaterialDescriptor {
public:
    MaterialSlotDescriptor() : MaterialDescriptor(6) {}
    MaterialSlotDescriptor(const MaterialSlotDescriptor& other)
        : MaterialDescriptor(6, other), m_slotColor(other.m_slotColor), m_slotMaterial(other.m_slotMaterial) {}
    MaterialDescriptorPtr clone() const override;
    bool isEqual(const MaterialDescriptor* other) const override;
    using MaterialDescriptor::isEqual;

    const std::array<float, 3>& slotColor() const noexcept { return m_slotColor; }
    void setSlotColor(const std::array<float, 3>& color) { m_slotColor = color; }
    const std::shared_ptr<LUMERIX::mview::Material>& slotMaterial() const noexcept { return m_slotMaterial; }
    void setSlotMaterial(const std::shared_ptr<LUMERIX::mview::Material>& material) { m_slotMaterial = material; }

private:
    std::array<float, 3> m_slotColor{0.0f, 0.0f, 0.0f};
    std::shared_ptr<LUMERIX::mview::Material> m_slotMaterial;
};

class FileSystemFolderDescriptor : public MaterialDescriptor {
public:
    FileSystemFolderDescriptor() : MaterialDescriptor(7) {}
    FileSystemFolderDescriptor(const FileSystemFolderDescriptor& other) : MaterialDescriptor(7, other) {}
    MaterialDescriptorPtr clone() const override;
};

// Lists order folders (1), catalogs (2), multi-layered (3), layered combined
// (4), then everything else (5).
int descriptorSortGroup(int descriptorType);

// The kind of a representation class: 1 to 5 for the classes this program
// knows (SVBRDF, CarPaint, CarPaint2, FactorizedBTF, Layered), 6 for any
// other class, never 0.
int representationKind(const wvf::ERepresentationClass& representationClass);

} // namespace Libraries::Materials::Descriptor
