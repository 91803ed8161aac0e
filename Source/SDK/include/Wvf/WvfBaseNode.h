#pragma once
// A node of a Wvf file's tree: one HDF5 group, its attributes and datasets.
//
// Every group of a material file is a WvfBaseNode object whose class follows
// from the group's type key (the string attribute "wvf.type"). All tree,
// attribute and dataset operations live here; the typed node classes only add
// accessors on top of them.
//
// Ownership: a node is held by the children index of each node that lists it
// (a reference count), and the root by its file. release() deletes a node when
// its last holder lets go, so callers never keep node pointers across removals.
// The tree has no lock: one thread at a time works on a file's nodes.
//
// Writes: on a read-only file every write logs the warning "File is read-only.
// No data written or removed." and returns false or null; the file is never
// touched. A write that HDF5 refuses is logged and returns false or null too.
// Either way the reason is also kept on the file (WvfFile::lastError).

#include <Wvf/WvfEnums.h>
#include <Wvf/WvfString.h>
#include <Wvf/WvfTypes.h>
#include <Wvf/WvfVersion.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace wvf {

class WvfFile;
class ChildrenContainer;
class WvfMaterialNode;
class WvfRepresentationNode;
class WvfChunkLookupOperatorNode;
class WvfResourceCollectionNode;
class WvfResourceNode;
class WvfMetaDataNode;
class WvfImageNode;
template <class T, class Base>
class WvfEnumerationNode;
class WvfPresetCollectionNode;
class WvfSpectrumArrayNode;
class WvfDataNode;
class WvfMipMapNode;
class WvfTrichromaticColorNode;
class WvfUniformNode;
class WvfResourceOperatorNode;
class WvfResourceLookupOperatorNode;
class WvfArithmeticResourceOperatorNode;
template <class T, class Base>
class WvfCollectionNode;

namespace detail {
// "com.orvex." + keyName
std::string simpleTypeKey(const char* keyName);
// "com.orvex." + wrapper + "<" + inner + ">", for example "com.orvex.Collection<com.orvex.Material>"
std::string wrappedTypeKey(const char* wrapper, const std::string& inner);
// "com.orvex." + wrapper + "<" + inner + "," + base + ">"
std::string wrappedTypeKey(const char* wrapper, const std::string& inner, const std::string& base);
} // namespace detail

class WvfBaseNode {
public:
    WvfBaseNode();
    WvfBaseNode(const WvfBaseNode&) = delete;
    WvfBaseNode& operator=(const WvfBaseNode&) = delete;

    // ---- Virtual operations -------------------------------------------------

    // The class's type key, as stored in "wvf.type".
    virtual const std::string& typeKey() const = 0;
    // The node that stands for this one (the node itself except for lookups).
    virtual WvfBaseNode* resolve();
    // Releases every child in the index (name order), then closes the group.
    virtual ~WvfBaseNode();
    // Binds the node to a file under a name; '/' and '\' in the name become '_'.
    virtual void attach(WvfFile* file, const std::string& name);
    virtual bool isCollection() const;
    virtual bool isEnumeration() const;
    virtual bool isRepresentation() const;
    virtual bool isResource() const;

    // ---- Identity and reference counting ------------------------------------

    const std::string& name() const noexcept { return m_name; }
    WvfFile* file() const noexcept { return m_file; }
    // The node under which this one was last created, loaded, linked or moved.
    WvfBaseNode* parent() const noexcept { return m_parent; }
    int refCount() const noexcept { return m_refCount; }
    // Whether the node is bound to an open HDF5 group of its file.
    bool isBound() const noexcept { return m_groupId >= 0; }

    void addRef() noexcept { ++m_refCount; }
    // Drops one reference and deletes the node at zero. Throws "Bad ref count!"
    // when there is none to drop.
    void release();

    bool isReadOnly() const;
    // The node's path in its file ("/com.orvex.Materials/Fabric"); empty
    // without a file and for the root.
    std::string path() const;
    // The path of the node's file; empty without a file.
    std::wstring filePath() const;

    // The nearest ancestor (never the node itself) of the class; null when none.
    WvfMaterialNode* enclosingMaterial() const;
    WvfRepresentationNode* enclosingRepresentation() const;
    WvfChunkLookupOperatorNode* enclosingChunkLookupOperator() const;
    WvfMaterialNode* parentMaterial() const { return enclosingMaterial(); }

