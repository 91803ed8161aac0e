#pragma once
// An open Wvf material file: an HDF5 file whose groups form a tree of typed
// nodes.
//
// Opening never throws for a file that cannot be used: the reason is logged
// on the "Wvf" channel and the object stays not open (isOpen() is false).
// A read-only file is never modified. Any number of read-only opens of one
// file may exist at once; a writable open has the file alone. A conflicting
// open waits for the holders, up to FileAccessRegistry's wait limit, and then
// fails like any unusable file.
//
// Callers hold a file by shared pointer; its nodes point back to it without
// owning it and die with it.

#include <Wvf/WvfTypes.h>
#include <Wvf/WvfVersion.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace base {
class FileReplacement;
}

namespace wvf {

class WvfBaseNode;
class WvfRegularNode;
class WvfColorSpecNode;
class WvfDeviceSpecNode;
class WvfMaterialNode;
template <class T, class Base>
class WvfCollectionNode;

using WvfColorSpecCollectionNode = WvfCollectionNode<WvfColorSpecNode, WvfBaseNode>;
using WvfDeviceSpecCollectionNode = WvfCollectionNode<WvfDeviceSpecNode, WvfBaseNode>;
using WvfMaterialCollectionNode = WvfCollectionNode<WvfMaterialNode, WvfBaseNode>;

class WvfFile {
public:
    // A colour specification read from this file and cached by the path of its
    // node. The resource layer derives its colour specification from it.
    class ColorSpecCacheEntry : public std::enable_shared_from_this<ColorSpecCacheEntry> {
    public:
        virtual ~ColorSpecCacheEntry() = default;
        // The owning file; null once detached.
        WvfFile* cacheFile() const noexcept { return m_file; }
        // The path of the node it was read from; empty once detached.
        const std::string& cachePath() const noexcept { return m_path; }
        // Forgets the owner and the path when `file` is the owner.
        void detach(const WvfFile* file) noexcept;

    private:
        friend class WvfFile;
        WvfFile* m_file = nullptr;
        std::string m_path;
    };

    // Opens `path`, or creates it when it does not exist (writable only) or
    // when createNew is set (replacing). A lazy file makes child nodes when
    // they are asked for; an eager one loads the whole tree now.
    //
    // A file created over an existing one is written to a temporary file
    // beside it and renamed over it when this object is destroyed and the
    // HDF5 file closed cleanly; until then, and for good when the creation or
    // the close fails, the old file stays as it was under its name.
    WvfFile(const std::wstring& path, bool createNew, bool readOnly, bool lazy);
    ~WvfFile();
    WvfFile(const WvfFile&) = delete;
    WvfFile& operator=(const WvfFile&) = delete;

    bool isOpen() const;
    bool isEmpty() const;
    bool isLazy() const noexcept { return m_lazy; }
    bool isReadOnly() const noexcept { return m_readOnly; }
    // The path given to the constructor, once HDF5 accepted it (empty before).
    const std::wstring& path() const noexcept { return m_path; }
    WvfRegularNode* root() const noexcept { return m_root; }
    HdfId fileId() const noexcept { return m_fileId; }
    HdfId datasetCreateProps() const noexcept { return m_datasetCreateProps; }
    HdfId groupCreateProps() const noexcept { return m_groupCreateProps; }

    // The root group's version attributes; 0 when missing.
    int versionMajor() const;
    int versionMinor() const;
    int versionRevision() const;
    WvfVersion readVersion() const;
    // False when the file is not open or any attribute cannot be written.
    bool writeVersion(const WvfVersion& version);
    // Recomputes the file version from its materials' representations and writes it.
    bool updateVersion();

    // 0 (off) to 9 for the deflate filter of new large datasets; 10 or more
    // is refused with a warning.
    bool setCompressionLevel(int level);
    int compressionLevel() const;

    // "/" + the names from the root down ("/com.orvex.Materials/Fabric");
    // empty for null and for the root.
    std::string nodePath(const WvfBaseNode* node) const;
    // getNodeByPath from the root; null when the file is not open.
    WvfBaseNode* findNode(const std::string& path) const;
    WvfBaseNode* nodeAtPath(const std::string& path) const;

    // The collections at the top of the tree. With create set, a missing one,
    // or one of another class, is (re)made.
    WvfColorSpecCollectionNode* colorSpecs(bool create);
    WvfMaterialCollectionNode* materials(bool create);
    WvfColorSpecCollectionNode* findColorSpecs() const;
    WvfDeviceSpecCollectionNode* findDeviceSpecs() const;
    WvfMaterialCollectionNode* findMaterials() const;
    int materialCount() const;
    WvfMaterialNode* material(int index, bool byCreationOrder) const;

    // Colour specifications read from this file, by node path.
    std::shared_ptr<ColorSpecCacheEntry> findColorSpecCacheEntry(const std::string& path) const;
    void storeColorSpecCacheEntry(const std::string& path, const std::shared_ptr<ColorSpecCacheEntry>& entry);
    void releaseColorSpecCacheEntry(const std::string& path);
    void detachColorSpecCache();

    // Binds `node` to `group` and, in an eager file, loads the groups below it.
    void loadTree(HdfId group, WvfBaseNode* node);

private:
    struct LoadState;
    void loadTree(HdfId group, WvfBaseNode* node, LoadState& state, int depth);
    void open(bool createNew);

    std::wstring m_path;
    WvfRegularNode* m_root = nullptr;
    bool m_lazy = false;
    bool m_readOnly = false;
    HdfId m_fileId = 0;
    HdfId m_datasetCreateProps = -1;
    HdfId m_groupCreateProps = -1;
    std::map<std::string, std::shared_ptr<ColorSpecCacheEntry>> m_colorSpecCache;
    std::wstring m_requestedPath;
    std::uint64_t m_lockTicket = 0;
    // The temporary a file created over an existing one is written to.
    std::unique_ptr<base::FileReplacement> m_replacement;
};

} // namespace wvf
