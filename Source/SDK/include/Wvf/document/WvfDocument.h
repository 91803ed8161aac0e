#pragma once
// The editable metadata view of one material: a tree of entries that mirrors
// the material's nodes, with their datasets as typed properties, where the
// material came from, the entries of nodes outside the material that it refers
// to, and whether anything was changed.
//
// Loading reads every node below the given one. Array datasets of 256 elements
// or more are left unread (the property stays false) unless the load filter
// asks for the node in full; the data nodes of preview images are always read
// in full. A dataset that cannot be read stops the load: the constructor then
// throws std::runtime_error "Error converting property <node>.<dataset>: ...".

#include <Wvf/document/WvfDocBaseNode.h>

#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>

namespace wvf {

class WvfBaseNode;

// Which nodes a load reads without the element bound.
struct WvfDocLoadFilter {
    // Asked per node; true reads the node's datasets in full. Calling an empty
    // function throws std::bad_function_call.
    std::function<bool(WvfBaseNode*)> readFully;
    // When not empty, only entries whose type key is listed ask readFully;
    // the others are read with the bound.
    std::set<std::string> typeKeys;
};

class WvfDocument {
public:
    // Arrays of this many elements or more are left unread by a bounded load.
    static constexpr std::size_t kElementBound = 256;
    // The element bound of a load in full.
    static constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

    // An empty document: modified, with a root entry of that name and type key.
    WvfDocument(const std::string& name, const std::string& type);
    // The document of `node` (see load). A null node gives a document without
    // a root entry.
    WvfDocument(WvfBaseNode* node, const WvfDocLoadFilter* filter, bool withReferences);
    virtual ~WvfDocument();
    WvfDocument(const WvfDocument&) = delete;
    WvfDocument& operator=(const WvfDocument&) = delete;

    WvfDocEntry* rootEntry() const noexcept { return m_rootEntry; }
    // The path of the material file; empty for an empty document.
    const std::wstring& filePath() const noexcept { return m_filePath; }
    // The path of the material node inside its file; empty for an empty document.
    const std::string& path() const noexcept { return m_path; }
    bool modified() const noexcept { return m_modified; }
    void setModified(bool modified) noexcept { m_modified = modified; }
    // Entries of the nodes outside the material that it refers to, by node path.
    const std::map<std::string, WvfDocEntry*>& referencedEntries() const noexcept { return m_referencedEntries; }

    // Fills a property from a dataset of the node: its name, flags from
    // "wvf.flags", `modified`, and a value chosen by the dataset's element type
    // and shape. Arrays of `bound` elements or more leave the value as it was.
    // Throws std::runtime_error "Error converting property <node>.<dataset>: <reason>"
    // when the dataset cannot be read.
    static void readFromDataset(WvfDocProperty& property, WvfBaseNode* node, const std::string& datasetName,
                                std::size_t bound, bool modified);

private:
    void load(WvfBaseNode* node, const WvfDocLoadFilter* filter, bool withReferences);
    void loadEntry(WvfDocEntry* entry, WvfBaseNode* node, const WvfDocLoadFilter* filter, bool withReferences);
    void gatherReferences(WvfDocEntry* entry, WvfBaseNode* node);
    std::string addReferencedNode(WvfBaseNode* node);
    void releaseAll() noexcept;

    std::wstring m_filePath;
    std::string m_path;
    WvfDocEntry* m_rootEntry = nullptr;
    bool m_modified = false;
    std::map<std::string, WvfDocEntry*> m_referencedEntries;
    // The node the document was loaded from, while a load runs: references
    // below it are inside the material.
    WvfBaseNode* m_materialNode = nullptr;
};

} // namespace wvf