    // True when this node is `node` or one of its ancestors.
    bool isAncestorOf(const WvfBaseNode* node) const;
    // True when `node` is `ancestor` or lies below it; false for null.
    static bool isWithin(const WvfBaseNode* ancestor, const WvfBaseNode* node);
    // The node n parents up (this node for n <= 0); null when there are fewer.
    WvfBaseNode* ancestorAt(int n);

    // The resources collection of the enclosing material, created when asked;
    // null without an enclosing material.
    WvfResourceCollectionNode* materialResources(bool create);
    WvfResourceCollectionNode* findMaterialResources() const;
    // The same answers under the names the material and decoding code uses.
    WvfResourceCollectionNode* parentMaterialResources(bool create) { return materialResources(create); }
    WvfResourceCollectionNode* findParentMaterialResources() const { return findMaterialResources(); }
    // The presets of the enclosing material's editing data ("com.orvex.Lumerix"
    // / "lumerix.edit" / "Presets"), each step created when asked; null as soon
    // as one step is missing.
    WvfPresetCollectionNode* materialPresets(bool create);

    // ---- Children: reading ----------------------------------------------------

    // The child of that name. In a lazy file a child group that has no node yet
    // gets one now, of the class its stored type key names. A group has one
    // node in either mode: a link to a group that already has one (a second
    // link, or a link from a second parent) gives that node, entered here
    // under its own name (the name of the link met first) as the eager load
    // enters it, with its first parent kept. A link that leads back to this
    // node's group or to an enclosing group gives null (the tree stays finite),
    // and so does one to a node whose name another child here already holds.
    WvfBaseNode* getChild(const std::string& name);
    // Listed in the index, or (lazy file) a child group of that name on disk.
    bool hasChild(const std::string& name) const;
    // The link exists and leads to a group. Throws std::runtime_error "HDF5
    // call failed" when HDF5 cannot tell what a hard link leads to.
    bool hasChildGroup(const std::string& name) const;
    // Lazy file: child groups on disk; eager file: the index size.
    int childCount() const;
    // The name of the i-th child group on disk, in creation order when asked
    // and recorded, else by name; empty when there are fewer.
    std::string childNameAt(int index, bool byCreationOrder) const;
    WvfBaseNode* childAt(int index, bool byCreationOrder);
    WvfBaseNode* firstChild(bool byCreationOrder);
    // Names of the children whose type key equals `typeKey` (all for an empty
    // key). Lazy: the stored keys on disk; eager: the nodes' typeKey.
    void childNamesOfType(std::vector<std::string>& names, const std::string& typeKey, bool byCreationOrder) const;
    std::vector<std::string> childNamesOfType(const std::string& typeKey, bool byCreationOrder) const;
    // The child named by the decimal text of i, as a representation.
    WvfRepresentationNode* representationAt(int index);

    template <class T>
    T* getChildAs(const std::string& name)
    {
        return dynamic_cast<T*>(getChild(name));
    }
    // The child as T; when it is missing or of another class and `create` is
    // set, a T is created under the name, replacing what stood there.
    template <class T>
    T* getOrCreateChildAs(const std::string& name, bool create)
    {
        if (T* child = getChildAs<T>(name))
            return child;
        return create ? dynamic_cast<T*>(createChild(name, T::staticTypeKey(), true)) : nullptr;
    }
    // Creates a child of class T by its key (the direct form).
    template <class T>
    T* createChildAs(const std::string& name, bool replace)
    {
        return dynamic_cast<T*>(createChild(name, T::staticTypeKey(), replace));
    }
    // Creates a child of class T after proving that the registry makes a T for
    // T's key; null without touching the file when it does not.
    template <class T>
    T* createTypedChild(const std::string& name, bool replace)
    {
        if (!registryCreates(T::staticTypeKey(), [](const WvfBaseNode* n) { return dynamic_cast<const T*>(n) != nullptr; }))
            return nullptr;
        return dynamic_cast<T*>(createChild(name, T::staticTypeKey(), replace));
    }
    WvfMaterialNode* createMaterialChild(const std::string& name, bool replace);

    // ---- Children: writing ----------------------------------------------------

