#pragma once
// The in-memory item tree of a material: a material item holds its
// representation items (a representation, its filters, operators and
// sub-models), each of which holds its parameter data as resource items
// (resource data, or an element-wise combination of several). Items are
// independent of the file once built; resource data is shared between items
// that refer to the same sources and between an item and its copies.
//
// Ownership: every item owns what lies below it; parent pointers never own.
// Items carry no locks: a tree is used by one thread at a time.

#include <Wvf/RepresentationParameters.h>
#include <Wvf/WvfEnums.h>
#include <Wvf/WvfVersion.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace wvf {

class WvfBaseNode;
class WvfFile;
class WvfRepresentationNode;
class WvfResourceOperatorNode;
class WvfResourceLookupOperatorNode;

// Enumeration texts of model nodes: the dataset's text through fromString;
// none when the dataset is missing.
ESpecularVariant readSpecularVariant(const WvfBaseNode& node);
EAnisotropyVariant readAnisotropyVariant(const WvfBaseNode& node);
EFresnelVariant readFresnelVariant(const WvfBaseNode& node);
ESpecularModel readOriginalSpecularModel(const WvfBaseNode& node);
ETabulatedBrdfParameterization readTabulatedBrdfType(const WvfBaseNode& node);
// The int32 datasets "NumThetaF" / "NumThetaI", or the fallback.
int readNumThetaF(const WvfBaseNode& node, int fallback);
int readNumThetaI(const WvfBaseNode& node, int fallback);

} // namespace wvf

namespace wvf::resource {

class Resource;
class WvfRepresentationItem;
class WvfResourceItem;

// Where a write puts a resource's data (WvfMaterialItem::write):
// - Overwrite: into the item's own locations (new ones for an item without);
// - Duplicate: into fresh locations, "<location>_<k>" for the first k free;
// - FillMissing: into the item's locations, storing data only when one of
//   them names no node yet;
// - ReferenceOnly: the item's locations are referred to, no data is stored.
// An item without locations gets the parameter's default location
// ("DiffuseModel/Color") under the Duplicate rules in every mode.
enum class EResourceWriteMode : int { Overwrite = 0, Duplicate = 1, FillMissing = 2, ReferenceOnly = 3 };

// The locations each resource object was stored under in one material write;
// a resource shared by several items is stored once and referred to by the
// others. Keyed by the object (two pointers to one resource are one key).
using ResourceWriteCache =
    std::map<std::shared_ptr<Resource>, std::vector<std::string>, std::owner_less<std::shared_ptr<Resource>>>;

// bool, int, float, text, int vector, float vector, text vector (in this order).
using PropertyValue = std::variant<bool, std::int32_t, float, std::wstring, std::vector<std::int32_t>,
                                   std::vector<float>, std::vector<std::wstring>>;

// Representation items carry their type as the int value of
// ERepresentationType (RepresentationParameters.h).

// The hash of a lookup node's location list ("ResourceLocations", else
// "Sources"): boost::hash_combine of boost::hash_range of each entry's bytes.
std::uint64_t resourceNodeHash(const WvfResourceLookupOperatorNode& node);

// The resources loaded in one reading pass. Entries are found by hash and
// then compared by their whole key (the file and the resolved absolute paths
// of the sources), so equal relative locations in two materials, or two
// location lists that collide, never share data.
class ResourceReadCache {
public:
    std::shared_ptr<Resource> find(std::uint64_t hash, const std::string& key) const;
    void insert(std::uint64_t hash, const std::string& key, std::shared_ptr<Resource> resource);
    std::size_t size() const;

private:
    std::map<std::uint64_t, std::vector<std::pair<std::string, std::shared_ptr<Resource>>>> m_entries;
};

class WvfItem {
public:
    WvfItem() = default;
    WvfItem(const WvfItem&) = delete;
    WvfItem& operator=(const WvfItem&) = delete;

    virtual void setWidthMM(double widthMM) = 0;
    virtual void setHeightMM(double heightMM) = 0;
    // False when two parts report different positive sizes.
    virtual bool getWidthMM(double& out) = 0;
    virtual bool getHeightMM(double& out) = 0;
    virtual bool getSizeMM(double out[2]) = 0;
    virtual void getSizePixels(std::uint32_t out[2]) = 0;
    virtual void maxSizeMM(double out[2]) = 0;
    virtual void minSizeMM(double out[2]) = 0;
    virtual ~WvfItem();
    virtual void collectResourceNames(std::set<std::string>& names) = 0;

