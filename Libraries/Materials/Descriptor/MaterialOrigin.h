#pragma once
// Where a material descriptor came from: a file, a node inside a Wvf file, a
// folder or a loaded scene. Origins are owned by exactly one descriptor;
// copies of descriptors clone them. Each origin is made into a shared pointer
// of its concrete class; the virtual destructor makes destruction through a
// base pointer safe as well.

#include <Libraries/Materials/Descriptor/MaterialFileVersion.h>

#include <boost/date_time/posix_time/ptime.hpp>

#include <memory>
#include <string>
#include <vector>

namespace wvf::resource {
class WvfMaterialItem;
class WvfRepresentationItem;
} // namespace wvf::resource

namespace Libraries::Materials::Descriptor {

class MaterialOrigin;
using MaterialOriginPtr = std::shared_ptr<MaterialOrigin>;

class MaterialOrigin {
public:
    virtual ~MaterialOrigin() = default;
    virtual MaterialOriginPtr clone() const = 0;
    bool isEqual(const MaterialOriginPtr& other) const { return isEqual(other.get()); }
    virtual bool isEqual(const MaterialOrigin* other) const = 0;

    int originType() const noexcept { return m_originType; }

protected:
    explicit MaterialOrigin(int originType) : m_originType(originType) {}
    MaterialOrigin(const MaterialOrigin&) = default;
    MaterialOrigin& operator=(const MaterialOrigin&) = delete;

private:
    int m_originType;
};

// A file or folder on disk. Paths compare element by element and exactly:
// on this platform Red.wvf and red.wvf are two files.
class FileOrigin : public MaterialOrigin {
public:
    MaterialOriginPtr clone() const override = 0;
    bool isEqual(const MaterialOrigin* other) const override;
    using MaterialOrigin::isEqual;

    const std::wstring& path() const noexcept { return m_path; }
    void setPath(const std::wstring& path) { m_path = path; }

    // When the handler read the file; not-a-date-time until set.
    boost::posix_time::ptime lastModified;

protected:
    FileOrigin(int originType, const std::wstring& path) : MaterialOrigin(originType), m_path(path) {}
    FileOrigin(const FileOrigin&) = default;

private:
    std::wstring m_path;
};

class UnsupportedFileOrigin : public FileOrigin {
public:
    explicit UnsupportedFileOrigin(const std::wstring& path) : FileOrigin(3, path) {}
    MaterialOriginPtr clone() const override;
};

class FolderOrigin : public FileOrigin {
public:
    explicit FolderOrigin(const std::wstring& path) : FileOrigin(4, path) {}
    MaterialOriginPtr clone() const override;
};

// A Wvf file; only its three subclasses are ever made.
class WvfFileOrigin : public FileOrigin {
public:
    MaterialOriginPtr clone() const override = 0;

    const MaterialFileVersion& fileVersion() const noexcept { return m_fileVersion; }
    void setFileVersion(const MaterialFileVersion& version) { m_fileVersion = version; }

protected:
    WvfFileOrigin(int originType, const std::wstring& path) : FileOrigin(originType, path) {}
    WvfFileOrigin(const WvfFileOrigin&) = default;

private:
    MaterialFileVersion m_fileVersion;
};

class WvfCatalogFileOrigin : public WvfFileOrigin {
public:
    explicit WvfCatalogFileOrigin(const std::wstring& path) : WvfFileOrigin(0, path) {}
    MaterialOriginPtr clone() const override;
};

// One material node inside a Wvf file; the node name is the encoded one and
// compares byte for byte.
class WvfFileMaterialOrigin : public WvfFileOrigin {
public:
    WvfFileMaterialOrigin(const std::wstring& path, const std::string& nodeName)
        : WvfFileOrigin(1, path), m_nodeName(nodeName) {}
    MaterialOriginPtr clone() const override;
    bool isEqual(const MaterialOrigin* other) const override;
    using MaterialOrigin::isEqual;

    const std::string& nodeName() const noexcept { return m_nodeName; }
    void setNodeName(const std::string& nodeName) { m_nodeName = nodeName; }

private:
    std::string m_nodeName;
};

class WvfMultiLayeredFileOrigin : public WvfFileOrigin {
public:
    WvfMultiLayeredFileOrigin(const std::wstring& path, const std::string& nodeName)
        : WvfFileOrigin(2, path), m_nodeName(nodeName) {}
    MaterialOriginPtr clone() const override;
    bool isEqual(const MaterialOrigin* other) const override;
    using MaterialOrigin::isEqual;

    const std::string& nodeName() const noexcept { return m_nodeName; }
    void setNodeName(const std::string& nodeName) { m_nodeName = nodeName; }

private:
    std::string m_nodeName;
};

// A material of a loaded scene: all scene origins are equal; the descriptor
// tells scene materials apart by their engine material.
class SceneFileOrigin : public MaterialOrigin {
public:
    SceneFileOrigin() : MaterialOrigin(7) {}
    MaterialOriginPtr clone() const override;
    bool isEqual(const MaterialOrigin* other) const override;
    using MaterialOrigin::isEqual;
};

// A material held only in memory, as a material item with its
// representations. Copies share the item, so a cloned descriptor still names
// the same material; two memory origins are equal when they hold one item.
class MemoryOrigin : public MaterialOrigin {
public:
    MemoryOrigin() : MaterialOrigin(6) {}
    explicit MemoryOrigin(std::shared_ptr<const wvf::resource::WvfMaterialItem> material)
        : MaterialOrigin(6), m_material(std::move(material))
    {
    }
    MaterialOriginPtr clone() const override;
    bool isEqual(const MaterialOrigin* other) const override;
    using MaterialOrigin::isEqual;

    const std::shared_ptr<const wvf::resource::WvfMaterialItem>& material() const noexcept { return m_material; }
    // The material's representation items, in the item's order; empty
    // without a material.
    std::vector<const wvf::resource::WvfRepresentationItem*> representationItems() const;

private:
    std::shared_ptr<const wvf::resource::WvfMaterialItem> m_material;
};

} // namespace Libraries::Materials::Descriptor