    // Creates a child group of the registered key (no legacy mapping, no
    // fallback: null for an unknown key). An existing child of the same name is
    // replaced only when `replace` is set. The name is sanitised first.
    WvfBaseNode* createChild(const std::string& name, const std::string& typeKey, bool replace);
    // Links an existing node's group under this node, under the node's name.
    // Refused (null) when that would put a group below itself. Throws
    // std::runtime_error "HDF5 call failed" when HDF5 refuses the link.
    WvfBaseNode* linkChild(WvfBaseNode* node, bool replace);
    bool removeChild(const std::string& name);
    bool removeAllChildren();
    // Enumerations: renames the children 0..n-1 in their numeric order.
    bool renumberChildren();
    // Moves (and renames) a child below `target`. Null on failure, with a
    // warning; refused when the target lies inside the child.
    WvfBaseNode* moveChild(const std::string& name, WvfBaseNode* target, const std::string& newName, bool replace);
    // Replaces this node by a new, empty node of another key under the same
    // parent and name, and returns it. This node is gone afterwards (unless it
    // is linked elsewhere as well): do not use the old pointer again.
    WvfBaseNode* changeType(const std::string& typeKey);

    // ---- Paths ---------------------------------------------------------------

    // Walks '/'- or '\'-separated components from this node; ".." is the
    // parent and "." this node, except in the last component.
    WvfBaseNode* getNodeByPath(const std::string& path);

    // ---- References and path macros -----------------------------------------
    //
    // A reference names another node of the same file: an absolute path, a
    // path relative to the node that holds it, or a path that starts with a
    // macro standing for a well-known node. Every macro expands to an absolute
    // path:
    //   $(COLORSPECS)  $(DEVICESPECS)  $(MATERIALS)    the file's top collections
    //   $(MATERIAL)                     the material holding the node (or the node itself)
    //   $(MATERIAL_RESOURCES)           that material's "com.orvex.Resources"
    //   $(MATERIAL_REPRESENTATIONS)     that material's "com.orvex.Representations"
    //   $(REPRESENTATION)               the representation holding the node (or the node itself)
    //   $(TOP_REPRESENTATION)           the outermost representation above that one
    // A reference is stored as a text dataset marked "link".

    // Expands every macro in place. False when a material or representation
    // macro has no node to stand for; those macros then stay in the text.
    bool expandPathMacros(std::string& text) const;
    // The node the text names (macros expanded, absolute from the root or
    // relative to this node); null when there is none.
    WvfBaseNode* resolveReference(const std::string& text);
    // True when the dataset is a readable text marked "link"; the text is then
    // the stored one, macro-expanded when asked. Otherwise false and empty text.
    bool readReference(const std::string& name, std::string& text, bool expand) const;
    // The reference, else the (expanded when asked) fallback, else empty text.
    std::string readReferenceOr(const std::string& name, bool expand, const std::string& fallback) const;
    // The node named by the stored reference, or by the fallback when there is
    // no reference; null when both are empty or name nothing.
    WvfBaseNode* referencedNode(const std::string& name, const std::string& fallback);
    // Writes the text unchanged as a text dataset marked "link"; an empty text
    // removes the dataset. False when nothing (or not all) was written.
    bool writeReference(const std::string& name, const std::string& text);
    // The reference this node would store to name `target`: "./..." when the
    // target lies below this node and relativeToSelf is set; a macro path when
    // useMacros is set and a macro node lies above the target; otherwise the
    // absolute path. Empty for null or a target without a file.
    std::string makeReference(const WvfBaseNode* target, bool relativeToSelf, bool useMacros) const;
    // The outermost representation holding this node (the node itself when it
    // is one and has no enclosing representation); null when there is none.
    WvfRepresentationNode* topRepresentation() const;

    // ---- Resources ------------------------------------------------------------