    bool hasProperty(const std::string& key) const { return properties.count(key) != 0; }
    void setBoolProperty(const std::string& key, bool value) { properties[key] = value; }
    void setIntProperty(const std::string& key, std::int32_t value) { properties[key] = value; }
    void setFloatProperty(const std::string& key, float value) { properties[key] = value; }
    void setStringProperty(const std::string& key, const std::wstring& value) { properties[key] = value; }
    // The stored value; 0, false or empty for an absent key. A key holding
    // another kind throws std::bad_variant_access.
    bool getBoolProperty(const std::string& key) const;
    std::int32_t getIntProperty(const std::string& key) const;
    float getFloatProperty(const std::string& key) const;
    std::wstring getStringProperty(const std::string& key) const;
    std::vector<std::int32_t> getIntVectorProperty(const std::string& key) const;
    std::vector<float> getFloatVectorProperty(const std::string& key) const;
    std::vector<std::wstring> getStringVectorProperty(const std::string& key) const;

    WvfItem* parent = nullptr;
    // The type key of a representation node that no item type matches.
    std::string unmatchedTypeKey;
    std::map<std::string, PropertyValue> properties;
};

class WvfResourceItem : public WvfItem {
public:
    // 0 data; 1 multiply, 2 add, 3 divide, 4 subtract the children; -1 none.
    explicit WvfResourceItem(int kind);
    // Shares the data, deep-copies the children; properties start empty.
    WvfResourceItem(const WvfResourceItem& other);
    ~WvfResourceItem() override;

    void setWidthMM(double widthMM) override;
    void setHeightMM(double heightMM) override;
    bool getWidthMM(double& out) override;
    bool getHeightMM(double& out) override;
    bool getSizeMM(double out[2]) override;
    void getSizePixels(std::uint32_t out[2]) override;
    void maxSizeMM(double out[2]) override;
    void minSizeMM(double out[2]) override;
    void collectResourceNames(std::set<std::string>& names) override;

    WvfResourceItem* addChild(WvfResourceItem* child);
    // Fills the item from a resource operator node: lookups load (or share
    // through the cache) their data, arithmetic operators read their operands
    // as children. False for other nodes and for missing operands.
    bool readFromNode(WvfResourceOperatorNode& node, ResourceReadCache& cache);
    // Data items: the stored data (a deep copy when asked). Combinations: the
    // single contributing child's data, or a new resource combining all of
    // them; empty when nothing contributes or a combination fails.
    std::shared_ptr<Resource> resource(bool copy) const;
    const std::shared_ptr<Resource>& sharedResource() const noexcept { return m_resource; }
    void setResource(std::shared_ptr<Resource> resource) { m_resource = std::move(resource); }
    std::size_t childCount(bool onlyWithData) const;
    WvfResourceItem* firstChild(bool onlyWithData) const;
    bool hasData() const;
    bool isActive() const;
    bool hasPhysicalSize() const;
    ERepresentationParameter parameter() const;
    WvfItem* rootItem();

    // Stores the item as the parameter's resource operator in the
    // representation node's resources collection: data items as a resource
    // lookup operator, combinations of two or more (enabled, with
    // onlyEnabled) children as an arithmetic operator, a combination of one as
    // that child. Without anything to store the parameter's operator is
    // removed. Updates resourceLocations to the locations used.
    virtual bool write(WvfRepresentationNode* representation, ERepresentationParameter parameter, bool onlyEnabled,
                       EResourceWriteMode mode, ResourceWriteCache* cache);
    // Stores the item into the given operator node (re-created with the
    // needed class); see write.
    bool writeResourceNode(WvfResourceOperatorNode* node, bool onlyEnabled, EResourceWriteMode mode,
                           ResourceWriteCache& cache);

    int kind;
    bool enabled = true;
    std::vector<WvfResourceItem*> children;
    std::vector<std::string> resourceLocations;

private:
    std::shared_ptr<Resource> m_resource;
};

class WvfRepresentationItem : public WvfItem {
public:
    WvfRepresentationItem(int type, const WvfVersion& version);
    // Reads the node and everything below it (type None for a null node);
    // without a cache, one lives for this call.
    WvfRepresentationItem(WvfRepresentationNode* node, ResourceReadCache* cache);
    WvfRepresentationItem(const WvfRepresentationItem& other);
    ~WvfRepresentationItem() override;

    void setWidthMM(double widthMM) override;
    void setHeightMM(double heightMM) override;
    bool getWidthMM(double& out) override;
    bool getHeightMM(double& out) override;
    bool getSizeMM(double out[2]) override;
    void getSizePixels(std::uint32_t out[2]) override;
    void maxSizeMM(double out[2]) override;
    void minSizeMM(double out[2]) override;
    void collectResourceNames(std::set<std::string>& names) override;

