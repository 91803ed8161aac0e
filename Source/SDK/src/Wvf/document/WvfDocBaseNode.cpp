/*
 * Keeps the tree behind a document: nodes that hold named properties and own their children
 * through a reference count. The children sit in one container with two indexes, so the unique
 * name index decides whether an insertion succeeds while the sequence index keeps the order of
 * placing. A child that gets in passes through adopt(), which takes the parent's reference and
 * sets the back pointer; the parent's destructor gives that reference back. WvfDocEntry adds the
 * link to the document, so that marking a property modified marks the document too.
 */
#include <Wvf/document/WvfDocBaseNode.h>

#include <Wvf/document/WvfDocument.h>

#include "DocChildrenContainer.h"

#include <LUMERIX/utils/core/Error.h>

namespace wvf {

WvfDocBaseNode::WvfDocBaseNode(const std::string& name, const std::string& type)
    : m_name(name), m_type(type), m_children(std::make_shared<DocChildrenContainer>())
{
}

WvfDocBaseNode::~WvfDocBaseNode()
{
    // Copied first: a child's release may run arbitrary destructors, and the
    // container must not be walked while it could change.
    auto& sequence = m_children->get<InSequence>();
    const std::vector<WvfDocBaseNode*> children(sequence.begin(), sequence.end());
    m_children->clear();
    for (WvfDocBaseNode* child : children) {
        // release() throws on a count of zero or less, and an exception leaving a destructor would
        // end the process, so such a child is passed over.
        if (child->m_refCount > 0)
            child->release();
    }
}

void WvfDocBaseNode::release()
{
    if (m_refCount <= 0)
        LX_THROW_RUNTIME_ERROR("Bad ref count!");
    // Going from 1 to 0 deletes the node, so a caller that gives up the last reference must not
    // use the pointer again.
    if (--m_refCount == 0)
        delete this;
}

WvfDocBaseNode* WvfDocBaseNode::adopt(WvfDocBaseNode* child)
{
    child->addRef();
    child->m_parent = this;
    return child;
}

WvfDocBaseNode* WvfDocBaseNode::addChild(WvfDocBaseNode* child)
{
    if (!child)
        return nullptr;
    auto& sequence = m_children->get<InSequence>();
    // The push fails when the unique name index already has the name; the child's count and parent
    // are then untouched and it stays with the caller.
    if (!sequence.push_back(child).second)
        return nullptr;
    return adopt(child);
}

WvfDocBaseNode* WvfDocBaseNode::insertChild(const WvfDocBaseNode* before, WvfDocBaseNode* child)
{
    if (!child)
        return nullptr;
    auto& byName = m_children->get<ByName>();
    if (byName.count(child->name()) != 0)
        return nullptr;
    auto& sequence = m_children->get<InSequence>();
    auto at = sequence.end();
    if (before) {
        // The position is found by name, not by pointer. A `before` whose name is not among the
        // children leaves `at` at the end, so the child is appended.
        auto found = byName.find(before->name());
        if (found != byName.end())
            at = m_children->project<InSequence>(found);
    }
    if (!sequence.insert(at, child).second)
        return nullptr;
    return adopt(child);
}

WvfDocBaseNode* WvfDocBaseNode::child(const std::string& name) const
{
    const auto& byName = m_children->get<ByName>();
    auto found = byName.find(name);
    return found == byName.end() ? nullptr : *found;
}

void WvfDocBaseNode::childNames(std::vector<std::string>& names, bool inSequence) const
{
    names.clear();
    names.reserve(m_children->size());
    if (inSequence) {
        for (const WvfDocBaseNode* c : m_children->get<InSequence>())
            names.push_back(c->name());
    } else {
        for (const WvfDocBaseNode* c : m_children->get<ByName>())
            names.push_back(c->name());
    }
}

std::size_t WvfDocBaseNode::childCount() const
{
    return m_children->size();
}

bool WvfDocBaseNode::hasProperty(const std::string& name) const
{
    return m_properties.count(name) != 0;
}

WvfVariantType WvfDocBaseNode::property(const std::string& name) const
{
    auto found = m_properties.find(name);
    return found == m_properties.end() ? WvfVariantType() : found->second.value;
}

WvfDocProperty& WvfDocBaseNode::propertyRecord(const std::string& name)
{
    // Creates an empty record when the name is new, unlike property(), which leaves the map as it
    // is.
    return m_properties[name];
}

bool WvfDocBaseNode::setProperty(const std::string& name, const WvfVariantType& value, int flags, bool convert)
{
    auto found = m_properties.find(name);
    // Conversion needs an existing value; a missing property is assigned as given even with
    // `convert` set. The converting path ignores `flags`.
    if (convert && found != m_properties.end()) {
        WvfVariantType::convertInto(found->second.value, value, m_name + "." + name);
    } else {
        WvfDocProperty& p = m_properties[name];
        p.value = value;
        // Flags 1 sets both flagA and flagB, 2 clears both, and 3 sets flagA and clears flagB;
        // zero or a negative number keeps the present ones.
        if (flags > 0) {
            p.flagA = (flags & 1) != 0;
            p.flagB = (flags & 2) == 0;
        }
    }
    markPropertyModified(name);
    return true;
}

std::size_t WvfDocBaseNode::removeProperty(const std::string& name)
{
    return m_properties.erase(name);
}

bool WvfDocBaseNode::markPropertyModified(const std::string& name)
{
    auto found = m_properties.find(name);
    if (found == m_properties.end())
        return false;
    found->second.modified = true;
    return true;
}

// ---- WvfDocEntry -------------------------------------------------------------------

WvfDocEntry::WvfDocEntry(WvfDocument* document, const std::string& name, const std::string& type)
    : WvfDocBaseNode(name, type), m_document(document)
{
}

WvfDocEntry::~WvfDocEntry() = default;

bool WvfDocEntry::markPropertyModified(const std::string& name)
{
    if (!WvfDocBaseNode::markPropertyModified(name))
        return false;
    if (m_document)
        m_document->setModified(true);
    return true;
}

WvfDocEntry* WvfDocEntry::addChildEntry(const std::string& name, const std::string& type, bool markDocument,
                                        const WvfDocBaseNode* before)
{
    if (child(name))
        return nullptr;
    auto* entry = new WvfDocEntry(m_document, name, type);
    if (markDocument && m_document)
        m_document->setModified(true);
    WvfDocBaseNode* adopted = before ? insertChild(before, entry) : addChild(entry);
    if (!adopted) {
        // A refused entry was not adopted and has no reference to give back, so it is deleted
        // directly instead of through release().
        delete entry;
        return nullptr;
    }
    return entry;
}

} // namespace wvf