    // The string list "ResourceLocations"; when that gives no entry, the older
    // list "Sources". True when the list is not empty.
    bool resourceLocations(std::vector<std::string>& locations) const;
    // The child "com.orvex.MetaData" as a metadata node; null when absent.
    WvfMetaDataNode* findMetaData();
    // The child "com.orvex.MetaData" as a metadata node; when it is missing or
    // of another class and `create` is set, a new one replacing what stood
    // there. (A material keeps its collection of metadata under that name:
    // WvfMaterialNode::metaData() reaches that one.)
    WvfMetaDataNode* metaData(bool create);
    // The child of that name as a metadata node, created as above.
    WvfMetaDataNode* metaDataChild(const std::string& name, bool create);
    // The child of that name as an enumeration of images; when it is missing
    // or of another class and `create` is set, a new one replacing it.
    WvfEnumerationNode<WvfImageNode, WvfBaseNode>* imageEnumerationChild(const std::string& name, bool create);
    // The child as a spectrum array; when it is missing or of another class
    // and `create` is set, a new one replacing what stood there.
    WvfSpectrumArrayNode* spectrumArray(const std::string& name, bool create);
    // The child of that name as a resource of the class; when it is missing or
    // of another class and `create` is set, a new one replacing what stood there.
    WvfDataNode* dataChild(const std::string& name, bool create);
    WvfMipMapNode* mipMapChild(const std::string& name, bool create);
    WvfTrichromaticColorNode* trichromaticColorChild(const std::string& name, bool create);
    WvfUniformNode* uniformChild(const std::string& name, bool create);
    // An arithmetic operator child of that name, created (replacing only when
    // asked) once the registry proves it makes one; null otherwise.
    WvfArithmeticResourceOperatorNode* arithmeticOperatorChild(const std::string& name, bool replace);
    // A new resource lookup operator named by the current child count; never
    // replaces. Null when the registry makes no such operator or creation fails.
    WvfResourceLookupOperatorNode* appendResourceLookupOperator();
    // The nearest ancestor that is a collection of resource operators (a
    // representation's resources); null when there is none.
    WvfCollectionNode<WvfResourceOperatorNode, WvfBaseNode>* enclosingResources() const;

    // ---- Attributes -----------------------------------------------------------

    bool hasOwnAttribute(const std::string& name) const;
    bool readOwnStringAttribute(const std::string& name, WvfString& value) const;
    bool writeOwnStringAttribute(const std::string& name, const WvfString& value);
    // A scalar native int attribute; false when missing or unreadable.
    bool readIntAttribute(const std::string& name, int& value) const;
    bool writeIntAttribute(const std::string& name, int value);
    std::wstring comment() const;
    std::wstring id() const;

    // ---- Datasets: shape and kind -------------------------------------------

    // A dataset linked under the name whose header HDF5 can read (false, like
    // every dataset reader here, for one damaged in the file).
    bool hasDataset(const std::string& name) const;
    // Number of dimensions; a scalar with an element counts as one; 0 when missing.
    int datasetRank(const std::string& name) const;
    std::uint64_t datasetElementCount(const std::string& name) const;
    // Fills up to `capacity` dimensions; false when missing, without
    // dimensions, or when the rank exceeds the capacity.
    bool datasetDims(const std::string& name, std::uint64_t* dims, int capacity) const;
    std::vector<std::uint64_t> datasetShape(const std::string& name) const;
    bool datasetShape(const std::string& name, std::vector<std::uint64_t>& shape) const;
    // -1 missing, 0 integer, 1 float, 3 string, 6 compound, 12 integer marked
    // boolean, 13 integer marked half (only with allowHalf). Other classes throw
    // "Unknown scalar type".
    int datasetScalarType(const std::string& name, bool allowHalf, bool* isUtf8 = nullptr) const;
    void datasetNames(std::vector<std::string>& names, bool byCreationOrder) const;
    std::vector<std::string> datasetNames(bool byCreationOrder) const;
    // True when no dataset of that name is left.
    bool removeDataset(const std::string& name);

    // ---- Dataset markers ------------------------------------------------------

    EDatatype datasetDatatype(const std::string& name) const;
    bool setDatasetDatatype(const std::string& name, EDatatype marker);
    // Removes "wvf.datatype" and "wvf.boolean"; true when neither is left.
    bool clearDatasetDatatype(const std::string& name);
    int datasetFlags(const std::string& name) const;
    bool setDatasetFlags(const std::string& name, int flags);

    // ---- Texts ---------------------------------------------------------------

    bool readString(const std::string& name, WvfString& value) const;
    bool readNarrowString(const std::string& name, std::string& value) const;
    bool readWString(const std::string& name, std::wstring& value) const;
    std::string readStringOr(const std::string& name, const std::string& fallback) const;
    std::wstring readWStringOr(const std::string& name, const std::wstring& fallback) const;
    // A scalar fixed-length string dataset; compact when small, contiguous otherwise.
    bool writeString(const std::string& name, const WvfString& value);
    bool writeAsciiString(const std::string& name, const std::string& value);
    bool writeWString(const std::string& name, const std::wstring& value);