    WvfRepresentationItem* addChildRepresentation(WvfRepresentationItem* child);
    // Stores the item under the parameter, deleting an item stored there
    // before (unless it is the same item). Null is ignored.
    WvfResourceItem* setResource(ERepresentationParameter parameter, WvfResourceItem* item);
    WvfResourceItem* findResource(ERepresentationParameter parameter, bool recursive) const;
    bool hasResource(ERepresentationParameter parameter) const { return resources.count(parameter) != 0; }
    // The caller owns the returned item; its parent is cleared.
    WvfResourceItem* takeResource(ERepresentationParameter parameter);
    void removeResource(ERepresentationParameter parameter);
    WvfRepresentationItem* findChildRepresentation(int type) const;
    bool hasChildRepresentation(int type, bool recursive) const;
    void removeChildRepresentations(int type);
    void collectRepresentations(int type, std::vector<WvfRepresentationItem*>& out);
    void collectResources(std::map<ERepresentationParameter, WvfResourceItem*>& out) const;
    std::size_t validResourceCount() const;
    WvfVersion getVersion() const { return version; }
    // Raises the stored version to the newest of the children's, recursively.
    WvfVersion effectiveVersion();
    void setRepresentationClass(const ERepresentationClass& value) { representationClass = value; }
    ERepresentationParameter parameterOf(const WvfResourceItem* item) const;
    // A new item (owned by the caller) for the target format version: a deep
    // copy when the target is not older; an SVBRDF of a later form folded into
    // the flat 1.0 form for 1.0 targets; null when the item cannot be
    // expressed there without losing a filter or its data.
    WvfRepresentationItem* convertToVersion(const WvfVersion& target) const;
    // Fills version, processing information, type, properties, resources and
    // children; false (type None, unmatchedTypeKey set) for a node no item
    // type stands for.
    bool readFromNode(WvfRepresentationNode& node, ResourceReadCache& cache);

    // ---- writing ----------------------------------------------------------------------
    //
    // Writes the item as representation `index` of the material node (a
    // negative index appends; an index equal to the count appends too), or,
    // with editArea, as member `index` of the material's edit in progress.
    // Without editArea, filters that hold no active resource are left out
    // (their input takes their place). False, with the node left as it was,
    // for an item that has no node class (see nodeTypeKey) or whose content
    // needs a format newer than this system writes (logged as an error); false
    // too when any part could not be written. Without a cache one lives for
    // this call.
    virtual bool write(WvfBaseNode* material, int& index, EResourceWriteMode mode, bool editArea,
                       ResourceWriteCache* cache);
    // writeProperties, writeResources and writeChildRepresentations, all three.
    virtual bool writeContent(WvfRepresentationNode* node, EResourceWriteMode mode, ResourceWriteCache& cache,
                              bool prune);
    bool writeProperties(WvfRepresentationNode* node, bool prune);
    bool writeResources(WvfRepresentationNode* node, EResourceWriteMode mode, ResourceWriteCache& cache, bool prune);
    bool writeChildRepresentations(WvfRepresentationNode* node, EResourceWriteMode mode, ResourceWriteCache& cache,
                                   bool prune);
    // The type key of the node class the item is stored as; empty when it
    // cannot be stored (type None, a diffuse model other than Lambert, an
    // unknown specular model, and Gaussian2, which also logs an error).
    std::string nodeTypeKey() const;
    // The newest format version the item and everything below it need.
    WvfVersion requiredVersion() const;

    int type;
    WvfVersion version;
    std::vector<WvfRepresentationItem*> children;
    std::map<ERepresentationParameter, WvfResourceItem*> resources;
    ERepresentationClass representationClass;
    std::wstring description;
};

class WvfMaterialItem : public WvfItem {
public:
    explicit WvfMaterialItem(const std::string& name = std::string());
    WvfMaterialItem(const WvfMaterialItem& other);
    ~WvfMaterialItem() override;

    void setWidthMM(double widthMM) override;
    void setHeightMM(double heightMM) override;
    bool getWidthMM(double& out) override;
    bool getHeightMM(double& out) override;
    bool getSizeMM(double out[2]) override;
    void getSizePixels(std::uint32_t out[2]) override;
    void maxSizeMM(double out[2]) override;
    void minSizeMM(double out[2]) override;
    void collectResourceNames(std::set<std::string>& names) override;

    WvfRepresentationItem* addRepresentation(WvfRepresentationItem* item);
    // The representation of the greatest supported version (the first of
    // equals); null when none is supported.
    virtual WvfRepresentationItem* newestSupportedRepresentation() const;
    // The index of that representation; 0 when there is none.
    virtual std::uint32_t indexOfNewestSupportedRepresentation() const;

    // Stores the material into the file under the name (created, or re-created
    // when a node of another class stands there): every representation in
    // order, each shared resource once, and the property
    // "IndexOfPreferredRepresentation" when present. Every representation is
    // attempted; true when all were written. False for a null file.
    virtual bool write(WvfFile* file, const std::string& name, EResourceWriteMode mode, bool editArea);

    std::vector<WvfRepresentationItem*> representations;
    std::string materialName;
    std::wstring wideName;
};

} // namespace wvf::resource
