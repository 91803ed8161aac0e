#pragma once
// An open Wvf material file: an HDF5 file whose groups form a tree of typed
// nodes.
//
// Opening never throws for a file that cannot be used: the reason is logged
// on the "Wvf" channel, kept as lastError(), and the object stays not open
// (isOpen() is false). Writes that a node of the file refuses leave their
// reason in lastError() too, so that a caller can say why something failed.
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
#include <mutex>
#include <string>

namespace base {
class FileReplacement;
}

namespace wvf {

class WvfBaseNode;
class WvfRegularNode;
struct FileStorage;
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
    //
    // Threads: an entry may be shared with threads that do not hold its file
    // (decoders). The owner and path are guarded, so any thread may ask for
    // them while the file detaches the entry (when it is destroyed or drops
    // the entry). The owner pointer itself carries no ownership: only a thread
    // that keeps the file alive (holds its shared pointer) and works on the
    // file's nodes may use the pointer it gets; any other thread may only
    // compare it with null or with a file it holds.
    class ColorSpecCacheEntry : public std::enable_shared_from_this<ColorSpecCacheEntry> {
    public:
        ColorSpecCacheEntry() = default;
        // A copy is in no file's cache, so it starts detached (a copied owner
        // would never be detached and could outlive its file); assignment
        // keeps the entry's own owner and path.
        ColorSpecCacheEntry(const ColorSpecCacheEntry&) noexcept : std::enable_shared_from_this<ColorSpecCacheEntry>() {}
        ColorSpecCacheEntry& operator=(const ColorSpecCacheEntry&) noexcept { return *this; }
        virtual ~ColorSpecCacheEntry() = default;
        // The owning file; null once detached.
        WvfFile* cacheFile() const;
        // The path of the node it was read from; empty once detached.
        std::string cachePath() const;
        // Forgets the owner and the path when `file` is the owner.
        void detach(const WvfFile* file) noexcept;

    private:
        friend class WvfFile;
        void attachTo(WvfFile* file, const std::string& path);

        mutable std::mutex m_ownerMutex;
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
    WvfRegularNode* root() const noexcept { return m_root.get(); }

    // Why the last open or refused write of this file failed, for messages to
    // the user; empty when nothing failed. Any thread may ask.
    std::wstring lastError() const;
    void clearLastError();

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

private:
    friend class WvfBaseNode;
    friend struct FileStorage;
    void open(bool createNew);
    void closeStorage() noexcept;
    // Keeps the reason (UTF-8 text) for lastError().
    void noteFailure(const std::string& reason) const;

    std::wstring m_path;
    std::unique_ptr<WvfRegularNode> m_root;
    bool m_lazy = false;
    bool m_readOnly = false;
    // The HDF5 file and its property lists; private to the implementation.
    std::unique_ptr<FileStorage> m_storage;
    std::map<std::string, std::shared_ptr<ColorSpecCacheEntry>> m_colorSpecCache;
    std::wstring m_requestedPath;
    std::uint64_t m_lockTicket = 0;
    // The temporary a file created over an existing one is written to.
    std::unique_ptr<base::FileReplacement> m_replacement;
    mutable std::mutex m_errorMutex;
    mutable std::wstring m_lastError;
};

} // namespace wvf