    bool readStringArray(const std::string& name, WvfStringList& list) const;
    bool readStringList(const std::string& name, std::vector<std::string>& list) const;
    bool readWStringList(const std::string& name, std::vector<std::wstring>& list) const;
    // A one-dimensional variable-length string dataset; an empty list only
    // removes the old dataset.
    bool writeStringArray(const std::string& name, const WvfStringList& list);
    bool writeStringList(const std::string& name, const std::vector<std::wstring>& list);
    bool writeAsciiStringList(const std::string& name, const std::vector<std::string>& list);

    // ---- Numbers -------------------------------------------------------------

    // Writes `rank` dimensions (a scalar for rank 0) of elements of `memType`,
    // which is also the file type. A dataset of the same type and shape is
    // written in place (keeping its storage and attributes); otherwise it is
    // recreated. Below 30 KiB the layout is compact; above, contiguous without
    // compression, or chunked (chunks of at most 1 MiB unless `chunkDims` is
    // given) with shuffle and deflate. `data` may be null to only create.
    bool writeDataset(const std::string& name, const void* data, NativeType memType, std::size_t elementSize, int rank,
                      const std::uint64_t* dims, const std::uint64_t* chunkDims = nullptr);
    // Typed writers: the marker is cleared (numbers) or set (booleans) to match
    // what was written, whether the dataset was rewritten in place or not.
    bool writeIntArray(const std::string& name, const std::int32_t* data, int rank, const std::uint64_t* dims);
    bool writeFloatArray(const std::string& name, const float* data, int rank, const std::uint64_t* dims);
    // One dimension of the vector's length; nothing is written for an empty vector.
    bool writeFloatVector(const std::string& name, const std::vector<float>& values);
    // One dimension of extent 3.
    bool writeFloat3(const std::string& name, const float values[3]);
    bool writeBoolArray(const std::string& name, const std::uint8_t* data, int rank, const std::uint64_t* dims);

    // Reads the whole dataset converted to memType when it has exactly `count` elements.
    bool readDatasetRaw(const std::string& name, void* buffer, std::uint64_t count, NativeType memType) const;
    // Half-aware reads: a dataset marked "half" is widened through the half
    // table (and truncated toward zero for ints).
    bool readIntArray(const std::string& name, std::int32_t* buffer, std::uint64_t count) const;
    bool readFloatArray(const std::string& name, float* buffer, std::uint64_t count) const;
    // One-dimensional datasets only; the vector takes the element count.
    bool readFloatVector(const std::string& name, std::vector<float>& values) const;
    // Whether reading all `count` elements of `elementSize` bytes from the
    // dataset fits the storage the file holds for it: a dataset whose stored
    // bytes could never expand to that much (a huge extent over unwritten
    // chunks) does not, so a reader can refuse it before it allocates.
    bool plausibleDatasetRead(const std::string& name, std::uint64_t count, std::size_t elementSize) const;
    std::uint8_t readUInt8Or(const std::string& name, std::uint8_t fallback) const;
    // Reads a hyperslab (per dimension: start, count and optional stride) into
    // every `interleave`-th element of the buffer, so that one call fills one
    // channel of an interleaved buffer. The buffer holds interleave x
    // product(count) elements of memType.
    bool readHyperslab(const std::string& name, void* buffer, NativeType memType, const std::vector<std::uint64_t>& start,
                       const std::vector<std::uint64_t>& count, const std::vector<std::uint64_t>& stride = {},
                       int interleave = 1) const;
    // Reads a table (a compound dataset) column by column; `members` selects
    // columns (empty: all). Columns are read through a packed native memory
    // type, so any member layout and byte order reads correctly.
    bool readDataset(const std::string& name, WvfValueMap& columns, const std::set<std::string>& members = {}) const;

protected:
    // Logs the read-only warning, keeps it on the file, and returns true on a
    // read-only file.
    bool refuseWrite() const;
    // Logs a failed write as an error and keeps the reason on the file.
    void reportWriteFailure(const std::string& reason) const;
    // The node's path for messages ("/" for the root).
    std::string where() const;

private:
    friend class WvfFile;
    friend struct FileStorage;
    friend struct NodeStorage;
    friend bool removeNode(WvfBaseNode* node);

