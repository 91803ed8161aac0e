#pragma once
// The nodes of a material document: an editable tree that mirrors a
// material's node tree. Each node has the material node's name and type key,
// its id and comment, and its datasets as named properties.
//
// Ownership: nodes are reference counted by hand. A parent holds one
// reference to each child it adopted, a document one to its root entry and to
// each referenced entry. release() of the last reference deletes the node, and
// a node's destructor releases its children, so releasing the root frees the
// whole tree. Pointers handed out by child(), addChildEntry() and
// WvfDocument::rootEntry() do not own. A document and its nodes are used by
// one thread at a time.

#include <Wvf/document/WvfVariantType.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wvf {

class DocChildrenContainer;
class WvfDocument;

// One property of a document node.
struct WvfDocProperty {
    // The dataset name when the property was loaded; empty when setProperty made it.
    std::string name;
    WvfVariantType value;
    // Derived from the dataset's "wvf.flags" on load, or from the flags given
    // to setProperty: flagA = (flags & 1) != 0 there, (flags & 3) != 0 on load;
    // flagB = (flags & 2) == 0.
    bool flagA = false;
    bool flagB = true;
    bool modified = false;
};

class WvfDocBaseNode {
public:
    WvfDocBaseNode(const std::string& name, const std::string& type);
    WvfDocBaseNode(const WvfDocBaseNode&) = delete;
    WvfDocBaseNode& operator=(const WvfDocBaseNode&) = delete;

    // Sets the property's modified flag; false when there is no such property.
    virtual bool markPropertyModified(const std::string& name);
    // Releases every child in sequence order. The children's parent pointers
    // are left as they are.
    virtual ~WvfDocBaseNode();

    // ---- Identity -------------------------------------------------------------

    // Unique among the children of one parent; fixed for the node's life
    // because the parent's index is keyed by it.
    const std::string& name() const noexcept { return m_name; }
    // The material node's type key.
    const std::string& type() const noexcept { return m_type; }
    const std::wstring& id() const noexcept { return m_id; }
    void setId(const std::wstring& id) { m_id = id; }
    const std::wstring& comment() const noexcept { return m_comment; }
    void setComment(const std::wstring& comment) { m_comment = comment; }
    // The node that adopted this one; null for a root.
    WvfDocBaseNode* parent() const noexcept { return m_parent; }

    // ---- Reference count ------------------------------------------------------

    int refCount() const noexcept { return m_refCount; }
    void addRef() noexcept { ++m_refCount; }
    // Drops one reference and deletes the node when it was the last. Throws
    // std::runtime_error "Bad ref count!" (changing nothing) when the node
    // holds no reference.
    void release();

    // ---- Children -------------------------------------------------------------

    // Appends the child, takes a reference to it and becomes its parent; null
    // (and nothing changed) when a child of that name exists.
    WvfDocBaseNode* addChild(WvfDocBaseNode* child);
    // As addChild, but placed just before the child named like `before`;
    // appended when no child has that name (or `before` is null).
    WvfDocBaseNode* insertChild(const WvfDocBaseNode* before, WvfDocBaseNode* child);
    // The child of that exact name, or null.
    WvfDocBaseNode* child(const std::string& name) const;
    // Clears the list and fills it with the children's names, in sequence
    // order when asked, otherwise ascending by name (byte-wise).
    void childNames(std::vector<std::string>& names, bool inSequence) const;
    std::size_t childCount() const;

    // ---- Properties -----------------------------------------------------------

    bool hasProperty(const std::string& name) const;
    // A copy of the value; false (alternative 0) for a missing name.
    WvfVariantType property(const std::string& name) const;
    // With convert set and an existing property, the value is converted into
    // the alternative the property holds (WvfVariantType::convertInto, whose
    // warnings name the property "<node name>.<property name>"), and the flags
    // are not applied. Otherwise the property is created when missing and its
    // value replaced, alternative included; flags above 0 set flagA and flagB.
    // Then markPropertyModified(name). A conversion error propagates, and the
    // property then keeps its value and is not marked. Returns true.
    bool setProperty(const std::string& name, const WvfVariantType& value, int flags, bool convert);
    // The number of properties erased (0 or 1).
    std::size_t removeProperty(const std::string& name);
    // The property record itself, created with the defaults when missing.
    WvfDocProperty& propertyRecord(const std::string& name);
    const std::map<std::string, WvfDocProperty>& properties() const noexcept { return m_properties; }

private:
    WvfDocBaseNode* adopt(WvfDocBaseNode* child);

    std::string m_name;
    std::string m_type;
    std::wstring m_id;
    std::wstring m_comment;
    WvfDocBaseNode* m_parent = nullptr;
    std::shared_ptr<DocChildrenContainer> m_children;
    std::map<std::string, WvfDocProperty> m_properties;
    int m_refCount = 0;
};

// The node kind documents are built of: it knows its document, marks it
// modified with its properties, and keeps the references of its material node
// to nodes outside the material.
class WvfDocEntry : public WvfDocBaseNode {
public:
    WvfDocEntry(WvfDocument* document, const std::string& name, const std::string& type);
    ~WvfDocEntry() override;

    // The base operation; when it marked a property, the document is marked too.
    bool markPropertyModified(const std::string& name) override;

    // A new entry of the same document, adopted by this one (inserted before
    // the child named like `before` when given, else appended); with
    // markDocument set the document is marked modified. Null when a child of
    // that name exists.
    WvfDocEntry* addChildEntry(const std::string& name, const std::string& type, bool markDocument,
                               const WvfDocBaseNode* before = nullptr);

    WvfDocument* document() const noexcept { return m_document; }
    // Reference text (a resource location or a colour specification name) →
    // the path of the referenced node, its key in the document's referenced entries.
    const std::map<std::string, std::string>& references() const noexcept { return m_references; }
    std::map<std::string, std::string>& references() noexcept { return m_references; }

private:
    WvfDocument* m_document;
    std::map<std::string, std::string> m_references;
};

} // namespace wvf