    // Whether the registry's creator for `key` makes a node that passes `test`
    // (the probe node is deleted again).
    static bool registryCreates(const std::string& key, bool (*test)(const WvfBaseNode*));
    void bindGroup(std::int64_t group) noexcept
    {
        m_groupId = group;
        m_groupIdentified = false;
    }
    std::int64_t groupId() const noexcept { return m_groupId; }
    void setParent(WvfBaseNode* parent) noexcept { m_parent = parent; }
    bool lazy() const;
    bool enterChild(WvfBaseNode* child);
    WvfBaseNode* findInIndex(const std::string& name) const;
    // Whether `node` is this node or is listed below it, through any parents.
    bool listsBelow(const WvfBaseNode* node) const;
    // getChild's answer for a link to a group that already has a node in a
    // lazy file.
    WvfBaseNode* enterLinkedNode(WvfBaseNode* existing, const std::string& linkName);

    std::string m_name;
    WvfFile* m_file = nullptr;
    std::shared_ptr<ChildrenContainer> m_children;
    WvfBaseNode* m_parent = nullptr;
    int m_refCount = 0;
    // The open HDF5 group (an hid_t, read through NodeStorage inside the
    // library); -1 while unbound.
    std::int64_t m_groupId = -1;
    // The identity of that group (file number and address), once asked: the
    // walks that guard against link loops compare it with every ancestor's.
    mutable std::uint64_t m_groupAddr = 0;
    mutable unsigned long m_groupFileNo = 0;
    mutable bool m_groupIdentified = false;
};

// Reads a scalar string attribute of the node's group (variable- or
// fixed-length), with its character set as the flag; false when it is missing,
// not a single string, or the node is unbound.
bool readStringAttribute(const WvfBaseNode& node, const std::string& name, WvfString& value);
// Creates a scalar variable-length string attribute (UTF-8 when flagged) on
// the node's group; false when it cannot be created, for instance because it
// exists. Unlike writeOwnStringAttribute, an existing attribute is kept.
bool writeStringAttribute(const WvfBaseNode& node, const std::string& name, const WvfString& value);

// Removes a node from its parent, renumbering the parent when it is an
// enumeration; false for null or a node without parent.
bool removeNode(WvfBaseNode* node);

// Whether two nodes stand for the same HDF5 group (the same object, or two
// node objects reached through different links); false when either is null.
bool isSameGroup(const WvfBaseNode* a, const WvfBaseNode* b);

// The node a reader of `sdkVersion` should use in place of `node`: the chain
// of "NodeSupersededBy" references is followed as long as the next node's
// "MinSDKVersion" (three integers) is readable and not above sdkVersion. A
// chain that leads back to a node already passed ends before it.
WvfBaseNode* latestSupersedingNode(WvfBaseNode* node, const WvfVersion& sdkVersion);

// Walks all parts but the last from `node` (".." the parent, "." the node,
// any other part the child of that name); every node reached on the way must
// be a resource node, otherwise null. With one part: the node itself. Null
// for an empty list.
WvfBaseNode* walkNodePath(WvfBaseNode* node, const std::vector<std::string>& parts);

// The class of every group whose type key is missing or unknown, and of the root.
class WvfRegularNode : public WvfBaseNode {
public:
    static const std::string& staticTypeKey()
    {
        static const std::string key = detail::simpleTypeKey("Regular");
        return key;
    }
    const std::string& typeKey() const override { return staticTypeKey(); }
    void attach(WvfFile* file, const std::string& name) override;
};

} // namespace wvf

// Declares the key of a node class created under "com.orvex." + KEYNAME.
#define WVF_NODE_TYPE(KEYNAME)                                                       \
public:                                                                              \
    static const std::string& staticTypeKey()                                        \
    {                                                                                \
        static const std::string key = ::wvf::detail::simpleTypeKey(KEYNAME);        \
        return key;                                                                  \
    }                                                                                \
    const std::string& typeKey() const override { return staticTypeKey(); }

// An abstract element class: it has a key for use inside container keys, but
// no object of it is ever made.
#define WVF_ABSTRACT_NODE_TYPE(KEYNAME)                                              \
public:                                                                              \
    static const std::string& staticTypeKey()                                        \
    {                                                                                \
        static const std::string key = ::wvf::detail::simpleTypeKey(KEYNAME);        \
        return key;                                                                  \
    }                                                                                \
    const std::string& typeKey() const override = 0;

// A class that serves only as a base and has no key of its own.
#define WVF_ABSTRACT_NODE()                                                          \
public:                                                                              \
    const std::string& typeKey() const override = 0;
